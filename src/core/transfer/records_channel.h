#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "device/arch_item.h"
#include "frame/date_time.h"
#include "transfer/main_window_view.h"

// The way of a read's records from the worker to the UI thread: queued without holding the
// worker, handed to the main window (ShowArchiveRecords) in batches, at most one delivery every
// kPeriod whatever the read's rate (the first at once), and the read's end (ShowHourArchive,
// ShowMinuteArchive) right after its last records. Deliveries keep the order of what was put
// in. Owned by the instrument session; what is still on its way when the channel goes is
// dropped.
class RecordsChannel {
public:
    static constexpr std::chrono::milliseconds kPeriod{100};

    RecordsChannel();
    ~RecordsChannel();
    RecordsChannel(const RecordsChannel&) = delete;
    RecordsChannel& operator=(const RecordsChannel&) = delete;

    // --- the worker ---
    // A record of the read of [from, to] of one archive.
    void Push(bool hour, TDateTime from, TDateTime to, const Zelmar::ArchItem& item);
    // The end of a read: what waits goes at once, then the result.
    void Finish(ArchReadResult result);

    // Deliveries made so far (each hands on whatever waited then); any thread.
    uint64_t Deliveries() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};
