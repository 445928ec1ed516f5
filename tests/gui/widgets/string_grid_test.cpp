/*
 * Tests a string grid widget: cell texts across changes of size, hidden zero-size columns and
 * rows, scrolling with a fixed title row and number column, the rules for the current cell and
 * selection, the in-place editor and its hooks, keys, mouse resizing and reporting, hints, and
 * failures in the draw hook. Each test builds its own grid. Cells are addressed column first, then
 * row. Hooks set through the SetOn... methods are called by the grid from its key, selection, edit
 * and paint handling, and tests that need focus, painting or real events show the grid and wait
 * until it is exposed before sending anything.
 */
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolTip>
#include <QtTest>

#include "frame/my_exception.h"
#include "support/test_support.h"
#include "widgets/string_grid.h"

class StringGridTest : public QObject {
    Q_OBJECT

private slots:
    void TextsSurviveCountChanges();
    void ZeroSizeHidesAndLastVisibleFollows();
    void FixedBandsStayWhileBodyScrolls();
    void SelectionNeverHoldsFixedCells();
    void TypedKeyOpensOwnEditorAndCommits();
    void EditTextHookTakesTheCellOver();
    void KeyDownHookSwallowsKeys();
    void MouseOnFixedCellsResizesAndReports();
    void HintShownOnlyWhenSwitchedOn();
    void FailingDrawHookIsShownOnceAfterThePaint();
};

// Growing keeps every text and adds empty cells; shrinking drops the cells outside the new size.
// Reading or writing outside the grid fails quietly.
void StringGridTest::TextsSurviveCountChanges() {
    TStringGrid g;
    g.SetColCount(3);
    g.SetRowCount(3);
    g.SetCell(0, 0, "№");
    g.SetCell(2, 2, "конец");
    g.SetCellUtf8(1, 1, "середина, длинный текст без короткой строки");
    g.SetColCount(4);
    QCOMPARE(g.Cell(0, 0), QString("№"));
    QCOMPARE(g.Cell(2, 2), QString("конец"));
    QCOMPARE(g.Cell(1, 1), QString("середина, длинный текст без короткой строки"));
    QCOMPARE(g.Cell(3, 2), QString());
    g.SetColCount(2);
    g.SetRowCount(2);
    QCOMPARE(g.Cell(1, 1), QString("середина, длинный текст без короткой строки"));
    QCOMPARE(g.Cell(2, 2), QString());  // outside: empty, no failure
    g.SetCell(5, 5, "x");               // outside: ignored
    QCOMPARE(g.ColCount(), 2);
    QCOMPARE(g.RowCount(), 2);
}

// A size of 0 hides a column or row. LastVisibleCol is the highest index with a nonzero width:
// with columns 3 and 4 at 0 it is 2, and giving 4 a width of 25 makes it 4 again although 3 stays
// hidden.
void StringGridTest::ZeroSizeHidesAndLastVisibleFollows() {
    TStringGrid g;
    g.SetColCount(5);
    g.SetDefaultColWidth(40);
    QCOMPARE(g.ColWidth(3), 40);
    g.SetColWidth(4, 0);
    g.SetColWidth(3, 0);
    QCOMPARE(g.ColWidth(4), 0);
    QCOMPARE(g.LastVisibleCol(), 2);
    g.SetColWidth(4, 25);
    QCOMPARE(g.ColWidth(4), 25);
    QCOMPARE(g.LastVisibleCol(), 4);
    g.SetRowHeight(4, 0);
    QCOMPARE(g.RowHeight(4), 0);
    QCOMPARE(g.LastVisibleRow(), 3);
    // Column 3 has zero width, so each of its cells has an empty rectangle.
    QVERIFY(g.CellRect(3, 1).isEmpty());
}

// Scrolls the body by 200 pixels across and 5000 down while row 0 and column 0 stay put. Worked:
// column 3 starts at 150 − 200 = −50, row 300 at 6000 − 5000 = 1000, and the point (60, 30) maps
// to column 260 / 50 = 5 and row 5030 / 20 = 251.
void StringGridTest::FixedBandsStayWhileBodyScrolls() {
    TStringGrid g;
    g.resize(300, 200);
    g.SetColCount(20);
    g.SetRowCount(1000);
    g.SetDefaultRowHeight(20);
    g.SetDefaultColWidth(50);
    g.SetFixedColor(QColor(255, 0, 0));
    g.SetColor(QColor(255, 255, 255));
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    g.verticalScrollBar()->setValue(5000);
    g.horizontalScrollBar()->setValue(200);
    QCOMPARE(g.CellRect(0, 0).topLeft(), QPoint(0, 0));
    QCOMPARE(g.CellRect(3, 0).top(), 0);
    QCOMPARE(g.CellRect(3, 0).left(), 3 * 50 - 200);
    QCOMPARE(g.CellRect(0, 300).left(), 0);
    QCOMPARE(g.CellRect(0, 300).top(), 300 * 20 - 5000);
    int col = -1;
    int row = -1;
    // The point (10, 10) lies in the fixed corner, which does not scroll, so it maps to cell (0,
    // 0).
    QVERIFY(g.MouseToCell(QPoint(10, 10), col, row));
    QCOMPARE(col, 0);
    QCOMPARE(row, 0);
    QVERIFY(g.MouseToCell(QPoint(60, 30), col, row));
    QCOMPARE(col, (60 + 200) / 50);
    QCOMPARE(row, (30 + 5000) / 20);
    // The picture: the title row and the number column are still painted in the fixed colour.
    const QImage img = g.viewport()->grab().toImage();
    // The four pixels sample the corner, the title row, the number column and the body; only the
    // body is painted in the plain cell colour.
    QCOMPARE(img.pixelColor(25, 10), QColor(255, 0, 0));
    QCOMPARE(img.pixelColor(200, 10), QColor(255, 0, 0));
    QCOMPARE(img.pixelColor(25, 150), QColor(255, 0, 0));
    QCOMPARE(img.pixelColor(200, 150), QColor(255, 255, 255));
}

// The first current cell is (1, 1), the first cell outside the fixed bands. A selection that
// reaches into them is cut back to column 1 and row 1. A fixed cell is refused as the current
// cell, and setting a current cell narrows the selection to that one cell.
void StringGridTest::SelectionNeverHoldsFixedCells() {
    TStringGrid g;
    g.SetColCount(6);
    g.SetRowCount(6);
    QCOMPARE(g.Col(), 1);
    QCOMPARE(g.Row(), 1);
    QCOMPARE(g.Selection(), (GridRect{1, 1, 1, 1}));
    g.SetSelection({0, 0, 3, 4});
    QCOMPARE(g.Selection(), (GridRect{1, 1, 3, 4}));
    g.SetCurrentCell(0, 2);  // fixed: refused
    QCOMPARE(g.Col(), 1);
    g.SetCurrentCell(4, 2);
    QCOMPARE(g.Selection(), (GridRect{4, 2, 4, 2}));
    bool asked = false;
    // The select hook can veto a move by clearing the flag: (5, 5) is refused, so the column stays
    // 4, while (5, 4) is accepted.
    g.SetOnSelectCell([&](TStringGrid*, int col, int row, bool& can) {
        asked = true;
        can = !(col == 5 && row == 5);
    });
    g.SetCurrentCell(5, 5);
    QVERIFY(asked);
    QCOMPARE(g.Col(), 4);
    g.SetCurrentCell(5, 4);
    QCOMPARE(g.Col(), 5);
}

// A typed key on the current cell (1, 1) opens the grid's editor, a line edit named
// "gridCellEditor", holding only the typed character in place of the old text. Return then commits
// "75" and closes the editor; QTRY_COMPARE keeps processing events until the text arrives.
void StringGridTest::TypedKeyOpensOwnEditorAndCommits() {
    TStringGrid g;
    g.SetColCount(3);
    g.SetRowCount(3);
    g.SetCell(1, 1, "старое");
    g.SetEditing(true);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    g.setFocus();
    QTest::keyClick(&g, Qt::Key_7, Qt::NoModifier);
    QVERIFY(g.IsEditorMode());
    auto* editor = g.findChild<QLineEdit*>("gridCellEditor");
    QVERIFY(editor);
    QCOMPARE(editor->text(), QString("7"));
    QTest::keyClick(editor, Qt::Key_5);
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(g.Cell(1, 1), QString("75"));
    QVERIFY(!g.IsEditorMode());
}

// A get-edit-text hook that returns true handles the edit itself: no editor is made. During a
// key-started edit EditStartKey is set, and the letter is not used to move the current cell.
void StringGridTest::EditTextHookTakesTheCellOver() {
    TStringGrid g;
    g.SetColCount(3);
    g.SetRowCount(3);
    g.SetCell(2, 1, "v");
    g.SetEditing(true);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    g.SetCurrentCell(2, 1);
    int calls = 0;
    bool hadKey = false;
    g.SetOnGetEditText([&](TStringGrid* grid, int col, int row, QString& value) {
        ++calls;
        hadKey = grid->EditStartKey() != nullptr;
        return col == 2 && row == 1 && value == "v";
    });
    g.setFocus();
    QTest::keyClick(&g, Qt::Key_A);
    QCOMPARE(calls, 1);
    QVERIFY(hadKey);
    QVERIFY(!g.findChild<QLineEdit*>("gridCellEditor"));
    QCOMPARE(g.Col(), 2);  // the typed letter did not start a search that moves the cell
    // Not taken: the grid's editor opens with the text the hook gave.
    g.SetCurrentCell(1, 1);
    // When the hook returns false, the editor opens with whatever text the hook left in the value,
    // even when the edit starts from ShowEditor rather than from a key.
    g.SetOnGetEditText([&](TStringGrid*, int, int, QString& value) {
        value = "из обработчика";
        return false;
    });
    g.ShowEditor();
    auto* editor = g.findChild<QLineEdit*>("gridCellEditor");
    QVERIFY(editor);
    QCOMPARE(editor->text(), QString("из обработчика"));
}

// The key-down hook sees every key first, with the grid as sender, and setting the key to 0 stops
// it. Right moves the current column from 1 to 2; Down is stopped; Up from row 1 would land on the
// fixed row, so the row stays 1.
void StringGridTest::KeyDownHookSwallowsKeys() {
    TStringGrid g;
    g.SetColCount(4);
    g.SetRowCount(4);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    g.setFocus();
    std::vector<int> keys;
    g.SetOnKeyDown([&](QWidget* sender, KeyDownEvent& e) {
        QCOMPARE(sender, static_cast<QWidget*>(&g));
        keys.push_back(e.key);
        if (e.key == Qt::Key_Down) e.key = 0;
    });
    QTest::keyClick(&g, Qt::Key_Right);
    QTest::keyClick(&g, Qt::Key_Down);
    QCOMPARE(keys, (std::vector<int>{Qt::Key_Right, Qt::Key_Down}));
    QCOMPARE(g.Col(), 2);
    QCOMPARE(g.Row(), 1);             // swallowed
    QTest::keyClick(&g, Qt::Key_Up);  // never onto the fixed row
    QCOMPARE(g.Row(), 1);
}

// With no frame, viewport points match cell coordinates. At 50 pixels per column, x = 100 is the
// right edge of column 1 in the title row, so dragging it to 130 widens column 1 to 80 and leaves
// column 2 unchanged.
void StringGridTest::MouseOnFixedCellsResizesAndReports() {
    TStringGrid g;
    g.setFrameShape(QFrame::NoFrame);
    g.SetColCount(4);
    g.SetRowCount(4);
    g.SetDefaultColWidth(50);
    g.SetDefaultRowHeight(20);
    g.SetColSizing(true);
    g.resize(300, 200);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    QWidget* vp = g.viewport();
    QSignalSpy doubleClicks(&g, &TStringGrid::cellDoubleClicked);
    QSignalSpy hovered(&g, &TStringGrid::cellHovered);
    // Dragging the right edge of column 1 in the title row.
    QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(100, 10));
    // The move is built by hand so that its button state shows the left button still held during
    // the drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(130, 10), vp->mapToGlobal(QPointF(130, 10)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(130, 10));
    QCOMPARE(g.ColWidth(1), 80);
    QCOMPARE(g.ColWidth(2), 50);
    // A click on a fixed cell selects nothing; a double click there is reported.
    g.SetCurrentCell(2, 2);
    // After the resize column 2 spans 130 to 180, so (150, 10) is the fixed title cell (2, 0).
    QTest::mouseClick(vp, Qt::LeftButton, {}, QPoint(150, 10));
    QCOMPARE(g.Selection(), (GridRect{2, 2, 2, 2}));
    QTest::mouseDClick(vp, Qt::LeftButton, {}, QPoint(150, 10));
    QCOMPARE(doubleClicks.size(), 1);
    QCOMPARE(doubleClicks[0], (QList<QVariant>{2, 0}));
    // The cell under the mouse, and none once the mouse has left.
    QMouseEvent over(QEvent::MouseMove, QPointF(60, 50), vp->mapToGlobal(QPointF(60, 50)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &over);
    QVERIFY(!hovered.isEmpty());
    // Column 1 now spans 50 to 130, so x = 60 falls in it, and y = 50 falls in row 50 / 20 = 2.
    QCOMPARE(hovered.last(), (QList<QVariant>{1, 2}));  // column 1 is 80 wide now
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(vp, &leave);
    QCOMPARE(hovered.last(), (QList<QVariant>{-1, -1}));
}

// The hint text alone shows nothing on a tooltip event; once hints are switched on the tooltip
// shows exactly that text, and switching them off hides it again. The QTRY macros allow for the
// tooltip's delay.
void StringGridTest::HintShownOnlyWhenSwitchedOn() {
    TStringGrid g;
    g.resize(200, 100);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    g.SetHint("Двойной щелчок по заголовку: видимые столбцы");
    QHelpEvent tip(QEvent::ToolTip, QPoint(20, 20), g.viewport()->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(g.viewport(), &tip);
    QVERIFY(!QToolTip::isVisible());
    g.SetShowHint(true);
    QApplication::sendEvent(g.viewport(), &tip);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), g.Hint());
    g.SetShowHint(false);
    QTRY_VERIFY(!QToolTip::isVisible());
}

// The draw hook throws for every cell painted off screen by grab(). Painting must carry on past
// the failure, show no box while painting, and show exactly one box afterwards from the event
// loop; a second failing paint adds none.
void StringGridTest::FailingDrawHookIsShownOnceAfterThePaint() {
    test::BoxRecorder boxes;
    TStringGrid g;
    g.resize(200, 100);
    int calls = 0;
    g.SetOnDrawCell([&](TStringGrid*, GridCanvas&, int, int, const QRect&, uint8_t) {
        ++calls;
        Raise<MyException>(MY_HERE, "Сбой рисования");
    });
    g.grab();
    QVERIFY(calls > 1);              // the paint went on past the failing cell
    QVERIFY(boxes.Boxes().empty());  // no box inside the paint
    QTRY_COMPARE(boxes.Boxes().size(), size_t(1));
    QCOMPARE(boxes.Boxes()[0].text, std::string("Сбой рисования"));
    g.grab();
    QCoreApplication::processEvents();
    QCOMPARE(boxes.Boxes().size(), size_t(1));  // later failures go to the console only
}

QTEST_MAIN(StringGridTest)
#include "string_grid_test.moc"
