/*
 * Tests the shared cell-editor service, which lets ordinary widgets edit string grid cells.
 * Editors are attached per row, per column or for the whole grid. When the grid opens an editor,
 * the service picks one, places it over the current cell and fills it from the cell. It writes
 * back on Enter or on focus loss, while Esc restores. The EditorWindow fixture provides a 3 x 5
 * grid whose body cells read "col:row", with editing turned on, and detaches everything in its
 * destructor. Other tests check that handlers set before attaching still run and that detaching
 * gives the grid back its own editor.
 */
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <memory>

#include "widgets/grid_cell.h"
#include "widgets/grid_editors.h"

using namespace StringgridControl;

namespace {

// A window with a 3 x 5 grid (title row, no fixed column), three editors and a button.
struct EditorWindow {
    QWidget window;
    // All child widgets are owned and deleted by window.
    TStringGrid* grid = new TStringGrid(&window);
    QLineEdit* edit = new QLineEdit(&window);
    QComboBox* combo = new QComboBox(&window);
    QDateTimeEdit* picker = new QDateTimeEdit(&window);
    QPushButton* button = new QPushButton("Применить", &window);

    EditorWindow() {
        window.resize(400, 260);
        grid->setGeometry(10, 10, 300, 160);
        button->setGeometry(10, 200, 100, 30);
        grid->SetColCount(3);
        grid->SetRowCount(5);
        grid->SetFixedCols(0);
        grid->SetDefaultRowHeight(23);
        grid->SetDefaultColWidth(80);
        for (int r = 1; r < 5; ++r)
            for (int c = 0; c < 3; ++c) grid->SetCell(c, r, QString("%1:%2").arg(c).arg(r));
        combo->addItems({"Да", "Нет"});
        picker->setDisplayFormat("dd.MM.yyyy HH:mm");
        // Turns on grid editing, which every test relies on to open editors.
        SetGridEditing(grid, true);
    }
    // Detaches before the window deletes its children, so the service keeps no entries for these
    // editors.
    ~EditorWindow() { DetachEditorsUnder(&window); }
    bool Show() {
        window.show();
        window.activateWindow();
        // Focus-driven behaviour, such as committing on leaving, needs an active window.
        return QTest::qWaitForWindowActive(&window);
    }
    void OpenAt(int col, int row) {
        grid->SetCurrentCell(col, row);
        grid->setFocus();
        // Sets the current cell and focus first, because the editor is placed over the current
        // cell.
        grid->ShowEditor();
    }
};

}  // namespace

class GridEditorsTest : public QObject {
    Q_OBJECT

private slots:
    void RowThenColumnThenGridEditor();
    void TypedKeyArrivesInTheOpenedEditor();
    void EscRestoresEnterAndLeavingWriteTrimmed();
    void StaleKeyIsNotTypedIntoAMouseOpenedEditor();
    void ComboIsAsWideAsItsText();
    void DatePickerCellKeepsItsDateTime();
    void PreviousHandlersRunAfterTheService();
    void DetachGivesTheGridItsOwnEditing();
};

void GridEditorsTest::RowThenColumnThenGridEditor() {
    EditorWindow w;
    AttachColEditor(w.picker, w.grid, 1);
    AttachRowEditor(w.combo, w.grid, 2);
    // Priority when several editors apply: the row editor, then the column editor, then the
    // grid-wide editor.
    AttachGridEditor(w.edit, w.grid);
    QVERIFY(!w.combo->isVisible() && !w.edit->isVisible() && !w.picker->isVisible());
    QVERIFY(w.Show());
    w.OpenAt(1, 2);  // row 2 has the combo although column 1 has the picker
    QVERIFY(w.combo->isVisible());
    QCOMPARE(CurrentEditGrid(), w.grid);
    // OriginalCellText keeps the cell's text from the moment the editor opened.
    QCOMPARE(OriginalCellText(w.combo), QString("1:2"));
    w.grid->setFocus();
    // Moving focus back to the grid closes the editor; it hides asynchronously, so the check
    // polls.
    QTRY_VERIFY(!w.combo->isVisible());
    w.OpenAt(1, 3);
    QVERIFY(w.picker->isVisible());
    w.grid->setFocus();
    QTRY_VERIFY(!w.picker->isVisible());
    w.OpenAt(2, 4);
    QVERIFY(w.edit->isVisible());
    QCOMPARE(w.edit->text(), QString("2:4"));
    const QRect cell = w.grid->CellRect(2, 4);
    // The editor covers the cell exactly, mapped from viewport to window coordinates.
    QCOMPARE(w.edit->geometry(),
             QRect(w.grid->viewport()->mapTo(&w.window, cell.topLeft()), cell.size()));
    // A widget that never edited a cell gives an empty string.
    QCOMPARE(OriginalCellText(w.button), QString());
}

void GridEditorsTest::TypedKeyArrivesInTheOpenedEditor() {
    EditorWindow w;
    AttachGridEditor(w.edit, w.grid);
    AttachRowEditor(w.combo, w.grid, 3);
    QVERIFY(w.Show());
    w.grid->SetCurrentCell(1, 1);
    w.grid->setFocus();
    // A printable key on the grid opens the editor and passes the key into it.
    QTest::keyClick(w.grid, Qt::Key_7);
    QVERIFY(w.edit->isVisible());
    QTRY_VERIFY(w.edit->hasFocus());
    QCOMPARE(w.edit->text(), QString("7"));  // the typed key replaces the old text
    QTest::keyClick(w.edit, Qt::Key_5);
    QTest::keyClick(w.edit, Qt::Key_Return);
    QCOMPARE(w.grid->Cell(1, 1), QString("75"));
    // A letter typed over a list picks the item that starts with it.
    w.grid->SetCurrentCell(0, 3);
    // The event carries both a key code and text; the combo selects the first item that starts
    // with the typed letter.
    QKeyEvent typed(QEvent::KeyPress, 0x041D, Qt::NoModifier, "Н");  // Cyrillic capital EN
    QApplication::sendEvent(w.grid, &typed);
    QVERIFY(w.combo->isVisible());
    QCOMPARE(w.combo->currentText(), QString("Нет"));
}

void GridEditorsTest::EscRestoresEnterAndLeavingWriteTrimmed() {
    EditorWindow w;
    AttachGridEditor(w.edit, w.grid);
    QVERIFY(w.Show());
    w.OpenAt(1, 1);
    QTRY_VERIFY(w.edit->hasFocus());
    w.edit->setText("новое");
    // Esc restores the original text and is consumed by the edit.
    QTest::keyClick(w.edit, Qt::Key_Escape);
    QVERIFY(!w.edit->isVisible());
    QCOMPARE(w.grid->Cell(1, 1), QString("1:1"));
    QTRY_VERIFY(w.grid->hasFocus());
    QVERIFY(w.window.isVisible());  // Esc ended the edit, not the window

    w.OpenAt(1, 2);
    QTRY_VERIFY(w.edit->hasFocus());
    // Enter writes the trimmed text, so "  42 " becomes "42".
    w.edit->setText("  42 ");
    QTest::keyClick(w.edit, Qt::Key_Enter);
    QCOMPARE(w.grid->Cell(1, 2), QString("42"));
    QVERIFY(!w.edit->isVisible());

    w.OpenAt(2, 3);
    QTRY_VERIFY(w.edit->hasFocus());
    w.edit->setText("\tпо краям  ");
    // Losing focus also commits, trimming tabs and spaces at both ends.
    w.button->setFocus(Qt::MouseFocusReason);  // leaving the editor
    QTRY_COMPARE(w.grid->Cell(2, 3), QString("по краям"));
    QVERIFY(!w.edit->isVisible());
}

void GridEditorsTest::StaleKeyIsNotTypedIntoAMouseOpenedEditor() {
    EditorWindow w;
    AttachGridEditor(w.edit, w.grid);
    QVERIFY(w.Show());
    w.grid->SetCurrentCell(1, 1);
    w.grid->setFocus();
    // Delete is recorded as the grid's last key even though it opens nothing.
    QTest::keyClick(w.grid, Qt::Key_Delete);  // starts no edit, but is the grid's last key
    const QPoint at = w.grid->CellRect(1, 1).center();
    // A double click as the window system delivers it: press, release, double click, release.
    QTest::mouseClick(w.grid->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(w.grid->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(w.grid->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QVERIFY(w.edit->isVisible());
    // Opening by mouse must not replay that stale key, so the cell's own text is shown.
    QCOMPARE(w.edit->text(), QString("1:1"));
}

void GridEditorsTest::ComboIsAsWideAsItsText() {
    EditorWindow w;
    AttachRowEditor(w.combo, w.grid, 1);
    w.combo->setEditable(true);
    w.grid->SetColWidth(1, 40);
    QVERIFY(w.Show());
    const QFontMetrics fm(w.grid->font());
    const QString wide = "Шестьдесят";
    w.grid->SetCell(1, 1, wide);
    w.OpenAt(1, 1);
    // Width rule: max(cell width, text width + 5); the 40 px column is too narrow for this text.
    QCOMPARE(w.combo->width(), std::max(40, fm.horizontalAdvance(wide) + 5));
    QVERIFY(w.combo->width() > 40);
    w.grid->setFocus();
    QTRY_VERIFY(!w.combo->isVisible());
    w.grid->SetCell(2, 1, "Да");
    w.OpenAt(2, 1);
    // Column 2 keeps the default 80 px, which is wider than "Да" plus 5.
    QCOMPARE(w.combo->width(), 80);  // the cell's width when the text is narrower
}

void GridEditorsTest::DatePickerCellKeepsItsDateTime() {
    EditorWindow w;
    AttachColEditor(w.picker, w.grid, 2);
    QVERIFY(w.Show());
    const QDateTime before = QDateTime::currentDateTime();
    w.OpenAt(2, 1);
    QVERIFY(w.picker->isVisible());
    // A cell with no stored date opens at the current time; one second of slack covers a clock
    // tick.
    QVERIFY(w.picker->dateTime() >= before.addSecs(-1));  // no date yet: now
    const QDateTime chosen(QDate(2013, 3, 12), QTime(10, 15));
    w.picker->setDateTime(chosen);
    w.grid->setFocus();
    QTRY_VERIFY(!w.picker->isVisible());
    // The value is written to the cell in the picker's display format.
    QCOMPARE(w.grid->Cell(2, 1), QString("12.03.2013 10:15"));
    // The exact date-time is also stored for each cell, and reopening cell (2, 1) below gets it
    // back.
    QCOMPARE(Ctrl2DtT::Instance().CellDateTime(w.grid, 2, 1), chosen);
    w.OpenAt(2, 2);
    w.picker->setDateTime(QDateTime(QDate(2020, 1, 1), QTime(0, 0)));
    w.grid->setFocus();
    QTRY_VERIFY(!w.picker->isVisible());
    w.OpenAt(2, 1);
    QCOMPARE(w.picker->dateTime(), chosen);
}

void GridEditorsTest::PreviousHandlersRunAfterTheService() {
    EditorWindow w;
    std::vector<QString> seen;
    // Installed before attaching; the service chains these handlers and runs them after its own
    // work.
    SetExitHandler(w.edit, [&](QWidget*) { seen.push_back("exit " + w.grid->Cell(1, 1)); });
    SetKeyDownHandler(w.edit, [&](QWidget*, KeyDownEvent& e) {
        if (e.key == Qt::Key_Escape) seen.push_back("esc " + w.grid->Cell(1, 2));
    });
    int gridKeys = 0;
    w.grid->SetOnKeyDown([&](QWidget*, KeyDownEvent&) { ++gridKeys; });
    AttachGridEditor(w.edit, w.grid);
    QVERIFY(w.Show());
    w.OpenAt(1, 1);
    QTRY_VERIFY(w.edit->hasFocus());
    w.edit->setText("x");
    w.grid->setFocus();
    QTRY_COMPARE(seen.size(), size_t(1));
    QCOMPARE(seen[0], QString("exit x"));  // written before the old handler ran
    w.OpenAt(1, 2);
    QTRY_VERIFY(w.edit->hasFocus());
    w.edit->setText("y");
    QTest::keyClick(w.edit, Qt::Key_Escape);
    QCOMPARE(seen.size(), size_t(2));  // Esc: no exit reaction
    QCOMPARE(seen[1], QString("esc 1:2"));
    // The grid's own key handler still receives keys after attaching.
    QTest::keyClick(w.grid, Qt::Key_Down);
    QCOMPARE(gridKeys, 1);
}

void GridEditorsTest::DetachGivesTheGridItsOwnEditing() {
    EditorWindow w;
    int ownHook = 0;
    // Counts the calls to the grid's own get-edit-text hook.
    w.grid->SetOnGetEditText([&](TStringGrid*, int, int, QString&) {
        ++ownHook;
        return false;
    });
    AttachGridEditor(w.edit, w.grid);
    QVERIFY(w.Show());
    w.OpenAt(1, 1);
    QVERIFY(w.edit->isVisible());
    QCOMPARE(ownHook, 1);  // the grid's hook found at attaching is chained
    w.grid->setFocus();
    QTRY_VERIFY(!w.edit->isVisible());
    // Detaching clears the current grid and the handlers the service installed.
    DetachEditorsUnder(&w.window);
    QCOMPARE(CurrentEditGrid(), nullptr);
    QVERIFY(!GetExitHandler(w.edit));
    w.OpenAt(1, 3);
    QVERIFY(!w.edit->isVisible());
    // With nothing attached, the grid opens its built-in editor, which is found by its object
    // name.
    QVERIFY(w.grid->findChild<QLineEdit*>("gridCellEditor"));
    QCOMPARE(ownHook, 2);
    // An editor that is destroyed leaves no entry behind.
    auto* gone = new QLineEdit(&w.window);
    AttachRowEditor(gone, w.grid, 4);
    // Deleting the editor drops its row entry, so opening row 4 falls back to the grid's own
    // editing.
    delete gone;
    w.OpenAt(0, 4);
    QVERIFY(w.grid->IsEditorMode());
}

QTEST_MAIN(GridEditorsTest)
#include "grid_editors_test.moc"
