#pragma once

#include <string>

// The application's exception display: a box captioned "ЗЕЛМАР" with the failure's message,
// owned by the active window, through the message-box hook. The desktop program installs it
// as the core's application exception display (InstallQtHooks).
void ShowApplicationExceptionBox(const std::string& message);

// Only inside a catch (...) handler: shows the failure being handled.
void ShowCurrentException();

// Runs f; a failure that escapes it is shown by the exception display and goes no further.
// Every Qt handler that may fail (slots, lambdas connected to signals, event overrides, hooks)
// runs its body through this, so no exception unwinds through Qt's event loop. Returns whether
// f completed.
template <class F>
bool RunGuarded(F&& f) {
    try {
        f();
        return true;
    } catch (...) {
        ShowCurrentException();
        return false;
    }
}
