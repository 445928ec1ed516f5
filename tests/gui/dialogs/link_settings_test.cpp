// The link settings command over the real control system: the dialog shows what is in use,
// Cancel changes nothing and the polling resumes, a confirmed dialog reaches the control
// system and the link then talks over the chosen port to the virtual instrument. One control
// system per process, as in the program.
#include <QComboBox>
#include <QPushButton>
#include <QtTest>
#include <chrono>
#include <filesystem>

#include "dialogs/app_sets_dlg.h"
#include "dialogs/link_settings.h"
#include "frame/ini_file.h"
#include "frame/ui_call.h"
#include "gui/gui_test_util.h"
#include "link/dcb_helper.h"
#include "simulator.h"
#include "support/test_support.h"
#include "transfer/ctrl_sys.h"
#include "transfer/transfer_manager.h"
#include "widgets/wait_window.h"

using test::Child;

namespace {

// Keeps the worker busy until a stop: polling runs while the dialog is open.
void BusyUntilStopped(void*) {
    // 600000 ms is ten minutes, longer than any slot here needs.
    GetTransferManager().Wait(600000, false);
}

void StartBusyPolling() {
    TransferManagerT& tm = GetTransferManager();
    // Queued tasks are cleared first so the busy action is the only one the worker runs.
    tm.Tasks().Clear();
    tm.AddAction(&BusyUntilStopped, nullptr, "занят", true);
    tm.Start();
}

// Polls until the manager stops by itself; a failure stops it as the main window does.
std::vector<uint32_t> PollToTheEnd() {
    TransferManagerT& tm = GetTransferManager();
    std::vector<uint32_t> codes;
    bool stopped = false;
    // Every notification code is collected in the order it arrives.
    auto token = tm.Subscribe([&](uint32_t code, const std::string&) {
        codes.push_back(code);
        if (code == TransferManagerT::NtfTaskError) GetTransferManager().Stop();
        if (code == TransferManagerT::NtfPollStop) stopped = true;
    });
    tm.Start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Qt events and the module are served in 20-ms turns for up to 120 s. If the deadline passes,
    // the codes gathered so far are returned and the caller's checks decide.
    while (!stopped && std::chrono::steady_clock::now() < deadline) {
        QApplication::processEvents();
        ModuleImpl::Instance().ServeFor(std::chrono::milliseconds(20));
    }
    return codes;
}

// Only the port name, port, link settings and flash flag are compared, and other fields of
// LinkSetup play no part.
bool SameSetup(const LinkSetup& a, const LinkSetup& b) {
    return a.portName == b.portName && a.port == b.port && a.link == b.link &&
           a.showFlash == b.showFlash;
}

}  // namespace

class LinkSettingsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<test::ScopedHome> home_;
    std::unique_ptr<zelmar::sim::Simulator> sim_;

private slots:
    void initTestCase() {
        // ModuleImpl comes first. The home folder doubles as the ports folder, where COM2 is
        // linked to /dev/null and COM3 comes from the simulator's port name.
        ModuleImpl::Create();
        home_ = std::make_unique<test::ScopedHome>("link-settings");
        ::setenv("ZELMAR_PORTS_DIR", home_->Dir().c_str(), 1);
        // No adapters: the port list is the ports folder's alone, whatever the machine has.
        ::setenv("ZELMAR_DEVICE_ROOT", test::MakeTempDir("no-devices").c_str(), 1);
        zelmar::sim::SimulatorOptions opt;
        opt.portName = "COM3";
        sim_ = std::make_unique<zelmar::sim::Simulator>(
            zelmar::sim::BuildImage(
                zelmar::sim::RealisticScenario(EncodeDateTime(2026, 12, 11, 12, 0))),
            opt);
        sim_->Start();
        QVERIFY(::symlink("/dev/null", (home_->Dir() + "/COM2").c_str()) == 0);
        // config.ini names COM2 and a 700-ms answer timeout before the session starts, and the
        // Cancel slot expects exactly these in rows 0 and 2.
        IniFile ini(home_->Dir() + "/config.ini");
        ini.WriteString("COMPORT", "Порт", "COM2");
        ini.WriteInteger("Установки МАСТЕР-СЛЭЙВ", "таймаут_ожидания_ответа_мсек", 700);
        InstallWaitWindowFactory();
        test::StartSession();
    }

    void cleanupTestCase() {
        // The session ends before the simulator is dropped and the environment is cleared.
        test::EndSession();
        sim_.reset();
        ::unsetenv("ZELMAR_PORTS_DIR");
        ::unsetenv("ZELMAR_DEVICE_ROOT");
        home_.reset();
    }

    void rowsFromAndToTheSetup() {
        LinkSetup s;
        s.portName = "COM4";
        s.port.dcb.BaudRate = 57600;
        // The link fields are, in order, write delay 7, answer timeout 1200, character wait 15,
        // three retries and packets shown. The rows put the answer timeout before the write delay.
        s.link = {7, 1200, 15, 3, true};
        s.showFlash = false;
        const LinkSettingsRows rows = LinkSetupToRows(s);
        QCOMPARE(rows, (LinkSettingsRows{"COM4", "57600", "1200", "7", "15", "3", "Да", "Нет"}));
        LinkSetup back = s;
        // The link and port name are cleared, so the round trip must set them again from the rows.
        back.link = {};
        back.portName.clear();
        RowsToLinkSetup(rows, back);
        QVERIFY(SameSetup(back, s));
    }

    void textsThatAreNotIntegersTakeTheFallbacks() {
        LinkSetup s;
        s.link = {1, 2, 3, 4, false};
        // The fallbacks are taken, not the old values: "x" gives an answer timeout of 1000, not 2;
        // "" gives a write delay of 0, not 1; "1,5" gives a character wait of 50, not 3; "-" gives
        // zero retries, not 4.
        RowsToLinkSetup({"COM1", "9600", "x", "", "1,5", "-", "да", "Да"}, s);
        QCOMPARE(s.link.answerTimeoutMs, 1000);
        QCOMPARE(s.link.writeDelayMs, 0);
        QCOMPARE(s.link.charWaitMs, 50);
        QCOMPARE(s.link.retryCount, 0);
        QVERIFY(!s.link.showPackets);  // only "Да" sets a flag
        QVERIFY(s.showFlash);
    }

    void aBaudThatDoesNotConvertTakesNothing_data() {
        QTest::addColumn<QString>("baud");
        QTest::newRow("letters") << "быстро";
        QTest::newRow("empty") << "";
        // Each text fails as a whole, whether through a sign, a blank after the digits or no
        // digits at all.
        QTest::newRow("negative") << "-9600";
        QTest::newRow("trailing blank") << "9600 ";
    }
    void aBaudThatDoesNotConvertTakesNothing() {
        QFETCH(QString, baud);
        LinkSetup s;
        s.portName = "COM2";
        const LinkSetup before = s;
        const std::string error = test::ErrorOf([&] {
            RowsToLinkSetup({"COM7", baud.toStdString(), "5", "5", "5", "5", "Да", "Да"}, s);
        });
        QCOMPARE(QString::fromStdString(error),
                 QStringLiteral("Скорость RS-232: \"%1\" не является неотрицательным целым числом!")
                     .arg(baud));
        // Not even the port name COM7, which comes before the baud, is taken, so the rows apply
        // all or nothing.
        QVERIFY(SameSetup(s, before));
    }

    void aTimeoutNoInstrumentCanMeetTakesNothing_data() {
        QTest::addColumn<QString>("timeout");
        QTest::newRow("zero") << "0";
        // The accepted range is 50 to 600000 ms: 49 and 600001 sit just outside it, and 0 lies far
        // below.
        QTest::newRow("too short") << "49";
        QTest::newRow("too long") << "600001";
    }
    void aTimeoutNoInstrumentCanMeetTakesNothing() {
        QFETCH(QString, timeout);
        LinkSetup s;
        const LinkSetup before = s;
        const std::string error = test::ErrorOf([&] {
            RowsToLinkSetup({"COM7", "9600", timeout.toStdString(), "5", "5", "5", "Да", "Да"}, s);
        });
        QCOMPARE(
            QString::fromStdString(error),
            QStringLiteral("Таймаут ожидания ответа: \"%1\" — нужно целое от 50 до 600000 мсек.")
                .arg(timeout));
        QVERIFY(SameSetup(s, before));
    }

    void cancelChangesNothingAndPollingResumes() {
        // BoxRecorder catches message boxes, and none may appear.
        test::BoxRecorder boxes;
        const LinkSetup before = GetCtrlSys().Setup();
        // Polling runs first so the dialog's stop, and the resume afterwards, can be seen.
        StartBusyPolling();
        QTRY_VERIFY(GetTransferManager().IsPolling());
        bool stoppedWhileOpen = false;
        LinkSettingsRows shown;
        test::OnNextModal([&](QWidget* m) {
            auto* dlg = qobject_cast<TFormAppSetsDlg*>(m);
            QVERIFY(dlg);
            stoppedWhileOpen = !GetTransferManager().IsPolling();
            shown = dlg->Values();
            // The edits, one of them a timeout of 5 that would be refused, must be thrown away by
            // Cancel without any message.
            dlg->SetValue(TFormAppSetsDlg::RowAnswerTimeout, "5");
            dlg->SetValue(TFormAppSetsDlg::RowShowFlash, "Да");
            QTest::mouseClick(Child<QPushButton>(*dlg, "btnCancel"), Qt::LeftButton);
        });
        ShowLinkSettings();
        QVERIFY(stoppedWhileOpen);
        QCOMPARE(shown, LinkSetupToRows(before));
        QCOMPARE(shown[0], std::string("COM2"));
        QCOMPARE(shown[2], std::string("700"));
        // Polling comes back by itself after Cancel. It is stopped here so the next slot starts
        // idle, as that slot checks.
        QTRY_VERIFY(GetTransferManager().IsPolling());
        GetTransferManager().Stop();
        QVERIFY(SameSetup(GetCtrlSys().Setup(), before));
        QVERIFY(boxes.Boxes().empty());
    }

    void confirmedSettingsReachTheControlSystemAndTheLink() {
        test::BoxRecorder boxes;
        QVERIFY(!GetTransferManager().IsPolling());
        const LinkSettingsRows chosen = {"COM3", "19200", "400", "0", "3", "2", "Нет", "Да"};
        test::OnNextModal([&](QWidget* m) {
            auto* dlg = qobject_cast<TFormAppSetsDlg*>(m);
            QVERIFY(dlg);
            // The empty device root adds no adapters, so only the two names in the ports folder
            // are listed.
            QCOMPARE(Child<QComboBox>(*dlg, "cbPort")->count(), 2);  // COM2 and COM3
            dlg->SetValues(chosen);
            QTest::mouseClick(Child<QPushButton>(*dlg, "btnApply"), Qt::LeftButton);
        });
        ShowLinkSettings();
        QVERIFY(boxes.Boxes().empty());
        QVERIFY(!GetTransferManager().IsPolling());  // it did not run before
        const LinkSetup now = GetCtrlSys().Setup();
        QCOMPARE(LinkSetupToRows(now), chosen);
        // The port's description joins the name and the baud.
        QCOMPARE(GetCtrlSys().Port().Description(), std::string("COM3 19200"));
        QCOMPARE(now.link.answerTimeoutMs, 400);
        QCOMPARE(now.link.retryCount, 2);
        QVERIFY(GetCtrlSys().ShowFlash());

        // The link now talks to the instrument on COM3.
        GetTransferManager().Tasks().Clear();
        GetCtrlSys().Connect();
        const std::vector<uint32_t> codes = PollToTheEnd();
        QVERIFY(std::find(codes.begin(), codes.end(), TransferManagerT::NtfTaskError) ==
                codes.end());
        QVERIFY(std::find(codes.begin(), codes.end(), TransferManagerT::NtfTaskEnd) != codes.end());
        // Besides no task error and at least one task end, the simulator must have seen a request
        // with code 0x33.
        QVERIFY(sim_->RequestCount(0x33) >= 1);
    }

    // Declared last: it leaves the port's name changed.
    void aPortThatRefusesLeavesThePollingStopped() {
        test::BoxRecorder boxes;
        // The per-port settings file cannot be written: a folder stands in its place.
        const std::string blocker = PerPortSettingsPath();
        // remove_all first clears any file or folder left at that path, and the blocker is removed
        // again at the end.
        std::filesystem::remove_all(blocker);
        QVERIFY(std::filesystem::create_directory(blocker));
        StartBusyPolling();
        QTRY_VERIFY(GetTransferManager().IsPolling());
        test::OnNextModal([&](QWidget* m) {
            auto* dlg = qobject_cast<TFormAppSetsDlg*>(m);
            QVERIFY(dlg);
            dlg->SetValue(TFormAppSetsDlg::RowPort, "COM2");
            QTest::mouseClick(Child<QPushButton>(*dlg, "btnApply"), Qt::LeftButton);
        });
        // ErrorOf gives "<no error>" when the call raises nothing, so any other text means
        // ShowLinkSettings failed. Polling, which was running before, must then stay stopped.
        const std::string error = test::ErrorOf([] { ShowLinkSettings(); });
        QVERIFY2(error != "<no error>", error.c_str());
        QVERIFY(!GetTransferManager().IsPolling());
        std::filesystem::remove_all(blocker);
    }
};

QTEST_MAIN(LinkSettingsTest)
#include "link_settings_test.moc"
