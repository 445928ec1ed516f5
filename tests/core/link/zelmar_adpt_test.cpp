/*
 * Checks how the instrument's frames are built and judged. It covers the CRC-16, byte-exact
 * requests from ZelmarAdpt::BuildFrame and from the Zelmar::Frame sealer the virtual instrument
 * also uses, and the order in which CheckAnswer refuses an answer and with which exception class.
 * It also covers the verdicts FrameRules gives the exchange for collected bytes, and the lengths
 * it awaits while an answer arrives in pieces. AdapterTest then runs ZelmarAdpt over a FakePort
 * wired through TestLink. It checks the request number carried by each send, answer data read in
 * place, and which failed answers are asked again.
 */
#include "link/zelmar_adpt.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/link/fake_port.h"
#include "frame/my_exception.h"
#include "frame/ui_call.h"
#include "link/master_slave_io.h"
#include "support/test_link.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(Crc16, KnownAnswers) {
    const char* check = "123456789";
    // The check value over the nine ASCII digits. Table entry 1 equals the polynomial 0x1021.
    EXPECT_EQ(Crc16(reinterpret_cast<const uint8_t*>(check), 9), 0xE5CC);
    EXPECT_EQ(Crc16TableEntry(1), 0x1021);
    EXPECT_EQ(Crc16TableEntry(128), 0x9188);
    EXPECT_EQ(Crc16TableEntry(255), 0x1EF0);
    const Bytes frame = {0x5A, 0x50, 0x05, 0x01, 0x00, 0x0F, 0xA8};
    // A frame with its CRC appended high byte first (as WithCrc does) gives a CRC of 0 over the
    // whole frame.
    EXPECT_EQ(Crc16(frame.data(), 7), 0);
}

TEST(ZelmarFrames, WorkedRequestFrames) {
    // Request layout as traced here: A5 A0, a length byte counting every byte after the marker (9
    // for this 11-byte frame), the request number, the command, the payload, and the CRC high byte
    // first.
    EXPECT_EQ(ZelmarAdpt::BuildFrame(0, 0x42, {0x00, 0x40, 0x00, 0x07}),
              (Bytes{0xA5, 0xA0, 0x09, 0x00, 0x42, 0x00, 0x40, 0x00, 0x07, 0x2E, 0x09}));
    EXPECT_EQ(ZelmarAdpt::BuildFrame(1, 0x33, {0x12, 0x34, 0x56}),
              (Bytes{0xA5, 0xA0, 0x08, 0x01, 0x33, 0x12, 0x34, 0x56, 0x24, 0x26}));
    EXPECT_EQ(ZelmarAdpt::BuildFrame(2, 0x35, {0x13, 0x03, 0x12}),
              (Bytes{0xA5, 0xA0, 0x08, 0x02, 0x35, 0x13, 0x03, 0x12, 0x4E, 0x1F}));
    EXPECT_EQ(test::AnswerFrame(1, {0x00}), (Bytes{0x5A, 0x50, 0x05, 0x01, 0x00, 0x0F, 0xA8}));
}

// The sealer the program and the virtual instrument share, against the worked frames and the
// tests' own sealer.
TEST(ZelmarFrames, SharedSealerBuildsWorkedAndAnswerFrames) {
    namespace F = Zelmar::Frame;
    EXPECT_EQ(F::BuildReadRequest(0, 0x4000, 8),
              (Bytes{0xA5, 0xA0, 0x09, 0x00, 0x42, 0x00, 0x40, 0x00, 0x07, 0x2E, 0x09}));
    EXPECT_EQ(F::BuildRequest(1, F::kCmdSetTime, {0x12, 0x34, 0x56}),
              (Bytes{0xA5, 0xA0, 0x08, 0x01, 0x33, 0x12, 0x34, 0x56, 0x24, 0x26}));
    EXPECT_EQ(F::BuildStatusAnswer(1, 0), (Bytes{0x5A, 0x50, 0x05, 0x01, 0x00, 0x0F, 0xA8}));
    // 251 payload bytes make a length byte of 251 + 4 = 255, the most it can hold.
    for (size_t count : {1u, 4u, 32u, 251u}) {
        Bytes payload(count);
        for (size_t i = 0; i < count; ++i) payload[i] = static_cast<uint8_t>(i * 11 + 3);
        const Bytes a = F::BuildAnswer(static_cast<uint8_t>(count), payload.data(), count);
        EXPECT_EQ(a, test::AnswerFrame(static_cast<uint8_t>(count), payload)) << count;
        EXPECT_TRUE(F::CrcOk(a.data(), a.size()));
        EXPECT_EQ(F::FrameLengthOf(a.data()), a.size());
    }
    EXPECT_EQ(F::ReadFlashAddress(F::ReadFlashPayload(0x2FFFE0, 32).data()), 0x2FFFE0u);
    EXPECT_EQ(F::ReadFlashCount(F::ReadFlashPayload(0x2FFFE0, 32).data()), 32u);
}

// Seals a test frame the way the instrument does: CRC over every byte so far, appended high byte
// first.
Bytes WithCrc(Bytes f) {
    const uint16_t crc = Crc16(f.data(), static_cast<uint16_t>(f.size()));
    f.push_back(static_cast<uint8_t>(crc >> 8));
    f.push_back(static_cast<uint8_t>(crc & 0xFF));
    return f;
}

// Each case breaks one check and builds the rest with a valid CRC via WithCrc. An empty message
// means CheckAnswer must accept. zelmarClass says whether the thrown object must be a
// MyZelmarException; marker errors are a plain MyException.
TEST(ZelmarFrames, AnswerChecksInOrder) {
    struct Case {
        const char* name;
        Bytes answer;
        uint8_t number;
        std::string message;  // empty: accepted
        bool zelmarClass;
    };
    const Bytes good8 = WithCrc({0x5A, 0x50, 0x06, 0x07, 0xAA, 0xBB});
    Bytes badCrc = good8;
    badCrc.back() ^= 0x01;
    char crcMsg[64];
    std::snprintf(crcMsg, sizeof crcMsg, "несовпадение CRC ответа %04X!=%04X",
                  Crc16(good8.data(), 6), Crc16(good8.data(), 6) ^ 0x0001);
    const Case cases[] = {
        {"three bytes",
         {0x5A, 0x51, 0x05},
         0,
         "длина ответа [5a, 51, 5] равна 3, должна быть не менее 7.",
         true},
        {"six bytes",
         {0x5A, 0x50, 0x04, 0x00, 0x00, 0x00},
         0,
         "длина ответа [5a, 50, 4, 0, 0, 0] равна 6, должна быть не менее 7.",
         true},
        {"marker 5A 5F", WithCrc({0x5A, 0x5F, 0x05, 0x00, 0x00}), 0, "", false},
        {"marker 5A 60", WithCrc({0x5A, 0x60, 0x05, 0x00, 0x00}), 0, "несовпадение маркера 0x5A5x!",
         false},
        {"marker 5B 50", WithCrc({0x5B, 0x50, 0x05, 0x00, 0x00}), 0, "несовпадение маркера 0x5A5x!",
         false},
        {"length byte", WithCrc({0x5A, 0x50, 0x06, 0x00, 0x00}), 0,
         "несовпадение длины ответа 5!=6", true},
        {"request number", WithCrc({0x5A, 0x50, 0x05, 0x04, 0x00}), 3,
         "несовпадение номера комманд запроса 3 и ответа 4", true},
        {"number 255", WithCrc({0x5A, 0x50, 0x05, 0xFF, 0x00}), 255, "", false},
        {"error code", WithCrc({0x5A, 0x50, 0x05, 0x00, 0x03}), 0, "Прибор вернул код ошибки 3",
         true},
        {"8 bytes with non-zero byte 4 are data", good8, 7, "", false},
        {"corrupted CRC", badCrc, 7, crcMsg, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ZelmarAdpt::CheckAnswer(c.answer.data(), c.answer.size(), c.number);
            EXPECT_EQ(c.message, "") << "accepted";
        } catch (const MyExceptionPtr& e) {
            EXPECT_EQ(e->GetMsg(), c.message);
            EXPECT_EQ(dynamic_cast<MyZelmarException*>(e.get()) != nullptr, c.zelmarClass);
        }
    }
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// What the exchange is told about collected bytes, for a request numbered 10.
TEST(ZelmarFrames, RulesJudgeWhatTheExchangeCollected) {
    using K = FrameRules::Verdict::Kind;
    // Reason is a prefix of the verdict's message. FrameSize is checked only when the verdict is
    // not Rejected.
    struct Case {
        const char* name;
        Bytes answer;
        K kind;
        size_t frameSize;
        std::string reason;  // prefix
    };
    // Number 10 and a one-byte read. Answer frames are then 8 bytes with two data bytes, or 7
    // bytes for a status answer.
    const Bytes request = ZelmarAdpt::BuildFrame(10, 0x42, {0x00, 0x40, 0x00, 0x01});
    const Bytes good = test::AnswerFrame(10, {0xAA, 0xBB});
    const Bytes refusal = test::AnswerFrame(10, {0x03});
    Bytes badCrc = good;
    // Flips a data bit, so only the CRC check can catch it.
    badCrc[4] ^= 0x10;
    Bytes badRefusal = refusal;
    badRefusal[4] ^= 0x01;  // a status answer with a corrupted code: noise, not an error code
    const Bytes late = test::AnswerFrame(9, {0x01, 0x02});
    // A status answer carrying an error code is still an Answer to the exchange; CheckAnswer
    // refuses it later. An answer to an earlier request is Late: its frameSize lets the exchange
    // skip it, even when our answer follows. An answer ahead of the request is Rejected outright.
    // Only the first frame is judged: bytes after our answer, even a second copy of it, leave it
    // an Answer.
    const std::vector<Case> cases = {
        {"good", good, K::Answer, 8, ""},
        {"error code is an answer", refusal, K::Answer, 7, ""},
        {"cut short", Bytes(good.begin(), good.begin() + 3), K::Rejected, 0, "длина ответа"},
        {"cut by a byte", Bytes(good.begin(), good.end() - 1), K::Rejected, 0,
         "несовпадение длины ответа 5!=6"},
        {"noise before", Cat({{0x11, 0x22}, good}), K::Rejected, 0, "несовпадение маркера"},
        {"corrupted", badCrc, K::Rejected, 0, "несовпадение CRC ответа"},
        {"corrupted error code", badRefusal, K::Rejected, 0, "несовпадение CRC ответа"},
        {"number ahead", test::AnswerFrame(11, {0xAA, 0xBB}), K::Rejected, 0,
         "несовпадение номера комманд запроса 10 и ответа 11"},
        {"number of a request before", late, K::Late, 8,
         "несовпадение номера комманд запроса 10 и ответа 9"},
        {"a late one, then ours", Cat({late, good}), K::Late, 8, "несовпадение номера"},
        {"ours twice (an earlier send of the same request)", Cat({good, good}), K::Answer, 8, ""},
        {"ours, then noise", Cat({good, {0x00}}), K::Answer, 8, ""},
        {"ahead, then ours", Cat({test::AnswerFrame(11, {0x01}), good}), K::Rejected, 0,
         "несовпадение номера"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FrameRules::Verdict v = ZelmarAdpt::Rules().Judge(request.data(), request.size(),
                                                                c.answer.data(), c.answer.size());
        EXPECT_EQ(v.kind, c.kind);
        if (c.kind != K::Rejected) {
            EXPECT_EQ(v.frameSize, c.frameSize);
        }
        if (c.reason.empty()) {
            EXPECT_FALSE(v.reason);
        } else {
            ASSERT_TRUE(v.reason);
            EXPECT_EQ(v.reason->GetMsg().rfind(c.reason, 0), 0u) << v.reason->GetMsg();
        }
    }
}

// What the exchange asks while an answer comes in pieces: whether they begin a header, the
// length a header announces, and whether an answer to the request may have it.
TEST(ZelmarFrames, RulesTellTheLengthsAnAnswerInPiecesIsAwaitedFor) {
    // For the read of 8 bytes, an answer is 14 bytes (8 data + 6) or 7 (a status answer). A time
    // setting is answered only in 7.
    const ZelmarAnswerRules& rules = ZelmarAdpt::Rules();
    const Bytes read8 = ZelmarAdpt::BuildFrame(1, 0x42, {0x00, 0x40, 0x00, 0x07});
    const Bytes setTime = ZelmarAdpt::BuildFrame(1, 0x33, {0x12, 0x34, 0x56});
    struct Length {
        const Bytes& request;
        size_t length;
        bool answer;
    } lengths[] = {
        {read8, 14, true},  {read8, 7, true},  // the data, or a refusal
        {read8, 13, false}, {read8, 257, false}, {setTime, 7, true}, {setTime, 14, false},
    };
    for (const Length& l : lengths)
        EXPECT_EQ(rules.IsAnswerLength(l.request.data(), l.request.size(), l.length), l.answer)
            << l.request[4] << " " << l.length;
    // While fewer than three bytes are in, BeginsHeader says whether they can still start an
    // answer (5A, then 5A 5x), and FrameLength is 0. Once a whole header is in, FrameLength is the
    // length byte + 2, e.g. 0x0C gives 14. It stays 0 for a length byte too small for a frame (3
    // gives 5, under 7) or for a wrong marker.
    struct Head {
        Bytes bytes;
        bool begins;
        size_t length;
    } heads[] = {
        {{0x5A}, true, 0},
        {{0x5A, 0x53}, true, 0},
        {{0x5A, 0x60}, false, 0},
        {{0xA5}, false, 0},
        {{0x5A, 0x50, 0x0C}, false, 14},
        {{0x5A, 0x50, 0x03}, false, 0},
        {{0x5B, 0x50, 0x0C}, false, 0},
    };
    for (const Head& h : heads) {
        EXPECT_EQ(rules.BeginsHeader(h.bytes.data(), h.bytes.size()), h.begins) << h.bytes.size();
        EXPECT_EQ(rules.FrameLength(h.bytes.data(), h.bytes.size()), h.length) << h.bytes.size();
    }
}

// Earlier means 1 to 127 behind, counting round 255 to 0. For example, 10 − 139 wraps to 127,
// which is earlier, while 10 − 138 wraps to 128, which is not. Equal or ahead numbers are never
// earlier.
TEST(ZelmarFrames, EarlierNumbersAreTheHalfCircleBehind) {
    EXPECT_TRUE(ZelmarAdpt::IsEarlierNumber(9, 10));
    EXPECT_TRUE(ZelmarAdpt::IsEarlierNumber(255, 0));
    EXPECT_TRUE(ZelmarAdpt::IsEarlierNumber(139, 10));
    EXPECT_FALSE(ZelmarAdpt::IsEarlierNumber(138, 10));
    EXPECT_FALSE(ZelmarAdpt::IsEarlierNumber(10, 10));
    EXPECT_FALSE(ZelmarAdpt::IsEarlierNumber(11, 10));
}

class AdapterTest : public ::testing::Test {
protected:
    void SetUp() override { ModuleImpl::Create(); }
    // Echoes every request with a status "done", as the instrument does for the clock commands.
    test::FakePort port{[](const Bytes& req) {
        // req[3] is the request number, echoed so every answer matches its request; the single
        // data byte is 0.
        return std::vector<test::FakePort::Chunk>{{1, test::AnswerFrame(req[3], {0x00})}};
    }};
    test::TestLink line{port, 100, 2};
    MasterSlaveIOSettings& settings = line.settings;
    MasterSlaveIOImpl& link = line.link;
    ZelmarAdpt& adapter = line.adapter;
};

// 257 requests: the number before each equals its index taken mod 256, so the send with index 256
// carries 0.
TEST_F(AdapterTest, RequestNumberRunsOnAndWrapsFrom255To0) {
    for (int i = 0; i < 257; ++i) {
        ASSERT_EQ(adapter.NextRequestNumber(), static_cast<uint8_t>(i));
        adapter.Request(0x33, {0x12, 0x34, 0x56});
    }
    ASSERT_EQ(port.requests.size(), 257u);
    EXPECT_EQ(port.requests[255][3], 255);
    EXPECT_EQ(port.requests[256][3], 0);
    EXPECT_EQ(adapter.AnswerSize(), 1u);
    EXPECT_EQ(adapter.AnswerData()[0], 0);
}

TEST_F(AdapterTest, AnswerPayloadIsReadInPlace) {
    port.SetResponder([](const Bytes& req) {
        Bytes data(static_cast<size_t>(req[8]) + 1);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 3);
        return std::vector<test::FakePort::Chunk>{{1, test::AnswerFrame(req[3], data)}};
    });
    adapter.Request(0x42, {0x00, 0x40, 0x00, 0x07});
    ASSERT_EQ(adapter.AnswerSize(), 8u);
    // The data is not copied: it begins four bytes into the link's receive buffer, after the
    // marker, the length byte and the number.
    EXPECT_EQ(adapter.AnswerData(), link.Rxd() + 4);
    // Data byte i is i·3, so byte 7 is 21.
    EXPECT_EQ(adapter.AnswerData()[7], 21);
    EXPECT_EQ(port.requests[0],
              (Bytes{0xA5, 0xA0, 0x09, 0x00, 0x42, 0x00, 0x40, 0x00, 0x07, 0x2E, 0x09}));
}

// Every answer is one number ahead, so each send is rejected and sent again until the exception.
// The number advances once per Request, not once per send.
TEST_F(AdapterTest, AFailedCheckLeavesTheNumberAdvanced) {
    port.SetResponder([](const Bytes& req) {
        return std::vector<test::FakePort::Chunk>{{1, test::AnswerFrame(req[3] + 1, {0x00})}};
    });
    EXPECT_THROW(adapter.Request(0x33, {1, 2, 3}), MyExceptionPtr);
    EXPECT_EQ(adapter.NextRequestNumber(), 1);
    // Every send of a request carries its number.
    ASSERT_EQ(port.requests.size(), 3u);
    EXPECT_EQ(port.requests[2], port.requests[0]);
}

// A corrupted CRC makes the adapter ask again, and the second answer is taken. An error code is a
// valid answer, so it is thrown after one send.
TEST_F(AdapterTest, ABadAnswerIsAskedAgainButAnErrorCodeIsNot) {
    int sends = 0;
    port.SetResponder([&sends](const Bytes& req) {
        Bytes a = test::AnswerFrame(req[3], {0x11, 0x22});
        if (++sends == 1) a.back() ^= 0x01;
        return std::vector<test::FakePort::Chunk>{{1, a}};
    });
    adapter.Request(0x42, {0x00, 0x40, 0x00, 0x01});
    EXPECT_EQ(sends, 2);
    ASSERT_EQ(adapter.AnswerSize(), 2u);
    EXPECT_EQ(adapter.AnswerData()[1], 0x22);

    port.SetResponder([&sends](const Bytes& req) {
        ++sends;
        return std::vector<test::FakePort::Chunk>{{1, test::AnswerFrame(req[3], {0x05})}};
    });
    sends = 0;
    EXPECT_EQ(test::ErrorOf([&] {
                  adapter.Request(0x33, {1, 2, 3});
              }),
              "Прибор вернул код ошибки 5");
    EXPECT_EQ(sends, 1);
}

}  // namespace
