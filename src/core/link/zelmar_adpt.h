#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "link/crc16.h"
#include "link/frame_rules.h"
#include "link/zelmar_frame.h"

class MasterSlaveIOImpl;

// The codec's rules for the exchange: a sound answer to the request just sent (a refusal with
// an error code is one), a late answer to an earlier request, or bytes to reject.
class ZelmarAnswerRules : public FrameRules {
public:
    Verdict Judge(const uint8_t* request, size_t requestSize, const uint8_t* answer,
                  size_t answerSize) const override;
    // From the length byte of an answer's header (5A 5x <n-2>); 0 for bytes that do not start
    // an answer and for a length shorter than the shortest answer.
    size_t FrameLength(const uint8_t* bytes, size_t size) const override;
    // 5A, or 5A 5x.
    bool BeginsHeader(const uint8_t* bytes, size_t size) const override;
    // A status answer (7 bytes) to any request; a flash read's count + 6.
    bool IsAnswerLength(const uint8_t* request, size_t requestSize, size_t length) const override;
};

// The instrument's frame codec: packs a command and its payload into a request frame with the
// running request number and CRC, has it exchanged, and checks the answer. The answer's
// payload is read in place from the exchange's receive buffer. The frame layout is
// link/zelmar_frame.h.
class ZelmarAdpt {
public:
    explicit ZelmarAdpt(MasterSlaveIOImpl& link) : link_(link) {}
    ZelmarAdpt(const ZelmarAdpt&) = delete;
    ZelmarAdpt& operator=(const ZelmarAdpt&) = delete;

    // An answer that fails its checks is asked for again as often as the link's retry setting
    // allows; an instrument's error code is an answer and raises at once.
    void Request(uint8_t code, const std::vector<uint8_t>& payload);
    // The last answer's payload (byte 4 on), null / 0 when it had fewer than 7 bytes.
    const uint8_t* AnswerData() const;
    size_t AnswerSize() const;

    // The number the next request will carry.
    uint8_t NextRequestNumber() const { return number_; }

    // The request frame for a command, as Request() sends it.
    static std::vector<uint8_t> BuildFrame(uint8_t number, uint8_t code,
                                           const std::vector<uint8_t>& payload);
    // Raises the first failing answer check for a request numbered `number`: length, marker,
    // length byte, CRC, request number, then the instrument's error code.
    static void CheckAnswer(const uint8_t* answer, size_t n, uint8_t number);
    // Whether `answer` carries the number of a request sent before the one numbered `number`:
    // the half of the number circle behind it.
    static bool IsEarlierNumber(uint8_t answer, uint8_t number);

    static const ZelmarAnswerRules& Rules();

    // What an answer that does not begin 5A 5x fails with (a plain MyException).
    static constexpr const char* kMarkerMismatch = "несовпадение маркера 0x5A5x!";

    MasterSlaveIOImpl& Link() { return link_; }

private:
    MasterSlaveIOImpl& link_;
    uint8_t number_ = 0;
};
