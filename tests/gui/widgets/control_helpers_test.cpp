/*
 * Checks the widget helpers that read and write a control's text by its kind, attach exit and
 * key-down handlers to editor controls, and work on string-grid cells. Each slot builds its own
 * widgets, so no state passes between slots. The data-driven text test pairs a text set on a
 * control with the text expected back, which differs for check boxes, fixed lists, date pickers
 * and buttons. The focus and key tests show real windows and wait for activation, because exit
 * handling follows real focus changes.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

#include "widgets/control_handlers.h"
#include "widgets/control_text.h"
#include "widgets/grid_cell.h"
#include "widgets/string_grid.h"

class ControlHelpersTest : public QObject {
    Q_OBJECT

private slots:
    void ControlTextByKind_data();
    void ControlTextByKind();
    void DatePickerGivesItsShownText();
    void ExitFiresOnLeavingNotOnPopupOrOtherWindow();
    void KeyDownSeesKeysFirstAndMaySwallow();
    void OnlyEditorKindsCarryHandlers();
    void GridCellHelpers();
};

void ControlHelpersTest::ControlTextByKind_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("set");
    QTest::addColumn<QString>("get");
    QTest::newRow("check Да") << "check"
                              << "Да"
                              << "Да";
    // "Вкл" also checks the box and reads back as "Да"; the next row shows lower-case "да" reads
    // "Нет", so matching is case-sensitive.
    QTest::newRow("check Вкл") << "check"
                               << "Вкл"
                               << "Да";
    QTest::newRow("check other") << "check"
                                 << "да"
                                 << "Нет";
    QTest::newRow("fixed list, present") << "list"
                                         << "Нет"
                                         << "Нет";
    // A fixed list given a text it does not hold reads back empty.
    QTest::newRow("fixed list, absent") << "list"
                                        << "Может быть"
                                        << "";
    QTest::newRow("free combo") << "combo"
                                << "COM7"
                                << "COM7";
    // A line edit keeps its spaces: no trimming on either side.
    QTest::newRow("line edit") << "edit"
                               << " 12 "
                               << " 12 ";
    QTest::newRow("multi-line") << "memo"
                                << "a\nb"
                                << "a\nb";
    // A button takes no text: its own caption stays and reading gives an empty text.
    QTest::newRow("button") << "button"
                            << "текст"
                            << "";
}

void ControlHelpersTest::ControlTextByKind() {
    QFETCH(QString, kind);
    QFETCH(QString, set);
    QFETCH(QString, get);
    std::unique_ptr<QWidget> w;
    if (kind == "check") {
        w = std::make_unique<QCheckBox>();
    } else if (kind == "list" || kind == "combo") {
        auto c = std::make_unique<QComboBox>();
        c->addItems({"Да", "Нет"});
        // Editable only for "combo", so one two-item list serves both the fixed and the free rows.
        c->setEditable(kind == "combo");
        w = std::move(c);
    } else if (kind == "edit") {
        w = std::make_unique<QLineEdit>();
    } else if (kind == "memo") {
        w = std::make_unique<QPlainTextEdit>();
    } else {
        w = std::make_unique<QPushButton>("кнопка");
    }
    SetControlText(set, w.get());
    QCOMPARE(GetControlText(w.get()), get);
    if (kind == "button") QCOMPARE(static_cast<QPushButton*>(w.get())->text(), QString("кнопка"));
}

void ControlHelpersTest::DatePickerGivesItsShownText() {
    QDateTimeEdit picker(QDateTime(QDate(2013, 3, 12), QTime(10, 15)));
    picker.setDisplayFormat("dd.MM.yyyy HH:mm");
    // The picker keeps its own value; reading gives what it shows in its display format.
    SetControlText("01.01.2000 00:00", &picker);  // a picker takes no text
    QCOMPARE(GetControlText(&picker), QString("12.03.2013 10:15"));
}

void ControlHelpersTest::ExitFiresOnLeavingNotOnPopupOrOtherWindow() {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* combo = new QComboBox;
    combo->addItems({"один", "два"});
    auto* other = new QLineEdit;
    layout->addWidget(combo);
    layout->addWidget(other);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    int exits = 0;
    SetExitHandler(combo, [&](QWidget* w) {
        QCOMPARE(w, static_cast<QWidget*>(combo));
        ++exits;
    });
    combo->setFocus();
    QTRY_VERIFY(combo->hasFocus());
    // Opening the popup moves the focus into the list, which must not count as leaving.
    combo->showPopup();  // the list takes the focus: not leaving
    QTRY_VERIFY(combo->view()->isVisible());
    combo->hidePopup();
    QCOMPARE(exits, 0);
    // Activating another window takes the focus away too, and must not count either.
    QWidget box;  // another window becomes active: not leaving either
    box.show();
    box.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&box));
    box.hide();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(exits, 0);
    other->setFocus();
    // Only moving the focus to another control of the same window fires the handler, exactly once.
    QTRY_COMPARE(exits, 1);
    // Chaining: the handler found is called by the one that replaces it.
    std::vector<QString> order;
    // The current handler is fetched so the replacement can call it.
    ExitHandler prev = GetExitHandler(combo);
    SetExitHandler(combo, [&, prev](QWidget* w) {
        order.push_back("новый");
        if (prev) prev(w);
    });
    combo->setFocus();
    QTRY_VERIFY(combo->hasFocus());
    other->setFocus();
    QTRY_COMPARE(exits, 2);
    // Only the new handler writes to order; exits reaching 2 shows the previous one ran through
    // the chain.
    QCOMPARE(order, std::vector<QString>{"новый"});
    // An empty handler removes the hook, so the next leave changes nothing.
    SetExitHandler(combo, ExitHandler());
    combo->setFocus();
    QTRY_VERIFY(combo->hasFocus());
    other->setFocus();
    QTRY_VERIFY(other->hasFocus());
    QCOMPARE(exits, 2);
}

void ControlHelpersTest::KeyDownSeesKeysFirstAndMaySwallow() {
    QLineEdit edit;
    std::vector<int> keys;
    SetKeyDownHandler(&edit, [&](QWidget*, KeyDownEvent& e) {
        keys.push_back(e.key);
        // Setting key to 0 swallows the key: "x" never reaches the edit, yet all three keys were
        // seen first.
        if (e.text == "x") e.key = 0;
    });
    QTest::keyClicks(&edit, "axb");
    QCOMPARE(edit.text(), QString("ab"));
    QCOMPARE(keys, (std::vector<int>{Qt::Key_A, Qt::Key_X, Qt::Key_B}));
    QVERIFY(GetKeyDownHandler(&edit));
}

void ControlHelpersTest::OnlyEditorKindsCarryHandlers() {
    QPushButton button;
    // A button is not an editor kind: both setters are ignored and the getters below return empty
    // handlers.
    SetExitHandler(&button, [](QWidget*) {});
    SetKeyDownHandler(&button, [](QWidget*, KeyDownEvent&) {});
    QVERIFY(!GetExitHandler(&button));
    QVERIFY(!GetKeyDownHandler(&button));
    for (QWidget* w : std::initializer_list<QWidget*>{new QLineEdit, new QComboBox, new QCheckBox,
                                                      new QDateTimeEdit}) {
        std::unique_ptr<QWidget> owner(w);
        SetExitHandler(w, [](QWidget*) {});
        QVERIFY2(GetExitHandler(w), w->metaObject()->className());
    }
}

void ControlHelpersTest::GridCellHelpers() {
    TStringGrid g;
    g.SetColCount(4);
    g.SetRowCount(4);
    // Each cell holds its column digit then its row digit, so "03" is column 0, row 3.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) SetCellText(&g, c, r, QString("%1%2").arg(c).arg(r));
    // Row 0 and column 0 are the fixed cells.
    QVERIFY(IsFixedCell(&g, 0, 2));
    QVERIFY(IsFixedCell(&g, 2, 0));
    QVERIFY(!IsFixedCell(&g, 1, 1));
    // Clears from column 1, row 1 to the end; the fixed title row and number column keep their
    // texts.
    ClearCells(&g, 1, 1);
    QCOMPARE(GetCellText(&g, 0, 3), QString("03"));
    QCOMPARE(GetCellText(&g, 3, 0), QString("30"));
    QCOMPARE(GetCellText(&g, 1, 1), QString());
    QCOMPARE(GetCellText(&g, 3, 3), QString());
    // The cell being edited in place keeps what the user types.
    SetGridEditing(&g, true);
    g.SetCurrentCell(2, 2);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    g.ShowEditor();
    QVERIFY(g.IsEditorMode());
    // Skipped only for the cell being edited; the neighbour below is written.
    SetCellTextUnlessEditing(&g, 2, 2, "от опроса");
    SetCellTextUnlessEditing(&g, 1, 2, "рядом");
    QCOMPARE(GetCellText(&g, 2, 2), QString());
    QCOMPARE(GetCellText(&g, 1, 2), QString("рядом"));
    // Turning editing off also closes the open editor, after which the same write goes through.
    SetGridEditing(&g, false);
    QVERIFY(!g.IsEditorMode());
    SetCellTextUnlessEditing(&g, 2, 2, "от опроса");
    QCOMPARE(GetCellText(&g, 2, 2), QString("от опроса"));
}

QTEST_MAIN(ControlHelpersTest)
#include "control_helpers_test.moc"
