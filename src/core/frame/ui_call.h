#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <type_traits>

#include "frame/my_exception.h"
#include "frame/unique_fd.h"

// Calls from any thread into the user-interface thread. A synchronous call from another thread
// is queued and its caller blocks until the UI thread has run it; on the UI thread itself the
// function runs directly. Posted work is queued without blocking anybody, to run at a due time
// or as soon as it can; work due now and synchronous calls run in the order they were queued.
// The UI thread serves the queue from its event loop (the GUI watches WakeFd() with a socket
// notifier and NextDue() with a timer; the command-line tool and the tests use ServeFor) and
// also while it waits for the worker in my::Thread::Stop(), so a worker blocked in a call can
// always finish.
class ModuleImpl {
public:
    using CallFn = int32_t (*)(void*);
    using Clock = std::chrono::steady_clock;

    // First step of start-up: records the calling thread as the UI thread. Raises
    // MyWindowsException when the wake-up descriptor cannot be made.
    static ModuleImpl& Create();
    // The module; created on the calling thread if Create() has not run yet.
    static ModuleImpl& Instance();
    static bool Exists();

    bool IsUiThread() const;
    std::thread::id UiThreadId() const { return uiThreadId_; }

    int32_t CallInUiThread(CallFn fn, void* data, const FileLine& where);
    // Any thread: queues fn for the UI thread and returns at once. It runs at due or later (as
    // soon as it can when due has passed). A failure inside it is reported, and the loop goes on.
    void Post(std::function<void()> fn, Clock::time_point due = Clock::time_point{});

    // --- UI-thread side ---
    // A descriptor that becomes readable when calls or posted work are waiting.
    int WakeFd() const { return wakeFd_.Get(); }
    // Runs every call and every posted work due now (and the work posted from signal
    // handlers); returns how many ran.
    size_t ServePendingCalls();
    // Waits up to timeout for work, then serves it. Returns true when something ran.
    bool ServeFor(std::chrono::milliseconds timeout);
    // When the earliest posted work not yet due is due; Clock::time_point::max() when none.
    Clock::time_point NextDue() const;
    // True while the UI thread runs a call sent from another thread (the platform's
    // InSendMessage): waiting for the worker then would deadlock.
    bool IsServingCall() const { return servingDepth_.load() > 0; }
    // Wakes a ServeFor() wait without queuing anything (a worker that has ended uses it).
    void Wake();

    // Async-signal-safe: marks posted work `slot` (0…31) and wakes the UI thread, whose next
    // ServePendingCalls() runs the handler set for that slot.
    static void PostFromSignalHandler(int slot) noexcept;
    void SetPostedHandler(int slot, std::function<void()> handler);

    // Location of the most recent call sent from another thread.
    FileLine LastWhere() const;

    ~ModuleImpl();

private:
    explicit ModuleImpl(std::thread::id uiThread);
    struct Pending {
        CallFn fn;
        void* data;
        int32_t result = 0;
        bool done = false;
    };
    // A synchronous call, or posted work when call is null.
    struct Queued {
        Pending* call = nullptr;
        std::function<void()> work;
    };
    void RunOne(Pending& p);
    void RunWork(const std::function<void()>& work);
    // Moves the timed work that is due into the queue (mutex_ held).
    void TakeDueLocked(Clock::time_point now);
    void RunPosted();
    void DrainWakeFd();

    std::thread::id uiThreadId_;
    UniqueFd wakeFd_;
    mutable std::mutex mutex_;
    std::condition_variable doneCv_;
    std::deque<Queued> queue_;
    std::multimap<Clock::time_point, std::function<void()>> timed_;
    FileLine lastWhere_;
    std::atomic<int> servingDepth_{0};
    std::mutex postedMutex_;
    std::function<void()> posted_[32];
};

int32_t CallInUiThread(ModuleImpl::CallFn fn, void* data, const FileLine& where);

// Convenience: runs any callable on the UI thread and returns its result. The callable and
// its captures live on the caller's stack, which suffices because the call is synchronous.
template <class F>
auto CallInUiThread(F&& f, const FileLine& where) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<R>) {
        struct Package {
            F* f;
        } pkg{&f};
        ::CallInUiThread(
            [](void* d) -> int32_t {
                (*static_cast<Package*>(d)->f)();
                return 0;
            },
            &pkg, where);
    } else {
        struct Package {
            F* f;
            R* result;
        };
        R result{};
        Package pkg{&f, &result};
        ::CallInUiThread(
            [](void* d) -> int32_t {
                auto* p = static_cast<Package*>(d);
                *p->result = (*p->f)();
                return 0;
            },
            &pkg, where);
        return result;
    }
}
