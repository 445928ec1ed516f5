#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelmar::sim {

// The line's byte timing, as the instrument's answer meets it: the request's own bytes take
// their wire time from the first one on, the answer starts after the last of them and the
// turnaround, and its bytes follow at the baud rate (8N1, ten bits a byte). Plain arithmetic:
// the serving thread sleeps and writes by the plan.

struct Pacing {
    uint32_t baud = 0;  // 0: no byte timing, the answer goes out at once
    uint32_t latencyMs = 0;
    uint32_t splitGapMs = 50;
    uint32_t splitParts = 2;  // a split answer's parts (2 or more)
    // A USB adapter's way: what has come off the wire is handed on only at the ticks of a fixed
    // period (an FTDI chip's latency timer, 16 ms by default), counted from `chunkOrigin`. 0:
    // every piece as soon as it is there.
    uint32_t chunkMs = 0;
    std::chrono::steady_clock::time_point chunkOrigin{};
};

// Bytes [first, last) of the answer go out at `at`.
struct WirePiece {
    size_t first = 0;
    size_t last = 0;
    std::chrono::steady_clock::time_point at;
};

std::chrono::nanoseconds WireTime(size_t bytes, uint32_t baud);

// The plan for an answer of `size` bytes to a request of `requestSize` bytes whose first byte
// came at `requestAt`, not earlier than `now`. With byte timing the answer goes in chunks of
// about a millisecond of wire time, each when its last byte would have left the wire; a split
// answer goes in `splitParts` parts of about equal size with a pause of `splitGapMs` after each
// but the last. With a chunk period, the pieces are then gathered at its ticks: bytes due between
// two ticks go out together at the later one.
std::vector<WirePiece> PlanAnswer(size_t size, size_t requestSize,
                                  std::chrono::steady_clock::time_point requestAt,
                                  std::chrono::steady_clock::time_point now, const Pacing& pacing,
                                  bool split);

}  // namespace zelmar::sim
