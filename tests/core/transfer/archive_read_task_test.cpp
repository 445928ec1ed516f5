// Archive reads through ReadArchiveTask and the transfer manager, against the virtual
// instrument on a pseudo-terminal: what the main window is handed for rings with erased and
// broken slots, wrapped rings and a ring whose newest record is in the last slot; a stopped and
// a failed read. One manager and one control system per process, as in the program.
#include <gtest/gtest.h>

#include "core/transfer/read_world.h"
#include "device/zelmar_arch.h"

namespace {

using test::Expected;
using test::Poll;
using test::Shown;
using test::TestRing;

const TDateTime kEnd = EncodeDateTime(2026, 12, 11, 12, 0);

// The archive reads' world, with the ring of a test as the argument of a read.
struct World : test::ReadWorld {
    World() : ReadWorld("read-task", kEnd) {}
    ArchReadResult Read(const TestRing& ring, TDateTime from, TDateTime to,
                        test::PollResult* notes = nullptr) {
        return ReadWorld::Read(ring.hour, from, to, notes);
    }
};

World& W() {
    static World* w = new World;
    return *w;
}

[[maybe_unused]] ::testing::Environment* const g_teardown =
    ::testing::AddGlobalTestEnvironment(new test::ControlTeardown);

TEST(ArchiveReadTask, TheWindowIsHandedExactlyTheRecordsOfTheRange) {
    World& w = W();
    for (const TestRing& ring : {test::PlainHourRing(), test::WrappedHourRing(),
                                 test::NewestLastHourRing(), test::WrappedMinuteRing()}) {
        SCOPED_TRACE(ring.name);
        w.Connect(ring);
        const int32_t newest = ring.Newest();
        const double period = ring.ring.periodMinutes / 1440.0;
        struct Case {
            const char* what;
            TDateTime from, to;
            uint64_t maxReads;
        } cases[] = {
            {"from the newest on", ring.DateOf(newest), ring.DateOf(newest) + 5 * period, 2},
            {"to ten periods after the newest", ring.DateOf(newest - 9),
             ring.DateOf(newest) + 10 * period, 80},
            {"over the erased and broken slots",
             ring.DateOf(ring.RecordOf(ring.ring.overrides[0].slot) - 4),
             ring.DateOf(ring.RecordOf(ring.ring.overrides[2].slot) + 4), 120},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            w.sim->ResetCounters();
            const ArchReadResult r = w.Read(ring, c.from, c.to);
            EXPECT_FALSE(r.stopped);
            EXPECT_FALSE(r.failed);
            EXPECT_EQ(test::Shown(r), Expected(ring, c.from, c.to))
                << test::ToString(test::Shown(r));
            EXPECT_LE(w.sim->RequestCount(0x42), c.maxReads);
        }
    }
}

// A range of 300 records of the plain ring; `atRecord` is called on the UI thread for every
// record read, with how many were read.
ArchReadResult ReadInterrupted(const std::function<void(int)>& atRecord, test::PollResult* notes) {
    World& w = W();
    const TestRing ring = test::PlainHourRing();
    w.Connect(ring);
    int records = 0;
    auto token =
        Zelmar::GetHourArch().ConnectNotify([&](const Zelmar::ArchItem&) { atRecord(++records); });
    return w.Read(ring, ring.DateOf(1000), ring.DateOf(1300), notes);
}

// The records from the start of the range up to where the read ended, without a gap.
void ExpectThePartRead(const ArchReadResult& r) {
    const TestRing ring = test::PlainHourRing();
    ASSERT_FALSE(r.records.empty());
    EXPECT_EQ(r.records.front().idx, 1000);
    const int32_t last = r.records.back().idx;
    ASSERT_GT(last, 1000);
    ASSERT_LT(last, 1300);
    EXPECT_EQ(test::Shown(r), Expected(ring, r.tFrom, ring.DateOf(last)));
}

TEST(ArchiveReadTask, AStoppedReadSaysSoAndHandsOverThePartReadWithoutAGap) {
    const TestRing ring = test::PlainHourRing();
    test::PollResult notes;
    // The searches read far fewer than 100 records: the 100th is read by the walk.
    const ArchReadResult r = ReadInterrupted(
        [](int n) {
            if (n == 100) GetTransferManager().Stop();
        },
        &notes);
    EXPECT_TRUE(r.stopped);
    EXPECT_FALSE(r.failed);
    EXPECT_FALSE(notes.Has(TransferManagerT::NtfTaskError));
    ExpectThePartRead(r);
}

TEST(ArchiveReadTask, AFailedReadHandsOverThePartReadThenReportsTheFailure) {
    World& w = W();
    const TestRing ring = test::PlainHourRing();
    test::PollResult notes;
    size_t shownBeforeReport = 0;
    auto token = GetTransferManager().Subscribe([&](uint32_t code, const std::string&) {
        if (code == TransferManagerT::NtfTaskError) shownBeforeReport = w.view.hourReads.size();
    });
    const ArchReadResult r = ReadInterrupted(
        [&](int n) {
            if (n == 100) w.sim->RefuseReads({zelmar::sim::flash::kHourFirst, 16 * 32768, 1});
        },
        &notes);
    token.reset();
    w.sim->ClearRefusals();
    GetTransferManager().Tasks().Clear();
    EXPECT_TRUE(r.failed);
    EXPECT_FALSE(r.stopped);
    ASSERT_TRUE(notes.Has(TransferManagerT::NtfTaskError));
    // Every record of the range read, the search's beyond the failure too, and what is missing.
    std::vector<test::ShownRecord> expected;
    for (const test::ShownRecord& e : Expected(ring, r.tFrom, r.tTo))
        if (Zelmar::GetHourArch().Item(static_cast<uint32_t>(e.slot)).isRead) expected.push_back(e);
    EXPECT_GT(expected.size(), 50u);
    EXPECT_EQ(test::Shown(r), expected);
    EXPECT_FALSE(r.gaps.empty());
    EXPECT_EQ(shownBeforeReport, 1u);  // the part read is shown before the failure's report
}

}  // namespace
