#include "wire_pacing.h"

#include <algorithm>
#include <cmath>

namespace zelmar::sim {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

nanoseconds WireTime(size_t bytes, uint32_t baud) {
    if (baud == 0) return nanoseconds(0);
    return nanoseconds(std::llround(static_cast<double>(bytes) * 1e10 / baud));
}

std::vector<WirePiece> PlanAnswer(size_t n, size_t requestSize,
                                  std::chrono::steady_clock::time_point requestAt,
                                  std::chrono::steady_clock::time_point now, const Pacing& p,
                                  bool split) {
    std::vector<WirePiece> plan;
    if (n == 0) return plan;
    const auto start =
        std::max(requestAt + WireTime(requestSize, p.baud) + milliseconds(p.latencyMs), now);
    const nanoseconds gap = milliseconds(p.splitGapMs);
    const size_t half = split ? std::max<size_t>(1, n / 2) : n;
    if (!p.baud) {
        plan.push_back({0, half, start});
        if (half < n) plan.push_back({half, n, start + gap});
        return plan;
    }
    // Against absolute deadlines, so the pacing does not drift.
    const size_t chunk = std::max<size_t>(1, p.baud / 10 / 1000);
    for (size_t i = 0; i < n;) {
        size_t j = std::min(n, i + chunk);
        if (i < half && j > half) j = half;
        const nanoseconds pause = j > half ? gap : nanoseconds(0);
        plan.push_back({i, j, start + WireTime(j, p.baud) + pause});
        i = j;
    }
    return plan;
}

}  // namespace zelmar::sim
