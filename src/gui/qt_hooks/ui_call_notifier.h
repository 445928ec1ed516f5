#pragma once

#include <QObject>

class QSocketNotifier;
class QTimer;

// Serves the core's calls into the user-interface thread and the work posted there (from
// other threads and from signal handlers) from Qt's event loop: a socket notifier on the call
// module's wake-up descriptor, and a timer for the posted work that falls due later. Qt
// serves both in every event loop, so calls are also served while a modal dialog or a message
// box runs its own loop.
class UiCallNotifier : public QObject {
    Q_OBJECT

public:
    explicit UiCallNotifier(QObject* parent = nullptr);

private:
    void Serve();

    QSocketNotifier* notifier_;
    QTimer* timer_;
};

// Creates the notifier once, owned by the application object. Call on the UI thread after the
// QApplication exists.
void InstallUiCallNotifier();
