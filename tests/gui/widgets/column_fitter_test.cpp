// Columns that follow their contents until the user sets them: over the program's string grid
// (its own titles, drags and double clicks) and over a plain table view with a header.
#include <QApplication>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>

#include "gui/gui_test_util.h"
#include "widgets/column_fitter.h"
#include "widgets/grid_cell.h"
#include "widgets/grid_helpers.h"
#include "widgets/string_grid.h"

namespace {

int TextWidth(const QWidget& w, const QString& text) {
    return QFontMetrics(w.font()).horizontalAdvance(text);
}

// The event table's first columns: a number, a date, a title wider than its values, a column
// to hide and an event without marks.
void FillEvents(TStringGrid& g, int rows) {
    g.SetColCount(5);
    g.SetRowCount(rows + 1);
    g.SetCell(0, 0, "№");
    g.SetCell(1, 0, "Дата");
    g.SetCell(2, 0, "Температура воздуха");
    g.SetCell(3, 0, "Канал");
    g.SetCell(4, 0, "Сторожевой таймер");
    for (int r = 1; r <= rows; ++r) {
        g.SetCell(0, r, QString::number(r));
        g.SetCell(1, r, "13.11.26");
        g.SetCell(2, r, "21,5");
    }
}

}  // namespace

class ColumnFitterTest : public QObject {
    Q_OBJECT

private slots:
    void aFillFitsTheWidestTextAndTheTitle() {
        TStringGrid g;
        g.SetDefaultColWidth(40);
        g.SetColSizing(true);
        FitColumnsToContents(&g);
        FillEvents(g, 30);
        g.SetColWidth(3, 0);                   // hidden
        g.SetCell(1, 17, "13.11.2026 12:34");  // the widest date lies in the middle
        QTRY_COMPARE(g.ColWidth(1), TextWidth(g, "13.11.2026 12:34") + 10);
        QCOMPARE(g.ColWidth(2), TextWidth(g, "Температура воздуха") + 10);
        QCOMPARE(g.ColWidth(0), TextWidth(g, "30") + 10);
        QCOMPARE(g.ColWidth(3), 0);  // a hidden column stays hidden
        // A column without values widens to its title.
        QCOMPARE(g.ColWidth(4), TextWidth(g, "Сторожевой таймер") + 10);

        // Emptied, the columns keep their widths; filled again, they fit what they hold.
        const int dates = g.ColWidth(1);
        ClearCells(&g, 0, 1);
        QTest::qWait(20);
        QCOMPARE(g.ColWidth(1), dates);
        FillEvents(g, 3);
        QTRY_COMPARE(g.ColWidth(1), TextWidth(g, "13.11.26") + 10);
    }

    void aLongColumnIsFittedToItsWidestText() {
        // A hundred thousand rows: only a sample of the longest texts is measured, and the one
        // widest text is among them.
        TStringGrid g;
        FitColumnsToContents(&g);
        g.SetColCount(2);
        g.SetRowCount(100001);
        for (int r = 1; r <= 100000; ++r) g.SetCellUtf8(1, r, r % 7 ? "1,5" : "12,25");
        g.SetCellUtf8(1, 61234, "1234,5678");
        QTRY_COMPARE(g.ColWidth(1), TextWidth(g, "1234,5678") + 10);
    }

    void theUsersWidthStaysAndADoubleClickOnTheEdgeFits() {
        TStringGrid g;
        g.setFrameShape(QFrame::NoFrame);
        g.SetDefaultColWidth(40);
        g.SetDefaultRowHeight(20);
        g.SetColSizing(true);
        ColumnFitter* fitter = FitColumnsToContents(&g);
        FillEvents(g, 5);
        g.resize(600, 200);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        const int fitted = TextWidth(g, "13.11.26") + 10;
        QTRY_COMPARE(g.ColWidth(1), fitted);

        QSignalSpy cellClicks(&g, &TStringGrid::cellDoubleClicked);
        QWidget* vp = g.viewport();
        test::DragColumnEdge(&g, 1, fitted - 25);
        QCOMPARE(g.ColWidth(1), fitted - 25);
        QVERIFY(fitter->IsUserSet(1));
        QCOMPARE(fitter->UserSetText(), QString("1 "));
        // New values do not move the user's width; other columns still follow theirs.
        g.SetCell(1, 2, "13.11.2026 12:34:56");
        g.SetCell(0, 2, "12345");
        QTRY_COMPARE(g.ColWidth(0), TextWidth(g, "12345") + 10);
        QCOMPARE(g.ColWidth(1), fitted - 25);

        // A double click on the title's edge fits the column, opens no cell, and the column
        // follows its contents again.
        QTest::mouseDClick(vp, Qt::LeftButton, {}, QPoint(g.CellRect(1, 0).right() + 1, 10));
        QCOMPARE(g.ColWidth(1), TextWidth(g, "13.11.2026 12:34:56") + 10);
        QVERIFY(!fitter->IsUserSet(1));
        QCOMPARE(cellClicks.size(), 0);
        g.SetCell(1, 2, "13.11.26");
        QTRY_COMPARE(g.ColWidth(1), fitted);
    }

    void theUsersColumnsAsText() {
        TStringGrid g;
        ColumnFitter* fitter = FitColumnsToContents(&g);
        fitter->SetUserSetText(" 4 1 x -2 1 ");
        QCOMPARE(fitter->UserSetText(), QString("1 4 "));
        QVERIFY(fitter->IsUserSet(4) && !fitter->IsUserSet(2));
        fitter->SetUserSetText("");
        QCOMPARE(fitter->UserSetText(), QString());
    }

    void aTableViewWithAHeader() {
        QStandardItemModel model(0, 2);
        model.setHorizontalHeaderLabels({"Дата", "Канал 1"});
        QTableView view;
        view.setModel(&model);
        view.horizontalHeader()->setDefaultSectionSize(40);
        ColumnFitter fitter(&view);
        view.resize(500, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // No rows: a title wider than its column widens it, a narrower one leaves it.
        QCOMPARE(view.columnWidth(0), std::max(40, view.horizontalHeader()->sectionSizeHint(0)));

        model.appendRow({new QStandardItem("13.11.2026 12:34"), new QStandardItem("1,5")});
        QTRY_VERIFY(view.columnWidth(0) >= TextWidth(view, "13.11.2026 12:34"));
        const int title = view.horizontalHeader()->sectionSizeHint(1);
        QTRY_VERIFY(view.columnWidth(1) >= title);

        // The user's drag of the header's edge is kept.
        QWidget* hv = view.horizontalHeader()->viewport();
        const int edge = view.horizontalHeader()->sectionViewportPosition(0) + view.columnWidth(0);
        const int before = view.columnWidth(0);
        QTest::mousePress(hv, Qt::LeftButton, {}, QPoint(edge - 1, 5));
        QMouseEvent move(QEvent::MouseMove, QPointF(edge + 29, 5),
                         hv->mapToGlobal(QPointF(edge + 29, 5)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(hv, &move);
        QTest::mouseRelease(hv, Qt::LeftButton, {}, QPoint(edge + 29, 5));
        QCOMPARE(view.columnWidth(0), before + 30);
        QVERIFY(fitter.IsUserSet(0));
        model.appendRow({new QStandardItem("1.1.26"), new QStandardItem("2")});
        QTest::qWait(20);
        QCOMPARE(view.columnWidth(0), before + 30);

        // A double click on it fits the column again.
        emit view.horizontalHeader()->sectionHandleDoubleClicked(0);
        QCOMPARE(view.columnWidth(0), before);
        QVERIFY(!fitter.IsUserSet(0));
    }
};

QTEST_MAIN(ColumnFitterTest)
#include "column_fitter_test.moc"
