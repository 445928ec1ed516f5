#pragma once

#include <cstdint>

#include "device/zelmar_hrd.h"
#include "frame/date_time.h"
#include "transfer/transfer.h"

class InstrumentSession;
class MainWindowView;

// The context table of an instrument's four cells, as the initialisation shows it.
void ShowContextCells(MainWindowView& view, const Zelmar::CellContexts& cells);

// The initialisation of a freshly connected instrument: clock, contexts (into the main
// window's context table), buffer descriptors, both archives' bounds; then the session knows
// it is initialised (DeviceInitialised()).
class InitializeDevice : public SingleAction {
public:
    explicit InitializeDevice(InstrumentSession& session);
    void Run() override;
    // The steps of Run(), also used by a read before any initialisation.
    static void RunSteps(InstrumentSession& session);

private:
    InstrumentSession& session_;
};

// Reads the records of one archive for a period: they go to the main window as they come, by
// the session's records channel, and the end of the read after them.
class ReadArchiveTask : public SingleAction {
public:
    ReadArchiveTask(InstrumentSession& session, bool isHour, TDateTime from, TDateTime to);
    void Run() override;

    bool IsHour() const { return isHour_; }
    TDateTime From() const { return from_; }
    TDateTime To() const { return to_; }

private:
    InstrumentSession& session_;
    TDateTime from_;
    TDateTime to_;
    bool isHour_;
};

// Calls callback(data, i) for every index from first to last, with progress.
class FromIndex2IndexTemplate : public SingleAction {
public:
    using Callback = void (*)(void* data, uint32_t index);
    FromIndex2IndexTemplate(uint32_t first, uint32_t last, Callback callback, void* data);
    void Run() override;

private:
    uint32_t first_;
    uint32_t last_;
    Callback callback_;
    void* data_;
};
