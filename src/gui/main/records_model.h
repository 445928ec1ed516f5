#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "device/arch_item.h"
#include "device/zelmar_arch.h"
#include "frame/date_time.h"

// What the windows hold of one archive: every record read (or shown from the store), the one
// owner of them. Ordered by date-time, then slot; a record read again takes its own place
// (a record whose date-time was only repaired never replaces one dated by itself). The graphs,
// the event table and the report read from it; it tells who watches what changed.
class RecordsModel {
public:
    // What an Add did, for the views: the records that took a new place (in the model's order)
    // and whether records already held changed.
    struct Change {
        std::vector<Zelmar::ArchItem> inserted;
        bool appended = false;  // every new record went after the ones held
        bool updated = false;   // a record held took new values
    };
    using Observer = std::function<void(const Change&)>;

    size_t Size() const { return records_.size(); }
    bool Empty() const { return records_.empty(); }
    const Zelmar::ArchItem& At(size_t i) const { return records_[i]; }
    const std::vector<Zelmar::ArchItem>& Records() const { return records_; }
    // The positions [first, last) of the records dated within [lo, hi].
    std::pair<size_t, size_t> Span(TDateTime lo, TDateTime hi) const;

    // Adds records in any order; the change goes to the observers (also an empty one). Records
    // held already cost no copy.
    Change Add(const std::vector<Zelmar::ArchItem>& records);
    // Replaces everything held (a view of the store); the observers hear a reset.
    void Assign(std::vector<Zelmar::ArchItem> records);
    void Clear() { Assign({}); }
    // Room for `more` records, `limit` in all at most, so that a long read does not copy them
    // as they come.
    void Reserve(size_t more, size_t limit) {
        records_.reserve(RoomFor(records_.size(), more, limit));
    }
    // What to reserve for `more` after `held`, never past `limit` nor below what is held.
    static size_t RoomFor(size_t held, size_t more, size_t limit) {
        return std::max(held, std::min(held + more, limit));
    }

    // Called after every Add with its change; Reset after Assign and Clear.
    void SetObserver(Observer added, std::function<void()> reset) {
        added_ = std::move(added);
        reset_ = std::move(reset);
    }

    static Zelmar::ArchKey KeyOf(const Zelmar::ArchItem& item) { return {item.dateTime, item.idx}; }

private:
    std::vector<Zelmar::ArchItem> records_;
    Observer added_;
    std::function<void()> reset_;
};
