/*
 * Drives a running Simulator end to end through a pseudo-terminal. Each fixture builds a simulator
 * over a pattern flash image in a fresh temporary ports folder, starts it, and opens a PortClient
 * on its link path. Tests write raw request frames and compare the answers with frames built by
 * MakeRead, MakeAnswer and ImageBytes. They then check the simulator's counters, clock, fault
 * switches, log sink and link lifecycle. Before any restart the client is reset before the
 * simulator, so the client's descriptor closes while the port still exists. Timing checks use
 * sleeps and wide tolerance bands rather than exact figures.
 */
#include "simulator.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <thread>

#include "frame/my_exception.h"
#include "link/port_names.h"
#include "pattern_image.h"
#include "pty_client.h"
#include "support/test_support.h"

using namespace zelmar::sim;
using namespace simtest;
using std::chrono::milliseconds;

namespace {

// True only when stat succeeds and the path is a character device. stat follows a symlink, so a
// dangling or missing link gives false.
bool IsCharDevice(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// The default simulator uses default options. Tests that need other options call StartWith again
// or build their own Simulator.
class SimulatorTest : public ::testing::Test {
protected:
    void SetUp() override { StartWith(SimulatorOptions{}); }

    // Resets the client before the simulator so the old port is closed first. It keeps the same
    // temp folder across restarts and forces portsFolder to that folder, so every simulator in one
    // test binds there.
    void StartWith(SimulatorOptions o) {
        client_.reset();
        sim_.reset();
        if (dir_.empty()) dir_ = test::MakeTempDir("sim");
        o.portsFolder = dir_;
        sim_ = std::make_unique<Simulator>(image_, o);
        sim_->Start();
        client_ = std::make_unique<PortClient>(sim_->LinkPath());
        ASSERT_TRUE(client_->IsOpen());
    }

    // Writes the request and returns whatever answer the client reads. Tests treat an empty result
    // as no answer.
    Bytes Exchange(const Bytes& request) { return client_->Exchange(request); }

    // The simulator serves this image, and every expected answer cuts its data from the same image
    // with ImageBytes.
    FlashImage image_ = PatternImage();
    std::string dir_;
    std::unique_ptr<Simulator> sim_;
    std::unique_ptr<PortClient> client_;
};

// The link is named after the default port COM1 inside the ports folder and resolves to a
// character device. The slave side is a /dev/pts path; rfind at position 0 tests for that prefix.
TEST_F(SimulatorTest, BindsTheLinkToAPseudoTerminal) {
    EXPECT_EQ(sim_->LinkPath(), dir_ + "/COM1");
    EXPECT_TRUE(IsCharDevice(sim_->LinkPath()));
    EXPECT_EQ(sim_->SlavePath().rfind("/dev/pts/", 0), 0u);
    // The ports folder rule points at the same link.
    ::setenv("ZELMAR_PORTS_DIR", dir_.c_str(), 1);
    EXPECT_TRUE(IsPortPresent("COM1"));
    ::unsetenv("ZELMAR_PORTS_DIR");
}

// The literal frame is the one MakeRead(0, 0x4000, 8) builds, as the last check shows: request
// number 0 sits in the fourth byte and command 0x42 in the fifth. The 14-byte answer carries 8
// image bytes. Its third byte, 12, is the frame size minus two, just as 0x09 is for the 11-byte
// request.
TEST_F(SimulatorTest, AnswersTheWorkedReadFrame) {
    const Bytes answer =
        Exchange({0xA5, 0xA0, 0x09, 0x00, 0x42, 0x00, 0x40, 0x00, 0x07, 0x2E, 0x09});
    EXPECT_EQ(answer, MakeAnswer(0, ImageBytes(image_, 0x4000, 8)));
    ASSERT_EQ(answer.size(), 14u);
    EXPECT_EQ(answer[2], 12);
    EXPECT_TRUE(CrcOk(answer));
    // Counters key requests by command byte and reads by start address.
    EXPECT_EQ(sim_->RequestCount(0x42), 1u);
    EXPECT_EQ(sim_->ReadCount(0x4000), 1u);
    EXPECT_EQ(sim_->LastRequest(), MakeRead(0, 0x4000, 8));
}

// Counts 2 and 32 are the allowed bounds and 17 lies between them. Each read uses its count as the
// request number and a different address, so a mixed-up answer would fail. The refusal cases show
// that counts 1 and 33 are rejected.
TEST_F(SimulatorTest, ReadsOfEveryAllowedSize) {
    for (uint32_t count : {2u, 17u, 32u}) {
        const uint32_t addr = 0x1234 + count;
        EXPECT_EQ(Exchange(MakeRead(static_cast<uint8_t>(count), addr, count)),
                  MakeAnswer(static_cast<uint8_t>(count), ImageBytes(image_, addr, count)))
            << count;
    }
    // The last 32 bytes of the image are readable.
    EXPECT_EQ(Exchange(MakeRead(9, flash::kSize - 32, 32)),
              MakeAnswer(9, ImageBytes(image_, flash::kSize - 32, 32)));
}

// The first request sets 12:34:56 and the second sets year byte 0x13, month 03, day 12, all in
// BCD. Each is acknowledged with the single status byte 0x00. The expected value below ties these
// to 2013-03-12 12:34:56.
TEST_F(SimulatorTest, SetTimeAndDateAreKept) {
    EXPECT_EQ(Exchange({0xA5, 0xA0, 0x08, 0x01, 0x33, 0x12, 0x34, 0x56, 0x24, 0x26}),
              Bytes({0x5A, 0x50, 0x05, 0x01, 0x00, 0x0F, 0xA8}));
    EXPECT_EQ(Exchange({0xA5, 0xA0, 0x08, 0x02, 0x35, 0x13, 0x03, 0x12, 0x4E, 0x1F}),
              MakeAnswer(2, {0x00}));
    const TDateTime expected = EncodeDateTime(2013, 3, 12, 12, 34, 56);
    // A second of slack for the exchanges themselves.
    EXPECT_NEAR((sim_->InstrumentNow() - expected) * 86400.0, 0.5, 1.5);
    EXPECT_NE(sim_->ClockOffsetMs(), 0);
    // The clock runs on from the value set.
    std::this_thread::sleep_for(milliseconds(300));
    // After 300 ms the instrument clock must be at least 0.3 s past the set value. This catches a
    // clock that stopped at the set value, which the -1 s lower bound above would let through.
    EXPECT_GE((sim_->InstrumentNow() - expected) * 86400.0, 0.3);
}

// One malformed or out-of-range request and the status byte the simulator must answer with. The
// name becomes the test's suffix.
struct RefusalCase {
    const char* name;
    Bytes request;  // request number 5
    uint8_t status;
};

class Refusals : public SimulatorTest, public ::testing::WithParamInterface<RefusalCase> {};

// Every case must be refused with an error answer under request number 5 and counted exactly once
// in errorAnswers.
TEST_P(Refusals, AnswerWithAnErrorCode) {
    // The clock is read before the request, so the 2-second bound below shows that a refused
    // set-time or set-date caused no jump.
    const TDateTime before = sim_->InstrumentNow();
    EXPECT_EQ(Exchange(GetParam().request), MakeAnswer(5, {GetParam().status}));
    EXPECT_EQ(sim_->Counters().errorAnswers, 1u);
    // A refused clock value leaves the clock alone.
    EXPECT_LT(std::fabs(sim_->InstrumentNow() - before) * 86400.0, 2.0);
}

// A read count must lie in 2..32, and the whole range must fit inside flash::kSize; 0xFFFFF0
// starts beyond the image. The worked read frame carries three address bytes and then a count
// byte, so three bytes alone are too short, and a date takes exactly three. Hour 25, a non-BCD
// minute, 30 February 2013 and month 13 are bad values rather than bad payloads.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refusals,
    ::testing::Values(
        RefusalCase{"count_1", MakeRead(5, 0x100, 1), kStatusBadRead},
        RefusalCase{"count_33", MakeRead(5, 0x100, 33), kStatusBadRead},
        RefusalCase{"past_the_end", MakeRead(5, flash::kSize - 16, 32), kStatusBadRead},
        RefusalCase{"start_past_the_end", MakeRead(5, 0xFFFFF0, 4), kStatusBadRead},
        RefusalCase{"read_payload_short", MakeRequest(5, 0x42, {0x00, 0x40, 0x00}),
                    kStatusBadPayload},
        RefusalCase{"hour_25", MakeRequest(5, 0x33, {0x25, 0x00, 0x00}), kStatusBadValue},
        RefusalCase{"minute_not_bcd", MakeRequest(5, 0x33, {0x12, 0x1A, 0x00}), kStatusBadValue},
        RefusalCase{"day_30_feb", MakeRequest(5, 0x35, {0x13, 0x02, 0x30}), kStatusBadValue},
        RefusalCase{"month_13", MakeRequest(5, 0x35, {0x13, 0x13, 0x01}), kStatusBadValue},
        RefusalCase{"date_payload_long", MakeRequest(5, 0x35, {0x13, 0x03, 0x12, 0x00}),
                    kStatusBadPayload}),
    [](const auto& info) { return std::string(info.param.name); });

// Any read that overlaps the refused range gets the third value, 6, back as its status byte
// instead of data.
TEST_F(SimulatorTest, RefusedRangeGetsItsErrorCode) {
    sim_->RefuseReads({0x1000, 1, 6});
    EXPECT_EQ(Exchange(MakeRead(1, 0x1000, 2)), MakeAnswer(1, {0x06}));
    // Touching the range from below counts too; reads beside it do not.
    EXPECT_EQ(Exchange(MakeRead(2, 0x0FF0, 32)), MakeAnswer(2, {0x06}));
    // 0x1002..0x1003 lies above the refused start and 0x0FFE..0x0FFF lies below it, so both reads
    // get data.
    EXPECT_EQ(Exchange(MakeRead(3, 0x1002, 2)), MakeAnswer(3, ImageBytes(image_, 0x1002, 2)));
    EXPECT_EQ(Exchange(MakeRead(4, 0x0FFE, 2)), MakeAnswer(4, ImageBytes(image_, 0x0FFE, 2)));
    // After ClearRefusals the same read succeeds, so errorAnswers totals only the two refused
    // reads.
    sim_->ClearRefusals();
    EXPECT_EQ(Exchange(MakeRead(5, 0x1000, 2)), MakeAnswer(5, ImageBytes(image_, 0x1000, 2)));
    EXPECT_EQ(sim_->Counters().errorAnswers, 2u);
}

// Both a frame with a flipped CRC bit and one with unknown command 0x77 are dropped without an
// answer. No reply shows that the simulator has handled them, so WaitForFrames is needed before
// reading counters. Both count as badFrames and neither as a frame or an answer, yet byCommand
// still records 0x77.
TEST_F(SimulatorTest, BadFramesGetNoAnswerAndAreCounted) {
    Bytes badCrc = MakeRead(0, 0x4000, 8);
    // Index 9 is the first of the two trailing CRC bytes in the 11-byte frame.
    badCrc[9] ^= 0x01;
    EXPECT_TRUE(Exchange(badCrc).empty());
    EXPECT_TRUE(Exchange(MakeRequest(1, 0x77, {0x01})).empty());  // unknown command
    ASSERT_TRUE(sim_->WaitForFrames(2, milliseconds(1000)));
    const SimulatorCounters c = sim_->Counters();
    EXPECT_EQ(c.badFrames, 2u);
    EXPECT_EQ(c.frames, 0u);
    EXPECT_EQ(c.answers, 0u);
    EXPECT_EQ(c.byCommand.at(0x77), 1u);
    // The line still works.
    EXPECT_EQ(Exchange(MakeRead(2, 0x10, 2)), MakeAnswer(2, ImageBytes(image_, 0x10, 2)));
}

// Three leading bytes, including the answer start byte 0x5A, must be skipped and counted before
// the request is found.
TEST_F(SimulatorTest, GarbageBeforeARequestAndARequestInTwoPieces) {
    Bytes noisy = {0x00, 0xFF, 0x5A};
    const Bytes r = MakeRead(3, 0x20, 4);
    noisy.insert(noisy.end(), r.begin(), r.end());
    EXPECT_EQ(Exchange(noisy), MakeAnswer(3, ImageBytes(image_, 0x20, 4)));
    EXPECT_EQ(sim_->Counters().skippedBytes, 3u);

    // The second request goes out as its first 5 bytes, then a 20 ms pause, then the rest by a raw
    // write on the client's descriptor. It must still be joined into one frame and answered.
    const Bytes r2 = MakeRead(4, 0x30, 4);
    client_->Write(Bytes(r2.begin(), r2.begin() + 5));
    std::this_thread::sleep_for(milliseconds(20));
    const ssize_t n = ::write(client_->Fd(), r2.data() + 5, r2.size() - 5);
    ASSERT_EQ(n, static_cast<ssize_t>(r2.size() - 5));
    EXPECT_EQ(client_->ReadAnswer(), MakeAnswer(4, ImageBytes(image_, 0x30, 4)));
}

// Four 16-byte reads are each answered in 22 bytes, and 0x300010 is read twice. An address never
// read counts 0, and ResetCounters clears the per-address counts.
TEST_F(SimulatorTest, CountsReadsByAddress) {
    const uint32_t addrs[] = {0x300000, 0x300010, 0x300020, 0x300010};
    uint8_t num = 0;
    for (uint32_t a : addrs) ASSERT_EQ(Exchange(MakeRead(num++, a, 16)).size(), 22u);
    EXPECT_EQ(sim_->ReadCount(0x300000), 1u);
    EXPECT_EQ(sim_->ReadCount(0x300010), 2u);
    EXPECT_EQ(sim_->ReadCount(0x300030), 0u);
    EXPECT_EQ(sim_->RequestCount(0x42), 4u);
    sim_->ResetCounters();
    EXPECT_EQ(sim_->ReadCount(0x300010), 0u);
}

// Each fault, switched on for the next request, as the master sees it on the line.
struct FaultCase {
    // The fault armed for exactly one request, through FaultMode::Next(1).
    Fault fault;
    // Checks the bytes received against the correct answer.
    void (*check)(const std::vector<Chunk>& chunks, const Bytes& correct);
};

// Concatenates the chunks' bytes in arrival order and drops their timestamps.
Bytes Join(const std::vector<Chunk>& chunks) {
    Bytes b;
    for (const Chunk& c : chunks) b.insert(b.end(), c.bytes.begin(), c.bytes.end());
    return b;
}

class Faults : public SimulatorTest, public ::testing::WithParamInterface<FaultCase> {};

// The split gap (120 ms), truncate size (3) and garbage size (4) are set for every case before one
// fault is armed. ReadChunks collects what arrives within 250 ms along with arrival times, so
// Silence shows as no chunks and Split as spaced chunks. faultsFired is indexed by the fault's
// enum value.
TEST_P(Faults, AreVisibleOnTheWireForOneRequestOnly) {
    sim_->SetSplitGapMs(120);
    sim_->SetTruncateBytes(3);
    sim_->SetGarbageBytes(4);
    sim_->SetFault(GetParam().fault, FaultMode::Next(1));
    const Bytes request = MakeRead(7, 0x4000, 8);
    const Bytes correct = MakeAnswer(7, ImageBytes(image_, 0x4000, 8));
    client_->Write(request);
    GetParam().check(client_->ReadChunks(milliseconds(250)), correct);
    EXPECT_EQ(sim_->Counters().faultsFired[static_cast<size_t>(GetParam().fault)], 1u);
    // The next request is answered properly.
    EXPECT_EQ(Exchange(MakeRead(8, 0x4000, 8)), MakeAnswer(8, ImageBytes(image_, 0x4000, 8)));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Faults,
    ::testing::Values(FaultCase{Fault::Silence, [](const std::vector<Chunk>& c,
                                                   const Bytes&) { EXPECT_TRUE(c.empty()); }},
                      FaultCase{Fault::BadCrc,
                                [](const std::vector<Chunk>& c, const Bytes& ok) {
                                    // BadCrc keeps the length and the body, and only the two
                                    // trailing CRC bytes differ, so the check fails.
                                    const Bytes b = Join(c);
                                    ASSERT_EQ(b.size(), ok.size());
                                    EXPECT_FALSE(CrcOk(b));
                                    EXPECT_EQ(Bytes(b.begin(), b.end() - 2),
                                              Bytes(ok.begin(), ok.end() - 2));
                                }},
                      FaultCase{Fault::Truncate,
                                [](const std::vector<Chunk>& c, const Bytes& ok) {
                                    // Truncate drops exactly the last 3 bytes, matching
                                    // SetTruncateBytes(3).
                                    EXPECT_EQ(Join(c), Bytes(ok.begin(), ok.end() - 3));
                                }},
                      FaultCase{Fault::Split,
                                [](const std::vector<Chunk>& c, const Bytes& ok) {
                                    // Split must deliver the bytes intact but in at least two
                                    // chunks. The 120 ms gap set above, less scheduling slack,
                                    // must appear as at least 90 ms between some pair of
                                    // consecutive chunks.
                                    EXPECT_EQ(Join(c), ok);
                                    ASSERT_GE(c.size(), 2u);
                                    milliseconds longest(0);
                                    for (size_t i = 1; i < c.size(); ++i)
                                        longest = std::max(longest,
                                                           std::chrono::duration_cast<milliseconds>(
                                                               c[i].at - c[i - 1].at));
                                    // Longer than a char wait of 10 ms by far.
                                    EXPECT_GE(longest.count(), 90);
                                }},
                      FaultCase{Fault::Garbage,
                                [](const std::vector<Chunk>& c, const Bytes& ok) {
                                    // Garbage puts 4 extra bytes in front of an intact answer, and
                                    // the first of them is not the answer start byte 0x5A.
                                    const Bytes b = Join(c);
                                    ASSERT_EQ(b.size(), ok.size() + 4);
                                    EXPECT_EQ(Bytes(b.begin() + 4, b.end()), ok);
                                    EXPECT_NE(b[0], 0x5A);
                                }},
                      FaultCase{Fault::WrongNumber,
                                [](const std::vector<Chunk>& c, const Bytes& ok) {
                                    // WrongNumber raises the request number by one, so 7 comes
                                    // back as 8. The CRC is recomputed, so the frame still passes
                                    // the check.
                                    const Bytes b = Join(c);
                                    ASSERT_EQ(b.size(), ok.size());
                                    EXPECT_EQ(b[3], ok[3] + 1);
                                    EXPECT_TRUE(CrcOk(b));
                                }}),
    [](const auto& info) { return std::string(FaultName(info.param.fault)); });

// Next(2) silences two requests and then switches itself off. The third 2-byte read gets its
// 8-byte answer.
TEST_F(SimulatorTest, SilenceForTheNextTwoRequests) {
    sim_->SetFault(Fault::Silence, FaultMode::Next(2));
    EXPECT_TRUE(Exchange(MakeRead(0, 0x10, 2)).empty());
    EXPECT_TRUE(Exchange(MakeRead(1, 0x10, 2)).empty());
    EXPECT_EQ(Exchange(MakeRead(2, 0x10, 2)).size(), 8u);
    EXPECT_EQ(sim_->Counters().silenced, 2u);
    EXPECT_EQ(sim_->GetFault(Fault::Silence), FaultMode::Off());
}

// The read at 0 is refused with status 1, and WrongNumber applies to that error answer too, so
// request 4 comes back as number 5.
TEST_F(SimulatorTest, ErrorAnswersCanBeFaultyToo) {
    sim_->RefuseReads({0x0, 1, 1});
    sim_->SetFault(Fault::WrongNumber, FaultMode::Always());
    const Bytes b = Exchange(MakeRead(4, 0x0, 2));
    EXPECT_EQ(b, MakeAnswer(5, {0x01}));
}

// At 9600 baud and 10 bits per byte, 11 + 38 = 49 bytes take 49 × 10 / 9600 s, about 51 ms. The
// accepted window is therefore about 41 to 77 ms, measured from the client's send time to the
// arrival of the last answer byte.
TEST_F(SimulatorTest, ByteTimingFollowsTheBaudRate) {
    // Figures are the benchmark's; here only that the wire time is there, roughly.
    StartWith([] {
        SimulatorOptions o;
        o.baud = 9600;
        return o;
    }());
    // A 32-byte read is answered in 38 bytes: 32 data bytes plus 6 of framing.
    const Bytes request = MakeRead(0, 0x100, 32);  // 11 bytes out, 38 back
    client_->Write(request);
    Clock::time_point last;
    const Bytes b = client_->ReadExactly(38, last);
    ASSERT_EQ(b, MakeAnswer(0, ImageBytes(image_, 0x100, 32)));
    const double ms = std::chrono::duration<double, std::milli>(last - client_->SentAt()).count();
    const double expected = (11 + 38) * 10.0 / 9600 * 1000;
    EXPECT_GT(ms, 0.8 * expected);
    EXPECT_LT(ms, 1.5 * expected);

    // The turnaround latency comes on top.
    sim_->SetLatencyMs(100);
    client_->Write(MakeRead(1, 0x100, 32));
    const Bytes b2 = client_->ReadExactly(38, last);
    ASSERT_EQ(b2.size(), 38u);
    const double ms2 = std::chrono::duration<double, std::milli>(last - client_->SentAt()).count();
    EXPECT_GT(ms2, 0.8 * (expected + 100));
    EXPECT_LT(ms2, 1.5 * (expected + 100));
}

// After Vanish the open client sees a hangup or error on poll, a read returns 0 or fails with EIO,
// and the link file disappears. Rebind restores a character-device link at the same path that a
// new client can open and use.
TEST_F(SimulatorTest, VanishThenRebind) {
    sim_->Vanish();
    EXPECT_TRUE(sim_->IsVanished());
    pollfd p{client_->Fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 1000), 1);
    EXPECT_TRUE(p.revents & (POLLHUP | POLLERR));
    uint8_t byte;
    errno = 0;
    const ssize_t n = ::read(client_->Fd(), &byte, 1);
    EXPECT_TRUE(n == 0 || (n < 0 && errno == EIO)) << n << " " << errno;
    client_.reset();
    EXPECT_FALSE(IsCharDevice(sim_->LinkPath()));
    // Requests meanwhile are nobody's; the simulator keeps serving after the rebind.
    sim_->Rebind();
    EXPECT_FALSE(sim_->IsVanished());
    EXPECT_TRUE(IsCharDevice(sim_->LinkPath()));
    client_ = std::make_unique<PortClient>(sim_->LinkPath());
    ASSERT_TRUE(client_->IsOpen());
    EXPECT_EQ(Exchange(MakeRead(0, 0x40, 2)), MakeAnswer(0, ImageBytes(image_, 0x40, 2)));
}

// Stop removes the link itself. The check uses lstat, so even a dangling symlink left behind would
// fail it. Calling Stop a second time must not throw.
TEST_F(SimulatorTest, StopRemovesTheLinkAndAStaleLinkIsReplaced) {
    const std::string link = sim_->LinkPath();
    client_.reset();
    sim_->Stop();
    struct stat st {};
    EXPECT_NE(::lstat(link.c_str(), &st), 0);
    sim_->Stop();  // twice is harmless

    // A link left by a simulator that died.
    ASSERT_EQ(::symlink("/dev/pts/987654", link.c_str()), 0);
    SimulatorOptions o;
    o.portsFolder = dir_;
    Simulator again(image_, o);
    again.Start();
    EXPECT_TRUE(IsCharDevice(link));
    EXPECT_EQ(again.SlavePath().rfind("/dev/pts/", 0), 0u);
}

// A second simulator on the same port must throw a MyExceptionPtr naming COM1, and the first must
// keep answering. A COM2 symlink to /dev/null counts as foreign: Start throws naming COM2, the
// link keeps its target, and the simulator does not run.
TEST_F(SimulatorTest, RefusesAPortThatIsTakenAndLeavesItAlone) {
    SimulatorOptions o;
    o.portsFolder = dir_;
    Simulator second(image_, o);
    try {
        second.Start();
        FAIL() << "a second simulator on the same port started";
    } catch (const MyExceptionPtr& e) {
        EXPECT_NE(e->GetMsg().find("COM1"), std::string::npos) << e->GetMsg();
    }
    EXPECT_EQ(Exchange(MakeRead(0, 0x40, 2)).size(), 8u);

    // A port bound to something that is not ours.
    const std::string com2 = dir_ + "/COM2";
    ASSERT_EQ(::symlink("/dev/null", com2.c_str()), 0);
    o.portName = "COM2";
    Simulator third(image_, o);
    try {
        third.Start();
        FAIL() << "took over a foreign link";
    } catch (const MyExceptionPtr& e) {
        EXPECT_NE(e->GetMsg().find("COM2"), std::string::npos) << e->GetMsg();
    }
    // readlink does not null-terminate; the length it returns trims the 64-byte buffer.
    std::string target(64, '\0');
    target.resize(static_cast<size_t>(::readlink(com2.c_str(), target.data(), target.size())));
    EXPECT_EQ(target, "/dev/null");
    EXPECT_FALSE(third.IsRunning());
}

// The log sink is installed before Start. Lines are appended under a mutex, and Stop runs before
// the test reads them, so no further line can arrive while they are checked.
TEST_F(SimulatorTest, VerboseLogsRequestsAndAnswers) {
    std::vector<std::string> lines;
    std::mutex m;
    SimulatorOptions o;
    o.verbose = true;
    o.portsFolder = dir_;
    client_.reset();
    sim_.reset();
    sim_ = std::make_unique<Simulator>(image_, o);
    sim_->SetLogSink([&](const std::string& l) {
        std::lock_guard lock(m);
        lines.push_back(l);
    });
    sim_->Start();
    client_ = std::make_unique<PortClient>(sim_->LinkPath());
    ASSERT_EQ(Exchange({0xA5, 0xA0, 0x08, 0x01, 0x33, 0x12, 0x34, 0x56, 0x24, 0x26}).size(), 7u);
    sim_->SetFault(Fault::BadCrc, FaultMode::Next(1));
    ASSERT_EQ(Exchange(MakeRead(2, 0x10, 2)).size(), 8u);
    sim_->Stop();
    std::lock_guard lock(m);
    ASSERT_GE(lines.size(), 2u);
    // Each request and then its answer is logged as upper-case hex bytes separated by spaces.
    EXPECT_NE(lines[0].find("A5 A0 08 01 33 12 34 56 24 26"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("5A 50 05 01 00 0F A8"), std::string::npos) << lines[1];
    // Starts with the time of day.
    EXPECT_EQ(lines[0][2], ':');
    // The trace says which fault hit an answer.
    ASSERT_GE(lines.size(), 4u);
    // The fourth line is the second answer, the one hit by BadCrc, and it names the fault.
    EXPECT_NE(lines[3].find("crc"), std::string::npos) << lines[3];
}

// The image is built from a scenario that starts at 2013-03-12 10:00. The clock is then set in BCD
// to 16:59:59 on 2014-07-01, and live mode stays on until the value at d moves off the first free
// minute slot, or 4 s pass.
TEST_F(SimulatorTest, LiveRecordsFollowTheClockTheToolSet) {
    Scenario sc = RealisticScenario(EncodeDateTime(2013, 3, 12, 10, 0));
    client_.reset();
    sim_.reset();
    SimulatorOptions o;
    o.portsFolder = dir_;
    sim_ = std::make_unique<Simulator>(BuildImage(sc), o);
    sim_->Start();
    client_ = std::make_unique<PortClient>(sim_->LinkPath());
    // Just before a new hour of a day long past.
    ASSERT_EQ(Exchange(MakeRequest(0, 0x33, {0x16, 0x59, 0x59})), MakeAnswer(0, {0x00}));
    ASSERT_EQ(Exchange(MakeRequest(1, 0x35, {0x14, 0x07, 0x01})), MakeAnswer(1, {0x00}));
    sim_->SetLive(true);
    // d is the area descriptor's address. The value stored there starts as the minute slot just
    // after the scenario's last record.
    const uint32_t d = flash::DescriptorSlotAddr(sc.descriptor.areaSlot);
    const uint32_t firstFree = flash::MinuteSlotAddr(sc.minute.count);
    const Clock::time_point end = Clock::now() + milliseconds(4000);
    while (sim_->Image().Long(d) == firstFree && Clock::now() < end)
        std::this_thread::sleep_for(milliseconds(50));
    sim_->SetLive(false);
    // The new record and the moved descriptor, read over the line.
    const Bytes desc = Exchange(MakeRead(2, d, 8));
    ASSERT_EQ(desc.size(), 14u);
    EXPECT_EQ(
        Bytes(desc.begin() + 4, desc.begin() + 8),
        Bytes({0x00, static_cast<uint8_t>((firstFree + 32) >> 16),
               static_cast<uint8_t>((firstFree + 32) >> 8), static_cast<uint8_t>(firstFree + 32)}));
    // The new record opens with the BCD date and time it was written for, 2014-07-01 17:00, the
    // first minute of the next hour.
    const Bytes rec = Exchange(MakeRead(3, firstFree, 8));
    ASSERT_EQ(rec.size(), 14u);
    EXPECT_EQ(Bytes(rec.begin() + 4, rec.begin() + 9), Bytes({0x14, 0x07, 0x01, 0x17, 0x00}));
}

}  // namespace
