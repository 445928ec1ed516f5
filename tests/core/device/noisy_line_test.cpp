// A 300-record read of the minute archive over a pseudo-terminal, against the virtual
// instrument, on a line that spoils an answer now and then: the read completes, and every
// record is the one a clean line gives.
#include <gtest/gtest.h>

#include <cstdlib>

#include "device/zelmar_arch.h"
#include "device/zelmar_hrd.h"
#include "frame/console.h"
#include "frame/ui_call.h"
#include "scenario.h"
#include "simulator.h"
#include "support/test_link.h"
#include "support/test_support.h"

namespace {

using zelmar::sim::Fault;
using zelmar::sim::FaultMode;

const TDateTime kEnd = EncodeDateTime(2026, 12, 11, 12, 0);
constexpr double kMinute = 1.0 / 1440;

// The 300 minute records from 400 to 101 minutes before the newest one.
std::vector<Zelmar::ArchItem> ReadMinutes() {
    test::PtyLink line;
    uint32_t hourAddr = 0, minuteAddr = 0;
    Zelmar::FindBufferDescriptors(hourAddr, minuteAddr);
    Zelmar::MinuteArchImpl arch;
    arch.Initialize(minuteAddr);
    const TDateTime from = kEnd - 400 * kMinute, to = kEnd - 101 * kMinute;
    const Zelmar::ArchRange r = arch.ReadRange(from, to);
    Zelmar::ArchMapT records;
    Zelmar::CollectRead(arch, r.first, r.last, from, to, records);
    std::vector<Zelmar::ArchItem> out;
    for (const auto& [key, item] : records) out.push_back(item);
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

    const std::vector<Zelmar::ArchItem> clean = ReadMinutes();
    ASSERT_EQ(clean.size(), 300u);
    const uint64_t cleanRequests = sim.RequestCount(0x42);

    sim.ResetCounters();
    for (Fault f :
         {Fault::BadCrc, Fault::Truncate, Fault::Garbage, Fault::WrongNumber, Fault::Late})
        sim.SetFault(f, FaultMode::WithProbability(0.01));
    std::vector<Zelmar::ArchItem> noisy;
    const std::string err = test::ErrorOf([&] { noisy = ReadMinutes(); });
    EXPECT_EQ(err, "<no error>");
    ExpectSameRecords(clean, noisy);

    // The faults did hit, and the spoiled answers were asked for again.
    const zelmar::sim::SimulatorCounters c = sim.Counters();
    uint64_t spoiled = 0;
    for (Fault f :
         {Fault::BadCrc, Fault::Truncate, Fault::Garbage, Fault::WrongNumber, Fault::Late}) {
        std::printf("%s: %llu\n", zelmar::sim::FaultName(f),
                    static_cast<unsigned long long>(c.faultsFired[static_cast<size_t>(f)]));
        if (f != Fault::Late) spoiled += c.faultsFired[static_cast<size_t>(f)];
    }
    EXPECT_GE(spoiled, 5u);
    EXPECT_GT(c.byCommand.at(0x42), cleanRequests);
    ::unsetenv("ZELMAR_PORTS_DIR");
}

}  // namespace
