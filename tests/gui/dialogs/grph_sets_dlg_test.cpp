// The graph settings dialog: its table, the colour row and its colour dialog, text rows.
#include <QColorDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "dialogs/grph_sets_dlg.h"
#include "frame/ini_file.h"
#include "gui/gui_test_util.h"
#include "support/test_support.h"
#include "widgets/bgr_color.h"
#include "widgets/string_grid.h"

using test::Child;

// Each slot builds its own TFormGrphSetsDlg. init clears the dialog's settings section before
// every slot, so column widths stored by one slot cannot shape the next.
class GrphSetsDlgTest : public QObject {
    Q_OBJECT
    std::unique_ptr<test::ScopedHome> home_;

private slots:
    // One home for the program: "form1.ini" is opened once per process.
    void initTestCase() { home_ = std::make_unique<test::ScopedHome>("grph-sets"); }
    void cleanupTestCase() { home_.reset(); }
    void init() { Form1Ini().EraseSection("Диалог_настроек_графика"); }

    void tableAsDesigned() {
        TFormGrphSetsDlg dlg(0x0000FF);
        // Child finds a child by object name, and the grid named grd1 must be the one Grid()
        // returns.
        TStringGrid* g = Child<TStringGrid>(dlg, "grd1");
        QCOMPARE(g, dlg.Grid());
        QCOMPARE(g->ColCount(), 3);
        QCOMPARE(g->RowCount(), 7);
        QCOMPARE(g->FixedCols(), 0);
        QCOMPARE(g->FixedRows(), 1);
        QCOMPARE(g->ColWidth(0), 260);
        QCOMPARE(g->ColWidth(1), 100);
        QCOMPARE(g->ColWidth(2), 83);
        for (int r = 0; r < 7; ++r) QCOMPARE(g->RowHeight(r), 23);
        // Seven rows of 23 px plus 100 gives 261.
        QCOMPARE(dlg.height(), 23 * 7 + 100);
        const QStringList headers{"Параметр", "Примечание", "Значение"};
        const QStringList captions{"Цвет",           "Ось Y1: подпись",
                                   "Ось Y1: формат", "Ось Y2: подпись",
                                   "Ось Y2: формат", "Ось X: формат"};
        for (int c = 0; c < 3; ++c) QCOMPARE(g->Cell(c, 0), headers[c]);
        for (int r = 1; r < 7; ++r) QCOMPARE(g->Cell(0, r), captions[r - 1]);
        QCOMPARE(Child<QPushButton>(dlg, "btnApply")->text(), QStringLiteral("Применить"));
        QCOMPARE(Child<QPushButton>(dlg, "btnCancel")->text(), QStringLiteral("Отмена"));
        QCOMPARE(dlg.Colour(), 0x0000FFu);
        // Centred on the screen.
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // Only the horizontal centre is checked, within 2 px.
        QVERIFY(qAbs(dlg.geometry().center().x() - area.center().x()) <= 2);
    }

    void onlyTheValueColumnBelowTheHeaderIsEditable() {
        TFormGrphSetsDlg dlg(0);
        TStringGrid* g = dlg.Grid();
        // As the current cell moves over every cell below the header, only column 2 enters
        // editing.
        for (int r = 1; r < 7; ++r)
            for (int c = 0; c < 3; ++c) {
                g->SetCurrentCell(c, r);
                QCOMPARE(g->Editing(), c == 2);
            }
    }

    void coloursOfTheTable() {
        TFormGrphSetsDlg dlg(0x00A000);  // green
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        TStringGrid* g = dlg.Grid();
        // The current cell at (2,3) shows the highlight. Events are processed so the grid has
        // repainted before it is pictured.
        g->SetCurrentCell(2, 3);
        QApplication::processEvents();
        const QImage img = test::GridPicture(g);
        // The header row is drawn in 0xDDDDDD, the caption and note columns in the fixed colour,
        // the value column in the grid colour, and the colour row's value cell in the dialog's
        // colour.
        QCOMPARE(test::CellColour(g, img, 0, 0), FromBgr(0xDDDDDD));
        QCOMPARE(test::CellColour(g, img, 2, 0), FromBgr(0xDDDDDD));
        QCOMPARE(test::CellColour(g, img, 0, 2), g->FixedColor());
        QCOMPARE(test::CellColour(g, img, 1, 2), g->FixedColor());
        QCOMPARE(test::CellColour(g, img, 2, 2), g->Color());
        QCOMPARE(test::CellColour(g, img, 2, 1), FromBgr(0x00A000));
        QCOMPARE(test::CellColour(g, img, 2, 3),
                 QApplication::palette().color(QPalette::Highlight));
    }

    void longTextsAreShortenedAndStartThreePixelsIn() {
        // The value column as the user left it: it keeps its width, the drawing shortens.
        Form1Ini().WriteString("Диалог_настроек_графика", "ширина_колонок", "260 100 83");
        Form1Ini().WriteString("Диалог_настроек_графика", "колонки_пользователя", "2");
        TFormGrphSetsDlg dlg(0);
        // Forty W's are far wider than the 83-px value column.
        dlg.SetValue(TFormGrphSetsDlg::RowY1Title, std::string(40, 'W'));
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        TStringGrid* g = dlg.Grid();
        g->SetCurrentCell(2, TFormGrphSetsDlg::RowXFormat);  // the long one is not selected
        QApplication::processEvents();
        const QImage img = test::GridPicture(g);
        QCOMPARE(g->ColWidth(2), 83);  // not widened
        const QRect r = g->CellRect(2, TFormGrphSetsDlg::RowY1Title);
        // Ink starts at the fourth pixel of the cell (after its left line) and the text's end
        // is cut off with dots well inside the cell.
        auto inkAt = [&](int x) {
            // A column of pixels counts as ink when any pixel differs from the grid colour. The
            // scan stays two pixels from the top and bottom edges so the grid lines are skipped.
            for (int y = r.top() + 2; y < r.bottom() - 1; ++y)
                if (img.pixelColor(x, y) != g->Color()) return true;
            return false;
        };
        int first = -1, last = -1;
        for (int x = r.left() + 1; x < r.right(); ++x)
            if (inkAt(x)) {
                if (first < 0) first = x;
                last = x;
            }
        // For example, with the cell's left edge at 360 the first ink must fall between 363 and
        // 365. On failure the message gives left, first and last.
        QVERIFY2(first >= r.left() + 3 && first <= r.left() + 5,
                 qPrintable(QStringLiteral("%1 %2 %3").arg(r.left()).arg(first).arg(last)));
        QVERIFY(last < r.right() - 1);
        // Erased so the stored widths reach no later slot.
        Form1Ini().EraseSection("Диалог_настроек_графика");
    }

    void editingTheColourRowOpensTheColourDialog() {
        TFormGrphSetsDlg dlg(0x0000FF);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        TStringGrid* g = dlg.Grid();
        g->setFocus();
        g->SetCurrentCell(2, 1);
        QColor offered;
        // The dialog is accepted with 0x12,0x34,0x56, which reads back as 0x563412 because colours
        // are stored as BGR. For the same reason 0x0000FF is offered as pure red.
        test::OnNextModal([&](QWidget* m) {
            auto* cd = qobject_cast<QColorDialog*>(m);
            QVERIFY(cd);
            offered = cd->currentColor();
            cd->setCurrentColor(QColor(0x12, 0x34, 0x56));
            cd->accept();
        });
        // F2 on the colour row opens the colour dialog instead of a text editor, and the text
        // editor stays closed afterwards.
        QTest::keyClick(g->viewport(), Qt::Key_F2);
        QCOMPARE(offered, QColor(0xFF, 0, 0));
        QCOMPARE(dlg.Colour(), 0x563412u);
        QVERIFY(!g->IsEditorMode());
        // Passes when the dialog has no focus widget or that widget does not hold focus.
        QCOMPARE(dlg.focusWidget() && dlg.focusWidget()->hasFocus(), false);

        // Cancelled: the colour stays.
        test::OnNextModal([](QWidget* m) { qobject_cast<QDialog*>(m)->reject(); });
        // ChooseColour opens the colour dialog directly, and rejecting it keeps the colour
        // accepted above.
        dlg.ChooseColour();
        QCOMPARE(dlg.Colour(), 0x563412u);
    }

    void theOtherRowsEditAsText() {
        TFormGrphSetsDlg dlg(0);
        dlg.SetValue(TFormGrphSetsDlg::RowXFormat, "d mmm h:n");
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        TStringGrid* g = dlg.Grid();
        g->setFocus();
        g->SetCurrentCell(2, TFormGrphSetsDlg::RowXFormat);
        QTest::keyClick(g, Qt::Key_F2);
        QVERIFY(g->IsEditorMode());
        // The text editor is a QLineEdit child of the grid, and its text starts as the cell's
        // value.
        auto* editor = g->findChild<QLineEdit*>();
        QVERIFY(editor);
        QCOMPARE(editor->text(), QStringLiteral("d mmm h:n"));
        editor->selectAll();
        QTest::keyClicks(editor, "h:n:s");
        QTest::keyClick(editor, Qt::Key_Return);
        // The item editor commits from the event loop.
        QTRY_COMPARE(dlg.Value(TFormGrphSetsDlg::RowXFormat), std::string("h:n:s"));
        QVERIFY(dlg.isVisible());  // Enter ends the edit, not the dialog
        // After Enter has ended the edit, Apply closes the dialog as accepted.
        QTest::mouseClick(Child<QPushButton>(dlg, "btnApply"), Qt::LeftButton);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
    }
};

QTEST_MAIN(GrphSetsDlgTest)
#include "grph_sets_dlg_test.moc"
