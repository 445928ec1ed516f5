#pragma once

#include <QString>

class QWidget;

// A control's value as text, for the editors that float over grid cells and for dialogs:
//   combo box with a fixed list   selects the item equal to the text (none when absent) | its text
//   other combo box, line edit    its text = text                                        | its text
//   check box                     ticked for "Да" or "Вкл", else not                    | "Да" /
//   "Нет" date or time picker           nothing                                                |
//   shown text multi-line edit               its lines = text | its lines any other control nothing
//   | ""
void SetControlText(const QString& text, QWidget* control);
QString GetControlText(const QWidget* control);
