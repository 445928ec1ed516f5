/*
 * Converts between a control's value and a plain string, choosing the behaviour by the control's
 * class through qobject_cast. The first matching class wins.
 */
#include "widgets/control_text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

void SetControlText(const QString& text, QWidget* control) {
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        // A non-editable combo box can only show list items. findText returns -1 when the text is
        // absent, which clears the selection.
        if (combo->isEditable())
            combo->setEditText(text);
        else
            combo->setCurrentIndex(combo->findText(text, Qt::MatchExactly));
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        edit->setText(text);
    } else if (auto* check = qobject_cast<QCheckBox*>(control)) {
        // Any text other than these two strings leaves the box unchecked.
        check->setChecked(text == "Да" || text == "Вкл");
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(control)) {
        plain->setPlainText(text);
    } else if (auto* rich = qobject_cast<QTextEdit*>(control)) {
        rich->setPlainText(text);
    }
}

// Unlike SetControlText, this also reads a date or time picker, returning its displayed text.
// Controls of any other kind give an empty string.
QString GetControlText(const QWidget* control) {
    if (auto* combo = qobject_cast<const QComboBox*>(control)) return combo->currentText();
    if (auto* edit = qobject_cast<const QLineEdit*>(control)) return edit->text();
    if (auto* check = qobject_cast<const QCheckBox*>(control))
        return check->isChecked() ? "Да" : "Нет";
    if (auto* picker = qobject_cast<const QDateTimeEdit*>(control)) return picker->text();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(control)) return plain->toPlainText();
    if (auto* rich = qobject_cast<const QTextEdit*>(control)) return rich->toPlainText();
    return QString();
}
