#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The instrument's frames as both ends of the line build them: the codec of the program and
// the virtual instrument share these facts, so they cannot drift apart.
//
// Request: A5 A0 <n-2> <number> <code> <payload…> <CRC hi> <CRC lo>
// Answer:  5A 5x <n-2> <number> <payload…> <CRC hi> <CRC lo>
//
// The CRC (link/crc16.h) covers every byte before it; over a whole frame it gives 0.
namespace Zelmar::Frame {

// The three commands the program sends.
constexpr uint8_t kCmdReadFlash = 0x42;  // payload: address bits 23-16, 15-8, 7-0, count - 1
constexpr uint8_t kCmdSetTime = 0x33;    // payload: BCD hours, minutes, seconds
constexpr uint8_t kCmdSetDate = 0x35;    // payload: BCD year - 2000, month, day

constexpr uint8_t kRequestMark0 = 0xA5;
constexpr uint8_t kRequestMark1 = 0xA0;
constexpr uint8_t kAnswerMark0 = 0x5A;
constexpr uint8_t kAnswerMark1 = 0x50;  // only the high nibble (5) is examined

// Byte positions of the header.
constexpr size_t kLengthAt = 2;  // n - 2
constexpr size_t kNumberAt = 3;  // the request number, echoed by the answer
constexpr size_t kCommandAt = 4;
constexpr size_t kRequestPayloadAt = 5;
constexpr size_t kAnswerPayloadAt = 4;

constexpr size_t kCrcSize = 2;
constexpr size_t kRequestOverhead = kRequestPayloadAt + kCrcSize;  // 7
constexpr size_t kAnswerOverhead = kAnswerPayloadAt + kCrcSize;    // 6
// The length byte holds n - 2.
constexpr size_t kMaxFrameSize = 255 + 2;

// A 7-byte answer carries one status byte: 0 done, anything else the instrument's error code.
constexpr size_t kStatusAnswerSize = kAnswerOverhead + 1;
constexpr uint8_t kStatusDone = 0;

// A flash read fetches 2 to 32 bytes.
constexpr uint32_t kFlashReadMin = 2;
constexpr uint32_t kFlashReadMax = 32;

// Whether a byte starts an answer's second marker (high nibble 5).
constexpr bool IsAnswerMark1(uint8_t b) {
    return (b >> 4) == (kAnswerMark1 >> 4);
}

// The length of a frame as its own length byte says; `head` holds at least 3 bytes.
constexpr size_t FrameLengthOf(const uint8_t* head) {
    return static_cast<size_t>(head[kLengthAt]) + 2;
}

// Writes the CRC of the bytes before the last two into the last two (high byte first).
void SealCrc(std::vector<uint8_t>& frame);
// True when the CRC over the whole frame, its own CRC included, is 0.
bool CrcOk(const uint8_t* frame, size_t size);

// Whole frames, header and CRC in place.
std::vector<uint8_t> BuildRequest(uint8_t number, uint8_t code, const uint8_t* payload,
                                  size_t count);
std::vector<uint8_t> BuildAnswer(uint8_t number, const uint8_t* payload, size_t count);
std::vector<uint8_t> BuildStatusAnswer(uint8_t number, uint8_t status);
inline std::vector<uint8_t> BuildRequest(uint8_t number, uint8_t code,
                                         const std::vector<uint8_t>& payload) {
    return BuildRequest(number, code, payload.data(), payload.size());
}

// The payload of a flash read of `count` bytes at `addr`.
std::vector<uint8_t> ReadFlashPayload(uint32_t addr, uint32_t count);
// The address and byte count a flash read's payload asks for (payload of 4 bytes).
uint32_t ReadFlashAddress(const uint8_t* payload);
uint32_t ReadFlashCount(const uint8_t* payload);
// The whole flash-read request.
std::vector<uint8_t> BuildReadRequest(uint8_t number, uint32_t addr, uint32_t count);

}  // namespace Zelmar::Frame
