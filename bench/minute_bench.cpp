// ShowMinuteArchive of a full minute archive (97 280 records) into the minute graph and the
// event table of the main window, as after a read of the whole ring; then the event table's
// columns fitted to their widest texts, the same read shown again (every point replaced) and the
// first drawing of both. The records come from an instrument in process, read before the clock
// starts. Prints milliseconds and the peak memory of the process. Runs on the offscreen platform.
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench/bench_figures.h"
#include "core/device/fake_instrument.h"
#include "device/zelmar_arch.h"
#include "frame/ui_call.h"
#include "graph/frame_graph.h"
#include "main/main_window.h"
#include "support/test_support.h"
#include "transfer/instrument_session.h"
#include "transfer/transfer_manager.h"
#include "widgets/column_fitter.h"
#include "widgets/string_grid.h"

namespace {

using bench::Ms;
using bench::PeakMb;

constexpr uint32_t kSlots = 97280;
constexpr uint32_t kNewest = 50000;  // the ring has wrapped: the oldest record is in 50001

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string home = test::MakeTempDir("minute-bench");
    ::setenv("ZELMAR_HOME", home.c_str(), 1);
    ModuleImpl::Create();
    QApplication app(argc, argv);

    InstrumentSession session;
    TForm1 form(session);  // the instrument below replaces the session's link
    form.resize(1280, 900);
    form.show();
    QApplication::processEvents();

    test::FakeInstrument dev;
    const TDateTime start = EncodeDateTime(2026, 1, 1, 0, 0);
    const uint16_t c[4] = {2089, 150, 20, 310};
    for (uint32_t k = 0; k < kSlots; ++k)
        dev.WriteMinuteRecord((kNewest + 1 + k) % kSlots, start + k / 1440.0,
                              static_cast<uint8_t>(15 + k % 10), k % 997 == 0 ? 0x01 : 0,
                              k % 2 == 0, static_cast<uint8_t>(90 + k % 20), c);
    Zelmar::MinuteArchImpl& arch = session.MinuteArch();
    const TDateTime from = start, to = start + (kSlots - 1) / 1440.0;
    ArchReadResult r;
    r.tFrom = from;
    r.tTo = to;
    {
        test::TestControl control;
        test::ScopedTransferControl scoped(&control);
        arch.Initialize(arch.IdxToAddr(kNewest + 1));
        const auto t0 = std::chrono::steady_clock::now();
        const Zelmar::ArchRange read =
            arch.ReadRange(from, to, nullptr, [&](const Zelmar::ArchItem& item) {
                if (Zelmar::ArchiveImpl::IsValidItem(item) && !item.isErased)
                    r.records.push_back(item);
            });
        std::printf("setup: %u records read from the instrument in process in %.0f ms\n", kSlots,
                    Ms(t0, std::chrono::steady_clock::now()));
        r.found = read.first >= 0;
    }
    const double before = PeakMb();

    auto t0 = std::chrono::steady_clock::now();
    form.ShowMinuteArchive(r);
    auto t1 = std::chrono::steady_clock::now();
    std::printf(
        "ShowMinuteArchive, %zu records into the graph (%zu points per series) and the "
        "event table (%d rows): %.0f ms\n",
        form.MinuteRecords().Size(), form.MinuteSeries(0)->Count(), form.grdEvt->RowCount(),
        Ms(t0, t1));

    ColumnFitter* fitter = form.grdEvt->findChild<ColumnFitter*>();
    t0 = std::chrono::steady_clock::now();
    fitter->FitAutomatic();
    t1 = std::chrono::steady_clock::now();
    std::printf("the event table's columns fitted to their widest texts: %.1f ms\n", Ms(t0, t1));

    t0 = std::chrono::steady_clock::now();
    form.ShowMinuteArchive(r);
    t1 = std::chrono::steady_clock::now();
    std::printf("the same read shown again (points deleted and added back): %.0f ms\n", Ms(t0, t1));

    t0 = std::chrono::steady_clock::now();
    form.MinuteGraph()->ReplotNow();
    form.grdEvt->viewport()->repaint();
    t1 = std::chrono::steady_clock::now();
    std::printf("first drawing of the graph and the table: %.0f ms\n", Ms(t0, t1));
    std::printf("peak memory: %.1f MB (%.1f MB before the show)\n", PeakMb(), before);
    return 0;
}
