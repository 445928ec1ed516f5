#pragma once

#include <QApplication>

// The desktop program's application object: a failure that a handler let escape is shown by
// the exception display instead of unwinding through Qt's event loop (which Qt does not
// support and which would end the process). Handlers still catch their own failures
// (RunGuarded); this is the last net.
class GuardedApplication : public QApplication {
public:
    GuardedApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
