// Both settings dialogs keep their placement and column widths in "form1.ini", each in its own
// section, loaded at the first activation and saved when the dialog goes.
#include <QtTest>
#include <memory>

#include "dialogs/app_sets_dlg.h"
#include "dialogs/grph_sets_dlg.h"
#include "frame/ini_file.h"
#include "support/test_support.h"
#include "widgets/string_grid.h"

namespace {

std::unique_ptr<SettingsTableDlg> Make(const QString& kind) {
    if (kind == "link") return std::make_unique<TFormAppSetsDlg>();
    return std::make_unique<TFormGrphSetsDlg>(0xFF);
}

}  // namespace

class SettingsPersistenceTest : public QObject {
    Q_OBJECT
    std::unique_ptr<test::ScopedHome> home_;

private slots:
    void initTestCase() { home_ = std::make_unique<test::ScopedHome>("settings-persist"); }
    void cleanupTestCase() { home_.reset(); }

    void placementAndWidthsComeBack_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("section");
        QTest::newRow("link") << "link"
                              << "Диалог_настроек";
        QTest::newRow("graph") << "graph"
                               << "Диалог_настроек_графика";
    }
    void placementAndWidthsComeBack() {
        QFETCH(QString, kind);
        QFETCH(QString, section);
        const std::string sec = section.toStdString();
        IniFile& ini = Form1Ini();
        ini.EraseSection("Диалог_настроек");
        ini.EraseSection("Диалог_настроек_графика");

        // Never shown: nothing is written.
        Make(kind).reset();
        QVERIFY(!ini.SectionExists(sec));

        QRect where;
        {
            auto dlg = Make(kind);
            dlg->show();
            QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
            dlg->Grid()->SetColWidth(0, 300);
            dlg->Grid()->SetColWidth(2, 120);
            dlg->setGeometry(40, 50, 520, 330);
            QApplication::processEvents();
            where = dlg->geometry();
        }
        QCOMPARE(QString::fromStdString(ini.ReadString(sec, "ширина_колонок", "")),
                 QStringLiteral("300 100 120"));  // the reader trims the blank
        QVERIFY(ini.ValueExists(sec, "rcNormalPosition.left"));
        QVERIFY(ini.ValueExists(sec, "showCmd"));
        const char* other = kind == "link" ? "Диалог_настроек_графика" : "Диалог_настроек";
        QVERIFY(!ini.SectionExists(other));

        auto again = Make(kind);
        QCOMPARE(again->Grid()->ColWidth(0), 260);  // loaded at the first activation
        again->show();
        QVERIFY(QTest::qWaitForWindowExposed(again.get()));
        QCOMPARE(again->Grid()->ColWidth(0), 300);
        QCOMPARE(again->Grid()->ColWidth(1), 100);
        QCOMPARE(again->Grid()->ColWidth(2), 120);
        QCOMPARE(again->geometry(), where);
    }
};

QTEST_MAIN(SettingsPersistenceTest)
#include "settings_persistence_test.moc"
