#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <thread>

#include "frame/ui_call.h"

namespace test {

// Runs fn on a thread of its own, as the transfer manager's worker runs the work with the
// instrument (the link takes the thread that made it for the UI thread), while this thread
// serves the calls fn makes into it. What fn raises is raised here. Header-only: the
// benchmarks use it too.
inline void RunOnWorker(const std::function<void()>& fn) {
    std::exception_ptr error;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        try {
            fn();
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        ModuleImpl::Instance().Wake();
    });
    while (!done) ModuleImpl::Instance().ServeFor(std::chrono::milliseconds(20));
    worker.join();
    if (error) std::rethrow_exception(error);
}

}  // namespace test
