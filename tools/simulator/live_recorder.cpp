/*
 * Advances the instrument's own logging on each tick. The instrument clock is cut to whole
 * minutes. When the minute changes, a minute record is written at the slots the flash descriptor
 * points to, plus an hour record when the hour also changes. The descriptor's addresses then step
 * to the next slot, wrapping at the end of the ring. FindDescriptorAddr scans the descriptor area
 * afresh on every tick, so a descriptor rewritten by other code is picked up. Readings come from
 * SmoothMeasurement, fed with the first byte of each cell context area.
 */
#include "live_recorder.h"

#include <array>
#include <cmath>

#include "device/record_layout.h"
#include "scenario.h"

namespace zelmar::sim {

namespace {

// Slot of `addr` in a ring, or -1 when the address is not a record of it.
int32_t SlotOf(uint32_t addr, uint32_t first, uint32_t last, uint32_t recordSize) {
    // An address before the ring, past its last record start or between record boundaries yields
    // -1. For example, with recordSize 16, first+32 is slot 2 and first+40 is -1.
    if (addr < first || addr > last || (addr - first) % recordSize != 0) return -1;
    return static_cast<int32_t>((addr - first) / recordSize);
}

}  // namespace

int64_t FindDescriptorAddr(const FlashImage& image) {
    // Slots are tried in order and the first one that passes IsDescriptor wins, so later
    // descriptors are never seen.
    for (uint32_t s = 0; s < flash::kDescriptorSlots; ++s) {
        const uint32_t a = flash::DescriptorSlotAddr(s);
        if (Zelmar::Layout::IsDescriptor(image.Data() + a)) return a;
    }
    return -1;
}

LiveRecorder::Appended LiveRecorder::Tick(FlashImage& image, TDateTime now) {
    Appended out;
    // now is in days. It becomes rounded milliseconds, then whole minutes; for example, 0.5 days
    // gives 43200000 ms, which is minute 720.
    const int64_t minute = std::llround(now * kMSecsPerDay) / 60000;
    // The first tick only notes the minute, so starting or resetting never appends a record for
    // the minute it began in.
    if (!started_) {
        started_ = true;
        lastMinute_ = minute;
        return out;
    }
    // Only inequality is checked, so a clock set to another minute in either direction also
    // appends.
    if (minute == lastMinute_) return out;
    // Integer division by 60 decides the hour. Minutes 119 and 120 lie in hours 1 and 2, so
    // stepping from one to the other writes an hour record.
    const bool newHour = minute / 60 != lastMinute_ / 60;
    lastMinute_ = minute;

    const int64_t desc = FindDescriptorAddr(image);
    // lastMinute_ has already moved, so a minute skipped for lack of a descriptor is never written
    // later.
    if (desc < 0) return out;
    const uint32_t d = static_cast<uint32_t>(desc);
    std::array<uint8_t, 4> types{};
    for (size_t i = 0; i < 4; ++i) types[i] = image.Byte(flash::kCellContext[i]);

    namespace L = Zelmar::Layout;
    const auto descriptorHalf = [&](const L::Field& f) { return L::Count(image.Data() + d, f); };
    // A minute address outside the minute ring or off a record boundary skips only the minute
    // record; the hour record below is still considered.
    const int32_t ms = SlotOf(descriptorHalf(L::Descriptor::kMinuteAddr), flash::kMinuteFirst,
                              flash::kMinuteLast, flash::kMinuteRecordSize);
    if (ms >= 0) {
        // The record is dated at the start of the minute, not at the exact instant now.
        const TDateTime t = static_cast<double>(minute) / 1440.0;
        // Keep the resolution of the record before, as the instrument keeps its setting.
        const int32_t prev = ms == 0 ? flash::kMinuteSlots - 1 : ms - 1;
        const uint32_t prevAddr = flash::MinuteSlotAddr(prev);
        // An erased previous record, as in a ring written for the first time, yields resolution 0.
        const uint8_t res = image.IsErased(prevAddr, flash::kMinuteRecordSize)
                                ? 0
                                : image.Byte(prevAddr + L::MinuteRecord::kResolution.offset);
        WriteMinuteRecord(image, ms, t, SmoothMeasurement(t, types), 0, res);
        // The descriptor is moved past the slot just written, wrapping from the last slot to slot
        // 0.
        const int32_t next = ms + 1 == flash::kMinuteSlots ? 0 : ms + 1;
        image.SetLong(d + L::Descriptor::kMinuteAddr.offset, flash::MinuteSlotAddr(next));
        out.minuteSlot = ms;
    }
    const int32_t hs = SlotOf(descriptorHalf(L::Descriptor::kHourAddr), flash::kHourFirst,
                              flash::kHourLast, flash::kHourRecordSize);
    if (newHour && hs >= 0) {
        // The record is dated at the start of the new hour; for example, minute 125 is dated
        // minute 120.
        const TDateTime t = static_cast<double>(minute / 60 * 60) / 1440.0;
        WriteHourRecord(image, hs, t, SmoothMeasurement(t, types));
        const int32_t next = hs + 1 == flash::kHourSlots ? 0 : hs + 1;
        image.SetLong(d + L::Descriptor::kHourAddr.offset, flash::HourSlotAddr(next));
        out.hourSlot = hs;
    }
    return out;
}

}  // namespace zelmar::sim
