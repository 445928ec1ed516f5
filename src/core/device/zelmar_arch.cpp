#include "device/zelmar_arch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "device/zelmar_hrd.h"
#include "frame/console.h"
#include "frame/format.h"
#include "frame/my_exception.h"
#include "frame/transfer_control.h"
#include "frame/ui_call.h"

namespace Zelmar {

void HourArchImpl::ReadItem(uint32_t addr, ArchItem& item, uint8_t* raw) {
    ReadHourItem(addr, item, raw);
}
void HourArchImpl::ReadItemAndNext(uint32_t addr, ArchItem& item, uint8_t* raw, uint8_t* nextRaw) {
    ReadHourItemPair(addr, item, nextRaw, raw);
}
void HourArchImpl::TakeItem(uint32_t addr, const uint8_t* raw, ArchItem& item) {
    TakeHourItem(raw, addr, item);
}
void MinuteArchImpl::ReadItem(uint32_t addr, ArchItem& item, uint8_t* raw) {
    ReadMinuteItem(addr, item, raw);
}

void ArchiveImpl::Reset() {
    arch_.assign(Count(), ArchItem{});
    idxEnd_ = 0;
    idx0_ = 0;
    empty_ = false;
}

void ArchiveImpl::Initialize(uint32_t addr) {
    Reset();
    FindBounds(addr);
    ConsolePrint(Format("idxEnd_=%d, idx0_=%d%s\n", static_cast<int>(idxEnd_),
                        static_cast<int>(idx0_), empty_ ? ", записей нет" : ""));
    if (ArchiveObserver* o = observer_.load()) o->Initialized(*this, addr);
}

void ArchiveImpl::FindBounds(uint32_t addr) {
    const uint32_t start = AddrToIdx(addr);
    ConsolePrint(
        Format("Поиск границ массива \"%s\":%d\n", Name().c_str(), static_cast<int>(start)));
    idxEnd_ = Step(start, -10);
    idx0_ = 0;
    for (int round = 0; round < 100; ++round) {
        const uint32_t next = Step(idxEnd_, +1);
        const ArchItem& cur = Fetch(idxEnd_);
        const ArchItem& nxt = Fetch(next);
        if (IsValidItem(cur) && IsBrokenItem(nxt)) {
            // A written slot whose date-time does not decode is not the end of the records:
            // newer ones may follow it. Look past the broken run, within the walk's budget.
            uint32_t ahead = next;
            while (IsBrokenItem(arch_[ahead]) && round + 1 < 100) {
                ahead = Step(ahead, +1);
                Fetch(ahead);
                ++round;
            }
            if (!IsValidItem(arch_[ahead])) return;  // erased or out of budget: the newest record
            if (cur.dateTime > arch_[ahead].dateTime) {
                idx0_ = next;  // the wrap point lies in the broken run
                return;
            }
            idxEnd_ = ahead;
            continue;
        }
        if (IsValidItem(cur) && !IsValidItem(nxt)) return;  // not wrapped: the newest record
        if (IsValidItem(cur) && IsValidItem(nxt) && cur.dateTime > nxt.dateTime) {
            idx0_ = next;  // the wrap point
            return;
        }
        idxEnd_ = next;
    }
    if (IsValidItem(arch_[idxEnd_])) return;
    // Nothing but erased slots around the write position: no record has been written yet.
    bool erased = true;
    for (uint32_t i = Step(start, -10), k = 0; k < 101 && erased; ++k, i = Step(i, +1))
        erased = arch_[i].isRead && arch_[i].isErased;
    if (!erased) Raise<MyException>(MY_HERE, Name() + ": не обнаружен действительный элемент.");
    empty_ = true;
    idxEnd_ = 0;
}

ArchItem& ArchiveImpl::Fetch(uint32_t idx) {
    MY_CHECK_TEXT(idx < arch_.size(), "idx<arch_.size()");
    if (!arch_[idx].isRead) Reload(idx);
    return arch_[idx];
}

void ArchiveImpl::Reload(uint32_t idx) {
    MY_CHECK_TEXT(idx < arch_.size(), "idx<arch_.size()");
    uint8_t raw[kMaxRecSize];
    ReadItem(IdxToAddr(idx), arch_[idx], raw);
    Deliver(idx, raw);
}

void ArchiveImpl::Deliver(uint32_t idx, const uint8_t* raw) {
    const ArchItem copy = arch_[idx];
    if (ArchiveObserver* o = observer_.load()) o->RecordRead(*this, copy, raw);
    // Without a handler, nothing holds the worker for the record: a read's records reach the
    // windows in batches, by the records channel of the session.
    if (signal_.Count() > 0) CallInUiThread([&] { signal_.Emit(copy); }, MY_HERE);
}

void ArchiveImpl::ReadItemAndNext(uint32_t, ArchItem&, uint8_t*, uint8_t*) {
    RaiseFailedCheck(MY_HERE, "ReadsTwoPerRequest()");
}

void ArchiveImpl::TakeItem(uint32_t, const uint8_t*, ArchItem&) {
    RaiseFailedCheck(MY_HERE, "ReadsTwoPerRequest()");
}

void ArchiveImpl::Preload(uint32_t idx, const ArchItem& item) {
    MY_CHECK_TEXT(idx < arch_.size(), "idx<arch_.size()");
    if (arch_[idx].isRead) return;
    arch_[idx] = item;
    arch_[idx].idx = static_cast<int32_t>(idx);
    arch_[idx].isRead = true;
    arch_[idx].isDateRepaired = false;
}

int32_t ArchiveImpl::FindIndex(uint32_t lo, uint32_t hi, TDateTime tFrom, TDateTime tTo) {
    TransferControl& control = GetTransferControl();
    tFrom = TruncateDateTime(tFrom, 2);
    tTo = TruncateDateTime(tTo, 2);
    // Erased and broken slots carry no date-time to steer by: the search passes over them.
    auto dated = [&](uint32_t i) { return IsValidItem(Fetch(i)); };
    auto compare = [&](uint32_t i) { return CompareToRange(arch_[i].dateTime, tFrom, tTo, 0); };
    if (lo < hi) {
        const int32_t cached = NarrowByCache(lo, hi, tFrom, tTo);
        if (cached >= 0) return cached;
    }
    // The search's recursion is all tail calls; a loop keeps a long run of undated slots from
    // exhausting the stack.
    bool halve = false;  // the probe in proportion cut too little last time
    for (;;) {
        if (lo >= hi) return static_cast<int32_t>(lo);
        if (control.ShouldStop()) return -1;
        if (!dated(lo)) {
            ++lo;
            continue;
        }
        if (!dated(hi)) {
            --hi;
            continue;
        }
        const int cl = compare(lo), ch = compare(hi);
        if (cl == 0) return static_cast<int32_t>(lo);
        if (ch == 0) return static_cast<int32_t>(hi);
        if (cl > 0) return static_cast<int32_t>(lo);  // the range lies before the interval
        if (ch < 0)
            return static_cast<int32_t>(hi);  // after it: its last record, not the one before
        if (lo + 1 == hi) return static_cast<int32_t>(lo);
        // lo < range < hi. An undated probe gives way to the nearest dated slot above it, or
        // below it when there is none above.
        const uint32_t span = hi - lo;
        const uint32_t mid = halve ? lo + span / 2 : Probe(lo, hi, tFrom);
        uint32_t m = mid;
        while (m < hi && !dated(m)) {
            if (control.ShouldStop()) return -1;
            ++m;
        }
        if (m == hi) {
            m = mid - 1;
            while (m > lo && !dated(m)) {
                if (control.ShouldStop()) return -1;
                --m;
            }
            if (m == lo) return static_cast<int32_t>(lo);  // nothing dated between the two
        }
        const int c = compare(m);
        if (c == 0) return static_cast<int32_t>(m);
        if (c < 0)
            lo = m;
        else
            hi = m;
        // A probe in proportion that left more than half the interval is followed by a halving:
        // no search takes more than twice the halvings of a plain bisection.
        halve = !halve && hi - lo > span / 2;
    }
}

uint32_t ArchiveImpl::Probe(uint32_t lo, uint32_t hi, TDateTime t) const {
    // Records come at a steady pace (a minute or an hour apart, but for the times the
    // instrument was off): the slot in proportion to the date-times is at or near t's.
    const TDateTime tLo = arch_[lo].dateTime, tHi = arch_[hi].dateTime;
    if (!(tHi > tLo)) return lo + (hi - lo) / 2;
    const double share = std::clamp((t - tLo) / (tHi - tLo), 0.0, 1.0);
    const uint64_t at = lo + static_cast<uint64_t>(std::llround(share * (hi - lo)));
    return static_cast<uint32_t>(std::clamp<uint64_t>(at, lo + 1, hi - 1));
}

int32_t ArchiveImpl::NarrowByCache(uint32_t& lo, uint32_t& hi, TDateTime tFrom,
                                   TDateTime tTo) const {
    // Dates grow along [lo, hi]: the last cached record before the range and the first after it
    // bound the search, so that what the cache holds (read before, or kept from an earlier
    // connection) is not asked for again.
    for (uint32_t i = lo + 1; i < hi; ++i) {
        if (!IsValidItem(arch_[i])) continue;
        const int c = CompareToRange(arch_[i].dateTime, tFrom, tTo, 0);
        if (c == 0) return static_cast<int32_t>(i);
        if (c > 0) {
            hi = i;
            break;
        }
        lo = i;
    }
    return -1;
}

int32_t ArchiveImpl::FindBound(TDateTime t, bool upper) {
    const TDateTime tm = TruncateDateTime(t, 2);
    int32_t found = FindIndex(0, idxEnd_, tm, tm);
    if (found < 0) return -1;
    // Once the ring has wrapped, the records older than the newest segment's lie in
    // idx0_…N-1, dated in ascending order too: a bound before that segment is searched there.
    if (Wrapped()) {
        const ArchItem& f = Fetch(static_cast<uint32_t>(found));
        if (IsValidItem(f) && CompareToRange(f.dateTime, tm, tm, 0) > 0) {
            found = FindIndex(idx0_, Count() - 1, tm, tm);
            if (found < 0) return -1;
        }
    }
    // Records of one date-time may stand side by side: a read includes all of them. A read
    // also ends past the broken records after its last one: they take that record's date-time.
    auto same = [&](uint32_t i) {
        const ArchItem& item = Fetch(i);
        return IsValidItem(item) && CompareToRange(item.dateTime, tm, tm, 0) == 0;
    };
    uint32_t i = static_cast<uint32_t>(found);
    if (!upper && !same(i)) return found;
    const bool exact = same(i);
    TransferControl& control = GetTransferControl();
    for (;;) {
        if (upper ? SpanPos(i) + 1 >= SpanLength() : SpanPos(i) == 0) break;
        if (control.ShouldStop()) return -1;
        const uint32_t next = Step(i, upper ? +1 : -1);
        if (!(exact && same(next)) && !(upper && IsBrokenItem(Fetch(next)))) break;
        i = next;
    }
    return static_cast<int32_t>(i);
}

void ArchiveImpl::RepairDate(uint32_t idx) {
    ArchItem& item = arch_[idx];
    if (!item.isRead || item.isErased || item.dateTime != 0.0) return;
    // The oldest slot of the span has no record before it: the slot before it in the array
    // holds the newest record.
    if (SpanPos(idx) == 0) return;
    const ArchItem& prev = Fetch(Step(idx, -1));
    if (!IsValidItem(prev)) return;
    item.dateTime = prev.dateTime;
    item.isDateRepaired = true;
}

ArchRange ArchiveImpl::ReadRange(TDateTime tFrom, TDateTime tTo, ArchRange* partial,
                                 const WalkFn& walked) {
    TransferControl& control = GetTransferControl();
    const std::string head =
        Format("%s: поиск %s", Name().c_str(), FormatArchRange(tFrom, tTo).c_str());
    ConsolePrint(head + "\n");
    control.HideWait();
    if (empty_) return ArchRange{};
    control.ShowWait(head + ". Определение границ...", false);

    // A read cut short by a stop ends the search or the walk like the stop itself.
    auto stopped = [&] { return control.ShouldStop(); };
    ArchRange read;
    auto fail = [&] {
        if (partial) *partial = WhatWasRead(tFrom, tTo);
    };
    int32_t first = -1, last = -1;
    try {
        first = FindBound(tFrom, false);
        if (first >= 0) last = FindBound(tTo, true);
    } catch (const MyExceptionPtr&) {
        if (!stopped()) {
            fail();
            throw;
        }
        first = last = -1;
    }
    ConsolePrint(Format("%s: idx0=%d idx1=%d\n", head.c_str(), first, last));
    control.HideWait();
    // The search gives -1 only when it was stopped.
    if (first == -1 || last == -1) return ArchRange{-1, -1, true};

    // A range whose "from" lies after its "to" holds no record: walking from first round the
    // whole ring to last would cost up to a request per slot for nothing.
    if (TruncateDateTime(tFrom, 2) > TruncateDateTime(tTo, 2)) return ArchRange{first, last, false};

    const uint32_t f = static_cast<uint32_t>(first);
    uint32_t l = static_cast<uint32_t>(last);
    // The walk never leaves the stretch of the span between the two bounds.
    if (SpanPos(l) < SpanPos(f)) l = f;
    const uint32_t count = SpanPos(l) - SpanPos(f);
    control.ShowWait(
        Format("%s: считывание %d элементов %s...", Name().c_str(), static_cast<int>(count),
               FormatArchRange(arch_[f].dateTime, arch_[l].dateTime).c_str()),
        true);
    control.SetProgress(0, static_cast<int>(count), 0);
    try {
        ReadSlots(f, l, read, walked);
    } catch (const MyExceptionPtr&) {
        if (!stopped()) {
            fail();
            throw;
        }
        read.stopped = true;
    }
    if (read.last < 0) read.first = -1;
    return read;
}

void ArchiveImpl::ReadSlots(uint32_t first, uint32_t last, ArchRange& read, const WalkFn& walked) {
    MY_CHECK_TEXT(first < Count() && last < Count() && SpanPos(first) <= SpanPos(last),
                  "first<Count() && last<Count() && SpanPos(first)<=SpanPos(last)");
    TransferControl& control = GetTransferControl();
    read = ArchRange{static_cast<int32_t>(first), -1, false};
    // Bytes read ahead never outlive the walk that read them: the instrument may write the
    // slot before another walk comes to it.
    struct Forget {
        ReadAhead& ahead;
        ~Forget() { ahead.idx = -1; }
    } forget{ahead_};
    ahead_.idx = -1;
    const uint32_t count = SpanPos(last) - SpanPos(first);
    uint32_t i = first;
    for (uint32_t k = 0; k <= count; ++k, i = Step(i, +1)) {
        if (control.ShouldStop()) {
            read.stopped = true;
            break;
        }
        FetchWalked(i, k < count);
        RepairDate(i);
        read.last = static_cast<int32_t>(i);
        if (walked) walked(arch_[i]);
        if (k > 0) control.SetProgress(-2, -1, -1);
    }
}

void ArchiveImpl::FetchWalked(uint32_t idx, bool nextToo) {
    ArchItem& item = arch_[idx];
    if (item.isRead) return;
    if (ahead_.idx == idx) {
        ahead_.idx = -1;
        TakeItem(IdxToAddr(idx), ahead_.raw, item);
        Deliver(idx, ahead_.raw);
        return;
    }
    // The next slot in flash, not the next one round the ring: the last slot has none.
    const uint32_t next = idx + 1;
    if (nextToo && ReadsTwoPerRequest() && next < Count() && !arch_[next].isRead) {
        uint8_t raw[kMaxPairedRecSize];
        try {
            ReadItemAndNext(IdxToAddr(idx), item, raw, ahead_.raw);
        } catch (const MyExceptionPtr& e) {
            // The refusal may concern the second record only: alone, the first one comes as it
            // would have one by one, and the second fails in its turn.
            if (!IsInstrumentRefusal(e)) throw;
            Reload(idx);
            return;
        }
        ahead_.idx = next;
        Deliver(idx, raw);
        return;
    }
    Reload(idx);
}

ArchRange ArchiveImpl::WhatWasRead(TDateTime tFrom, TDateTime tTo) const {
    ArchRange out;
    const uint32_t n = SpanLength();
    if (!IsInitialized() || n == 0 || TruncateDateTime(tFrom, 2) > TruncateDateTime(tTo, 2))
        return out;
    auto at = [&](uint32_t pos) -> const ArchItem& { return arch_[Step(SpanStart(), pos)]; };
    // Where the range's records read lie along the span, and the records read around them.
    int64_t firstIn = -1, lastIn = -1;
    for (uint32_t pos = 0; pos < n; ++pos) {
        const ArchItem& item = at(pos);
        if (!IsValidItem(item) || CompareToRange(item.dateTime, tFrom, tTo, 2) != 0) continue;
        if (firstIn < 0) firstIn = pos;
        lastIn = pos;
    }
    int64_t lo = -1, hi = n;
    auto compare = [&](uint32_t pos) { return CompareToRange(at(pos).dateTime, tFrom, tTo, 2); };
    if (firstIn >= 0) {
        for (int64_t pos = firstIn - 1; pos >= 0 && lo < 0; --pos)
            if (IsValidItem(at(static_cast<uint32_t>(pos)))) lo = pos;
        for (int64_t pos = lastIn + 1; pos < n && hi == n; ++pos)
            if (IsValidItem(at(static_cast<uint32_t>(pos)))) hi = pos;
    } else {
        // None of the range read: between the last record read before it and the first after.
        for (uint32_t pos = 0; pos < n; ++pos) {
            if (!IsValidItem(at(pos))) continue;
            if (compare(pos) < 0) {
                lo = pos;
            } else if (compare(pos) > 0) {
                hi = pos;
                break;
            }
        }
    }
    const uint32_t from = lo < 0 ? 0 : static_cast<uint32_t>(lo);
    const uint32_t to = hi == n ? n - 1 : static_cast<uint32_t>(hi);
    out.first = static_cast<int32_t>(Step(SpanStart(), static_cast<int32_t>(from)));
    out.last = static_cast<int32_t>(Step(SpanStart(), static_cast<int32_t>(to)));
    // The unread stretches between the two, each between the records read around it.
    const uint32_t end = static_cast<uint32_t>(hi);  // exclusive
    TDateTime after = lo < 0 ? 0.0 : at(from).dateTime;
    for (uint32_t pos = lo < 0 ? 0 : from + 1; pos < end;) {
        if (at(pos).isRead) {
            if (IsValidItem(at(pos))) after = at(pos).dateTime;
            ++pos;
            continue;
        }
        ArchGap gap;
        gap.after = after;
        for (; pos < end && !at(pos).isRead; ++pos) ++gap.slotCount;
        if (pos < n && IsValidItem(at(pos))) gap.before = at(pos).dateTime;
        out.gaps.push_back(gap);
    }
    // The records on either side count within the range only.
    for (ArchGap& g : out.gaps) {
        if (g.after != 0.0 && CompareToRange(g.after, tFrom, tTo, 2) != 0) g.after = 0.0;
        if (g.before != 0.0 && CompareToRange(g.before, tFrom, tTo, 2) != 0) g.before = 0.0;
    }
    return out;
}

int32_t ArchiveImpl::FindOldest() {
    TransferControl& control = GetTransferControl();
    uint32_t i = SpanStart();
    for (uint32_t k = 0; k < SpanLength(); ++k, i = Step(i, +1)) {
        if (control.ShouldStop()) return -1;
        if (IsValidItem(Fetch(i))) return static_cast<int32_t>(i);
    }
    return -1;
}

TDateTime TruncateDateTime(TDateTime t, int level) {
    DateParts d = DecodeDate(t);
    TimeParts tm = DecodeTime(t);
    if (level >= 1) tm.msec = 0;
    if (level >= 2) tm.second = 0;
    if (level >= 4) tm.minute = 0;
    if (level >= 8) tm.hour = 0;
    TDateTime out = 0;
    if (!TryEncodeDateTime(d.year, d.month, d.day, tm.hour, tm.minute, tm.second, tm.msec, out))
        return t;
    return out;
}

int CompareToRange(TDateTime t, TDateTime from, TDateTime to, int level) {
    t = TruncateDateTime(t, level);
    from = TruncateDateTime(from, level);
    to = TruncateDateTime(to, level);
    if (t < from) return -1;
    if (t > to) return +1;
    return 0;
}

std::string FormatArchRange(TDateTime t0, TDateTime t1) {
    if (DatePart(t0) == DatePart(t1))
        return Format("%s %s-%s", FormatDateTime("dd.mm.yy", t0).c_str(),
                      FormatDateTime("hh:nn", t0).c_str(), FormatDateTime("hh:nn", t1).c_str());
    return Format("%s-%s", FormatDateTime("dd.mm.yy, hh:nn", t0).c_str(),
                  FormatDateTime("dd.mm.yy, hh:nn", t1).c_str());
}

void ForEachReadSlot(const ArchiveImpl& arch, int32_t first, int32_t last, TDateTime tFrom,
                     TDateTime tTo, const std::function<void(const ArchItem&)>& fn) {
    if (first < 0 || last < 0 || !arch.IsInitialized()) return;
    if (TruncateDateTime(tFrom, 2) > TruncateDateTime(tTo, 2)) return;
    const uint32_t f = static_cast<uint32_t>(first), l = static_cast<uint32_t>(last);
    if (!arch.InSpan(f) || !arch.InSpan(l) || arch.SpanPos(f) > arch.SpanPos(l)) return;
    for (uint32_t i = f;; i = arch.Step(i, +1)) {
        fn(arch.Item(i));
        if (i == l) break;
    }
}

void AddRecord(ArchMapT& map, const ArchItem& item) {
    const auto [it, inserted] = map.try_emplace(ArchKey{item.dateTime, item.idx}, item);
    if (inserted || (item.isDateRepaired && !it->second.isDateRepaired)) return;
    it->second = item;
}

bool IsRecordInRange(const ArchItem& item, TDateTime tFrom, TDateTime tTo) {
    return ArchiveImpl::IsValidItem(item) && !item.isErased &&
           CompareToRange(item.dateTime, tFrom, tTo, 2) == 0;
}

size_t MaxRecordsInRange(bool hour, TDateTime tFrom, TDateTime tTo, size_t slotCount) {
    if (!(tTo >= tFrom)) return 0;
    // Both ends' records, and one more as the ends count to the whole step.
    const double steps = std::round((tTo - tFrom) * (hour ? 24.0 : 1440.0)) + 2;
    return steps >= static_cast<double>(slotCount) ? slotCount : static_cast<size_t>(steps);
}

void CollectRecords(const std::vector<ArchItem>& records, TDateTime tFrom, TDateTime tTo,
                    ArchMapT& out) {
    for (const ArchItem& item : records)
        if (IsRecordInRange(item, tFrom, tTo)) AddRecord(out, item);
}

void CollectRead(const ArchiveImpl& arch, int32_t first, int32_t last, TDateTime tFrom,
                 TDateTime tTo, ArchMapT& out) {
    ForEachReadSlot(arch, first, last, tFrom, tTo, [&](const ArchItem& item) {
        if (IsRecordInRange(item, tFrom, tTo)) AddRecord(out, item);
    });
}

}  // namespace Zelmar
