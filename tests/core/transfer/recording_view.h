/*
 * Stands in for the main window, keeping every call the core makes instead of showing it, so tests
 * can check what would have been shown. Cells are keyed by column and row; status text and colour
 * are keyed by index. Each setter either overwrites the latest value, appends to a history, or
 * both, so tests can check the final state or the sequence of calls.
 */
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "transfer/main_window_view.h"

namespace test {

// A main window that records what the core writes into it.
class RecordingView : public MainWindowView {
public:
    void ClearContextCells() override {
        // Only cells whose column and row are both at least 1 are erased; for example {0,3} and
        // {2,0} stay while {1,1} goes.
        for (auto it = cells.begin(); it != cells.end();)
            it = it->first.first >= 1 && it->first.second >= 1 ? cells.erase(it) : std::next(it);
    }
    void SetContextCell(int col, int row, const std::string& text) override {
        cells[{col, row}] = text;
    }
    void SetStatusText(int idx, const std::string& text) override {
        status[idx] = text;
        // The history keeps every call as "index:text", such as "1:text", while status keeps only
        // the latest text for each index.
        statusHistory.push_back(std::to_string(idx) + ":" + text);
    }
    void SetStatusFontColor(int idx, uint32_t color) override { statusColor[idx] = color; }
    void SetConnectionText(const std::string& text, uint32_t color) override {
        connection = text;
        connectionColor = color;
        connectionHistory.push_back(text);
    }
    void DeviceClockSet(TDateTime t) override { clockSets.push_back(t); }
    void InstrumentConnected(const std::string& key) override { keys.push_back(key); }
    void ShowArchiveRecords(const RecordBatch& batch) override { batches.push_back(batch); }
    void ShowHourArchive(const ArchReadResult& r) override { hourReads.push_back(r); }
    void ShowMinuteArchive(const ArchReadResult& r) override { minuteReads.push_back(r); }

    std::map<std::pair<int, int>, std::string> cells;
    std::map<int, std::string> status;
    std::map<int, uint32_t> statusColor;
    std::vector<std::string> statusHistory;
    std::string connection;
    uint32_t connectionColor = 0;
    std::vector<std::string> connectionHistory;
    std::vector<TDateTime> clockSets;
    std::vector<std::string> keys;
    std::vector<RecordBatch> batches;
    std::vector<ArchReadResult> hourReads, minuteReads;
};

}  // namespace test
