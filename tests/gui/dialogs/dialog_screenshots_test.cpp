// Pictures of the dialogs and the wait window under $ZELMAR_SCREENSHOTS, for a reviewer to look
// at. Each picture is checked to be written and not blank.
#include <pty.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include "dialogs/app_sets_dlg.h"
#include "dialogs/date_time_dlg.h"
#include "dialogs/grph_sets_dlg.h"
#include "graph/custom_colours.h"
#include "gui/gui_test_util.h"
#include "qt_hooks/qt_translations.h"
#include "support/serial_fixture.h"
#include "support/test_support.h"
#include "widgets/string_grid.h"
#include "widgets/wait_window.h"

using test::Shoot;

// Each slot sets up one dialog or window as a user would see it and passes it to test::Shoot. The
// port-list slot composes and saves its own picture. home_ holds a test::ScopedHome from
// initTestCase until cleanupTestCase.
class DialogScreenshotsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<test::ScopedHome> home_;

private slots:
    void initTestCase() {
        // The scoped home is made before any dialog is built, so every slot runs under it.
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
        // Maximum 100 and position 37 match the "37 из 100 (37%)" progress text set next.
        w.SetPosition(37);
        w.SetProgressText(QStringLiteral("37 из 100 (37%), осталось 0:02:15"));
        // Tick is called 75 times before the window is shown, so the picture does not catch it at
        // its first step.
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
        // The eight texts go, in order, to port, baud, answer timeout, write delay, character
        // wait, retry count and two yes/no flags, as LinkSetupToRows lays them out in the link
        // settings test.
        dlg.SetValues({"COM1", "9600", "1000", "50", "10", "0", "Нет", "Да"});
        dlg.Grid()->SetCurrentCell(2, TFormAppSetsDlg::RowAnswerTimeout);
        Shoot(dlg, QStringLiteral("link_settings_dialog"));

        // The edit field open over a timing, as the user types into it.
        dlg.Grid()->setFocus();
        dlg.Grid()->SetCurrentCell(2, TFormAppSetsDlg::RowWriteDelay);
        // Typing 7 on the write-delay row must open the edValue field, which is checked before the
        // picture is taken.
        QTest::keyClick(dlg.Grid(), Qt::Key_7);
        QVERIFY(dlg.findChild<QWidget*>(QStringLiteral("edValue"))->isVisible());
        Shoot(dlg, QStringLiteral("link_settings_dialog_editing"));
    }

    // The port list open, with a COMn bound to the virtual instrument and the adapters of the
    // serial fixture, on a 1024×768 screen.
    void linkSettingsPortList() {
        test::SerialFixture devices;
        // The device root comes from the serial fixture and the ports folder is a fresh temp dir,
        // so the list holds the fixture's adapters plus the names linked below.
        test::ScopedEnv root("ZELMAR_DEVICE_ROOT", devices.Root().c_str());
        const std::string portsDir = test::MakeTempDir("shot-ports");
        test::ScopedEnv ports("ZELMAR_PORTS_DIR", portsDir.c_str());
        int master = -1, slave = -1;
        char pts[64] = {};
        // openpty writes the slave's device path into pts, and that path is linked as COM1, so the
        // list has a COM name bound to a terminal. Both descriptors are closed at the end.
        QVERIFY(::openpty(&master, &slave, pts, nullptr, nullptr) == 0);
        QVERIFY(::symlink(pts, (portsDir + "/COM1").c_str()) == 0);

        TFormAppSetsDlg dlg;
        dlg.SetValues({devices.FtdiById(), "9600", "1000", "50", "10", "0", "Нет", "Да"});
        // The dialog is placed at 180,150, and its frame position is where it is drawn on the
        // 1024×768 picture.
        dlg.move(180, 150);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        dlg.Grid()->setFocus();
        dlg.Grid()->SetCurrentCell(2, TFormAppSetsDlg::RowPort);
        QTest::keyClick(dlg.Grid(), Qt::Key_F2);
        auto* port = dlg.findChild<QComboBox*>(QStringLiteral("cbPort"));
        QVERIFY(port && port->isVisible());
        port->showPopup();
        // The popup is the window around the view, not the combo box itself. Its showing is
        // checked with a retrying wait.
        QWidget* popup = port->view()->window();
        QTRY_VERIFY(popup->isVisible());
        // Every name and its note fit the open list, as far as the screen allows.
        QVERIFY(popup->width() >= std::min(port->view()->sizeHintForColumn(0),
                                           port->screen()->availableGeometry().width()));

        QImage screen(1024, 768, QImage::Format_RGB32);
        screen.fill(QColor(0x3A, 0x5F, 0x7F));
        {
            // The painter lives in its own block so it has finished before the image is saved. The
            // popup is drawn after the dialog, so it lies on top.
            QPainter p(&screen);
            p.drawImage(dlg.frameGeometry().topLeft(), dlg.grab().toImage());
            p.drawImage(popup->geometry().topLeft(), popup->grab().toImage());
        }
        QVERIFY(QDir().mkpath(test::ShotDir()));
        QVERIFY(screen.save(QDir(test::ShotDir()).filePath("link_settings_port_list.png")));
        port->hidePopup();
        ::close(master);
        ::close(slave);
    }

    void graphSettingsDialog() {
        // Colours are passed as BGR values with red in the low byte, as the graph settings test
        // shows by offering 0x0000FF as pure red.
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
        // The handler runs on the modal that PickColour opens. Reject closes that modal on every
        // way out of the lambda, the early return included.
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
        // With the dialog closed rather than accepted, PickColour must give a false result.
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
