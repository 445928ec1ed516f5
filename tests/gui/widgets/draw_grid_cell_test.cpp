/*
 * Checks a cell-drawing manager on a string grid by painting a real widget and reading its pixels
 * or the values its hooks receive. The Shown fixture fixes the font size, a 60 px column width, a
 * 22 px row height and white and light-grey fills, so every expected rectangle, text position and
 * colour can be worked out. Each test builds a manager on the fixture's grid and sets its hooks or
 * draw data before Show(). It then grabs the viewport, which runs a paint. Widening that a paint
 * triggers only lands after that paint, so those checks poll with QTRY.
 */
#include <QPainter>
#include <QtTest>
#include <memory>
#include <vector>

#include "frame/my_exception.h"
#include "qt_hooks/text_width.h"
#include "widgets/bgr_color.h"
#include "widgets/draw_grid_cell.h"

namespace {

// Grid line colour as the manager draws it, compared exactly with pixels on cell edges.
const QColor kLine = FromBgr(0xBCBCBC);

// A 5 x 5 grid with one fixed row and column, shown, in a known font.
struct Shown {
    TStringGrid grid;
    Shown() {
        QFont f("Liberation Sans");
        f.setPixelSize(14);
        grid.setFont(f);
        grid.setFrameShape(QFrame::NoFrame);
        grid.SetDefaultColWidth(60);
        grid.SetDefaultRowHeight(22);
        grid.SetColor(Qt::white);
        grid.SetFixedColor(QColor(0xF0, 0xF0, 0xF0));
        // Five 60 px columns (300 px) and five 22 px rows (110 px) fit without scrolling, so
        // CellRect values map directly to viewport pixels.
        grid.resize(420, 160);
    }
    void Show() {
        grid.show();
        // Waits for exposure so that later grabs see a laid-out, painted viewport.
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
    }
    // Grabbing renders the viewport, so each call also runs the manager's drawing and every
    // installed hook.
    QImage Picture() { return grid.viewport()->grab().toImage(); }
    int TextWidth(const QString& t) const { return QFontMetrics(grid.font()).horizontalAdvance(t); }
};

// Whether any pixel of the rectangle differs from the background (text ink).
bool HasInk(const QImage& img, const QRect& r, const QColor& background) {
    // Both bounds are inclusive, matching QRect::right() and bottom().
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (img.pixelColor(x, y) != background) return true;
    return false;
}

}  // namespace

class DrawGridCellTest : public QObject {
    Q_OBJECT

private slots:
    void TitleWidensItsColumnAfterThePaint();
    void NarrowCellShortensAndCentresWhatItDraws();
    void DrawDataLookupAndFixedColour();
    void OnlyLastVisibleColumnAndRowCloseTheTable();
    void FullRowCentresTheFirstCellsText();
    void HotCellAndBorderHook();
    void HotTrackingFollowsTheMouse();
    void RegistryFindsTheManagerWhileItLives();
};

void DrawGridCellTest::TitleWidensItsColumnAfterThePaint() {
    Shown s;
    my::DrawGridCellManager m(&s.grid);
    const QString title = "Температура воздуха";
    s.grid.SetColWidth(2, 40);
    s.grid.SetCell(2, 0, title);
    std::vector<std::tuple<int, int, int>> changes;  // col, old, new
    // The callback gets the column and its previous width, and the new width is read back from the
    // grid, giving (col, old, new) triples.
    m.SetOnColWidthChanged([&](TStringGrid* g, int col, int old) {
        changes.emplace_back(col, old, g->ColWidth(col));
    });
    s.Show();
    s.Picture();
    // Expected widened width: the title's pixel width plus 10 px of padding.
    const int wanted = s.TextWidth(title) + 10;
    // The first paint keeps the width it drew with and reports 0 -> 40.
    QVERIFY(std::count(changes.begin(), changes.end(), std::make_tuple(2, 0, 40)) == 1);
    // Widening is applied after the paint, so the test polls until the new width arrives.
    QTRY_COMPARE(s.grid.ColWidth(2), wanted);
    s.Picture();
    QVERIFY(std::count(changes.begin(), changes.end(), std::make_tuple(2, 40, wanted)) == 1);
    // A text that fits leaves its column alone.
    QCOMPARE(s.grid.ColWidth(3), 60);
}

void DrawGridCellTest::NarrowCellShortensAndCentresWhatItDraws() {
    Shown s;
    my::DrawGridCellManager m(&s.grid);
    // Vetoes every auto-widen request, so the 50 px column must stay narrow and its text must be
    // shortened instead.
    m.SetOnAutoWidth([](TStringGrid*, int, int, bool& autoWiden) { autoWiden = false; });
    const QString longText = "Длинный текст ячейки";
    s.grid.SetColWidth(1, 50);
    s.grid.SetCell(1, 1, longText);
    s.grid.SetCell(2, 1, "ok");
    std::map<std::pair<int, int>, QPoint> pos;
    const auto key11 = std::make_pair(1, 1);
    const auto key21 = std::make_pair(2, 1);
    m.SetOnBeforeText(
        [&](TStringGrid*, GridCanvas&, int col, int row, uint8_t, const QRect&, int& x, int& y) {
            pos[{col, row}] = QPoint(x, y);
        });
    s.Show();
    const QImage img = s.Picture();
    QCOMPARE(s.grid.ColWidth(1), 50);  // not widened
    // Processing queued events shows that no deferred widening was pending either.
    QCoreApplication::processEvents();
    QCOMPARE(s.grid.ColWidth(1), 50);

    const QRect cell = s.grid.CellRect(1, 1);
    const QFontMetrics fm(s.grid.font());
    const QString shown = FitTextToWidth(longText, fm, 50);
    QVERIFY(shown.endsWith("..."));
    // The shortened text keeps at least 3 px spare: the kept prefix plus the ellipsis plus 3 must
    // fit in 50.
    QVERIFY(fm.horizontalAdvance(shown.chopped(3)) + fm.horizontalAdvance("...") + 3 <= 50);
    // Centring rule: for example, a 44 px shortened text in the 50 px cell gives x = cell.x() + 3.
    QCOMPARE(pos[key11].x(), cell.x() + (50 - fm.horizontalAdvance(shown)) / 2);
    QVERIFY(pos[key11].x() >= cell.x());
    // The picture of the cell is the shortened text at that place (lines left out).
    QImage expected(cell.size(), QImage::Format_ARGB32);
    expected.fill(Qt::white);
    {
        QPainter p(&expected);
        p.setFont(s.grid.font());
        p.setPen(Qt::black);
        // The hook's y is the text's top, so the baseline is y plus the font's ascent, and both
        // coordinates are made relative to the cell.
        p.drawText(QPoint(pos[key11].x() - cell.x(), pos[key11].y() - cell.y() + fm.ascent()),
                   shown);
    }
    // Leaves out the 1 px edge where grid lines may be drawn.
    const QRect inner(1, 1, cell.width() - 2, cell.height() - 2);
    QCOMPARE(img.copy(inner.translated(cell.topLeft())).convertToFormat(QImage::Format_ARGB32),
             expected.copy(inner));
    // A text narrower than its cell is drawn unchanged, centred.
    QCOMPARE(pos[key21].x(), s.grid.CellRect(2, 1).x() + (60 - fm.horizontalAdvance("ok")) / 2);
}

void DrawGridCellTest::DrawDataLookupAndFixedColour() {
    Shown s;
    my::DrawGridCellManager m(&s.grid);
    // Row draw data colours every cell of row 2, including its fixed column, as the checks below
    // show.
    m.RowDrawData(2).brush->SetColor(FromBgr(0xDDDDDD));
    // Cell draw data overrides the row's brush, for cell (3, 2) only.
    m.CellDrawData(3, 2).brush->SetColor(FromBgr(0x0000FF));
    m.RowDrawData(3).font->SetColor(FromBgr(0xFF0000));
    s.grid.SetCell(1, 3, "███");
    s.Show();
    const QImage img = s.Picture();
    auto inside = [&](int col, int row) { return s.grid.CellRect(col, row).center(); };
    QCOMPARE(img.pixelColor(inside(1, 2)), FromBgr(0xDDDDDD));
    QCOMPARE(img.pixelColor(inside(4, 2)), FromBgr(0xDDDDDD));
    // FromBgr treats the low byte as red, as this check and the blue font check below both show.
    QCOMPARE(img.pixelColor(inside(3, 2)), QColor(255, 0, 0));  // the cell's own data wins
    QCOMPARE(img.pixelColor(inside(0, 2)), FromBgr(0xDDDDDD));  // row data over fixed colour
    QCOMPARE(img.pixelColor(inside(0, 1)), QColor(0xF0, 0xF0, 0xF0));
    QCOMPARE(img.pixelColor(inside(2, 0)), QColor(0xF0, 0xF0, 0xF0));
    QCOMPARE(img.pixelColor(inside(2, 1)), QColor(Qt::white));
    QCOMPARE(img.pixelColor(inside(1, 3)), QColor(0, 0, 255));  // row font colour, blue
    // Erasing drops the row's entry entirely, so the next paint falls back to the grid's white.
    m.EraseRowDrawData(2);
    QVERIFY(!m.HasRowDrawData(2));
    QCOMPARE(s.Picture().pixelColor(inside(1, 2)), QColor(Qt::white));
}

void DrawGridCellTest::OnlyLastVisibleColumnAndRowCloseTheTable() {
    Shown s;
    my::DrawGridCellManager m(&s.grid);
    // Zero width hides columns 3 and 4, which makes column 2 the last visible one.
    s.grid.SetColWidth(3, 0);
    s.grid.SetColWidth(4, 0);
    s.Show();
    const QImage img = s.Picture();
    const QRect c2 = s.grid.CellRect(2, 2);
    const QRect c1 = s.grid.CellRect(1, 2);
    const int midY = c2.center().y();
    // Each cell draws its left line; the right edge of column 2 closes the table.
    QCOMPARE(img.pixelColor(c2.left(), midY), kLine);
    QCOMPARE(img.pixelColor(c2.right(), midY), kLine);
    // Inner columns draw no right line of their own.
    QCOMPARE(img.pixelColor(c1.right(), midY), QColor(Qt::white));
    QCOMPARE(img.pixelColor(c2.right() + 1, midY), QColor(Qt::white));  // nothing beyond
    // The last row closes at the bottom; the rows above have only their top lines.
    const QRect last = s.grid.CellRect(2, 4);
    QCOMPARE(img.pixelColor(last.center().x(), last.bottom()), kLine);
    QCOMPARE(img.pixelColor(c2.center().x(), c2.bottom()), QColor(Qt::white));
    QCOMPARE(img.pixelColor(c2.center().x(), c2.top()), kLine);
}

void DrawGridCellTest::FullRowCentresTheFirstCellsText() {
    Shown s;
    my::DrawGridCellManager m(&s.grid);
    // With no fixed columns, every cell of row 3 is an ordinary cell that can belong to the merged
    // row.
    s.grid.SetFixedCols(0);
    // Row 3 is drawn as one merged cell across all columns, showing column 0's text.
    m.AddFullRow(3);
    s.grid.SetCell(0, 3, "итог");
    s.grid.SetCell(2, 3, "не видно");
    std::map<int, std::pair<QPoint, uint8_t>> seen;
    m.SetOnBeforeText([&](TStringGrid*, GridCanvas&, int col, int row, uint8_t flags,
                          const QRect& drawRect, int& x, int& y) {
        if (row != 3) return;
        seen[col] = {QPoint(x, y), flags};
        // Every column of the full row receives the whole row's rectangle: 5 x 60 = 300 px wide
        // and 22 px high.
        QCOMPARE(drawRect, QRect(0, s.grid.CellRect(0, 3).y(), 5 * 60, 22));
    });
    bool widened = false;
    m.SetOnAutoWidth([&](TStringGrid*, int, int row, bool& autoWiden) {
        if (row == 3) widened = widened || autoWiden;
    });
    s.Show();
    const QImage img = s.Picture();
    QCOMPARE(int(seen.size()), 5);
    QVERIFY(!widened);  // merged cells never widen their columns
    // For example, a 30 px text gives x = (300 - 30) / 2 = 135, the same in all five calls.
    const int x = (5 * 60 - s.TextWidth("итог")) / 2;
    for (const auto& [col, pf] : seen) {
        QCOMPARE(pf.first.x(), x);
        QVERIFY(pf.second & my::cfMerged);
    }
    // The text sits in the middle of the row (column 2), not in column 0.
    const QRect r0 = s.grid.CellRect(0, 3).adjusted(1, 1, -1, -1);
    const QRect r2 = s.grid.CellRect(2, 3).adjusted(1, 1, -1, -1);
    QVERIFY(!HasInk(img, r0, Qt::white));
    // Column 2 covers 120..180 of the 300 px row, so the centred text lands there.
    QVERIFY(HasInk(img, r2, Qt::white));
}

void DrawGridCellTest::HotCellAndBorderHook() {
    Shown s;
    my::DrawGridCellManager m(&s.grid);
    bool underlined = false;
    uint8_t hotFlags = 0;
    m.SetOnBeforeText([&](TStringGrid*, GridCanvas& canvas, int col, int row, uint8_t flags,
                          const QRect&, int&, int&) {
        if (col == 2 && row == 2) {
            underlined = canvas.Font().underline();
            hotFlags = flags;
        }
    });
    // Returning false suppresses one side of a cell's border; side 1 is the left line, as the
    // pixel checks confirm.
    m.SetOnDrawBorder([](TStringGrid*, int col, int, uint8_t, const QRect&, int side) {
        return !(col == 2 && side == 1);  // column 2 without its left line
    });
    // The hot cell is set before painting, so its text gets an underlined font and the cfHot flag.
    m.SetHotCell(2, 2);
    QCOMPARE(m.HotCell(), std::make_pair(2, 2));
    s.Show();
    const QImage img = s.Picture();
    QVERIFY(underlined);
    QVERIFY(hotFlags & my::cfHot);
    const QRect c = s.grid.CellRect(2, 2);
    QCOMPARE(img.pixelColor(c.left(), c.center().y()), QColor(Qt::white));
    QCOMPARE(img.pixelColor(c.center().x(), c.top()), kLine);  // the top line is still there
    // Column 3's left line still closes column 2 on the right.
    QCOMPARE(img.pixelColor(c.right() + 1, c.center().y()), kLine);
}

void DrawGridCellTest::HotTrackingFollowsTheMouse() {
    Shown s;
    // The second argument turns on hot tracking of the mouse.
    my::DrawGridCellManager m(&s.grid, true);
    s.Show();
    QWidget* vp = s.grid.viewport();
    const QPoint at = s.grid.CellRect(3, 2).center();
    QMouseEvent move(QEvent::MouseMove, QPointF(at), vp->mapToGlobal(QPointF(at)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    // Sending the event straight to the viewport avoids depending on the real cursor position.
    QApplication::sendEvent(vp, &move);
    QCOMPARE(m.HotCell(), std::make_pair(3, 2));
    uint8_t flags = 0;
    // The hook is installed after the move, so it sees the hot flag on the next paint.
    m.SetOnBeforeText(
        [&](TStringGrid*, GridCanvas&, int col, int row, uint8_t f, const QRect&, int&, int&) {
            if (col == 3 && row == 2) flags = f;
        });
    s.Picture();
    QVERIFY(flags & my::cfHot);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(vp, &leave);
    // (-1, -1) means there is no hot cell.
    QCOMPARE(m.HotCell(), std::make_pair(-1, -1));
}

void DrawGridCellTest::RegistryFindsTheManagerWhileItLives() {
    TStringGrid a;
    TStringGrid b;
    auto ma = std::make_unique<my::DrawGridCellManager>(&a);
    // The registry maps a grid to its live manager; get() exposes the stored pointer.
    QCOMPARE(my::FindDrawGridCellManager(&a).get(), ma.get());
    try {
        my::FindDrawGridCellManager(&b);
        QFAIL("a grid without a manager was found");
    } catch (const MyExceptionPtr& e) {
        // The thrown message carries the text of the failed lookup condition.
        QVERIFY(QString::fromStdString(e->GetMsg()).contains("i!=e"));
    }
    // Destroying the manager removes its registry entry.
    ma.reset();
    QVERIFY_THROWS_EXCEPTION(MyExceptionPtr, my::FindDrawGridCellManager(&a));
    // The grid's hook outlives the manager harmlessly.
    a.resize(200, 100);
    // Grabbing runs a paint through the hook the grid still holds.
    a.grab();
}

QTEST_MAIN(DrawGridCellTest)
#include "draw_grid_cell_test.moc"
