#pragma once

#include <functional>

namespace my {

// Runs a handler of a window so that nothing throws through Qt's event loop: a failure is
// shown by the application's exception display and the program goes on. Returns whether the
// handler ran to its end.
bool GuardedUiCall(const std::function<void()>& handler) noexcept;

}  // namespace my
