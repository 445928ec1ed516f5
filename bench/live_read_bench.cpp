// The desktop program's main window over the virtual instrument, its records shown while the
// reads run (offscreen unless a display is set):
//   1. at 9600 baud with the default link settings, a read of the last hour of the minute
//      archive: milliseconds from the read's start to the first record drawn in the graph (its
//      time axis automatic, so that it follows the records), and shown in the event table; then
//      "Отмена";
//   2. the whole minute ring (97 280 records) read over a quick link (no line timing, no write
//      delay: far more records a second than a real line gives, the hardest case for the
//      windows), every record delivered to the graph and the event table while the read runs:
//      the longest stall of the UI thread's event loop (the largest gap between the ticks of a
//      1 ms timer, less the 1 ms) and the peak memory of the process holding the full ring.
//   live_read_bench [--skip-first]
#include <malloc.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_figures.h"
#include "bench/sim_process.h"
#include "frame/console.h"
#include "frame/date_time.h"
#include "frame/ini_file.h"
#include "frame/message_box.h"
#include "frame/ui_call.h"
#include "graph/frame_graph.h"
#include "main/main_window.h"
#include "main/mdi_child.h"
#include "qt_hooks/install_hooks.h"
#include "transfer/ctrl_sys.h"
#include "transfer/instrument_session.h"
#include "transfer/transfer_manager.h"
#include "widgets/string_grid.h"
#include "widgets/wait_window.h"

namespace {

using Clock = std::chrono::steady_clock;
using bench::Ms;
using bench::PeakMb;

// What the heap holds now: the peak above it is what reads leave behind as slack and copies.
double HeapMb() {
    const struct mallinfo2 mi = mallinfo2();
    return static_cast<double>(mi.uordblks + mi.hblkhd) / (1024.0 * 1024.0);
}

constexpr int32_t kMinuteSlots = 97280;
const char* const kEndText = "11.12.2026 12:00";  // the newest record of the wrapped rings

// Runs the event loop until cond holds (looked at every few milliseconds) or the limit passes.
bool RunUntil(const std::function<bool()>& cond, std::chrono::seconds limit) {
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (cond()) loop.quit();
    });
    check.start(2);
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    if (!cond()) loop.exec();
    return cond();
}

// The largest gaps between two ticks of a 1 ms timer while it runs.
class StallMeter {
public:
    StallMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const Clock::time_point now = Clock::now();
            gaps_.emplace_back(Ms(last_, now), Ms(start_, last_));
            std::sort(gaps_.rbegin(), gaps_.rend());
            if (gaps_.size() > 3) gaps_.resize(3);
            last_ = now;
        });
    }
    void Start() {
        start_ = last_ = Clock::now();
        gaps_.clear();
        timer_.start(1);
    }
    void Stop() { timer_.stop(); }
    // The longest stall (the gap less the timer's 1 ms).
    double Longest() const { return gaps_.empty() ? 0 : std::max(0.0, gaps_[0].first - 1.0); }
    // The three longest, with the seconds into the measure at which each began.
    std::string Text() const {
        std::string out;
        for (const auto& [gap, at] : gaps_) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%s%.1f ms at %.1f s", out.empty() ? "" : ", ",
                          std::max(0.0, gap - 1.0), at / 1000);
            out += buf;
        }
        return out;
    }

private:
    QTimer timer_;
    Clock::time_point start_, last_;
    std::vector<std::pair<double, double>> gaps_;  // (gap, when it began), longest first
};

bool Connect(TForm1& form) {
    form.btnCicleRun->click();
    return RunUntil([&] { return !form.Session().Manager().IsPolling(); },
                    std::chrono::seconds(600));
}

TDateTime EndOfRecords() {
    TDateTime t = 0;
    TryEncodeDateTime(2026, 12, 11, 12, 0, 0, 0, t);
    return t;
}

void FirstRecordAt9600(const std::string& root) {
    bench::SimProcess sim(root + "/ports",
                          {"--baud", "9600", "--scenario", "wrapped", "--end", kEndText});
    InstrumentSession session;
    TForm1 form(session);
    form.resize(1280, 900);
    form.show();
    RunUntil([&] { return form.IsActivated(); }, std::chrono::seconds(10));
    const Clock::time_point c0 = Clock::now();
    if (!Connect(form)) {
        std::fprintf(stderr, "the connection did not end: %s\n",
                     form.Panel10->text().toStdString().c_str());
        std::exit(1);
    }
    std::printf("1. 9600 baud, default link settings (write delay %d ms): connected in %.1f s\n",
                session.Control().Setup().link.writeDelayMs, Ms(c0, Clock::now()) / 1000);
    Clock::time_point drawn{};
    GraphChart* chart = form.MinuteGraph()->Chart();
    QObject::connect(chart, &GraphChart::Drawn, [&] {
        if (drawn == Clock::time_point{} && form.MinuteSeries(0)->Count() > 0) drawn = Clock::now();
    });
    const TDateTime to = EndOfRecords(), from = to - 1.0 / 24;
    // The time axis follows the records as they come (else the first could fall outside it).
    form.MinuteGraph()->ResetZoom();
    const Clock::time_point t0 = Clock::now();
    form.ReadArchiveRange(TForm1::ArchKind::Minute, from, to);
    const bool ok =
        RunUntil([&] { return drawn != Clock::time_point{}; }, std::chrono::seconds(60));
    const int rows = form.grdEvt->RowCount() - 1;
    session.Manager().Stop();
    if (!ok) {
        std::fprintf(stderr, "no record was drawn within a minute\n");
        std::exit(1);
    }
    std::printf(
        "   read of %s: first record drawn %.0f ms after the read's start (%d row(s) in "
        "the event table then)\n",
        Zelmar::FormatArchRange(from, to).c_str(), Ms(t0, drawn), rows);
}

void FullRingQuickly(const std::string& root) {
    // The settings files are the process's: the quick link goes into the one config.ini.
    {
        IniFile& ini = ConfigIni();
        ini.WriteString("COMPORT", "Порт", "COM2");
        ini.WriteInteger("Установки МАСТЕР-СЛЭЙВ", "Задержка_записи_мсек", 0);
        ini.WriteInteger("Установки МАСТЕР-СЛЭЙВ", "длительность_ожидания_символа_приёма_мсек", 2);
        ini.WriteInteger("Установки МАСТЕР-СЛЭЙВ", "таймаут_ожидания_ответа_мсек", 300);
    }
    bench::SimProcess sim(root + "/ports", {"--scenario", "wrapped", "--end", kEndText}, "COM2");
    InstrumentSession session;
    TForm1 form(session);
    form.resize(1280, 900);
    form.show();
    RunUntil([&] { return form.IsActivated(); }, std::chrono::seconds(10));
    form.MdiChildren()[1]->showNormal();
    form.MdiChildren()[3]->showNormal();
    if (!Connect(form)) {
        std::fprintf(stderr, "the connection did not end: %s\n",
                     form.Panel10->text().toStdString().c_str());
        std::exit(1);
    }
    const double before = PeakMb(), heapBefore = HeapMb();
    const TDateTime to = EndOfRecords(), from = to - (kMinuteSlots - 1) / 1440.0;
    form.MinuteGraph()->ResetZoom();
    StallMeter stall;
    uint64_t redraws = form.MinuteGraph()->Chart()->ReplotCount();
    const uint64_t deliveries = session.Channel().Deliveries();
    stall.Start();
    const Clock::time_point t0 = Clock::now();
    form.ReadArchiveRange(TForm1::ArchKind::Minute, from, to);
    const bool ok =
        RunUntil([&] { return !session.Manager().IsPolling(); }, std::chrono::seconds(3600));
    const double readMs = Ms(t0, Clock::now());
    // What is still due to be drawn.
    RunUntil([&] { return !form.MinuteGraph()->Chart()->ReplotPending(); },
             std::chrono::seconds(10));
    stall.Stop();
    redraws = form.MinuteGraph()->Chart()->ReplotCount() - redraws;
    if (!ok) {
        std::fprintf(stderr, "the read did not end within an hour\n");
        std::exit(1);
    }
    std::printf("2. the whole minute ring over a quick link (no line timing, no write delay)\n");
    std::printf(
        "   %zu records read in %.1f s (%.0f a second), %llu deliveries to the windows, "
        "%llu redraws of the graph\n",
        form.MinuteRecords().Size(), readMs / 1000, form.MinuteRecords().Size() / (readMs / 1000),
        static_cast<unsigned long long>(session.Channel().Deliveries() - deliveries),
        static_cast<unsigned long long>(redraws));
    std::printf("   event table %d rows, graph %zu points per series\n",
                form.grdEvt->RowCount() - 1, form.MinuteSeries(0)->Count());
    std::printf(
        "   longest stall of the UI thread's event loop during the read: %.1f ms (the three "
        "longest: %s)\n",
        stall.Longest(), stall.Text().c_str());
    const Clock::time_point d0 = Clock::now();
    form.MinuteGraph()->ReplotNow();
    form.grdEvt->viewport()->repaint();
    std::printf("   a full drawing of the graph and the table afterwards: %.0f ms\n",
                Ms(d0, Clock::now()));
    std::printf(
        "   peak memory: %.1f MB (%.1f MB before the read); heap in use after it: %.1f MB "
        "(%.1f MB before)\n",
        PeakMb(), before, HeapMb(), heapBefore);
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const bool skipFirst = argc > 1 && std::strcmp(argv[1], "--skip-first") == 0;
    const std::string root = bench::TempDir("live-read-bench");
    std::system(("mkdir -p " + root + "/ports").c_str());
    ::setenv("ZELMAR_HOME", root.c_str(), 1);
    ModuleImpl::Create();
    QApplication app(argc, argv);
    InstallQtHooks(MakeWaitWindowFactory());
    // A box would wait for a user: the bench says what it would have said, and goes on.
    SetMessageBoxHook([](void*, const std::string& text, const std::string& caption, unsigned) {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        return IDOK;
    });
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    GUIConsole::Instance().Allocate();  // the records' lines cost what they cost in the program
    if (!skipFirst) FirstRecordAt9600(root);
    FullRingQuickly(root);
    GUIConsole::Instance().Free();
    return 0;
}
