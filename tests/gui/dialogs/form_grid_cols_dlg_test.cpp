/*
 * Checks TFormGridColsDlg, which lists the names of a TStringGrid's columns or rows as tickable
 * items followed by "Показать все", and hides or restores grid lines as items are ticked.
 * EventTable builds a 17-column grid whose header row supplies the names, and Ticked reads back
 * the ticked texts. All slots share one scoped home, so the dialog's stored placement goes to a
 * settings file of this test's own. That section is erased after the slot that stores it and
 * before the three-column picture, so no stored geometry reaches another slot.
 */
#include <QDir>
#include <QListWidget>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "dialogs/form_grid_cols_dlg.h"
#include "frame/ini_file.h"
#include "support/test_support.h"
#include "widgets/grid_helpers.h"
#include "widgets/string_grid.h"

namespace {

// The event table's titles.
void EventTable(TStringGrid& g) {
    // The 17 titles give the dialog 18 items once "Показать все" is added. 40 is the width a
    // column gets back when it is shown again.
    const QStringList titles = {"№",         "Дата",     "Время",       "Канал 1",  "Канал 2",
                                "Канал 3",   "Канал 4",  "Температура", "Давление", "Включение",
                                "Сторож",    "Прошивка", "Разряд",      "Заряд",    "Выключение",
                                "Событие 6", "Событие 7"};
    g.SetColCount(titles.size());
    g.SetRowCount(3);
    g.SetDefaultColWidth(40);
    for (int c = 0; c < titles.size(); ++c) g.SetCell(c, 0, titles[c]);
}

// Returns the texts of the checked items in list order, "Показать все" included when it is ticked.
QStringList Ticked(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked) out << list->item(i)->text();
    return out;
}

}  // namespace

class FormGridColsDlgTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void ItemsTicksCaptionAndSize();
    void ShowAllAndSingleItems();
    void RowsMode();
    void EscAndEnterClose_data();
    void EscAndEnterClose();
    void PlacementPersists();
    void ThreeColumnsAndScreenshot();

private:
    std::unique_ptr<test::ScopedHome> home_;
};

void FormGridColsDlgTest::initTestCase() {
    // The settings file lives in a folder of this test's own.
    home_ = std::make_unique<test::ScopedHome>("visible-columns");
}

void FormGridColsDlgTest::ItemsTicksCaptionAndSize() {
    TStringGrid g;
    EventTable(g);
    g.SetColWidth(0, 0);  // column 0 is always shown again
    g.SetColWidth(3, 0);
    // After the parent come the index of the line holding the names (row 0 here), true for columns
    // rather than rows, and the grid. RowsMode passes 1 and false for names kept in column 1.
    TFormGridColsDlg dlg(nullptr, 0, true, &g);
    QListWidget* list = dlg.CheckList();
    QCOMPARE(list->objectName(), QString("checkList"));
    QCOMPARE(list->count(), 18);
    QCOMPARE(list->item(2)->text(), QString("Время"));
    QCOMPARE(list->item(17)->text(), QString("Показать все"));
    // Item 0 is disabled, so column 0 cannot be hidden, and the constructor gives it width 40
    // although it starts at 0.
    QVERIFY(!(list->item(0)->flags() & Qt::ItemIsEnabled));
    QVERIFY(list->item(1)->flags() & Qt::ItemIsEnabled);
    QCOMPARE(list->item(0)->checkState(), Qt::Unchecked);  // ticked as it was before
    QCOMPARE(list->item(3)->checkState(), Qt::Unchecked);
    QCOMPARE(list->item(4)->checkState(), Qt::Checked);
    QCOMPARE(list->item(17)->checkState(), Qt::Unchecked);
    QCOMPARE(g.ColWidth(0), 40);
    QCOMPARE(dlg.windowTitle(), QString("Выбирите видимые столбцы таблицы"));
    // 18 items of 25 px plus 100 gives 550. The width is the title's advance in 15-px Arial plus
    // 100.
    QCOMPARE(dlg.height(), 18 * 25 + 100);
    QFont f("Arial");
    f.setPixelSize(15);
    QCOMPARE(dlg.width(),
             QFontMetrics(f).horizontalAdvance("Выбирите видимые столбцы таблицы") + 100);
}

void FormGridColsDlgTest::ShowAllAndSingleItems() {
    TStringGrid g;
    EventTable(g);
    g.SetColWidth(5, 77);
    TFormGridColsDlg dlg(nullptr, 0, true, &g);
    QListWidget* list = dlg.CheckList();
    // The item is ticked first so the untick that follows is a real change: setting an item to the
    // state it already has emits nothing.
    list->item(17)->setCheckState(Qt::Checked);
    list->item(17)->setCheckState(Qt::Unchecked);  // "Показать все" off: all but column 0 go
    for (int c = 1; c < 17; ++c) QCOMPARE(g.ColWidth(c), 0);
    QCOMPARE(g.ColWidth(0), 40);
    QCOMPARE(Ticked(list), QStringList{"№"});
    list->item(5)->setCheckState(Qt::Checked);
    QCOMPARE(g.ColWidth(5), 40);  // the default width, not the old 77
    QCOMPARE(g.ColWidth(6), 0);
    list->item(17)->setCheckState(Qt::Checked);
    // Ticking "Показать все" gives every column, 0 included, the default 40, and all 18 items end
    // ticked.
    for (int c = 0; c < 17; ++c) QCOMPARE(g.ColWidth(c), 40);
    QCOMPARE(Ticked(list).size(), 18);
}

void FormGridColsDlgTest::RowsMode() {
    TStringGrid g;
    g.SetColCount(3);
    g.SetRowCount(4);
    g.SetDefaultRowHeight(25);
    const QStringList names = {"Параметр", "Тип ячейки", "Дата регулировки", "ПГС 0"};
    for (int r = 0; r < 4; ++r) g.SetCell(1, r, names[r]);
    g.SetRowHeight(2, 0);
    // Names come from column 1 and row 0 is listed too, so four rows give five items. The hidden
    // row 2 starts unticked, and ticking it gives it the default height 25.
    TFormGridColsDlg dlg(nullptr, 1, false, &g);
    QCOMPARE(dlg.windowTitle(), QString("Выбирите видимые строки таблицы"));
    QCOMPARE(dlg.CheckList()->count(), 5);
    QCOMPARE(dlg.CheckList()->item(2)->text(), QString("Дата регулировки"));
    QCOMPARE(Ticked(dlg.CheckList()), (QStringList{"Параметр", "Тип ячейки", "ПГС 0"}));
    dlg.CheckList()->item(2)->setCheckState(Qt::Checked);
    QCOMPARE(g.RowHeight(2), 25);
    dlg.CheckList()->item(1)->setCheckState(Qt::Unchecked);
    QCOMPARE(g.RowHeight(1), 0);
}

void FormGridColsDlgTest::EscAndEnterClose_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Esc") << int(Qt::Key_Escape);
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
}

void FormGridColsDlgTest::EscAndEnterClose() {
    QFETCH(int, key);
    TStringGrid g;
    EventTable(g);
    TFormGridColsDlg dlg(nullptr, 0, true, &g);
    bool sent = false;
    // The 0-ms timer fires once exec's loop runs, so the key reaches the list while the dialog is
    // modal. The 20-s timer ends the dialog with -1, so a dialog that ignores the key fails the
    // check instead of hanging. Both timers are parented to dlg.
    QTimer::singleShot(0, &dlg, [&] {
        QTest::keyClick(dlg.CheckList(), Qt::Key(key));
        sent = true;
    });
    QTimer::singleShot(20000, &dlg, [&] { dlg.done(-1); });  // a dialog that ignores the key
    const int result = dlg.exec();
    QVERIFY(sent);
    QVERIFY(result != -1);
    QVERIFY(!dlg.isVisible());
}

void FormGridColsDlgTest::PlacementPersists() {
    TStringGrid g;
    EventTable(g);
    {
        // By the end of this block the closed dialog has written its geometry to the form's
        // settings file. The -1 defaults below make a missing key fail.
        TFormGridColsDlg dlg(nullptr, 0, true, &g);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        dlg.setGeometry(30, 40, 420, 380);
        dlg.close();
    }
    QCOMPARE(Form1Ini().ReadInteger("ДИАЛОГ_ВИДИМЫХ_СТОЛБЦОВ_ТАБЛИЦЫ", "rcNormalPosition.left", -1),
             30);
    QCOMPARE(Form1Ini().ReadInteger("ДИАЛОГ_ВИДИМЫХ_СТОЛБЦОВ_ТАБЛИЦЫ", "showCmd", -1),
             SW_SHOWNORMAL);
    TFormGridColsDlg again(nullptr, 0, true, &g);
    again.show();
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    QCOMPARE(again.geometry(), QRect(30, 40, 420, 380));
    QVERIFY(again.isVisible());
    Form1Ini().EraseSection("ДИАЛОГ_ВИДИМЫХ_СТОЛБЦОВ_ТАБЛИЦЫ");
}

void FormGridColsDlgTest::ThreeColumnsAndScreenshot() {
    Form1Ini().EraseSection("ДИАЛОГ_ВИДИМЫХ_СТОЛБЦОВ_ТАБЛИЦЫ");
    TStringGrid g;
    EventTable(g);
    // Columns 8 and 12 are hidden so the picture shows unticked items.
    g.SetColWidth(8, 0);
    g.SetColWidth(12, 0);
    TFormGridColsDlg dlg(nullptr, 0, true, &g, 3);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QListWidget* list = dlg.CheckList();
    // 18 items: three columns of six, running down first.
    QTRY_VERIFY(list->visualItemRect(list->item(6)).x() > list->visualItemRect(list->item(0)).x());
    const QRect a = list->visualItemRect(list->item(0));
    const QRect b = list->visualItemRect(list->item(6));
    const QRect c = list->visualItemRect(list->item(12));
    // Items 0, 6 and 12 head the three columns on one row, and item 5 ends the first column under
    // item 0. Item 17 must lie within the viewport, so nothing scrolls.
    QCOMPARE(a.y(), b.y());
    QCOMPARE(b.y(), c.y());
    QVERIFY(c.x() > b.x());
    QCOMPARE(list->visualItemRect(list->item(5)).x(), a.x());
    QVERIFY(list->visualItemRect(list->item(17)).bottom() <= list->viewport()->height());
    // Pictures go to ZELMAR_SCREENSHOTS, or to the temp folder when it is unset, and a one-column
    // dialog is saved beside them.
    const QString dir = qEnvironmentVariable("ZELMAR_SCREENSHOTS", QDir::tempPath());
    QDir().mkpath(dir);
    QVERIFY(dlg.grab().save(dir + "/visible_columns_dialog.png"));
    TFormGridColsDlg single(nullptr, 0, true, &g);
    single.show();
    QVERIFY(QTest::qWaitForWindowExposed(&single));
    QVERIFY(single.grab().save(dir + "/visible_columns_dialog_one_column.png"));
}

QTEST_MAIN(FormGridColsDlgTest)
#include "form_grid_cols_dlg_test.moc"
