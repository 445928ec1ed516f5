// Fault injection and wire pacing, without a line: what one answer becomes and when its bytes
// go out.
#include <gtest/gtest.h>

#include "faults.h"
#include "pty_client.h"
#include "wire_pacing.h"

using namespace zelmar::sim;
using simtest::Bytes;
using simtest::CrcOk;
using simtest::MakeAnswer;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

namespace {

// Arms each fault for the next answer only, then checks what it did to a 14-byte answer and that
// the answer after it goes out unchanged.
TEST(FaultInjection, EachFaultOnOneAnswer) {
    // The frame is 14 bytes: 4 header bytes, 8 payload bytes and 2 CRC bytes. The Trailing check
    // below counts on that size.
    const Bytes answer = MakeAnswer(7, {1, 2, 3, 4, 5, 6, 7, 8});
    // Only the Late case uses this; it is answer number 6, sent ahead of answer 7.
    const Bytes earlier = MakeAnswer(6, {9, 9});
    struct Case {
        Fault fault;
        // Captureless lambdas convert to this plain function pointer, so each case stores one
        // check function.
        void (*check)(const FaultedAnswer& out, const Bytes& answer, const Bytes& earlier);
    };
    const std::vector<Case> cases = {
        {Fault::Silence,
         [](const FaultedAnswer& o, const Bytes&, const Bytes&) {
             EXPECT_TRUE(o.silent);
             EXPECT_TRUE(o.bytes.empty());
         }},
        {Fault::BadCrc,
         [](const FaultedAnswer& o, const Bytes& a, const Bytes&) {
             // The size is asserted first because the next check strips two bytes from each side.
             ASSERT_EQ(o.bytes.size(), a.size());
             EXPECT_FALSE(CrcOk(o.bytes));
             // Everything but the two CRC bytes matches, so the fault spoils only the CRC.
             EXPECT_EQ(Bytes(o.bytes.begin(), o.bytes.end() - 2), Bytes(a.begin(), a.end() - 2));
         }},
        {Fault::Truncate, [](const FaultedAnswer& o, const Bytes& a,
                             const Bytes&) { EXPECT_EQ(o.bytes, Bytes(a.begin(), a.end() - 3)); }},
        {Fault::Split,
         [](const FaultedAnswer& o, const Bytes& a, const Bytes&) {
             EXPECT_TRUE(o.split);
             EXPECT_EQ(o.bytes, a);
         }},
        {Fault::Garbage,
         [](const FaultedAnswer& o, const Bytes& a, const Bytes&) {
             // Four garbage bytes are put in front of the intact answer. None of them equals 0x5A,
             // the byte every MakeAnswer frame starts with.
             ASSERT_EQ(o.bytes.size(), a.size() + 4);
             EXPECT_EQ(Bytes(o.bytes.begin() + 4, o.bytes.end()), a);
             for (size_t i = 0; i < 4; ++i) EXPECT_NE(o.bytes[i], 0x5A);
         }},
        {Fault::WrongNumber,
         [](const FaultedAnswer& o, const Bytes& a, const Bytes&) {
             ASSERT_EQ(o.bytes.size(), a.size());
             // Byte 3 is the answer number, which turns from 7 to 8. The CRC still checks, so only
             // the number is wrong.
             EXPECT_EQ(o.bytes[3], 8);
             EXPECT_TRUE(CrcOk(o.bytes));
         }},
        {Fault::Late,
         [](const FaultedAnswer& o, const Bytes& a, const Bytes& e) {
             // The late answer is the earlier answer's full bytes followed by the current answer.
             Bytes both = e;
             both.insert(both.end(), a.begin(), a.end());
             EXPECT_EQ(o.bytes, both);
         }},
        {Fault::Trailing,
         [](const FaultedAnswer& o, const Bytes& a, const Bytes&) {
             ASSERT_EQ(o.bytes.size(), a.size() + 4);
             // Four bytes are appended, and the first 14 bytes are the untouched answer.
             EXPECT_EQ(Bytes(o.bytes.begin(), o.bytes.begin() + 14), a);
         }},
        {Fault::BadLength,
         [](const FaultedAnswer& o, const Bytes& a, const Bytes&) {
             ASSERT_EQ(o.bytes.size(), a.size());
             // The length byte (12 here: 8 payload bytes + 4) becomes 0x33, the last value in the
             // list given to ApplyFaults below.
             EXPECT_EQ(o.bytes[2], 0x33);
             Bytes same = o.bytes;
             same[2] = a[2];
             EXPECT_EQ(same, a);  // the CRC too: the byte was changed on the way
         }},
    };
    // One case per fault: a new Fault value without a case fails here before anything runs.
    ASSERT_EQ(cases.size(), static_cast<size_t>(kFaultCount));
    for (const Case& c : cases) {
        SCOPED_TRACE(FaultName(c.fault));
        FaultSwitches switches(3);
        // Next(1) arms the fault for exactly one answer; the second ApplyFaults call shows it is
        // used up.
        switches.Set(c.fault, FaultMode::Next(1));
        const FaultedAnswer out = ApplyFaults(switches, answer, {3, 4, 0x33}, earlier);
        c.check(out, answer, earlier);
        EXPECT_EQ(out.fired, std::vector<Fault>{c.fault});
        // Notes names every fault that fired; it is empty when none did.
        EXPECT_EQ(out.Notes(), std::string(" (сбой: ") + FaultName(c.fault) + ")");
        // Only the next answer.
        const FaultedAnswer next = ApplyFaults(switches, answer, {3, 4, 0x33}, earlier);
        EXPECT_EQ(next.bytes, answer);
        EXPECT_TRUE(next.fired.empty());
        EXPECT_EQ(next.Notes(), "");
    }
}

// Even with Late always on, no earlier answer is prepended when it is empty or identical to the
// current one.
TEST(FaultInjection, ALateAnswerIsOnlyOneToAnotherRequest) {
    const Bytes answer = MakeAnswer(7, {1, 2});
    FaultSwitches switches(1);
    switches.Set(Fault::Late, FaultMode::Always());
    // The previous answer answered an earlier send of this same request: it would be this one.
    EXPECT_EQ(ApplyFaults(switches, answer, {}, MakeAnswer(7, {1, 2})).bytes, answer);
    // With no earlier answer there is nothing to send late.
    EXPECT_EQ(ApplyFaults(switches, answer, {}, {}).bytes, answer);
}

// Faults drawn by probability depend only on the seed: the same seed repeats the sequence exactly,
// and another seed gives a different one.
TEST(FaultInjection, OneSeedGivesOneSequence) {
    auto run = [](uint64_t seed) {
        FaultSwitches switches(seed);
        for (Fault f : {Fault::BadCrc, Fault::Truncate, Fault::Garbage, Fault::WrongNumber})
            switches.Set(f, FaultMode::WithProbability(0.2));
        std::vector<Bytes> out;
        // There are 200 answers, each numbered n with the payload {n}, and four faults at a chance
        // of 0.2 each.
        for (uint8_t n = 0; n < 200; ++n)
            out.push_back(ApplyFaults(switches, MakeAnswer(n, {n}), {1, 3}, {}).bytes);
        return out;
    };
    EXPECT_EQ(run(5), run(5));
    EXPECT_NE(run(5), run(6));
}

// Checks how PlanAnswer slices an answer into timed pieces. The Pacing values are read in order as
// baud, turnaround, the gap between split parts, the number of parts, the adapter period and the
// adapter's tick origin, as the cases' names and times bear out.
TEST(WirePacing, Plans) {
    const Clock::time_point t0 = Clock::now();
    struct Case {
        const char* name;
        Pacing pacing;
        size_t size;
        bool split;
        Clock::time_point now;
        // (first, last, ms after t0) of every piece, rounded down to whole milliseconds
        std::vector<std::tuple<size_t, size_t, long>> pieces;
    };
    // At 9600 baud the first byte ends at 11.46 + 1.04 = 12.5 ms and shows as 12. When split, the
    // second part waits the 50 ms gap and then its own byte time: 12.5 + 50 + 1.04 = 63.5, giving
    // 63. With three parts and a 20 ms gap this gives 33.5 and 54.6, so 33 and 54. At 115200 baud
    // the 11 request bytes take 0.95 ms, so 11 bytes end at 1.9 ms and the last 3 at 2.2 ms. An
    // adapter with a 16 ms period hands on only bytes finished by each tick: 4 by 16 ms, 19 by 32,
    // 35 by 48 and all 39 by 64. With the tick origin at t0 − 5 ms, the first tick falls at 11 ms.
    // In the split adapter case the answer is ready at 1 ms (now). The gap counts from that
    // instant, so the second part is ready at 21 ms and handed on at the 32 ms tick.
    const std::vector<Case> cases = {
        {"at once", {0, 0, 50}, 14, false, t0, {{0, 14, 0}}},
        {"turnaround", {0, 20, 50}, 14, false, t0, {{0, 14, 20}}},
        {"not before now", {0, 20, 50}, 14, false, t0 + milliseconds(30), {{0, 14, 30}}},
        {"split at once", {0, 0, 50}, 14, true, t0, {{0, 7, 0}, {7, 14, 50}}},
        // 9600 baud: 0.96 bytes a millisecond, one byte a chunk; the 11 request bytes take
        // 11.46 ms; byte k ends at 11.46 + 1.04 k ms.
        {"9600 baud", {9600, 0, 50}, 3, false, t0, {{0, 1, 12}, {1, 2, 13}, {2, 3, 14}}},
        {"9600 baud split", {9600, 0, 50}, 2, true, t0, {{0, 1, 12}, {1, 2, 63}}},
        {"three parts at once", {0, 0, 50, 3}, 14, true, t0, {{0, 4, 0}, {4, 9, 50}, {9, 14, 100}}},
        {"three parts, 9600 baud",
         {9600, 0, 20, 3},
         3,
         true,
         t0,
         {{0, 1, 12}, {1, 2, 33}, {2, 3, 54}}},
        {"more parts than bytes", {0, 0, 50, 5}, 2, true, t0, {{0, 1, 0}, {1, 2, 50}}},
        // 115200 baud: 11 bytes a chunk.
        {"115200 baud", {115200, 0, 50}, 14, false, t0, {{0, 11, 1}, {11, 14, 2}}},
        // A USB adapter hands on what came off the wire at the ticks of its period only: 39
        // bytes at 9600 baud (byte k ends at 11.46 + 1.04 (k + 1) ms) in four pieces.
        {"adapter, 9600 baud",
         {9600, 0, 50, 2, 16, t0},
         39,
         false,
         t0,
         {{0, 4, 16}, {4, 19, 32}, {19, 35, 48}, {35, 39, 64}}},
        {"adapter, at once", {0, 0, 50, 2, 16, t0 - milliseconds(5)}, 14, false, t0, {{0, 14, 11}}},
        {"adapter, split",
         {0, 0, 20, 2, 16, t0},
         14,
         true,
         t0 + milliseconds(1),
         {{0, 7, 16}, {7, 14, 32}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 11 is the request's length in bytes, whose own wire time delays the answer at a given
        // baud rate. t0 is when the request was sent.
        const std::vector<WirePiece> plan = PlanAnswer(c.size, 11, t0, c.now, c.pacing, c.split);
        ASSERT_EQ(plan.size(), c.pieces.size());
        for (size_t i = 0; i < plan.size(); ++i) {
            EXPECT_EQ(plan[i].first, std::get<0>(c.pieces[i]));
            EXPECT_EQ(plan[i].last, std::get<1>(c.pieces[i]));
            // duration_cast truncates, which is why the expected times are whole milliseconds
            // rounded down.
            EXPECT_EQ(std::chrono::duration_cast<milliseconds>(plan[i].at - t0).count(),
                      std::get<2>(c.pieces[i]));
        }
    }
    // A zero-byte answer gives no pieces at all.
    EXPECT_TRUE(PlanAnswer(0, 11, t0, t0, {}, false).empty());
    // 96 bytes at 10 bits each make 960 bits, which take 100 ms at 9600 baud.
    EXPECT_EQ(WireTime(96, 9600), milliseconds(100));
}

}  // namespace
