/*
 * Checks that scenarios turned into flash images follow the layout the program itself reads.
 * Records decode back to their measurements, and cell contexts and ring records sit in their slots
 * with BCD date-times. Overrides change only their own slot, and bad descriptions throw. Helper
 * functions decode stamps straight from image bytes, to the minute, and compare them with StampOf
 * of a TDateTime. LiveRecorder is checked appending to images built the same way and moving their
 * descriptor on.
 */
#include "scenario.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "device/zelmar_hrd.h"
#include "frame/date_time.h"
#include "frame/my_exception.h"
#include "live_recorder.h"
#include "support/test_support.h"

using namespace zelmar::sim;

namespace {

// Two BCD digits: 0x59 gives 59. Non-decimal nibbles are not checked, so 0x1A gives 20.
int Bcd(uint8_t b) {
    return (b >> 4) * 10 + (b & 0x0F);
}

// A date-time to the minute; seconds are left out of every comparison.
struct Stamp {
    int year, month, day, hour, minute;
    bool operator==(const Stamp&) const = default;
};

// Lets gtest print stamps in failure messages.
std::ostream& operator<<(std::ostream& os, const Stamp& s) {
    return os << s.day << "." << s.month << "." << s.year << " " << s.hour << ":" << s.minute;
}

// Drops seconds, so it compares equal with stamps read from records.
Stamp StampOf(TDateTime t) {
    DateParts d;
    TimeParts tm;
    DecodeDateTime(t, d, tm);
    return {d.year, d.month, d.day, tm.hour, tm.minute};
}

// The record's date-time as the reader takes it: bit 7 of the hour byte ignored.
Stamp MinuteStamp(const FlashImage& im, int32_t slot) {
    // Minute records hold year − 2000, month, day, hour and minute in BCD at offsets 0 to 4.
    const uint32_t a = flash::MinuteSlotAddr(slot);
    return {2000 + Bcd(im.Byte(a)), Bcd(im.Byte(a + 1)), Bcd(im.Byte(a + 2)),
            Bcd(im.Byte(a + 3) & 0x7F), Bcd(im.Byte(a + 4))};
}

// Hour records store nothing below the hour, so minute is always 0.
Stamp HourStamp(const FlashImage& im, int32_t slot) {
    const uint32_t a = flash::HourSlotAddr(slot);
    return {2000 + Bcd(im.Byte(a)), Bcd(im.Byte(a + 1)), Bcd(im.Byte(a + 2)),
            Bcd(im.Byte(a + 3) & 0x7F), 0};
}

const TDateTime kEnd = EncodeDateTime(2013, 3, 12, 10, 30);
// TDateTime counts days, so one minute is 1/1440.
constexpr TDateTime kMinute = 1.0 / 1440.0;

// The scenario writes records by the same layout the program reads them by: what goes in
// comes out of the program's decoder, to the unit of each field.
TEST(Scenario, RecordsDecodeToTheirMeasurements) {
    const TDateTime t = EncodeDateTime(2013, 3, 12, 10, 0);
    Measurement m;
    m.temperature = 23.4;
    // The decoder gives whole units: 23.4 °C becomes 23, and 4012.6 becomes 4013.
    m.battery = 4012.6;
    m.pressure = 101.3;
    m.channels = {20.87, 3.004, 0.5, 655.35};
    FlashImage im;
    WriteHourRecord(im, 3, t, m);
    Zelmar::ArchItem h;
    Zelmar::DecodeHourItem(im.Data() + flash::HourSlotAddr(3), flash::HourSlotAddr(3), h);
    EXPECT_EQ(h.dateTime, t);
    EXPECT_EQ(h.idx, 3);
    EXPECT_EQ(h.t, 23);
    EXPECT_EQ(h.battery, 4013);
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(h.c[i], m.channels[i], 0.005) << i;

    const TDateTime t5 = EncodeDateTime(2013, 3, 12, 10, 5);
    // Resolution 0 stores channels in hundredths, and resolution 1 in thousandths.
    for (uint8_t resolution : {0, 1}) {
        SCOPED_TRACE(static_cast<int>(resolution));
        const double unit = resolution ? 0.001 : 0.01;
        // Both are 65535 units, the top of a 16-bit field.
        m.channels[3] = resolution ? 65.535 : 655.35;  // the largest value the field holds
        WriteMinuteRecord(im, 7, t5, m, 0x21, resolution);
        Zelmar::ArchItem r;
        Zelmar::DecodeMinuteItem(im.Data() + flash::MinuteSlotAddr(7), flash::MinuteSlotAddr(7), r);
        EXPECT_EQ(r.dateTime, t5);
        EXPECT_EQ(r.idx, 7);
        EXPECT_EQ(r.t, 23);
        EXPECT_EQ(r.evt, 0x21u);
        // The stored byte is 101, and the decoder scales it by the record's unit: 1.01 at
        // resolution 0 and 0.101 at resolution 1.
        EXPECT_NEAR(r.pressure, 101 * unit, 1e-9);  // the pressure byte as stored
        // Half a unit of tolerance: stored values are rounded to the nearest unit.
        for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(r.c[i], m.channels[i], unit / 2) << i;
    }
}

// Cell contexts sit at kCellContext[i], with the type byte first and the gas values and thresholds
// as words in hundredths.
TEST(Scenario, RealisticCellContexts) {
    const Scenario sc = RealisticScenario(kEnd);
    const FlashImage im = BuildImage(sc);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const uint32_t base = flash::kCellContext[i];
        const CellSpec& c = sc.cells[i];
        EXPECT_EQ(im.Byte(base), c.type);
        EXPECT_EQ(im.Word(base + 2), std::lround(c.pgs0 * 100));
        EXPECT_EQ(im.Word(base + 4), std::lround(c.pgs3 * 100));
        EXPECT_EQ(im.Word(base + 16), std::lround(c.threshold1 * 100));
        EXPECT_EQ(im.Word(base + 18), std::lround(c.threshold2 * 100));
        // Hour, minute, (seconds), year, month, day.
        const Stamp s = StampOf(c.calibrated);
        // Offset 12 lies between minute and year and is not compared.
        EXPECT_EQ(
            Stamp({2000 + Bcd(im.Byte(base + 13)), Bcd(im.Byte(base + 14)), Bcd(im.Byte(base + 15)),
                   Bcd(im.Byte(base + 10)), Bcd(im.Byte(base + 11))}),
            s);
    }
    // Four different cells, O2 first with its 20.9 % calibration gas.
    EXPECT_EQ(im.Byte(0x0000), 0);
    // This is cell 0's word at base + 4, its pgs3, stored as 2090.
    EXPECT_EQ(im.Word(0x0004), 2090);
    // The realistic scenario refuses no reads.
    EXPECT_TRUE(RefusedRanges(sc).empty());
}

TEST(Scenario, CellVariants) {
    Scenario sc;
    // A zero calibration date leaves the six calibration bytes from offset 10 erased.
    sc.cells[0] = {1, 0.0, false, 0, 50, 10, 20, false, false};  // never calibrated
    // The true flag writes month 0x13; year 0x12 and the other bytes are the real 2012 date.
    sc.cells[1] = {2, EncodeDateTime(2012, 5, 6, 7, 8), true, 0, 50, 10, 20, false, false};
    // An erased cell leaves its whole 0x1000-byte block at 0x2000 as 0xFF.
    sc.cells[2].erased = true;
    sc.cells[3].refused = true;
    sc.descriptor.kind = DescriptorSpec::Kind::None;
    const FlashImage im = BuildImage(sc);
    EXPECT_TRUE(im.IsErased(0x0000 + 10, 6));
    EXPECT_EQ(im.Byte(0x0000), 1);
    EXPECT_EQ(im.Byte(0x1000 + 14), 0x13);  // month that does not decode
    EXPECT_EQ(im.Byte(0x1000 + 13), 0x12);  // the rest is the real date
    EXPECT_TRUE(im.IsErased(0x2000, 0x1000));
    // Only the type byte of the refused cell is refused, so the reader goes on with its
    // other fields.
    const std::vector<RefusedRange> r = RefusedRanges(sc);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].first, 0x3000u);
    EXPECT_EQ(r[0].count, 1u);
    EXPECT_NE(r[0].code, 0);
}

// Both rings are filled from slot 0 without wrapping, the newest in slot count − 1.
TEST(Scenario, RealisticRingsEndAtTheGivenTimeAndRiseSteadily) {
    const Scenario sc = RealisticScenario(kEnd);
    const FlashImage im = BuildImage(sc);
    ASSERT_GT(sc.minute.count, 1000);
    ASSERT_GT(sc.hour.count, 48);
    const int32_t newestMin = sc.minute.count - 1;
    EXPECT_EQ(MinuteStamp(im, newestMin), StampOf(kEnd));
    // Slot 0 holds the oldest record, newestMin minutes before kEnd.
    EXPECT_EQ(MinuteStamp(im, 0), StampOf(kEnd - newestMin * kMinute));
    // Every 97th slot is sampled, so the check stays quick.
    for (int32_t s = 1; s <= newestMin; s += 97)
        EXPECT_EQ(MinuteStamp(im, s), StampOf(kEnd - (newestMin - s) * kMinute)) << s;
    // The erased slot after the newest marks where the ring ends.
    EXPECT_TRUE(im.IsErased(flash::MinuteSlotAddr(newestMin + 1), flash::kMinuteRecordSize));

    const int32_t newestHour = sc.hour.count - 1;
    // The newest hour record says 10:00 although kEnd is 10:30. The record 24 slots back falls on
    // the day before, so hour records are one an hour.
    EXPECT_EQ(HourStamp(im, newestHour), StampOf(EncodeDateTime(2013, 3, 12, 10, 0)));
    EXPECT_EQ(HourStamp(im, newestHour - 24), StampOf(EncodeDateTime(2013, 3, 11, 10, 0)));
    EXPECT_TRUE(im.IsErased(flash::HourSlotAddr(newestHour + 1), flash::kHourRecordSize));

    // The descriptor in its slot: minute address first, both the slot after the newest.
    const uint32_t d = flash::DescriptorSlotAddr(sc.descriptor.areaSlot);
    // The descriptor holds two longs, each the address of the slot after that ring's newest
    // record.
    EXPECT_EQ(im.Long(d), flash::MinuteSlotAddr(newestMin + 1));
    EXPECT_EQ(im.Long(d + 4), flash::HourSlotAddr(newestHour + 1));
    EXPECT_EQ(FindDescriptorAddr(im), d);

    // Events: power-on on the oldest minute record, and several kinds in all.
    EXPECT_EQ(im.Byte(flash::MinuteSlotAddr(0) + 6), 0x01);
    uint8_t seen = 0;
    for (int32_t s = 0; s <= newestMin; ++s) seen |= im.Byte(flash::MinuteSlotAddr(s) + 6);
    // Across all minute records, every bit of the mask 0x73 turns up at least once.
    EXPECT_EQ(seen & 0x73, 0x73);
}

TEST(Scenario, ValuesFollowASmoothRealisticCurve) {
    const Scenario sc = RealisticScenario(kEnd);
    const FlashImage im = BuildImage(sc);
    double prevO2 = -1;
    for (int32_t s = 0; s < sc.minute.count; ++s) {
        const uint32_t a = flash::MinuteSlotAddr(s);
        // Both the range and a step of at most 0.03 between neighbouring minutes are checked.
        const double o2 = im.Word(a + 24) * 0.01;  // cell 1 is O2, in hundredths
        const int t = im.Byte(a + 5);
        ASSERT_GT(o2, 20.5);
        ASSERT_LT(o2, 21.3);
        ASSERT_GE(t, 10);
        ASSERT_LE(t, 30);
        if (prevO2 >= 0) {
            ASSERT_LE(std::fabs(o2 - prevO2), 0.03) << s;
        }
        prevO2 = o2;
    }
    // Hour records: battery in thousandths, around 4 V.
    const uint16_t battery = im.Word(flash::HourSlotAddr(0) + 6);
    EXPECT_GT(battery, 3700);
    EXPECT_LT(battery, 4300);
}

struct OverrideCase {
    const char* name;
    RecordOverride over;
};

class MinuteOverride : public ::testing::TestWithParam<OverrideCase> {};

// Twenty minute records end at kEnd, and slot 10 is overridden. Each case sets one kind of
// override, so the if-chain checks just that one.
TEST_P(MinuteOverride, IsVisibleInTheRecordAndLeavesTheNeighbours) {
    Scenario sc;
    sc.descriptor.kind = DescriptorSpec::Kind::None;
    sc.minute.count = 20;
    // This puts slot 19 at kEnd, so slot n is kEnd − (19 − n) minutes.
    sc.minute.first = kEnd - 19 * kMinute;
    RecordOverride o = GetParam().over;
    o.slot = 10;
    sc.minute.overrides = {o};
    const FlashImage im = BuildImage(sc);
    const uint32_t a = flash::MinuteSlotAddr(10);
    if (o.erased) {
        EXPECT_TRUE(im.IsErased(a, 32));
    } else if (o.brokenDate) {
        EXPECT_FALSE(im.IsErased(a, 32));
        // Month 0x13 makes the date undecodable.
        EXPECT_EQ(im.Byte(a + 1), 0x13);
    } else if (o.sameAsPrevious) {
        EXPECT_EQ(MinuteStamp(im, 10), MinuteStamp(im, 9));
    } else if (o.hourBit7) {
        EXPECT_EQ(im.Byte(a + 3) & 0x80, 0x80);
        // With bit 7 masked off, the stamp is still the scheduled one: slot 10 is kEnd − 9
        // minutes.
        EXPECT_EQ(MinuteStamp(im, 10), StampOf(kEnd - 9 * kMinute));
    } else if (o.events) {
        EXPECT_EQ(im.Byte(a + 6), *o.events);
    } else if (o.dateTime) {
        EXPECT_EQ(MinuteStamp(im, 10), StampOf(*o.dateTime));
    }
    // The schedule goes on around it.
    EXPECT_EQ(MinuteStamp(im, 9), StampOf(kEnd - 10 * kMinute));
    EXPECT_EQ(MinuteStamp(im, 11), StampOf(kEnd - 8 * kMinute));
    // The neighbour carries no events, so the override's event byte stays in its own slot.
    EXPECT_EQ(im.Byte(flash::MinuteSlotAddr(11) + 6), 0);
}

// Captureless lambdas convert to this function pointer, so each case states only the field it
// sets.
RecordOverride Make(void (*set)(RecordOverride&)) {
    RecordOverride o;
    set(o);
    return o;
}

// The last argument names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Kinds, MinuteOverride,
    ::testing::Values(OverrideCase{"erased", Make([](RecordOverride& o) { o.erased = true; })},
                      OverrideCase{"broken", Make([](RecordOverride& o) { o.brokenDate = true; })},
                      OverrideCase{"same",
                                   Make([](RecordOverride& o) { o.sameAsPrevious = true; })},
                      OverrideCase{"bit7", Make([](RecordOverride& o) { o.hourBit7 = true; })},
                      OverrideCase{"events", Make([](RecordOverride& o) { o.events = 0x88; })},
                      OverrideCase{"date", Make([](RecordOverride& o) {
                                       o.dateTime = EncodeDateTime(2012, 1, 2, 3, 4);
                                   })}),
    [](const auto& info) { return std::string(info.param.name); });

// The same scenario is built twice: once with slot 1 in thousandths and once without the override,
// for comparison.
TEST(Scenario, ResolutionFlagScalesTheStoredValues) {
    Scenario sc;
    sc.descriptor.kind = DescriptorSpec::Kind::None;
    sc.cells[1].type = 1;  // CO
    sc.minute.count = 3;
    // Three records starting at kEnd, so slot 1 is one minute after it.
    sc.minute.first = kEnd;
    RecordOverride o;
    o.slot = 1;
    o.resolution = 1;
    sc.minute.overrides = {o};
    // Slot 1 in thousandths; the same instant again in hundredths for comparison.
    const FlashImage im = BuildImage(sc);
    sc.minute.overrides.clear();
    const FlashImage hundredths = BuildImage(sc);
    const uint32_t a = flash::MinuteSlotAddr(1);
    // Offset 14 holds the resolution flag.
    EXPECT_EQ(im.Byte(a + 14), 1);
    EXPECT_EQ(hundredths.Byte(a + 14), 0);
    for (uint32_t ch = 0; ch < 2; ++ch) {
        const double milli = im.Word(a + 24 + 2 * ch) * 0.001;
        const double centi = hundredths.Word(a + 24 + 2 * ch) * 0.01;
        // Rounding to a hundredth and to a thousandth can differ by up to 0.005 + 0.0005 = 0.0055,
        // inside 0.006.
        EXPECT_NEAR(milli, centi, 0.006) << ch;
        // This keeps the comparison from passing on two zeros.
        EXPECT_GT(milli, 0.1);
    }
    // The pressure byte is the same record unit in both.
    EXPECT_EQ(im.Byte(a + 15), hundredths.Byte(a + 15));
}

// Two hour records, at 09:00 and 10:00, with bit 7 set on the second.
TEST(Scenario, HourRecordLayout) {
    Scenario sc;
    sc.descriptor.kind = DescriptorSpec::Kind::None;
    sc.hour.count = 2;
    sc.hour.periodMinutes = 60;
    sc.hour.first = EncodeDateTime(2013, 3, 12, 9, 0);
    RecordOverride o;
    o.slot = 1;
    o.hourBit7 = true;
    sc.hour.overrides = {o};
    const FlashImage im = BuildImage(sc);
    const uint32_t a = flash::HourSlotAddr(1);
    // Year, month and day in BCD: 0x13, 0x03 and 0x12 for 12.03.2013.
    EXPECT_EQ(im.Byte(a + 0), 0x13);
    EXPECT_EQ(im.Byte(a + 1), 0x03);
    EXPECT_EQ(im.Byte(a + 2), 0x12);
    EXPECT_EQ(im.Byte(a + 3), 0x90);  // 10 o'clock with bit 7
    EXPECT_EQ(im.Byte(flash::HourSlotAddr(0) + 3), 0x09);
    EXPECT_GT(im.Word(a + 6), 3000);  // battery
    // There is no third record, so slot 2 stays erased.
    EXPECT_TRUE(im.IsErased(flash::HourSlotAddr(2), 16));
}

// The hour ring is full with its newest record in slot 1000, so the oldest sits in slot 1001 and
// the times run on through the top of the array into slot 0.
TEST(Scenario, WrappedRingKeepsTheOldestRightAfterTheNewest) {
    Scenario sc;
    sc.descriptor.areaSlot = 3;
    sc.hour.count = flash::kHourSlots;
    sc.hour.periodMinutes = 60;
    sc.hour.newestSlot = 1000;
    sc.hour.first = EncodeDateTime(2010, 1, 1, 0, 0);
    const FlashImage im = BuildImage(sc);
    const TDateTime hour = 1.0 / 24;
    EXPECT_EQ(HourStamp(im, 1001), StampOf(sc.hour.first));
    EXPECT_EQ(HourStamp(im, 1000), StampOf(sc.hour.first + (flash::kHourSlots - 1) * hour));
    // Across the top of the array the times go on.
    const int32_t kTop = flash::kHourSlots - 1;
    // Slots 1001 to kTop hold the first kTop − 1001 + 1 records, so slot 0 holds the next one.
    EXPECT_EQ(HourStamp(im, 0), StampOf(sc.hour.first + (kTop - 1001 + 1) * hour));
    EXPECT_EQ(HourStamp(im, kTop), StampOf(sc.hour.first + (kTop - 1001) * hour));
    // The hour pointer names slot 1001, the slot after the newest.
    EXPECT_EQ(im.Long(flash::DescriptorSlotAddr(3) + 4), flash::HourSlotAddr(1001));
    // The minute ring is empty and its descriptor points at slot 0.
    EXPECT_EQ(im.Long(flash::DescriptorSlotAddr(3)), flash::kMinuteFirst);
}

// Thirty records with the newest in slot 9. Slots 0 to 9 hold the last ten and slots kMinuteSlots
// − 20 to the top hold the first twenty. That leaves erased slots at 10 and kMinuteSlots − 21.
TEST(Scenario, PartlyWrappedRingLeavesAnErasedGapAfterTheNewest) {
    Scenario sc;
    sc.minute.count = 30;
    sc.minute.newestSlot = 9;
    sc.minute.first = kEnd - 29 * kMinute;
    const FlashImage im = BuildImage(sc);
    EXPECT_EQ(MinuteStamp(im, 9), StampOf(kEnd));
    EXPECT_EQ(MinuteStamp(im, 0), StampOf(kEnd - 9 * kMinute));
    EXPECT_EQ(MinuteStamp(im, flash::kMinuteSlots - 20), StampOf(sc.minute.first));
    EXPECT_TRUE(im.IsErased(flash::MinuteSlotAddr(10), 32));
    EXPECT_TRUE(im.IsErased(flash::MinuteSlotAddr(flash::kMinuteSlots - 21), 32));
}

TEST(Scenario, DescriptorVariants) {
    Scenario sc;
    sc.minute.count = 200;
    sc.minute.first = kEnd - 199 * kMinute;
    // With the newest record in slot 199, the pointer names slot 199 − 150 = 49.
    sc.minute.descriptorOffset = -150;  // far behind the newest record
    sc.descriptor.areaSlot = 1023;
    FlashImage im = BuildImage(sc);
    // Descriptor slots are 8 bytes from 0x4000, so slot 1023 lies at 0x4000 + 1023 × 8 = 0x5FF8.
    EXPECT_EQ(im.Long(0x5FF8), flash::MinuteSlotAddr(199 - 150));
    EXPECT_EQ(FindDescriptorAddr(im), 0x5FF8);

    sc.descriptor.kind = DescriptorSpec::Kind::None;
    im = BuildImage(sc);
    // The whole 0x2000-byte descriptor area stays erased, and the search reports −1.
    EXPECT_TRUE(im.IsErased(flash::kDescriptorFirst, 0x2000));
    EXPECT_EQ(FindDescriptorAddr(im), -1);

    sc.descriptor.kind = DescriptorSpec::Kind::Raw;
    sc.descriptor.areaSlot = 0;
    sc.descriptor.rawMinuteAddr = 0x8000;
    sc.descriptor.rawHourAddr = 0x380000;
    im = BuildImage(sc);
    // Raw writes both given addresses as they are, each as a long, high byte first.
    const uint8_t expected[8] = {0x00, 0x00, 0x80, 0x00, 0x00, 0x38, 0x00, 0x00};
    uint8_t got[8];
    im.Read(0x4000, got, 8);
    EXPECT_EQ(0, std::memcmp(got, expected, 8));
}

// Building throws for more hour records than the ring has slots, and for an override on a slot
// that holds no record.
TEST(Scenario, BadDescriptionsAreRefused) {
    Scenario sc;
    sc.hour.count = flash::kHourSlots + 1;
    EXPECT_THROW(BuildImage(sc), MyExceptionPtr);
    sc = Scenario{};
    sc.minute.count = 5;
    sc.minute.first = kEnd;
    RecordOverride o;
    o.slot = 7;  // no record there
    sc.minute.overrides = {o};
    EXPECT_THROW(BuildImage(sc), MyExceptionPtr);
}

// Every listed name must build, and the names with a distinct shape are checked for it.
TEST(Scenario, NamedScenarios) {
    for (const std::string& name : ScenarioNames()) {
        SCOPED_TRACE(name);
        Scenario sc;
        ASSERT_TRUE(ScenarioByName(name, kEnd, sc));
        const FlashImage im = BuildImage(sc);
        const int64_t d = FindDescriptorAddr(im);
        if (name == "erased") {
            EXPECT_TRUE(im.IsErased(0, flash::kSize));
        } else if (name == "no-descriptor") {
            EXPECT_EQ(d, -1);
        } else if (name == "bad-descriptor") {
            ASSERT_GE(d, 0);
            // The hour pointer lies one byte past the hour area.
            EXPECT_EQ(im.Long(static_cast<uint32_t>(d) + 4), flash::kHourLast + 1);
        } else if (name == "wrapped") {
            EXPECT_FALSE(
                im.IsErased(flash::kMinuteFirst, flash::kMinuteLast + 1 - flash::kMinuteFirst));
            // The minute area is full, with the newest record in slot 5000 and the pointer naming
            // slot 5001.
            EXPECT_EQ(MinuteStamp(im, 5000), StampOf(kEnd));
            EXPECT_EQ(im.Long(static_cast<uint32_t>(d)), flash::MinuteSlotAddr(5001));
        } else if (name == "empty") {
            EXPECT_TRUE(im.IsErased(flash::kMinuteFirst, 32 * 10));
            EXPECT_EQ(im.Long(static_cast<uint32_t>(d)), flash::kMinuteFirst);
        } else if (name == "refused-cell") {
            EXPECT_EQ(RefusedRanges(sc).size(), 1u);
        } else if (name == "broken") {
            // The broken scenario has an undecodable month in slot 100, an erased slot 200, the
            // thousandths flag in slot 600, and bit 7 in the hour of hour slot 40.
            EXPECT_EQ(im.Byte(flash::MinuteSlotAddr(100) + 1), 0x13);
            EXPECT_TRUE(im.IsErased(flash::MinuteSlotAddr(200), 32));
            EXPECT_EQ(im.Byte(flash::MinuteSlotAddr(600) + 14), 1);
            EXPECT_EQ(im.Byte(flash::HourSlotAddr(40) + 3) & 0x80, 0x80);
        }
    }
    Scenario sc;
    // An unknown name returns false.
    EXPECT_FALSE(ScenarioByName("nonsense", kEnd, sc));
}

TEST(Scenario, SavedImageLoadsAgain) {
    const std::string dir = test::MakeTempDir("scenario");
    const FlashImage im = BuildImage(RealisticScenario(kEnd));
    im.Save(dir + "/r.img");
    EXPECT_TRUE(FlashImage::Load(dir + "/r.img") == im);
}

TEST(LiveRecorder, AppendsAtTheDescriptorAndMovesItOn) {
    Scenario sc = RealisticScenario(kEnd);
    FlashImage im = BuildImage(sc);
    const uint32_t d = flash::DescriptorSlotAddr(sc.descriptor.areaSlot);
    // Slots 0 to count − 1 are filled, so appending starts at slot count.
    const int32_t minuteSlot = sc.minute.count;  // the slot after the newest
    const int32_t hourSlot = sc.hour.count;
    LiveRecorder rec;
    // The tool set the clock to another day: records follow it.
    const TDateTime clock = EncodeDateTime(2014, 6, 1, 8, 59, 30);
    // The first Tick only takes a baseline, and 08:59:50 is still in the same minute. At 09:00:01
    // a new minute begins, and at the top of the hour both a minute record and an hour record are
    // appended, stamped with the instrument clock rather than kEnd.
    EXPECT_EQ(rec.Tick(im, clock).minuteSlot, -1);  // baseline only
    EXPECT_EQ(rec.Tick(im, clock + 20.0 / 86400).minuteSlot, -1);
    const LiveRecorder::Appended a = rec.Tick(im, clock + 31.0 / 86400);
    EXPECT_EQ(a.minuteSlot, minuteSlot);
    EXPECT_EQ(a.hourSlot, hourSlot);
    EXPECT_EQ(MinuteStamp(im, minuteSlot), Stamp({2014, 6, 1, 9, 0}));
    EXPECT_EQ(HourStamp(im, hourSlot), Stamp({2014, 6, 1, 9, 0}));
    EXPECT_EQ(im.Long(d), flash::MinuteSlotAddr(minuteSlot + 1));
    // Both descriptor pointers move on to the slot after the newly written record.
    EXPECT_EQ(im.Long(d + 4), flash::HourSlotAddr(hourSlot + 1));
    // The next minute: a minute record only.
    const LiveRecorder::Appended b = rec.Tick(im, clock + 95.0 / 86400);
    EXPECT_EQ(b.minuteSlot, minuteSlot + 1);
    EXPECT_EQ(b.hourSlot, -1);
}

// The newest record is in slot kMinuteSlots − 2, so the next minute fills the top slot and the
// pointer wraps to kMinuteFirst.
TEST(LiveRecorder, WrapsAtTheTopOfTheRing) {
    Scenario sc;
    sc.minute.count = 1;
    sc.minute.newestSlot = flash::kMinuteSlots - 2;
    sc.minute.first = kEnd;
    FlashImage im = BuildImage(sc);
    LiveRecorder rec;
    rec.Tick(im, kEnd);
    EXPECT_EQ(rec.Tick(im, kEnd + kMinute).minuteSlot, flash::kMinuteSlots - 1);
    const int64_t d = FindDescriptorAddr(im);
    ASSERT_GE(d, 0);
    EXPECT_EQ(im.Long(static_cast<uint32_t>(d)), flash::kMinuteFirst);
}

// Without a descriptor, no slot is appended and every byte from kMinuteFirst to the end stays
// erased.
TEST(LiveRecorder, WithoutDescriptorWritesNothing) {
    Scenario sc;
    sc.descriptor.kind = DescriptorSpec::Kind::None;
    FlashImage im = BuildImage(sc);
    LiveRecorder rec;
    rec.Tick(im, kEnd);
    EXPECT_EQ(rec.Tick(im, kEnd + kMinute).minuteSlot, -1);
    EXPECT_TRUE(im.IsErased(flash::kMinuteFirst, flash::kSize - flash::kMinuteFirst));
}

}  // namespace
