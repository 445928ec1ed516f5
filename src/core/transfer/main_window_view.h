#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/zelmar_arch.h"
#include "frame/date_time.h"

// Colours are 24-bit values in blue-green-red byte order.
constexpr uint32_t clNavy = 0x800000;
constexpr uint32_t clRed = 0x0000FF;
constexpr uint32_t clBlack = 0x000000;

// Records of one archive that a running read has read, in the order read: the records of the
// range (the search may add the one just before it), each valid, none erased; a broken record
// comes with the date-time of the record before it.
struct RecordBatch {
    bool hour = false;
    TDateTime tFrom = 0;  // the range the read was asked for
    TDateTime tTo = 0;
    std::vector<Zelmar::ArchItem> records;
};

// The end of a read: the range asked for, every record it read (as its batches carried them,
// in the order read) and how it ended. After a failure the records are every record of the
// range the read came to know, those of the date search beyond the failure too, in the ring's
// order, and `gaps` names the stretches of the range among them that were not read.
struct ArchReadResult {
    bool hour = false;
    TDateTime tFrom = 0;
    TDateTime tTo = 0;
    // The range's bounds were found in the archive; false without a stop or a failure: there is
    // no archive for it.
    bool found = false;
    bool stopped = false;  // a stop request (Ctrl+C, "Отмена", a new command) ended it
    // The link failed; the transfer reports the failure itself right after this result.
    bool failed = false;
    bool empty = false;  // the archive holds no record at all
    std::vector<Zelmar::ArchItem> records;
    // The date-time of the newest record of the archive (0 when unknown).
    TDateTime newest = 0;
    std::vector<Zelmar::ArchGap> gaps{};
};

// What the core writes into the main window. The GUI's main window implements it; the
// command-line tool prints. Every call is made on the UI thread: the reads' records and ends
// come through the session's records channel without holding the worker, the rest as
// synchronous calls. While there is no main window the pointer is null and the core skips this
// work.
class MainWindowView {
public:
    virtual ~MainWindowView() = default;
    // The context table (5 columns × 7 rows; column c + 1 is channel c, row 0 and column 0
    // hold the captions).
    virtual void ClearContextCells() = 0;  // every cell from column 1 and row 1 on
    virtual void SetContextCell(int col, int row, const std::string& text) = 0;
    // Status panels 0…3.
    virtual void SetStatusText(int idx, const std::string& text) = 0;
    virtual void SetStatusFontColor(int idx, uint32_t color) = 0;
    // The connection panel of the toolbar.
    virtual void SetConnectionText(const std::string& text, uint32_t color) = 0;
    // The initialisation has set the instrument's clock to t. Nothing by default.
    virtual void DeviceClockSet(TDateTime /*t*/) {}
    // The instrument is connected (its contexts are read): the session's key of it. Nothing by
    // default.
    virtual void InstrumentConnected(const std::string& /*key*/) {}
    // Records of a read while it runs, a batch at a time; every one of them comes before the
    // end of its read. Nothing by default.
    virtual void ShowArchiveRecords(const RecordBatch& /*batch*/) {}
    // The end of an archive read.
    virtual void ShowHourArchive(const ArchReadResult& r) = 0;
    virtual void ShowMinuteArchive(const ArchReadResult& r) = 0;
};

MainWindowView* GetMainWindow();
void SetMainWindow(MainWindowView* view);
