#pragma once

#include <cstdint>
#include <vector>

#include "flash_image.h"
#include "frame/date_time.h"
#include "scenario.h"
#include "wire_frames.h"

namespace zelmar::sim {

// The instrument's answers, and nothing else: no line, no thread, no clock of its own (the
// PC's time is handed in), so every answer can be checked from a table.
//
// 0x42 flash read (count 2-32 within the image) returns the bytes; 0x33 and 0x35 set the
// instrument's clock (kept as an offset to the PC clock) and return status 0. Refused: a read
// that touches a refused range gets the range's code; a read with another count or leaving the
// image gets kStatusBadRead; an invalid BCD time or date gets kStatusBadValue; a payload of the
// wrong length gets kStatusBadPayload. An unknown command gets no answer.
class Instrument {
public:
    explicit Instrument(FlashImage image = FlashImage()) : image_(std::move(image)) {}

    // The answer frame to a request whose CRC is correct; empty for an unknown command.
    std::vector<uint8_t> Answer(const Request& request, TDateTime pcNow);

    FlashImage& Image() { return image_; }
    const FlashImage& Image() const { return image_; }

    void RefuseReads(const RefusedRange& range);
    void ClearRefusals() { refused_.clear(); }

    // The instrument's clock: the PC's plus an offset that set-time and set-date change.
    TDateTime Clock(TDateTime pcNow) const;
    int64_t ClockOffsetMs() const { return clockOffsetMs_; }
    void SetClock(TDateTime t, TDateTime pcNow);

private:
    std::vector<uint8_t> ReadFlash(uint8_t number, const uint8_t* payload);
    std::vector<uint8_t> SetClockPart(const Request& request, TDateTime pcNow);

    FlashImage image_;
    std::vector<RefusedRange> refused_;
    int64_t clockOffsetMs_ = 0;
};

}  // namespace zelmar::sim
