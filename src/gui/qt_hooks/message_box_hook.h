#pragma once

#include <string>

// The core's message box on Qt. owner is a QWidget* or null. An owner-less box is an
// application-modal top-level window of its own; MB_SYSTEMMODAL also keeps it on top. The
// MB_ button sets and icons map onto QMessageBox; the result is the platform's ID value
// (IDOK, IDCANCEL, IDYES, IDNO, ...). Esc answers IDCANCEL where there is a Cancel button and
// IDOK in an OK-only box. Called from another thread, the box is shown by the UI thread.
int ShowQtMessageBox(void* owner, const std::string& text, const std::string& caption,
                     unsigned type);

// Makes MyMessageBox show ShowQtMessageBox boxes while a QApplication exists (before and after
// it, the hook it replaced answers).
void InstallQtMessageBoxHook();
