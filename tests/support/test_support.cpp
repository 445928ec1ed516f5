/*
 * Shared helpers for the tests: temporary folders, polling waits, running a function as an
 * unprivileged child, scoped environment and home overrides, and capture of message boxes, console
 * output and transfer-control calls. MakeTempDir folders are kept in one process-wide list and
 * removed by an exit handler. SharedTempDir folders are removed by their own destructor instead.
 * The recorders and scoped objects install a hook or value in their constructor and put the
 * previous one back in their destructor, so they must be destroyed in reverse order of creation.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "frame/console.h"
#include "frame/fd_io.h"
#include "frame/ui_call.h"

namespace test {

namespace {
// One lock for every BoxRecorder's appends, taken inside the hook, whichever thread shows the box.
std::mutex g_boxMutex;
}

namespace {

// The folders MakeTempDir made, removed at exit by the process that made them (a forked
// child that exits must not take its parent's folders with it).
struct MadeFolders {
    // Guards dirs, because tests on several threads may call MakeTempDir.
    std::mutex mutex;
    std::vector<std::string> dirs;
    // Set when the list is first made, so a forked child inherits the parent's pid here and its
    // exit handler skips the removal.
    pid_t owner = ::getpid();
};

MadeFolders& Made() {
    // Allocated and never deleted, so the list still exists when the exit handler runs after
    // static destructors. The handler is registered once, on first use.
    static MadeFolders* made = [] {
        auto* m = new MadeFolders;
        std::atexit([] {
            MadeFolders& f = Made();
            if (::getpid() != f.owner) return;
            std::lock_guard<std::mutex> lock(f.mutex);
            for (const std::string& d : f.dirs) {
                std::error_code ignored;
                // Gives the owner full rights back first, so remove_all can enter and delete
                // folders that a test made read-only.
                std::filesystem::permissions(d, std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ignored);
                std::filesystem::remove_all(d, ignored);
            }
        });
        return m;
    }();
    return *made;
}

std::string MakeDirUnder(const std::string& root, const std::string& tag) {
    std::filesystem::create_directories(root);
    // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable, NUL-terminated copy.
    // For example "root/capture-XXXXXX" becomes "root/capture-a1B2c3".
    std::string templ = root + "/" + tag + "-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    char* d = ::mkdtemp(buf.data());
    // No folder means no test can run, so the process stops here.
    if (!d) std::abort();
    return std::string(d);
}

}  // namespace

std::string MakeTempDir(const std::string& tag) {
    const char* base = std::getenv("ZELMAR_TEST_TMP");
    // An empty ZELMAR_TEST_TMP counts as unset.
    const std::string dir = MakeDirUnder(base && *base ? base : "/tmp/zelmar-tests", tag);
    MadeFolders& made = Made();
    std::lock_guard<std::mutex> lock(made.mutex);
    made.dirs.push_back(dir);
    return dir;
}

// Not added to the exit list: the destructor removes it. mkdtemp creates mode 0700, and the chmod
// opens it to other users.
SharedTempDir::SharedTempDir(const std::string& tag) : dir_(MakeDirUnder("/tmp", "zelmar-" + tag)) {
    ::chmod(dir_.c_str(), 0755);
}

SharedTempDir::~SharedTempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

namespace {

// Looks at cond, and does `wait` between looks, until it holds or the deadline passes.
bool Until(const std::function<bool()>& cond, std::chrono::milliseconds deadline,
           const std::function<void()>& wait) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!cond()) {
        // Looks once more after the deadline, so a condition that turns true during the last wait
        // still counts as met.
        if (std::chrono::steady_clock::now() >= end) return cond();
        wait();
    }
    return true;
}

}  // namespace

bool WaitUntil(const std::function<bool()>& cond, std::chrono::milliseconds deadline) {
    return Until(cond, deadline, [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
}

bool ServeUntil(const std::function<bool()>& cond, std::chrono::milliseconds deadline) {
    // Serving the UI-call module instead of sleeping lets work posted to this thread run, so cond
    // can become true.
    return Until(cond, deadline,
                 [] { ModuleImpl::Instance().ServeFor(std::chrono::milliseconds(5)); });
}

bool RunUnprivileged(const std::function<std::string()>& fn, std::string& result) {
    // Without root there are no privileges to drop, so fn runs in this process.
    if (::geteuid() != 0) {
        result = fn();
        return true;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (pid == 0) {
        ::close(fds[0]);
        // 65534 is the usual uid and gid of "nobody".
        constexpr uid_t kNobody = 65534;
        // The order is required: supplementary groups and the gid can only be changed while still
        // root, so setuid comes last.
        const bool dropped =
            ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
        // First byte: whether the switch worked.
        std::string out = dropped ? "1" + fn() : "0";
        // Loops because a pipe write may be partial. A failed write leaves the output short.
        size_t done = 0;
        while (done < out.size()) {
            ssize_t r = ::write(fds[1], out.data() + done, out.size() - done);
            if (r <= 0) break;
            done += static_cast<size_t>(r);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    // The parent closed its copy of the write end above, so the read below sees end-of-file once
    // the child exits.
    std::string out;
    char buf[1024];
    for (ssize_t r; (r = ReadSome(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(r));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Empty output means the child wrote nothing. "0" means the switch failed. Both report that
    // the switch was not possible.
    if (out.empty() || out[0] != '1') return false;
    result = out.substr(1);
    return true;
}

std::string ReadFile(const std::string& path) {
    // A missing or unreadable file yields an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Remembers whether ZELMAR_HOME existed, so the destructor can either restore it or unset it.
ScopedHome::ScopedHome(const std::string& tag) : dir_(MakeTempDir(tag)) {
    if (const char* h = std::getenv("ZELMAR_HOME")) {
        saved_ = h;
        hadSaved_ = true;
    }
    ::setenv("ZELMAR_HOME", dir_.c_str(), 1);
}

ScopedHome::~ScopedHome() {
    std::error_code ignored;
    // The folder goes even though MakeTempDir also listed it. The exit handler's later remove_all
    // of a missing path does nothing.
    std::filesystem::remove_all(dir_, ignored);
    if (hadSaved_)
        ::setenv("ZELMAR_HOME", saved_.c_str(), 1);
    else
        ::unsetenv("ZELMAR_HOME");
}

// Copies the name, so the caller's string need not outlive the object.
ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* v = std::getenv(name)) {
        had_ = true;
        saved_ = v;
    }
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (had_)
        ::setenv(name_.c_str(), saved_.c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

BoxRecorder::BoxRecorder() {
    prev_ = SetMessageBoxHook(
        [this](void*, const std::string& text, const std::string& caption, unsigned type) {
            std::lock_guard<std::mutex> lock(g_boxMutex);
            boxes_.push_back({text, caption, type});
            return IDOK;
        });
}

BoxRecorder::~BoxRecorder() {
    SetMessageBoxHook(prev_);
}

std::vector<std::string> ConsoleRows() {
    ConsoleScreenBuffer& b = GUIConsole::Instance().Buffer();
    std::vector<std::string> rows;
    // Stays -1 when every row is blank, so the resize below leaves an empty vector.
    int last = -1;
    for (int y = 0; y < b.Height(); ++y) {
        std::string r = b.RowText(y);
        while (!r.empty() && r.back() == ' ') r.pop_back();
        rows.push_back(r);
        if (!r.empty()) last = y;
    }
    // Drops the trailing blank rows. For rows "a", "", "b", "": last is 2, so three rows remain.
    rows.resize(static_cast<size_t>(last + 1));
    return rows;
}

std::string ConsoleText() {
    std::string out;
    for (const std::string& r : ConsoleRows()) out += r + "\n";
    return out;
}

void ResetConsole() {
    // Allocates before clearing, so there is a buffer to clear.
    GUIConsole::Instance().Allocate();
    GUIConsole::Instance().Buffer().Clear();
}

}  // namespace test

#include <fcntl.h>

namespace test {

ConsoleCapture::ConsoleCapture() {
    ResetConsole();
    path_ = MakeTempDir("capture") + "/console.txt";
    // A failed open leaves fd_ at -1, and that value is handed on as the echo descriptor, which
    // also turns echo off.
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    GUIConsole::Instance().SetEchoFd(fd_);
}

ConsoleCapture::~ConsoleCapture() {
    // Echo is switched off before the descriptor is closed, so the console never writes to a
    // closed descriptor.
    GUIConsole::Instance().SetEchoFd(-1);
    if (fd_ >= 0) ::close(fd_);
}

std::string ConsoleCapture::Text() const {
    return ReadFile(path_);
}

}  // namespace test

#include <chrono>
#include <thread>

#include "frame/my_exception.h"

namespace test {

std::string ErrorOf(const std::function<void()>& f) {
    // Only MyExceptionPtr is caught; any other exception passes on to the caller.
    try {
        f();
    } catch (const MyExceptionPtr& e) {
        return e->GetMsg();
    }
    return "<no error>";
}

// Counts each call, then sleeps in 1 ms steps and returns early once ShouldStop holds. The
// progress flag is ignored.
void TestControl::Wait(int ms, bool) {
    waits.fetch_add(1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end && !ShouldStop())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TestControl::Record(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
}

void TestControl::ShowWait(const std::string& text, bool withProgress) {
    // For example ShowWait("Reading", true) records "show:Reading [p]".
    Record("show:" + text + (withProgress ? " [p]" : ""));
}

void TestControl::HideWait() {
    Record("hide");
}

void TestControl::SetProgress(int position, int max, int min) {
    Record("progress:" + std::to_string(position) + "," + std::to_string(max) + "," +
           std::to_string(min));
}

std::vector<std::string> TestControl::Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy taken under the lock, so the caller can read it while other threads keep
    // recording.
    return calls_;
}

void TestControl::ClearCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
}

}  // namespace test
