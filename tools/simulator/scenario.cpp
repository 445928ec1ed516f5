/*
 * Builds flash images from declarative scenarios. A Scenario describes four cell contexts, an hour
 * ring and a minute ring (count, period, newest slot and per-slot overrides) and a descriptor.
 * BuildImage writes the cell contexts, then each ring through LayOut, then the descriptor into a
 * fresh FlashImage. Record values come from SmoothMeasurement, which depends only on time and cell
 * types, so the same scenario and end time give the same records. The live recorder calls it too,
 * so appended records continue the same curves. Most named scenarios are variations of the
 * realistic one.
 */
#include "scenario.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include "device/record_layout.h"
#include "frame/my_exception.h"
#include "wire_frames.h"

namespace zelmar::sim {

namespace {

constexpr double kMinutesPerDay = 1440.0;

int32_t Mod(int64_t v, int32_t n) {
    // The remainder is made non-negative, so Mod(-1, 10) is 9 and slot arithmetic wraps backwards
    // past slot 0.
    const int64_t r = v % n;
    return static_cast<int32_t>(r < 0 ? r + n : r);
}

namespace L = Zelmar::Layout;

// Date-times of a schedule are built from whole minutes so that they encode exactly.
TDateTime MinutesToDateTime(int64_t minutes) {
    return static_cast<double>(minutes) / kMinutesPerDay;
}
int64_t DateTimeToMinutes(TDateTime t) {
    // Rounding rather than truncating keeps a value a hair below a whole minute, from floating
    // error, on that minute.
    return std::llround(t * kMinutesPerDay);
}

// Checked packed BCD (the core's IntToBcd lives with the instrument operations, which the
// simulator does not link against on purpose).
uint8_t ToBcd(int value) {
    MY_CHECK(value >= 0 && value <= 99);
    // Each decimal digit gets its own nibble, so 45 becomes 0x45; values outside 0..99 raise.
    return static_cast<uint8_t>(value / 10 * 16 + value % 10);
}

// Writes the BCD date-time bytes a record has (an hour record has no minute byte).
void PutBcdDateTime(uint8_t* record, const L::DateTimeBytes& at, TDateTime t) {
    DateParts d;
    TimeParts tm;
    DecodeDateTime(t, d, tm);
    // Only two year digits are stored, counted from 2000.
    MY_CHECK_TEXT(d.year >= 2000 && d.year <= 2099, "year>=2000 && year<=2099");
    record[at.year] = ToBcd(d.year - 2000);
    record[at.month] = ToBcd(d.month);
    record[at.day] = ToBcd(d.day);
    record[at.hour] = ToBcd(tm.hour);
    // A negative minute offset marks a layout with no minute byte.
    if (at.minute >= 0) record[at.minute] = ToBcd(tm.minute);
}

// Shape of one channel around its type's usual reading.
struct ChannelShape {
    double base, amplitude;
};

ChannelShape ShapeOf(uint8_t type) {
    switch (type) {
        case 0:
            return {20.9, 0.15};  // O2, % vol
        case 1:
            return {4.0, 3.0};  // CO, mg/m3
        case 2:
            return {1.0, 0.6};  // NO
        case 3:
            return {0.3, 0.2};  // NO2
        case 4:
            return {0.8, 0.5};  // SO2
        case 5:
            return {0.5, 0.4};  // H2S
        case 6:
            return {0.4, 0.3};  // HCl
        case 7:
            return {2.0, 1.5};  // NH3
        case 8:
            return {0.1, 0.08};  // CL2
        case 9:
            return {0.05, 0.04};  // RSH
        default:
            // An unknown type gives a flat channel at zero.
            return {0.0, 0.0};
    }
}

using OverrideMap = std::map<int32_t, const RecordOverride*>;

bool InSpan(const RingSpec& ring, int32_t slots, int32_t slot) {
    // A slot belongs to the ring if it lies fewer than count steps behind the newest one, counting
    // backwards with wrap. With newest 2, count 5 and 10 slots, the ring covers 8, 9, 0, 1 and 2;
    // slot 7 is 5 behind and lies outside.
    return Mod(static_cast<int64_t>(NewestSlot(ring)) - slot, slots) < ring.count;
}

OverrideMap CheckRing(const RingSpec& ring, int32_t slots) {
    MY_CHECK(ring.count >= 0 && ring.count <= slots);
    MY_CHECK(ring.newestSlot >= -1 && ring.newestSlot < slots);
    // A period matters only when there are two or more records to space out.
    MY_CHECK(ring.count <= 1 || ring.periodMinutes >= 1);
    OverrideMap map;
    for (const RecordOverride& o : ring.overrides) {
        MY_CHECK(o.slot >= 0 && o.slot < slots);
        MY_CHECK_TEXT(InSpan(ring, slots, o.slot), "override slot holds a record of the ring");
        // A later override of the same slot replaces the earlier one. The map points into
        // ring.overrides, so it is valid only while ring lives.
        map[o.slot] = &o;
    }
    return map;
}

// Calls write(slot, dateTime, override or null) for every record, oldest first; erased
// records are skipped but keep their place in the schedule.
template <class WriteFn>
void LayOut(const RingSpec& ring, int32_t slots, WriteFn write) {
    const OverrideMap overrides = CheckRing(ring, slots);
    const int64_t firstMinute = DateTimeToMinutes(ring.first);
    TDateTime prev = 0.0;
    for (int32_t k = 0; k < ring.count; ++k) {
        const int32_t slot = RecordSlot(ring, slots, k);
        auto it = overrides.find(slot);
        const RecordOverride* o = it == overrides.end() ? nullptr : it->second;
        // The date follows the position k, not the slot. For example, with first at 10:00 and a
        // period of 60, k=2 is dated 12:00.
        TDateTime t = MinutesToDateTime(firstMinute + static_cast<int64_t>(k) * ring.periodMinutes);
        if (o && o->dateTime) t = *o->dateTime;
        // sameAsPrevious wins over an explicit dateTime. On the oldest record it does nothing,
        // since that record has no predecessor.
        if (o && o->sameAsPrevious && k > 0) t = prev;
        // prev is updated before the erased check, so a following sameAsPrevious copies the date
        // an erased record would have had.
        prev = t;
        if (o && o->erased) continue;
        write(slot, t, o);
    }
}

}  // namespace

int32_t NewestSlot(const RingSpec& ring) {
    // newestSlot -1 stands for an unwrapped ring whose newest record sits at slot count-1.
    return ring.newestSlot >= 0 ? ring.newestSlot : ring.count - 1;
}

int32_t DescriptorSlot(const RingSpec& ring, int32_t slots) {
    // The descriptor points descriptorOffset slots past the newest record, wrapping; for example,
    // newest 9 with offset 1 in 10 slots gives slot 0.
    return Mod(static_cast<int64_t>(NewestSlot(ring)) + ring.descriptorOffset, slots);
}

int32_t RecordSlot(const RingSpec& ring, int32_t slots, int32_t k) {
    // k=0 is the oldest record. With count 5, newest 2 and 10 slots, k=0 is at slot 8 and k=4 at
    // slot 2.
    return Mod(static_cast<int64_t>(NewestSlot(ring)) - (ring.count - 1 - k), slots);
}

Measurement SmoothMeasurement(TDateTime t, const std::array<uint8_t, 4>& cellTypes) {
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    // The fraction of the day; for example, t = 1.75 gives 0.75, which is 18:00.
    const double dayPhase = t - std::floor(t);
    Measurement m;
    // Warmest in the afternoon, with a slower drift over a few days.
    m.temperature =
        19.0 + 4.0 * std::sin(kTwoPi * (dayPhase - 0.375)) + 1.0 * std::sin(kTwoPi * t / 3.7);
    // A slow weekly discharge with a small ripple.
    const double week = t / 7.0 - std::floor(t / 7.0);
    // Within each 7-day span of t, the battery value falls from 4150 toward 3900, then jumps back,
    // with a ±10 ripple six times a day.
    m.battery = 4150.0 - 250.0 * week + 10.0 * std::sin(kTwoPi * t * 6.0);
    m.pressure = 100.0 + 3.0 * std::sin(kTwoPi * t / 2.3);
    for (size_t i = 0; i < 4; ++i) {
        const ChannelShape s = ShapeOf(cellTypes[i]);
        // Shifting each channel by 0.17 of a cycle keeps the four curves from peaking together.
        // The weights 0.7 and 0.3 keep every value within base ± amplitude.
        const double phase = 0.17 * static_cast<double>(i);
        m.channels[i] = s.base + s.amplitude * (0.7 * std::sin(kTwoPi * (dayPhase + phase)) +
                                                0.3 * std::sin(kTwoPi * (t / 1.9 + phase)));
    }
    return m;
}

void WriteHourRecord(FlashImage& image, int32_t slot, TDateTime t, const Measurement& m,
                     bool hourBit7) {
    namespace H = L::HourRecord;
    MY_CHECK(slot >= 0 && slot < flash::kHourSlots);
    // Bytes that are not set below stay zero.
    uint8_t r[H::kSize] = {};
    PutBcdDateTime(r, H::kDateTime, t);
    // Bit 7 is set on top of a valid BCD hour, so the hour digits stay readable.
    if (hourBit7) r[H::kDateTime.hour] |= 0x80;
    L::PutValue(r, H::kTemperature, m.temperature);
    L::PutValue(r, H::kBattery, m.battery);
    for (size_t i = 0; i < 4; ++i) L::PutValue(r, H::kChannel[i], m.channels[i]);
    image.Write(flash::HourSlotAddr(slot), r, sizeof r);
}

void WriteMinuteRecord(FlashImage& image, int32_t slot, TDateTime t, const Measurement& m,
                       uint8_t events, uint8_t resolution) {
    namespace M = L::MinuteRecord;
    MY_CHECK(slot >= 0 && slot < flash::kMinuteSlots);
    // The channel unit follows the resolution written into the same record, so the stored values
    // and the resolution byte agree.
    const double unit = M::Unit(resolution);
    uint8_t r[M::kSize] = {};
    PutBcdDateTime(r, M::kDateTime, t);
    L::PutValue(r, M::kTemperature, m.temperature);
    L::PutCount(r, M::kEvents, events);
    L::PutCount(r, M::kResolution, resolution);
    L::PutValue(r, M::kPressure, m.pressure);
    for (size_t i = 0; i < 4; ++i) L::PutValue(r, M::kChannel[i], m.channels[i], unit);
    image.Write(flash::MinuteSlotAddr(slot), r, sizeof r);
}

void BreakRecordDate(FlashImage& image, uint32_t recordAddr) {
    // The same byte in both kinds of record.
    static_assert(L::HourRecord::kDateTime.month == L::MinuteRecord::kDateTime.month);
    // 0x13 is not a valid BCD month, so the record's date cannot be decoded.
    image.SetByte(recordAddr + L::HourRecord::kDateTime.month, 0x13);
}

void WriteDescriptor(FlashImage& image, uint32_t areaSlot, uint32_t minuteAddr, uint32_t hourAddr) {
    MY_CHECK(areaSlot < flash::kDescriptorSlots);
    uint8_t d[L::Descriptor::kSize] = {};
    L::PutCount(d, L::Descriptor::kMinuteAddr, minuteAddr);
    L::PutCount(d, L::Descriptor::kHourAddr, hourAddr);
    image.Write(flash::DescriptorSlotAddr(areaSlot), d, sizeof d);
}

FlashImage BuildImage(const Scenario& sc) {
    FlashImage image;
    std::array<uint8_t, 4> types{};
    for (size_t i = 0; i < 4; ++i) {
        const CellSpec& c = sc.cells[i];
        types[i] = c.type;
        // An erased cell writes nothing and keeps the fresh image's bytes, but its type still
        // feeds the measurements.
        if (c.erased) continue;
        namespace C = L::CellContextRecord;
        const uint32_t base = flash::kCellContext[i];
        uint8_t ctx[C::kSize] = {};
        L::PutCount(ctx, C::kType, c.type);
        L::PutValue(ctx, C::kPgs0, c.pgs0);
        L::PutValue(ctx, C::kPgs3, c.pgs3);
        L::PutValue(ctx, C::kThreshold1, c.threshold1);
        L::PutValue(ctx, C::kThreshold2, c.threshold2);
        // A zero calibrated value means no calibration; in that case the calibration bytes are
        // filled with 0xFF instead.
        if (c.calibrated != 0.0) {
            PutBcdDateTime(ctx, C::kCalibration, c.calibrated);
            ctx[C::kCalibrationSecond] = 0x00;
            // The broken month is applied after the valid date is written, so only that byte is
            // wrong.
            if (c.calibrationBroken) ctx[C::kCalibration.month] = 0x13;
        } else {
            MY_CHECK_TEXT(!c.calibrationBroken, "a broken calibration needs a date-time");
            std::fill_n(ctx + C::kCalibrationAt, C::kCalibrationSize, 0xFF);
        }
        image.Write(base, ctx, sizeof ctx);
    }

    // Hour-bit and broken-date overrides are applied after the record is written, on top of its
    // bytes.
    LayOut(sc.hour, flash::kHourSlots, [&](int32_t slot, TDateTime t, const RecordOverride* o) {
        WriteHourRecord(image, slot, t, SmoothMeasurement(t, types), o && o->hourBit7);
        if (o && o->brokenDate) BreakRecordDate(image, flash::HourSlotAddr(slot));
    });
    LayOut(sc.minute, flash::kMinuteSlots, [&](int32_t slot, TDateTime t, const RecordOverride* o) {
        const uint8_t events = o && o->events ? *o->events : 0;
        // A resolution set for the single record overrides the ring's resolution.
        const uint8_t res = o && o->resolution ? *o->resolution : sc.minute.resolution;
        WriteMinuteRecord(image, slot, t, SmoothMeasurement(t, types), events, res);
        const uint32_t addr = flash::MinuteSlotAddr(slot);
        const uint32_t hourByte = addr + L::MinuteRecord::kDateTime.hour;
        // Bit 7 is ORed in, so the BCD hour digits are kept.
        if (o && o->hourBit7) image.SetByte(hourByte, image.Byte(hourByte) | 0x80);
        if (o && o->brokenDate) BreakRecordDate(image, addr);
    });

    switch (sc.descriptor.kind) {
        case DescriptorSpec::Kind::Normal:
            // Each address is the slot descriptorOffset past the ring's newest record, matching
            // what LiveRecorder then writes and advances.
            WriteDescriptor(image, sc.descriptor.areaSlot,
                            flash::MinuteSlotAddr(DescriptorSlot(sc.minute, flash::kMinuteSlots)),
                            flash::HourSlotAddr(DescriptorSlot(sc.hour, flash::kHourSlots)));
            break;
        case DescriptorSpec::Kind::Raw:
            WriteDescriptor(image, sc.descriptor.areaSlot, sc.descriptor.rawMinuteAddr,
                            sc.descriptor.rawHourAddr);
            break;
        case DescriptorSpec::Kind::None:
            break;
    }
    return image;
}

std::vector<RefusedRange> RefusedRanges(const Scenario& sc) {
    std::vector<RefusedRange> out;
    // Only the type byte is refused: the reader takes that refusal as "no type" and goes on
    // reading the other fields of the cell.
    for (size_t i = 0; i < 4; ++i)
        if (sc.cells[i].refused) out.push_back({flash::kCellContext[i], 1, kStatusRefused});
    return out;
}

namespace {

std::array<CellSpec, 4> RealisticCells(TDateTime end) {
    // Calibration dates are placed 30, 45 and 61 days before end's day, at fixed times of day.
    const TDateTime day = DatePart(end);
    std::array<CellSpec, 4> cells{};
    cells[0] = {0, day - 30 + EncodeTime(10, 15, 0, 0), false, 0.0, 20.9, 19.5, 23.5, false, false};
    cells[1] = {1,    day - 30 + EncodeTime(10, 40, 0, 0), false, 0.0, 100.0, 20.0, 100.0, false,
                false};
    cells[2] = {5, day - 45 + EncodeTime(14, 5, 0, 0), false, 0.0, 20.0, 10.0, 20.0, false, false};
    cells[3] = {4, day - 61 + EncodeTime(9, 30, 0, 0), false, 0.0, 10.0, 5.0, 10.0, false, false};
    return cells;
}

RecordOverride Events(int32_t slot, uint8_t bits) {
    RecordOverride o;
    o.slot = slot;
    o.events = bits;
    return o;
}

}  // namespace

Scenario RealisticScenario(TDateTime end) {
    const int64_t endMinute = DateTimeToMinutes(end);
    // Hour records end at the start of end's hour; for example, end 14:37 gives a last hour record
    // at 14:00, with the first one 119 hours earlier.
    const int64_t endHour = endMinute / 60 * 60;
    Scenario sc;
    sc.cells = RealisticCells(end);

    // 120 hourly records, which covers five days.
    sc.hour.count = 5 * 24;
    sc.hour.periodMinutes = 60;
    sc.hour.first = MinutesToDateTime(endHour - static_cast<int64_t>(sc.hour.count - 1) * 60);

    sc.minute.count = 24 * 60;
    sc.minute.periodMinutes = 1;
    // 1440 minute records, one per minute, the last one at end.
    sc.minute.first = MinutesToDateTime(endMinute - (sc.minute.count - 1));
    // With newestSlot left unset, slot k holds the k-th oldest record, so slot 0 is the first
    // minute of the day covered.
    sc.minute.overrides = {
        Events(0, 0x01),     // включение питания
        Events(300, 0x10),   // низкое напряжение аккумулятора
        Events(310, 0x20),   // заряд аккумулятора
        Events(720, 0x02),   // сработал WatchDog
        Events(900, 0x40),   // выключение питания
        Events(901, 0x01),   // включение питания
        Events(1200, 0x11),  // включение питания + низкое напряжение
    };
    return sc;
}

std::vector<std::string> ScenarioNames() {
    return {"realistic",     "empty",          "erased",       "wrapped",
            "no-descriptor", "bad-descriptor", "refused-cell", "broken"};
}

bool ScenarioByName(const std::string& name, TDateTime end, Scenario& out) {
    const int64_t endMinute = DateTimeToMinutes(end);
    Scenario sc = RealisticScenario(end);
    // Every case except "erased" starts from the realistic scenario and changes only what it
    // names.
    if (name == "realistic") {
    } else if (name == "empty") {
        // Contexts and a descriptor, but no record yet: a freshly cleared instrument.
        sc.hour = RingSpec{};
        sc.minute = RingSpec{};
    } else if (name == "erased") {
        // "erased" starts from an empty Scenario, so its rings and calibrations are the defaults.
        sc = Scenario{};
        for (CellSpec& c : sc.cells) c.erased = true;
        sc.descriptor.kind = DescriptorSpec::Kind::None;
    } else if (name == "wrapped") {
        // Both rings full, the write position well inside them.
        sc.hour.count = flash::kHourSlots;
        // With the newest record in slot 1000, the oldest is in slot 1001, and the ring wraps
        // through the top slot.
        sc.hour.newestSlot = 1000;
        sc.hour.first = MinutesToDateTime(endMinute / 60 * 60 -
                                          static_cast<int64_t>(flash::kHourSlots - 1) * 60);
        sc.minute.count = flash::kMinuteSlots;
        sc.minute.newestSlot = 5000;
        sc.minute.first = MinutesToDateTime(endMinute - (flash::kMinuteSlots - 1));
        // The realistic events would land on unrelated records in this ring, so they are dropped.
        // One event is placed every three days of records instead, through RecordSlot, so that k
        // maps to the slot holding the k-th oldest record.
        sc.minute.overrides.clear();
        for (int32_t k = 0; k < flash::kMinuteSlots; k += 1440 * 3)
            sc.minute.overrides.push_back(
                Events(RecordSlot(sc.minute, flash::kMinuteSlots, k), 0x01));
    } else if (name == "no-descriptor") {
        sc.descriptor.kind = DescriptorSpec::Kind::None;
    } else if (name == "bad-descriptor") {
        // Found by the search, but the hour address lies past the hour archive.
        sc.descriptor.kind = DescriptorSpec::Kind::Raw;
        sc.descriptor.rawMinuteAddr =
            flash::MinuteSlotAddr(DescriptorSlot(sc.minute, flash::kMinuteSlots));
        // This address is past kHourLast, so SlotOf rejects it and LiveRecorder writes no hour
        // records, while minute records continue.
        sc.descriptor.rawHourAddr = flash::kHourLast + 1;
    } else if (name == "refused-cell") {
        // The type byte of cell 1 is refused through RefusedRanges; its context bytes are still
        // written.
        sc.cells[1].refused = true;
    } else if (name == "broken") {
        // Returns the override of a slot, created on first use.
        auto at = [](RingSpec& ring, int32_t slot) -> RecordOverride& {
            for (RecordOverride& o : ring.overrides)
                if (o.slot == slot) return o;
            ring.overrides.push_back(RecordOverride{});
            ring.overrides.back().slot = slot;
            return ring.overrides.back();
        };
        // The slots used here hold records of the realistic rings, as CheckRing requires.
        at(sc.hour, 10).brokenDate = true;
        at(sc.hour, 20).erased = true;
        at(sc.hour, 30).sameAsPrevious = true;
        // Six consecutive hour records get bit 7 set.
        for (int32_t s = 40; s < 46; ++s) at(sc.hour, s).hourBit7 = true;
        at(sc.minute, 100).brokenDate = true;
        at(sc.minute, 101).brokenDate = true;
        at(sc.minute, 200).erased = true;
        at(sc.minute, 300).sameAsPrevious = true;
        // One hour of minute records in thousandths.
        for (int32_t s = 600; s < 660; ++s) at(sc.minute, s).resolution = 1;
        // Cell 2 has a calibration date in the realistic set, which satisfies the check in
        // BuildImage.
        sc.cells[2].calibrationBroken = true;
    } else {
        // For an unknown name, out is left untouched.
        return false;
    }
    out = std::move(sc);
    return true;
}

}  // namespace zelmar::sim
