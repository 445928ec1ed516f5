/*
 * Tests a signal that calls its subscribers in connection order, where each Connect returns a
 * token whose release removes that entry. Every callback appends to the global g_calls log, and
 * the fixture clears it before each test, so an expected vector states both the order and the
 * target of every call. Member-function connections record "name:text" or "name~text" to show
 * which object and member ran. The tests cover shared tokens, duplicate member connections,
 * separate lambdas, changes made while an emission runs, and a token that outlives its signal.
 */
#include "frame/signal.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using my::VCLSignal::Signal;
using TextSignal = Signal<void(const std::string&)>;

// Global so that captureless lambdas can write to it. This is also why SetUp must clear it before
// each test.
std::vector<std::string> g_calls;

// The two members differ only in the separator they record (':' or '~'), so a record shows which
// member of which object a connection called.
struct Subscriber {
    std::string name;
    void OnText(const std::string& t) { g_calls.push_back(name + ":" + t); }
    void OnOther(const std::string& t) { g_calls.push_back(name + "~" + t); }
};

class SignalTest : public ::testing::Test {
protected:
    void SetUp() override { g_calls.clear(); }
    TextSignal signal;
    Subscriber a{"a"}, b{"b"};
};

TEST_F(SignalTest, EmitsInConnectionOrderUntilTheTokenIsReleased) {
    auto ta = signal.Connect(&a, &Subscriber::OnText);
    auto tl = signal.Connect([](const std::string& t) { g_calls.push_back("λ:" + t); });
    auto tb = signal.Connect(&b, &Subscriber::OnText);
    signal.Emit("1");
    EXPECT_EQ(g_calls, (std::vector<std::string>{"a:1", "λ:1", "b:1"}));

    g_calls.clear();
    auto copy = ta;  // the token is shared; the entry goes with its last holder
    ta.reset();
    signal.Emit("2");
    copy.reset();
    tl.reset();
    signal.Emit("3");
    // During "2" the copy still holds a's entry, so a runs. Once both a tokens and tl are
    // released, only b is left, and Count() confirms this with 1.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"a:2", "λ:2", "b:2", "b:3"}));
    EXPECT_EQ(signal.Count(), 1u);
}

// Connecting the same object and member twice gives two entries, and both run on "x". Releasing t1
// removes both, while a's OnOther and b's OnText are distinct and stay, so Count drops from 4 to
// 2.
TEST_F(SignalTest, ReleasingOneOfTwoTokensOfTheSameCallbackRemovesBoth) {
    auto t1 = signal.Connect(&a, &Subscriber::OnText);
    auto t2 = signal.Connect(&a, &Subscriber::OnText);
    auto other = signal.Connect(&a, &Subscriber::OnOther);  // same object, other member
    auto t3 = signal.Connect(&b, &Subscriber::OnText);      // same member, other object
    signal.Emit("x");
    EXPECT_EQ(g_calls, (std::vector<std::string>{"a:x", "a:x", "a~x", "b:x"}));

    g_calls.clear();
    t1.reset();
    EXPECT_EQ(signal.Count(), 2u);
    signal.Emit("y");
    EXPECT_EQ(g_calls, (std::vector<std::string>{"a~y", "b:y"}));
    t2.reset();  // nothing left to remove
    EXPECT_EQ(signal.Count(), 2u);
}

// Both lambdas come from the same closure type and capture nothing, yet each Connect is its own
// entry. Releasing t1 leaves t2, so "z" is recorded once.
TEST_F(SignalTest, EqualLambdasAreSeparateSubscriptions) {
    auto make = [] { return [](const std::string& t) { g_calls.push_back(t); }; };
    auto t1 = signal.Connect(make());
    auto t2 = signal.Connect(make());
    t1.reset();
    signal.Emit("z");
    EXPECT_EQ(g_calls, (std::vector<std::string>{"z"}));
}

// Emission "1" still calls b after a released tb, and it skips late, which was connected
// mid-emission. self releasing its own token must not disturb its running call. In emission "2"
// the check on late keeps a from connecting it again.
TEST_F(SignalTest, ChangesDuringEmissionTakeEffectNextTime) {
    TextSignal::AutoPtr tb, late, self;
    auto ta = signal.Connect([&](const std::string& t) {
        g_calls.push_back("a:" + t);
        tb.reset();  // disconnects b, which this emission still calls
        if (!late)
            late = signal.Connect([](const std::string& t2) { g_calls.push_back("late:" + t2); });
    });
    tb = signal.Connect(&b, &Subscriber::OnText);
    self = signal.Connect([&](const std::string& t) {
        g_calls.push_back("self:" + t);
        self.reset();  // releases its own token while it runs
    });
    signal.Emit("1");
    EXPECT_EQ(g_calls, (std::vector<std::string>{"a:1", "b:1", "self:1"}));
    g_calls.clear();
    signal.Emit("2");
    EXPECT_EQ(g_calls, (std::vector<std::string>{"a:2", "late:2"}));
}

// The signal is destroyed first, and releasing the token afterwards must not reach the freed list.
// The test passes if this does not crash.
TEST(SignalLifetimeTest, TokenMayOutliveTheSignal) {
    Subscriber s{"s"};
    TextSignal::AutoPtr token;
    {
        TextSignal signal;
        token = signal.Connect(&s, &Subscriber::OnText);
    }
    token.reset();  // the list is gone; releasing must not touch it
    SUCCEED();
}

}  // namespace
