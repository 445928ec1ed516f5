/*
 * Builds archive rings of hour or minute records with per-slot overrides (erased, broken date,
 * same date as the record before) and predicts which records the archive reader should show in a
 * time span, and with which dates. Ring fills a TestRing, the presets lay the ring out plain,
 * wrapped, or with the newest record in the last slot, and ScenarioWith puts one into a realistic
 * scenario. Expected walks the records oldest first under the override rules. Shown turns the
 * reader's real output into the same form, and ToString prints both for failure messages.
 * Everything is compared in whole minutes.
 */
#include "support/archive_images.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "frame/format.h"

namespace test {

namespace {

using zelmar::sim::RecordOverride;
using zelmar::sim::RingSpec;

// Expected skips an erased record and clears the carried date, so a broken record right after it
// is dropped.
RecordOverride Erased(int32_t slot) {
    RecordOverride o;
    o.slot = slot;
    o.erased = true;
    return o;
}

// Expected shows a broken record only with the date of the last good record before it, marked
// repaired.
RecordOverride Broken(int32_t slot) {
    RecordOverride o;
    o.slot = slot;
    o.brokenDate = true;
    return o;
}

// The date-time of the record before it: two records of one date-time.
RecordOverride Twin(int32_t slot) {
    RecordOverride o;
    o.slot = slot;
    o.sameAsPrevious = true;
    return o;
}

TestRing Ring(const char* name, bool hour, int32_t count, int32_t newestSlot, TDateTime first,
              std::vector<RecordOverride> overrides) {
    TestRing r;
    r.name = name;
    r.hour = hour;
    r.ring.count = count;
    r.ring.newestSlot = newestSlot;
    r.ring.first = first;
    // Hour rings step 60 minutes per record, minute rings 1.
    r.ring.periodMinutes = hour ? 60 : 1;
    r.ring.overrides = std::move(overrides);
    return r;
}

}  // namespace

int32_t TestRing::Slots() const {
    return hour ? zelmar::sim::flash::kHourSlots : zelmar::sim::flash::kMinuteSlots;
}

int32_t TestRing::RecordOf(int32_t slot) const {
    const int32_t n = Slots();
    // The distance back from the newest slot, taken modulo n and kept non-negative, counts records
    // back from the newest. With a full ring and the newest slot at 1000, slot 999 is record
    // count-2, and slot 1001 gives -1, then n-1, so record 0.
    return ring.count - 1 - ((zelmar::sim::NewestSlot(ring) - slot) % n + n) % n;
}

TDateTime TestRing::DateOf(int32_t record) const {
    // Record r is dated first + r·period minutes, converted to days.
    return static_cast<double>(Minutes(ring.first) +
                               static_cast<int64_t>(record) * ring.periodMinutes) /
           1440.0;
}

TestRing PlainHourRing() {
    // Here 2000 records end at slot 1999, so slot k holds record k. Slots 1500 and 1501 are
    // erased, so broken 1502 is dropped. Broken 1600 and 1601 both take 1599's date, repaired.
    // Slot 1700 repeats 1699's date.
    return Ring("plain hour ring", true, 2000, 1999, EncodeDateTime(2024, 1, 1, 0, 0),
                {Erased(1500), Erased(1501), Broken(1502), Broken(1600), Broken(1601), Twin(1700),
                 Erased(1800)});
}

TestRing WrappedHourRing() {
    // A full ring with the newest record at slot 1000, so the oldest is at 1001 and the order
    // wraps past the end; overrides sit on both sides of the wrap.
    return Ring("wrapped hour ring", true, zelmar::sim::flash::kHourSlots, 1000,
                EncodeDateTime(2021, 1, 1, 0, 0),
                {Broken(499), Erased(500), Broken(501), Twin(700), Erased(32765), Broken(0),
                 Erased(20000), Broken(20001), Twin(20100)});
}

TestRing NewestLastHourRing() {
    return Ring("hour ring whose newest slot is the last", true, zelmar::sim::flash::kHourSlots,
                zelmar::sim::flash::kHourSlots - 1, EncodeDateTime(2021, 1, 1, 0, 0),
                {Broken(100), Erased(101), Broken(102), Twin(200), Broken(31000), Erased(32000),
                 Broken(32001)});
}

TestRing WrappedMinuteRing() {
    return Ring("wrapped minute ring", false, zelmar::sim::flash::kMinuteSlots, 5000,
                EncodeDateTime(2026, 1, 1, 0, 0),
                {Erased(97278), Broken(97279), Broken(1), Twin(2), Erased(3000)});
}

zelmar::sim::Scenario ScenarioWith(const TestRing& ring, TDateTime end) {
    zelmar::sim::Scenario sc = zelmar::sim::RealisticScenario(end);
    (ring.hour ? sc.hour : sc.minute) = ring.ring;
    return sc;
}

uint32_t DescriptorAddr(const TestRing& ring) {
    const int32_t slot = zelmar::sim::DescriptorSlot(ring.ring, ring.Slots());
    return ring.hour ? zelmar::sim::flash::HourSlotAddr(slot)
                     : zelmar::sim::flash::MinuteSlotAddr(slot);
}

int64_t Minutes(TDateTime t) {
    // Rounding to the nearest minute keeps floating-point error in a date from moving it by a
    // minute.
    return std::llround(t * 1440.0);
}

std::vector<ShownRecord> Expected(const TestRing& r, TDateTime from, TDateTime to) {
    std::map<int32_t, const RecordOverride*> overrides;
    // Keyed by slot: a second override for the same slot replaces the first.
    for (const RecordOverride& o : r.ring.overrides) overrides[o.slot] = &o;
    const int64_t lo = Minutes(from), hi = Minutes(to);
    std::vector<ShownRecord> out;
    int64_t previous = 0;  // the date of the record before, as written
    bool carry = false;    // a date that a broken record after it takes
    int64_t carried = 0;
    for (int32_t k = 0; k < r.ring.count; ++k) {
        const int32_t slot = zelmar::sim::RecordSlot(r.ring, r.Slots(), k);
        const auto it = overrides.find(slot);
        const RecordOverride* o = it == overrides.end() ? nullptr : it->second;
        int64_t minute = Minutes(r.ring.first) + static_cast<int64_t>(k) * r.ring.periodMinutes;
        // previous is updated before the erased and broken checks. A twin therefore copies the
        // written date even of an erased or broken record before it.
        if (o && o->sameAsPrevious && k > 0) minute = previous;
        previous = minute;
        ShownRecord shown{slot, minute, false};
        if (o && o->erased) {
            carry = false;
            continue;
        }
        if (o && o->brokenDate) {
            // Without a carried date the broken record is dropped. Otherwise it shows the carried
            // minute, and since carry is not reset, consecutive broken records all share that one
            // date.
            if (!carry) continue;
            shown = {slot, carried, true};
        } else {
            carry = true;
            carried = minute;
        }
        // The span includes both of its ends.
        if (shown.minute >= lo && shown.minute <= hi) out.push_back(shown);
    }
    // Sorting by minute, then slot, fixes the order of twins and repaired records that share a
    // minute.
    std::sort(out.begin(), out.end(), [](const ShownRecord& a, const ShownRecord& b) {
        return std::tie(a.minute, a.slot) < std::tie(b.minute, b.slot);
    });
    return out;
}

std::vector<ShownRecord> Shown(const Zelmar::ArchMapT& records) {
    std::vector<ShownRecord> out;
    for (const auto& [key, item] : records)
        out.push_back({item.idx, Minutes(item.dateTime), item.isDateRepaired});
    return out;
}

std::vector<ShownRecord> Shown(const ArchReadResult& r) {
    Zelmar::ArchMapT map;
    // CollectRecords fills the map only with the raw records within tFrom…tTo.
    Zelmar::CollectRecords(r.records, r.tFrom, r.tTo, map);
    return Shown(map);
}

std::string ToString(const std::vector<ShownRecord>& records) {
    std::string s;
    for (const ShownRecord& r : records)
        s +=
            Format("[%d %s%s] ", r.slot,
                   FormatDateTime("dd.mm.yy hh:nn", static_cast<double>(r.minute) / 1440.0).c_str(),
                   r.repaired ? " R" : "");
    return s;
}

}  // namespace test
