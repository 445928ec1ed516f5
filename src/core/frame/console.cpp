/*
 * Gathers the program's output into one process-wide GUIConsole screen buffer. Allocate fixes the
 * log paths and sends std::cout through an unbuffered streambuf, so each insertion becomes one
 * Print. Print appends to the buffer and echoes to a descriptor when one is set. It then calls the
 * change listener outside the lock. Until Allocate and after Free, Print and WriteRaw drop their
 * text. DumpToLog writes the buffer to a new file and archives it under a dated log folder.
 */
#include "frame/console.h"

#include <unistd.h>

#include <atomic>
#include <iostream>
#include <streambuf>

#include "frame/app_folders.h"
#include "frame/date_time.h"
#include "frame/log_files.h"
#include "frame/my_exception.h"

const ConsoleColor ConColorMagenta{0x0D, 0x02};
const ConsoleColor ConColorCyan{0x0B, 0x04};
const ConsoleColor ConColorBlue{0x09, 0x06};
const ConsoleColor ConColorRed{0x0C, 0x03};
const ConsoleColor ConColorYellow{0x0E, 0x01};

namespace {

// std::cout, once attached: unbuffered, so every insertion is one atomic console write.
class ConsoleStreamBuf : public std::streambuf {
protected:
    int_type overflow(int_type ch) override {
        if (ch != traits_type::eof()) {
            char c = static_cast<char>(ch);
            // Single characters land here, since no put area is ever set up.
            ConsolePrint(std::string(1, c));
        }
        return traits_type::not_eof(ch);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        // Reports all n as taken even when Print drops the text because the console is not
        // allocated.
        ConsolePrint(std::string(s, static_cast<size_t>(n)));
        return n;
    }
};

// Never destroyed: std::cout may still be flushed through it while the process exits.
ConsoleStreamBuf& ConsoleBuf() {
    static ConsoleStreamBuf* buf = new ConsoleStreamBuf;
    return *buf;
}
std::streambuf* g_savedCoutBuf = nullptr;

}  // namespace

// ---------------------------------------------------------------------------------------------
GUIConsole::GUIConsole() {
    static std::atomic<bool> wasCalledOnce{false};
    // A second construction fails this check, so Instance is the only way to get the console.
    MY_CHECK_TEXT(!wasCalledOnce.exchange(true), "!wasCalledOnce");
}

GUIConsole& GUIConsole::Instance() {
    // Lives to the very end: static destructors and the worker's last lines may still print.
    static GUIConsole* console = new GUIConsole;
    return *console;
}

void GUIConsole::ComputePaths() {
    // Callers hold stateMutex_. The paths never change once set, so the references LogDir and the
    // others return stay valid after the lock is released.
    if (pathsComputed_) return;
    logDir_ = DataFolder() + "Log";
    stdoutLogPath_ = logDir_ + "/STDOUT.LOG";
    archiveName_ = "log.rar";
    pathsComputed_ = true;
}

const std::string& GUIConsole::LogDir() {
    std::lock_guard<std::mutex> lock(stateMutex_);
    ComputePaths();
    return logDir_;
}

const std::string& GUIConsole::StdoutLogPath() {
    std::lock_guard<std::mutex> lock(stateMutex_);
    ComputePaths();
    return stdoutLogPath_;
}

const std::string& GUIConsole::ArchiveName() {
    std::lock_guard<std::mutex> lock(stateMutex_);
    ComputePaths();
    return archiveName_;
}

void GUIConsole::Allocate() {
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (allocated_) return;
        const bool first = !pathsComputed_;
        ComputePaths();
        if (first) MakeDir(logDir_);
        allocated_ = true;
    }
    // The saved buffer keeps a repeated redirect from replacing it; Free puts it back.
    if (!g_savedCoutBuf) g_savedCoutBuf = std::cout.rdbuf(&ConsoleBuf());
    // allocated_ is already set, so this greeting reaches the buffer through Print.
    std::cout << "GUI CON initialized.\n";
}

void GUIConsole::Free() {
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (!allocated_) return;
        allocated_ = false;
    }
    if (g_savedCoutBuf) {
        std::cout.rdbuf(g_savedCoutBuf);
        g_savedCoutBuf = nullptr;
    }
}

bool GUIConsole::IsAllocated() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return allocated_;
}

void GUIConsole::SetEchoFd(int fd) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    echoFd_ = fd;
}

int GUIConsole::EchoFd() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return echoFd_;
}

void GUIConsole::SetChangeListener(std::function<void()> listener) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    listener_ = std::move(listener);
}

void GUIConsole::NotifyChange() {
    std::function<void()> l;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        // The listener is copied under the lock and called after it is released. A listener that
        // calls back into the console, such as IsAllocated, would otherwise deadlock on the
        // non-recursive stateMutex_.
        l = listener_;
    }
    if (l) l();
}

void GUIConsole::WriteRaw(const std::string& text) {
    // Unlike Print, this never echoes to the descriptor.
    if (!IsAllocated()) return;
    buffer_.Write(text);
    NotifyChange();
}

void GUIConsole::Print(const std::string& text) {
    int fd;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (!allocated_) return;
        // A negative echo descriptor means no echo.
        fd = echoFd_;
    }
    buffer_.Write(text);
    if (fd >= 0) {
        size_t done = 0;
        while (done < text.size()) {
            ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            // Partial writes are continued. An error or a zero-length write ends the echo quietly;
            // the buffer already holds the text.
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
    }
    NotifyChange();
}

void GUIConsole::DumpToLog() {
    if (!IsAllocated()) return;
    // Another copy of the program sharing this home may be dumping at the same moment, or a
    // killed run may have left its dump: neither is overwritten.
    const std::string dump = DumpConsoleBufferToNewFile(buffer_, StdoutLogPath());
    // An empty path means no dump file was made, so there is nothing to archive.
    if (dump.empty()) return;
    const TDateTime now = Now();
    const std::string target = LogDateFolder(now) + "/" + LogTimeName(now) + ".log";
    ArchiveFileWithRar(dump, target, ArchiveName());
}

void ConsolePrint(const std::string& text) {
    GUIConsole::Instance().Print(text);
}

void ConsolePrintColored(const std::string& text, const ConsoleColor& color) {
    // The holder pops the colour when it goes out of scope, even if the print throws.
    ConsoleScreenAtrributesHolder hold(color);
    ConsolePrint(text);
}

ConsoleScreenAtrributesHolder::ConsoleScreenAtrributesHolder(const ConsoleColor& color)
    : key_(GUIConsole::Instance().Buffer().PushColor(color)) {}

ConsoleScreenAtrributesHolder::~ConsoleScreenAtrributesHolder() {
    // key_ is the one PushColor handed back, so exactly that push is undone.
    GUIConsole::Instance().Buffer().PopColor(key_);
}

ConsoleMultioutputHelper::ConsoleMultioutputHelper()
    : origin_(GUIConsole::Instance().Buffer().Cursor()) {}

void ConsoleMultioutputHelper::Print(const std::string& text) {
    GUIConsole& con = GUIConsole::Instance();
    ConsoleScreenBuffer& b = con.Buffer();
    // The whole rewrite is one console operation, so the other thread cannot land in between.
    std::lock_guard<std::recursive_mutex> lock(b.Mutex());
    // The cursor is saved so that later output continues where it stood, not after the rewritten
    // text.
    const ConsolePos p = b.Cursor();
    if (lastLen_ != 0) {
        b.SetCursor(origin_);
        // Blanks out the previous text over its length as Utf8Length measured it, then the cursor
        // goes back to origin_ for the new text.
        con.WriteRaw(std::string(lastLen_, ' '));
        b.SetCursor(origin_);
    }
    con.WriteRaw(text);
    lastLen_ = Utf8Length(text);
    b.SetCursor(p);
}

namespace myIO {
AutoQuote::AutoQuote(std::string name) : name_(std::move(name)) {
    // Writes an opening tag now and the matching "<\name>" tag on destruction, bracketing whatever
    // is printed in between.
    std::cout << "<" << name_ << ">\n";
}
AutoQuote::~AutoQuote() {
    std::cout << "<\\" << name_ << ">\n";
}
}  // namespace myIO
