/*
 * Keeps one archive's records in a vector sorted by key (date-time, then slot), never with two of
 * the same key. Add merges records given in any order into place, and Assign replaces everything.
 * Add reports its change to the added observer, and Assign, like Clear, calls the reset observer.
 * Span's binary searches rely on this order.
 */
#include "main/records_model.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>

namespace {

bool Before(const Zelmar::ArchItem& a, const Zelmar::ArchItem& b) {
    return RecordsModel::KeyOf(a) < RecordsModel::KeyOf(b);
}

bool SameValues(const Zelmar::ArchItem& a, const Zelmar::ArchItem& b) {
    return a.dateTime == b.dateTime && a.t == b.t && a.battery == b.battery &&
           a.pressure == b.pressure && std::memcmp(a.c, b.c, sizeof a.c) == 0 && a.evt == b.evt &&
           a.isDateRepaired == b.isDateRepaired && a.idx == b.idx;
}

}  // namespace

// Searches for the first record dated at or after lo, then from there for the first dated after
// hi. With dates 1, 2, 2, 3 and the range [2, 2], the result is {1, 3}.
std::pair<size_t, size_t> RecordsModel::Span(TDateTime lo, TDateTime hi) const {
    const auto first =
        std::lower_bound(records_.begin(), records_.end(), lo,
                         [](const Zelmar::ArchItem& r, TDateTime t) { return r.dateTime < t; });
    const auto last =
        std::upper_bound(first, records_.end(), hi,
                         [](TDateTime t, const Zelmar::ArchItem& r) { return t < r.dateTime; });
    return {static_cast<size_t>(first - records_.begin()),
            static_cast<size_t>(last - records_.begin())};
}

RecordsModel::Change RecordsModel::Add(const std::vector<Zelmar::ArchItem>& records) {
    Change change;
    std::vector<Zelmar::ArchItem> fresh;
    for (const Zelmar::ArchItem& item : records) {
        const auto at = std::lower_bound(records_.begin(), records_.end(), item, Before);
        // A key not held yet is new. Otherwise at points to the record held with the same key.
        if (at == records_.end() || Before(item, *at)) {
            fresh.push_back(item);
            continue;
        }
        // A date-time that was only repaired never replaces one of the record's own.
        if (item.isDateRepaired && !at->isDateRepaired) continue;
        // updated is set only when the values differ, so reading the same records again reports no
        // update.
        if (!SameValues(*at, item)) change.updated = true;
        *at = item;
    }
    // A record given twice counts once: the last one given, as a map would keep it, unless only
    // its date-time was repaired there.
    std::stable_sort(fresh.begin(), fresh.end(), Before);
    size_t kept = 0;
    for (size_t i = 0; i < fresh.size(); ++i) {
        // After the stable sort, equal keys lie next to each other in the order given. A later one
        // overwrites the one kept, unless its date-time was only repaired and the kept one's was
        // not.
        if (kept > 0 && !Before(fresh[kept - 1], fresh[i])) {
            if (!fresh[i].isDateRepaired || fresh[kept - 1].isDateRepaired)
                fresh[kept - 1] = fresh[i];
            continue;
        }
        fresh[kept++] = fresh[i];
    }
    fresh.resize(kept);
    if (!fresh.empty()) {
        // If every new key lies past the last held one, appending keeps the order and the merge is
        // skipped.
        change.appended = records_.empty() || Before(records_.back(), fresh.front());
        const size_t held = records_.size();
        records_.insert(records_.end(), fresh.begin(), fresh.end());
        if (!change.appended)
            std::inplace_merge(records_.begin(), records_.begin() + static_cast<ptrdiff_t>(held),
                               records_.end(), Before);
        change.inserted = std::move(fresh);
    }
    // The observer hears every Add, even one that changed nothing.
    if (added_) added_(change);
    return change;
}

void RecordsModel::Assign(std::vector<Zelmar::ArchItem> records) {
    std::stable_sort(records.begin(), records.end(), Before);
    // std::unique keeps the first of equal keys, which after the stable sort is the first given,
    // unlike Add.
    records.erase(std::unique(records.begin(), records.end(),
                              [](const Zelmar::ArchItem& a, const Zelmar::ArchItem& b) {
                                  return !Before(a, b) && !Before(b, a);
                              }),
                  records.end());
    records_ = std::move(records);
    // Gives back the room that Reserve made.
    records_.shrink_to_fit();
    if (reset_) reset_();
}
