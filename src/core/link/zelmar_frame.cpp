/*
 * Builds and checks the instrument's request and answer frames. Each builder hands Framed a
 * payload and the position it starts at, and Framed writes the two marks, the length byte n - 2
 * and the request number, then has SealCrc write the CRC last. CrcOk accepts a frame whose CRC,
 * run over every byte including its own two CRC bytes, comes out 0. The flash-read helpers pack
 * and unpack the 4-byte read payload.
 */
#include "link/zelmar_frame.h"

#include <algorithm>

#include "frame/my_exception.h"
#include "link/crc16.h"

namespace Zelmar::Frame {

namespace {

// Header and CRC around a payload already placed at `payloadAt`.
std::vector<uint8_t> Framed(uint8_t mark0, uint8_t mark1, uint8_t number, size_t payloadAt,
                            const uint8_t* payload, size_t count) {
    // n is the whole frame. For example, a request whose code is followed by 2 payload bytes
    // arrives here with count 3 at kCommandAt 4, so n = 4 + 3 + 2 = 9 and the length byte is 7.
    const size_t n = payloadAt + count + kCrcSize;
    // The length byte holds n - 2 in one byte, so a frame may have at most 257 bytes.
    MY_CHECK_TEXT(n <= kMaxFrameSize, "n<=kMaxFrameSize");
    std::vector<uint8_t> f(n);
    f[0] = mark0;
    f[1] = mark1;
    f[kLengthAt] = static_cast<uint8_t>(n - 2);
    f[kNumberAt] = number;
    if (count) std::copy_n(payload, count, f.begin() + static_cast<std::ptrdiff_t>(payloadAt));
    // Runs last, so the CRC covers the finished header and payload.
    SealCrc(f);
    return f;
}

}  // namespace

void SealCrc(std::vector<uint8_t>& frame) {
    // There must be room for the two CRC bytes and at least one byte before them, and the size
    // must fit the 16-bit length that Crc16 takes.
    MY_CHECK_TEXT(frame.size() >= kCrcSize + 1 && frame.size() <= 0xFFFF, "frame size");
    const uint16_t crc = Crc16(frame.data(), static_cast<uint16_t>(frame.size() - kCrcSize));
    frame[frame.size() - 2] = static_cast<uint8_t>(crc >> 8);
    frame[frame.size() - 1] = static_cast<uint8_t>(crc & 0xFF);
}

bool CrcOk(const uint8_t* frame, size_t size) {
    return size >= kCrcSize && size <= 0xFFFF && Crc16(frame, static_cast<uint16_t>(size)) == 0;
}

std::vector<uint8_t> BuildRequest(uint8_t number, uint8_t code, const uint8_t* payload,
                                  size_t count) {
    // The 7 bytes of request overhead plus the payload must fit in 257, which allows at most 250
    // payload bytes.
    MY_CHECK_TEXT(count + kRequestOverhead <= kMaxFrameSize, "payload.size()<=250");
    // The command code becomes the first byte of the framed payload, so Framed puts it at
    // kCommandAt and the caller's bytes from kRequestPayloadAt on.
    std::vector<uint8_t> p(count + 1);
    p[0] = code;
    if (count) std::copy_n(payload, count, p.begin() + 1);
    return Framed(kRequestMark0, kRequestMark1, number, kCommandAt, p.data(), p.size());
}

std::vector<uint8_t> BuildAnswer(uint8_t number, const uint8_t* payload, size_t count) {
    // An answer carries at least one payload byte. A status answer has exactly one, which makes 7
    // bytes in all.
    MY_CHECK(count >= 1 && count + kAnswerOverhead <= kMaxFrameSize);
    return Framed(kAnswerMark0, kAnswerMark1, number, kAnswerPayloadAt, payload, count);
}

std::vector<uint8_t> BuildStatusAnswer(uint8_t number, uint8_t status) {
    return BuildAnswer(number, &status, 1);
}

std::vector<uint8_t> ReadFlashPayload(uint32_t addr, uint32_t count) {
    // The count travels as count - 1 in a single byte, so only 1 to 256 can be sent.
    MY_CHECK(count >= 1 && count <= 256);
    // Address bits 23-16, 15-8 and 7-0, with any higher bits dropped. For example, addr 0x012345
    // with count 32 gives 01 23 45 1F.
    return {static_cast<uint8_t>(addr >> 16), static_cast<uint8_t>(addr >> 8),
            static_cast<uint8_t>(addr), static_cast<uint8_t>(count - 1)};
}

std::vector<uint8_t> BuildReadRequest(uint8_t number, uint32_t addr, uint32_t count) {
    return BuildRequest(number, kCmdReadFlash, ReadFlashPayload(addr, count));
}

uint32_t ReadFlashAddress(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
}

uint32_t ReadFlashCount(const uint8_t* p) {
    // Undoes the count - 1 of ReadFlashPayload, so a byte 1F reads as 32.
    return static_cast<uint32_t>(p[3]) + 1;
}

}  // namespace Zelmar::Frame
