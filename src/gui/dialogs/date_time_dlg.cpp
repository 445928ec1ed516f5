/*
 * Assembles the date-time range dialog: a borderless panel with a label and two picker groups
 * built by MakeDateTimePickers, above the shared apply/cancel row. The pickers stay in from_ and
 * to_, and Range reads them back once the modal run is over.
 */
#include "dialogs/date_time_dlg.h"

#include "dialogs/apply_cancel.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TFormDateTimeDlg::TFormDateTimeDlg(TDateTime from, TDateTime to, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("FormDateTimeDlg"));
    setWindowTitle(QStringLiteral("Введите дату и время"));

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("panelDateTime"));
    panel->setFrameStyle(QFrame::NoFrame);
    auto* label = new QLabel(QStringLiteral("Введите дату и время"), panel);
    label->setObjectName(QStringLiteral("lblDateTime"));
    from_ = MakeDateTimePickers(QStringLiteral("от"), QStringLiteral("grpFrom"), from, panel);
    to_ = MakeDateTimePickers(QStringLiteral("до"), QStringLiteral("grpTo"), to, panel);
    auto* inner = new QVBoxLayout(panel);
    // No margins, so the panel's contents line up with the outer layout's.
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(label);
    inner->addWidget(from_.group);
    inner->addWidget(to_.group);

    const ApplyCancelRow buttons = MakeApplyCancelRow(this);
    buttons.apply->setDefault(true);  // Enter in a picker confirms

    auto* outer = new QVBoxLayout(this);
    outer->addWidget(panel);
    outer->addLayout(buttons.row);
    // The size is fixed at the layout's hint but at least 300 pixels wide, so the user cannot
    // resize the dialog.
    setFixedSize(sizeHint().expandedTo(QSize(300, 0)));
}

std::pair<TDateTime, TDateTime> TFormDateTimeDlg::Range() const {
    return {from_.Value(), to_.Value()};
}
