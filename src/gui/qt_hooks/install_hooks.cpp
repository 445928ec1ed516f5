/*
 * Hooks the core to Qt in a set order: the call module is created on this thread first, then the
 * notifier, message box, exception display and, if one is given, the wait-window factory.
 */
#include "qt_hooks/install_hooks.h"

#include "frame/startup.h"
#include "frame/ui_call.h"
#include "qt_hooks/exception_display.h"
#include "qt_hooks/message_box_hook.h"
#include "qt_hooks/ui_call_notifier.h"

void InstallQtHooks(WaitWindowFactory waitWindowFactory) {
    ModuleImpl::Instance();  // the calling thread is the UI thread
    InstallUiCallNotifier();
    InstallQtMessageBoxHook();
    SetApplicationExceptionDisplay(ShowApplicationExceptionBox);
    if (waitWindowFactory) SetWaitWindowFactory(std::move(waitWindowFactory));
}
