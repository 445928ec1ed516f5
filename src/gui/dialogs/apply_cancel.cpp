/*
 * Builds the closing button row for a dialog. Both buttons are children of the dialog and are
 * wired to accept and reject. They sit right of a stretch in a new layout that the caller must add
 * to its own layout.
 */
#include "dialogs/apply_cancel.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

ApplyCancelRow MakeApplyCancelRow(QDialog* dialog) {
    ApplyCancelRow r;
    r.apply = new QPushButton(QStringLiteral("Применить"), dialog);
    r.apply->setObjectName(QStringLiteral("btnApply"));
    r.cancel = new QPushButton(QStringLiteral("Отмена"), dialog);
    r.cancel->setObjectName(QStringLiteral("btnCancel"));
    for (QPushButton* b : {r.apply, r.cancel}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    QObject::connect(r.apply, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(r.cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // The layout has no parent here; it becomes owned only when the caller adds it.
    r.row = new QHBoxLayout;
    r.row->addStretch(1);
    r.row->addWidget(r.apply);
    r.row->addWidget(r.cancel);
    return r;
}
