#include "device/zelmar_arch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/device/fake_instrument.h"
#include "device/zelmar_hrd.h"
#include "frame/my_exception.h"
#include "frame/transfer_control.h"
#include "frame/ui_call.h"
#include "support/test_support.h"

namespace {

using namespace Zelmar;

const TDateTime kStart = EncodeDateTime(2013, 3, 12, 0, 0);
constexpr double kHour = 1.0 / 24;
const uint16_t kCh[4] = {100, 200, 300, 400};

using test::ErrorOf;

class ArchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ModuleImpl::Create();
        test::ResetConsole();
        control.stopWhen = [this] { return stopAfterReads >= 0 && dev.reads >= stopAfterReads; };
    }

    // Hour records in slots [from, to] dated kStart + (k + offset) hours.
    void HourRecords(uint32_t from, uint32_t to, int offset = 0) {
        for (uint32_t s = from; s <= to; ++s)
            dev.WriteHourRecord(s, kStart + (static_cast<int>(s) + offset) * kHour, 20, 4000, kCh);
    }
    TDateTime HourAt(int k) const { return kStart + k * kHour; }
    int ReadsSince(int before) const { return dev.reads - before; }

    test::FakeInstrument dev;
    test::TestControl control;
    test::ScopedTransferControl scoped{&control};
    int stopAfterReads = -1;
    HourArchImpl hour;
    MinuteArchImpl minute;
};

TEST_F(ArchTest, SlotArithmeticAtTheEnds) {
    EXPECT_EQ(hour.Count(), 32768u);
    EXPECT_EQ(minute.Count(), 97280u);
    EXPECT_EQ(hour.Step(3, -10), 32761u);
    EXPECT_EQ(hour.Step(32767, +1), 0u);
    EXPECT_EQ(minute.Step(97279, +1), 0u);
    EXPECT_EQ(minute.Step(0, -1), 97279u);
    EXPECT_EQ(minute.Step(5, -97280 * 2 - 1), 4u);
    EXPECT_EQ(hour.AddrToIdx(0x300010), 1u);
    EXPECT_EQ(minute.IdxToAddr(1), 0x8020u);
    EXPECT_FALSE(minute.IsAddrInside(0x300000));
    EXPECT_TRUE(hour.IsAddrInside(0x300000));
    EXPECT_TRUE(hour.IsAddrInside(0x37FFFF));
    EXPECT_FALSE(hour.IsAddrInside(0x380000));
    EXPECT_EQ(hour.Name(), "Часовой архив");
    EXPECT_EQ(minute.Name(), "Минутный архив");
}

// The room kept for a range's records: one a step, both ends included, never more than the
// ring's slots, none for a reversed range.
TEST(ArchRange, MaxRecordsInRange) {
    const TDateTime t = EncodeDateTime(2026, 12, 11, 12, 0);
    EXPECT_EQ(MaxRecordsInRange(false, t - 1.0 / 24, t, 97280), 62u);
    EXPECT_EQ(MaxRecordsInRange(true, t - 1, t, 32768), 26u);
    EXPECT_EQ(MaxRecordsInRange(false, t, t, 97280), 2u);
    EXPECT_EQ(MaxRecordsInRange(false, t - 365, t, 97280), 97280u);
    EXPECT_EQ(MaxRecordsInRange(false, t, t - 1, 97280), 0u);
}

TEST_F(ArchTest, BoundsOfANeverWrappedArchive) {
    HourRecords(0, 4);
    hour.Initialize(hour.IdxToAddr(5));
    EXPECT_EQ(hour.IdxEnd(), 4u);
    EXPECT_EQ(hour.Idx0(), 0u);
    EXPECT_EQ(dev.reads, 11);  // slots N-5…N-1 and 0…5
    EXPECT_EQ(dev.readsAt.count(hour.IdxToAddr(32763)), 1u);
    const std::string text = test::ConsoleText();
    EXPECT_NE(text.find("Поиск границ массива \"Часовой архив\":5\n"), std::string::npos) << text;
    EXPECT_NE(text.find("idxEnd_=4, idx0_=0\n"), std::string::npos);
}

TEST_F(ArchTest, BoundsOfAWrappedRing) {
    // The newest record in slot 1000, the oldest in 1001 (written a whole ring earlier).
    HourRecords(0, 1000, 40000);
    HourRecords(1001, 32767);
    hour.Initialize(hour.IdxToAddr(1001));
    EXPECT_EQ(hour.IdxEnd(), 1000u);
    EXPECT_EQ(hour.Idx0(), 1001u);
    EXPECT_EQ(dev.reads, 11);  // 991…1001
}

TEST_F(ArchTest, EqualNeighbouringDateTimesDoNotEndTheWalk) {
    HourRecords(0, 20);
    dev.WriteHourRecord(9, HourAt(8), 20, 4000, kCh);  // slots 8 and 9 share a date-time
    hour.Initialize(hour.IdxToAddr(12));
    EXPECT_EQ(hour.IdxEnd(), 20u);
    EXPECT_EQ(hour.Idx0(), 0u);
}

// A broken slot (written, its date-time unreadable) near the descriptor must not hide the
// records written after it.
TEST_F(ArchTest, BoundsLookPastBrokenSlots) {
    struct Case {
        const char* name;
        std::vector<uint32_t> broken;
        bool wrapped;
        uint32_t newest, oldest;
    };
    const Case cases[] = {
        {"one broken slot among the records", {15}, false, 20, 0},
        {"a broken run", {14, 15, 16}, false, 20, 0},
        {"a broken newest slot", {21}, false, 20, 0},
        {"a broken slot at the wrap point", {1001}, true, 1000, 1001},
        {"a broken slot before the newest of a wrapped ring", {998}, true, 1000, 1001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(dev.flash.begin(), dev.flash.end(), uint8_t{0xFF});
        dev.reads = 0;
        if (c.wrapped) {
            HourRecords(0, 1000, 40000);
            HourRecords(1001, 32767);
        } else {
            HourRecords(0, 20);
        }
        for (uint32_t b : c.broken) dev.WriteBrokenHourRecord(b);
        hour.Initialize(hour.IdxToAddr(c.wrapped ? 1001 : 12));
        EXPECT_EQ(hour.IdxEnd(), c.newest);
        EXPECT_EQ(hour.Idx0(), c.oldest);
        EXPECT_LE(dev.reads, 101);
    }
}

TEST_F(ArchTest, ABrokenRunLongerThanTheWalkEndsItAtTheLastRecord) {
    HourRecords(0, 200);
    for (uint32_t b = 6; b <= 150; ++b) dev.WriteBrokenHourRecord(b);
    hour.Initialize(hour.IdxToAddr(10));
    EXPECT_EQ(hour.IdxEnd(), 5u);
    EXPECT_EQ(dev.reads, 101);
}

// Nothing but erased slots around the write position: a cleared instrument, whose archive
// holds no record. Written slots without a date that decodes are no archive to trust.
TEST_F(ArchTest, AnErasedArchiveIsEmptyAndOneOfUndatedRecordsFails) {
    EXPECT_EQ(ErrorOf([&] { hour.Initialize(hour.IdxToAddr(500)); }), "<no error>");
    EXPECT_EQ(dev.reads, 101);
    EXPECT_TRUE(hour.IsEmpty());
    EXPECT_EQ(hour.SpanLength(), 0u);
    EXPECT_FALSE(hour.InSpan(hour.IdxEnd()));
    EXPECT_NE(test::ConsoleText().find("idxEnd_=0, idx0_=0, записей нет\n"), std::string::npos);
    EXPECT_EQ(hour.ReadRange(HourAt(0), HourAt(10)), (ArchRange{-1, -1, false}));
    EXPECT_EQ(hour.FindOldest(), -1);
    EXPECT_EQ(hour.WhatWasRead(HourAt(0), HourAt(10)), ArchRange{});
    EXPECT_EQ(dev.reads, 101);

    for (uint32_t s = 480; s <= 600; ++s) dev.WriteBrokenHourRecord(s);
    EXPECT_EQ(ErrorOf([&] { hour.Initialize(hour.IdxToAddr(500)); }),
              "Часовой архив: не обнаружен действительный элемент.");
    EXPECT_FALSE(hour.IsEmpty());
    EXPECT_EQ(hour.IdxEnd(), 590u);
}

TEST_F(ArchTest, AHundredRisingRecordsEndTheWalkWithoutAStop) {
    HourRecords(0, 400);
    hour.Initialize(hour.IdxToAddr(200));
    EXPECT_EQ(hour.IdxEnd(), 290u);
    EXPECT_EQ(hour.Idx0(), 0u);
    EXPECT_EQ(dev.reads, 101);
}

TEST_F(ArchTest, FetchAndReloadRefuseSlotsPastTheEnd) {
    HourRecords(0, 4);
    hour.Initialize(hour.IdxToAddr(5));
    const int before = dev.reads;
    EXPECT_EQ(ErrorOf([&] { hour.Fetch(32768); }), "idx<arch_.size()");
    EXPECT_EQ(ErrorOf([&] { hour.Reload(40000); }), "idx<arch_.size()");
    EXPECT_EQ(dev.reads, before);
    hour.Fetch(2);  // cached by the walk
    EXPECT_EQ(dev.reads, before);
    hour.Reload(2);
    EXPECT_EQ(dev.reads, before + 1);
}

TEST_F(ArchTest, FindIndexCases) {
    HourRecords(0, 99);
    hour.Initialize(hour.IdxToAddr(100));
    ASSERT_EQ(hour.IdxEnd(), 99u);
    int before = dev.reads;
    EXPECT_EQ(hour.FindIndex(7, 7, HourAt(50), HourAt(50)), 7);
    EXPECT_EQ(hour.FindIndex(9, 3, HourAt(50), HourAt(50)), 9);
    EXPECT_EQ(ReadsSince(before), 0);
    struct Case {
        const char* name;
        TDateTime t;
        int32_t expected;
    } cases[] = {
        {"exact", HourAt(37), 37},
        {"between two records: the earlier", HourAt(37) + kHour / 2, 37},
        {"seconds are dropped", HourAt(37) + 30.0 / 86400, 37},
        {"before the first", HourAt(-5), 0},
        {"after the last: the last, not the one before it", HourAt(500), 99},
        {"the last", HourAt(99), 99},
    };
    for (const Case& c : cases) EXPECT_EQ(hour.FindIndex(0, 99, c.t, c.t), c.expected) << c.name;
}

// Records come at a steady pace: the search looks where the date-times point and needs a few
// reads; where the pace breaks (the instrument was off for years) it still halves the interval
// at least every second probe.
TEST_F(ArchTest, FindIndexLooksWhereTheDateTimesPoint) {
    HourRecords(0, 32767);
    hour.Reset();
    int before = dev.reads;
    EXPECT_EQ(hour.FindIndex(0, 32767, HourAt(20000), HourAt(20000)), 20000);
    EXPECT_LE(ReadsSince(before), 4);

    HourRecords(16384, 32767, 24 * 365 * 10);
    for (int32_t k : {100, 16383, 16384 + 24 * 365 * 10, 30000 + 24 * 365 * 10}) {
        SCOPED_TRACE(k);
        hour.Reset();
        before = dev.reads;
        const int32_t slot = k < 16384 ? k : k - 24 * 365 * 10;
        EXPECT_EQ(hour.FindIndex(0, 32767, HourAt(k), HourAt(k)), slot);
        EXPECT_LE(ReadsSince(before), 2 * 15 + 2);
    }
}

TEST_F(ArchTest, FindIndexPassesOverBrokenAndErasedSlots) {
    // Erased slots inside the span are dated 0 like broken ones: neither may steer the search.
    for (bool erased : {false, true}) {
        SCOPED_TRACE(erased ? "erased" : "broken");
        dev.flash.assign(dev.flash.size(), 0xFF);
        HourRecords(0, 60);
        for (uint32_t s : {0u, 1u, 29u, 30u, 31u, 32u, 60u}) {
            if (erased)
                std::fill_n(dev.flash.begin() + hour.IdxToAddr(s), 16, 0xFF);
            else
                dev.WriteBrokenHourRecord(s);
        }
        hour.Reset();
        EXPECT_EQ(hour.FindIndex(0, 60, HourAt(33), HourAt(33)), 33);
        EXPECT_EQ(hour.FindIndex(0, 60, HourAt(2), HourAt(2)), 2);
        EXPECT_EQ(hour.FindIndex(0, 60, HourAt(59), HourAt(59)), 59);
        EXPECT_EQ(hour.FindIndex(0, 60, HourAt(90), HourAt(90)), 59);
        EXPECT_EQ(hour.FindIndex(0, 60, HourAt(-9), HourAt(-9)), 2);
        // Between the two records around the undated run: the earlier one.
        EXPECT_EQ(hour.FindIndex(0, 60, HourAt(30), HourAt(30)), 28);
        EXPECT_EQ(hour.FindIndex(25, 35, HourAt(30), HourAt(30)), 28);
    }
}

TEST_F(ArchTest, ReadRangeReadsEverySlotOnceWithItsWaitTexts) {
    HourRecords(0, 99);
    hour.Initialize(hour.IdxToAddr(100));
    control.ClearCalls();
    dev.readsAt.clear();
    auto r = hour.ReadRange(HourAt(10), HourAt(14));
    EXPECT_EQ(r, (ArchRange{10, 14, false}));
    // Each slot is read once (two neighbours may share a request).
    for (uint32_t s = 9; s <= 14; ++s) EXPECT_TRUE(hour.Item(s).isRead) << s;
    for (const auto& [addr, n] : dev.readsAt) EXPECT_EQ(n, 1);
    const std::vector<std::string> expected = {
        "hide",
        "show:Часовой архив: поиск 12.03.13 10:00-14:00. Определение границ...",
        "hide",
        "show:Часовой архив: считывание 4 элементов 12.03.13 10:00-14:00... [p]",
        "progress:0,4,0",
        "progress:-2,-1,-1",
        "progress:-2,-1,-1",
        "progress:-2,-1,-1",
        "progress:-2,-1,-1"};
    EXPECT_EQ(control.Calls(), expected);
    EXPECT_NE(
        test::ConsoleText().find("Часовой архив: поиск 12.03.13 10:00-14:00: idx0=10 idx1=14\n"),
        std::string::npos);
}

TEST_F(ArchTest, ReadRangeOutsideTheRecords) {
    HourRecords(0, 99);
    hour.Initialize(hour.IdxToAddr(100));
    int before = dev.reads;
    // After the newest record: that record and nothing else, found without a bisection.
    EXPECT_EQ(hour.ReadRange(HourAt(200), HourAt(300)), (ArchRange{99, 99, false}));
    const int searchReads = ReadsSince(before);
    before = dev.reads;
    EXPECT_EQ(hour.ReadRange(HourAt(200), HourAt(300)), (ArchRange{99, 99, false}));
    EXPECT_EQ(ReadsSince(before), 0);  // all cached; the loop has nothing to walk
    EXPECT_LE(searchReads, 2);
    EXPECT_EQ(hour.ReadRange(HourAt(-30), HourAt(-10)), (ArchRange{0, 0, false}));
}

TEST_F(ArchTest, TheOlderSegmentOfAWrappedRingIsReadAcrossTheEnd) {
    // Newest record in slot 5; slots 6…32767 hold the older records, oldest first.
    const int older = -32762;  // slot 6 is dated 32762 hours before slot 0
    HourRecords(6, 32767, older - 6);
    HourRecords(0, 5);
    hour.Initialize(hour.IdxToAddr(6));
    ASSERT_EQ(hour.IdxEnd(), 5u);
    ASSERT_EQ(hour.Idx0(), 6u);

    dev.readsAt.clear();
    // From slot 32760 (eight hours before slot 0) to slot 3.
    const TDateTime from = HourAt(-8), to = HourAt(3);
    auto r = hour.ReadRange(from, to);
    EXPECT_EQ(r, (ArchRange{32760, 3, false}));
    std::vector<int32_t> slots;
    ForEachReadSlot(hour, r.first, r.last, from, to, [&](const ArchItem& i) {
        EXPECT_TRUE(i.isRead);
        slots.push_back(i.idx);
    });
    const std::vector<int32_t> expected = {32760, 32761, 32762, 32763, 32764, 32765,
                                           32766, 32767, 0,     1,     2,     3};
    EXPECT_EQ(slots, expected);
    for (const auto& [addr, n] : dev.readsAt) EXPECT_EQ(n, 1) << std::hex << addr;

    // Wholly inside the older segment.
    r = hour.ReadRange(HourAt(-20000), HourAt(-19990));
    EXPECT_EQ(r, (ArchRange{32762 - 20000 + 6, 32762 - 19990 + 6, false}));
    // Wholly in the newest segment: as before.
    EXPECT_EQ(hour.ReadRange(HourAt(1), HourAt(2)), (ArchRange{1, 2, false}));
    // Before the oldest record: from the oldest slot.
    EXPECT_EQ(hour.ReadRange(HourAt(-40000), HourAt(-32760)).first, 6);
}

TEST_F(ArchTest, AReversedRangeIsAnsweredWithoutWalkingTheRing) {
    HourRecords(0, 99);
    hour.Initialize(hour.IdxToAddr(100));
    hour.ReadRange(HourAt(10), HourAt(90));  // caches the search's probes
    const int before = dev.reads;
    auto r = hour.ReadRange(HourAt(60), HourAt(20));
    EXPECT_EQ(r, (ArchRange{60, 20, false}));
    EXPECT_LE(ReadsSince(before), 10);
    int seen = 0;
    ForEachReadSlot(hour, r.first, r.last, HourAt(60), HourAt(20),
                    [&](const ArchItem&) { ++seen; });
    EXPECT_EQ(seen, 0);
}

TEST_F(ArchTest, ABrokenRecordInTheRangeTakesTheDateBeforeIt) {
    HourRecords(0, 30);
    dev.WriteBrokenHourRecord(12);
    dev.WriteBrokenHourRecord(13);
    hour.Initialize(hour.IdxToAddr(31));
    std::vector<ArchItem> delivered;
    auto token = hour.ConnectNotify([&](const ArchItem& i) { delivered.push_back(i); });
    auto r = hour.ReadRange(HourAt(10), HourAt(16));
    EXPECT_EQ(r, (ArchRange{10, 16, false}));
    EXPECT_EQ(hour.Item(12).dateTime, HourAt(11));
    EXPECT_EQ(hour.Item(13).dateTime, HourAt(11));
    EXPECT_TRUE(hour.Item(12).isDateRepaired);
    EXPECT_FALSE(hour.Item(11).isDateRepaired);
    // A fresh read of the slot forgets the borrowed date.
    hour.Reload(12);
    EXPECT_EQ(hour.Item(12).dateTime, 0);
    EXPECT_FALSE(hour.Item(12).isDateRepaired);
    bool sawBroken = false;
    for (const ArchItem& i : delivered)
        if (i.idx == 12 || i.idx == 13) {
            sawBroken = true;
            EXPECT_EQ(i.dateTime, 0);
        }
    EXPECT_TRUE(sawBroken);
}

TEST_F(ArchTest, EveryRecordReadIsDeliveredThroughTheSignal) {
    HourRecords(0, 4);
    std::vector<int32_t> seen;
    auto token = hour.ConnectNotify([&](const ArchItem& i) { seen.push_back(i.idx); });
    hour.Initialize(hour.IdxToAddr(5));
    EXPECT_EQ(seen.size(), 11u);  // erased ones included
    token.reset();
    hour.Reload(1);
    EXPECT_EQ(seen.size(), 11u);
}

TEST_F(ArchTest, AStopDuringTheWalkReturnsThePairAndLeavesTheRestUnread) {
    HourRecords(0, 999);
    hour.Initialize(hour.IdxToAddr(1000));
    const int start = dev.reads;
    stopAfterReads = start + 40;  // during the walk, after the search
    auto r = hour.ReadRange(HourAt(100), HourAt(900));
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.first, 100);
    ASSERT_GT(r.last, 100);
    ASSERT_LT(r.last, 900);
    // The result is the part read without a gap, not the search's probes beyond it.
    for (int32_t s = r.first; s <= r.last; ++s) EXPECT_TRUE(hour.Item(s).isRead) << s;
    EXPECT_FALSE(hour.Item(600).isRead);
    EXPECT_EQ(dev.reads, start + 40);

    stopAfterReads = dev.reads;  // before anything
    EXPECT_EQ(hour.ReadRange(HourAt(100), HourAt(900)), (ArchRange{-1, -1, true}));
}

// A read that fails midway: every record of the range read so far, the search's probes beyond
// the failure included, lies within first…last, and the stretches not read are named by the
// records around them. Once the rest is read there is none.
TEST_F(ArchTest, AFailedReadTellsTheRecordsReadAndTheStretchesNot) {
    HourRecords(0, 999);
    hour.Initialize(hour.IdxToAddr(1000));
    // Before any read of the range: the slots between the records read around it.
    const ArchRange none = hour.WhatWasRead(HourAt(500), HourAt(510));
    EXPECT_EQ(none.first, 0);
    EXPECT_EQ(none.last, 990);  // the oldest record the bounds walk read
    EXPECT_EQ(none.gaps, (std::vector<ArchGap>{{0.0, 0.0, 990}}));

    dev.refused.push_back({{hour.IdxToAddr(300), hour.IdxToAddr(311) - 1}, 1});  // 300…310
    ArchRange partial;
    EXPECT_EQ(ErrorOf([&] { hour.ReadRange(HourAt(100), HourAt(900), &partial); }),
              "Прибор вернул код ошибки 1");
    EXPECT_EQ(partial.first, 99);  // the record before the range
    ASSERT_GE(partial.last, 900);
    ASSERT_FALSE(partial.gaps.empty());
    EXPECT_EQ(partial.gaps.front().after, HourAt(299));
    uint32_t unread = 0;
    for (const ArchGap& g : partial.gaps) unread += g.slotCount;
    uint32_t read = 0;
    for (int32_t s = partial.first + 1; s < partial.last; ++s) read += hour.Item(s).isRead;
    EXPECT_EQ(read + unread, static_cast<uint32_t>(partial.last - partial.first - 1));
    // Each stretch ends at a record read, or at the range's end.
    for (const ArchGap& g : partial.gaps) {
        if (g.before == 0.0) continue;
        const int32_t k = static_cast<int32_t>(std::lround((g.before - kStart) * 24));
        EXPECT_TRUE(hour.Item(k).isRead) << k;
        EXPECT_FALSE(hour.Item(k - 1).isRead) << k;
    }
    ArchMapT shown;
    CollectRead(hour, partial.first, partial.last, HourAt(100), HourAt(900), shown);
    EXPECT_EQ(shown.size(), 900 - 100 + 1 - unread);

    dev.refused.clear();
    const ArchRange whole = hour.ReadRange(HourAt(100), HourAt(900));
    EXPECT_TRUE(hour.WhatWasRead(HourAt(100), HourAt(900)).gaps.empty());
    ArchMapT all;
    CollectRead(hour, whole.first, whole.last, HourAt(100), HourAt(900), all);
    EXPECT_EQ(all.size(), 801u);
}

TEST_F(ArchTest, RecordsOfOneDateTimeAtABoundAreAllRead) {
    HourRecords(0, 40);
    dev.WriteHourRecord(21, HourAt(20), 20, 4000, kCh);  // slots 20 and 21 share 20:00
    dev.WriteHourRecord(31, HourAt(30), 20, 4000, kCh);  // 30 and 31 share 06:00 next day
    hour.Initialize(hour.IdxToAddr(41));
    struct Case {
        TDateTime from, to;
        ArchRange expected;
    } cases[] = {
        {HourAt(20), HourAt(25), {20, 25, false}},
        {HourAt(15), HourAt(20), {15, 21, false}},
        {HourAt(30), HourAt(30), {30, 31, false}},
        {HourAt(30), HourAt(90), {30, 40, false}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hour.ReadRange(c.from, c.to), c.expected) << FormatArchRange(c.from, c.to);
        ArchMapT map;
        CollectRead(hour, c.expected.first, c.expected.last, c.from, c.to, map);
        EXPECT_EQ(map.size(), static_cast<size_t>(c.expected.last - c.expected.first + 1));
    }
}

TEST(ArchMap, KeyedByDateTimeAndSlotARepairedDateNeverReplacesAnOwnOne) {
    ArchItem a;
    a.dateTime = EncodeDateTime(2013, 3, 12, 10, 5);
    a.idx = 7;
    a.isRead = true;
    a.t = 1;
    ArchItem same = a;  // a power-on record in the same minute
    same.idx = 8;
    ArchItem repaired = a;  // slot 7 read again as broken and dated by its neighbour
    repaired.isDateRepaired = true;
    repaired.t = 99;
    ArchMapT map;
    AddRecord(map, a);
    AddRecord(map, same);
    AddRecord(map, a);  // read twice: still once
    AddRecord(map, repaired);
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.begin()->second.t, 1);
    EXPECT_EQ(map.begin()->first, (ArchKey{a.dateTime, 7}));
    EXPECT_EQ(std::next(map.begin())->first, (ArchKey{a.dateTime, 8}));
    // A record with its own date-time does replace a repaired one.
    ArchMapT other;
    AddRecord(other, repaired);
    AddRecord(other, a);
    EXPECT_FALSE(other.begin()->second.isDateRepaired);
}

TEST(ArchHelpers, TruncateCompareAndFormat) {
    const TDateTime t = EncodeDateTime(2013, 3, 12, 12, 34, 56, 789);
    EXPECT_EQ(TruncateDateTime(t, 0), t);
    EXPECT_EQ(TruncateDateTime(t, 1), EncodeDateTime(2013, 3, 12, 12, 34, 56, 0));
    EXPECT_EQ(TruncateDateTime(t, 2), EncodeDateTime(2013, 3, 12, 12, 34, 0, 0));
    EXPECT_EQ(TruncateDateTime(t, 4), EncodeDateTime(2013, 3, 12, 12, 0, 0, 0));
    EXPECT_EQ(TruncateDateTime(t, 8), EncodeDateTime(2013, 3, 12, 0, 0, 0, 0));

    const TDateTime from = EncodeDateTime(2013, 3, 12, 10, 0),
                    to = EncodeDateTime(2013, 3, 12, 14, 0);
    EXPECT_EQ(CompareToRange(EncodeDateTime(2013, 3, 12, 9, 59), from, to, 0), -1);
    EXPECT_EQ(CompareToRange(from, from, to, 0), 0);
    EXPECT_EQ(CompareToRange(EncodeDateTime(2013, 3, 12, 14, 0, 30), from, to, 0), 1);
    EXPECT_EQ(CompareToRange(EncodeDateTime(2013, 3, 12, 14, 0, 30), from, to, 2), 0);

    EXPECT_EQ(FormatArchRange(from, to), "12.03.13 10:00-14:00");
    EXPECT_EQ(FormatArchRange(from, EncodeDateTime(2013, 3, 13, 9, 0)),
              "12.03.13, 10:00-13.03.13, 09:00");
}

}  // namespace
