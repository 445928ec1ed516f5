// Both settings dialogs keep their placement and column widths in "form1.ini", each in its own
// section, loaded at the first activation and saved when the dialog goes.
#include <QtTest>
#include <memory>

#include "dialogs/app_sets_dlg.h"
#include "dialogs/grph_sets_dlg.h"
#include "frame/ini_file.h"
#include "gui/gui_test_util.h"
#include "support/test_support.h"
#include "widgets/string_grid.h"

namespace {

// Any kind other than "link" builds the graph-settings dialog, so the two data rows cover both
// dialog types through one factory.
std::unique_ptr<SettingsTableDlg> Make(const QString& kind) {
    if (kind == "link") return std::make_unique<TFormAppSetsDlg>();
    return std::make_unique<TFormGrphSetsDlg>(0xFF);
}

}  // namespace

// Both test functions erase both ini sections first, so each row starts with no stored placement
// and what it checks comes only from its own dialogs.
class SettingsPersistenceTest : public QObject {
    Q_OBJECT
    std::unique_ptr<test::ScopedHome> home_;

private slots:
    // One scoped home serves every row and is dropped in cleanupTestCase, so Form1Ini() reads and
    // writes a file inside it.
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
        int fitted1 = 0;
        {
            // The dialog lives only in this block; its destruction is what writes the section that
            // the checks after the block read.
            auto dlg = Make(kind);
            dlg->show();
            QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
            dlg->setGeometry(40, 50, 720, 330);  // wider than the table
            // The user drags the first column's edge to 300; the others fit their texts.
            TStringGrid* g = dlg->Grid();
            test::DragColumnEdge(g, 0, 300);
            QCOMPARE(g->ColWidth(0), 300);
            fitted1 = g->ColWidth(1);
            // Set by code rather than dragged, so its width is stored but column 2 stays out of
            // the user's column list, which holds only "0".
            g->SetColWidth(2, 120);  // not the user's
            QApplication::processEvents();
            where = dlg->geometry();
        }
        // Widths are stored space-separated in column order; if the fitted column 1 came out at
        // 85, the value would read "300 85 120".
        QCOMPARE(QString::fromStdString(ini.ReadString(sec, "ширина_колонок", "")),
                 QString("300 %1 120").arg(fitted1));
        QCOMPARE(QString::fromStdString(ini.ReadString(sec, "колонки_пользователя", "")),
                 QStringLiteral("0"));  // the reader trims the blank
        QVERIFY(ini.ValueExists(sec, "rcNormalPosition.left"));
        QVERIFY(ini.ValueExists(sec, "showCmd"));
        // Each dialog writes only its own section, so the other kind's section must still be
        // absent after this one closed.
        const char* other = kind == "link" ? "Диалог_настроек_графика" : "Диалог_настроек";
        QVERIFY(!ini.SectionExists(other));

        // A second dialog of the same kind reads the section when first shown, so column 0 and the
        // window geometry come back as saved.
        auto again = Make(kind);
        again->show();
        QVERIFY(QTest::qWaitForWindowExposed(again.get()));
        QCOMPARE(again->Grid()->ColWidth(0), 300);
        QCOMPARE(again->geometry(), where);
    }

    // Every caption whole, and the window as wide as the table.
    void captionsWholeInAFreshDialog_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("link") << "link";
        QTest::newRow("graph") << "graph";
    }
    void captionsWholeInAFreshDialog() {
        QFETCH(QString, kind);
        Form1Ini().EraseSection("Диалог_настроек");
        Form1Ini().EraseSection("Диалог_настроек_графика");
        auto dlg = Make(kind);
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
        TStringGrid* g = dlg->Grid();
        const QFontMetrics fm(g->font());
        int table = 0;
        for (int c = 0; c < g->ColCount(); ++c) {
            table += g->ColWidth(c);
            // Rows from 1 on; each cell must fit its column with at least 3 pixels to spare.
            for (int r = 1; r < g->RowCount(); ++r)
                QVERIFY2(g->ColWidth(c) >= fm.horizontalAdvance(g->Cell(c, r)) + 3,
                         qPrintable(g->Cell(c, r)));
        }
        // The viewport must be at least the sum of the column widths, so no column is cut at the
        // right edge.
        QVERIFY(g->viewport()->width() >= table);
    }
};

QTEST_MAIN(SettingsPersistenceTest)
#include "settings_persistence_test.moc"
