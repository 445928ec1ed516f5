// How closely the virtual instrument's byte timing follows the baud rate it emulates, and what
// the pacing costs in CPU. Prints, per baud rate: the exchange time of a 32-byte flash read
// against its wire time (11 request bytes + 38 answer bytes, 10 bits each), the spacing of
// the answer's bytes against 10/B, and the process's CPU time per second of exchanges.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "scenario.h"
#include "simulator.h"
#include "wire_frames.h"

using namespace zelmar::sim;
using Clock = std::chrono::steady_clock;

namespace {

double CpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// These hold the medians of the measured exchange time and byte spacing, the ideal wire time, and
// the process's CPU share.
struct Figures {
    double exchangeMs = 0, wireMs = 0, byteUs = 0, cpuPercent = 0;
};

// An in-process simulator is started at the given baud rate on COM19 inside the shared folder.
// Then `rounds` 32-byte flash reads are sent one at a time, each waiting for its whole answer
// before the next request goes out.
Figures Measure(uint32_t baud, int rounds, const std::string& folder) {
    SimulatorOptions o;
    o.baud = baud;
    o.portsFolder = folder;
    o.portName = "COM19";
    Simulator sim(BuildImage(RealisticScenario(EncodeDateTime(2013, 3, 12, 10, 0))), o);
    sim.Start();
    // Raw mode keeps the terminal line discipline from translating or holding back any of the
    // frame's bytes.
    const int fd = ::open(sim.LinkPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);

    std::vector<double> exchange, spacing;
    const double cpu0 = CpuSeconds();
    const Clock::time_point wall0 = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        const std::vector<uint8_t> rq =
            Zelmar::Frame::BuildReadRequest(static_cast<uint8_t>(i), 0x8000, 32);
        const Clock::time_point sent = Clock::now();
        if (::write(fd, rq.data(), rq.size()) != static_cast<ssize_t>(rq.size())) break;
        size_t got = 0, firstChunk = 0;
        Clock::time_point first{}, last{};
        // The answer is 38 bytes long. Reading stops early on a 2 s poll timeout or a failed read.
        // The variable first records when the first chunk arrived, and last records when the
        // latest byte arrived.
        while (got < 38) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0) break;
            uint8_t buf[64];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) break;
            if (got == 0) {
                first = Clock::now();
                firstChunk = static_cast<size_t>(n);
            }
            got += static_cast<size_t>(n);
            last = Clock::now();
        }
        // A short answer ends the measurement, so the medians cover only the rounds that
        // completed.
        if (got != 38) {
            std::printf("  answer %d incomplete: %zu bytes\n", i, got);
            break;
        }
        // If the first chunk held 1 byte and the remaining 37 took 38.5 ms, the spacing is about
        // 1040 µs per byte. When the whole answer arrives in one chunk, no spacing sample is
        // taken.
        exchange.push_back(std::chrono::duration<double, std::milli>(last - sent).count());
        // The bytes after the first chunk took (last − first).
        if (firstChunk < 38)
            spacing.push_back(std::chrono::duration<double, std::micro>(last - first).count() /
                              static_cast<double>(38 - firstChunk));
    }
    const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
    const double cpu = CpuSeconds() - cpu0;
    ::close(fd);
    sim.Stop();
    // The vector is copied and sorted, and the median is its middle element (the upper one for an
    // even count). An empty vector yields 0.
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    Figures f;
    f.exchangeMs = median(exchange);
    // The 49 bytes are the 11 request bytes plus the 38 answer bytes, at 10 bits each. At 9600
    // baud that is about 51.04 ms.
    f.wireMs = 49 * 10.0 / baud * 1000;
    f.byteUs = median(spacing);
    // RUSAGE_SELF covers the whole process, so the in-process simulator's pacing is counted
    // together with the reading loop.
    f.cpuPercent = 100.0 * cpu / wall;
    return f;
}

}  // namespace

int main() {
    char templ[] = "/tmp/zelmar-sim-bench-XXXXXX";
    const char* folder = ::mkdtemp(templ);
    if (!folder) return 1;
    std::printf("%8s %12s %10s %7s %12s %10s %7s %6s\n", "baud", "exchange ms", "wire ms", "ratio",
                "byte us", "10/B us", "ratio", "cpu %");
    for (uint32_t baud : {9600u, 19200u, 38400u, 57600u, 115200u}) {
        // Slow rates run fewer rounds because each exchange takes longer, about 51 ms at 9600
        // baud.
        const int rounds = baud <= 19200 ? 60 : 150;
        const Figures f = Measure(baud, rounds, folder);
        // The expected byte time is 10 bits × 10⁶ µs / baud. At 9600 baud that is about 1041.7 µs.
        const double byteUs = 1e7 / baud;
        std::printf("%8u %12.2f %10.2f %7.3f %12.1f %10.1f %7.3f %6.1f\n", baud, f.exchangeMs,
                    f.wireMs, f.exchangeMs / f.wireMs, f.byteUs, byteUs, f.byteUs / byteUs,
                    f.cpuPercent);
    }
    ::rmdir(folder);
    return 0;
}
