// Archive reads through the transfer manager against the virtual instrument emulating
// 9600 baud, with the default link settings: a range of the minute archive and one of the hour
// archive. Prints for each the seconds per record, the requests per record, the ratio to the
// floor (the bytes of every request and its answer on the wire at 10 bits a byte, plus the
// write delay, per request) and the tool's CPU share (getrusage of this process; the virtual
// instrument runs in a process of its own).
//   read_bench [RECORDS]   (500 of each archive by default)
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench/sim_process.h"
#include "device/device_link.h"
#include "device/zelmar_arch.h"
#include "frame/console.h"
#include "frame/ui_call.h"
#include "link/master_slave_io.h"
#include "link/zelmar_frame.h"
#include "transfer/ctrl_sys.h"
#include "transfer/device_tasks.h"
#include "transfer/instrument_session.h"
#include "transfer/transfer_manager.h"

namespace {

double Cpu() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// Runs the queue until the polling stops; false when a transfer failed.
bool Poll(TransferManagerT& tm) {
    bool stopped = false, failed = false;
    auto token = tm.Subscribe([&](uint32_t code, const std::string& text) {
        if (code == TransferManagerT::NtfTaskError) {
            std::fprintf(stderr, "%s\n", text.c_str());
            failed = true;
            GetTransferManager().Stop();
        }
        if (code == TransferManagerT::NtfPollStop) stopped = true;
    });
    tm.Start();
    while (!stopped) ModuleImpl::Instance().ServeFor(std::chrono::milliseconds(100));
    tm.Stop();
    return !failed;
}

// The control system's link, counting the flash reads: each asks for the adapter once.
class CountingLink : public Zelmar::DeviceLink {
public:
    explicit CountingLink(Zelmar::DeviceLink& link) : link_(link) {}
    ZelmarAdpt& Adapter() override {
        ++requests;
        return link_.Adapter();
    }
    bool ShowFlash() const override { return link_.ShowFlash(); }
    std::atomic<int> requests{0};

private:
    Zelmar::DeviceLink& link_;
};

// Bytes on the wire of a flash read of `count` bytes: the request and its answer.
int WireBytes(int count) {
    return static_cast<int>(Zelmar::Frame::kRequestOverhead + 4 + Zelmar::Frame::kAnswerOverhead) +
           count;
}

bool Measure(InstrumentSession& session, bool hour, int records) {
    const int baud = 9600;
    CtrlSysImpl& ctrl = session.Control();
    TransferManagerT& tm = session.Manager();
    Zelmar::ArchiveImpl& arch = session.Archive(hour);
    std::atomic<int> read{0};
    auto token = arch.ConnectNotify([&](const Zelmar::ArchItem&) { ++read; });
    CountingLink counter(ctrl);
    Zelmar::DeviceLink* previous = Zelmar::SetDeviceLink(&counter);
    const double period = hour ? 1.0 / 24 : 1.0 / 1440;
    const TDateTime to = EncodeDateTime(2026, 12, 11, 12, 0);  // the newest record of both
    const TDateTime from = to - (records - 1) * period;
    const double c0 = Cpu();
    const auto t0 = std::chrono::steady_clock::now();
    tm.AddTransfer(std::make_shared<ReadArchiveTask>(session, hour, from, to), false);
    const bool ok = Poll(tm);
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = Cpu() - c0;
    Zelmar::SetDeviceLink(previous);
    if (!ok) return false;

    // Every request read one record or, in the hour archive's walk, two neighbouring ones.
    const int requests = counter.requests.load();
    const int recordSize = hour ? 16 : 32;
    const int pairs = read.load() - requests;
    const int singles = requests - pairs;
    const double wireMs =
        bench::WireMs(singles * WireBytes(recordSize) + pairs * WireBytes(2 * recordSize), baud);
    const double floorMs = wireMs + requests * ctrl.Setup().link.writeDelayMs;
    std::printf("read_bench: %s archive, %d records through the transfer manager at %d baud\n",
                hour ? "hour" : "minute", records, baud);
    std::printf("  %d records read in %d requests (%.3f per record) in %.2f s: %.4f s per record\n",
                read.load(), requests, static_cast<double>(requests) / records, secs,
                secs / records);
    std::printf("  floor %.2f ms per request (wire %.2f ms + write delay %d ms), ratio %.4f\n",
                floorMs / requests, wireMs / requests, ctrl.Setup().link.writeDelayMs,
                secs * 1000 / floorMs);
    std::printf("  CPU %.4f s per record, %.2f %% of the time\n", cpu / records, cpu * 100 / secs);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int records = argc > 1 ? std::atoi(argv[1]) : 500;
    if (records < 2) {
        std::fprintf(stderr, "read_bench [RECORDS ≥ 2]\n");
        return 2;
    }
    const std::string dir = bench::TempDir("read-bench");
    ::setenv("ZELMAR_HOME", dir.c_str(), 1);
    // Both rings full: any range of either archive holds records.
    bench::SimProcess sim(dir,
                          {"--baud", "9600", "--scenario", "wrapped", "--end", "11.12.2026 12:00"});
    ModuleImpl::Create();
    GUIConsole::Instance().Allocate();  // the records' lines cost what they cost in the program

    InstrumentSession session;
    CtrlSysImpl& ctrl = session.Control();
    TransferManagerT& tm = session.Manager();
    const MasterSlaveIOSettings defaults;
    if (!(ctrl.Setup().link == defaults)) {
        std::fprintf(stderr, "the link settings are not the defaults\n");
        return 1;
    }
    ctrl.Connect();
    if (!Poll(tm)) return 1;
    const bool ok = Measure(session, false, records) && Measure(session, true, records);
    return ok ? 0 : 1;
}
