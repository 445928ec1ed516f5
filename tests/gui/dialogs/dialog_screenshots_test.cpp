// Pictures of the dialogs and the wait window under $ZELMAR_SCREENSHOTS, for a reviewer to look
// at. Each picture is checked to be written and not blank.
#include <QColorDialog>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include "dialogs/app_sets_dlg.h"
#include "dialogs/date_time_dlg.h"
#include "dialogs/grph_sets_dlg.h"
#include "graph/custom_colours.h"
#include "gui/gui_test_util.h"
#include "qt_hooks/qt_translations.h"
#include "support/test_support.h"
#include "widgets/string_grid.h"
#include "widgets/wait_window.h"

using test::Shoot;

class DialogScreenshotsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<test::ScopedHome> home_;

private slots:
    void initTestCase() {
        home_ = std::make_unique<test::ScopedHome>("shots");
        // As the program does: Qt's own dialogs and buttons in Russian.
        QVERIFY(InstallQtTranslations());
    }
    void cleanupTestCase() { home_.reset(); }

    void waitWindow() {
        TFrmWait w(true);
        w.SetCaption("Чтение минутного архива");
        w.FitWidth();
        w.SetMax(100);
        w.SetPosition(37);
        w.SetProgressText(QStringLiteral("37 из 100 (37%), осталось 0:02:15"));
        for (int i = 0; i < 75; ++i) w.Tick();
        w.CenterAndShow();
        Shoot(w, QStringLiteral("wait_window"));

        TFrmWait plain;
        plain.SetCaption("Пожалуйста, подождите...");
        plain.FitWidth();
        plain.CenterAndShow();
        Shoot(plain, QStringLiteral("wait_window_plain"));
    }

    void linkSettingsDialog() {
        TFormAppSetsDlg dlg;
        dlg.SetValues({"COM1", "9600", "1000", "50", "10", "0", "Нет", "Да"});
        dlg.Grid()->SetCurrentCell(2, TFormAppSetsDlg::RowAnswerTimeout);
        Shoot(dlg, QStringLiteral("link_settings_dialog"));

        // The edit field open over a timing, as the user types into it.
        dlg.Grid()->setFocus();
        dlg.Grid()->SetCurrentCell(2, TFormAppSetsDlg::RowWriteDelay);
        QTest::keyClick(dlg.Grid(), Qt::Key_7);
        QVERIFY(dlg.findChild<QWidget*>(QStringLiteral("edValue"))->isVisible());
        Shoot(dlg, QStringLiteral("link_settings_dialog_editing"));
    }

    void graphSettingsDialog() {
        TFormGrphSetsDlg dlg(0x00A5FF);  // orange
        dlg.SetValue(TFormGrphSetsDlg::RowY1Title, "Концентрация, мг/м³");
        dlg.SetValue(TFormGrphSetsDlg::RowY1Format, "#0.#######");
        dlg.SetValue(TFormGrphSetsDlg::RowY2Title, "Температура, °C; напряжение батареи, В");
        dlg.SetValue(TFormGrphSetsDlg::RowY2Format, "#0.##");
        dlg.SetValue(TFormGrphSetsDlg::RowXFormat, "d mmm h:n");
        dlg.Grid()->SetCurrentCell(2, TFormGrphSetsDlg::RowY1Format);
        Shoot(dlg, QStringLiteral("graph_settings_dialog"));
    }

    void colourDialogInRussian() {
        // The colour dialog as a series' "Изменить цвет линии..." opens it.
        QStringList buttons, labels;
        bool colourDialog = false;
        test::OnNextModal([&](QWidget* m) {
            // Closed whatever the checks inside find.
            struct Reject {
                QWidget* w;
                ~Reject() { w->close(); }
            } reject{m};
            auto* dialog = qobject_cast<QColorDialog*>(m);
            colourDialog = dialog != nullptr;
            if (!dialog) return;
            for (const QPushButton* b : dialog->findChildren<QPushButton*>()) buttons << b->text();
            for (const QLabel* l : dialog->findChildren<QLabel*>()) labels << l->text();
            Shoot(*dialog, QStringLiteral("colour_dialog"));
        });
        QVERIFY(!custom_colours::PickColour(QColor(0x00, 0x80, 0x00), nullptr));
        QVERIFY(colourDialog);
        QVERIFY2(buttons.contains("Отмена"), qPrintable(buttons.join(", ")));
        QVERIFY2(!buttons.contains("Cancel"), qPrintable(buttons.join(", ")));
        QVERIFY2(labels.join(" ").contains("цвет"), qPrintable(labels.join(", ")));
        // Message boxes' buttons too.
        QMessageBox box(QMessageBox::Question, "Подтверждение", "Очистить график?",
                        QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(box.button(QMessageBox::Cancel)->text(), QString("Отмена"));
    }

    void dateTimeDialog() {
        TFormDateTimeDlg dlg(EncodeDateTime(2013, 3, 12, 10, 15),
                             EncodeDateTime(2013, 9, 30, 23, 45));
        Shoot(dlg, QStringLiteral("date_time_dialog"));
    }
};

QTEST_MAIN(DialogScreenshotsTest)
#include "dialog_screenshots_test.moc"
