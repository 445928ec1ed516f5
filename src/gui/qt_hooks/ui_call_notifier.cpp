#include "qt_hooks/ui_call_notifier.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include "frame/ui_call.h"

UiCallNotifier::UiCallNotifier(QObject* parent)
    : QObject(parent),
      notifier_(new QSocketNotifier(ModuleImpl::Instance().WakeFd(), QSocketNotifier::Read, this)) {
    setObjectName("uiCallNotifier");
    // A call that fails ends the process inside the call module (the worker cannot be
    // unwound); nothing escapes into Qt's loop from here.
    connect(notifier_, &QSocketNotifier::activated, this,
            [] { ModuleImpl::Instance().ServePendingCalls(); });
}

void InstallUiCallNotifier() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->findChild<UiCallNotifier*>(QString(), Qt::FindDirectChildrenOnly)) return;
    new UiCallNotifier(app);
}
