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
    const Zelmar::ArchItem& item = minutes_.At(i);
    switch (col) {
        case 0:
            return std::to_string(row);
        case 1:
            return DateText(item.dateTime);
        case 2:
            return TimeText(item.dateTime);
        case 7:
            return FloatToStr(item.t, SystemDecimalSeparator());
        case 8:
            return FloatToStr(item.pressure, SystemDecimalSeparator());
        default:
            break;
    }
    if (col <= 6) return FloatToStr(item.c[col - 3], SystemDecimalSeparator());
    return Zelmar::HasEvtBit(item, static_cast<unsigned>(col - 9)) ? "*" : "";
}
