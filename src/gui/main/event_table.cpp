#include "main/event_table.h"

#include <algorithm>

#include "device/zelmar_utils.h"
#include "frame/date_time.h"
#include "frame/text_utils.h"

namespace {

// "dd.mm.yy" and "hh:nn" without parsing a pattern per cell.
void TwoDigits(char* out, int v) {
    out[0] = static_cast<char>('0' + v / 10 % 10);
    out[1] = static_cast<char>('0' + v % 10);
}

std::string DateText(TDateTime t) {
    const DateParts d = DecodeDate(t);
    char s[9] = "dd.mm.yy";
    TwoDigits(s, d.day);
    TwoDigits(s + 3, d.month);
    TwoDigits(s + 6, d.year % 100);
    return std::string(s, 8);
}

std::string TimeText(TDateTime t) {
    const TimeParts tm = DecodeTime(t);
    char s[5];
    TwoDigits(s, tm.hour);
    s[2] = ':';
    TwoDigits(s + 3, tm.minute);
    return std::string(s, 5);
}

bool IsNumberColumn(int col) {
    return col >= 3 && col <= 8;
}

// The value of number column col (3 … 8): channels 1 … 4, temperature, pressure.
double Value(const Zelmar::ArchItem& item, int col) {
    return col == 7 ? item.t : col == 8 ? item.pressure : item.c[col - 3];
}

// The text of column col (1 … 16) of a record's row.
std::string RecordText(const Zelmar::ArchItem& item, int col) {
    if (col == 1) return DateText(item.dateTime);
    if (col == 2) return TimeText(item.dateTime);
    if (IsNumberColumn(col)) return FloatToStr(Value(item, col), SystemDecimalSeparator());
    return Zelmar::HasEvtBit(item, static_cast<unsigned>(col - 9)) ? "*" : "";
}

}  // namespace

EventTableSource::EventTableSource(const RecordsModel& minutes) : minutes_(minutes) {
    titles_ = {"№",       "Дата",    "Время",       "Канал 1", "Канал 2",
               "Канал 3", "Канал 4", "Температура", "Давление"};
    for (unsigned b = 0; b < 8; ++b) titles_.push_back(Zelmar::EvtBitName(b));
}

int EventTableSource::RowCount() const {
    return std::max(2, static_cast<int>(minutes_.Size()) + 1);
}

std::string EventTableSource::Text(int col, int row) const {
    if (col < 0 || col >= kColumns || row < 0) return std::string();
    if (row == 0) return titles_[static_cast<size_t>(col)];
    const size_t i = static_cast<size_t>(row) - 1;
    if (i >= minutes_.Size()) return std::string();
    if (col == 0) return std::to_string(row);
    return RecordText(minutes_.At(i), col);
}

void EventTableSource::RecordsAdded(const RecordsModel::Change& change) {
    // A record held that took new values may have had the widest text of its column.
    if (change.updated) candidatesStale_ = true;
    if (candidatesStale_) return;
    for (const Zelmar::ArchItem& item : change.inserted) NoteTexts(item);
}

void EventTableSource::NoteTexts(const Zelmar::ArchItem& item) const {
    for (int col = 1; col < kColumns; ++col) {
        ColumnTexts& column = widest_[static_cast<size_t>(col)];
        if (IsNumberColumn(col)) {
            // Neighbouring records mostly repeat a value: its text is known already.
            const double v = Value(item, col);
            if (v == column.lastValue) continue;
            column.lastValue = v;
        } else if (!column.forms.empty()) {
            continue;  // a date, a time and an event's mark have one form each
        }
        std::string text = RecordText(item, col);
        if (text.empty()) continue;
        std::string form = text;
        for (char& c : form)
            if (c >= '0' && c <= '9') c = '0';
        if (form.size() + 2 < column.longest) continue;
        if (form.size() > column.longest) {
            column.longest = form.size();
            std::erase_if(column.forms,
                          [&](const auto& f) { return f.first.size() + 2 < column.longest; });
        }
        column.forms.try_emplace(std::move(form), std::move(text));
    }
}

bool EventTableSource::WidestTexts(int col, std::vector<std::string>& texts) const {
    if (col < 0 || col >= kColumns) return false;
    if (candidatesStale_) {
        widest_.assign(kColumns, ColumnTexts());
        for (const Zelmar::ArchItem& item : minutes_.Records()) NoteTexts(item);
        candidatesStale_ = false;
    }
    // The numbers of the rows: the last is the longest.
    if (col == 0) {
        if (!minutes_.Empty()) texts.push_back(std::to_string(minutes_.Size()));
        return true;
    }
    for (const auto& [form, text] : widest_[static_cast<size_t>(col)].forms) texts.push_back(text);
    return true;
}
