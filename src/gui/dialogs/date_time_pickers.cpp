/*
 * Builds and reads one date-time input. MakeDateTimePickers creates the group with its two pickers
 * and loads the value through SetValue. Value later joins the picked date with the picked hour and
 * minute into a TDateTime. One Russian locale object serves all pickers.
 */
#include "dialogs/date_time_pickers.h"

#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QTimeEdit>

namespace {

const QLocale& RussianLocale() {
    // A function-local static: built on the first call, then shared by every picker.
    static const QLocale locale(QLocale::Russian, QLocale::Russia);
    return locale;
}

}  // namespace

TDateTime DateTimePickers::Value() const {
    const QDate d = date->date();
    const QTime t = time->time();
    return EncodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), 0, 0);
}

void DateTimePickers::SetValue(TDateTime value) const {
    const DateParts d = DecodeDate(value);
    const TimeParts t = DecodeTime(value);
    date->setDate(QDate(d.year, d.month, d.day));
    // The seconds go into the time picker, but its HH:mm format hides them and Value ignores them.
    time->setTime(QTime(t.hour, t.minute, t.second));
}

DateTimePickers MakeDateTimePickers(const QString& title, const QString& groupName, TDateTime value,
                                    QWidget* parent) {
    DateTimePickers p;
    p.group = new QGroupBox(title, parent);
    p.group->setObjectName(groupName);
    p.date = new QDateEdit(p.group);
    // mid(3) drops the first three characters, so "grpFrom" gives "dateFrom"; a group name needs
    // such a three-letter prefix for the names to come out right.
    p.date->setObjectName(QStringLiteral("date") + groupName.mid(3));
    p.date->setLocale(RussianLocale());
    p.date->setDisplayFormat(QStringLiteral("dd MMMM yyyy"));
    p.date->setCalendarPopup(true);
    p.date->setMinimumDate(QDate(1899, 12, 30));
    p.time = new QTimeEdit(p.group);
    p.time->setObjectName(QStringLiteral("time") + groupName.mid(3));
    p.time->setLocale(RussianLocale());
    p.time->setDisplayFormat(QStringLiteral("HH:mm"));
    // SetValue runs only after both pickers exist, because it writes into each of them.
    p.SetValue(value);
    auto* row = new QHBoxLayout(p.group);
    row->addWidget(p.date, 1);
    row->addWidget(p.time);
    return p;
}
