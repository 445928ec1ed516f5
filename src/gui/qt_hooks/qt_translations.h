#pragma once

#include <QString>

// Qt's own texts in Russian: the standard dialogs (the colour dialog, the input box), the
// buttons of message boxes and dialog button boxes, the edit fields' menus. Loads Qt's
// translation of its base module from Qt's translations folder (package qt6-translations-l10n)
// into the application; call once after the QApplication exists. False, and a line on the
// console, when the translation is not installed: Qt's texts then stay English.
bool InstallQtTranslations(const QString& language = QStringLiteral("ru"));
