#include "dialogs/date_time_dlg.h"

#include "dialogs/apply_cancel.h"

#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// The pickers speak Russian whatever the process locale is, like the rest of the program.
const QLocale& RussianLocale() {
    static const QLocale locale(QLocale::Russian, QLocale::Russia);
    return locale;
}

QDate ToQDate(TDateTime dt) {
    const DateParts d = DecodeDate(dt);
    return QDate(d.year, d.month, d.day);
}

QTime ToQTime(TDateTime dt) {
    const TimeParts t = DecodeTime(dt);
    return QTime(t.hour, t.minute, t.second);
}

QGroupBox* MakeGroup(const QString& title, const QString& name, TDateTime value, QDateEdit*& date,
                     QTimeEdit*& time, QWidget* parent) {
    auto* box = new QGroupBox(title, parent);
    box->setObjectName(name);
    date = new QDateEdit(box);
    date->setObjectName(QStringLiteral("date") + name.mid(3));
    date->setLocale(RussianLocale());
    date->setDisplayFormat(QStringLiteral("dd MMMM yyyy"));
    date->setCalendarPopup(true);
    date->setMinimumDate(QDate(1899, 12, 30));
    date->setDate(ToQDate(value));
    time = new QTimeEdit(box);
    time->setObjectName(QStringLiteral("time") + name.mid(3));
    time->setLocale(RussianLocale());
    time->setDisplayFormat(QStringLiteral("HH:mm"));
    time->setTime(ToQTime(value));
    auto* row = new QHBoxLayout(box);
    row->addWidget(date, 1);
    row->addWidget(time);
    return box;
}

TDateTime FromPickers(const QDateEdit* date, const QTimeEdit* time) {
    const QDate d = date->date();
    const QTime t = time->time();
    return EncodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), 0, 0);
}

}  // namespace

TFormDateTimeDlg::TFormDateTimeDlg(TDateTime from, TDateTime to, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("FormDateTimeDlg"));
    setWindowTitle(QStringLiteral("Введите дату и время"));

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("panelDateTime"));
    panel->setFrameStyle(QFrame::NoFrame);
    auto* label = new QLabel(QStringLiteral("Введите дату и время"), panel);
    label->setObjectName(QStringLiteral("lblDateTime"));
    QGroupBox* grpFrom = MakeGroup(QStringLiteral("от"), QStringLiteral("grpFrom"), from, dateFrom_,
                                   timeFrom_, panel);
    QGroupBox* grpTo =
        MakeGroup(QStringLiteral("до"), QStringLiteral("grpTo"), to, dateTo_, timeTo_, panel);
    auto* inner = new QVBoxLayout(panel);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(label);
    inner->addWidget(grpFrom);
    inner->addWidget(grpTo);

    const ApplyCancelRow buttons = MakeApplyCancelRow(this);
    buttons.apply->setDefault(true);  // Enter in a picker confirms

    auto* outer = new QVBoxLayout(this);
    outer->addWidget(panel);
    outer->addLayout(buttons.row);
    setFixedSize(sizeHint().expandedTo(QSize(300, 0)));
}

std::pair<TDateTime, TDateTime> TFormDateTimeDlg::Range() const {
    return {FromPickers(dateFrom_, timeFrom_), FromPickers(dateTo_, timeTo_)};
}
