#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "core/link/pty_pair.h"
#include "link/rs232_port.h"
#include "support/test_support.h"

// How the read and write timeouts shape a read. A busy machine may make any wait longer, never
// shorter: lower bounds are exact, upper bounds generous (kSlackMs more than the timeout),
// enough to catch a wait that ignores its timeout or waits for bytes that never come.
namespace {

using Clock = std::chrono::steady_clock;
using my::RS232::Port;
using std::chrono::milliseconds;
using test::Caught;

constexpr int64_t kSlackMs = 5000;

int64_t MsSince(Clock::time_point t) {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - t).count();
}

class Rs232TimeoutsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ports.Bind("COM1", pty.SlavePath());
        port.Open();
    }
    void SetTimeouts(const COMMTIMEOUTS& t) {
        PortSettings s = port.Settings();
        s.timeouts = t;
        port.ApplySettings(s);
    }
    // Sends bytes from the instrument's side after a pause, on its own thread.
    void SendLater(int afterMs, std::vector<uint8_t> bytes) {
        senders.emplace_back([this, afterMs, bytes] {
            std::this_thread::sleep_for(milliseconds(afterMs));
            pty.WriteMaster(bytes);
        });
    }
    // Sends bytes once the read under test has returned (or, should it never, after a long
    // wait, which then shows in its result instead of hanging the test).
    void SendAfterTheRead(std::vector<uint8_t> bytes) {
        senders.emplace_back([this, bytes] {
            test::WaitUntil([this] { return readReturned.load(); });
            pty.WriteMaster(bytes);
        });
    }
    // Waits until the driver holds n bytes (the pty delivers asynchronously).
    bool Arrived(size_t n) {
        return test::WaitUntil([&] { return port.BytesAvailable() >= n; });
    }
    void TearDown() override {
        readReturned = true;  // a read that failed early must not keep its sender waiting
        for (auto& t : senders) t.join();
    }

    test::ScopedPortsFolder ports;
    test::PtyPair pty;
    Port port;
    std::vector<std::thread> senders;
    std::atomic<bool> readReturned{false};
    uint8_t buf[16] = {};
};

TEST_F(Rs232TimeoutsTest, IntervalMaxWithZeroTotalsReturnsWhatIsWaitingAtOnce) {
    SetTimeouts({MAXDWORD, 0, 0, 0, 0});
    auto start = Clock::now();
    EXPECT_EQ(port.Read(buf, sizeof buf), 0u);
    EXPECT_LT(MsSince(start), kSlackMs);
    pty.WriteMaster({1, 2, 3});
    ASSERT_TRUE(Arrived(3));
    start = Clock::now();
    EXPECT_EQ(port.Read(buf, sizeof buf), 3u);
    EXPECT_EQ(port.Read(buf, sizeof buf), 0u);
    EXPECT_LT(MsSince(start), kSlackMs);
}

TEST_F(Rs232TimeoutsTest, TotalTimeoutIsMultiplierTimesCountPlusConstant) {
    SetTimeouts({0, 20, 100, 0, 0});
    auto start = Clock::now();
    EXPECT_EQ(port.Read(buf, 5), 0u);
    int64_t ms = MsSince(start);
    EXPECT_GE(ms, 200);
    EXPECT_LT(ms, 200 + kSlackMs);

    pty.WriteMaster({1, 2, 3});
    ASSERT_TRUE(Arrived(3));
    start = Clock::now();
    EXPECT_EQ(port.Read(buf, 10), 3u);  // fewer than asked is no error
    ms = MsSince(start);
    EXPECT_GE(ms, 300);
    EXPECT_LT(ms, 300 + kSlackMs);
}

TEST_F(Rs232TimeoutsTest, DefaultTimeoutsGiveUpOnSilence) {
    const auto start = Clock::now();
    EXPECT_EQ(port.Read(buf, 2), 0u);
    const int64_t ms = MsSince(start);
    EXPECT_GE(ms, 50 * 2 + 100);
    EXPECT_LT(ms, 50 * 2 + 100 + kSlackMs);
}

TEST_F(Rs232TimeoutsTest, IntervalTimeoutEndsAReadAfterAGap) {
    SetTimeouts({50, 0, 0, 0, 0});
    SendLater(20, {1, 2});
    SendAfterTheRead({3, 4});
    // No total timeout: waits for the first byte, then ends at the first long gap.
    const auto start = Clock::now();
    EXPECT_EQ(port.Read(buf, 4), 2u);
    readReturned = true;
    EXPECT_LT(MsSince(start), 20 + 50 + kSlackMs);
    EXPECT_EQ(buf[0], 1);
    EXPECT_EQ(buf[1], 2);
}

TEST_F(Rs232TimeoutsTest, IntervalTimeoutGathersBytesArrivingCloseTogether) {
    // The gap between the two sends is far below the interval timeout, however busy the
    // machine; the read ends as soon as the four bytes are there.
    SetTimeouts({60000, 0, 0, 0, 0});
    SendLater(10, {1, 2});
    SendLater(100, {3, 4});
    const auto start = Clock::now();
    EXPECT_EQ(port.Read(buf, 4), 4u);
    EXPECT_LT(MsSince(start), 100 + kSlackMs);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST_F(Rs232TimeoutsTest, FirstByteModeReturnsOnTheFirstByteOrTheConstant) {
    // A constant far beyond the first byte's arrival: the read must end at the byte.
    SetTimeouts({MAXDWORD, MAXDWORD, 60000, 0, 0});
    SendLater(50, {9});
    auto start = Clock::now();
    EXPECT_EQ(port.Read(buf, sizeof buf), 1u);
    EXPECT_LT(MsSince(start), 50 + kSlackMs);

    SetTimeouts({MAXDWORD, MAXDWORD, 100, 0, 0});
    start = Clock::now();
    EXPECT_EQ(port.Read(buf, sizeof buf), 0u);
    const int64_t ms = MsSince(start);
    EXPECT_GE(ms, 100);
    EXPECT_LT(ms, 100 + kSlackMs);
}

TEST_F(Rs232TimeoutsTest, DeviceVanishingDuringAWaitEndsTheRead) {
    SetTimeouts({0, 0, 0, 0, 0});  // would wait for ever for the bytes
    senders.emplace_back([this] {
        std::this_thread::sleep_for(milliseconds(100));
        pty.CloseMaster();
    });
    MyExceptionPtr e = Caught([&] { port.Read(buf, 4); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetClassName(), "MyPortGoneException");
    EXPECT_EQ(e->GetMsg().rfind("Адаптер порта COM1 (" + pty.SlavePath() + ") отключён", 0), 0u)
        << e->GetMsg();
}

}  // namespace
