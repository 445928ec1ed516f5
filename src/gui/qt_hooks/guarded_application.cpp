/*
 * Each event delivery runs through RunGuarded; when a handler throws, the failure is shown and
 * notify answers false.
 */
#include "qt_hooks/guarded_application.h"

#include "qt_hooks/exception_display.h"

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    bool result = false;
    RunGuarded([&] { result = QApplication::notify(receiver, event); });
    return result;
}
