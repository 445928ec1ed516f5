// A grid filled with a full minute archive's event table (97 280 rows x 17 columns) and its
// first screen painted, drawn through a cell-drawing manager with the main window's hooks.
// Prints milliseconds and the peak memory of the process. Runs on the offscreen platform.
#include <QApplication>
#include <QPixmap>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/bench_figures.h"
#include "widgets/bgr_color.h"
#include "widgets/draw_grid_cell.h"
#include "widgets/string_grid.h"

namespace {

constexpr int kRows = 97280;
constexpr int kCols = 17;

using bench::Ms;
using bench::PeakMb;

// Texts of the kinds the event table holds, prepared before the clock starts: the caller's
// formatting is not the grid's cost.
std::vector<std::vector<QString>> TextPools() {
    // Pool 0 stays empty because column 0 takes the row numbers; pools 1 to 8 get 1440 texts each,
    // one per minute of a day.
    std::vector<std::vector<QString>> pools(kCols);
    for (int i = 0; i < 1440; ++i) {
        // Day 1 to 28 and month 1 to 12, zero-padded: i = 0 gives "01.01.13", i = 29 gives
        // "02.06.13".
        pools[1].push_back(QString("%1.%2.13")
                               .arg(1 + i % 28, 2, 10, QChar('0'))
                               .arg(1 + i % 12, 2, 10, QChar('0')));
        pools[2].push_back(
            QString("%1:%2").arg(i / 60, 2, 10, QChar('0')).arg(i % 60, 2, 10, QChar('0')));
        // Columns 3 to 6 take 0.01 times (i*c mod 5000): i = 100, c = 3 gives "3.00".
        for (int c = 3; c <= 6; ++c)
            pools[c].push_back(QString::number(0.01 * (i * c % 5000), 'f', 2));
        pools[7].push_back(QString::number(15 + 0.1 * (i % 200), 'f', 1));
        pools[8].push_back(QString::number(98 + 0.01 * (i % 700), 'f', 2));
    }
    // The flag columns alternate between an empty text and "*".
    for (int c = 9; c < kCols; ++c) pools[c] = {"", "*"};
    return pools;
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const auto pools = TextPools();
    std::vector<QString> numbers;
    numbers.reserve(kRows);
    // Row numbers are also built before the clock, so the fill times only SetCell.
    for (int r = 1; r <= kRows; ++r) numbers.push_back(QString::number(r));

    TStringGrid grid;
    QFont f("Arial");
    f.setPixelSize(18);
    grid.setFont(f);
    grid.SetColCount(kCols);
    // Only the title row exists while the window is first shown, so the first layout stays out of
    // the measure.
    grid.SetRowCount(2);
    grid.SetDefaultColWidth(40);
    grid.SetDefaultRowHeight(25);
    my::DrawGridCellManager manager(&grid);
    manager.SetOnAutoWidth(
        [](TStringGrid*, int, int row, bool& autoWiden) { autoWiden = row == 0; });
    manager.SetOnBeforeText([](TStringGrid* g, GridCanvas& canvas, int col, int row, uint8_t flags,
                               const QRect& r, int& x, int&) {
        if (col == 0 || row == 0) {
            canvas.SetBrushColor(g->FixedColor());
            canvas.SetFontColor(FromBgr(0x800000));
        }
        if (flags & my::cfSelected) canvas.SetBrushColor(FromBgr(0xB9FDF8));
        // Data text starts 3 pixels inside the cell; the title row keeps the x the manager gave.
        if (row != 0) x = r.x() + 3;
    });
    for (int c = 0; c < kCols; ++c) grid.SetCell(c, 0, QString("Столбец %1").arg(c));
    grid.resize(1200, 800);
    grid.show();
    QApplication::processEvents();

    const auto t0 = std::chrono::steady_clock::now();
    // One title row plus 97 280 data rows.
    grid.SetRowCount(kRows + 1);
    for (int r = 1; r <= kRows; ++r) {
        grid.SetCell(0, r, numbers[r - 1]);
        // Starts at 1: pool 0 is empty and its size would make the modulo below divide by zero.
        for (int c = 1; c < kCols; ++c) {
            const std::vector<QString>& pool = pools[c];
            // For r = 1, c = 1 the index is 8 mod 1440 = 8; in the two-entry pools the parity of
            // r*7 + c flips with each row.
            grid.SetCell(c, r, pool[(r * 7 + c) % pool.size()]);
        }
    }
    const auto t1 = std::chrono::steady_clock::now();
    // grab() paints the whole widget into a pixmap, so t1 to t2 is the first paint.
    const QPixmap first = grid.grab();
    const auto t2 = std::chrono::steady_clock::now();
    QApplication::processEvents();  // the widened title columns, repainted
    const QPixmap second = grid.grab();
    const auto t3 = std::chrono::steady_clock::now();

    std::printf("grid_bench: %d rows x %d columns\n", kRows, kCols);
    std::printf("  fill:          %8.1f ms\n", Ms(t0, t1));
    std::printf("  first paint:   %8.1f ms (%dx%d)\n", Ms(t1, t2), first.width(), first.height());
    std::printf("  fill + paint:  %8.1f ms (aim: under 300 ms)\n", Ms(t0, t2));
    std::printf("  repaint after widening: %.1f ms\n", Ms(t2, t3));
    std::printf("  peak memory:   %8.1f MB (aim: under 150 MB)\n", PeakMb());
    std::printf("  check: cell(1, %d) = \"%s\", columns widened to %d\n", kRows,
                grid.Cell(1, kRows).toUtf8().constData(), grid.ColWidth(1));
    // The exit code is 1 if the repaint after widening gave no image.
    return second.isNull() ? 1 : 0;
}
