// Soak of whole reads over a pseudo-terminal against the in-process virtual instrument, on a
// noisy line behind a USB adapter: 9600 baud, answers handed on every 16 ms, and 1 %, 3 % and
// 5 % of each fault kind (silence, spoilt CRC, wrong request number, truncated and split
// answers). Each read is what the program does on connecting and reading: the initialisation,
// then the whole hour ring (120 records) and the day's 1440 minute records, on a worker thread
// with the program's link settings (no write delay: the benchmark's own time). For each rate
// and seed it prints whether the read completed at its first run, how many records equal the
// clean read's, how many are wrong (differing, invented, or missing from a completed read), the
// requests per record, the faults the instrument put on the line, and the time.
//   noisy_read_bench [seeds per rate, default 2]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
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
#include "support/worker.h"

namespace {

using zelmar::sim::Fault;
using zelmar::sim::FaultMode;

const TDateTime kEnd = EncodeDateTime(2026, 12, 11, 12, 0);
const Fault kFaults[] = {Fault::Silence, Fault::BadCrc, Fault::WrongNumber, Fault::Truncate,
                         Fault::Split};

struct Record {
    TDateTime dateTime;
    double t, battery, pressure, c0, c1, c2, c3;
    uint32_t evt;
    bool operator==(const Record&) const = default;
};
// By archive (0 hour, 1 minute) and slot.
using Records = std::map<std::pair<int, int32_t>, Record>;

struct Outcome {
    bool completed = false;
    std::string error;
    Records records;
    double seconds = 0;
};

// The initialisation and one range read of each archive, over the link a test::PtyLink made on
// this thread.
Outcome Read(const zelmar::sim::Scenario& sc) {
    Outcome out;
    Zelmar::HourArchImpl hour;
    Zelmar::MinuteArchImpl minute;
    const auto t0 = std::chrono::steady_clock::now();
    try {
        test::RunOnWorker([&] {
            Zelmar::SetDeviceClock();
            Zelmar::CellContexts cells;
            Zelmar::ReadContext(cells);
            uint32_t hourAddr = 0, minuteAddr = 0;
            Zelmar::FindBufferDescriptors(hourAddr, minuteAddr);
            hour.Initialize(hourAddr);
            minute.Initialize(minuteAddr);
            struct Range {
                Zelmar::ArchiveImpl& arch;
                const zelmar::sim::RingSpec& ring;
                int kind;
            } ranges[] = {{hour, sc.hour, 0}, {minute, sc.minute, 1}};
            for (const Range& r : ranges) {
                const TDateTime from = r.ring.first;
                const TDateTime to = from + (r.ring.count - 1) * r.ring.periodMinutes / 1440.0;
                const Zelmar::ArchRange got = r.arch.ReadRange(from, to);
                Zelmar::ArchMapT map;
                Zelmar::CollectRead(r.arch, got.first, got.last, from, to, map);
                for (const auto& [key, a] : map)
                    out.records[{r.kind, a.idx}] = {a.dateTime, a.t,    a.battery,
                                                    a.pressure, a.c[0], a.c[1],
                                                    a.c[2],     a.c[3], a.evt};
            }
        });
        out.completed = true;
    } catch (const MyExceptionPtr& e) {
        out.error = e->GetMsg();
    }
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const int seeds = argc > 1 ? std::atoi(argv[1]) : 2;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each row as soon as it is measured
    char dir[] = "/tmp/noisy-read-bench-XXXXXX";
    if (!::mkdtemp(dir)) return 1;
    ::setenv("ZELMAR_HOME", dir, 1);
    ::setenv("ZELMAR_PORTS_DIR", dir, 1);
    ModuleImpl::Create();
    const zelmar::sim::Scenario scenario = zelmar::sim::RealisticScenario(kEnd);
    const zelmar::sim::FlashImage image = zelmar::sim::BuildImage(scenario);

    auto run = [&](double rate, uint64_t seed, zelmar::sim::SimulatorCounters& counters) {
        zelmar::sim::SimulatorOptions o;
        o.seed = seed;
        o.baud = 9600;
        o.chunkMs = 16;
        zelmar::sim::Simulator sim(image, o);
        for (Fault f : kFaults) sim.SetFault(f, FaultMode::WithProbability(rate));
        sim.Start();
        test::PtyLink line;
        line.settings = MasterSlaveIOSettings{};
        line.settings.writeDelayMs = 0;
        const Outcome out = Read(scenario);
        counters = sim.Counters();
        return out;
    };

    zelmar::sim::SimulatorCounters counters;
    const Outcome clean = run(0.0, 1, counters);
    const size_t total = static_cast<size_t>(scenario.hour.count + scenario.minute.count);
    std::printf("clean read: %s, %zu records (of %zu), %llu requests, %.1f s\n",
                clean.completed ? "completed" : clean.error.c_str(), clean.records.size(), total,
                static_cast<unsigned long long>(counters.byCommand[0x42]), clean.seconds);
    if (!clean.completed || clean.records.size() != total) return 1;

    std::printf(
        "9600 baud, USB adapter 16 ms; each of silence, crc, number, truncate, split at "
        "the rate\n");
    std::printf("faults  seed  completed   identical  wrong  requests/record  faults  time, s\n");
    for (double rate : {0.01, 0.03, 0.05}) {
        int completed = 0;
        size_t identical = 0, wrong = 0;
        for (int s = 0; s < seeds; ++s) {
            const uint64_t seed = static_cast<uint64_t>(s + 1) * 7919;
            const Outcome out = run(rate, seed, counters);
            size_t same = 0, bad = 0;
            for (const auto& [key, r] : out.records) {
                const auto it = clean.records.find(key);
                if (it != clean.records.end() && it->second == r)
                    ++same;
                else
                    ++bad;  // differing or invented
            }
            if (out.completed)
                for (const auto& [key, r] : clean.records) bad += out.records.count(key) == 0;
            uint64_t fired = 0;
            for (Fault f : kFaults) fired += counters.faultsFired[static_cast<size_t>(f)];
            completed += out.completed;
            identical += same;
            wrong += bad;
            std::printf("%4.0f %%  %4llu  %9s  %5zu/%zu  %5zu  %15.3f  %6llu  %7.1f\n", rate * 100,
                        static_cast<unsigned long long>(seed), out.completed ? "yes" : "no", same,
                        total, bad, static_cast<double>(counters.byCommand[0x42]) / total,
                        static_cast<unsigned long long>(fired), out.seconds);
            if (!out.completed) std::printf("        %s\n", out.error.c_str());
        }
        std::printf("%4.0f %%   all  %7d/%d  %5zu/%zu  %5zu\n", rate * 100, completed, seeds,
                    identical, total * static_cast<size_t>(seeds), wrong);
    }
    return 0;
}
