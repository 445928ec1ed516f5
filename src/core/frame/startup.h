#pragma once

#include <functional>
#include <string>
#include <vector>

// The fixed order in which the process-wide objects come and go. The desktop program and the
// command-line tool both run through here; each slot is filled by the piece that owns the
// object, and an empty slot leaves its place in the order empty.
struct StartupSlots {
    std::function<void()> clearMainWindow;    // the main-window pointer is null
    std::function<void()> openSession;        // the transfer manager, then the control system
    std::function<void()> runApplication;     // until the main window closes
    std::function<void()> stopPolling;        // the worker has ended when it returns
    std::function<void()> destroyMainWindow;  // the main window and its pointer go
    std::function<void()> closeLink;          // the control system goes, writing its settings
    std::function<void()> closeSession;       // the transfer manager goes, writing its setting
};

// Runs start-up, the application and shutdown; whatever happens, the console reaches the log.
// A failure that escapes start-up or shutdown is reported on the console and in an owner-less
// box captioned "ЗЕЛМАР". Returns 0.
int RunApplication(const StartupSlots& slots);

// Ctrl+C must not end the process: in a process with a terminal it is noted on the console
// ("---Ctrl+Break pressed!---") by the UI thread and the process goes on. RunApplication
// installs it right after the console; a process without a terminal is left as it is.
void InstallConsoleCtrlHandler();
// Catches sig with handler; interrupted system calls restart. The handler may only post to the
// UI thread (ModuleImpl::PostFromSignalHandler).
void CatchSignal(int sig, void (*handler)(int));
// The console's note of a Ctrl+C or Ctrl+Break, from the terminal or in the console window.
void PrintCtrlBreak();

// The application's exception display for failures that escape the message loop: shown and
// then start-up goes on with shutdown. The GUI may install its own.
using ApplicationExceptionDisplay = std::function<void(const std::string& message)>;
void SetApplicationExceptionDisplay(ApplicationExceptionDisplay display);

// The command-line words of the process (word 0 is the program path).
class MyParamStrT {
public:
    static MyParamStrT& Instance();
    // Exact, case-sensitive comparison over all words including word 0.
    bool Contains(const std::string& word) const;
    const std::vector<std::string>& Words() const { return words_; }
    // Replaces the words (the process's own are read from /proc/self/cmdline).
    void SetWords(std::vector<std::string> words) { words_ = std::move(words); }

private:
    MyParamStrT();
    std::vector<std::string> words_;
};
