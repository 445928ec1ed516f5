// The wait window bar's text: records read, the total and the time left from what the recent
// steps cost.
#include "transfer/progress_estimate.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using std::chrono::milliseconds;
using Clock = ProgressEstimate::Clock;

TEST(ProgressEstimate, TimeLeftFromTheCostOfTheRecentSteps) {
    struct Case {
        const char* name;
        std::vector<int> stepMs;  // what each step took, from position 0
        int max;
        std::string text;
    };
    std::vector<int> changeOfPace(100, 0);  // read before: no request
    changeOfPace.insert(changeOfPace.end(), 64, 100);
    const std::vector<Case> cases = {
        {"at the start", {}, 500, "0 из 500 (0%)"},
        {"even steps", std::vector<int>(10, 100), 500, "10 из 500 (2%), осталось 0:00:49"},
        // Two records a request: one step costs the request, the next nothing.
        {"pairs",
         {200, 0, 200, 0, 200, 0, 200, 0, 200, 0},
         500,
         "10 из 500 (2%), осталось 0:00:49"},
        {"the recent pace counts", changeOfPace, 97280, "164 из 97280 (0%), осталось 2:41:52"},
        {"hours past a day", std::vector<int>(2, 2000), 97280,
         "2 из 97280 (0%), осталось 54:02:36"},
        {"done", std::vector<int>(4, 100), 4, "4 из 4 (100%), осталось 0:00:00"},
        {"no range", std::vector<int>(4, 100), 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgressEstimate e;
        Clock::time_point t = Clock::time_point() + std::chrono::hours(1);
        e.Restart(0, t);
        std::string text = e.Text(0, 0, c.max, t);
        int position = 0;
        for (int ms : c.stepMs) {
            t += milliseconds(ms);
            text = e.Text(++position, 0, c.max, t);
        }
        EXPECT_EQ(text, c.text);
    }
}

TEST(ProgressEstimate, AProgressThatStartsOverForgetsItsPace) {
    ProgressEstimate e;
    Clock::time_point t{};
    e.Restart(0, t);
    for (int p = 1; p <= 5; ++p) e.Text(p, 0, 100, t += milliseconds(1000));
    // Back to 2: a new count, nothing measured yet.
    EXPECT_EQ(e.Text(2, 0, 100, t += milliseconds(1)), "2 из 100 (2%)");
    EXPECT_EQ(e.Text(3, 0, 100, t += milliseconds(10)), "3 из 100 (3%), осталось 0:00:01");
    e.Restart(0, t);
    EXPECT_EQ(e.Text(0, 0, 10, t), "0 из 10 (0%)");
}

TEST(ProgressEstimate, TimeTextIsHoursMinutesSecondsRoundedUp) {
    EXPECT_EQ(ProgressEstimate::TimeText(milliseconds(0)), "0:00:00");
    EXPECT_EQ(ProgressEstimate::TimeText(milliseconds(1)), "0:00:01");
    EXPECT_EQ(ProgressEstimate::TimeText(milliseconds(59001)), "0:01:00");
    EXPECT_EQ(ProgressEstimate::TimeText(milliseconds(3723000)), "1:02:03");
    EXPECT_EQ(ProgressEstimate::TimeText(std::chrono::hours(100)), "100:00:00");
}

}  // namespace
