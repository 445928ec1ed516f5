// The link end to end: the real port on a pseudo-terminal, the exchange and the codec, against
// the virtual instrument; every case with the answer ending at the line's silence only, and
// with it ending at the frame's own length as well.
#include <gtest/gtest.h>

#include <sys/file.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <thread>

#include "flash_image.h"
#include "frame/format.h"
#include "frame/my_exception.h"
#include "frame/transfer_control.h"
#include "frame/ui_call.h"
#include "link/master_slave_io.h"
#include "link/rs232_port.h"
#include "link/zelmar_adpt.h"
#include "simulator.h"
#include "support/test_link.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zelmar::sim::Fault;
using zelmar::sim::FaultMode;

zelmar::sim::FlashImage TestImage() {
    zelmar::sim::FlashImage image;
    for (uint32_t i = 0; i < 32; ++i) image.SetByte(0x4000 + i, static_cast<uint8_t>(i * 7));
    return image;
}

class LinkOverPty : public ::testing::TestWithParam<bool> {
protected:
    LinkOverPty() : home_("link-pty") {
        ModuleImpl::Create();
        ::setenv("ZELMAR_PORTS_DIR", home_.Dir().c_str(), 1);
        sim_ = std::make_unique<zelmar::sim::Simulator>(TestImage());
        sim_->Start();
        settings.endByFrameLength = GetParam();
    }
    ~LinkOverPty() override {
        port.Close();
        sim_.reset();
        ::unsetenv("ZELMAR_PORTS_DIR");
    }

    Bytes Answer() const { return Bytes(adapter.AnswerData(), adapter.AnswerData() + 8); }
    // The "N мсек" of the last exchange's trace.
    static int TracedMs(const std::string& trace) {
        const size_t at = trace.rfind(" мсек ");
        if (at == std::string::npos) return -1;
        size_t from = at;
        while (from > 0 && std::isdigit(static_cast<unsigned char>(trace[from - 1]))) --from;
        return std::stoi(trace.substr(from, at - from));
    }

    std::string ErrorOfRead() {
        try {
            adapter.Request(0x42, {0x00, 0x40, 0x00, 0x07});
        } catch (const MyExceptionPtr& e) {
            return e->GetMsg();
        }
        return "<no error>";
    }

    test::ScopedHome home_;
    std::unique_ptr<zelmar::sim::Simulator> sim_;
    test::PtyLink line{300, 10};
    my::RS232::Port& port = line.Port();
    MasterSlaveIOSettings& settings = line.settings;
    MasterSlaveIOImpl& link = line.link;
    ZelmarAdpt& adapter = line.adapter;
};

TEST_P(LinkOverPty, WorkedFramesGoOnTheWireByteForByte) {
    adapter.Request(0x42, {0x00, 0x40, 0x00, 0x07});
    EXPECT_EQ(sim_->LastRequest(),
              (Bytes{0xA5, 0xA0, 0x09, 0x00, 0x42, 0x00, 0x40, 0x00, 0x07, 0x2E, 0x09}));
    ASSERT_EQ(adapter.AnswerSize(), 8u);
    EXPECT_EQ(Bytes(adapter.AnswerData(), adapter.AnswerData() + 8),
              (Bytes{0, 7, 14, 21, 28, 35, 42, 49}));
    EXPECT_EQ(link.RxdSize(), 14u);
    adapter.Request(0x33, {0x12, 0x34, 0x56});
    EXPECT_EQ(sim_->LastRequest(),
              (Bytes{0xA5, 0xA0, 0x08, 0x01, 0x33, 0x12, 0x34, 0x56, 0x24, 0x26}));
    EXPECT_EQ(Bytes(link.Rxd(), link.Rxd() + link.RxdSize()),
              (Bytes{0x5A, 0x50, 0x05, 0x01, 0x00, 0x0F, 0xA8}));
    adapter.Request(0x35, {0x13, 0x03, 0x12});
    EXPECT_EQ(sim_->LastRequest(),
              (Bytes{0xA5, 0xA0, 0x08, 0x02, 0x35, 0x13, 0x03, 0x12, 0x4E, 0x1F}));
    const DateParts d = DecodeDate(sim_->InstrumentNow());
    EXPECT_EQ(d.year, 2013);
    EXPECT_EQ(d.month, 3);
    EXPECT_EQ(d.day, 12);
}

TEST_P(LinkOverPty, RequestNumber255IsFollowedBy0) {
    for (int i = 0; i < 256; ++i) adapter.Request(0x42, {0x00, 0x40, 0x00, 0x01});
    EXPECT_EQ(sim_->LastRequest()[3], 255);
    adapter.Request(0x42, {0x00, 0x40, 0x00, 0x01});
    EXPECT_EQ(sim_->LastRequest()[3], 0);
}

TEST_P(LinkOverPty, ASilentInstrumentIsAskedThreeTimesThenReportedMissing) {
    settings.retryCount = 3;
    settings.answerTimeoutMs = 80;
    settings.showPackets = true;
    sim_->SetFault(Fault::Silence, FaultMode::Always());
    test::ConsoleCapture cap;
    EXPECT_EQ(ErrorOfRead(), "COM1 9600 не отвечает!");
    EXPECT_EQ(sim_->RequestCount(0x42), 3u);
    const std::string text = cap.Text();
    size_t at = 0;
    for (const char* piece : {" Таймаут 1. Повтор №1 из 3.\n", " Таймаут 2. Повтор №2 из 3.\n",
                              " Таймаут 3. нет ответа!\n"}) {
        const size_t hit = text.find(piece, at);
        ASSERT_NE(hit, std::string::npos) << piece << "\n" << text;
        at = hit;
    }
}

TEST_P(LinkOverPty, AnAnswerSplitCloserThanTheCharacterWaitIsOneAnswer) {
    settings.charWaitMs = 30;
    sim_->SetSplitGapMs(8);
    sim_->SetFault(Fault::Split, FaultMode::Next(1));
    EXPECT_EQ(ErrorOfRead(), "<no error>");
    EXPECT_EQ(adapter.AnswerSize(), 8u);
    EXPECT_EQ(sim_->RequestCount(0x42), 1u);

    // A gap longer than the character wait. With the frame's length the answer is awaited
    // whole. Without it the answer ends after its first part and is asked for again, once the
    // rest that is still coming has been dropped: it must not spoil the repeat's answer.
    settings.charWaitMs = 5;
    sim_->SetSplitGapMs(20);
    sim_->ResetCounters();
    sim_->SetFault(Fault::Split, FaultMode::Next(1));
    settings.showPackets = true;
    test::ConsoleCapture cap;
    EXPECT_EQ(ErrorOfRead(), "<no error>");
    EXPECT_EQ(sim_->RequestCount(0x42), GetParam() ? 1u : 2u);
    EXPECT_EQ(Answer(), (Bytes{0, 7, 14, 21, 28, 35, 42, 49}));
    if (!GetParam()) {
        EXPECT_NE(cap.Text().find(" Ответ отклонён: несовпадение длины ответа 5!=12 Повтор №1 "
                                  "из 3.\n Отброшено байт перед повтором: 7.\n"),
                  std::string::npos)
            << cap.Text();
    }
}

// With one attempt, each fault ends the read with the check's own words.
TEST_P(LinkOverPty, EveryAnswerFaultHasItsMessage) {
    settings.retryCount = 1;
    struct Case {
        Fault fault;
        std::string prefix;
    } cases[] = {
        {Fault::Truncate, "несовпадение длины ответа 11!=12"},
        {Fault::Garbage, "несовпадение маркера 0x5A5x!"},
        {Fault::WrongNumber, "несовпадение номера комманд запроса"},
        {Fault::BadCrc, "несовпадение CRC ответа"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(zelmar::sim::FaultName(c.fault));
        sim_->SetFault(c.fault, FaultMode::Next(1));
        const std::string err = ErrorOfRead();
        EXPECT_EQ(err.rfind(c.prefix, 0), 0u) << err;
    }
    sim_->RefuseReads({0x4000, 8, 3});
    EXPECT_EQ(ErrorOfRead(), "Прибор вернул код ошибки 3");
    sim_->ClearRefusals();
    EXPECT_EQ(ErrorOfRead(), "<no error>");
}

// The default: a bad answer is asked for again, up to three sends in all; when every answer is
// bad the error is the check's own, never "не отвечает!".
TEST_P(LinkOverPty, ABadAnswerIsAskedForAgainAndNeverTakenAsData) {
    ASSERT_EQ(MasterSlaveIOSettings{}.retryCount, 3);
    for (Fault f : {Fault::Truncate, Fault::Garbage, Fault::WrongNumber, Fault::BadCrc}) {
        SCOPED_TRACE(zelmar::sim::FaultName(f));
        sim_->ResetCounters();
        sim_->SetFault(f, FaultMode::Next(2));
        EXPECT_EQ(ErrorOfRead(), "<no error>");
        EXPECT_EQ(sim_->RequestCount(0x42), 3u);
        EXPECT_EQ(Bytes(adapter.AnswerData(), adapter.AnswerData() + 8),
                  (Bytes{0, 7, 14, 21, 28, 35, 42, 49}));

        sim_->ResetCounters();
        sim_->SetFault(f, FaultMode::Always());
        const std::string err = ErrorOfRead();
        sim_->SetFault(f, FaultMode::Off());
        EXPECT_EQ(sim_->RequestCount(0x42), 3u);
        EXPECT_EQ(err.find("не отвечает"), std::string::npos) << err;
        EXPECT_EQ(err.rfind("несовпадение", 0), 0u) << err;
    }
    // An instrument's error code is an answer: never asked again.
    sim_->ResetCounters();
    sim_->RefuseReads({0x4000, 8, 3});
    EXPECT_EQ(ErrorOfRead(), "Прибор вернул код ошибки 3");
    EXPECT_EQ(sim_->RequestCount(0x42), 1u);
}

// A late answer to the request before comes just ahead of this request's answer: it is
// dropped, not taken for this answer, and costs no repeat.
TEST_P(LinkOverPty, ALateAnswerToAnEarlierRequestIsDropped) {
    settings.showPackets = true;
    // A character wait that a busy machine's scheduling cannot outlast between two bytes.
    settings.charWaitMs = 100;
    // All at once, and at the line's byte timing: the late answer whole, the real one still
    // coming.
    for (uint32_t baud : {0u, 9600u}) {
        SCOPED_TRACE(baud);
        sim_->SetBaud(baud);
        const uint8_t number = adapter.NextRequestNumber();
        adapter.Request(0x42, {0x00, 0x40, 0x10, 0x01});  // an earlier request with other bytes
        sim_->ResetCounters();
        sim_->SetFault(Fault::Late, FaultMode::Next(1));
        test::ConsoleCapture cap;
        EXPECT_EQ(ErrorOfRead(), "<no error>");
        EXPECT_EQ(sim_->RequestCount(0x42), 1u);
        EXPECT_EQ(sim_->Counters().faultsFired[static_cast<size_t>(Fault::Late)], 1u);
        ASSERT_EQ(adapter.AnswerSize(), 8u);
        EXPECT_EQ(Answer(), (Bytes{0, 7, 14, 21, 28, 35, 42, 49}));
        EXPECT_NE(cap.Text().find(Format(" Отброшен запоздалый ответ: несовпадение номера комманд "
                                         "запроса %d и ответа %d\n",
                                         number + 1, number)),
                  std::string::npos)
            << cap.Text();
    }
}

TEST_P(LinkOverPty, AStopEndsTheCollectingAtOnceOffTheCreatorThread) {
    test::TestControl control;
    test::ScopedTransferControl scoped(&control);
    settings.answerTimeoutMs = 600000;  // without the stop the worker would wait ten minutes
    sim_->SetFault(Fault::Silence, FaultMode::Always());
    std::string err;
    std::thread worker([&] { err = ErrorOfRead(); });
    ASSERT_TRUE(sim_->WaitForFrames(1, std::chrono::milliseconds(2000)));
    control.stop = true;
    worker.join();
    // Nothing came: the no-answer error, at once.
    EXPECT_EQ(err, "COM1 9600 не отвечает!");
    // The next request sends nothing while the stop holds; the codec returns without checking.
    const uint64_t frames = sim_->Counters().frames;
    std::thread again([&] { err = ErrorOfRead(); });
    again.join();
    EXPECT_EQ(err, "<no error>");
    EXPECT_EQ(sim_->Counters().frames, frames);
}

TEST_P(LinkOverPty, ABusyPortIsReportedAndFreedForALaterOpen) {
    port.Open();
    my::RS232::Port other;
    try {
        other.Open();
        FAIL() << "opened a busy port";
    } catch (const MyExceptionPtr& e) {
        EXPECT_NE(e->GetMsg().find("Порт COM1 занят!"), std::string::npos) << e->GetMsg();
    }
    EXPECT_FALSE(other.IsOpen());
    port.Close();
    other.Open();
    EXPECT_TRUE(other.IsOpen());
}

TEST_P(LinkOverPty, AVanishedDeviceGivesAClearErrorAndTheLinkComesBack) {
    EXPECT_EQ(ErrorOfRead(), "<no error>");
    sim_->Vanish();
    const std::string err = ErrorOfRead();
    EXPECT_NE(err, "<no error>");
    EXPECT_NE(err.find(") отключён: устройство пропало ("), std::string::npos) << err;
    port.Close();
    sim_->Rebind();
    EXPECT_EQ(ErrorOfRead(), "<no error>");
}

// At the line's byte timing: a frame followed by stray bytes is this request's answer; the
// stray bytes never reach the next answer. Without the frame's length they are collected with
// the answer and cut off; with it the answer ends before them and the purge drops them.
TEST_P(LinkOverPty, StrayBytesAfterTheFrameAreNoPartOfAnyAnswer) {
    sim_->SetBaud(9600);
    sim_->SetGarbageBytes(3);
    settings.writeDelayMs = 150;
    settings.charWaitMs = 100;  // longer than a busy machine's pause between two bytes
    settings.showPackets = true;
    sim_->SetFault(Fault::Trailing, FaultMode::Next(1));
    test::ConsoleCapture cap;
    EXPECT_EQ(ErrorOfRead(), "<no error>");
    EXPECT_EQ(sim_->RequestCount(0x42), 1u);
    EXPECT_EQ(Answer(), (Bytes{0, 7, 14, 21, 28, 35, 42, 49}));
    if (!GetParam()) {
        EXPECT_NE(cap.Text().find(" Отброшено байт после ответа: 3.\n"), std::string::npos)
            << cap.Text();
    }
    EXPECT_EQ(ErrorOfRead(), "<no error>");
    EXPECT_EQ(Answer(), (Bytes{0, 7, 14, 21, 28, 35, 42, 49}));
}

// A frame in three chunks, closer together than the character wait, is one answer. With the
// frame's length it ends at its last byte; without it, a character wait after it.
TEST_P(LinkOverPty, AFrameInThreeChunksIsOneAnswer) {
    sim_->SetBaud(9600);
    sim_->SetSplitParts(3);
    sim_->SetSplitGapMs(8);
    settings.charWaitMs = 300;
    settings.answerTimeoutMs = 2000;
    settings.showPackets = true;
    sim_->SetFault(Fault::Split, FaultMode::Next(1));
    test::ConsoleCapture cap;
    EXPECT_EQ(ErrorOfRead(), "<no error>");
    EXPECT_EQ(sim_->RequestCount(0x42), 1u);
    EXPECT_EQ(sim_->Counters().faultsFired[static_cast<size_t>(Fault::Split)], 1u);
    EXPECT_EQ(Answer(), (Bytes{0, 7, 14, 21, 28, 35, 42, 49}));
    const int ms = TracedMs(cap.Text());
    if (GetParam())
        EXPECT_LT(ms, settings.charWaitMs) << cap.Text();
    else
        EXPECT_GE(ms, settings.charWaitMs) << cap.Text();
}

// A USB adapter hands the answers on in pieces every 16 ms, longer apart than the default
// character wait. With the default settings an answer whose header says its length is awaited
// whole: no request goes out twice. Ended by the line's silence, every answer is cut short.
TEST_P(LinkOverPty, AnAdaptersPiecesMakeOneAnswerWithTheDefaultSettings) {
    settings = MasterSlaveIOSettings{};
    settings.endByFrameLength = GetParam();
    settings.showPackets = true;
    test::ConsoleCapture cap;
    sim_->SetBaud(9600);
    sim_->SetChunkMs(16);
    int failed = 0;
    for (int i = 0; i < 10; ++i) {
        const uint8_t count = static_cast<uint8_t>(8 + i * 2);  // answers of 14 to 32 bytes
        try {
            adapter.Request(0x42, {0x00, 0x40, 0x00, static_cast<uint8_t>(count - 1)});
            ASSERT_EQ(adapter.AnswerSize(), count);
            for (uint8_t k = 0; k < count; ++k)
                EXPECT_EQ(adapter.AnswerData()[k], static_cast<uint8_t>(k * 7)) << k;
        } catch (const MyExceptionPtr&) {
            ++failed;
        }
    }
    if (GetParam()) {
        EXPECT_EQ(failed, 0);
        EXPECT_EQ(sim_->RequestCount(0x42), 10u) << cap.Text();
    } else {
        EXPECT_GT(sim_->RequestCount(0x42), 10u);
    }
}

// A length byte that does not fit the frame: beyond it (and beyond any frame), short of it, or
// short of any frame. Nothing is read beyond what came; the answer is rejected with the check's
// own words and asked for again.
TEST_P(LinkOverPty, ACorruptedLengthByteIsAClearErrorAndAskedForAgain) {
    sim_->SetBaud(9600);
    settings.charWaitMs = 100;  // longer than a busy machine's pause between two bytes
    struct Case {
        uint8_t lengthByte;
        const char* error;
    } cases[] = {
        {0xFF, "несовпадение длины ответа 12!=255"},
        {8, "несовпадение длины ответа 12!=8"},
        {1, "несовпадение длины ответа 12!=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.lengthByte));
        sim_->SetLengthByte(c.lengthByte);
        settings.retryCount = 1;
        sim_->SetFault(Fault::BadLength, FaultMode::Next(1));
        EXPECT_EQ(ErrorOfRead(), c.error);
        EXPECT_EQ(link.RxdSize(), 14u);

        settings.retryCount = 3;
        sim_->ResetCounters();
        sim_->SetFault(Fault::BadLength, FaultMode::Next(1));
        EXPECT_EQ(ErrorOfRead(), "<no error>");
        EXPECT_EQ(sim_->RequestCount(0x42), 2u);
        EXPECT_EQ(Answer(), (Bytes{0, 7, 14, 21, 28, 35, 42, 49}));
    }
}

INSTANTIATE_TEST_SUITE_P(AnswerEnd, LinkOverPty, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "ByFrameLength" : "BySilence";
                         });

}  // namespace
