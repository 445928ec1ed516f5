/*
 * Turns a noisy byte stream into checked request frames. Feed appends timestamped bytes, first
 * dropping a stalled partial frame. Next, called until NeedMore, resynchronises on the two start
 * marks, reads the length byte and checks the CRC. HexBytes formats bytes for the log.
 */
#include "wire_frames.h"

#include "frame/format.h"
#include "frame/my_exception.h"

namespace zelmar::sim {

void RequestAssembler::Feed(const uint8_t* data, size_t count,
                            std::chrono::steady_clock::time_point at) {
    // Like the instrument's receiver, forget a frame that stalled: otherwise a stray length
    // byte would swallow the next real request.
    if (!bytes_.empty() && at - bytes_.back().at > kStaleAfter) {
        // The comparison is with the newest pending byte, so a slow frame survives as long as each
        // gap stays within 100 ms; dropped bytes count as skipped.
        skipped_ += bytes_.size();
        bytes_.clear();
    }
    for (size_t i = 0; i < count; ++i) bytes_.push_back({data[i], at});
}

void RequestAssembler::Clear() {
    bytes_.clear();
}

RequestAssembler::Result RequestAssembler::Next() {
    Result r;
    // Resynchronise on A5 A0.
    while (!bytes_.empty() &&
           (bytes_[0].value != Zelmar::Frame::kRequestMark0 ||
            (bytes_.size() > 1 && bytes_[1].value != Zelmar::Frame::kRequestMark1))) {
        // A lone first mark with no second byte yet stays, since the frame may still be arriving.
        bytes_.pop_front();
        ++skipped_;
    }
    if (bytes_.size() < 3) return r;
    // A length byte of 5 gives 5 + 2 = 7 bytes in the frame.
    const size_t n = static_cast<size_t>(bytes_[Zelmar::Frame::kLengthAt].value) + 2;
    if (n < kMinRequestSize || n > kMaxRequestSize) {
        r.outcome = Outcome::BadFrame;
        r.dropped = {bytes_[0].value, bytes_[1].value, bytes_[2].value};
        // Only the first byte goes, so a real frame starting inside the rejected bytes is found on
        // a later call.
        bytes_.pop_front();
        return r;
    }
    if (bytes_.size() < n) return r;
    std::vector<uint8_t> frame(n);
    for (size_t i = 0; i < n; ++i) frame[i] = bytes_[i].value;
    if (!Zelmar::Frame::CrcOk(frame.data(), frame.size())) {
        r.outcome = Outcome::BadFrame;
        r.dropped = std::move(frame);
        bytes_.pop_front();
        return r;
    }
    r.outcome = Outcome::Frame;
    r.request.firstByteAt = bytes_[0].at;
    r.request.frame = std::move(frame);
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(n));
    return r;
}

std::string HexBytes(const std::vector<uint8_t>& bytes) {
    std::string s;
    s.reserve(bytes.size() * 3);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i) s += ' ';
        // {0xA5, 0x0A} gives "A5 0A".
        s += Format("%02X", bytes[i]);
    }
    return s;
}

}  // namespace zelmar::sim
