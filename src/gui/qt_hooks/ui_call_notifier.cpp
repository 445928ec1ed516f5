#include "qt_hooks/ui_call_notifier.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>

#include "frame/ui_call.h"

UiCallNotifier::UiCallNotifier(QObject* parent)
    : QObject(parent),
      notifier_(new QSocketNotifier(ModuleImpl::Instance().WakeFd(), QSocketNotifier::Read, this)),
      timer_(new QTimer(this)) {
    setObjectName("uiCallNotifier");
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    // A call that fails ends the process inside the call module (the worker cannot be
    // unwound), posted work reports its own failure: nothing escapes into Qt's loop from here.
    connect(notifier_, &QSocketNotifier::activated, this, &UiCallNotifier::Serve);
    connect(timer_, &QTimer::timeout, this, &UiCallNotifier::Serve);
}

void UiCallNotifier::Serve() {
    ModuleImpl& module = ModuleImpl::Instance();
    module.ServePendingCalls();
    // The timer stands for the posted work due next; the wake-up of every post comes here.
    const ModuleImpl::Clock::time_point due = module.NextDue();
    if (due == ModuleImpl::Clock::time_point::max()) {
        timer_->stop();
        return;
    }
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(due - ModuleImpl::Clock::now());
    timer_->start(static_cast<int>(std::max<int64_t>(0, ms.count())));
}

void InstallUiCallNotifier() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->findChild<UiCallNotifier*>(QString(), Qt::FindDirectChildrenOnly)) return;
    new UiCallNotifier(app);
}
