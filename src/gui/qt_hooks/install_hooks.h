#pragma once

#include "transfer/wait_window.h"

// Hooks the core to Qt. The desktop program calls this once on the UI thread, after its
// QApplication exists and before the control system is first obtained (the transfer manager
// makes its wait window when it is created, so the factory must be in place by then):
//   - the UI-call notifier: the worker's calls are served by Qt's event loops;
//   - the message-box hook: MyMessageBox shows QMessageBox boxes;
//   - the application's exception display (ShowApplicationExceptionBox);
//   - the wait-window factory: the desktop program passes the one that makes its wait window
//     (TFrmWait); an empty factory leaves the core's own.
// Calling it again changes nothing but the factory.
void InstallQtHooks(WaitWindowFactory waitWindowFactory);
