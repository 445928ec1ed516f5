#include "link/master_slave_io.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/link/fake_port.h"
#include "frame/console.h"
#include "frame/ini_file.h"
#include "frame/my_exception.h"
#include "frame/transfer_control.h"
#include "frame/ui_call.h"
#include "link/frame_rules.h"
#include "support/stderr_capture.h"
#include "support/test_support.h"

namespace {

using test::FakePort;

using test::ScopedTransferControl;
using test::TestControl;

// Runs the exchange on a thread of its own, where a stop can cancel it; the error's message
// lands in msg.
std::thread TransferOffTheCreator(MasterSlaveIOImpl& link, const std::vector<uint8_t>& request,
                                  std::string& msg) {
    return std::thread(
        [&link, &request, &msg] { msg = test::ErrorOf([&] { link.Transfer(request, true); }); });
}

class ExchangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ModuleImpl::Create();
        settings.writeDelayMs = 0;
        settings.answerTimeoutMs = 60;
        settings.charWaitMs = 10;
    }
    MasterSlaveIOSettings settings;
    const std::vector<uint8_t> request = {0xA5, 0xA0, 0x05, 0x00, 0x42, 0x11, 0x22};
};

std::string ExpectNoAnswer(MasterSlaveIOImpl& link, const std::vector<uint8_t>& req) {
    try {
        link.Transfer(req, true);
    } catch (const MyExceptionPtr& e) {
        EXPECT_NE(dynamic_cast<MyNoAnswerException*>(e.get()), nullptr) << e->GetMsg();
        return e->GetMsg();
    }
    ADD_FAILURE() << "no exception";
    return "";
}

TEST_F(ExchangeTest, SilentInstrumentIsAskedRetryCountTimesWithTheTrace) {
    struct Case {
        int retryCount;
        int sends;
    };
    for (Case c : {Case{0, 1}, Case{1, 1}, Case{3, 3}}) {
        SCOPED_TRACE(c.retryCount);
        FakePort port;
        settings.retryCount = c.retryCount;
        settings.showPackets = true;
        MasterSlaveIOImpl link(settings);
        link.SetPort(&port);
        bool handlerCalled = false;
        link.SetNoAnswerHandler([&] { handlerCalled = true; });
        test::ConsoleCapture cap;
        EXPECT_EQ(ExpectNoAnswer(link, request), "COM1 9600 не отвечает!");
        EXPECT_EQ(port.writes, c.sends);
        EXPECT_EQ(port.purges, c.sends);
        EXPECT_TRUE(handlerCalled);
        const std::string text = cap.Text();
        if (c.retryCount == 3) {
            size_t at = 0;
            for (const char* piece :
                 {"Соединение с \"COM1 9600\" ....\n", "Соединение установлено.\n",
                  "txd:\n0000\tA5 A0 05 00 42 11 22 \n", " мсек  Таймаут 1. Повтор №1 из 3.\n",
                  "txd:\n", " мсек  Таймаут 2. Повтор №2 из 3.\n", "txd:\n",
                  " мсек  Таймаут 3. нет ответа!\n"}) {
                size_t hit = text.find(piece, at);
                ASSERT_NE(hit, std::string::npos) << piece << "\nin:\n" << text;
                at = hit + std::string(piece).size();
            }
            EXPECT_EQ(text.find("Повтор №3"), std::string::npos);
        }
    }
}

TEST_F(ExchangeTest, ChunksCloserThanTheCharacterWaitAreOneAnswer) {
    FakePort port([](const std::vector<uint8_t>&) {
        return std::vector<FakePort::Chunk>{{2, {1, 2, 3}}, {6, {4, 5}}};
    });
    settings.charWaitMs = 15;
    MasterSlaveIOImpl link(settings);
    link.SetPort(&port);
    link.Transfer(request, true);
    ASSERT_EQ(link.RxdSize(), 5u);
    EXPECT_EQ(std::vector<uint8_t>(link.Rxd(), link.Rxd() + 5),
              (std::vector<uint8_t>{1, 2, 3, 4, 5}));
}

TEST_F(ExchangeTest, AGapLongerThanTheCharacterWaitEndsTheAnswerAndThePurgeDropsTheRest) {
    FakePort port([](const std::vector<uint8_t>&) {
        return std::vector<FakePort::Chunk>{{2, {1, 2, 3}}, {45, {4, 5}}};
    });
    settings.charWaitMs = 5;
    settings.answerTimeoutMs = 200;
    MasterSlaveIOImpl link(settings);
    link.SetPort(&port);
    link.Transfer(request, true);
    EXPECT_EQ(link.RxdSize(), 3u);
    // The late bytes arrive; the next exchange's purge must drop them.
    ASSERT_TRUE(test::WaitUntil([&] { return port.BytesAvailable() == 2; }));
    port.SetResponder([](const std::vector<uint8_t>&) {
        return std::vector<FakePort::Chunk>{{1, {9}}};
    });
    link.Transfer(request, true);
    ASSERT_EQ(link.RxdSize(), 1u);
    EXPECT_EQ(link.Rxd()[0], 9);
}

TEST_F(ExchangeTest, BytesOfTheLastAttemptAreKeptAfterItsTimeout) {
    // A character wait longer than the timeout: the pause after the last chunk already counts
    // as a timeout, with bytes in hand. Earlier attempts discard them by sending again; the
    // last attempt returns them.
    FakePort port([](const std::vector<uint8_t>&) {
        return std::vector<FakePort::Chunk>{{1, {1, 2}}, {4, {3}}};
    });
    settings.charWaitMs = 40;
    settings.answerTimeoutMs = 30;
    settings.retryCount = 2;
    settings.showPackets = true;
    MasterSlaveIOImpl link(settings);
    link.SetPort(&port);
    test::ConsoleCapture cap;
    link.Transfer(request, true);
    EXPECT_EQ(port.writes, 2);
    ASSERT_EQ(link.RxdSize(), 3u);
    const std::string text = cap.Text();
    EXPECT_NE(text.find(" Таймаут 1. Повтор №1 из 2.\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" Таймаут 2.rxd:\n0000\t01 02 03 \n"), std::string::npos) << text;
}

TEST_F(ExchangeTest, WithoutTraceOnlyTheConnectionLinesAppear) {
    FakePort port([](const std::vector<uint8_t>&) {
        return std::vector<FakePort::Chunk>{{1, {7, 7}}};
    });
    MasterSlaveIOImpl link(settings);
    link.SetPort(&port);
    test::ConsoleCapture cap;
    link.Transfer(request, true);
    link.Transfer(request, true);
    EXPECT_EQ(cap.Text(), "Соединение с \"COM1 9600\" ....\nСоединение установлено.\n");
    EXPECT_EQ(port.opens, 1);
}

TEST_F(ExchangeTest, SendWithoutAnswerOnlyWrites) {
    FakePort port;
    MasterSlaveIOImpl link(settings);
    link.SetPort(&port);
    link.Transfer(request, false);
    EXPECT_EQ(port.writes, 1);
    ASSERT_EQ(port.requests.size(), 1u);
    EXPECT_EQ(port.requests[0], request);
}

TEST_F(ExchangeTest, AFailedOpenPassesTheErrorOnAndLeavesThePortClosed) {
    FakePort port;
    port.FailOpen(true);
    settings.writeDelayMs = 0;
    MasterSlaveIOImpl link(settings);
    link.SetPort(&port);
    TestControl control;
    ScopedTransferControl scoped(&control);
    // Off the creator thread, so the pause after the failure goes through the stop-aware Wait.
    std::string msg;
    std::thread worker = TransferOffTheCreator(link, request, msg);
    worker.join();
    EXPECT_EQ(msg, "open refused");
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.writes, 0);
    EXPECT_GE(control.waits.load(), 1);
}

TEST_F(ExchangeTest, AStopBeforeTheExchangeSendsNothingAndKeepsThePreviousAnswer) {
    FakePort port([](const std::vector<uint8_t>&) {
        return std::vector<FakePort::Chunk>{{1, {1, 2}}};
    });
    MasterSlaveIOImpl link(settings);
    link.SetPort(&port);
    link.Transfer(request, true);
    ASSERT_EQ(link.RxdSize(), 2u);

    TestControl control;
    control.stop = true;
    ScopedTransferControl scoped(&control);
    test::ConsoleCapture cap;
    std::thread worker([&] {
        EXPECT_TRUE(link.IsCancelled());
        link.Transfer(request, true);
    });
    worker.join();
    EXPECT_EQ(port.writes, 1);
    EXPECT_EQ(link.RxdSize(), 2u);
    EXPECT_EQ(cap.Text(), "Отмена трансфера! Поток остановлен!\n");

    // The creator thread is never cancelled.
    EXPECT_FALSE(link.IsCancelled());
    link.Transfer(request, true);
    EXPECT_EQ(port.writes, 2);
}

TEST_F(ExchangeTest, AStopWhileCollectingEndsAtOnceWithTheNoAnswerError) {
    FakePort port;  // silent
    settings.answerTimeoutMs = 5000;
    MasterSlaveIOImpl link(settings);
    link.SetPort(&port);
    TestControl control;
    ScopedTransferControl scoped(&control);
    std::string msg;
    std::thread worker = TransferOffTheCreator(link, request, msg);
    // Stopped while it collects the answer, that is after the request went out.
    EXPECT_TRUE(test::WaitUntil([&] { return port.WritesSoFar() == 1; }));
    control.stop = true;
    worker.join();  // would take 5 s without the stop
    EXPECT_EQ(msg, "COM1 9600 не отвечает!");
    EXPECT_EQ(port.writes, 1);
}

TEST_F(ExchangeTest, NegativeSettingsDoNotMakeTheLinkWait) {
    FakePort port;
    settings.writeDelayMs = -100000;
    settings.answerTimeoutMs = -1;
    settings.charWaitMs = -5;
    settings.retryCount = -3;
    MasterSlaveIOImpl link(settings);
    link.SetPort(&port);
    EXPECT_EQ(ExpectNoAnswer(link, request), "COM1 9600 не отвечает!");
    EXPECT_EQ(port.writes, 1);
}

TEST_F(ExchangeTest, MissingPortAndEmptyRequestAreProgrammingErrors) {
    MasterSlaveIOImpl link(settings);
    try {
        link.Transfer(request, true);
        FAIL();
    } catch (const MyExceptionPtr& e) {
        EXPECT_EQ(e->GetMsg(), "port_");
    }
    FakePort port;
    link.SetPort(&port);
    try {
        link.Transfer(nullptr, 0, false);
        FAIL();
    } catch (const MyExceptionPtr& e) {
        EXPECT_EQ(e->GetMsg(), "txdSz>0");
    }
}

// Frame rules of a toy protocol: an answer starting with 0xBB is noise, one starting with 0x1A
// is a late answer of two bytes, anything else is this request's answer.
class ToyRules : public FrameRules {
public:
    Verdict Judge(const uint8_t*, size_t, const uint8_t* a, size_t) const override {
        if (a[0] == 0xBB)
            return {Verdict::Kind::Rejected, 0,
                    std::make_shared<MyZelmarException>(MY_HERE, "шум")};
        if (a[0] == 0x1A)
            return {Verdict::Kind::Late, 2,
                    std::make_shared<MyZelmarException>(MY_HERE, "чужой номер")};
        return {};
    }
};

using Chunks = std::vector<FakePort::Chunk>;

// Answers the n-th send (from 0) with script[n], silence past its end.
FakePort::Responder Script(std::vector<Chunks> script) {
    auto sends = std::make_shared<size_t>(0);
    return [script = std::move(script), sends](const std::vector<uint8_t>&) {
        const size_t n = (*sends)++;
        return n < script.size() ? script[n] : Chunks{};
    };
}

// The exchange ended with `error`, or (empty) with `answer` in the receive buffer.
void ExpectOutcome(const MasterSlaveIOImpl& link, const std::string& err, const std::string& error,
                   const std::vector<uint8_t>& answer = {7, 7}) {
    if (!error.empty()) {
        EXPECT_EQ(err, error);
        return;
    }
    EXPECT_EQ(err, "<no error>");
    EXPECT_EQ(std::vector<uint8_t>(link.Rxd(), link.Rxd() + link.RxdSize()), answer);
}

TEST_F(ExchangeTest, ARejectedAnswerIsAskedForAgainLikeAMissingOne) {
    struct Case {
        const char* name;
        int retryCount;
        std::vector<Chunks> script;
        int sends;
        std::string error;  // empty: the answer 7 7 came
    };
    const Chunks noise = {{1, {0xBB, 1}}}, good = {{1, {7, 7}}};
    const std::vector<Case> cases = {
        {"noise then good", 3, {noise, noise, good}, 3, ""},
        {"noise every time", 3, {noise, noise, noise}, 3, "шум"},
        {"one attempt", 1, {noise, good}, 1, "шум"},
        {"silence then noise", 2, {{}, noise}, 2, "шум"},
        {"noise then silence", 2, {noise, {}}, 2, "COM1 9600 не отвечает!"},
    };
    ToyRules rules;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePort port(Script(c.script));
        settings.retryCount = c.retryCount;
        MasterSlaveIOImpl link(settings);
        link.SetPort(&port);
        bool noAnswer = false;
        link.SetNoAnswerHandler([&] { noAnswer = true; });
        const std::string err = test::ErrorOf([&] { link.Transfer(request, true, &rules); });
        EXPECT_EQ(port.writes, c.sends);
        ExpectOutcome(link, err, c.error);
        // Only silence on the last attempt is "no answer".
        EXPECT_EQ(noAnswer, c.error == "COM1 9600 не отвечает!");
    }
}

TEST_F(ExchangeTest, RejectedAnswersAreTracedWithTheirReason) {
    FakePort port(Script({{{1, {0xBB, 1}}}, {{1, {0xBB, 2}}}}));
    settings.retryCount = 2;
    settings.showPackets = true;
    MasterSlaveIOImpl link(settings);
    link.SetPort(&port);
    ToyRules rules;
    test::ConsoleCapture cap;
    EXPECT_EQ(test::ErrorOf([&] { link.Transfer(request, true, &rules); }), "шум");
    const std::string text = cap.Text();
    size_t at = 0;
    for (const char* piece :
         {"txd:\n", " мсек rxd:\n0000\tBB 01 \n Ответ отклонён: шум Повтор №1 из 2.\n", "txd:\n",
          " мсек rxd:\n0000\tBB 02 \n Ответ отклонён: шум\n"}) {
        const size_t hit = text.find(piece, at);
        ASSERT_NE(hit, std::string::npos) << piece << "\nin:\n" << text;
        at = hit + std::string(piece).size();
    }
    EXPECT_EQ(text.find("нет ответа"), std::string::npos) << text;
}

TEST_F(ExchangeTest, ALateAnswerIsDroppedAndTheRealOneAwaited) {
    struct Case {
        const char* name;
        Chunks chunks;
        int sends;
        std::string error;
    };
    settings.retryCount = 2;
    settings.answerTimeoutMs = 150;
    const std::vector<Case> cases = {
        {"in one burst", {{1, {0x1A, 9, 7, 7}}}, 1, ""},
        {"a while before", {{1, {0x1A, 9}}, {40, {7, 7}}}, 1, ""},
        {"two late ones", {{1, {0x1A, 9, 0x1A, 8}}, {30, {7, 7}}}, 1, ""},
        {"late, then noise", {{1, {0x1A, 9, 0xBB}}}, 2, "шум"},
        {"only late", {{1, {0x1A, 9}}}, 2, "чужой номер"},
    };
    ToyRules rules;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePort port([&c](const std::vector<uint8_t>&) { return c.chunks; });
        MasterSlaveIOImpl link(settings);
        link.SetPort(&port);
        const std::string err = test::ErrorOf([&] { link.Transfer(request, true, &rules); });
        EXPECT_EQ(port.writes, c.sends);
        ExpectOutcome(link, err, c.error);
    }
}

// Frames of a toy protocol that carry their length: byte 0 is the whole frame's size (2 or
// more), byte 1 0xEE marks a late answer; one starting with 0xBB is noise.
class LengthRules : public FrameRules {
public:
    Verdict Judge(const uint8_t*, size_t, const uint8_t* a, size_t n) const override {
        if (a[0] == 0xBB || a[0] < 2 || a[0] > n)
            return {Verdict::Kind::Rejected, 0,
                    std::make_shared<MyZelmarException>(MY_HERE, "шум")};
        if (a[1] == 0xEE)
            return {Verdict::Kind::Late, a[0],
                    std::make_shared<MyZelmarException>(MY_HERE, "чужой номер")};
        return {Verdict::Kind::Answer, a[0], nullptr};
    }
    size_t FrameLength(const uint8_t* a, size_t n) const override {
        return n > 0 && a[0] != 0xBB ? a[0] : 0;
    }
    // Answers are shorter than 100 bytes.
    bool IsAnswerLength(const uint8_t*, size_t, size_t length) const override {
        return length < 100;
    }
};

// A port without a descriptor (this fake) is looked at every millisecond. With the frame's
// length the answer ends when its last byte is in: the stray bytes that follow within the
// character wait are never collected, and the purge before the next request drops them.
// Without it, they belong to the answer until the line falls silent, and are cut off there.
TEST_F(ExchangeTest, AnAnswerEndsAtItsFrameLengthOnlyWhenSoSet) {
    const Chunks answer = {{1, {3, 7}}, {3, {7}}, {300, {9, 9}}};
    settings.charWaitMs = 600;
    settings.answerTimeoutMs = 2000;
    settings.showPackets = true;
    LengthRules rules;
    for (bool byLength : {true, false}) {
        SCOPED_TRACE(byLength);
        settings.endByFrameLength = byLength;
        FakePort port([&answer](const std::vector<uint8_t>&) { return answer; });
        MasterSlaveIOImpl link(settings);
        link.SetPort(&port);
        test::ConsoleCapture cap;
        EXPECT_EQ(test::ErrorOf([&] { link.Transfer(request, true, &rules); }), "<no error>");
        EXPECT_EQ(std::vector<uint8_t>(link.Rxd(), link.Rxd() + link.RxdSize()),
                  (std::vector<uint8_t>{3, 7, 7}));
        EXPECT_EQ(cap.Text().find(" Отброшено байт после ответа: 2.\n") != std::string::npos,
                  !byLength)
            << cap.Text();
        EXPECT_EQ(port.writes, 1);
    }
}

// With the frame's length, the rest of an answer whose header announced a length it may have
// is awaited past pauses longer than the character wait (a USB adapter's pieces), until it has
// come or the timeout has passed. A length no answer has, or a frame the rules reject once
// whole, is left to the line's silence, as without the length, and the rules judge what came.
// A late answer whole, with the start of the next frame behind it: that frame's rest is awaited
// in turn.
TEST_F(ExchangeTest, AnAnnouncedLengthIsAwaitedAndOtherwiseTheSilenceEndsTheAnswer) {
    struct Case {
        const char* name;
        Chunks chunks;
        std::string error;
        bool timedOut;
    };
    const std::vector<Case> cases = {
        {"in pieces 16 ms apart", {{1, {2}}, {17, {7}}, {33, {9}}}, "", false},
        {"never whole", {{1, {4, 7}}, {17, {7}}}, "шум", true},
        {"a length no answer has", {{1, {200, 7}}, {17, {7}}}, "шум", false},
        {"noise", {{1, {0xBB}}, {3, {7, 7}}}, "шум", false},
        {"late, then the answer's rest", {{1, {3, 0xEE, 1, 2}}, {17, {7}}}, "", false},
        {"late, then a length no answer has", {{1, {3, 0xEE, 1, 200, 7}}}, "шум", false},
    };
    settings.charWaitMs = 10;
    settings.answerTimeoutMs = 150;
    settings.retryCount = 1;
    settings.endByFrameLength = true;
    settings.showPackets = true;
    LengthRules rules;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePort port([&c](const std::vector<uint8_t>&) { return c.chunks; });
        MasterSlaveIOImpl link(settings);
        link.SetPort(&port);
        test::ConsoleCapture cap;
        // A stray byte that came with the frame's last one is cut off.
        ExpectOutcome(link, test::ErrorOf([&] { link.Transfer(request, true, &rules); }), c.error,
                      {2, 7});
        EXPECT_EQ(cap.Text().find("Таймаут") != std::string::npos, c.timedOut) << cap.Text();
        EXPECT_EQ(port.writes, 1);
    }
}

TEST(ExchangeSettings, LoadTakesDefaultsAndSaveWritesTheSevenKeysInOrder) {
    test::ScopedHome home("mssettings");
    IniFile ini(home.Dir() + "/config.ini");
    MasterSlaveIOSettings s;
    s.writeDelayMs = 1;
    LoadMasterSlaveIOSettings(s, ini, "Установки МАСТЕР-СЛЭЙВ");
    EXPECT_EQ(s, MasterSlaveIOSettings{});

    EXPECT_TRUE(s.endByFrameLength);
    EXPECT_EQ(s.readOutageMs, 10000);
    s = {7, 700, 3, 4, true, false, 2500};
    SaveMasterSlaveIOSettings(s, ini, "Установки МАСТЕР-СЛЭЙВ");
    EXPECT_EQ(test::ReadFile(ini.FileName()),
              "[Установки МАСТЕР-СЛЭЙВ]\n"
              "таймаут_ожидания_ответа_мсек=700\n"
              "длительность_ожидания_символа_приёма_мсек=3\n"
              "Задержка_записи_мсек=7\n"
              "лагать=1\n"
              "количество_повторов_запроса=4\n"
              "конец_ответа_по_длине_кадра=0\n"
              "перерыв_связи_при_чтении_мсек=2500\n");
    MasterSlaveIOSettings back;
    LoadMasterSlaveIOSettings(back, ini, "Установки МАСТЕР-СЛЭЙВ");
    EXPECT_EQ(back, s);
}

TEST(ExchangeSettings, RefusedValuesAreNamedAndKeptInTheFile) {
    test::ScopedHome home("mssettings-bad");
    const std::string section = "Установки МАСТЕР-СЛЭЙВ";
    IniFile ini(home.Dir() + "/config.ini");
    struct Case {
        const char* key;
        const char* text;
        const char* accepted;
    };
    const std::vector<Case> cases = {
        {"Задержка_записи_мсек", "-50", "целое от 0 до 60000"},
        {"таймаут_ожидания_ответа_мсек", "0", "целое от 50 до 600000"},
        {"длительность_ожидания_символа_приёма_мсек", "99999999999", "целое от 0 до 60000"},
        {"количество_повторов_запроса", "-3", "целое от 0 до 100"},
        {"лагать", "да", "целое: 0 — нет, другое — да"},
        {"конец_ответа_по_длине_кадра", "вкл", "целое: 0 — нет, другое — да"},
        {"перерыв_связи_при_чтении_мсек", "-1", "целое от 0 до 3600000"},
    };
    for (const Case& c : cases) ini.WriteString(section, c.key, c.text);
    test::ConsoleCapture console;
    test::StderrCapture err;
    MasterSlaveIOSettings s{1, 2, 3, 4, true, false, 5};
    LoadMasterSlaveIOSettings(s, ini, section);
    EXPECT_EQ(s, MasterSlaveIOSettings{});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const std::string piece = std::string("Настройка ") + c.key + " в разделе [" + section +
                                  "] файла \"" + ini.FileName() + "\": значение \"" + c.text +
                                  "\" не принято (допустимо " + c.accepted + ")";
        EXPECT_NE(console.Text().find(piece), std::string::npos) << console.Text();
        EXPECT_NE(err.Text().find(piece), std::string::npos) << err.Text();
    }
    s.charWaitMs = 5;  // the user's new choice
    SaveMasterSlaveIOSettings(s, ini, section);
    for (const Case& c : cases) {
        if (std::string(c.key) != "длительность_ожидания_символа_приёма_мсек") {
            EXPECT_EQ(ini.ReadString(section, c.key, "?"), c.text) << c.key;
        }
    }
    EXPECT_EQ(ini.ReadString(section, "длительность_ожидания_символа_приёма_мсек", ""), "5");
}

}  // namespace
