// The instrument session and what it owns, a session per test: the transfer manager's life
// from its construction to the end of the session while a transfer still runs, and the control
// system's settings, read at construction and written back, in their orders, at its end.
#include "transfer/instrument_session.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "frame/app_folders.h"
#include "frame/console.h"
#include "frame/ini_file.h"
#include "frame/my_exception.h"
#include "frame/thread.h"
#include "frame/ui_call.h"
#include "link/master_slave_io.h"
#include "link/rs232_port.h"
#include "support/stderr_capture.h"
#include "support/test_support.h"
#include "transfer/ctrl_sys.h"
#include "transfer/transfer_manager.h"

namespace {

// The settings files are the process's (one home for the program); each test writes the
// "config.ini" it starts from.
class SessionTest : public ::testing::Test {
protected:
    // Runs once for the whole suite: the module and the scoped home outlive every test, so each
    // test's session reads and writes the same settings folder.
    static void SetUpTestSuite() {
        // The module is made before the home and before any test builds a session.
        ModuleImpl::Create();
        home_ = std::make_unique<test::ScopedHome>("session");
    }
    // Drops the home after the last test; every session in this suite ends inside its own test.
    static void TearDownTestSuite() { home_.reset(); }
    // Each test searches the console text, so a fresh console means any marker found there came
    // from that test's session.
    void SetUp() override { test::ResetConsole(); }
    // The file each test writes before it builds a session and reads back after the session ends.
    static std::string ConfigPath() { return SettingsFolder() + "config.ini"; }

    // Static, so the one home lasts from SetUpTestSuite to TearDownTestSuite.
    static inline std::unique_ptr<test::ScopedHome> home_;
};

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A transfer that records the worker's nice value and then polls the process transfer control
// every millisecond until a stop is asked. A 20-second deadline makes a fault fail the test
// instead of hanging it.
class Spinner : public SingleAction {
public:
    Spinner() : SingleAction("ожидание") {}
    void Run() override {
        // Read on the worker thread inside the transfer; the test compares it with
        // my::NiceForPriority(2) to see that the priority from config.ini was applied.
        nice = ::getpriority(PRIO_PROCESS, 0);
        started = true;
        // Looked up inside Run, while the session lives, so it is the session's manager, whose
        // stop the session's end raises.
        TransferControl& c = GetTransferControl();
        const Clock::time_point end = Clock::now() + milliseconds(20000);
        while (!c.ShouldStop() && Clock::now() < end) std::this_thread::sleep_for(milliseconds(1));
        // Read again after the loop, so false means the deadline ended the loop, not a stop.
        sawStop = c.ShouldStop();
    }
    // Starts at -100, outside the -20..19 nice range, so a value Run never wrote cannot pass the
    // check.
    std::atomic<int> nice{-100};
    std::atomic<bool> started{false};
    std::atomic<bool> sawStop{false};
};

TEST_F(SessionTest, TheManagerReadsThePriorityStopsAtTheEndAndWritesThePriorityBack) {
    // The manager must read priority 2 from this file when the session builds it.
    test::WriteFile(ConfigPath(), "[Трансфер]\nприоритет_второго_потока=2\n");

    // No other session may be alive: the accessors below must reach this one.
    ASSERT_EQ(InstrumentSession::Current(), nullptr);
    auto session = std::make_unique<InstrumentSession>();
    TransferManagerT& m = session->Manager();
    // The new session registers itself as current, and its manager becomes both the process's
    // transfer manager and its transfer control.
    EXPECT_EQ(InstrumentSession::Current(), session.get());
    EXPECT_EQ(&GetTransferManager(), &m);
    EXPECT_EQ(&GetTransferControl(), &m);

    // Changed behind the manager's back: at shutdown it writes back what it read.
    ConfigIni().WriteInteger("Трансфер", "приоритет_второго_потока", 0);

    // Filled by the subscriber on this thread while the test serves the worker's calls.
    std::vector<uint32_t> codes;
    auto token = m.Subscribe([&](uint32_t code, const std::string&) { codes.push_back(code); });
    auto spinner = std::make_shared<Spinner>();
    // Added to the back; a single action is dropped after one run.
    m.AddTransfer(spinner, true);
    m.Start();
    // Serving lets the worker start and run the Spinner; the assertion ends the test if it never
    // starts.
    ASSERT_TRUE(test::ServeUntil([&] { return spinner->started.load(); }));
    // The worker runs with the priority read at construction.
    EXPECT_EQ(spinner->nice.load(), my::NiceForPriority(2));

    // The end of the session must raise the stop and wait for the Spinner to leave Run before it
    // deregisters. The check on sawStop below depends on this order.
    session.reset();  // the worker still runs its transfer

    EXPECT_EQ(InstrumentSession::Current(), nullptr);
    EXPECT_TRUE(spinner->sawStop.load());
    // The end of the polling, and a stop again by each owner that goes (harmless when idle).
    ASSERT_GE(codes.size(), 3u);
    // 3 is the start, 0 the Spinner's begin and 4 the stop; no 1 follows the 0 because the Spinner
    // was stopped inside its run.
    EXPECT_EQ(std::vector<uint32_t>(codes.begin(), codes.begin() + 3),
              (std::vector<uint32_t>{3, 0, 4}));
    for (size_t i = 3; i < codes.size(); ++i) EXPECT_EQ(codes[i], 4u);
    // The 0 written to the file earlier was replaced by the 2 the manager read at construction.
    EXPECT_EQ(LoadWorkerPriority(ConfigIni()), 2);
    // The default control is back: it never asks to stop.
    EXPECT_FALSE(GetTransferControl().ShouldStop());
    token.reset();  // releasing a token after the signal is gone is harmless

    const std::string text = test::ConsoleText();
    // The opening and closing markers of the manager's member block both reach the console before
    // the session's end completes.
    EXPECT_NE(text.find("<MyTransfer::Manager.[members]>"), std::string::npos) << text;
    EXPECT_NE(text.find("<\\MyTransfer::Manager.[members]>"), std::string::npos) << text;
    // With no current session, GetTransferManager fails its check, and the message names the
    // checked expression.
    EXPECT_EQ(test::ErrorOf([] { GetTransferManager(); }), "InstrumentSession::Current()");
}

// One session at a time, as many one after another as a program needs: the accessors reach
// the one that lives.
TEST_F(SessionTest, SessionsComeOneAtATimeAndTheAccessorsReachTheOneThatLives) {
    // Two rounds show that a new session can be built after the earlier one has ended.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // A local object, so each round's session ends at the closing brace.
        InstrumentSession session;
        EXPECT_EQ(&GetTransferManager(), &session.Manager());
        EXPECT_EQ(&GetCtrlSys(), &session.Control());
        // The hour and minute archives are reached through the live session as well.
        EXPECT_EQ(&Zelmar::GetHourArch(), &session.HourArch());
        EXPECT_EQ(&Zelmar::GetMinuteArch(), &session.MinuteArch());
        // A fresh session has no initialised device and an empty instrument key.
        EXPECT_FALSE(session.DeviceInitialised());
        EXPECT_EQ(session.InstrumentKey(), "");
        // While a session lives, a second session, a second manager and a second control system
        // each fail the once-only check; the control system is given the live session.
        EXPECT_EQ(test::ErrorOf([] { InstrumentSession second; }), "!wasCalledOnce");
        EXPECT_EQ(test::ErrorOf([] { TransferManagerT second; }), "!wasCalledOnce");
        EXPECT_EQ(test::ErrorOf([&] { CtrlSysImpl second(session); }), "!wasCalledOnce");
        // CloseLink drops the control system: GetCtrlSys then fails its check on control_, while
        // the session itself lives until the round ends.
        session.CloseLink();
        EXPECT_EQ(test::ErrorOf([] { GetCtrlSys(); }), "control_");
    }
    // Each round's session has ended, so none is current.
    EXPECT_EQ(InstrumentSession::Current(), nullptr);
}

TEST_F(SessionTest, TheLinkSettingsAreReadAtConstructionAndWrittenBackInTheirOrders) {
    const std::string path = ConfigPath();
    // Only some keys are given; the others come from defaults, such as the 1000 ms answer timeout
    // and port COM1 checked below.
    test::WriteFile(path,
                    "[Установки МАСТЕР-СЛЭЙВ]\n"
                    "лагать=1\n"
                    "Задержка_записи_мсек=7\n"
                    "конец_ответа_по_длине_кадра=0\n"
                    "[MAIN]\n"
                    "показывать флэш=1\n"
                    "[COMPORT]\n"
                    "BaudRate=19200\n");
    auto session = std::make_unique<InstrumentSession>();
    CtrlSysImpl& ctrl = session->Control();
    // setup is a copy held by value, so the edits below take effect only through ApplySetup.
    LinkSetup setup = ctrl.Setup();
    EXPECT_EQ(setup.link.writeDelayMs, 7);
    // лагать=1 turns on showPackets.
    EXPECT_TRUE(setup.link.showPackets);
    EXPECT_EQ(setup.link.answerTimeoutMs, 1000);
    EXPECT_FALSE(setup.link.endByFrameLength);
    EXPECT_TRUE(setup.showFlash);
    EXPECT_TRUE(ctrl.ShowFlash());
    EXPECT_EQ(setup.portName, "COM1");
    EXPECT_EQ(setup.port.dcb.BaudRate, 19200u);
    // The port description joins the port name and the baud rate read from [COMPORT].
    EXPECT_EQ(ctrl.Port().Description(), "COM1 19200");
    setup.link.retryCount = 2;
    setup.showFlash = false;
    ctrl.ApplySetup(setup);
    EXPECT_FALSE(ctrl.ShowFlash());
    // ApplySetup kept the whole link part, including the retry count of 2 that is checked on disk
    // after the session ends.
    EXPECT_EQ(ctrl.Setup().link, setup.link);

    // Stored fresh, so the written order is what the file shows.
    test::WriteFile(path, "");
    // Ending the session writes back the port block, the link block and [MAIN], with the manager's
    // priority last.
    session.reset();
    const std::string text = test::ReadFile(path);

    std::vector<std::string> keys;
    size_t pos = 0;
    // Splits the text into lines and keeps each line up to its '='; a section header has no '=',
    // so find gives npos and the whole line is kept.
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end - pos);
        if (!line.empty()) keys.push_back(line.substr(0, line.find('=')));
        pos = end + 1;
    }
    // The expected order: [COMPORT] with the DCB fields, the timeouts, the buffer sizes and the
    // port name, then the link block, [MAIN] and the priority section.
    const std::vector<std::string> expected = {"[COMPORT]",
                                               "BaudRate",
                                               "fBinary",
                                               "fParity",
                                               "fOutxCtsFlow",
                                               "fOutxDsrFlow",
                                               "fDtrControl",
                                               "fDsrSensitivity",
                                               "fTXContinueOnXoff",
                                               "fOutX",
                                               "fInX",
                                               "fErrorChar",
                                               "fNull",
                                               "fRtsControl",
                                               "fAbortOnError",
                                               "XonLim",
                                               "XoffLim",
                                               "ByteSize",
                                               "Parity",
                                               "StopBits",
                                               "XonChar",
                                               "XoffChar",
                                               "ErrorChar",
                                               "EofChar",
                                               "EvtChar",
                                               "ReadIntervalTimeout",
                                               "ReadTotalTimeoutMultiplier",
                                               "ReadTotalTimeoutConstant",
                                               "WriteTotalTimeoutMultiplier",
                                               "WriteTotalTimeoutConstant",
                                               "txdBuffSize",
                                               "rxdBuffSize",
                                               "Порт",
                                               "[Установки МАСТЕР-СЛЭЙВ]",
                                               "таймаут_ожидания_ответа_мсек",
                                               "длительность_ожидания_символа_приёма_мсек",
                                               "Задержка_записи_мсек",
                                               "лагать",
                                               "количество_повторов_запроса",
                                               "конец_ответа_по_длине_кадра",
                                               "перерыв_связи_при_чтении_мсек",
                                               "[MAIN]",
                                               "показывать флэш",
                                               "[Трансфер]",
                                               "приоритет_второго_потока"};
    // The file text is printed on a mismatch, so the order that was actually written can be seen.
    EXPECT_EQ(keys, expected) << text;
    IniFile ini(path);
    EXPECT_EQ(ini.ReadString("COMPORT", "BaudRate", ""), "19200");
    EXPECT_EQ(ini.ReadString("COMPORT", "Порт", ""), "COM1");
    // The retry count of 2 set through ApplySetup is the value that was stored.
    EXPECT_EQ(ini.ReadInteger("Установки МАСТЕР-СЛЭЙВ", "количество_повторов_запроса", 0), 2);
    EXPECT_EQ(ini.ReadString("MAIN", "показывать флэш", ""), "0");
    EXPECT_EQ(ini.ReadString("Установки МАСТЕР-СЛЭЙВ", "конец_ответа_по_длине_кадра", ""), "0");
}

TEST_F(SessionTest, MistypedLinkSettingsAreNamedAndSurviveTheWriteBack) {
    const std::string path = ConfigPath();
    // A negative baud rate, negative stop bits and a word for parity are rejected; ByteSize=7 is
    // accepted. The word given for the retry count is rejected too.
    test::WriteFile(path,
                    "[COMPORT]\n"
                    "BaudRate=-9600\n"
                    "StopBits=-7\n"
                    "Parity=нет\n"
                    "ByteSize=7\n"
                    "[Установки МАСТЕР-СЛЭЙВ]\n"
                    "количество_повторов_запроса=много\n"
                    "Задержка_записи_мсек=20\n");
    // Capture starts before construction, because the warnings are written while the settings are
    // read.
    test::StderrCapture err;
    auto session = std::make_unique<InstrumentSession>();
    const std::string said = err.Text();
    // Each rejected key is named with its section; the retry count's warning also gives the
    // accepted range 0 to 100 and the fallback 3.
    for (const char* piece :
         {"Настройка BaudRate в разделе [COMPORT] файла", "значение \"-9600\" не принято",
          "Настройка StopBits в разделе [COMPORT]", "значение \"-7\" не принято",
          "Настройка Parity в разделе [COMPORT]", "значение \"нет\" не принято",
          "Настройка количество_повторов_запроса в разделе [Установки МАСТЕР-СЛЭЙВ]",
          "значение \"много\" не принято (допустимо целое от 0 до 100); используется 3"}) {
        EXPECT_NE(said.find(piece), std::string::npos) << piece << "\nin:\n" << said;
    }
    // The warnings also name the settings file by its full path.
    EXPECT_NE(said.find(path), std::string::npos) << said;
    // ByteSize=7 is accepted, so no warning mentions it.
    EXPECT_EQ(said.find("ByteSize"), std::string::npos) << said;

    // At the end the rejected texts are written back as they stood, not the fallbacks used in
    // memory.
    session.reset();
    IniFile ini(path);
    EXPECT_EQ(ini.ReadString("COMPORT", "BaudRate", ""), "-9600");
    EXPECT_EQ(ini.ReadString("COMPORT", "StopBits", ""), "-7");
    EXPECT_EQ(ini.ReadString("COMPORT", "Parity", ""), "нет");
    EXPECT_EQ(ini.ReadString("COMPORT", "ByteSize", ""), "7");
    EXPECT_EQ(ini.ReadString("COMPORT", "fBinary", ""), "1");  // the rest is written as always
    EXPECT_EQ(ini.ReadString("Установки МАСТЕР-СЛЭЙВ", "количество_повторов_запроса", ""), "много");
    EXPECT_EQ(ini.ReadString("Установки МАСТЕР-СЛЭЙВ", "Задержка_записи_мсек", ""), "20");
    // A key absent from the file is written with its default.
    EXPECT_EQ(ini.ReadString("Установки МАСТЕР-СЛЭЙВ", "таймаут_ожидания_ответа_мсек", ""), "1000");
}

}  // namespace
