#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "device/arch_item.h"
#include "device/flash_map.h"
#include "frame/date_time.h"
#include "frame/signal.h"

namespace Zelmar {

// Where a record stands among the records of a read: its date-time, then its slot. Two genuine
// records of one date-time (a power-on record in the minute of a regular one) both stay, and
// reading a range twice still leaves each record once.
struct ArchKey {
    TDateTime dateTime = 0;
    int32_t idx = -1;
    auto operator<=>(const ArchKey&) const = default;
};

// Date-time ordered records, as the consumers of a read collect them (AddRecord, CollectRead).
using ArchMapT = std::map<ArchKey, ArchItem>;

// A stretch of slots among the records of a range that a read ended early did not read.
struct ArchGap {
    TDateTime after = 0;     // the record read just before it; 0: none within the range
    TDateTime before = 0;    // the record read just after it; 0: none within the range
    uint32_t slotCount = 0;  // slots not read
    bool operator==(const ArchGap&) const = default;
};

// What a range read has read: the slots first…last along the ring, oldest first. They may
// begin with the record before the range; consumers keep the records dated within it.
struct ArchRange {
    int32_t first = -1;  // -1: nothing was read
    int32_t last = -1;
    // A stop request ended the read early: first…last is the part read without a gap.
    bool stopped = false;
    // After a failure: first…last holds every record of the range read, and these stretches
    // of it were not read.
    std::vector<ArchGap> gaps{};
    bool operator==(const ArchRange&) const = default;
};

class ArchiveImpl;

// Sees what an archive reads from the instrument, so that it can be kept beyond the run (the
// archive store). Called on the thread that reads, inside the archive's own operations.
class ArchiveObserver {
public:
    virtual ~ArchiveObserver() = default;
    // A record has been read from the instrument into the cache; raw holds its RecSize() bytes
    // as read. Records fetched together in one request pass here one by one.
    virtual void RecordRead(ArchiveImpl& arch, const ArchItem& item, const uint8_t* raw) = 0;
    // Initialize has found the valid span (descriptorAddr: the address it was given). The
    // cache may now be filled with what cannot have changed since an earlier read (Preload).
    virtual void Initialized(ArchiveImpl& arch, uint32_t descriptorAddr) = 0;
};

// One circular archive of the instrument: the valid span of its ring, a cache of one entry
// per slot (no record is read twice), the date-time search, the range read, and a signal that
// hands every record read from the instrument to the UI thread's handlers, when there are any.
class ArchiveImpl {
public:
    using NotifyGetArchItemSignalT = my::VCLSignal::Signal<void(const ArchItem&)>;
    using Connection = NotifyGetArchItemSignalT::AutoPtr;

    ArchiveImpl() = default;
    ArchiveImpl(const ArchiveImpl&) = delete;
    ArchiveImpl& operator=(const ArchiveImpl&) = delete;
    virtual ~ArchiveImpl() = default;

    virtual std::string Name() const = 0;
    // (idx + delta) modulo Count(), for negative deltas too.
    virtual uint32_t Step(uint32_t idx, int32_t delta) const = 0;
    virtual uint32_t Count() const = 0;
    virtual uint32_t AddrToIdx(uint32_t addr) const = 0;
    virtual uint32_t IdxToAddr(uint32_t idx) const = 0;
    virtual bool IsAddrInside(uint32_t addr) const = 0;
    virtual uint32_t RecSize() const = 0;  // bytes of one record
    // Reads and decodes the record at addr; raw receives its RecSize() bytes as read.
    virtual void ReadItem(uint32_t addr, ArchItem& item, uint8_t* raw) = 0;
    // Whether two neighbouring records fit in one flash read (the hour archive's do).
    virtual bool ReadsTwoPerRequest() const { return false; }
    // With two per request: reads the record at addr and the next one in one request, the
    // first decoded into item (and shown) with its bytes in raw, the next one's bytes left in
    // nextRaw (kMaxPairedRecSize bytes each) for TakeItem.
    virtual void ReadItemAndNext(uint32_t addr, ArchItem& item, uint8_t* raw, uint8_t* nextRaw);
    // Decodes (and shows) a record whose bytes ReadItemAndNext left.
    virtual void TakeItem(uint32_t addr, const uint8_t* raw, ArchItem& item);

    static constexpr uint32_t kMaxRecSize = 32;
    static constexpr uint32_t kMaxPairedRecSize = 16;

    // addr: this archive's address from the buffer descriptor.
    void Initialize(uint32_t addr);
    void Reset();
    void FindBounds(uint32_t addr);

    const ArchItem& Item(uint32_t idx) const { return arch_.at(idx); }
    ArchItem& Fetch(uint32_t idx);
    void Reload(uint32_t idx);
    // Puts a record kept from an earlier read (the archive store) into the cache without
    // asking the instrument. An entry already read since the initialisation stays as it is.
    void Preload(uint32_t idx, const ArchItem& item);

    // Set while no transfer runs; null: nobody watches.
    void SetObserver(ArchiveObserver* observer) { observer_ = observer; }

    // A slot of [lo, hi] whose date-time lies in [tFrom, tTo] (to the minute), or the lower
    // slot of the pair around it; lo when the range lies before the interval's first record,
    // hi when after its last. Erased and broken slots are passed over. -1 only when a stop was
    // requested.
    int32_t FindIndex(uint32_t lo, uint32_t hi, TDateTime tFrom, TDateTime tTo);
    // Sees every slot of a range read's walk once its record is in the cache (its date-time
    // repaired when broken), in the order walked: what a read hands on as it goes.
    using WalkFn = std::function<void(const ArchItem&)>;
    // Reads the records of [tFrom, tTo] (to the minute) and no slot outside the valid span or
    // beyond the range's bounds in it. A failure of the link propagates; `partial`, when given,
    // then tells what the cache holds of the range (WhatWasRead). An empty archive gives
    // (-1, -1) at once.
    ArchRange ReadRange(TDateTime tFrom, TDateTime tTo, ArchRange* partial = nullptr,
                        const WalkFn& walked = {});
    // What the cache holds of [tFrom, tTo] (to the minute), from this read or earlier ones:
    // first…last from the record read last before the range to the one read first after it
    // (the span's ends where there is none), and the stretches between them not read yet.
    // Records along the span are taken to rise in date-time.
    ArchRange WhatWasRead(TDateTime tFrom, TDateTime tTo) const;
    // The walk of a range read: the slots first…last along the span, oldest first, each not
    // cached read and its date repaired when broken; the progress advances by one for every
    // slot after the first; a stop request ends the walk before the next slot. When a slot and
    // the next one are both still to be read, and two fit in one request, both come in one
    // request and the next one is decoded, shown, cached and handed on only when the walk
    // reaches it: whatever watches the records sees them as if read one by one. `read` tells
    // how far it came (first, last, stopped), also when a failure of the link propagates.
    // first must not lie after last in the span. `walked` sees each slot of the walk.
    void ReadSlots(uint32_t first, uint32_t last, ArchRange& read, const WalkFn& walked = {});
    // The oldest dated record of the valid span, reading forward from its first slot until one
    // is found; -1 when there is none or a stop was requested.
    int32_t FindOldest();

    uint32_t IdxEnd() const { return idxEnd_; }
    uint32_t Idx0() const { return idx0_; }
    bool IsInitialized() const { return !arch_.empty(); }
    // The initialisation found no record at all, only erased slots: a freshly cleared
    // instrument. Its span is empty.
    bool IsEmpty() const { return empty_; }

    // The valid span of the ring, oldest first: idx0_…N-1 and 0…idxEnd_ once the ring has
    // wrapped, else 0…idxEnd_; none in an empty archive.
    uint32_t SpanStart() const { return Wrapped() ? idx0_ : 0; }
    uint32_t SpanLength() const { return empty_ ? 0 : SpanPos(idxEnd_) + 1; }
    // How far along the span idx lies (0 for its oldest slot); SpanLength() or more: outside.
    uint32_t SpanPos(uint32_t idx) const { return (idx + Count() - SpanStart()) % Count(); }
    bool InSpan(uint32_t idx) const { return idx < Count() && SpanPos(idx) < SpanLength(); }

    Connection ConnectNotify(std::function<void(const ArchItem&)> handler) {
        return signal_.Connect(std::move(handler));
    }
    template <class C>
    Connection ConnectNotify(C* object, void (C::*member)(const ArchItem&)) {
        return signal_.Connect(object, member);
    }

    static bool IsValidItem(const ArchItem& i) { return i.isRead && i.dateTime != 0.0; }
    static bool IsBrokenItem(const ArchItem& i) { return !i.isErased && i.dateTime == 0.0; }

protected:
    // Entry idx has just been read from the instrument (raw: its bytes as read): it goes to the
    // observer, then to the UI thread's handlers by a synchronous call, made only while a
    // handler is connected. Every way of reading records ends here, one record at a time: the
    // second record of a pair read comes when the walk takes it.
    void Deliver(uint32_t idx, const uint8_t* raw);

    std::vector<ArchItem> arch_;
    uint32_t idxEnd_ = 0;
    uint32_t idx0_ = 0;
    bool empty_ = false;

private:
    bool Wrapped() const { return idx0_ != 0; }
    // The slot where a read of the range bound t begins (upper: ends), in the whole span.
    int32_t FindBound(TDateTime t, bool upper);
    // Moves lo and hi to the cached records nearest to the range on either side; a cached slot
    // within the range, or -1.
    int32_t NarrowByCache(uint32_t& lo, uint32_t& hi, TDateTime tFrom, TDateTime tTo) const;
    // The slot between lo and hi (both dated, t between their date-times) that the search looks
    // at next: the one in proportion to the date-times.
    uint32_t Probe(uint32_t lo, uint32_t hi, TDateTime t) const;
    // Gives a broken record in the walk the date-time of the record before it.
    void RepairDate(uint32_t idx);
    // The walk's Fetch: nextToo when the walk reads the next slot as well.
    void FetchWalked(uint32_t idx, bool nextToo);
    NotifyGetArchItemSignalT signal_;
    // The next slot's bytes, read with the slot before it, until the walk takes them.
    struct ReadAhead {
        int64_t idx = -1;  // -1: none
        uint8_t raw[kMaxPairedRecSize] = {};
    } ahead_;
    std::atomic<ArchiveObserver*> observer_{nullptr};
};

template <class A>
class ConcreteArchiveImpl : public ArchiveImpl {
public:
    uint32_t Step(uint32_t idx, int32_t delta) const override {
        const int64_t n = A::count;
        int64_t v = (static_cast<int64_t>(idx) + delta) % n;
        return static_cast<uint32_t>(v < 0 ? v + n : v);
    }
    uint32_t Count() const override { return A::count; }
    uint32_t AddrToIdx(uint32_t addr) const override { return (addr - A::first) / A::recSize; }
    uint32_t IdxToAddr(uint32_t idx) const override { return A::first + idx * A::recSize; }
    bool IsAddrInside(uint32_t addr) const override { return addr >= A::first && addr <= A::last; }
    uint32_t RecSize() const override { return A::recSize; }
    static_assert(A::recSize <= kMaxRecSize);
};

class HourArchImpl : public ConcreteArchiveImpl<Flash::HourArray> {
public:
    std::string Name() const override { return "Часовой архив"; }
    void ReadItem(uint32_t addr, ArchItem& item, uint8_t* raw) override;
    // 16-byte records: two in one 32-byte read.
    bool ReadsTwoPerRequest() const override { return true; }
    void ReadItemAndNext(uint32_t addr, ArchItem& item, uint8_t* raw, uint8_t* nextRaw) override;
    void TakeItem(uint32_t addr, const uint8_t* raw, ArchItem& item) override;
};

class MinuteArchImpl : public ConcreteArchiveImpl<Flash::MinuteArray> {
public:
    std::string Name() const override { return "Минутный архив"; }
    void ReadItem(uint32_t addr, ArchItem& item, uint8_t* raw) override;
};

// The archives of the instrument session that lives (a failed check when none does).
HourArchImpl& GetHourArch();
MinuteArchImpl& GetMinuteArch();

// t rebuilt with milliseconds zeroed at level ≥ 1, seconds ≥ 2, minutes ≥ 4, hours ≥ 8.
TDateTime TruncateDateTime(TDateTime t, int level);
// -1 when t < from, +1 when t > to, else 0; all three truncated to level first.
int CompareToRange(TDateTime t, TDateTime from, TDateTime to, int level);
// "12.03.13 10:00-14:00" on one day, else "12.03.13, 10:00-13.03.13, 09:00".
std::string FormatArchRange(TDateTime t0, TDateTime t1);

// The slots a read covered, oldest first: first…last, or across the end of the ring when the
// read of a wrapped ring began in its older part. A range not found, one whose "from" lies
// after its "to", or slots not in that order in the valid span cover none. Only the cache is
// touched.
void ForEachReadSlot(const ArchiveImpl& arch, int32_t first, int32_t last, TDateTime tFrom,
                     TDateTime tTo, const std::function<void(const ArchItem&)>& fn);

// Puts a record into the map under its date-time and slot. A record whose date-time was only
// repaired never replaces one that carries that date-time of its own.
void AddRecord(ArchMapT& map, const ArchItem& item);
// Whether a record read counts as one of the range [tFrom, tTo]: read, dated within it to the
// minute (a repaired date-time counts), not erased.
bool IsRecordInRange(const ArchItem& item, TDateTime tFrom, TDateTime tTo);
// How many records of an archive of `slotCount` slots the range [tFrom, tTo] can hold at most (one
// an hour or one a minute): room to keep for a read's records before they come.
size_t MaxRecordsInRange(bool hour, TDateTime tFrom, TDateTime tTo, size_t slotCount);
// Adds the records of a read that count as the range's (IsRecordInRange) to the map.
void CollectRecords(const std::vector<ArchItem>& records, TDateTime tFrom, TDateTime tTo,
                    ArchMapT& out);
// Adds the records of a read (ForEachReadSlot) that are dated within [tFrom, tTo], to the
// minute: repaired ones included, erased, unread and undated slots left out.
void CollectRead(const ArchiveImpl& arch, int32_t first, int32_t last, TDateTime tFrom,
                 TDateTime tTo, ArchMapT& out);

}  // namespace Zelmar
