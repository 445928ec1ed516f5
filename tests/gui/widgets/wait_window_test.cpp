// The wait window on its own and under the transfer manager, which drives it as in the program.
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <thread>

#include "frame/ui_call.h"
#include "gui/gui_test_util.h"
#include "support/test_support.h"
#include "transfer/transfer_manager.h"
#include "widgets/bgr_color.h"
#include "widgets/label_groups.h"
#include "widgets/wait_window.h"

using test::Child;

namespace {

// The width of the message label's text in its own font. A fitted window is this width plus the
// cancel panel's 92 plus a fixed 100, as the tests below check.
int MessageTextWidth(const TFrmWait& w) {
    const QLabel* msg = Child<QLabel>(w, "lblMessage");
    return QFontMetrics(msg->font()).horizontalAdvance(msg->text());
}

}  // namespace

// The test home lives for the whole test case. InstallWaitWindowFactory runs before StartSession,
// and the manager tests later expect the manager's wait window to be a TFrmWait.
class WaitWindowTest : public QObject {
    Q_OBJECT
    std::unique_ptr<test::ScopedHome> home_;

private slots:
    void initTestCase() {
        ModuleImpl::Create();
        home_ = std::make_unique<test::ScopedHome>("wait-window");
        InstallWaitWindowFactory();
        test::StartSession();
    }

    // Tears down in the reverse order of initTestCase: the session ends before the test home is
    // removed.
    void cleanupTestCase() {
        test::EndSession();
        home_.reset();
    }

    // By default the window has no progress bar and a hidden close button, has a range of 0 to
    // 100, and is 55 high. Constructed with true, it reports the bar and the cancel panel as
    // visible at position 0 before it is ever shown.
    void looksAsDesigned() {
        TFrmWait w;
        QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(w.windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(w.Caption(), std::string("Пожалуйста, подождите..."));
        QCOMPARE(w.ElapsedText(), QStringLiteral("00:00:00"));
        QCOMPARE(Child<QLabel>(w, "lblMessage")->font().pointSize(), 14);
        QCOMPARE(Child<QLabel>(w, "lblCancel")->text(), QStringLiteral("Отмена"));
        QToolButton* btn = Child<QToolButton>(w, "btnClose");
        QVERIFY(btn->isHidden());
        QCOMPARE(btn->toolTip(), QStringLiteral("Циклические измерения"));
        QProgressBar* pb = Child<QProgressBar>(w, "pb1");
        QVERIFY(pb->isHidden());
        QVERIFY(!w.IsProgressVisible());
        QCOMPARE(w.Min(), 0);
        QCOMPARE(w.Max(), 100);
        QCOMPARE(Child<QWidget>(w, "panelCancel")->width(), 92);
        QCOMPARE(w.height(), 55);
        QCOMPARE(w.width(), MessageTextWidth(w) + 92 + 100);

        TFrmWait withProgress(true);
        QVERIFY(withProgress.IsProgressVisible());
        QVERIFY(withProgress.IsCancelVisible());
        QCOMPARE(withProgress.Position(), 0);
    }

    // Each window registers its cancel label as a label group for as long as it exists, so the
    // count rises by one and falls back once the window is destroyed at the end of the block.
    void theCancelLabelIsALinkWhileTheWindowLives() {
        const size_t before = my::LabelGroupCount();
        {
            TFrmWait w(true);
            QCOMPARE(my::LabelGroupCount(), before + 1);
            QLabel* cancel = Child<QLabel>(w, "lblCancel");
            QCOMPARE(cancel->palette().color(QPalette::WindowText), FromBgr(0x800000));
            QCOMPARE(cancel->toolTip(), QStringLiteral("Отмена"));
            QCOMPARE(cancel->cursor().shape(), Qt::PointingHandCursor);
            w.CenterAndShow();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            // Moves onto the message first, so that the move onto the cancel label is a real entry
            // that lights it.
            QTest::mouseMove(Child<QWidget>(w, "lblMessage"), QPoint(5, 5));
            QTest::mouseMove(cancel, QPoint(3, 3));
            QVERIFY(cancel->font().underline());
            QCOMPARE(cancel->palette().color(QPalette::WindowText), FromBgr(0xFF0000));
        }
        QCOMPARE(my::LabelGroupCount(), before);
    }

    // FitWidth sizes the window to the new caption, and CenterAndShow centres its frame on the
    // primary screen's available area, within a pixel for odd differences.
    void widthFollowsTheMessageAndTheWindowIsCentred() {
        TFrmWait w;
        w.SetCaption("Поиск начала записей минутного архива");
        w.FitWidth();
        QCOMPARE(w.width(), MessageTextWidth(w) + 92 + 100);
        w.CenterAndShow();
        QVERIFY(w.IsVisible());
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(qAbs(w.frameGeometry().center().x() - area.center().x()) <= 1);
        QVERIFY(qAbs(w.frameGeometry().center().y() - area.center().y()) <= 1);
    }

    // Two hundred 'W' characters plus 192 exceed the screen, so the width is clamped to the
    // screen's available width and the window starts at the screen's left edge.
    void aMessageWiderThanTheScreenKeepsTheWindowOnIt() {
        TFrmWait w;
        w.SetCaption(std::string(200, 'W'));
        w.FitWidth();
        const int screenWidth = QGuiApplication::primaryScreen()->availableGeometry().width();
        QVERIFY(MessageTextWidth(w) + 192 > screenWidth);
        QCOMPARE(w.width(), screenWidth);
        w.CenterAndShow();
        QCOMPARE(w.frameGeometry().left(),
                 QGuiApplication::primaryScreen()->availableGeometry().left());
    }

    // Drives the manager's own window. The first message of 40 dots fixes the centre, and every
    // later message must fit in the label while the window keeps that centre within a pixel.
    void aMessageThatGrowsWhileShownIsNeverClipped() {
        // As the initialisation shows its steps: a short first message, longer ones after it.
        TransferManagerT& tm = GetTransferManager();
        auto* w = dynamic_cast<TFrmWait*>(&tm.GetWaitWindow());
        QVERIFY(w);
        tm.ShowWait("........................................", false);
        const QPoint centre = w->frameGeometry().center();
        const QLabel* msg = Child<QLabel>(*w, "lblMessage");
        for (const char* text :
             {"Корректировка даты и времени...", "Инициализация архива минутной истории...",
              "Поиск дескрипторов архива..."}) {
            tm.ShowWait(text, false);
            QApplication::processEvents();
            QCOMPARE(w->Caption(), std::string(text));
            QVERIFY2(msg->contentsRect().width() >= MessageTextWidth(*w), text);
            QVERIFY(qAbs(w->frameGeometry().center().x() - centre.x()) <= 1);
        }
        // A shorter message leaves the width as it was.
        QCOMPARE(w->width(),
                 QFontMetrics(msg->font())
                         .horizontalAdvance("Инициализация архива минутной истории...") +
                     92 + 100);
        tm.ShowWait("Инициализация архива часовой истории...", false);
        test::Shoot(*w, "wait_window_long_message");
        tm.HideWait();
    }

    // Each tick adds the timer's interval, and the text shows whole seconds as hh:mm:ss. Worked: 1
    // + 3598 = 3599 s gives 00:59:59, one more gives 01:00:00, and adding 86 400 gives 90 000 s,
    // 25:00:00, because the hours do not wrap at 24.
    void elapsedTimeTicksOnceASecond() {
        TFrmWait w;
        QTimer* timer = w.ElapsedTimer();
        QCOMPARE(timer->objectName(), QStringLiteral("tmrElapsed"));
        QCOMPARE(timer->interval(), 1000);
        QVERIFY(timer->isActive());
        // One tick as the timer delivers it (its signal, not a sleep).
        QVERIFY(QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection));
        QCOMPARE(w.ElapsedText(), QStringLiteral("00:00:01"));
        for (int i = 1; i < 3599; ++i) w.Tick();
        QCOMPARE(w.ElapsedText(), QStringLiteral("00:59:59"));
        w.Tick();
        QCOMPARE(w.ElapsedText(), QStringLiteral("01:00:00"));
        for (int i = 0; i < 24 * 3600; ++i) w.Tick();
        QCOMPARE(w.ElapsedText(), QStringLiteral("25:00:00"));
        w.ResetElapsed();
        QCOMPARE(w.ElapsedText(), QStringLiteral("00:00:00"));
        // A shorter interval still adds up to whole seconds.
        timer->setInterval(250);
        // After the reset, four ticks at 250 ms make 1000 ms, one whole second.
        for (int i = 0; i < 4; ++i) w.Tick();
        QCOMPARE(w.ElapsedText(), QStringLiteral("00:00:01"));
    }

    // Both the widget's close and the native window's close are refused and the window stays up;
    // only Hide takes it down.
    void userCannotCloseIt() {
        TFrmWait w;
        w.CenterAndShow();
        QVERIFY(!w.close());
        QVERIFY(w.isVisible());
        QVERIFY(w.windowHandle()->close() == false);
        QVERIFY(w.isVisible());
        w.Hide();
        QVERIFY(!w.IsVisible());
    }

    // A left click on the cancel label, the elapsed time or the picture runs the cancel action and
    // also emits the hidden close button's clicked signal, three times for three clicks. A click
    // on the message, or a right click, does neither.
    void cancelOnTheLabelTheTimeOrThePicture() {
        TFrmWait w(true);
        w.CenterAndShow();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        int cancels = 0;
        w.SetCancelAction([&] { ++cancels; });
        QSignalSpy clicked(Child<QToolButton>(w, "btnClose"), &QToolButton::clicked);
        for (const char* name : {"lblCancel", "lblElapsed", "imgClose"})
            QTest::mouseClick(Child<QWidget>(w, name), Qt::LeftButton);
        QCOMPARE(cancels, 3);
        QCOMPARE(clicked.count(), 3);
        QTest::mouseClick(Child<QWidget>(w, "lblMessage"), Qt::LeftButton);
        QTest::mouseClick(Child<QWidget>(w, "lblCancel"), Qt::RightButton);
        QCOMPARE(cancels, 3);
    }

    // The text on the bar is hidden while it is empty; setting a text shows it, and setting an
    // empty text hides it again.
    void progressTextIsSettable() {
        TFrmWait w(true);
        QCOMPARE(w.ProgressText(), QString());
        QVERIFY(!Child<QProgressBar>(w, "pb1")->isTextVisible());
        w.SetProgressText(QStringLiteral("осталось 0:01:05"));
        QCOMPARE(w.ProgressText(), QStringLiteral("осталось 0:01:05"));
        QCOMPARE(Child<QProgressBar>(w, "pb1")->text(), QStringLiteral("осталось 0:01:05"));
        w.SetProgressText(QString());
        QVERIFY(!Child<QProgressBar>(w, "pb1")->isTextVisible());
    }

    // Called off the UI thread, the factory returns null instead of making widgets.
    void factoryMakesWidgetsOnlyOnTheUiThread() {
        WaitWindowFactory f = MakeWaitWindowFactory();
        std::unique_ptr<WaitWindow> here = f();
        QVERIFY(dynamic_cast<TFrmWait*>(here.get()) != nullptr);
        std::unique_ptr<WaitWindow> elsewhere;
        std::thread t([&] { elsewhere = f(); });
        t.join();
        QVERIFY(elsewhere == nullptr);
    }

    void theManagerDrivesTheWindowWithTheProgressRules() {
        TransferManagerT& tm = GetTransferManager();
        auto* w = dynamic_cast<TFrmWait*>(&tm.GetWaitWindow());
        QVERIFY2(w, "the manager keeps a headless window");
        QProgressBar* pb = Child<QProgressBar>(*w, "pb1");

        tm.ShowWait("Чтение минутного архива", true);
        QVERIFY(w->IsVisible());
        QCOMPARE(w->Caption(), std::string("Чтение минутного архива"));
        QCOMPARE(w->width(), MessageTextWidth(*w) + 92 + 100);
        QVERIFY(w->IsProgressVisible());
        QVERIFY(w->IsCancelVisible());

        // Each step passes position, maximum and minimum to SetProgress and states the values
        // expected after it. A position of −2 advances by one, −1 leaves a field as it was, and a
        // position above the maximum is held at it, so 50 becomes 20.
        struct Step {
            int position, max, min;
            int wantPos, wantMax, wantMin;
        };
        const Step steps[] = {
            {0, 10, 0, 0, 10, 0},                             // the range of a read
            {-2, -1, -1, 1, 10, 0},                           // one more slot
            {-2, -1, -1, 2, 10, 0},  {-1, 20, -1, 2, 20, 0},  // −1 leaves the position
            {7, -1, -1, 7, 20, 0},   {-1, -1, 5, 7, 20, 5},   // −1 leaves the maximum
            {50, -1, -1, 20, 20, 5},  // held inside the range, as the platform's bar does
        };
        for (const Step& s : steps) {
            tm.SetProgress(s.position, s.max, s.min);
            QCOMPARE(w->Position(), s.wantPos);
            QCOMPARE(w->Max(), s.wantMax);
            QCOMPARE(w->Min(), s.wantMin);
            QCOMPARE(pb->value(), s.wantPos);
            QCOMPARE(pb->maximum(), s.wantMax);
        }

        // A click on "Отмена" stops the polling, as the manager assigned it.
        std::vector<uint32_t> codes;
        // The test keeps the token for its whole length, so the subscription is still held when
        // the cancel label is clicked.
        auto token =
            tm.Subscribe([&](uint32_t code, const std::string&) { codes.push_back(code); });
        QTest::mouseClick(Child<QWidget>(*w, "lblCancel"), Qt::LeftButton);
        QCOMPARE(codes, std::vector<uint32_t>{TransferManagerT::NtfPollStop});

        tm.HideWait();
        QVERIFY(!w->IsVisible());
        QVERIFY(!w->IsProgressVisible());
        QVERIFY(!w->IsCancelVisible());
        // After HideWait the position reads 0, and a −2 step sent while hidden does not raise it.
        tm.SetProgress(-2, -1, -1);  // hidden: nothing happens
        QCOMPARE(w->Position(), 0);

        // Without progress: no bar and no cancel panel.
        tm.ShowWait("Установка часов", false);
        QVERIFY(w->IsVisible());
        QVERIFY(!w->IsProgressVisible());
        tm.SetProgress(3, 10, 0);
        QCOMPARE(w->Position(), 0);
        tm.HideWait();
    }

    // The bar's text as the manager writes it during a read: the records read, the total and,
    // from the second step on, the time left; none once the window hides.
    void theBarTellsTheRecordsTheTotalAndTheTimeLeft() {
        TransferManagerT& tm = GetTransferManager();
        auto* w = dynamic_cast<TFrmWait*>(&tm.GetWaitWindow());
        QVERIFY2(w, "the manager keeps a headless window");
        QProgressBar* pb = Child<QProgressBar>(*w, "pb1");

        tm.ShowWait("Часовой архив: считывание 10 элементов", true);
        QCOMPARE(w->ProgressText(), QString());
        tm.SetProgress(0, 10, 0);
        QCOMPARE(pb->text(), QStringLiteral("0 из 10 (0%)"));
        tm.SetProgress(-2, -1, -1);
        tm.SetProgress(-2, -1, -1);
        tm.SetProgress(-2, -1, -1);
        // The time left is what the clock measured; only its form is certain.
        const QRegularExpression shown(
            QStringLiteral("^3 из 10 \\(30%\\), осталось \\d+:[0-5]\\d:[0-5]\\d$"));
        QVERIFY2(shown.match(pb->text()).hasMatch(), qPrintable(pb->text()));
        QVERIFY(pb->isTextVisible());

        tm.HideWait();
        QCOMPARE(w->ProgressText(), QString());
        QVERIFY(!pb->isTextVisible());
    }
};

QTEST_MAIN(WaitWindowTest)
#include "wait_window_test.moc"
