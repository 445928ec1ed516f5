/*
 * Computes when each slice of an answer should be written. PlanOnWire gives each piece an absolute
 * deadline from its wire time after the request and the latency, with gaps between split parts.
 * AtTicks then moves each piece to the next tick of the adapter's period, merging contiguous
 * pieces that land on one tick.
 */
#include "wire_pacing.h"

#include <algorithm>
#include <cmath>

namespace zelmar::sim {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

nanoseconds WireTime(size_t bytes, uint32_t baud) {
    if (baud == 0) return nanoseconds(0);
    // Ten bits a byte: 7 bytes at 9600 baud take 7e10 / 9600 ≈ 7 291 667 ns.
    return nanoseconds(std::llround(static_cast<double>(bytes) * 1e10 / baud));
}

namespace {

// When each piece leaves the wire.
std::vector<WirePiece> PlanOnWire(size_t n, size_t requestSize,
                                  std::chrono::steady_clock::time_point requestAt,
                                  std::chrono::steady_clock::time_point now, const Pacing& p,
                                  bool split) {
    std::vector<WirePiece> plan;
    if (n == 0) return plan;
    const auto start =
        std::max(requestAt + WireTime(requestSize, p.baud) + milliseconds(p.latencyMs), now);
    const nanoseconds gap = milliseconds(p.splitGapMs);
    // A split answer has at least 2 parts, never more than its bytes; 7 bytes in 2 parts gives [0,
    // 3) and [3, 7).
    const size_t parts = split ? std::min<size_t>(std::max<uint32_t>(p.splitParts, 2), n) : 1;
    // Part k holds bytes [partStart(k), partStart(k + 1)) and waits k gaps.
    auto partStart = [n, parts](size_t k) { return n * k / parts; };
    if (!p.baud) {
        for (size_t k = 0; k < parts; ++k)
            plan.push_back({partStart(k), partStart(k + 1), start + gap * static_cast<int64_t>(k)});
        return plan;
    }
    // Against absolute deadlines, so the pacing does not drift.
    const size_t chunk = std::max<size_t>(1, p.baud / 10 / 1000);
    size_t part = 0;
    for (size_t i = 0; i < n;) {
        while (i >= partStart(part + 1)) ++part;
        const size_t j = std::min({n, i + chunk, partStart(part + 1)});
        // Each piece is due when its last byte would have left the wire, plus one gap for each
        // earlier part.
        plan.push_back({i, j, start + WireTime(j, p.baud) + gap * static_cast<int64_t>(part)});
        i = j;
    }
    return plan;
}

// The pieces handed on at the ticks of the chunk period instead of when they are due.
std::vector<WirePiece> AtTicks(const std::vector<WirePiece>& plan, const Pacing& p) {
    if (p.chunkMs == 0) return plan;
    const nanoseconds period = milliseconds(p.chunkMs);
    auto tick = [&](std::chrono::steady_clock::time_point at) {
        const nanoseconds since = at - p.chunkOrigin;
        if (since <= nanoseconds(0)) return p.chunkOrigin;
        // Rounds up to a multiple of the period; with 16 ms, a piece due at 20 ms goes at 32 ms,
        // while one due at exactly 16 ms keeps that time.
        return p.chunkOrigin + (since + period - nanoseconds(1)) / period * period;
    };
    std::vector<WirePiece> out;
    for (const WirePiece& w : plan) {
        const auto at = tick(w.at);
        if (!out.empty() && out.back().at == at && out.back().last == w.first)
            out.back().last = w.last;
        else
            out.push_back({w.first, w.last, at});
    }
    return out;
}

}  // namespace

std::vector<WirePiece> PlanAnswer(size_t n, size_t requestSize,
                                  std::chrono::steady_clock::time_point requestAt,
                                  std::chrono::steady_clock::time_point now, const Pacing& p,
                                  bool split) {
    return AtTicks(PlanOnWire(n, requestSize, requestAt, now, p, split), p);
}

}  // namespace zelmar::sim
