// The main window's display of archive reads: the records models of the two archives, their
// history graphs and the event table.
#include <QLabel>
#include <algorithm>

#include "frame/console.h"
#include "frame/format.h"
#include "frame/message_box.h"
#include "graph/frame_graph.h"
#include "graph/graph_series.h"
#include "main/main_window.h"
#include "qt_hooks/exception_display.h"
#include "store/archive_store.h"
#include "transfer/device_tasks.h"
#include "transfer/instrument_session.h"
#include "widgets/string_grid.h"

namespace {

// The hour archive keeps the records of the ranges read; the minute archive keeps every record
// a read gave (the event table also lists the one the search found just before a range).
void Keep(RecordsModel& model, bool hour, const std::vector<Zelmar::ArchItem>& records,
          TDateTime from, TDateTime to) {
    if (!hour) {
        model.Add(records);
        return;
    }
    std::vector<Zelmar::ArchItem> inRange;
    for (const Zelmar::ArchItem& item : records)
        if (Zelmar::IsRecordInRange(item, from, to)) inRange.push_back(item);
    model.Add(inRange);
}

size_t CountInRange(const std::vector<Zelmar::ArchItem>& records, TDateTime from, TDateTime to) {
    return static_cast<size_t>(std::count_if(
        records.begin(), records.end(),
        [&](const Zelmar::ArchItem& item) { return Zelmar::IsRecordInRange(item, from, to); }));
}

}  // namespace

void TForm1::WatchRecords() {
    for (const bool hour : {true, false}) {
        RecordsModel& model = hour ? hourRecords_ : minuteRecords_;
        HistoryPlot& plot = hour ? hourPlot_ : minutePlot_;
        model.SetObserver(
            [this, hour, &plot](const RecordsModel::Change& change) {
                plot.Added(change);
                if (hour) return;
                eventTexts_.RecordsAdded(change);
                if (change.appended)
                    grdEvt->SourceRowsAppended();
                else if (!change.inserted.empty())
                    grdEvt->SourceReset();
                grdEvt->SourceTextsChanged();
            },
            [this, hour, &plot] {
                plot.Clear();
                if (!hour) FillEventTable();
            });
    }
}

void TForm1::ShowArchiveRecords(const RecordBatch& batch) {
    RunGuarded([&] {
        HistoryPlot& plot = batch.hour ? hourPlot_ : minutePlot_;
        RecordsModel& model = batch.hour ? hourRecords_ : minuteRecords_;
        if (!plot.IsShowing(batch.tFrom, batch.tTo)) {
            // The windows take a read's records from the first one dated within its range on:
            // a range that turns out empty leaves them exactly as they were. The end of the
            // read brings every record again, also those held back here.
            if (CountInRange(batch.records, batch.tFrom, batch.tTo) == 0) return;
            plot.BeginRange(batch.tFrom, batch.tTo);
            // Room for the range's records before they come (the ring's ringSlots at most).
            const Zelmar::ArchiveImpl& arch = session_.Archive(batch.hour);
            if (arch.IsInitialized()) {
                const size_t ringSlots = arch.Count();
                const size_t more =
                    Zelmar::MaxRecordsInRange(batch.hour, batch.tFrom, batch.tTo, ringSlots);
                model.Reserve(more, ringSlots);
                plot.Reserve(more, ringSlots);
            }
        }
        Keep(model, batch.hour, batch.records, batch.tFrom, batch.tTo);
    });
}

void TForm1::ShowHourArchive(const ArchReadResult& r) {
    RunGuarded([&] { ShowArchive(ArchKind::Hour, r); });
}

void TForm1::ShowMinuteArchive(const ArchReadResult& r) {
    RunGuarded([&] { ShowArchive(ArchKind::Minute, r); });
}

void TForm1::ShowArchive(ArchKind kind, const ArchReadResult& r) {
    const bool hour = kind == ArchKind::Hour;
    const char* kindText = hour ? "часовой" : "минутной";
    const std::string range = Zelmar::FormatArchRange(r.tFrom, r.tTo);
    HistoryPlot& plot = hour ? hourPlot_ : minutePlot_;
    if (r.empty) {
        // Not a fault: an instrument cleared of its records. Said when the transfer ends.
        plot.EndRange();
        pendingNote_ = Format("В архиве %s истории нет записей: архив прибора пуст", kindText);
        return;
    }
    const size_t inRange = CountInRange(r.records, r.tFrom, r.tTo);
    if (!r.stopped && !r.failed && inRange == 0) {
        // No archive for the range, or none of its records dated within it: the graph keeps its
        // points, its axes and so the range it proposes and stores; the tables stay as well.
        plot.EndRange();
        // The end of the transfer, notified right after (also while the box is open), writes
        // the panel: the note waits for it.
        pendingNote_ = Format("В архиве %s истории нет записей за %s", kindText, range.c_str());
        MyMessageBox(nullptr, Format("Не найден архив %s истории %s", kindText, range.c_str()),
                     "Архив отсутсвует!", MB_ICONWARNING);
        return;
    }
    if (inRange > 0) {
        // The batches brought the records while the read ran; the end holds them all again, so
        // a result that comes alone shows the same.
        if (!plot.IsShowing(r.tFrom, r.tTo)) plot.BeginRange(r.tFrom, r.tTo);
        Keep(hour ? hourRecords_ : minuteRecords_, hour, r.records, r.tFrom, r.tTo);
    }
    plot.EndRange();
    if (r.stopped) {
        // Not "no archive", and not a finished read either: say where it ended. The graph and
        // the table keep what they showed, as they showed it.
        TDateTime lastShown = 0;
        for (const Zelmar::ArchItem& item : r.records)
            if (Zelmar::IsRecordInRange(item, r.tFrom, r.tTo))
                lastShown = std::max(lastShown, item.dateTime);
        NoteStatus(
            lastShown != 0
                ? Format("Считывание %s истории %s прервано: показаны записи до %s", kindText,
                         range.c_str(), FormatDateTime("dd.mm.yy hh:nn", lastShown).c_str())
                : Format("Считывание %s истории %s прервано: записи не получены", kindText,
                         range.c_str()),
            clRed);
        return;
    }
    if (r.failed) return;  // the failure's report follows
    plot.Fit();
}

void TForm1::FillEventTable() {
    eventTexts_.RecordsReset();
    grdEvt->SourceReset();
    grdEvt->SourceTextsChanged();
}

void TForm1::InstrumentConnected(const std::string& key, const Zelmar::CellContexts& cells) {
    RunGuarded([&] {
        // Another instrument: the records of the previous one must not mix with its own.
        if (!shownInstrument_.empty() && key != shownInstrument_) ForgetPreviousInstrument();
        shownInstrument_ = key;
        shownCells_ = cells;
        ApplyChannelRules();
    });
}

void TForm1::ApplyChannelRules() {
    for (const bool hour : {true, false}) {
        const std::array<GraphSeries*, 6>& series = hour ? hourSeries_ : minuteSeries_;
        for (size_t n = 0; n < 4; ++n) {
            GraphSeries* s = series[2 + n];
            if (!s) continue;  // before the first activation
            Zelmar::FigureRules rules;
            if (shownCells_) rules = Zelmar::ChannelRules((*shownCells_)[n], !hour);
            rules.minuteChannel = !hour;
            s->SetRules(rules);
        }
    }
}

void TForm1::ForgetPreviousInstrument() {
    ClearShownRecords();
    ConsolePrint(
        "Подключён другой прибор: записи прежнего убраны из таблицы событий и графиков.\n");
}

void TForm1::ClearShownRecords() {
    hourRecords_.Clear();
    minuteRecords_.Clear();
}

void TForm1::ShowStoredArchive(const Zelmar::Store::StoredRead& hour,
                               const Zelmar::Store::StoredRead& minute) {
    // Only the chosen instrument's records of the chosen range are shown, with its cells in the
    // context table: a later connection then tells by its key whether it meets the same one.
    ShowContextCells(*this, hour.instrument.cells);
    shownInstrument_ = hour.instrument.key;
    shownCells_ = hour.instrument.cells;
    ApplyChannelRules();
    for (const Zelmar::Store::StoredRead* read : {&hour, &minute}) {
        const bool isHour = read == &hour;
        std::vector<Zelmar::ArchItem> records;
        records.reserve(read->records.size());
        for (const auto& [key, item] : read->records) records.push_back(item);
        (isHour ? hourRecords_ : minuteRecords_).Assign(std::move(records));
        HistoryPlot& plot = isHour ? hourPlot_ : minutePlot_;
        plot.BeginRange(read->tFrom, read->tTo);
        plot.EndRange();
        plot.Fit();
    }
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
