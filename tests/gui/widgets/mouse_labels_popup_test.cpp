// Mouse enter and leave, label groups and the menu at the cursor, with real mouse moves on the
// offscreen platform.
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QtTest>

#include "frame/my_exception.h"
#include "support/test_support.h"
#include "widgets/bgr_color.h"
#include "widgets/label_groups.h"
#include "widgets/mouse_enter_leave.h"
#include "widgets/popup_at_cursor.h"

namespace {

// A window with two labels side by side and a plain area below them.
struct Board {
    // Owns every widget of the board; the labels and the plain area are its children and are
    // deleted with it when the Board leaves scope.
    QWidget window;
    QLabel* a;
    QLabel* b;
    QWidget* plain;
    // Builds the layout, shows the window and waits until it is exposed, so the mouse moves that
    // follow reach real widgets; if exposure fails, QVERIFY returns early from the constructor and
    // the two moves are skipped.
    Board() {
        auto* lay = new QVBoxLayout(&window);
        auto* row = new QHBoxLayout;
        a = new QLabel(QStringLiteral("Отмена"), &window);
        b = new QLabel(QStringLiteral("всё"), &window);
        row->addWidget(a);
        row->addWidget(b);
        lay->addLayout(row);
        plain = new QWidget(&window);
        // The later moves go up to (40, 40) inside this area, so its minimum size keeps those
        // points inside it rather than on the labels.
        plain->setMinimumSize(200, 80);
        lay->addWidget(plain);
        window.resize(300, 160);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Qt drops a move to where the mouse already is; two moves make sure the next one counts.
        QTest::mouseMove(plain, QPoint(1, 1));
        QTest::mouseMove(plain, QPoint(2, 2));
    }
};

// The group highlight is checked through the WindowText role of the label's palette, which is the
// role this reads.
QColor TextColor(const QLabel* l) {
    return l->palette().color(QPalette::WindowText);
}

}  // namespace

class MouseLabelsPopupTest : public QObject {
    Q_OBJECT
private slots:
    // Checks that entering is reported on the boundary crossing only, not on each move within the
    // label, and that a leave is reported once.
    void enterReportedOncePerEntryAndLeaveOnce() {
        Board board;
        std::vector<std::pair<QWidget*, bool>> calls;
        my::SubscribeMouseEnterLeave(board.a,
                                     [&](QWidget* w, bool in) { calls.emplace_back(w, in); });

        QTest::mouseMove(board.plain, QPoint(10, 10));
        QVERIFY(calls.empty());
        // Four moves inside the label at mid-height; only the first crosses from the plain area
        // into it, so exactly one call is expected.
        for (int x : {2, 5, 8, 11}) QTest::mouseMove(board.a, QPoint(x, board.a->height() / 2));
        QCOMPARE(calls.size(), size_t(1));
        QCOMPARE(calls[0].first, static_cast<QWidget*>(board.a));
        QVERIFY(calls[0].second);
        QVERIFY(my::IsMouseInside(board.a));

        // Two moves over the plain area; the check after them needs exactly one leave, whichever
        // move produced it.
        QTest::mouseMove(board.plain, QPoint(20, 20));
        QTest::mouseMove(board.plain, QPoint(30, 30));
        QCOMPARE(calls.size(), size_t(2));
        QVERIFY(!calls[1].second);
        QVERIFY(!my::IsMouseInside(board.a));

        QTest::mouseMove(board.a, QPoint(3, 3));
        QCOMPARE(calls.size(), size_t(3));
        QVERIFY(calls[2].second);

        // A second subscription replaces the handler instead of reporting twice.
        int second = 0;
        my::SubscribeMouseEnterLeave(board.a, [&](QWidget*, bool) { ++second; });
        QTest::mouseMove(board.plain, QPoint(40, 40));
        QTest::mouseMove(board.a, QPoint(4, 4));
        QCOMPARE(calls.size(), size_t(3));
        QCOMPARE(second, 1);  // the entry; the leave before it came while not entered
    }

    // Hiding the label while the mouse is over it must report a leave with no further mouse move,
    // giving the calls true then false.
    void hidingAControlEndsItsEntry() {
        Board board;
        std::vector<bool> calls;
        my::SubscribeMouseEnterLeave(board.a, [&](QWidget*, bool in) { calls.push_back(in); });
        QTest::mouseMove(board.a, QPoint(3, 3));
        board.a->hide();
        QCOMPARE(calls, (std::vector<bool>{true, false}));
    }

    // The handler throws on entry; the recorder captures message boxes, and the exception must
    // become exactly one box with its text, while the test itself goes on running.
    void aThrowingHandlerDoesNotEscapeTheEventLoop() {
        test::BoxRecorder boxes;
        Board board;
        my::SubscribeMouseEnterLeave(
            board.a, [](QWidget*, bool) { Raise<MyException>(MY_HERE, "сбой обработчика"); });
        QTest::mouseMove(board.a, QPoint(3, 3));
        QCOMPARE(boxes.Boxes().size(), size_t(1));
        QCOMPARE(QString::fromStdString(boxes.Boxes()[0].text), QStringLiteral("сбой обработчика"));
    }

    void hoveringOneLabelOfAGroupHighlightsTheWholeGroup() {
        Board board;
        // The group registry is shared by the whole process, so counts are compared with the
        // number present before this test.
        const size_t before = my::LabelGroupCount();
        my::AddLabelGroup({board.a, board.b});
        QCOMPARE(my::LabelGroupCount(), before + 1);
        // The check below shows how FromBgr reads its value: 0x800000 gives blue 0x80 with no red
        // or green, so the highest byte is blue.
        const QColor navy = FromBgr(0x800000), blue = FromBgr(0xFF0000);
        QCOMPARE(navy, QColor(0, 0, 0x80));
        for (QLabel* l : {board.a, board.b}) {
            QCOMPARE(TextColor(l), navy);
            QVERIFY(!l->font().underline());
            QCOMPARE(l->cursor().shape(), Qt::PointingHandCursor);
            // Each label's tooltip is the texts of all labels in its group joined by one space:
            // "Отмена" and "всё" give "Отмена всё".
            QCOMPARE(l->toolTip(), QStringLiteral("Отмена всё"));
        }

        QTest::mouseMove(board.a, QPoint(3, 3));
        for (QLabel* l : {board.a, board.b}) {
            QCOMPARE(TextColor(l), blue);
            QVERIFY(l->font().underline());
        }
        QTest::mouseMove(board.plain, QPoint(10, 10));
        for (QLabel* l : {board.a, board.b}) {
            QCOMPARE(TextColor(l), navy);
            QVERIFY(!l->font().underline());
        }
        // From one label straight to the other: the group ends lit.
        QTest::mouseMove(board.a, QPoint(3, 3));
        QTest::mouseMove(board.b, QPoint(3, 3));
        QVERIFY(board.a->font().underline());
        QVERIFY(board.b->font().underline());
        QTest::mouseMove(board.plain, QPoint(10, 10));

        // Removed with its window: hovering changes nothing any more.
        my::RemoveLabelsUnder(&board.window);
        QCOMPARE(my::LabelGroupCount(), before);
        QTest::mouseMove(board.a, QPoint(3, 3));
        QVERIFY(!board.a->font().underline());
    }

    // Removal under an unrelated widget keeps the group, while removal under the label itself
    // removes it, so a widget counts as being under itself.
    void removingUnderAnotherOwnerKeepsTheGroup() {
        Board board;
        QWidget other;
        const size_t before = my::LabelGroupCount();
        my::AddLabelGroup({board.a});
        my::RemoveLabelsUnder(&other);
        QCOMPARE(my::LabelGroupCount(), before + 1);
        my::RemoveLabelsUnder(board.a);
        QCOMPARE(my::LabelGroupCount(), before);
    }

    void menuOpensAtTheCursorAndTheCursorStaysPut() {
        QMenu menu;
        QAction* first = menu.addAction(QStringLiteral("Первый"));
        menu.addAction(QStringLiteral("Второй"));
        const QPoint at(200, 150);
        QCursor::setPos(at);
        QPoint shownAt;
        // PopupAtCursor blocks in the menu's own loop, so the timer fires inside it: it records
        // where the menu opened, then picks the first item and presses Return to close the menu.
        QTimer::singleShot(0, &menu, [&] {
            shownAt = menu.pos();
            menu.setActiveAction(first);
            QTest::keyClick(&menu, Qt::Key_Return);
        });
        QAction* chosen = my::PopupAtCursor(&menu);
        QCOMPARE(chosen, first);
        QCOMPARE(shownAt, at);
        QCOMPARE(QCursor::pos(), at);
    }
};

QTEST_MAIN(MouseLabelsPopupTest)
#include "mouse_labels_popup_test.moc"
