#pragma once

#include <QDialog>
#include <utility>

#include "frame/date_time.h"

class QDateEdit;
class QTimeEdit;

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
    QDateEdit* dateFrom_;
    QTimeEdit* timeFrom_;
    QDateEdit* dateTo_;
    QTimeEdit* timeTo_;
};
