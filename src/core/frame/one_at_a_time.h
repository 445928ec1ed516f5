#pragma once

#include <atomic>

#include "frame/my_exception.h"

// Marks the one object of a kind that may live at a time (the transfer manager, the control
// system): a second one made while the first lives is a programming error, refused with the
// failed check "!wasCalledOnce". Make it the first member, so that it is released however the
// construction ends.
class OneAtATime {
public:
    explicit OneAtATime(std::atomic<bool>& alive) : alive_(alive) {
        MY_CHECK_TEXT(!alive_.exchange(true), "!wasCalledOnce");
    }
    ~OneAtATime() { alive_ = false; }
    OneAtATime(const OneAtATime&) = delete;
    OneAtATime& operator=(const OneAtATime&) = delete;

private:
    std::atomic<bool>& alive_;
};
