#pragma once

class QDialog;
class QHBoxLayout;
class QPushButton;

// The buttons every dialog here ends with, right-aligned in a row: "Применить" (btnApply)
// accepts, "Отмена" (btnCancel) rejects. Neither is a default button; a dialog that wants
// Enter to confirm makes "Применить" its default.
struct ApplyCancelRow {
    QHBoxLayout* row;
    QPushButton* apply;
    QPushButton* cancel;
};
ApplyCancelRow MakeApplyCancelRow(QDialog* dialog);
