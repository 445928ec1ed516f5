#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>

// How long a progress still takes, from what its recent steps cost: the text of the wait
// window's bar, "120 из 500 (24%), осталось 0:00:39". A step of a read is one record; steps
// read ahead in one request with the one before cost nothing, so the estimate looks at enough
// steps to see the cost per request. UI thread only, like the window.
class ProgressEstimate {
public:
    using Clock = std::chrono::steady_clock;

    // A progress begins (or starts over) at `position`.
    void Restart(int position, Clock::time_point now);
    // The bar is at `position` of min…max now: the text for it ("" without a range). The time
    // left appears once a step has been measured.
    std::string Text(int position, int min, int max, Clock::time_point now);

    // "ч:мм:сс", the seconds rounded up; hours go on past 23.
    static std::string TimeText(std::chrono::milliseconds left);

private:
    struct Mark {
        Clock::time_point at;
        int position;
    };
    // The oldest and the newest steps of the window that the cost is taken from.
    std::deque<Mark> marks_;
};
