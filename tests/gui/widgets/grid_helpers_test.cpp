/*
 * Tests the free helpers around the string grid: selection to text, a copy menu item with Ctrl+C,
 * hiding and showing rows and columns, row marks kept as row draw data, and column widths saved as
 * text. Fill names every cell by column letter and row number, so expected strings can be written
 * by hand. The last test paints a scrolled event table, saves it as an image and checks two
 * properties of the picture.
 */
#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QMenu>
#include <QScrollBar>
#include <QtTest>

#include "frame/my_exception.h"
#include "widgets/bgr_color.h"
#include "widgets/draw_grid_cell.h"
#include "widgets/grid_helpers.h"
#include "widgets/string_grid.h"

namespace {

// Cell (c, r) holds the letter 'a' + c followed by r; for example, (1, 2) holds "b2".
void Fill(TStringGrid& g, int cols, int rows) {
    g.SetColCount(cols);
    g.SetRowCount(rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) g.SetCell(c, r, QString("%1%2").arg(QChar('a' + c)).arg(r));
}

}  // namespace

class GridHelpersTest : public QObject {
    Q_OBJECT

private slots:
    void SelectionTextLeavesHiddenOut_data();
    void SelectionTextLeavesHiddenOut();
    void CopyItemPutsTheSelectionOnTheClipboard();
    void ShownColumnGetsTheDefaultWidth();
    void ToggleRowMarks();
    void ColumnWidthsText();
    void Screenshot();
};

void GridHelpersTest::SelectionTextLeavesHiddenOut_data() {
    QTest::addColumn<int>("hideCol");
    QTest::addColumn<int>("hideRow");
    QTest::addColumn<QString>("expected");
    // Selects columns and rows 1..3, with tabs inside a row and newlines between rows; hidden
    // columns and rows are skipped.
    QTest::newRow("all shown") << -1 << -1 << "b1\tc1\td1\nb2\tc2\td2\nb3\tc3\td3";
    QTest::newRow("middle column hidden") << 2 << -1 << "b1\td1\nb2\td2\nb3\td3";
    QTest::newRow("row hidden") << -1 << 2 << "b1\tc1\td1\nb3\tc3\td3";
    QTest::newRow("last column and row hidden") << 3 << 3 << "b1\tc1\nb2\tc2";
}

void GridHelpersTest::SelectionTextLeavesHiddenOut() {
    QFETCH(int, hideCol);
    QFETCH(int, hideRow);
    QFETCH(QString, expected);
    TStringGrid g;
    Fill(g, 5, 5);
    if (hideCol >= 0) SetColVisible(&g, hideCol, false);
    if (hideRow >= 0) SetRowVisible(&g, hideRow, false);
    QCOMPARE(SelectionText(&g, 1, 3, 1, 3), expected);
    // Row 0 is included like any other row.
    QCOMPARE(SelectionText(&g, 0, 1, 0, 0), QString("a0\tb0"));
}

void GridHelpersTest::CopyItemPutsTheSelectionOnTheClipboard() {
    QWidget window;
    auto* g = new TStringGrid(&window);
    g->setObjectName("grd1");
    Fill(*g, 4, 4);
    // Afterwards the grid has a popup menu that holds just this action.
    QAction* item = AddCopyMenuItem(g);
    QVERIFY(g->PopupMenu());
    QCOMPARE(g->PopupMenu()->actions().size(), qsizetype(1));
    QCOMPARE(item->text(), QString("Копировать"));
    QCOMPARE(item->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_C));
    // The action is registered against its grid, which tells the trigger what to copy.
    QCOMPARE(my::Grd::MenuToGrdMap().at(item).data(), g);
    g->SetSelection({1, 1, 2, 2});
    QGuiApplication::clipboard()->clear();
    item->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("b1\tc1\nb2\tc2"));
    // Ctrl+C in the grid, without the menu.
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    g->setFocus();
    g->SetSelection({2, 2, 3, 3});
    QGuiApplication::clipboard()->clear();
    // The same shortcut works from the focused grid.
    QTest::keyClick(g, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("c2\td2\nc3\td3"));
    delete item;
    // Deleting the action also removes its map entry.
    QVERIFY(!my::Grd::MenuToGrdMap().count(item));
}

void GridHelpersTest::ShownColumnGetsTheDefaultWidth() {
    TStringGrid g;
    Fill(g, 4, 4);
    g.SetDefaultColWidth(40);
    g.SetColWidth(2, 120);
    // Hides the column; showing it again gives the default width, not the 120 px it had.
    SetColVisible(&g, 2, false);
    QVERIFY(!IsColVisible(&g, 2));
    SetColVisible(&g, 2, true);
    QCOMPARE(g.ColWidth(2), 40);
    g.SetColWidth(3, 90);
    SetColVisible(&g, 3, true);  // already visible: width kept
    QCOMPARE(g.ColWidth(3), 90);
    g.SetDefaultRowHeight(25);
    g.SetRowHeight(1, 50);
    SetRowVisible(&g, 1, true);  // rows take the default height every time
    QCOMPARE(g.RowHeight(1), 25);
    SetRowVisible(&g, 1, false);
    QVERIFY(!IsRowVisible(&g, 1));
}

void GridHelpersTest::ToggleRowMarks() {
    TStringGrid g;
    Fill(g, 4, 7);
    my::DrawGridCellManager m(&g);
    // Marks are stored as row draw data, so a manager must exist.
    SetRowMarked(&g, 3, true);
    m.RowDrawData(5).brush->SetColor(FromBgr(0x00FFFF));  // the owner's own colour
    g.SetSelection({1, 2, 3, 4});
    ::ToggleRowMarks(&g);
    for (int r = 2; r <= 4; ++r) QVERIFY(IsRowMarked(&g, r));
    QVERIFY(!IsRowMarked(&g, 1));
    ::ToggleRowMarks(&g);
    for (int r = 2; r <= 4; ++r) QVERIFY(!IsRowMarked(&g, r));
    // Unmarking removes the row's draw data, not just its colour.
    QVERIFY(!m.HasRowDrawData(3));
    // Asking about a row never creates or removes draw data.
    QVERIFY(!IsRowMarked(&g, 5));
    QVERIFY(m.HasRowDrawData(5));
    QVERIFY(!IsRowMarked(&g, 6));
    QVERIFY(!m.HasRowDrawData(6));
    TStringGrid bare;
    // Without a manager, the query throws.
    QVERIFY_THROWS_EXCEPTION(MyExceptionPtr, IsRowMarked(&bare, 1));
}

void GridHelpersTest::ColumnWidthsText() {
    TStringGrid g;
    g.SetColCount(3);
    g.SetColWidth(0, 64);
    g.SetColWidth(1, 0);
    g.SetColWidth(2, 120);
    // Each width is followed by one space, including the hidden 0-width column.
    QCOMPARE(ColWidthsToText(&g), QString("64 0 120 "));
    TStringGrid h;
    h.SetColCount(3);
    ColWidthsFromText(&h, ColWidthsToText(&g));
    QCOMPARE(ColWidthsToText(&h), QString("64 0 120 "));
    // Fewer numbers than columns leave the remaining widths unchanged.
    ColWidthsFromText(&h, "80 90");
    QCOMPARE(ColWidthsToText(&h), QString("80 90 120 "));
    ColWidthsFromText(&h, " 30\t31 x 33 34 35");  // stops at the first non-number
    QCOMPARE(ColWidthsToText(&h), QString("30 31 120 "));
    // Empty text changes nothing.
    ColWidthsFromText(&h, "");
    QCOMPARE(ColWidthsToText(&h), QString("30 31 120 "));
}

void GridHelpersTest::Screenshot() {
    // An event table as the main window draws it: titles widen their columns, other texts are
    // shortened and placed 3 px from the left, row 3 marked, the body scrolled.
    TStringGrid g;
    g.setObjectName("grdEvt");
    QFont f("Liberation Sans");
    f.setPixelSize(18);
    g.setFont(f);
    g.SetColCount(8);
    g.SetRowCount(60);
    g.SetDefaultColWidth(40);
    g.SetDefaultRowHeight(25);
    my::DrawGridCellManager m(&g);
    // Only the title row may widen its column.
    m.SetOnAutoWidth([](TStringGrid*, int, int row, bool& autoWiden) { autoWiden = row == 0; });
    m.SetOnBeforeText([](TStringGrid* grid, GridCanvas& canvas, int col, int row, uint8_t flags,
                         const QRect& r, int& x, int&) {
        if (col == 0 || row == 0) {
            canvas.SetBrushColor(grid->FixedColor());
            canvas.SetFontColor(FromBgr(0x800000));
        }
        if (flags & my::cfSelected) {
            canvas.SetBrushColor(FromBgr(0xB9FDF8));
            canvas.SetFontColor(FromBgr(0x800000));
        }
        // Body texts start 3 px from the cell's left edge instead of being centred.
        if (row != 0) x = r.x() + 3;
    });
    const QStringList titles = {"№",       "Дата",        "Время",    "Канал 1",
                                "Канал 2", "Температура", "Давление", "Включение"};
    for (int c = 0; c < titles.size(); ++c) g.SetCell(c, 0, titles[c]);
    for (int r = 1; r < 60; ++r) {
        g.SetCell(0, r, QString::number(r));
        g.SetCell(1, r, QString("%1.07.13").arg(10 + r % 20));
        g.SetCell(2, r, QString("14:%1").arg(r % 60, 2, 10, QChar('0')));
        g.SetCell(3, r, QString::number(12.5 + r, 'f', 2));
        g.SetCell(4, r, QString::number(0.25 * r, 'f', 3));
        g.SetCell(5, r, "23,4");
        g.SetCell(6, r, "101,3");
        g.SetCell(7, r, r % 4 ? "" : "*");
    }
    g.SetCell(4, 6, "очень длинный текст ячейки");
    g.resize(700, 330);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    g.grab();
    // The title of column 5 is wider than 40 px, so it is widened after the first paint.
    QTRY_VERIFY(g.ColWidth(5) > 40);  // widened after the first paint
    // Scrolls the body down by three 25 px rows.
    g.verticalScrollBar()->setValue(3 * 25);
    SetRowMarked(&g, 6, true);
    g.SetSelection({2, 8, 4, 9});
    const QImage img = g.grab().toImage();
    // The target folder comes from an environment variable and defaults to the temporary folder.
    const QString dir = qEnvironmentVariable("ZELMAR_SCREENSHOTS", QDir::tempPath());
    QDir().mkpath(dir);
    QVERIFY(img.save(dir + "/string_grid.png"));
    // The marked row's background and the frozen title row in the picture.
    const QPoint marked = g.viewport()->mapTo(&g, g.CellRect(3, 6).bottomRight() - QPoint(2, 2));
    QCOMPARE(img.pixelColor(marked), FromBgr(0xDDDDDD));
    // The fixed title row stays at the top even though the body is scrolled.
    QCOMPARE(g.CellRect(3, 0).top(), 0);
}

QTEST_MAIN(GridHelpersTest)
#include "grid_helpers_test.moc"
