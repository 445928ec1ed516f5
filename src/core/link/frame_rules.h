#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/my_exception.h"

// What the exchange may ask about the bytes it collected, without knowing what a frame looks
// like: the frame codec answers. The exchange only acts on the verdict.
class FrameRules {
public:
    struct Verdict {
        enum class Kind {
            // A complete, sound answer to the request (an instrument's refusal included): the
            // first `frameSize` bytes; anything after them is dropped.
            Answer,
            // Not an answer to take: cut short, corrupted, noise. Treated like a missing one.
            Rejected,
            // A sound answer to an earlier request that came late: its bytes (the first
            // `frameSize` of the collected ones) are dropped and collecting goes on.
            Late,
        };
        Kind kind = Kind::Answer;
        size_t frameSize = 0;  // Answer and Late
        // Rejected and Late: why, in the check's own words; raised when no attempt is left.
        MyExceptionPtr reason;
    };

    virtual ~FrameRules() = default;

    // Judges the bytes collected so far (size > 0) against the request just sent.
    virtual Verdict Judge(const uint8_t* request, size_t requestSize, const uint8_t* answer,
                          size_t answerSize) const = 0;

    // How many bytes the frame that begins `bytes` has, as its own header says; 0 while that
    // cannot be told (too few bytes yet, no frame start, a length no frame can have). The
    // exchange may end collecting once that many bytes are in, instead of waiting for the
    // line to fall silent.
    virtual size_t FrameLength(const uint8_t* /*bytes*/, size_t /*size*/) const { return 0; }
    // Whether the bytes are the start of a frame's header, too short yet to tell its length:
    // its rest is awaited like that of a frame that announced a length.
    virtual bool BeginsHeader(const uint8_t* /*bytes*/, size_t /*size*/) const { return false; }

    // Whether an answer to the request may be `length` bytes long. Only then is the rest of a
    // frame whose header announced that length awaited past a pause of the line (up to the
    // answer timeout): a USB adapter hands an answer on in pieces, a length byte spoilt on the
    // line announces bytes that never come.
    virtual bool IsAnswerLength(const uint8_t* /*request*/, size_t /*requestSize*/,
                                size_t /*length*/) const {
        return false;
    }
};
