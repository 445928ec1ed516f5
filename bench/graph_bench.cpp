// Six series of a full minute archive (97 280 points each) added point by point into a graph
// frame and drawn, then the time window panned by the ">" button and redrawn. Prints the
// milliseconds of the fill (adding and the one redraw it costs), of each full redraw and of the
// "Статистика" panel's figures of the whole archive (goal: under 100 ms).
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "frame/date_time.h"
#include "graph/chart_helpers.h"
#include "graph/drop_down_panel.h"
#include "graph/frame_graph.h"

namespace {

constexpr int kSeries = 6;
constexpr int kPoints = 97280;

double Ms(const QElapsedTimer& t) {
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const int pans = argc > 1 ? std::atoi(argv[1]) : 10;
    QApplication app(argc, argv);

    TFrameGraph frame;
    const char* titles[kSeries] = {"Tемпература", "Батарея", "Канал 1",
                                   "Канал 2",     "Канал 3", "Канал 4"};
    for (const char* t : titles) frame.AddSeries(t);
    frame.Series(1)->SetVertAxis(GraphSeries::kRightAxis);
    frame.SetDateTimeFormat("d mmm h:n");
    frame.resize(1280, 720);
    frame.show();
    frame.ReplotNow();
    QApplication::processEvents();
    QWidget* surface = frame.Chart()->findChildren<QWidget*>().value(0);

    // Precomputed values, so the fill measures the graph, not the sine.
    const TDateTime start = EncodeDateTime(2024, 1, 1, 0, 0);
    std::vector<double> values(kPoints);
    for (int k = 0; k < kPoints; ++k) values[k] = 20 + 5 * std::sin(k / 700.0) + (k % 13) * 0.01;

    QSignalSpy drawn(frame.Chart(), &GraphChart::Drawn);
    const uint64_t replotsBefore = frame.Chart()->ReplotCount();
    QElapsedTimer fill;
    fill.start();
    for (int k = 0; k < kPoints; ++k) {
        const double x = start + k / 1440.0;
        for (int s = 0; s < kSeries; ++s) frame.Series(s)->AddXY(x, values[k] + s);
    }
    const double addMs = Ms(fill);
    if (!drawn.wait(10000)) {
        std::fprintf(stderr, "the chart was not drawn\n");
        return 1;
    }
    surface->repaint();
    const double fillMs = Ms(fill);
    const uint64_t fillReplots = frame.Chart()->ReplotCount() - replotsBefore;

    // Full redraws: the whole archive in view, then pans by ">".
    QElapsedTimer t;
    t.start();
    frame.ReplotNow();
    surface->repaint();
    const double wholeMs = Ms(t);

    // Each pan starts from the whole archive, so three quarters of it stay in view.
    double panTotal = 0, panMax = 0;
    for (int i = 0; i < pans; ++i) {
        frame.ResetZoom();
        frame.ReplotNow();
        t.restart();
        frame.Button6->click();
        frame.ReplotNow();
        surface->repaint();
        const double ms = Ms(t);
        panTotal += ms;
        panMax = std::max(panMax, ms);
    }

    // The figures of the whole archive: the four channels as minute channels with thresholds
    // (STEL, TWA, threshold minutes), the other two extremes and mean only.
    Zelmar::FigureRules rules;
    rules.minuteChannel = rules.thresholds = true;
    rules.threshold1 = 22;
    rules.threshold2 = 24;
    for (int s = 2; s < kSeries; ++s) frame.Series(s)->SetRules(rules);
    frame.ResetZoom();
    const auto [from, to] = frame.ShownTimeRange();
    double figuresTotal = 0, figuresMax = 0, sink = 0;
    const int runs = std::max(pans, 1);
    for (int i = 0; i < runs; ++i) {
        t.restart();
        for (int s = 0; s < kSeries; ++s) {
            const Zelmar::SeriesFigures f = FiguresInRange(*frame.Series(s), from, to);
            sink += f.mean + f.stel15.value_or(0) + f.twa8.value_or(0);
        }
        const double ms = Ms(t);
        figuresTotal += ms;
        figuresMax = std::max(figuresMax, ms);
    }
    // The panel itself: opened, it works them out and lays out their texts.
    t.restart();
    frame.panelStatistics->Expand();
    const double panelMs = Ms(t);
    if (frame.Statistics().size() != kSeries || !(sink > 0)) {
        std::fprintf(stderr, "the figures were not worked out\n");
        return 1;
    }

    std::printf("graph_bench: %d series x %d points\n", kSeries, kPoints);
    std::printf("fill: %.1f ms (adding %.1f ms, %llu redraw)\n", fillMs, addMs,
                static_cast<unsigned long long>(fillReplots));
    std::printf("full redraw, whole archive in view: %.1f ms\n", wholeMs);
    std::printf("full redraw after '>': %.1f ms average, %.1f ms max over %d pans\n",
                pans > 0 ? panTotal / pans : 0.0, panMax, pans);
    std::printf(
        "figures of the whole archive (%d series, %d of them with STEL, TWA and threshold "
        "minutes): %.1f ms average, %.1f ms max over %d runs; the \"Статистика\" panel opened: "
        "%.1f ms\n",
        kSeries, kSeries - 2, figuresTotal / runs, figuresMax, runs, panelMs);
    return 0;
}
