// Range reads of the archives against the virtual instrument on a pseudo-terminal, through the
// real port, exchange and codec: rings with erased and broken slots, wrapped rings, a ring whose
// newest record is in the last slot. What a read shows is checked against what the ring holds.
#include <gtest/gtest.h>

#include <memory>

#include "device/zelmar_arch.h"
#include "frame/format.h"
#include "frame/my_exception.h"
#include "frame/ui_call.h"
#include "simulator.h"
#include "support/archive_images.h"
#include "support/test_link.h"
#include "support/test_support.h"

namespace {

using test::Expected;
using test::Shown;
using test::ShownRecord;
using test::TestRing;

// The instrument on a pseudo-terminal, the link to it installed as the device link while it
// lives.
struct PtyInstrument {
    explicit PtyInstrument(const TestRing& ring)
        : sim(zelmar::sim::BuildImage(
              test::ScenarioWith(ring, EncodeDateTime(2026, 12, 11, 12, 0)))) {
        sim.Start();
        line = std::make_unique<test::PtyLink>(300, 3);
    }
    uint64_t Reads() const { return sim.RequestCount(0x42); }

    zelmar::sim::Simulator sim;
    std::unique_ptr<test::PtyLink> line;
};

class ArchOverPty : public ::testing::Test {
protected:
    ArchOverPty() : home_("arch-pty") {
        ModuleImpl::Create();
        ::setenv("ZELMAR_PORTS_DIR", home_.Dir().c_str(), 1);
    }
    ~ArchOverPty() override { ::unsetenv("ZELMAR_PORTS_DIR"); }

    Zelmar::ArchiveImpl& Archive(const TestRing& ring) {
        return ring.hour ? static_cast<Zelmar::ArchiveImpl&>(hour_) : minute_;
    }

    test::ScopedHome home_;
    test::TestControl control_;
    test::ScopedTransferControl scoped_{&control_};
    Zelmar::HourArchImpl hour_;
    Zelmar::MinuteArchImpl minute_;
};

// A read from the date-time of record `from` (+ fromPeriods periods of the ring) to that of
// record `to` (+ toPeriods).
struct ReadCase {
    std::string what;
    int32_t from;
    int fromPeriods;
    int32_t to;
    int toPeriods;
    int maxReads = -1;  // -1: the slots between the bounds and what the searches cost
};

std::vector<ReadCase> Cases(const TestRing& r) {
    const int32_t newest = r.Newest();
    std::vector<ReadCase> cases = {
        {"from nine before the newest to ten periods after it", newest - 9, 0, newest, 10},
        {"from the newest on", newest, 0, newest, 5, 2},
        {"wholly after the newest", newest, 1, newest, 20, 2},
        {"from before the oldest", 0, -100, 5, 0},
    };
    // Around each erased, broken or twin slot, and exactly on it.
    for (const auto& o : r.ring.overrides) {
        const int32_t k = r.RecordOf(o.slot);
        cases.push_back({"around slot " + std::to_string(o.slot), k - 3, 0, k + 3, 0});
        if (o.sameAsPrevious)
            cases.push_back({"on the twins of slot " + std::to_string(o.slot), k - 1, 0, k - 1, 0});
    }
    if (r.ring.count == r.Slots() && zelmar::sim::NewestSlot(r.ring) != r.Slots() - 1)
        cases.push_back(
            {"across the end of the array", r.RecordOf(r.Slots() - 8), 0, r.RecordOf(3), 0});
    return cases;
}

TDateTime At(const TestRing& r, int32_t record, int periods) {
    return r.DateOf(record) + periods * r.ring.periodMinutes / 1440.0;
}

TEST_F(ArchOverPty, EachReadShowsExactlyTheRecordsOfItsRangeAndWalksNoFurther) {
    for (const TestRing& ring : {test::PlainHourRing(), test::WrappedHourRing(),
                                 test::NewestLastHourRing(), test::WrappedMinuteRing()}) {
        SCOPED_TRACE(ring.name);
        PtyInstrument dev(ring);
        Zelmar::ArchiveImpl& arch = Archive(ring);
        for (const ReadCase& c : Cases(ring)) {
            SCOPED_TRACE(c.what);
            const TDateTime from = At(ring, c.from, c.fromPeriods),
                            to = At(ring, c.to, c.toPeriods);
            arch.Initialize(test::DescriptorAddr(ring));
            ASSERT_EQ(arch.IdxEnd(), static_cast<uint32_t>(zelmar::sim::NewestSlot(ring.ring)));
            dev.sim.ResetCounters();
            const Zelmar::ArchRange r = arch.ReadRange(from, to);
            EXPECT_FALSE(r.stopped);
            Zelmar::ArchMapT map;
            Zelmar::CollectRead(arch, r.first, r.last, from, to, map);
            const std::vector<ShownRecord> expected = Expected(ring, from, to);
            EXPECT_EQ(Shown(map), expected) << "shown:    " << test::ToString(Shown(map))
                                            << "\nexpected: " << test::ToString(expected);
            uint64_t bound = static_cast<uint64_t>(c.maxReads);
            if (c.maxReads < 0) {
                // The walk: the slots from the first to the last record shown and the one
                // before; the searches: about two reads per halving of the ring, for each
                // bound and each segment of a wrapped ring.
                const int32_t walk = expected.empty()
                                         ? 0
                                         : ring.RecordOf(expected.back().slot) -
                                               ring.RecordOf(expected.front().slot) + 2;
                bound = static_cast<uint64_t>(walk) + 70;
            }
            EXPECT_LE(dev.Reads(), bound);
        }
    }
}

TEST_F(ArchOverPty, AStoppedReadGivesThePartReadWithoutAGap) {
    const TestRing ring = test::WrappedHourRing();
    PtyInstrument dev(ring);
    Zelmar::ArchiveImpl& arch = Archive(ring);
    arch.Initialize(test::DescriptorAddr(ring));
    // From slot 32700 across the end of the array to slot 10; stopped 20 reads into the walk.
    const TDateTime from = ring.DateOf(ring.RecordOf(32700)), to = ring.DateOf(ring.RecordOf(10));
    int64_t walkStart = -1;
    control_.stopWhen = [&] {
        if (walkStart < 0)
            for (const std::string& call : control_.Calls())
                if (call.find("считывание") != std::string::npos)
                    walkStart = static_cast<int64_t>(dev.Reads());
        return walkStart >= 0 && static_cast<int64_t>(dev.Reads()) >= walkStart + 20;
    };
    const Zelmar::ArchRange r = arch.ReadRange(from, to);
    control_.stopWhen = nullptr;
    ASSERT_TRUE(r.stopped);
    EXPECT_EQ(r.first, 32700);
    const int32_t walked = ring.RecordOf(r.last) - ring.RecordOf(r.first) + 1;
    EXPECT_GE(walked, 20);
    EXPECT_LT(walked, ring.RecordOf(10) - ring.RecordOf(32700));
    Zelmar::ArchMapT map;
    Zelmar::CollectRead(arch, r.first, r.last, from, to, map);
    // Exactly the records of the range up to the last slot walked: no probe of the search
    // beyond it, no hole.
    std::vector<ShownRecord> expected;
    for (const ShownRecord& e : Expected(ring, from, to))
        if (ring.RecordOf(e.slot) <= ring.RecordOf(r.last)) expected.push_back(e);
    EXPECT_EQ(Shown(map), expected) << test::ToString(Shown(map));
}

// After a failure the read tells every record of the range it read, the search's beyond the
// failure included, each as the instrument has it, and the stretches it did not read.
TEST_F(ArchOverPty, AFailedReadKeepsEveryRecordReadAndNamesWhatIsMissing) {
    const TestRing ring = test::PlainHourRing();
    PtyInstrument dev(ring);
    Zelmar::ArchiveImpl& arch = Archive(ring);
    arch.Initialize(test::DescriptorAddr(ring));
    const TDateTime from = ring.DateOf(1490), to = ring.DateOf(1560);
    // Once the walk begins, the instrument refuses every slot of the range: the walk fails at
    // the first one the search has not read.
    bool refused = false;
    control_.stopWhen = [&] {
        for (const std::string& call : control_.Calls())
            if (!refused && call.find("считывание") != std::string::npos) {
                dev.sim.RefuseReads({zelmar::sim::flash::HourSlotAddr(1490), 71 * 16, 1});
                refused = true;
            }
        return false;
    };
    Zelmar::ArchRange partial;
    EXPECT_NE(test::ErrorOf([&] { arch.ReadRange(from, to, &partial); }).find("код ошибки 1"),
              std::string::npos);
    control_.stopWhen = nullptr;
    EXPECT_FALSE(partial.stopped);
    ASSERT_FALSE(partial.gaps.empty());
    Zelmar::ArchMapT map;
    Zelmar::CollectRead(arch, partial.first, partial.last, from, to, map);
    std::vector<ShownRecord> expected;
    for (const ShownRecord& e : Expected(ring, from, to))
        if (arch.Item(static_cast<uint32_t>(e.slot)).isRead) expected.push_back(e);
    EXPECT_EQ(Shown(map), expected) << test::ToString(Shown(map));
    // The search for the range's end read its last record, beyond the failure.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(expected.back().minute, test::Minutes(to));
    // The stretches not read hold every record missing (and the erased slots among them).
    uint32_t unread = 0;
    for (const Zelmar::ArchGap& g : partial.gaps) unread += g.slotCount;
    const size_t missing = Expected(ring, from, to).size() - expected.size();
    EXPECT_GT(missing, 0u);
    EXPECT_GE(unread, missing);
}

// The hour archive as it would be if it read one record per request: what a walk that reads
// two per request must be indistinguishable from.
class OneByOneHourArch : public Zelmar::HourArchImpl {
public:
    bool ReadsTwoPerRequest() const override { return false; }
};

std::string ItemText(const Zelmar::ArchItem& i) {
    return Format("%d %.9f t%g b%g p%g c%g,%g,%g,%g e%u r%d x%d d%d", i.idx, i.dateTime, i.t,
                  i.battery, i.pressure, i.c[0], i.c[1], i.c[2], i.c[3], i.evt,
                  static_cast<int>(i.isRead), static_cast<int>(i.isErased),
                  static_cast<int>(i.isDateRepaired));
}

// Everything of a walk that anybody could watch.
struct WalkSeen {
    Zelmar::ArchRange read;
    uint64_t requests = 0;
    std::string console;                  // record lines and flash dumps
    std::vector<std::string> handedOn;    // the records given to the UI thread, in order
    std::vector<std::string> waitWindow;  // progress steps
    std::vector<std::string> cache;       // every slot of the archive
};

// Initialises `arch` afresh and walks first…last; stopAfter (≥ 0): a stop is requested while
// that slot's record is handed on.
WalkSeen Walk(PtyInstrument& dev, test::TestControl& control, Zelmar::ArchiveImpl& arch,
              const TestRing& ring, uint32_t first, uint32_t last, int32_t stopAfter = -1) {
    WalkSeen seen;
    arch.Initialize(test::DescriptorAddr(ring));
    auto token = arch.ConnectNotify([&](const Zelmar::ArchItem& item) {
        seen.handedOn.push_back(ItemText(item));
        if (item.idx == stopAfter) control.stop = true;
    });
    dev.sim.ResetCounters();
    control.ClearCalls();
    {
        test::ConsoleCapture cap;
        arch.ReadSlots(first, last, seen.read);
        seen.console = cap.Text();
    }
    control.stop = false;
    seen.requests = dev.Reads();
    seen.waitWindow = control.Calls();
    for (uint32_t i = 0; i < arch.Count(); ++i) seen.cache.push_back(ItemText(arch.Item(i)));
    return seen;
}

void ExpectSameSight(const WalkSeen& pairs, const WalkSeen& single) {
    EXPECT_EQ(pairs.read, single.read);
    EXPECT_EQ(pairs.console, single.console);
    EXPECT_EQ(pairs.handedOn, single.handedOn);
    EXPECT_EQ(pairs.waitWindow, single.waitWindow);
    EXPECT_TRUE(pairs.cache == single.cache);
}

// Nine slots of the hour archive, none cached: five requests, four of two records and one of
// the last; erased, broken and repaired records among them. Across the end of the array the
// last slot has no neighbour in flash and is read alone. A broken first record makes the walk
// read the record before it for its date, between the two of the first pair.
TEST_F(ArchOverPty, HourRecordsComeTwoPerRequestAndShowAsIfReadOneByOne) {
    struct Case {
        const char* what;
        TestRing ring;
        uint32_t first, last;
        uint64_t requests;
        uint64_t oneByOneRequests = 9;
    };
    const std::vector<Case> cases = {
        {"erased, then broken after erased", test::PlainHourRing(), 1497, 1505, 5},
        {"broken after a good one", test::PlainHourRing(), 1596, 1604, 5},
        {"across the end of the array", test::WrappedHourRing(), 32765, 5, 5},
        {"from a broken record", test::PlainHourRing(), 1600, 1608, 6, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PtyInstrument dev(c.ring);
        dev.line->showFlash = true;
        const WalkSeen pairs = Walk(dev, control_, hour_, c.ring, c.first, c.last);
        OneByOneHourArch single;
        const WalkSeen oneByOne = Walk(dev, control_, single, c.ring, c.first, c.last);
        EXPECT_EQ(pairs.read, (Zelmar::ArchRange{static_cast<int32_t>(c.first),
                                                 static_cast<int32_t>(c.last), false}));
        EXPECT_EQ(pairs.requests, c.requests);
        EXPECT_EQ(oneByOne.requests, c.oneByOneRequests);
        EXPECT_EQ(pairs.handedOn.size(), c.oneByOneRequests);
        ExpectSameSight(pairs, oneByOne);
        EXPECT_NE(pairs.console.find("Флэш "), std::string::npos) << pairs.console;
    }
}

// A stop requested while the first record of a pair is handed on ends the walk before the
// second: read with the first in one request, it is never shown, cached or handed on, and the
// next walk asks the instrument for it again.
TEST_F(ArchOverPty, AStopBetweenTheRecordsOfAPairLeavesTheSecondUnread) {
    const TestRing ring = test::PlainHourRing();
    PtyInstrument dev(ring);
    const WalkSeen pairs = Walk(dev, control_, hour_, ring, 1596, 1604, 1598);
    OneByOneHourArch single;
    const WalkSeen oneByOne = Walk(dev, control_, single, ring, 1596, 1604, 1598);
    EXPECT_EQ(pairs.read, (Zelmar::ArchRange{1596, 1598, true}));
    EXPECT_EQ(pairs.requests, 2u);
    EXPECT_EQ(oneByOne.requests, 3u);
    EXPECT_FALSE(hour_.Item(1599).isRead);
    ExpectSameSight(pairs, oneByOne);

    dev.sim.ResetCounters();
    Zelmar::ArchRange rest;
    hour_.ReadSlots(1599, 1604, rest);
    EXPECT_EQ(rest, (Zelmar::ArchRange{1599, 1604, false}));
    EXPECT_EQ(dev.sim.ReadCount(zelmar::sim::flash::HourSlotAddr(1599)), 1u);
    EXPECT_EQ(dev.Reads(), 3u);
    EXPECT_TRUE(hour_.Item(1599).isRead);
}

// The instrument refuses the second record of a pair: the walk fails where it would have
// failed reading one by one, with the first record read and handed on.
TEST_F(ArchOverPty, ARefusedSecondRecordFailsTheWalkWhereOneByOneWould) {
    const TestRing ring = test::PlainHourRing();
    PtyInstrument dev(ring);
    dev.sim.RefuseReads({zelmar::sim::flash::HourSlotAddr(1601), 16, 1});
    for (bool twoPerRequest : {true, false}) {
        SCOPED_TRACE(twoPerRequest);
        OneByOneHourArch single;
        Zelmar::ArchiveImpl& arch =
            twoPerRequest ? static_cast<Zelmar::ArchiveImpl&>(hour_) : single;
        arch.Initialize(test::DescriptorAddr(ring));
        Zelmar::ArchRange read;
        EXPECT_EQ(test::ErrorOf([&] { arch.ReadSlots(1596, 1604, read); }),
                  "Прибор вернул код ошибки 1");
        EXPECT_EQ(read, (Zelmar::ArchRange{1596, 1600, false}));
        EXPECT_TRUE(arch.Item(1600).isRead);
        EXPECT_FALSE(arch.Item(1601).isRead);
    }
}

}  // namespace
