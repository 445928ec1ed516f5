#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "link/zelmar_frame.h"

namespace zelmar::sim {

// The instrument's side of the frame protocol: requests in, answers out. The frames, the
// command codes and the sealing are the program's own (link/zelmar_frame.h).

// Status codes of the 7-byte status answer besides 0 (done): this instrument's refusals.
constexpr uint8_t kStatusRefused = 1;     // default code of a refused address range
constexpr uint8_t kStatusBadRead = 2;     // flash read with a count not 2-32, or off the image
constexpr uint8_t kStatusBadValue = 3;    // clock value that is not a valid BCD time or date
constexpr uint8_t kStatusBadPayload = 4;  // payload length wrong for the command

// The shortest request carries no payload (7 bytes); no command of the instrument takes more
// than a few bytes, so a length byte beyond this is taken for noise.
constexpr size_t kMinRequestSize = Zelmar::Frame::kRequestOverhead;
constexpr size_t kMaxRequestSize = 64;

struct Request {
    std::vector<uint8_t> frame;  // the whole frame as received
    std::chrono::steady_clock::time_point firstByteAt;
    uint8_t Number() const { return frame[Zelmar::Frame::kNumberAt]; }
    uint8_t Command() const { return frame[Zelmar::Frame::kCommandAt]; }
    const uint8_t* Payload() const { return frame.data() + Zelmar::Frame::kRequestPayloadAt; }
    size_t PayloadSize() const { return frame.size() - Zelmar::Frame::kRequestOverhead; }
};

// Collects request frames from a byte stream that may hold noise: looks for A5 A0, takes the
// length byte, waits for the whole frame and checks its CRC. A frame with an impossible length
// or a bad CRC is dropped by its first byte only, so a real frame that began inside it is
// still found.
class RequestAssembler {
public:
    // Pending bytes older than this are dropped when new bytes arrive.
    static constexpr std::chrono::milliseconds kStaleAfter{100};

    enum class Outcome { Frame, BadFrame, NeedMore };
    struct Result {
        Outcome outcome = Outcome::NeedMore;
        Request request;               // Frame
        std::vector<uint8_t> dropped;  // BadFrame: the bytes of the rejected frame
    };

    void Feed(const uint8_t* data, size_t count, std::chrono::steady_clock::time_point at);
    // The next complete frame, a rejected one, or NeedMore. Call until NeedMore.
    Result Next();
    // Bytes thrown away while looking for the start of a frame (not counting bad frames).
    uint64_t SkippedBytes() const { return skipped_; }
    size_t Pending() const { return bytes_.size(); }
    void Clear();

private:
    struct Byte {
        uint8_t value;
        std::chrono::steady_clock::time_point at;
    };
    std::deque<Byte> bytes_;
    uint64_t skipped_ = 0;
};

// "A5 A0 09 …": upper-case hexadecimal, one blank between bytes.
std::string HexBytes(const std::vector<uint8_t>& bytes);

}  // namespace zelmar::sim
