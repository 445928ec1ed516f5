/*
 * Produces the instrument's answer frames from the flash image and a clock offset, with the PC's
 * time passed in on each call. Answer dispatches on the command. Flash reads are checked for
 * count, image bounds and refused ranges before data is copied. Set-time and set-date each replace
 * one half of the instrument's current date-time and store the result as a millisecond offset from
 * the PC clock.
 */
#include "instrument.h"

#include <cmath>

#include "frame/my_exception.h"

namespace zelmar::sim {

namespace {

namespace F = Zelmar::Frame;

// Strict packed BCD: both nibbles 0…9.
bool FromBcd(uint8_t b, int& v) {
    // 0x59 decodes to 59, and 0x5A is rejected.
    if ((b >> 4) > 9 || (b & 0x0F) > 9) return false;
    v = (b >> 4) * 10 + (b & 0x0F);
    return true;
}

int64_t OffsetMs(TDateTime t, TDateTime pcNow) {
    // TDateTime counts days, so the difference is scaled to milliseconds and rounded to the
    // nearest one.
    return std::llround((t - pcNow) * kMSecsPerDay);
}

}  // namespace

std::vector<uint8_t> Instrument::Answer(const Request& rq, TDateTime pcNow) {
    switch (rq.Command()) {
        case F::kCmdReadFlash:
            if (rq.PayloadSize() != 4) return F::BuildStatusAnswer(rq.Number(), kStatusBadPayload);
            return ReadFlash(rq.Number(), rq.Payload());
        case F::kCmdSetTime:
        case F::kCmdSetDate:
            return SetClockPart(rq, pcNow);
        default:
            return {};
    }
}

std::vector<uint8_t> Instrument::ReadFlash(uint8_t number, const uint8_t* p) {
    const uint32_t addr = F::ReadFlashAddress(p);
    const uint32_t count = F::ReadFlashCount(p);
    // The count is checked before Contains, so Contains only ever sees counts in the 2…32 frame
    // range.
    if (count < F::kFlashReadMin || count > F::kFlashReadMax || !FlashImage::Contains(addr, count))
        return F::BuildStatusAnswer(number, kStatusBadRead);
    // The ranges overlap when the read starts before the range ends and the range starts before
    // the read ends. With range {100, 1} and a read at 90 of 16 bytes, 90 < 101 and 100 < 106, so
    // it is refused. The first matching range's code wins.
    for (const RefusedRange& r : refused_)
        if (addr < r.first + r.count && r.first < addr + count)
            return F::BuildStatusAnswer(number, r.code);
    uint8_t data[F::kFlashReadMax];
    image_.Read(addr, data, count);
    return F::BuildAnswer(number, data, count);
}

std::vector<uint8_t> Instrument::SetClockPart(const Request& rq, TDateTime pcNow) {
    const uint8_t number = rq.Number();
    if (rq.PayloadSize() != 3) return F::BuildStatusAnswer(number, kStatusBadPayload);
    const uint8_t* p = rq.Payload();
    int a, b, c;
    if (!FromBcd(p[0], a) || !FromBcd(p[1], b) || !FromBcd(p[2], c))
        return F::BuildStatusAnswer(number, kStatusBadValue);
    const TDateTime now = Clock(pcNow);
    TDateTime day, time;
    // For set-time, a, b and c are hour, minute and second, and the instrument's current date is
    // kept. For set-date, they are year-2000, month and day, and the current time of day is kept.
    if (rq.Command() == F::kCmdSetTime) {
        day = DatePart(now);
        if (!TryEncodeTime(a, b, c, 0, time)) return F::BuildStatusAnswer(number, kStatusBadValue);
    } else {
        time = TimePart(now);
        if (!TryEncodeDate(2000 + a, b, c, day))
            return F::BuildStatusAnswer(number, kStatusBadValue);
    }
    // The offset is recomputed from the PC's time, so later Clock calls advance with the PC clock
    // from the newly set value.
    clockOffsetMs_ = OffsetMs(day + time, pcNow);
    return F::BuildStatusAnswer(number, F::kStatusDone);
}

void Instrument::RefuseReads(const RefusedRange& range) {
    // Code 0 is refused because F::kStatusDone also answers successful set commands. A zero count
    // could never overlap any read.
    MY_CHECK(range.code != 0 && range.count > 0);
    refused_.push_back(range);
}

TDateTime Instrument::Clock(TDateTime pcNow) const {
    return pcNow + static_cast<double>(clockOffsetMs_) / kMSecsPerDay;
}

void Instrument::SetClock(TDateTime t, TDateTime pcNow) {
    clockOffsetMs_ = OffsetMs(t, pcNow);
}

}  // namespace zelmar::sim
