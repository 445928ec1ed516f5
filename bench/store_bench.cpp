// A full minute archive (97 280 records) through the archive store, as a read of the instrument
// puts it there: every slot read into the archive's cache passes to the store, which writes it
// in batches. Then the whole archive read back from the store by date-time range, one day of it,
// and the cache filled at the next connection. Prints milliseconds for each and the size of the
// database. The records come from the virtual instrument's image, read in process.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench_figures.h"
#include "device/zelmar_arch.h"
#include "device/zelmar_hrd.h"
#include "frame/ui_call.h"
#include "scenario.h"
#include "store/archive_store.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t0) {
    return bench::Ms(t0, Clock::now());
}

// The minute archive reading its records from a flash image instead of over the link.
class ImageMinuteArchive : public Zelmar::MinuteArchImpl {
public:
    explicit ImageMinuteArchive(const zelmar::sim::FlashImage& image) : image_(image) {}
    void ReadItem(uint32_t addr, Zelmar::ArchItem& item, uint8_t* raw) override {
        image_.Read(addr, raw, RecSize());
        Zelmar::DecodeMinuteItem(raw, addr, item);
        ++reads;
    }
    uint64_t reads = 0;

private:
    const zelmar::sim::FlashImage& image_;
};

uint64_t FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

}  // namespace

int main() {
    ModuleImpl::Create();
    const TDateTime end = EncodeDateTime(2026, 12, 11, 12, 0);
    zelmar::sim::Scenario scenario = zelmar::sim::RealisticScenario(end);
    const uint32_t n = Zelmar::Flash::MinuteArray::count;
    scenario.minute.count = static_cast<int32_t>(n);
    scenario.minute.first = end - (n - 1) / 1440.0;
    scenario.minute.newestSlot = 5000;
    const zelmar::sim::FlashImage image = zelmar::sim::BuildImage(scenario);
    const uint32_t descriptor = zelmar::sim::flash::MinuteSlotAddr(5001);

    const std::string dir =
        (std::filesystem::temp_directory_path() / ("store_bench-" + std::to_string(::getpid())))
            .string();
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/archive.db";
    Zelmar::CellContexts cells{};
    for (size_t i = 0; i < cells.size(); ++i) cells[i].type = static_cast<uint32_t>(i);

    double writeMs = 0, fullMs = 0, dayMs = 0, openMs = 0, fillMs = 0;
    size_t fullRecords = 0, dayRecords = 0, preloaded = 0;
    {
        Zelmar::Store::ArchiveStore store(path);
        ImageMinuteArchive arch(image);
        arch.SetObserver(&store.Observer(Zelmar::Store::ArchiveKind::Minute));
        store.BeginConnection(cells);
        arch.Initialize(descriptor);

        const Clock::time_point t0 = Clock::now();
        for (uint32_t i = 0; i < n; ++i) arch.Fetch(i);
        store.Flush();
        writeMs = MsSince(t0);

        const int64_t id = store.FindInstrument("").id;
        Zelmar::ArchMapT all;
        const Clock::time_point t1 = Clock::now();
        store.ReadRange(id, Zelmar::Store::ArchiveKind::Minute, scenario.minute.first, end, all);
        fullMs = MsSince(t1);
        fullRecords = all.size();

        Zelmar::ArchMapT day;
        const Clock::time_point t2 = Clock::now();
        store.ReadRange(id, Zelmar::Store::ArchiveKind::Minute, end - 1.0, end, day);
        dayMs = MsSince(t2);
        dayRecords = day.size();

        arch.SetObserver(nullptr);
    }
    {
        // The next run: the store opened (its quick check reads every page), then the next
        // connection, where the cache takes everything that cannot have changed.
        const Clock::time_point t3 = Clock::now();
        Zelmar::Store::ArchiveStore store(path);
        openMs = MsSince(t3);
        ImageMinuteArchive arch(image);
        arch.SetObserver(&store.Observer(Zelmar::Store::ArchiveKind::Minute));
        store.BeginConnection(cells);
        const Clock::time_point t4 = Clock::now();
        arch.Initialize(descriptor);
        fillMs = MsSince(t4);
        for (uint32_t i = 0; i < n; ++i) preloaded += arch.Item(i).isRead ? 1 : 0;
        preloaded -= arch.reads;
        arch.SetObserver(nullptr);
    }
    const uint64_t size = FileSize(path) + FileSize(path + "-wal");
    std::filesystem::remove_all(dir);

    std::printf("store_bench: full minute archive, %u records\n", n);
    std::printf("  write into the store:         %8.1f ms (aim: under 1000)\n", writeMs);
    std::printf("  read back, whole archive:     %8.1f ms, %zu records (aim: under 200)\n", fullMs,
                fullRecords);
    std::printf("  read back, one day:           %8.1f ms, %zu records\n", dayMs, dayRecords);
    std::printf("  open with its quick check:    %8.1f ms\n", openMs);
    std::printf("  cache filled at reconnection: %8.1f ms, %zu records taken\n", fillMs, preloaded);
    std::printf("  database size:                %8.1f MiB (%llu bytes)\n", size / 1048576.0,
                static_cast<unsigned long long>(size));
    return fullRecords == n ? 0 : 1;
}
