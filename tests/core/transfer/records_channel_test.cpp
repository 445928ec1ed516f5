// The records channel between the worker and the UI thread, without an instrument: a thread
// plays the worker.
#include "transfer/records_channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/transfer/recording_view.h"
#include "frame/ui_call.h"
#include "support/test_support.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The main window, with the time of each delivery of records.
class TimedView : public test::RecordingView {
public:
    void ShowArchiveRecords(const RecordBatch& batch) override {
        RecordingView::ShowArchiveRecords(batch);
        times.push_back(Clock::now());
    }
    std::vector<Clock::time_point> times;
};

class RecordsChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ModuleImpl::Create();
        SetMainWindow(&view_);
    }
    void TearDown() override { SetMainWindow(nullptr); }

    static Zelmar::ArchItem Record(int32_t i) {
        Zelmar::ArchItem item;
        item.idx = i;
        item.dateTime = 46000 + i / 1440.0;
        item.isRead = true;
        return item;
    }
    // Serves the UI thread until the end of the read has come.
    bool ServeToTheEnd() {
        return test::ServeUntil([&] { return !view_.minuteReads.empty(); });
    }
    std::vector<int32_t> Delivered() const {
        std::vector<int32_t> out;
        for (const RecordBatch& b : view_.batches)
            for (const Zelmar::ArchItem& item : b.records) out.push_back(item.idx);
        return out;
    }

    TimedView view_;
    RecordsChannel channel_;
};

TEST_F(RecordsChannelTest, TheWorkerNeverWaitsAndEverythingComesInOrderBeforeTheEnd) {
    constexpr int32_t kRecords = 20000;
    ArchReadResult end;
    end.tFrom = 46000;
    end.tTo = 47000;
    end.found = true;
    std::thread worker([&] {
        for (int32_t i = 0; i < kRecords; ++i) {
            channel_.Push(false, end.tFrom, end.tTo, Record(i));
            end.records.push_back(Record(i));
        }
        channel_.Finish(end);
    });
    worker.join();  // the UI thread has served nothing meanwhile
    ASSERT_TRUE(ServeToTheEnd());
    std::vector<int32_t> expected(kRecords);
    for (int32_t i = 0; i < kRecords; ++i) expected[static_cast<size_t>(i)] = i;
    EXPECT_EQ(Delivered(), expected);
    // What waited went in one batch, with the end in the same delivery.
    EXPECT_EQ(view_.batches.size(), 1u);
    EXPECT_EQ(channel_.Deliveries(), 1u);
    ASSERT_EQ(view_.minuteReads.size(), 1u);
    EXPECT_EQ(view_.minuteReads[0].records.size(), static_cast<size_t>(kRecords));
    for (const RecordBatch& b : view_.batches) {
        EXPECT_FALSE(b.hour);
        EXPECT_EQ(b.tFrom, end.tFrom);
        EXPECT_EQ(b.tTo, end.tTo);
    }
}

TEST_F(RecordsChannelTest, AtMostOneDeliveryAPeriodWhateverTheRate) {
    std::atomic<bool> done{false};
    int32_t pushed = 0;
    std::thread worker([&] {
        const Clock::time_point stop = Clock::now() + 700ms;
        while (Clock::now() < stop) {
            channel_.Push(true, 1, 2, Record(pushed++));
            std::this_thread::sleep_for(1ms);
        }
        ArchReadResult end;
        end.hour = true;
        channel_.Finish(end);
        done = true;
    });
    ASSERT_TRUE(test::ServeUntil([&] { return done.load() && !view_.hourReads.empty(); }));
    worker.join();
    EXPECT_EQ(Delivered().size(), static_cast<size_t>(pushed));
    // Hundreds of records, a handful of deliveries, each a period after the one before (the
    // one that brings the end comes at once).
    ASSERT_GE(view_.times.size(), 3u);
    EXPECT_LE(view_.times.size(), 10u);
    for (size_t i = 1; i + 1 < view_.times.size(); ++i)
        EXPECT_GE(view_.times[i] - view_.times[i - 1], RecordsChannel::kPeriod - 5ms) << i;
}

TEST_F(RecordsChannelTest, WhatIsOnItsWayWhenTheChannelGoesIsDropped) {
    {
        RecordsChannel gone;
        gone.Push(false, 1, 2, Record(1));
        gone.Finish(ArchReadResult{});
    }
    for (int i = 0; i < 5; ++i) ModuleImpl::Instance().ServeFor(5ms);
    EXPECT_TRUE(view_.batches.empty());
    EXPECT_TRUE(view_.minuteReads.empty());
}

}  // namespace
