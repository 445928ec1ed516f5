// A 300-record read of the minute archive over a pseudo-terminal, against the virtual
// instrument, on a line that spoils an answer now and then: the read completes, and every
// record is the one a clean line gives.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>

#include "device/zelmar_arch.h"
#include "device/zelmar_hrd.h"
#include "frame/console.h"
#include "frame/ui_call.h"
#include "scenario.h"
#include "simulator.h"
#include "support/test_link.h"
#include "support/test_support.h"
#include "support/worker.h"

namespace {

using zelmar::sim::Fault;
using zelmar::sim::FaultMode;

const TDateTime kEnd = EncodeDateTime(2026, 12, 11, 12, 0);
constexpr double kMinute = 1.0 / 1440;
const Fault kFaults[] = {Fault::Silence, Fault::BadCrc,      Fault::Truncate, Fault::Split,
                         Fault::Garbage, Fault::WrongNumber, Fault::Late};

// The 300 minute records from 400 to 101 minutes before the newest one, read on a worker as
// the program reads them, over the link a test::PtyLink made on this (the UI) thread.
// atRecord hears, here, how many records have been read.
std::vector<Zelmar::ArchItem> ReadMinutes(const std::function<void(int)>& atRecord = nullptr) {
    Zelmar::MinuteArchImpl arch;
    int records = 0;
    auto token = arch.ConnectNotify([&](const Zelmar::ArchItem&) {
        if (atRecord) atRecord(++records);
    });
    const TDateTime from = kEnd - 400 * kMinute, to = kEnd - 101 * kMinute;
    Zelmar::ArchRange r;
    test::RunOnWorker([&] {
        uint32_t hourAddr = 0, minuteAddr = 0;
        Zelmar::FindBufferDescriptors(hourAddr, minuteAddr);
        arch.Initialize(minuteAddr);
        r = arch.ReadRange(from, to);
    });
    Zelmar::ArchMapT map;
    Zelmar::CollectRead(arch, r.first, r.last, from, to, map);
    std::vector<Zelmar::ArchItem> out;
    for (const auto& [key, item] : map) out.push_back(item);
    return out;
}

void ExpectSameRecords(const std::vector<Zelmar::ArchItem>& a,
                       const std::vector<Zelmar::ArchItem>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a[i].idx, b[i].idx);
        EXPECT_EQ(a[i].dateTime, b[i].dateTime);
        EXPECT_EQ(a[i].t, b[i].t);
        EXPECT_EQ(a[i].pressure, b[i].pressure);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(a[i].c[k], b[i].c[k]);
        EXPECT_EQ(a[i].evt, b[i].evt);
        EXPECT_EQ(a[i].isErased, b[i].isErased);
        EXPECT_TRUE(b[i].isRead);
    }
}

TEST(NoisyLine, AReadWithOnePercentOfEachAnswerFaultIsTheCleanRead) {
    ModuleImpl::Create();
    test::ScopedHome home("noisy-line");
    ::setenv("ZELMAR_PORTS_DIR", home.Dir().c_str(), 1);
    zelmar::sim::Simulator sim(zelmar::sim::BuildImage(zelmar::sim::RealisticScenario(kEnd)));
    sim.Start();

    test::PtyLink line;
    const std::vector<Zelmar::ArchItem> clean = ReadMinutes();
    ASSERT_EQ(clean.size(), 300u);
    const uint64_t cleanRequests = sim.RequestCount(0x42);

    // Through a USB adapter, with answers cut, split, lost and spoilt.
    sim.ResetCounters();
    sim.SetChunkMs(16);
    for (Fault f : kFaults) sim.SetFault(f, FaultMode::WithProbability(0.01));
    std::vector<Zelmar::ArchItem> noisy;
    const std::string err = test::ErrorOf([&] { noisy = ReadMinutes(); });
    EXPECT_EQ(err, "<no error>");
    ExpectSameRecords(clean, noisy);

    // The faults did hit, and the spoiled answers were asked for again.
    const zelmar::sim::SimulatorCounters c = sim.Counters();
    uint64_t spoiled = 0;
    for (Fault f : kFaults) {
        std::printf("%s: %llu\n", zelmar::sim::FaultName(f),
                    static_cast<unsigned long long>(c.faultsFired[static_cast<size_t>(f)]));
        if (f != Fault::Late && f != Fault::Split) spoiled += c.faultsFired[static_cast<size_t>(f)];
    }
    EXPECT_GE(spoiled, 5u);
    EXPECT_GT(c.byCommand.at(0x42), cleanRequests);
    ::unsetenv("ZELMAR_PORTS_DIR");
}

// A break of the link in the middle of a read: the request that used its attempts is asked
// again after a moment, and the read goes on from that slot, as long as the instrument has
// answered within the setting's time; without it the break ends the read. A break that lasts
// ends it too, never sooner than the setting allows. An adapter pulled out is no break of the
// line: the read ends at once.
TEST(NoisyLine, AReadGoesOnThroughABreakOfTheLinkAndEndsAfterALongOne) {
    ModuleImpl::Create();
    test::ScopedHome home("line-break");
    ::setenv("ZELMAR_PORTS_DIR", home.Dir().c_str(), 1);
    zelmar::sim::Simulator sim(zelmar::sim::BuildImage(zelmar::sim::RealisticScenario(kEnd)));
    sim.Start();
    test::PtyLink line;
    line.settings.answerTimeoutMs = 150;
    const std::vector<Zelmar::ArchItem> clean = ReadMinutes();
    ASSERT_EQ(clean.size(), 300u);

    struct Case {
        const char* name;
        int32_t outageMs;
        std::function<void()> breakTheLine;
        std::string error;  // empty: the read completes; else how the error begins
    };
    const Case cases[] = {
        {"seven requests unanswered", 10000,
         [&] { sim.SetFault(Fault::Silence, FaultMode::Next(7)); }, ""},
        {"the same without the setting", 0,
         [&] { sim.SetFault(Fault::Silence, FaultMode::Next(7)); }, "COM1 9600 не отвечает!"},
        {"silent for good", 1500, [&] { sim.SetFault(Fault::Silence, FaultMode::Always()); },
         "COM1 9600 не отвечает!"},
        {"the adapter pulled out", 10000, [&] { sim.Vanish(); }, "Адаптер порта COM1 ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        line.settings.readOutageMs = c.outageMs;
        sim.ClearFaults();
        std::chrono::steady_clock::time_point brokenAt;
        std::vector<Zelmar::ArchItem> got;
        test::ConsoleCapture cap;
        const std::string err = test::ErrorOf([&] {
            got = ReadMinutes([&](int n) {
                if (n != 100) return;
                c.breakTheLine();
                brokenAt = std::chrono::steady_clock::now();
            });
        });
        const auto failedAfter = std::chrono::steady_clock::now() - brokenAt;
        sim.ClearFaults();
        const bool asked = cap.Text().find(": запрос повторяется\n") != std::string::npos;
        if (c.error.empty()) {
            EXPECT_EQ(err, "<no error>");
            ExpectSameRecords(clean, got);
            EXPECT_TRUE(asked) << cap.Text();
        } else {
            EXPECT_EQ(err.rfind(c.error, 0), 0u) << err;
            EXPECT_EQ(asked, c.outageMs > 0 && c.error.find("Адаптер") == std::string::npos)
                << cap.Text();
        }
        // Never sooner than the setting allows (the last answer came just before the silence).
        if (c.outageMs > 0 && c.error.find("не отвечает") != std::string::npos) {
            EXPECT_GE(failedAfter, std::chrono::milliseconds(c.outageMs - 100));
        }
    }
    ::unsetenv("ZELMAR_PORTS_DIR");
}

}  // namespace
