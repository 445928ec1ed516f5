#include "main/desktop_app.h"

#include <signal.h>

#include <QPointer>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "frame/console.h"
#include "frame/startup.h"
#include "frame/ui_call.h"
#include "main/main_window.h"
#include "qt_hooks/guarded_application.h"
#include "qt_hooks/install_hooks.h"
#include "qt_hooks/qt_translations.h"
#include "transfer/instrument_session.h"
#include "transfer/main_window_view.h"
#include "transfer/transfer_manager.h"
#include "widgets/wait_window.h"

namespace {

// Posted-work slots of the UI-call module (slot 0 is the console's Ctrl+Break).
constexpr int kSigIntSlot = 1;
constexpr int kSigTermSlot = 2;

void OnShutdownSignal(int sig) {
    ModuleImpl::PostFromSignalHandler(sig == SIGTERM ? kSigTermSlot : kSigIntSlot);
}

bool Set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

}  // namespace

std::string NoDisplayReason() {
    if (Set("QT_QPA_PLATFORM") || Set("DISPLAY") || Set("WAYLAND_DISPLAY")) return "";
    return "Нет графического экрана (переменные DISPLAY и WAYLAND_DISPLAY не заданы): окно "
           "программы показать негде.";
}

int RunDesktopProgram(int argc, char** argv) {
    // The thread that runs the message loop is the user-interface thread.
    ModuleImpl::Create();
    GuardedApplication app(argc, argv);
    QApplication::setApplicationName("zelmar");
    QApplication::setApplicationDisplayName("ЗЕЛМАР");
    // The main window's close ends the loop, whatever other windows are left.
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt's own dialogs and buttons speak the program's language.
    InstallQtTranslations();

    std::unique_ptr<InstrumentSession> session;
    std::unique_ptr<TForm1> form;
    bool signalled = false;  // before the loop runs, a signal keeps it from starting
    auto closeOnSignal = [&](const char* name) {
        ConsolePrint(std::string("\nСигнал ") + name +
                     ": окно закрывается, настройки и журнал сохраняются.\n");
        signalled = true;
        if (form) form->close();
        QCoreApplication::quit();
    };

    StartupSlots order;
    order.clearMainWindow = [] { SetMainWindow(nullptr); };
    order.openSession = [&] {
        // Everything the control system and the transfer manager use while they are made.
        InstallQtHooks(MakeWaitWindowFactory());
        ModuleImpl::Instance().SetPostedHandler(kSigIntSlot, [&] { closeOnSignal("SIGINT"); });
        ModuleImpl::Instance().SetPostedHandler(kSigTermSlot, [&] { closeOnSignal("SIGTERM"); });
        CatchSignal(SIGINT, OnShutdownSignal);
        CatchSignal(SIGTERM, OnShutdownSignal);
        session = std::make_unique<InstrumentSession>();
        // What is read is kept in the archive store; a store that cannot be opened is said on
        // the console and the instrument is read as before.
        session->OpenStore();
    };
    order.runApplication = [&] {
        form = std::make_unique<TForm1>(*session);
        QObject::connect(form.get(), &TForm1::Closed, &app, &QCoreApplication::quit);
        if (signalled) return;
        form->show();
        // The terminal the program was started from learns how to end it without loss.
        std::fputs(
            "ЗЕЛМАР: главное окно открыто. Ctrl+C здесь закрывает его, как и кнопка "
            "окна: настройки и журнал сохраняются.\n",
            stderr);
        std::fflush(stderr);
        QApplication::exec();
    };
    order.stopPolling = [&] {
        if (session) session->Manager().Stop();
    };
    order.destroyMainWindow = [&] {
        form.reset();
        SetMainWindow(nullptr);
    };
    order.closeLink = [&] {
        if (!session) return;
        session->CloseStore();  // polling has stopped: nothing writes to it now
        session->CloseLink();
    };
    order.closeSession = [&] { session.reset(); };
    const int code = RunApplication(order);
    // A signal after this point ends the process the usual way.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    return code;
}
