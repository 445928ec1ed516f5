/*
 * Runs the application's lifetime in a fixed order: it creates the UI-call module, clears the main
 * window, allocates the console and installs Ctrl+C handling before running the session slots. A
 * failure in runApplication is shown, and the shutdown slots still run. A failure elsewhere in the
 * outer block skips the remaining slots and is printed and shown with its whole chain. Ctrl+C
 * reaches the UI thread through a posted-work slot.
 */
#include "frame/startup.h"

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <mutex>

#include "frame/console.h"
#include "frame/message_box.h"
#include "frame/my_exception.h"
#include "frame/ui_call.h"

namespace {

// The posted-work slot of the UI-call module that carries Ctrl+C into the UI thread.
constexpr int kCtrlBreakSlot = 0;

// The handler only posts; the printing runs later in the UI thread through the handler registered
// in InstallConsoleCtrlHandler.
void OnSigInt(int) {
    ModuleImpl::PostFromSignalHandler(kCtrlBreakSlot);
}

std::mutex g_displayMutex;
ApplicationExceptionDisplay g_display;

// Copies the display under the lock and calls it after releasing it, so a display that itself
// calls SetApplicationExceptionDisplay cannot deadlock. With no display set, a message box is
// used.
void ShowApplicationException(const std::string& message) {
    ApplicationExceptionDisplay d;
    {
        std::lock_guard<std::mutex> lock(g_displayMutex);
        d = g_display;
    }
    if (d)
        d(message);
    else
        MyMessageBox(nullptr, message, "ЗЕЛМАР", MB_ICONERROR);
}

// Slots that were not set are skipped.
void Run(const std::function<void()>& slot) {
    if (slot) slot();
}

}  // namespace

void InstallConsoleCtrlHandler() {
    // Installs nothing unless at least one standard stream is a terminal.
    if (!::isatty(STDIN_FILENO) && !::isatty(STDOUT_FILENO) && !::isatty(STDERR_FILENO)) return;
    ModuleImpl::Instance().SetPostedHandler(kCtrlBreakSlot, &PrintCtrlBreak);
    CatchSignal(SIGINT, OnSigInt);
}

void CatchSignal(int sig, void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART makes interrupted system calls resume instead of failing with EINTR.
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, nullptr);
}

void PrintCtrlBreak() {
    ConsolePrint("\n\t\t---Ctrl+Break pressed!---\n");
}

void SetApplicationExceptionDisplay(ApplicationExceptionDisplay display) {
    std::lock_guard<std::mutex> lock(g_displayMutex);
    g_display = std::move(display);
}

int RunApplication(const StartupSlots& slots) {
    ModuleImpl::Create();
    Run(slots.clearMainWindow);
    GUIConsole::Instance().Allocate();
    InstallConsoleCtrlHandler();
    try {
        Run(slots.openSession);
        try {
            Run(slots.runApplication);
        } catch (...) {
            // Shown like any failure of the message loop; shutdown follows as after a normal
            // end. The message is kept: an empty box would tell the user nothing.
            MyExceptionPtr e = MyException::FromCurrent(MY_HERE);
            ShowApplicationException(e->GetMsg());
        }
        Run(slots.stopPolling);
        Run(slots.destroyMainWindow);
        Run(slots.closeLink);
        Run(slots.closeSession);
    } catch (...) {
        MyExceptionPtr e = MyException::FromCurrent(MY_HERE);
        // FormatMyException fills %eFile with the line and %eLine with the file name, so this
        // template gives e.g. "42:startup.cpp" and then the message.
        const std::string text = FormatMyExceptionChain(e, "\n\t", "%eFile:%eLine\n%eMsg");
        ConsolePrint("Исключение! Выход из приложения!\n" + text + "\n");
        MyMessageBox(nullptr, text, "ЗЕЛМАР", MB_ICONERROR | MB_SYSTEMMODAL);
    }
    ConsolePrint("сохраняю содержимое консоли в логфайл\n");
    // Runs after both try blocks, so the console is saved however the run ended.
    GUIConsole::Instance().DumpToLog();
    GUIConsole::Instance().Free();
    return 0;
}

// /proc/self/cmdline holds the arguments separated by NULs, including the program name:
// "prog\0-x\0" gives the words "prog" and "-x".
MyParamStrT::MyParamStrT() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        if (end == start) break;  // the list ends at the first empty word
        words_.push_back(all.substr(start, end - start));
        start = end + 1;
    }
}

MyParamStrT& MyParamStrT::Instance() {
    // Built once on the first call; the language makes that initialization thread-safe.
    static MyParamStrT params;
    return params;
}

bool MyParamStrT::Contains(const std::string& word) const {
    for (const std::string& w : words_)
        if (w == word) return true;
    return false;
}
