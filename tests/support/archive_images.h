#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/zelmar_arch.h"
#include "scenario.h"
#include "transfer/main_window_view.h"

// Rings of the virtual instrument for the archive-read tests, and what a read of them must
// give, worked out from the ring's description alone.
namespace test {

// Every ring has erased and broken slots in the middle of its records, a broken record right
// after a good one (its date is repaired), a broken record right after an erased slot (it has
// no date to take) and two records that share a date-time. None lies where the bounds walk
// looks (the ten slots before the newest record and the oldest record).
struct TestRing {
    std::string name;
    bool hour = true;
    zelmar::sim::RingSpec ring;
    int32_t Slots() const;
    int32_t Newest() const { return ring.count - 1; }  // record number, 0 = oldest
    int32_t RecordOf(int32_t slot) const;              // record number of a slot
    TDateTime DateOf(int32_t record) const;            // as scheduled
};

TestRing PlainHourRing();       // 2000 hour records in slots 0…1999
TestRing WrappedHourRing();     // a full hour ring whose newest record is in slot 1000
TestRing NewestLastHourRing();  // a full hour ring whose newest record is in the last slot
TestRing WrappedMinuteRing();   // a full minute ring whose newest record is in slot 5000

// The realistic instrument with `ring` in place of its hour or minute ring.
zelmar::sim::Scenario ScenarioWith(const TestRing& ring, TDateTime end);
// The descriptor address of the ring's archive in that scenario's image.
uint32_t DescriptorAddr(const TestRing& ring);

// A record as a read shows it: slot, date-time in whole minutes, repaired or its own.
struct ShownRecord {
    int32_t slot = -1;
    int64_t minute = 0;
    bool repaired = false;
    auto operator<=>(const ShownRecord&) const = default;
};
std::string ToString(const std::vector<ShownRecord>& records);

// What a read of [from, to] must show: each record dated in the range once; a broken record
// with the date of the record before it in the ring, flagged, when that one has a date; no
// erased slot. Ordered by date-time, then slot.
std::vector<ShownRecord> Expected(const TestRing& ring, TDateTime from, TDateTime to);
std::vector<ShownRecord> Shown(const Zelmar::ArchMapT& records);
// The records of a read's end that are its range's (Zelmar::CollectRecords), as shown.
std::vector<ShownRecord> Shown(const ArchReadResult& r);
int64_t Minutes(TDateTime t);

}  // namespace test
