// The main window's display of archive reads: the maps of the records read, the points of the
// history graphs and the event table.
#include <QLabel>
#include <climits>

#include "device/zelmar_utils.h"
#include "frame/console.h"
#include "frame/format.h"
#include "frame/message_box.h"
#include "frame/text_utils.h"
#include "graph/frame_graph.h"
#include "main/main_window.h"
#include "qt_hooks/exception_display.h"
#include "store/archive_store.h"
#include "transfer/device_tasks.h"
#include "widgets/grid_cell.h"
#include "widgets/string_grid.h"

namespace {

// Records carry whole minutes: a range [from, to] holds every record of its minutes, and the
// points deleted before a read are exactly those the read may add again.
std::pair<TDateTime, TDateTime> MinuteSpan(TDateTime from, TDateTime to) {
    constexpr double kSecond = 1.0 / 86400;
    return {Zelmar::TruncateDateTime(from, 2) - 0.5 * kSecond,
            Zelmar::TruncateDateTime(to, 2) + 59.5 * kSecond};
}

// "dd.mm.yy" and "hh:nn" without parsing a pattern per row (a full archive has 97 280).
void TwoDigits(char* out, int v) {
    out[0] = static_cast<char>('0' + v / 10 % 10);
    out[1] = static_cast<char>('0' + v % 10);
}

std::string DateText(const DateParts& d) {
    char s[9] = "dd.mm.yy";
    TwoDigits(s, d.day);
    TwoDigits(s + 3, d.month);
    TwoDigits(s + 6, d.year % 100);
    return std::string(s, 8);
}

std::string TimeText(const TimeParts& t) {
    char s[5];
    TwoDigits(s, t.hour);
    s[2] = ':';
    TwoDigits(s + 3, t.minute);
    return std::string(s, 5);
}

}  // namespace

void TForm1::ShowHourArchive(const ArchReadResult& r) {
    RunGuarded([&] { ShowArchive(ArchKind::Hour, r); });
}

void TForm1::ShowMinuteArchive(const ArchReadResult& r) {
    RunGuarded([&] { ShowArchive(ArchKind::Minute, r); });
}

void TForm1::ShowArchive(ArchKind kind, const ArchReadResult& r) {
    CheckInstrumentChanged();
    const bool hour = kind == ArchKind::Hour;
    const char* kindText = hour ? "часовой" : "минутной";
    const std::string range = Zelmar::FormatArchRange(r.tFrom, r.tTo);
    const Zelmar::ArchiveImpl& arch =
        hour ? static_cast<const Zelmar::ArchiveImpl&>(Zelmar::GetHourArch())
             : Zelmar::GetMinuteArch();
    Zelmar::ArchMapT& map = hour ? hourMap_ : minuteMap_;
    const bool found = r.first >= 0 && r.last >= 0;
    if (r.empty) {
        // Not a fault: an instrument cleared of its records. Said when the transfer ends.
        pendingNote_ = Format("В архиве %s истории нет записей: архив прибора пуст", kindText);
        return;
    }
    if (!found && !r.stopped && !r.failed) {
        MyMessageBox(nullptr, Format("Не найден архив %s истории %s", kindText, range.c_str()),
                     "Архив отсутсвует!", MB_ICONWARNING);
        return;
    }
    // What was read goes into the map: within the range for the hour graph; every record read
    // for the event table (also the one just before the range), but never a slot that holds
    // no record (unread, erased, or broken without a date to take).
    TDateTime lastShown = 0;
    size_t inRange = 0;  // records of this read dated within the range
    if (found) {
        if (hour) {
            Zelmar::CollectRead(arch, r.first, r.last, r.tFrom, r.tTo, map);
        } else {
            Zelmar::ForEachReadSlot(
                arch, r.first, r.last, r.tFrom, r.tTo, [&](const Zelmar::ArchItem& item) {
                    if (!Zelmar::ArchiveImpl::IsValidItem(item) || item.isErased) return;
                    Zelmar::AddRecord(map, item);
                });
        }
        Zelmar::ForEachReadSlot(
            arch, r.first, r.last, r.tFrom, r.tTo, [&](const Zelmar::ArchItem& item) {
                if (!Zelmar::ArchiveImpl::IsValidItem(item) || item.isErased) return;
                lastShown = std::max(lastShown, item.dateTime);
                if (Zelmar::CompareToRange(item.dateTime, r.tFrom, r.tTo, 2) == 0) ++inRange;
            });
    }
    if (r.stopped) {
        // Not "no archive", and not a finished read either: say where it ended.
        NoteStatus(
            lastShown != 0
                ? Format("Считывание %s истории %s прервано: показаны записи до %s", kindText,
                         range.c_str(), FormatDateTime("dd.mm.yy hh:nn", lastShown).c_str())
                : Format("Считывание %s истории %s прервано: записи не получены", kindText,
                         range.c_str()),
            clRed);
    } else if (found && !r.failed && inRange == 0) {
        // An empty graph alone would not tell a range without records from a fault. The end of
        // the transfer, notified right after, writes the panel: the note waits for it.
        pendingNote_ = Format("В архиве %s истории нет записей за %s", kindText, range.c_str());
    }
    if (!found) return;

    PlotRecords(kind, r.tFrom, r.tTo);
    if (!hour) FillEventTable();
}

void TForm1::PlotRecords(ArchKind kind, TDateTime from, TDateTime to) {
    const bool hour = kind == ArchKind::Hour;
    const Zelmar::ArchMapT& map = hour ? hourMap_ : minuteMap_;
    if (TFrameGraph* graph = hour ? hourGraph_ : minuteGraph_) {
        ChartData& chart = graph->Chart()->Data();
        const auto [lo, hi] = MinuteSpan(from, to);
        DeletePointsInRange(chart, lo, hi);
        const auto& series = hour ? hourSeries_ : minuteSeries_;
        for (auto it = map.lower_bound(Zelmar::ArchKey{lo, INT32_MIN});
             it != map.end() && it->first.dateTime <= hi; ++it) {
            const Zelmar::ArchItem& item = it->second;
            const TDateTime t = item.dateTime;
            series[0]->AddXY(t, item.t);
            series[1]->AddXY(t, hour ? item.battery * 0.001 : item.pressure);
            for (size_t n = 0; n < 4; ++n)
                // An hour channel value of 2000 or more is no measurement.
                if (!hour || item.c[n] < 2000) series[2 + n]->AddXY(t, item.c[n]);
        }
        graph->SetTimeRange(std::min(from, to), std::max(from, to));
        FitYAxes(chart);
        graph->Chart()->MarkDirty();
    }
}

void TForm1::FillEventTable() {
    ClearCells(grdEvt, 1, 1);
    const int rows = static_cast<int>(minuteMap_.size()) + 1;
    grdEvt->SetRowCount(std::max(rows, 2));
    if (rows > 1) {
        grdEvt->SetFixedRows(1);
        grdEvt->SetFixedCols(1);
    }
    const char sep = SystemDecimalSeparator();
    int row = 1;
    for (const auto& [key, item] : minuteMap_) {
        DateParts d;
        TimeParts t;
        DecodeDateTime(item.dateTime, d, t);
        grdEvt->SetCellUtf8(0, row, std::to_string(row));
        grdEvt->SetCellUtf8(1, row, DateText(d));
        grdEvt->SetCellUtf8(2, row, TimeText(t));
        for (int n = 0; n < 4; ++n) grdEvt->SetCellUtf8(3 + n, row, FloatToStr(item.c[n], sep));
        grdEvt->SetCellUtf8(7, row, FloatToStr(item.t, sep));
        grdEvt->SetCellUtf8(8, row, FloatToStr(item.pressure, sep));
        for (unsigned b = 0; b < 8; ++b)
            grdEvt->SetCellUtf8(9 + static_cast<int>(b), row,
                                Zelmar::HasEvtBit(item, b) ? "*" : "");
        ++row;
    }
    if (rows == 1) grdEvt->SetCellUtf8(0, 1, "");
}

void TForm1::CheckInstrumentChanged() {
    if (!contextChanging_) return;
    contextChanging_ = false;
    std::vector<std::string> now;
    bool anyBefore = false;
    for (int r = 1; r < 7; ++r)
        for (int c = 1; c < 5; ++c) now.push_back(grd1->CellUtf8(c, r));
    for (const std::string& s : previousContext_) anyBefore = anyBefore || !s.empty();
    if (anyBefore && now != previousContext_) ForgetPreviousInstrument();
}

void TForm1::ForgetPreviousInstrument() {
    // Another instrument: the records of the previous one must not mix with its own.
    ClearShownRecords();
    ConsolePrint(
        "Подключён другой прибор: записи прежнего убраны из таблицы событий и графиков.\n");
}

void TForm1::ClearShownRecords() {
    hourMap_.clear();
    minuteMap_.clear();
    for (TFrameGraph* graph : {hourGraph_, minuteGraph_}) {
        if (!graph) continue;
        for (int i = 0; i < graph->SeriesCount(); ++i) graph->Series(i)->Clear();
        graph->Chart()->MarkDirty();
    }
    FillEventTable();
}

void TForm1::ShowStoredArchive(const Zelmar::Store::StoredRead& hour,
                               const Zelmar::Store::StoredRead& minute) {
    // Only the chosen instrument's records of the chosen range are shown, with its cells in the
    // context table: a later connection then tells by them whether it meets the same instrument.
    ClearShownRecords();
    ShowContextCells(*this, hour.instrument.cells);
    contextChanging_ = false;
    hourMap_ = hour.records;
    minuteMap_ = minute.records;
    PlotRecords(ArchKind::Hour, hour.tFrom, hour.tTo);
    PlotRecords(ArchKind::Minute, minute.tFrom, minute.tTo);
    FillEventTable();
    auto pieces = [](const Zelmar::Store::StoredRead& r) {
        return r.pieces.size() > 1
                   ? Format(" (с пропусками: частей %d)", static_cast<int>(r.pieces.size()))
                   : std::string();
    };
    const std::string text = Format(
        "Из хранилища, без связи с прибором: прибор %s, %s: часовой архив %s%s, минутный %s%s",
        hour.instrument.key.c_str(), Zelmar::FormatArchRange(hour.tFrom, hour.tTo).c_str(),
        Zelmar::Store::RecordsText(hour.records.size()).c_str(), pieces(hour).c_str(),
        Zelmar::Store::RecordsText(minute.records.size()).c_str(), pieces(minute).c_str());
    NoteStatus(text, clNavy);
}

void TForm1::NoteStatus(const std::string& text, uint32_t colour) {
    SetStatusFontColor(1, colour);
    SetStatusText(1, text);
    ConsolePrint(text + "\n");
}
