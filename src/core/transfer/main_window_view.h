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

// The range a read was asked for and the slots it read, first…last along the ring (walk them
// with Zelmar::ForEachReadSlot or collect them with Zelmar::CollectRead; -1 when nothing was
// read). A read that ended early says why: after a stop first…last is the part read without a
// gap; after a failure it holds every record of the range read, and `gaps` names the stretches
// among them that were not read.
struct ArchReadResult {
    TDateTime tFrom = 0;
    TDateTime tTo = 0;
    int32_t first = -1;
    int32_t last = -1;
    bool stopped = false;  // a stop request (Ctrl+C, "Отмена", a new command) ended it
    // The link failed; the transfer reports the failure itself right after this result.
    bool failed = false;
    bool empty = false;  // the archive holds no record at all
    std::vector<Zelmar::ArchGap> gaps{};
};

// What the core writes into the main window. The GUI's main window implements it; the
// command-line tool prints. Every call is made on the UI thread. While there is no main
// window the pointer is null and the core skips this work.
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
    // Results of an archive read.
    virtual void ShowHourArchive(const ArchReadResult& r) = 0;
    virtual void ShowMinuteArchive(const ArchReadResult& r) = 0;
};

MainWindowView* GetMainWindow();
void SetMainWindow(MainWindowView* view);
