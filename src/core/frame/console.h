#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "frame/console_buffer.h"

// The debug console: every trace line of the program lands in its screen buffer; the GUI shows
// it in a console window, and at exit it is dumped into the log. Writes from both threads are
// safe; each write call is atomic.

extern const ConsoleColor ConColorMagenta;
extern const ConsoleColor ConColorCyan;
extern const ConsoleColor ConColorBlue;
extern const ConsoleColor ConColorRed;
extern const ConsoleColor ConColorYellow;

// The process-wide console (created once; "!wasCalledOnce").
class GUIConsole {
public:
    static GUIConsole& Instance();

    // Idempotent: computes the log paths and creates the log folder (first time), attaches
    // std::cout and prints "GUI CON initialized.\n". The Ctrl+C handler is installed by the
    // start-up (InstallConsoleCtrlHandler), which knows the UI thread's dispatcher.
    void Allocate();
    // Detaches std::cout and stops accepting text; the buffer keeps its contents.
    void Free();
    bool IsAllocated() const;

    // Dumps the buffer into Log/STDOUT.LOG (another name when that one is taken) and archives
    // it under a date folder.
    void DumpToLog();

    ConsoleScreenBuffer& Buffer() { return buffer_; }

    const std::string& LogDir();         // DataFolder() + "Log"
    const std::string& StdoutLogPath();  // LogDir() + "/STDOUT.LOG"
    const std::string& ArchiveName();    // "log.rar"

    // Copies every printed text to a file descriptor as well (-1 = none); the command-line
    // tool's --trace uses it with stderr.
    void SetEchoFd(int fd);
    int EchoFd() const;
    // Called after every change of the buffer, on the writing thread.
    void SetChangeListener(std::function<void()> listener);

    // Low level, for the in-place rewrite: writes without echo.
    void WriteRaw(const std::string& text);
    void Print(const std::string& text);

private:
    GUIConsole();
    void NotifyChange();
    void ComputePaths();

    ConsoleScreenBuffer buffer_;
    bool allocated_ = false;
    bool pathsComputed_ = false;
    std::string logDir_, stdoutLogPath_, archiveName_;
    int echoFd_ = -1;
    std::function<void()> listener_;
    mutable std::mutex stateMutex_;
};

// Writes text unchanged (no line break added); does nothing before GUIConsole::Allocate().
void ConsolePrint(const std::string& text);
void ConsolePrintColored(const std::string& text, const ConsoleColor& color);

// Applies a colour for its lifetime. Guards of several threads may overlap in any order: when
// the last one ends, the console writes in its plain attribute again.
class ConsoleScreenAtrributesHolder {
public:
    explicit ConsoleScreenAtrributesHolder(const ConsoleColor& color);
    ~ConsoleScreenAtrributesHolder();
    ConsoleScreenAtrributesHolder(const ConsoleScreenAtrributesHolder&) = delete;
    ConsoleScreenAtrributesHolder& operator=(const ConsoleScreenAtrributesHolder&) = delete;

private:
    uint64_t key_;
};

// Rewrites one spot of the console in place (progress counters).
class ConsoleMultioutputHelper {
public:
    ConsoleMultioutputHelper();
    void Print(const std::string& text);

private:
    ConsolePos origin_;
    size_t lastLen_ = 0;
};

namespace myIO {
// Scope trace: "<name>\n" on creation and "<\name>\n" on destruction, on the standard output.
class AutoQuote {
public:
    explicit AutoQuote(std::string name);
    ~AutoQuote();
    AutoQuote(const AutoQuote&) = delete;
    AutoQuote& operator=(const AutoQuote&) = delete;

private:
    std::string name_;
};
}  // namespace myIO
