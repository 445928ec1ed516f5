// 300-record minute reads over a pseudo-terminal against the in-process virtual instrument, on
// a line that spoils answers (CRC, length, marker and request-number faults in equal shares).
// For each fault rate, with one attempt per request and with the default retry count, prints
// how many reads completed, how many gave exactly the records of a clean read, and the
// requests per record.
//   noisy_read_bench [reads per row, default 20]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "device/zelmar_arch.h"
#include "device/zelmar_hrd.h"
#include "frame/console.h"
#include "frame/my_exception.h"
#include "frame/ui_call.h"
#include "link/master_slave_io.h"
#include "scenario.h"
#include "simulator.h"
#include "support/test_link.h"

namespace {

using zelmar::sim::Fault;
using zelmar::sim::FaultMode;

const TDateTime kEnd = EncodeDateTime(2026, 12, 11, 12, 0);
constexpr double kMinute = 1.0 / 1440;

struct Record {
    TDateTime dateTime;
    double t, pressure, c0, c1, c2, c3;
    uint32_t evt;
    bool operator==(const Record&) const = default;
};

// The records, or nothing when the read failed.
bool Read(int32_t retryCount, std::vector<Record>& out) {
    out.clear();
    try {
        test::PtyLink line;
        line.settings.charWaitMs = 2;
        line.settings.answerTimeoutMs = 300;
        line.settings.retryCount = retryCount;
        uint32_t hourAddr = 0, minuteAddr = 0;
        Zelmar::FindBufferDescriptors(hourAddr, minuteAddr);
        Zelmar::MinuteArchImpl arch;
        arch.Initialize(minuteAddr);
        const TDateTime from = kEnd - 400 * kMinute, to = kEnd - 101 * kMinute;
        const Zelmar::ArchRange range = arch.ReadRange(from, to);
        Zelmar::ArchMapT records;
        Zelmar::CollectRead(arch, range.first, range.last, from, to, records);
        for (const auto& [key, a] : records)
            out.push_back({a.dateTime, a.t, a.pressure, a.c[0], a.c[1], a.c[2], a.c[3], a.evt});
        return true;
    } catch (const MyExceptionPtr&) {
        return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int reads = argc > 1 ? std::atoi(argv[1]) : 20;
    char dir[] = "/tmp/noisy-read-bench-XXXXXX";
    if (!::mkdtemp(dir)) return 1;
    ::setenv("ZELMAR_HOME", dir, 1);
    ::setenv("ZELMAR_PORTS_DIR", dir, 1);
    ModuleImpl::Create();
    const zelmar::sim::FlashImage image =
        zelmar::sim::BuildImage(zelmar::sim::RealisticScenario(kEnd));

    std::vector<Record> clean;
    {
        zelmar::sim::Simulator sim(image);
        sim.Start();
        if (!Read(1, clean) || clean.size() != 300) return 1;
    }
    std::printf("%d reads of 300 minute records per row\n", reads);
    // The requests include the descriptor and date searches of each read.
    std::printf("faults   attempts  completed  identical  requests/record\n");
    for (double rate : {0.005, 0.01, 0.04}) {
        for (int32_t attempts : {1, MasterSlaveIOSettings{}.retryCount}) {
            int completed = 0, identical = 0;
            uint64_t requests = 0;
            for (int r = 0; r < reads; ++r) {
                zelmar::sim::SimulatorOptions o;
                o.seed = static_cast<uint64_t>(r + 1);
                zelmar::sim::Simulator sim(image, o);
                for (Fault f : {Fault::BadCrc, Fault::Truncate, Fault::Garbage, Fault::WrongNumber})
                    sim.SetFault(f, FaultMode::WithProbability(rate / 4));
                sim.Start();
                std::vector<Record> got;
                if (Read(attempts, got)) {
                    ++completed;
                    if (got == clean) ++identical;
                }
                requests += sim.RequestCount(0x42);
            }
            std::printf("%5.1f %%  %8d  %6d/%d  %6d/%d  %15.3f\n", rate * 100, attempts, completed,
                        reads, identical, reads, static_cast<double>(requests) / (300.0 * reads));
        }
    }
    return 0;
}
