// The archive store against the instrument in process: what the cache may take from the store
// after the instrument has written k records since the last connection, another instrument,
// and the faults of the store (a damaged file, a locked store, a full one, a read-only one),
// none of which may change what a read shows.
#include "store/archive_store.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/device/fake_instrument.h"
#include "device/zelmar_arch.h"
#include "frame/format.h"
#include "frame/transfer_control.h"
#include "frame/ui_call.h"
#include "store/sqlite_db.h"
#include "support/test_support.h"

namespace {

using namespace Zelmar;
using Store::ArchiveKind;
using Store::ArchiveStore;

constexpr int64_t N = Flash::HourArray::count;
const TDateTime kStart = EncodeDateTime(2020, 1, 1, 0, 0);
const uint16_t kCh[4] = {100, 200, 300, 400};

TDateTime HourAt(int64_t j) {
    return kStart + static_cast<double>(j) / 24.0;
}

// A record as a read shows it: slot and date-time in whole hours since kStart.
using Shown = std::vector<std::pair<int32_t, int64_t>>;

Shown ShownOf(const ArchMapT& map) {
    Shown out;
    for (const auto& [key, item] : map)
        out.emplace_back(item.idx, std::llround((item.dateTime - kStart) * 24.0));
    return out;
}

CellContexts Cells() {
    CellContexts cells{};
    for (size_t i = 0; i < cells.size(); ++i) {
        cells[i].type = static_cast<uint32_t>(i);
        cells[i].pgs0 = 20.9;
        cells[i].threshold1 = 5 + static_cast<double>(i);
        cells[i].calibrationBytes = {0x10, 0x15, 0x00, 0x26, 0x11, 0x12};
    }
    return cells;
}

class StoreTest : public ::testing::Test {
protected:
    StoreTest() {
        ModuleImpl::Create();
        test::ResetConsole();
    }
    ~StoreTest() override { hour.SetObserver(nullptr); }

    std::string Path() const { return home.Dir() + "/archive.db"; }

    // No store and an instrument that has written nothing.
    void Fresh() {
        Close();
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(Path() + suffix);
        dev.flash.assign(dev.flash.size(), 0xFF);
        written_ = 0;
        notices.clear();
    }

    void Close() {
        hour.SetObserver(nullptr);
        store.reset();
    }

    void Open(Store::StoreOptions options = {}) {
        Close();
        store = std::make_unique<ArchiveStore>(
            Path(), options, [this](const std::string& t) { notices.push_back(t); });
        hour.SetObserver(&store->Observer(ArchiveKind::Hour));
    }

    // The instrument has written records 0…count-1 so far: record j in slot j mod N, an hour
    // apart; the descriptor points at the slot after the newest.
    void Written(int64_t count) {
        for (int64_t j = written_; j < count; ++j)
            dev.WriteHourRecord(static_cast<uint32_t>(j % N), HourAt(j), 20,
                                static_cast<uint16_t>(j % 4000), kCh);
        written_ = count;
    }

    // A connection as the initialisation makes it: the contexts, then the hour ring.
    void Connect(const CellContexts& cells = Cells()) {
        store->BeginConnection(cells);
        hour.Initialize(hour.IdxToAddr(static_cast<uint32_t>(written_ % N)));
    }

    ArchMapT Read(int64_t from, int64_t to) {
        const ArchRange r = hour.ReadRange(HourAt(from), HourAt(to));
        ArchMapT map;
        CollectRead(hour, r.first, r.last, HourAt(from), HourAt(to), map);
        return map;
    }

    // What the instrument holds of [from, to] now.
    Shown Expected(int64_t from, int64_t to) const {
        Shown out;
        for (int64_t j = std::max<int64_t>({from, 0, written_ - N}); j <= to && j < written_; ++j)
            out.emplace_back(static_cast<int32_t>(j % N), j);
        return out;
    }

    bool Noticed(const std::string& part) const {
        for (const std::string& n : notices)
            if (n.find(part) != std::string::npos) return true;
        return false;
    }

    test::ScopedHome home{"store"};
    test::FakeInstrument dev;
    test::TestControl control;
    test::ScopedTransferControl scoped{&control};
    HourArchImpl hour;
    std::unique_ptr<ArchiveStore> store;
    std::vector<std::string> notices;
    int64_t written_ = 0;
};

TEST_F(StoreTest, BetweenConnectionsTheInstrumentWritesKRecords) {
    struct Case {
        const char* what;
        int64_t before;  // records written before the first connection
        int64_t k;       // written between the connections
        bool oldStay;    // the ranges read before are still in the ring
    } cases[] = {
        {"a ring not wrapped, a few new records", 3000, 25, true},
        {"a wrapped ring, a few new records", N + 1000, 25, true},
        {"all but one slot written again", N + 1000, N - 1, false},
        {"the ring came round exactly once", N + 1000, N, false},
        {"the ring came round and five more", N + 1000, N + 5, false},
        {"a ring not wrapped came round", 3000, N + 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        Open();
        Written(c.before);
        Connect();
        const int64_t old0 = c.before - 2000, old1 = c.before - 1;
        EXPECT_EQ(ShownOf(Read(old0, old0 + 30)), Expected(old0, old0 + 30));
        EXPECT_EQ(ShownOf(Read(old1 - 40, old1)), Expected(old1 - 40, old1));
        store->Flush();

        Written(c.before + c.k);
        dev.reads = 0;
        Connect();
        // The bounds walk and one look at the oldest surviving record.
        EXPECT_LE(dev.reads, 12);
        if (c.oldStay) {
            // The ranges read before cost nothing, though the search now spans more records;
            // one that ended at the newest record of then looks at the slot after it, which
            // holds a new record now.
            const int init = dev.reads;
            EXPECT_EQ(ShownOf(Read(old0, old0 + 30)), Expected(old0, old0 + 30));
            EXPECT_EQ(dev.reads, init);
            EXPECT_EQ(ShownOf(Read(old1 - 40, old1)), Expected(old1 - 40, old1));
            EXPECT_LE(dev.reads, init + 1);
        }
        for (auto [from, to] : {std::pair{old0, old0 + 30}, std::pair{old1 - 40, old1},
                                std::pair{written_ - 60, written_ + 5}}) {
            SCOPED_TRACE(
                Format("%lld…%lld", static_cast<long long>(from), static_cast<long long>(to)));
            EXPECT_EQ(ShownOf(Read(from, to)), Expected(from, to));
        }
        // What was read at the second connection is kept for the third.
        store->Flush();
        dev.reads = 0;
        Connect();
        const int init = dev.reads;
        EXPECT_EQ(ShownOf(Read(written_ - 60, written_ - 1)),
                  Expected(written_ - 60, written_ - 1));
        EXPECT_EQ(dev.reads, init);
        EXPECT_TRUE(notices.empty()) << notices.front();
    }
}

TEST_F(StoreTest, AChangedCellContextIsAnotherInstrument) {
    Open();
    Written(500);
    Connect();
    Read(100, 200);
    const std::string first = store->CurrentKey();
    store->Flush();

    CellContexts other = Cells();
    other[1].threshold2 = 7.5;  // the second cell was set up anew
    dev.reads = 0;
    Connect(other);
    EXPECT_NE(store->CurrentKey(), first);
    const int init = dev.reads;
    EXPECT_EQ(ShownOf(Read(100, 200)), Expected(100, 200));
    // Nothing came from the first instrument's records: 101 records, two per request at most.
    EXPECT_GE(dev.reads - init, 51);
    store->Flush();

    const auto list = store->Instruments();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].key, store->CurrentKey());  // the one connected last comes first
    EXPECT_EQ(list[1].key, first);
    EXPECT_EQ(list[0].cells[1].threshold2, 7.5);
    EXPECT_EQ(list[1].cells[1].threshold2, 0.0);
    EXPECT_EQ(list[1].cells[0].calibrated, EncodeDateTime(2026, 11, 12, 10, 15));
    EXPECT_EQ(store->FindInstrument(first.substr(0, 5)).key, first);
    EXPECT_EQ(store->FindInstrument("").key, list[0].key);
    EXPECT_NE(test::ErrorOf([&] { store->FindInstrument("ZZ"); }).find("нет прибора \"ZZ\""),
              std::string::npos);
}

TEST_F(StoreTest, StoredRangesReadWithoutTheInstrumentAsAReadShowsThem) {
    Open();
    Written(400);
    // Slot 120 holds a broken record: a read gives it the date of slot 119; slot 150 is erased.
    dev.WriteBrokenHourRecord(120);
    std::fill_n(dev.flash.begin() + hour.IdxToAddr(150), 16, 0xFF);
    Connect();
    const ArchMapT online = Read(100, 200);
    store->Flush();
    ASSERT_EQ(online.size(), 100u);  // 101 slots, one of them erased

    ArchMapT offline;
    std::vector<Store::StoredPiece> pieces;
    const auto inst = store->FindInstrument("");
    store->ReadRange(inst.id, ArchiveKind::Hour, HourAt(100), HourAt(200), offline, &pieces);
    ASSERT_EQ(ShownOf(offline), ShownOf(online));
    for (const auto& [key, item] : online) {
        const ArchItem& o = offline.at(key);
        EXPECT_EQ(o.isDateRepaired, item.isDateRepaired) << item.idx;
        EXPECT_EQ(o.battery, item.battery) << item.idx;
        EXPECT_EQ(o.c[3], item.c[3]) << item.idx;
    }
    EXPECT_TRUE(offline.count(ArchKey{HourAt(119), 120}));
    ASSERT_EQ(pieces.size(), 1u);  // the erased slot is no hole: it was read
    EXPECT_EQ(pieces[0].records, 100u);

    // Records between pieces read apart were never read: they are holes.
    Read(300, 310);
    store->Flush();
    offline.clear();
    store->ReadRange(inst.id, ArchiveKind::Hour, HourAt(100), HourAt(310), offline, &pieces);
    ASSERT_GE(pieces.size(), 2u);
    EXPECT_EQ(pieces.front().first, HourAt(100));
    EXPECT_GE(pieces.front().records, 100u);
    EXPECT_EQ(pieces.back().last, HourAt(310));
    EXPECT_GE(pieces.back().records, 11u);
}

// The rows of the record table that a read leaves: everything but when and at which connection.
std::vector<std::string> RecordRows(const std::string& path) {
    my::Sqlite::Database db = my::Sqlite::Database::Open(path, false);
    my::Sqlite::Statement s = db.Prepare(
        "SELECT slot, hex(raw), minute, t, battery, c1, c2, c3, c4, erased FROM record "
        "WHERE archive=0 ORDER BY slot");
    std::vector<std::string> rows;
    while (s.Step()) {
        std::string row;
        for (int c = 0; c < 10; ++c) row += (s.IsNull(c) ? "NULL" : s.Text(c)) + "|";
        rows.push_back(row);
    }
    return rows;
}

TEST_F(StoreTest, RecordsReadTwoPerRequestAreStoredAsIfReadOneByOne) {
    Written(3000);
    dev.WriteBrokenHourRecord(1041);  // the second of a pair
    dev.WriteBrokenHourRecord(1050);  // the first of a pair
    std::fill_n(dev.flash.begin() + hour.IdxToAddr(1061), 16, 0xFF);
    Open();
    Connect();
    const int init = dev.reads;
    const ArchMapT online = Read(1000, 1100);
    // The walk reads pairs: about half a request per record.
    EXPECT_LT(dev.reads - init, 80);
    Close();
    const std::vector<std::string> paired = RecordRows(Path());

    // Every slot walked is stored with its own bytes, as the instrument holds them.
    for (uint32_t slot = 1000; slot <= 1100; ++slot) {
        const auto row = std::find_if(paired.begin(), paired.end(), [&](const std::string& r) {
            return r.rfind(std::to_string(slot) + "|", 0) == 0;
        });
        ASSERT_NE(row, paired.end()) << slot;
        std::string hex;
        for (uint32_t b = 0; b < 16; ++b)
            hex += Format("%02X", dev.flash[hour.IdxToAddr(slot) + b]);
        EXPECT_NE(row->find("|" + hex + "|"), std::string::npos) << *row;
    }

    // The same slots, and the search's, read one by one into a store of their own.
    Fresh();
    Written(3000);
    dev.WriteBrokenHourRecord(1041);
    dev.WriteBrokenHourRecord(1050);
    std::fill_n(dev.flash.begin() + hour.IdxToAddr(1061), 16, 0xFF);
    Open();
    Connect();
    for (const std::string& row : paired) {
        const uint32_t slot = static_cast<uint32_t>(std::stoul(row));
        if (!hour.Item(slot).isRead) hour.Reload(slot);
    }
    Close();
    EXPECT_EQ(RecordRows(Path()), paired);

    // And read back from the store as the read showed them.
    Open();
    ArchMapT offline;
    store->ReadRange(store->FindInstrument("").id, ArchiveKind::Hour, HourAt(1000), HourAt(1100),
                     offline);
    EXPECT_EQ(ShownOf(offline), ShownOf(online));
    EXPECT_TRUE(offline.at(ArchKey{HourAt(1040), 1041}).isDateRepaired);
}

// --- Faults: none of them may change what a read shows.

// A damaged file is moved aside, kept as it was, and a new store started with every row of it
// that still reads back whole: each record as it was read, and the next connection takes from
// it what the instrument has not overwritten. Of a file that is no database nothing comes back.
TEST_F(StoreTest, ADamagedFileIsMovedAsideAndWhatReadsWholeComesBack) {
    auto overwrite = [](const std::string& p, std::streamoff at) {
        std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
        const std::string junk(4096, '\x5A');
        f.seekp(at);
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    };
    struct Case {
        const char* what;
        std::function<void(const std::string&)> damage;
        bool back;
    } cases[] = {
        {"not a database", [](const std::string& p) { test::WriteFile(p, "это не база данных"); },
         false},
        {"the instruments' page overwritten", [&](const std::string& p) { overwrite(p, 4096); },
         false},
        {"a page of records overwritten",
         [&](const std::string& p) {
             overwrite(
                 p, static_cast<std::streamoff>(std::filesystem::file_size(p) / 4096 / 2 * 4096));
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        for (const auto& e : std::filesystem::directory_iterator(home.Dir()))
            if (e.path().filename().string().rfind("archive.db.damaged-", 0) == 0)
                std::filesystem::remove(e.path());
        Open();
        Written(3000);
        Connect();
        Read(100, 900);
        Close();
        c.damage(Path());
        const std::string damaged = test::ReadFile(Path());

        Open();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_NE(notices[0].find("Файл хранилища архива " + Path() + " повреждён"),
                  std::string::npos)
            << notices[0];
        std::vector<std::string> aside;
        for (const auto& e : std::filesystem::directory_iterator(home.Dir()))
            if (e.path().filename().string().rfind("archive.db.damaged-", 0) == 0 &&
                e.path().string().find("-wal") == std::string::npos &&
                e.path().string().find("-shm") == std::string::npos)
                aside.push_back(e.path().string());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_NE(notices[0].find("сохранён как " + aside[0] + ", начато новое хранилище; "),
                  std::string::npos)
            << notices[0];
        EXPECT_EQ(test::ReadFile(aside[0]), damaged);  // kept as it was
        if (!c.back) {
            EXPECT_NE(notices[0].find("из повреждённого файла ничего не восстановить."),
                      std::string::npos)
                << notices[0];
            EXPECT_TRUE(store->Instruments().empty());
        } else {
            EXPECT_NE(notices[0].find("из повреждённого файла восстановлено "), std::string::npos)
                << notices[0];
            ASSERT_EQ(store->Instruments().size(), 1u);
            ArchMapT kept;
            store->ReadRange(store->FindInstrument("").id, ArchiveKind::Hour, HourAt(0),
                             HourAt(3000), kept);
            EXPECT_GT(kept.size(), 0u);
            for (const auto& [key, item] : kept) {
                EXPECT_EQ(item.dateTime, HourAt(item.idx));
                EXPECT_EQ(item.battery, item.idx % 4000);
            }
        }
        // The new store works: a read shows what the instrument holds, and it is kept.
        const int before = dev.reads;
        Connect();
        EXPECT_EQ(ShownOf(Read(100, 150)), Expected(100, 150));
        if (c.back) {
            EXPECT_LT(dev.reads - before, 11 + 51);  // some came from the store
        }
        store->Flush();
        ASSERT_EQ(store->Instruments().size(), 1u);
        EXPECT_GE(store->Instruments()[0].Archive(ArchiveKind::Hour).records, 51u);
    }
}

// While reading, what has been read goes into the file at least once per commit interval,
// not only by whole batches.
TEST_F(StoreTest, WhatIsReadIsWrittenWithinTheCommitInterval) {
    Store::StoreOptions options;
    options.batchRecords = 100000;
    options.commitIntervalMs = 50;
    Open(options);
    Written(3000);
    Connect();
    auto inFile = [&] {
        my::Sqlite::Database other =
            my::Sqlite::Database::Open(Path(), false, my::Sqlite::Database::Access::ReadOnly);
        const std::string sql = "SELECT count(*) FROM record WHERE minute BETWEEN " +
                                std::to_string(std::llround(HourAt(100) * 1440)) + " AND " +
                                std::to_string(std::llround(HourAt(900) * 1440));
        return other.QueryInt(sql.c_str());
    };
    int64_t atRecord600 = -1;
    auto token = hour.ConnectNotify([&](const ArchItem& item) {
        if (item.idx == 300)
            std::this_thread::sleep_for(std::chrono::milliseconds(options.commitIntervalMs + 10));
        if (item.idx == 600) atRecord600 = inFile();
    });
    EXPECT_EQ(ShownOf(Read(100, 900)), Expected(100, 900));
    EXPECT_GE(atRecord600, 200);  // records up to 300 at least, written with the next one
    EXPECT_LT(atRecord600, 801);
    EXPECT_TRUE(notices.empty());
}

TEST_F(StoreTest, ALockedStoreDropsTheBatchAndTheReadGoesOn) {
    Store::StoreOptions options;
    options.busyTimeoutMs = 50;
    options.batchRecords = 40;
    Open(options);
    Written(3000);
    Connect();
    store->Flush();
    {
        // A second copy of the program in the middle of its own write.
        my::Sqlite::Database other = my::Sqlite::Database::Open(Path(), false);
        my::Sqlite::Transaction writing(other);
        EXPECT_EQ(ShownOf(Read(100, 300)), Expected(100, 300));
        store->Flush();
        ASSERT_FALSE(notices.empty());
        EXPECT_NE(notices[0].find("Хранилище архива " + Path() +
                                  " занято другой копией программы: 40 записей не сохранены"),
                  std::string::npos)
            << notices[0];
    }
    // Once the other copy is done, the records go in again.
    notices.clear();
    Read(1000, 1100);
    store->Flush();
    EXPECT_TRUE(notices.empty());
    ArchMapT stored;
    store->ReadRange(store->FindInstrument("").id, ArchiveKind::Hour, HourAt(1000), HourAt(1100),
                     stored);
    EXPECT_EQ(ShownOf(stored), Expected(1000, 1100));
}

TEST_F(StoreTest, AFullStoreDropsTheBatchAndTheReadGoesOn) {
    Store::StoreOptions options;
    options.batchRecords = 100;
    options.maxPages = 24;  // the schema, the first connection and a few hundred records
    Open(options);
    Written(5000);
    Connect();
    EXPECT_EQ(ShownOf(Read(100, 2100)), Expected(100, 2100));
    store->Flush();
    ASSERT_FALSE(notices.empty());
    EXPECT_NE(notices[0].find("нет места на диске или база достигла предельного размера"),
              std::string::npos)
        << notices[0];
    EXPECT_NE(notices[0].find("100 записей не сохранены"), std::string::npos) << notices[0];
    EXPECT_EQ(notices.size(), 1u);  // every later batch fails alike: said once
    // What went in before is whole.
    ArchMapT stored;
    store->ReadRange(store->FindInstrument("").id, ArchiveKind::Hour, HourAt(0), HourAt(5000),
                     stored);
    EXPECT_GT(stored.size(), 0u);
    EXPECT_LT(stored.size(), 2000u);
    for (const auto& [key, item] : stored) EXPECT_EQ(item.battery, item.idx % 4000);
}

TEST_F(StoreTest, AReadOnlyStoreIsReadAndSaysOnceThatItCannotWrite) {
    Open();
    Written(3000);
    Connect();
    Read(1000, 1200);
    Close();
    {
        // The file format's write version 3: SQLite opens such a file for reading only, for
        // anyone, root included.
        std::fstream f(Path(), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(18);
        f.put('\x03');
    }
    const std::string before = test::ReadFile(Path());
    Open();
    EXPECT_FALSE(store->CanWrite());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("Хранилище архива " + Path() + " доступно только для чтения"),
              std::string::npos)
        << notices[0];

    Written(3010);
    dev.reads = 0;
    Connect();
    const int init = dev.reads;
    EXPECT_EQ(ShownOf(Read(1000, 1200)), Expected(1000, 1200));
    EXPECT_EQ(dev.reads, init) << test::ConsoleText();  // what it holds is still used
    EXPECT_EQ(ShownOf(Read(2900, 3009)), Expected(2900, 3009));
    store->Flush();
    EXPECT_EQ(notices.size(), 1u);
    EXPECT_EQ(store->Instruments()[0].connections, 1u);
    Close();
    EXPECT_EQ(test::ReadFile(Path()), before);
}

// --- Two processes and a crash: forked copies of the program on the same file.

// Runs work in a forked child and returns its pid; the child's exit code is work's result (an
// exception: 100). The child leaves at once, past the test's own teardown.
pid_t Forked(const std::function<int()>& work) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    int code = 100;
    try {
        code = work();
    } catch (const MyExceptionPtr& e) {
        std::fprintf(stderr, "child: %s\n", e->GetMsg().c_str());
    } catch (...) {
    }
    ::_exit(code);
}

// The child's exit code, or 128 + the signal that ended it.
int Reaped(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(StoreTest, TwoProcessesWriteTheSameStoreAtOnceAndNothingIsLost) {
    // Each copy reads two ranges of the same instrument on its own connection; both write their
    // second range only when both have written their first, so that batches of the two go into
    // the file at the same time. The file does not exist yet: both start it.
    Written(6000);
    const std::pair<int64_t, int64_t> ranges[2][2] = {{{100, 1400}, {1401, 2900}},
                                                      {{3000, 4400}, {4401, 5900}}};
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    pid_t pids[2];
    for (int c = 0; c < 2; ++c) {
        pids[c] = Forked([&, c] {
            ::close(ready[0]);
            ::close(go[1]);
            Store::StoreOptions options;
            options.batchRecords = 50;
            Open(options);
            Connect();
            int code = 0;
            for (int part = 0; part < 2; ++part) {
                const auto [from, to] = ranges[c][part];
                if (ShownOf(Read(from, to)) != Expected(from, to)) code = 1;
                store->Flush();
                if (part == 0) {
                    char b = 'r';
                    if (::write(ready[1], &b, 1) != 1 || ::read(go[0], &b, 1) != 1) code = 2;
                }
            }
            Close();
            for (const std::string& n : notices) std::fprintf(stderr, "child: %s\n", n.c_str());
            return code != 0 ? code : notices.empty() ? 0 : 3;
        });
        ASSERT_GT(pids[c], 0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    char b[2] = {};
    // A child that fails before it is ready closes its end: the read then ends early.
    EXPECT_EQ(::read(ready[0], &b[0], 1) + ::read(ready[0], &b[1], 1), 2);
    EXPECT_EQ(::write(go[1], "gg", 2), 2);
    ::close(ready[0]);
    ::close(go[1]);
    for (pid_t pid : pids) EXPECT_EQ(Reaped(pid), 0);

    Open();
    const auto list = store->Instruments();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].connections, 2u);
    for (const auto& parts : ranges)
        for (const auto& [from, to] : parts) {
            ArchMapT stored;
            store->ReadRange(list[0].id, ArchiveKind::Hour, HourAt(from), HourAt(to), stored);
            EXPECT_EQ(ShownOf(stored), Expected(from, to)) << from << "…" << to;
        }
    EXPECT_TRUE(notices.empty());
}

TEST_F(StoreTest, ACrashMidWriteLeavesTheLastCommittedState) {
    Written(3000);
    Open();
    Connect();
    Read(100, 900);
    store->Flush();
    // The range and the date search's looks around it.
    ArchMapT committed;
    store->ReadRange(store->FindInstrument("").id, ArchiveKind::Hour, HourAt(0), HourAt(3000),
                     committed);
    ASSERT_GT(committed.size(), 801u);
    Close();
    // A copy of the program killed in the middle of a batch: its transaction has changed every
    // stored record and added more, and part of it has reached the write-ahead log.
    const pid_t pid = Forked([&] {
        my::Sqlite::Database db = my::Sqlite::Database::Open(Path(), false);
        db.Exec("PRAGMA cache_size=1");
        my::Sqlite::Transaction tx(db);
        db.Exec("UPDATE record SET raw=zeroblob(length(raw)), minute=minute+1");
        db.Exec(
            "INSERT INTO record(id, instrument, archive, slot, raw, minute, erased, read_at, seen) "
            "SELECT id+2000, instrument, archive, slot+2000, raw, minute, 0, read_at, seen "
            "FROM record");
        ::kill(::getpid(), SIGKILL);
        return 1;
    });
    ASSERT_EQ(Reaped(pid), 128 + SIGKILL);
    ASSERT_GT(std::filesystem::file_size(Path() + "-wal"), 4096u);

    Open();
    EXPECT_TRUE(notices.empty()) << notices.front();  // nothing damaged, nothing moved aside
    ArchMapT stored;
    store->ReadRange(store->FindInstrument("").id, ArchiveKind::Hour, HourAt(0), HourAt(3000),
                     stored);
    EXPECT_EQ(ShownOf(stored), ShownOf(committed));
    for (const auto& [key, item] : stored) EXPECT_EQ(item.battery, item.idx % 4000);
    // And the store goes on from there.
    written_ = 3000;
    Connect();
    const int init = dev.reads;
    EXPECT_EQ(ShownOf(Read(200, 800)), Expected(200, 800));
    EXPECT_EQ(dev.reads, init);
}

TEST(SqliteLayer, ErrorsNameTheFileAndAnUncommittedTransactionLeavesNothing) {
    test::ScopedHome home("sqlite");
    const std::string path = home.Dir() + "/t.db";
    my::Sqlite::Database db = my::Sqlite::Database::Open(path, true);
    db.Exec("CREATE TABLE t(x INTEGER)");
    {
        my::Sqlite::Transaction tx(db);
        db.Exec("INSERT INTO t VALUES(1)");
        tx.Commit();
    }
    try {
        my::Sqlite::Transaction tx(db);
        db.Exec("INSERT INTO t VALUES(2)");
        db.Exec("INSERT INTO nowhere VALUES(3)");
        tx.Commit();
        ADD_FAILURE() << "no error";
    } catch (const MyExceptionPtr& e) {
        EXPECT_NE(e->GetMsg().find("Ошибка базы данных " + path + ": "), std::string::npos)
            << e->GetMsg();
        EXPECT_NE(e->GetMsg().find("no such table: nowhere"), std::string::npos) << e->GetMsg();
    }
    EXPECT_FALSE(db.InTransaction());
    EXPECT_EQ(db.QueryInt("SELECT count(*) FROM t"), 1);
    my::Sqlite::Database moved = std::move(db);
    EXPECT_FALSE(db.IsOpen());
    my::Sqlite::Statement s = moved.Prepare("SELECT x FROM t");
    ASSERT_TRUE(s.Step());
    EXPECT_EQ(s.Int(0), 1);
    EXPECT_EQ(test::ErrorOf([&] {
                  my::Sqlite::Database::Open(home.Dir() + "/no/such.db", false);
              }).find("Ошибка базы данных " + home.Dir() + "/no/such.db: файл не удаётся открыть"),
              0u);
}

}  // namespace
