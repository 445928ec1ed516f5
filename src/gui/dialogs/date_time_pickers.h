#pragma once

#include <QString>

#include "frame/date_time.h"

class QDateEdit;
class QGroupBox;
class QTimeEdit;
class QWidget;

// One date-time of the program's date-time inputs: a titled group with a date picker
// ("dd MMMM yyyy", calendar drop-down) and a time picker ("HH:mm"), in Russian whatever the
// process locale is. For a group named "grpFrom" the pickers are "dateFrom" and "timeFrom".
struct DateTimePickers {
    QGroupBox* group = nullptr;
    QDateEdit* date = nullptr;
    QTimeEdit* time = nullptr;

    // The date and the hour and minute shown; seconds and milliseconds 0.
    TDateTime Value() const;
    void SetValue(TDateTime value) const;
};

DateTimePickers MakeDateTimePickers(const QString& title, const QString& groupName, TDateTime value,
                                    QWidget* parent);
