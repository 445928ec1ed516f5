// Reads through the transfer manager against the virtual instrument on a pseudo-terminal, with
// the archive store open as the programs open it: what a reconnection takes from the store, what
// the instrument wrote between two connections, and the debug window's reload.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/transfer/read_world.h"
#include "device/zelmar_arch.h"
#include "store/store_service.h"

namespace {

using test::Poll;
using test::TestRing;

const TDateTime kEnd = EncodeDateTime(2026, 12, 11, 12, 0);
constexpr int32_t N = zelmar::sim::flash::kHourSlots;

struct World : test::ReadWorld {
    World() : ReadWorld("incremental", kEnd) {}

    // An empty store, opened as the programs open it.
    void FreshStore() {
        test::Session().CloseStore();
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(Zelmar::Store::ArchiveStorePath() + suffix);
        ASSERT_NE(test::Session().OpenStore(), nullptr);
    }

    // One read of the hour archive: the records the main window is shown.
    std::vector<test::ShownRecord> Read(TDateTime from, TDateTime to) {
        return test::Shown(ReadWorld::Read(true, from, to));
    }

    // Requests for slots of the hour archive since the counters were reset.
    uint64_t HourReads() const {
        uint64_t n = 0;
        for (const auto& [addr, count] : sim->Counters().readsByAddress)
            if (addr >= zelmar::sim::flash::kHourFirst && addr <= zelmar::sim::flash::kHourLast)
                n += count;
        return n;
    }
};

World& W() {
    static World* w = new World;
    return *w;
}

[[maybe_unused]] ::testing::Environment* const g_teardown =
    ::testing::AddGlobalTestEnvironment(new test::ControlTeardown);

// The plain hour ring after the instrument has written k more records: record j always in slot
// j mod N, an hour after record j - 1. Once the ring has come round, its erased and broken
// records have been written over by good ones.
TestRing Advanced(const TestRing& plain, int32_t k) {
    TestRing r = plain;
    const int32_t total = plain.ring.count + k;
    r.ring.newestSlot = (plain.ring.newestSlot + k) % N;
    if (total > N) {
        r.ring.count = N;
        r.ring.first = plain.DateOf(total - N);
        r.ring.overrides.clear();
    } else {
        r.ring.count = total;
    }
    return r;
}

TEST(IncrementalRead, ASecondReadOfARangeAfterReconnectingAsksTheInstrumentNothing) {
    World& w = W();
    w.FreshStore();
    const TestRing ring = test::PlainHourRing();
    // Over the erased and broken records: they are kept as they were read.
    const TDateTime from = ring.DateOf(1480), to = ring.DateOf(1620);
    w.Connect(ring);
    const std::vector<test::ShownRecord> first = w.Read(from, to);
    EXPECT_EQ(first, test::Expected(ring, from, to));

    w.Connect(ring);
    w.sim->ResetCounters();
    EXPECT_EQ(w.Read(from, to), first);
    EXPECT_EQ(w.HourReads(), 0u);
}

TEST(IncrementalRead, RecordsWrittenBetweenConnectionsAreReadAndOverwrittenOnesNeverShown) {
    World& w = W();
    const TestRing plain = test::PlainHourRing();
    struct Case {
        const char* what;
        int32_t k;
    } cases[] = {{"fewer records than slots", 40}, {"more records than slots", N + 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        w.FreshStore();
        w.Connect(plain);
        const TDateTime oldFrom = plain.DateOf(1000), oldTo = plain.DateOf(1040);
        const TDateTime endFrom = plain.DateOf(1960), endTo = plain.DateOf(1999);
        EXPECT_EQ(w.Read(oldFrom, oldTo), test::Expected(plain, oldFrom, oldTo));
        EXPECT_EQ(w.Read(endFrom, endTo), test::Expected(plain, endFrom, endTo));

        const TestRing now = Advanced(plain, c.k);
        w.Connect(now);
        const int32_t newest = now.ring.count - 1;
        w.sim->ResetCounters();
        // What was read before, as the instrument holds it now: after a full round nothing
        // of it is left, and nothing of it may be shown.
        EXPECT_EQ(w.Read(oldFrom, oldTo), test::Expected(now, oldFrom, oldTo));
        if (c.k < N) {
            EXPECT_EQ(w.HourReads(), 0u);
            EXPECT_EQ(test::Expected(now, oldFrom, oldTo).size(), 41u);
        } else {
            EXPECT_TRUE(test::Expected(now, oldFrom, oldTo).empty());
        }
        // The range that reached the newest record of then, up to the newest now (after a full
        // round that range is the whole ring: only its old part is read then).
        const TDateTime endNow = c.k < N ? now.DateOf(newest) : endTo;
        EXPECT_EQ(w.Read(endFrom, endNow), test::Expected(now, endFrom, endNow));
        const TDateTime newFrom = now.DateOf(newest - 70), newTo = now.DateOf(newest);
        EXPECT_EQ(w.Read(newFrom, newTo), test::Expected(now, newFrom, newTo));
    }
}

TEST(IncrementalRead, TheDebugReloadReadsTheInstrumentAndRefreshesTheStore) {
    World& w = W();
    w.FreshStore();
    const TestRing ring = test::PlainHourRing();
    w.Connect(ring);
    w.Read(ring.DateOf(1000), ring.DateOf(1010));
    // The records of slots 1002…1004 change on the instrument behind the cache's back.
    w.sim->ModifyImage([&](zelmar::sim::FlashImage& im) {
        for (int32_t slot = 1002; slot <= 1004; ++slot) {
            zelmar::sim::Measurement m;
            m.battery = 1234;
            zelmar::sim::WriteHourRecord(im, slot, ring.DateOf(slot), m);
        }
    });
    w.sim->ResetCounters();
    Zelmar::HourArchImpl& hour = test::Session().HourArch();
    GetTransferManager().Tasks().Clear();
    GetTransferManager().AddTransfer(
        std::make_shared<FromIndex2IndexTemplate>(
            1000, 1004,
            [](void* arch, uint32_t i) { static_cast<Zelmar::ArchiveImpl*>(arch)->Reload(i); },
            &hour),
        false);
    EXPECT_FALSE(Poll().Has(TransferManagerT::NtfTaskError));
    EXPECT_EQ(w.HourReads(), 5u);

    Zelmar::Store::ArchiveStore* store = test::Session().Store();
    ASSERT_NE(store, nullptr);
    Zelmar::ArchMapT kept;
    store->ReadRange(store->FindInstrument("").id, Zelmar::Store::ArchiveKind::Hour,
                     ring.DateOf(1000), ring.DateOf(1010), kept);
    ASSERT_EQ(kept.size(), 11u);
    for (const auto& [key, item] : kept)
        EXPECT_EQ(item.battery == 1234, item.idx >= 1002 && item.idx <= 1004) << item.idx;
}

}  // namespace
