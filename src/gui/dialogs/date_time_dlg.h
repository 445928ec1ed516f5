#pragma once

#include <QDialog>
#include <utility>

#include "dialogs/date_time_pickers.h"
#include "frame/date_time.h"

// The date-time range dialog: "Введите дату и время", a group "от" and a group "до", each with a
// date picker ("dd MMMM yyyy", calendar drop-down) and a time picker ("HH:mm"); "Применить"
// (also Enter) accepts, "Отмена" rejects. Created for one use and shown modally.
class TFormDateTimeDlg : public QDialog {
    Q_OBJECT
public:
    // The "от" pickers show from, the "до" pickers show to.
    TFormDateTimeDlg(TDateTime from, TDateTime to, QWidget* parent = nullptr);

    // (from, to) from the pickers, seconds and milliseconds 0. The two are not compared: a "to"
    // before the "from" comes back as it is.
    std::pair<TDateTime, TDateTime> Range() const;

private:
    DateTimePickers from_;
    DateTimePickers to_;
};
