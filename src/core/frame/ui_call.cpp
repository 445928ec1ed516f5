/*
 * Other threads put synchronous calls and immediate posted work into one mutex-guarded FIFO, timed
 * work into a multimap keyed by due time, and signal handlers set bits in g_postedBits; each then
 * writes to one eventfd. The UI thread, in ServePendingCalls, drains the eventfd, runs the
 * signalled slots, moves due timed work into the FIFO and runs entries one at a time with the
 * mutex released, marking each synchronous call done and notifying doneCv_ so its caller returns.
 * ServeFor adds a poll bounded by the timeout and the next due time.
 */
#include "frame/ui_call.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "frame/error_report.h"
#include "frame/format.h"

namespace {

std::mutex g_createMutex;
std::atomic<ModuleImpl*> g_module{nullptr};
// Written from signal handlers, so plain globals: the descriptor and the posted bits.
std::atomic<int> g_wakeFd{-1};
std::atomic<uint32_t> g_postedBits{0};

// Only write(2), so it may run inside a signal handler; the descriptor is non-blocking, so it
// never blocks.
void WriteWake(int fd) noexcept {
    if (fd < 0) return;
    uint64_t one = 1;
    // A full counter only means the UI thread already has a wake-up waiting.
    ssize_t r = ::write(fd, &one, sizeof one);
    (void)r;
}

}  // namespace

// Non-blocking so DrainWakeFd's reads end with EAGAIN instead of blocking; CLOEXEC keeps it out of
// child programs.
ModuleImpl::ModuleImpl(std::thread::id uiThread)
    : uiThreadId_(uiThread), wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    // Without it no call from the worker would ever be served: the first one would hang.
    if (!wakeFd_)
        Raise<MyWindowsException>(MY_HERE, "Не удалось создать канал вызовов UI-потока (eventfd)");
    // Published so signal handlers reach the descriptor without touching the module.
    g_wakeFd.store(wakeFd_.Get());
}

ModuleImpl::~ModuleImpl() {
    g_wakeFd.store(-1);
}

// The first caller's thread becomes the UI thread; later calls from any thread return the same
// module.
ModuleImpl& ModuleImpl::Create() {
    std::lock_guard<std::mutex> lock(g_createMutex);
    ModuleImpl* m = g_module.load();
    if (!m) {
        // Lives until the process ends: the worker may still hold a pointer during exit.
        static ModuleImpl* instance = new ModuleImpl(std::this_thread::get_id());
        m = instance;
        g_module.store(m);
    }
    return *m;
}

// With no module yet, the calling thread becomes the UI thread, so Create must run first on the
// intended one.
ModuleImpl& ModuleImpl::Instance() {
    ModuleImpl* m = g_module.load();
    return m ? *m : Create();
}

bool ModuleImpl::Exists() {
    return g_module.load() != nullptr;
}

bool ModuleImpl::IsUiThread() const {
    return std::this_thread::get_id() == uiThreadId_;
}

FileLine ModuleImpl::LastWhere() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastWhere_;
}

int32_t ModuleImpl::CallInUiThread(CallFn fn, void* data, const FileLine& where) {
    // Running directly on the UI thread avoids waiting for itself.
    if (IsUiThread()) return fn(data);
    // The Pending lives on this stack, which holds because the caller stays blocked until it is
    // done.
    Pending p{fn, data};
    std::unique_lock<std::mutex> lock(mutex_);
    lastWhere_ = where;
    queue_.push_back(Queued{&p, {}});
    WriteWake(wakeFd_.Get());
    // The predicate covers spurious wake-ups; done is set under mutex_ by ServePendingCalls.
    doneCv_.wait(lock, [&] { return p.done; });
    return p.result;
}

void ModuleImpl::RunOne(Pending& p) {
    servingDepth_.fetch_add(1);
    try {
        p.result = p.fn(p.data);
    } catch (...) {
        servingDepth_.fetch_sub(1);
        MyExceptionPtr e = MyException::FromCurrent(MY_HERE);
        FileLine where = LastWhere();
        const std::string text =
            Format("%d:%s\n%s", where.line, where.file.c_str(),
                   FormatMyExceptionChain(e, "\n\t", "%eMsg %eLine %eFile").c_str());
        // The worker is blocked inside this call and cannot be unwound.
        EndProcessWithReport(text, "ModuleImpl::WndProc", "Необработанное исключение");
    }
    servingDepth_.fetch_sub(1);
}

void ModuleImpl::Post(std::function<void()> fn, Clock::time_point due) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The default due, the clock's epoch, always lies in the past, so a plain Post goes
        // straight to the FIFO.
        if (due <= Clock::now())
            queue_.push_back(Queued{nullptr, std::move(fn)});
        else
            timed_.emplace(due, std::move(fn));
    }
    // Timed work wakes the UI thread too: its loop learns of the new due time.
    WriteWake(wakeFd_.Get());
}

ModuleImpl::Clock::time_point ModuleImpl::NextDue() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return timed_.empty() ? Clock::time_point::max() : timed_.begin()->first;
}

void ModuleImpl::TakeDueLocked(Clock::time_point now) {
    // Due work is appended behind entries already queued; equal due times keep their posting
    // order.
    while (!timed_.empty() && timed_.begin()->first <= now) {
        queue_.push_back(Queued{nullptr, std::move(timed_.begin()->second)});
        timed_.erase(timed_.begin());
    }
}

void ModuleImpl::RunWork(const std::function<void()>& work) {
    // Nobody waits for posted work: its failure is said, and the loop goes on.
    try {
        work();
    } catch (...) {
        ReportCurrentException(MY_HERE, true);
    }
}

void ModuleImpl::DrainWakeFd() {
    uint64_t v;
    // One read returns and resets the whole counter; the loop ends when the empty descriptor
    // reports EAGAIN.
    while (::read(wakeFd_.Get(), &v, sizeof v) > 0) {
    }
}

void ModuleImpl::RunPosted() {
    // Taking all bits at once lets a signal arriving during the run set a fresh bit for the next
    // round; bits 0b101 run slots 0 and 2.
    uint32_t bits = g_postedBits.exchange(0);
    for (int slot = 0; bits; ++slot, bits >>= 1) {
        if (!(bits & 1u)) continue;
        std::function<void()> h;
        {
            std::lock_guard<std::mutex> lock(postedMutex_);
            // Copied under the lock and called outside it, so a handler may itself call
            // SetPostedHandler.
            h = posted_[slot];
        }
        if (h) h();
    }
}

size_t ModuleImpl::ServePendingCalls() {
    DrainWakeFd();
    size_t ran = 0;
    if (g_postedBits.load()) {
        RunPosted();
        ++ran;
    }
    for (;;) {
        Queued q;
        {
            // The lock is retaken per entry, so entries queued while one runs are served in the
            // same pass.
            std::lock_guard<std::mutex> lock(mutex_);
            TakeDueLocked(Clock::now());
            if (queue_.empty()) break;
            q = std::move(queue_.front());
            queue_.pop_front();
        }
        ++ran;
        if (!q.call) {
            RunWork(q.work);
            continue;
        }
        // Runs without mutex_, so the call may post or queue further work.
        RunOne(*q.call);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            q.call->done = true;
        }
        doneCv_.notify_all();
    }
    return ran;
}

bool ModuleImpl::ServeFor(std::chrono::milliseconds timeout) {
    if (ServePendingCalls()) return true;
    // Posted work that falls due within the timeout ends the wait.
    auto wait = std::max<std::chrono::milliseconds>(timeout, std::chrono::milliseconds(0));
    const Clock::time_point due = NextDue();
    if (due != Clock::time_point::max()) {
        // Rounded up so the poll does not end just before the due time: 5.3 ms away gives 6 ms; a
        // past due gives 0.
        const auto untilDue = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now());
        // std::clamp needs its low bound not above the high one, which the max above guarantees.
        wait = std::clamp(untilDue, std::chrono::milliseconds(0), wait);
    }
    pollfd pfd{wakeFd_.Get(), POLLIN, 0};
    ::poll(&pfd, 1, static_cast<int>(wait.count()));
    return ServePendingCalls() > 0;
}

void ModuleImpl::Wake() {
    WriteWake(wakeFd_.Get());
}

void ModuleImpl::PostFromSignalHandler(int slot) noexcept {
    // Slots outside 0…31 are ignored; the descriptor comes from g_wakeFd rather than the module.
    if (slot < 0 || slot > 31) return;
    g_postedBits.fetch_or(1u << slot);
    WriteWake(g_wakeFd.load());
}

void ModuleImpl::SetPostedHandler(int slot, std::function<void()> handler) {
    if (slot < 0 || slot > 31) return;
    std::lock_guard<std::mutex> lock(postedMutex_);
    // An empty handler clears the slot; RunPosted skips empty ones.
    posted_[slot] = std::move(handler);
}

int32_t CallInUiThread(ModuleImpl::CallFn fn, void* data, const FileLine& where) {
    // Goes through Instance, so with no module the calling thread becomes the UI thread.
    return ModuleImpl::Instance().CallInUiThread(fn, data, where);
}
