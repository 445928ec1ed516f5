/*
 * Exercises the program's Qt hooks in one QtTest run: calls posted from worker threads, the
 * message-box replacement, saving and loading window placement, fitting text to a width, the hook
 * installer and the handling of failures thrown by event handlers. initTestCase creates the module
 * instance and installs the UI-call notifier and message-box hook before any slot runs, and every
 * later slot depends on that order. Worker threads post calls with CallInUiThread, and OnNextModal
 * polls for the next visible modal to drive it, so tests can answer boxes and dialogs that block
 * in their own loops. main builds a GuardedApplication, the object whose dispatch the
 * handler-failure slot exercises.
 */
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <functional>
#include <thread>

#include "frame/message_box.h"
#include "frame/my_exception.h"
#include "frame/ui_call.h"
#include "qt_hooks/exception_display.h"
#include "qt_hooks/guarded_application.h"
#include "qt_hooks/install_hooks.h"
#include "qt_hooks/message_box_hook.h"
#include "qt_hooks/text_width.h"
#include "qt_hooks/ui_call_notifier.h"
#include "qt_hooks/window_placement.h"
#include "support/test_support.h"

namespace {

// A worker thread that makes one call into the UI thread. However a test ends, the thread is
// joined: the UI thread serves the call if the test's own loop did not.
class Worker {
public:
    // The thread starts while the object is being built and captures this; done_ is declared
    // before thread_, so it is already initialised when the lambda runs.
    explicit Worker(std::function<void()> call)
        : thread_([this, call] {
              // done_ is set only after CallInUiThread returns, so Done() also means the call has
              // finished, which CallServedInsideABoxThatAServedCallOpened relies on when it reads
              // answer.
              CallInUiThread(std::function<void()>(call), MY_HERE);
              done_ = true;
          }) {}
    ~Worker() {
        while (!done_) ModuleImpl::Instance().ServeFor(std::chrono::milliseconds(50));
        thread_.join();
    }
    bool Done() const { return done_; }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// Runs `act` on the next modal window that opens.
void OnNextModal(std::function<void(QWidget*)> act) {
    // Parented to the application so it outlives the calling slot's locals; after acting on one
    // modal it stops and deletes itself.
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(5);
    // Polling every 5 ms finds a modal no matter which nested loop or served call opened it.
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        QWidget* w = QApplication::activeModalWidget();
        // A modal that exists but is not yet visible is skipped, so act never sees a half-shown
        // window.
        if (!w || !w->isVisible()) return;
        // Stopped before act runs: act may close this modal or spin a nested loop, and a live
        // timer would fire again on whatever modal comes next.
        timer->stop();
        timer->deleteLater();
        act(w);
    });
    timer->start();
}

}  // namespace

class QtHooksTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void WorkerCallServedWhileModalLoopRuns_data();
    void WorkerCallServedWhileModalLoopRuns();
    void CallServedInsideABoxThatAServedCallOpened();
    void MessageBoxTypesAndResults_data();
    void MessageBoxTypesAndResults();
    void MessageBoxFromWorkerIsShownByUiThread();
    void PlacementRoundTrip_data();
    void PlacementRoundTrip();
    void PlacementKeepsWindowsReachable();
    void FitTextMeasuresInTheFont();
    void InstallerHooksEverything();
    void HandlerFailureNeverLeavesTheEventLoop();
};

void QtHooksTest::initTestCase() {
    // The module must exist before the notifier and the box hook are installed; both stay
    // installed for every later slot.
    ModuleImpl::Create();
    InstallUiCallNotifier();
    InstallQtMessageBoxHook();
}

void QtHooksTest::WorkerCallServedWhileModalLoopRuns_data() {
    QTest::addColumn<bool>("messageBox");
    QTest::newRow("dialog") << false;
    QTest::newRow("message box") << true;
}

void QtHooksTest::WorkerCallServedWhileModalLoopRuns() {
    QFETCH(bool, messageBox);
    std::atomic<bool> servedInModal{false};
    std::unique_ptr<Worker> worker;
    auto call = [&] {
        QWidget* modal = QApplication::activeModalWidget();
        servedInModal = modal != nullptr;
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            box->button(QMessageBox::Ok)->click();
        else if (auto* dlg = qobject_cast<QDialog*>(modal))
            dlg->accept();
    };
    // The worker starts once the modal loop runs; a guard ends a loop that never serves it.
    OnNextModal([&](QWidget* modal) {
        // Created from inside the modal loop, so only that loop can serve the worker's call; a
        // served call proves modal loops serve posted calls.
        worker = std::make_unique<Worker>(call);
        // If the call is never served, the modal closes after 20 seconds and servedInModal stays
        // false, so the slot fails instead of hanging.
        QTimer::singleShot(20000, modal, [modal] { modal->close(); });
    });
    if (messageBox) {
        QCOMPARE(MyMessageBox(nullptr, "Ждём поток", "ЗЕЛМАР", MB_OK), IDOK);
    } else {
        QDialog dlg;
        dlg.setObjectName("dateDialog");
        QCOMPARE(dlg.exec(), int(QDialog::Accepted));
    }
    QVERIFY(worker);
    QVERIFY(servedInModal);  // the loop ended because the worker's call closed it
}

void QtHooksTest::CallServedInsideABoxThatAServedCallOpened() {
    // The worker's call shows a box (as a failed transfer does); while the box is open, a call
    // from a second thread (as a signal handler's posted work) is served inside it.
    std::atomic<bool> secondServed{false};
    std::unique_ptr<Worker> second;
    // Armed before the first worker starts, so it catches the box opened by the first worker's
    // served call.
    OnNextModal([&](QWidget*) {
        second = std::make_unique<Worker>([&] {
            secondServed = true;
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                box->button(QMessageBox::Ok)->click();
        });
    });
    int answer = 0;
    // The first call blocks in MyMessageBox on the UI thread; only a call served inside that box's
    // loop can click Ok and let it return.
    Worker first([&] { answer = MyMessageBox(nullptr, "Связь отсутствует", "ЗЕЛМАР", MB_OK); });
    // Spinning the event loop here is what lets the first call run and open its box.
    QTRY_VERIFY_WITH_TIMEOUT(first.Done(), 20000);
    QVERIFY(secondServed);
    QCOMPARE(answer, IDOK);
}

void QtHooksTest::MessageBoxTypesAndResults_data() {
    QTest::addColumn<unsigned>("type");
    QTest::addColumn<QString>("action");  // a button's text role or "esc" / "enter"
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("buttons");
    QTest::newRow("ok") << (MB_OK | MB_ICONERROR) << "ok" << IDOK << int(QMessageBox::Critical)
                        << 1;
    QTest::newRow("ok esc") << MB_OK << "esc" << IDOK << int(QMessageBox::NoIcon) << 1;
    QTest::newRow("ok/cancel cancel") << (MB_OKCANCEL | MB_ICONQUESTION) << "cancel" << IDCANCEL
                                      << int(QMessageBox::Question) << 2;
    QTest::newRow("ok/cancel esc")
        << MB_OKCANCEL << "esc" << IDCANCEL << int(QMessageBox::NoIcon) << 2;
    QTest::newRow("yes/no yes") << (MB_YESNO | MB_ICONWARNING) << "yes" << IDYES
                                << int(QMessageBox::Warning) << 2;
    QTest::newRow("yes/no no") << (MB_YESNO | MB_ICONINFORMATION) << "no" << IDNO
                               << int(QMessageBox::Information) << 2;
    // Raw type bits instead of named constants; as the row's name says, Enter takes the second
    // button, so the result is IDNO with three buttons.
    QTest::newRow("yes/no/cancel second default")
        << (0x3u | 0x100u) << "enter" << IDNO << int(QMessageBox::NoIcon) << 3;
}

void QtHooksTest::MessageBoxTypesAndResults() {
    QFETCH(unsigned, type);
    QFETCH(QString, action);
    QFETCH(int, result);
    QFETCH(int, icon);
    QFETCH(int, buttons);
    QString caption;
    QString text;
    int seenIcon = -1;
    int seenButtons = 0;
    Qt::WindowModality modality = Qt::NonModal;
    bool parentless = false;
    OnNextModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        // A modal that is not a box is closed, so the call returns and the comparisons below fail
        // rather than hang.
        if (!box) return w->close();
        caption = box->windowTitle();
        text = box->text();
        seenIcon = box->icon();
        seenButtons = int(box->buttons().size());
        modality = box->windowModality();
        parentless = box->parentWidget() == nullptr;
        const std::map<QString, QMessageBox::StandardButton> byName = {
            {"ok", QMessageBox::Ok},
            {"cancel", QMessageBox::Cancel},
            {"yes", QMessageBox::Yes},
            {"no", QMessageBox::No}};
        if (action == "esc")
            QTest::keyClick(box, Qt::Key_Escape);
        else if (action == "enter")
            QTest::keyClick(box, Qt::Key_Return);
        else
            box->button(byName.at(action))->click();
        return true;
    });
    // The markup must reach the box unchanged, as the text comparison below checks.
    QCOMPARE(MyMessageBox(nullptr, "Текст <b>как есть</b>", "Заголовок", type), result);
    QCOMPARE(caption, QString("Заголовок"));
    QCOMPARE(text, QString("Текст <b>как есть</b>"));
    QCOMPARE(seenIcon, icon);
    QCOMPARE(seenButtons, buttons);
    QVERIFY(parentless);
    // Even with a null owner the box comes out parentless and application-modal.
    QCOMPARE(modality, Qt::ApplicationModal);
}

void QtHooksTest::MessageBoxFromWorkerIsShownByUiThread() {
    Qt::WindowFlags flags;
    bool onUiThread = false;
    OnNextModal([&](QWidget* w) {
        flags = w->windowFlags();
        onUiThread = ModuleImpl::Instance().IsUiThread();
        w->close();
    });
    std::atomic<int> answer{0};
    // A plain thread rather than Worker: MyMessageBox itself must hand the box to the UI thread.
    std::thread t([&] {
        answer = MyMessageBox(nullptr, "Сбой", "ЗЕЛМАР", MB_OK | MB_ICONERROR | MB_SYSTEMMODAL);
    });
    // answer stays 0 until MyMessageBox returns; the waiting loop lets the UI thread show the box
    // that the act closes.
    QTRY_VERIFY_WITH_TIMEOUT(answer != 0, 20000);
    t.join();
    QCOMPARE(answer.load(), IDOK);
    QVERIFY(onUiThread);
    // An MB_SYSTEMMODAL box is expected to stay on top.
    QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
}

void QtHooksTest::PlacementRoundTrip_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("keepHidden");
    QTest::addColumn<int>("expected");
    // state sets the window before saving: 1 minimised, 2 maximised, 3 hidden, 0 left shown
    // normally.
    QTest::newRow("normal") << 0 << false << SW_SHOWNORMAL;
    QTest::newRow("minimised") << 1 << false << SW_SHOWMINIMIZED;
    QTest::newRow("maximised") << 2 << false << SW_SHOWMAXIMIZED;
    QTest::newRow("hidden, kept") << 3 << true << SW_HIDE;
    // With hidden states ignored, a hidden window is stored as shown normally.
    QTest::newRow("hidden, ignored") << 3 << false << SW_SHOWNORMAL;
}

void QtHooksTest::PlacementRoundTrip() {
    QFETCH(int, state);
    QFETCH(bool, keepHidden);
    QFETCH(int, expected);
    const auto mode =
        keepHidden ? QtPlacementTarget::HiddenState::Kept : QtPlacementTarget::HiddenState::Ignored;
    const std::string dir = test::MakeTempDir("placement");
    IniFile ini(dir + "/form1.ini");
    const QRect normal(40, 50, 300, 200);
    {
        QWidget w;
        w.setGeometry(normal);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        if (state == 1) w.showMinimized();
        if (state == 2) w.showMaximized();
        if (state == 3) w.hide();
        SaveWindowPlacement(&w, ini, "окно0", mode);
    }
    QCOMPARE(ini.ReadInteger("окно0", "showCmd", -1), expected);
    QCOMPARE(ini.ReadInteger("окно0", "rcNormalPosition.left", -1), 40);
    // bottom is top plus height, 50 + 200 = 250; the normal rectangle is stored even for a
    // minimised or maximised window.
    QCOMPARE(ini.ReadInteger("окно0", "rcNormalPosition.bottom", -1), 250);
    QWidget again;
    again.setGeometry(0, 0, 100, 100);
    again.show();
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    LoadWindowPlacement(&again, ini, "окно0", mode);
    QCOMPARE(again.isVisible(), expected != SW_HIDE);
    QCOMPARE(again.isMinimized(), expected == SW_SHOWMINIMIZED);
    QCOMPARE(again.isMaximized(), expected == SW_SHOWMAXIMIZED);
    QtPlacementTarget target(&again, mode);
    const WindowPlacement wp = target.GetPlacement();
    QCOMPARE(wp.showCmd, expected);
    // Rectangles hold right and bottom edges, so width and height are differences, 340 − 40 = 300
    // here.
    QCOMPARE(QRect(wp.rcNormalPosition.left, wp.rcNormalPosition.top,
                   wp.rcNormalPosition.right - wp.rcNormalPosition.left,
                   wp.rcNormalPosition.bottom - wp.rcNormalPosition.top),
             normal);
}

void QtHooksTest::PlacementKeepsWindowsReachable() {
    QWidget w;
    w.setGeometry(10, 10, 200, 150);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QtPlacementTarget target(&w);
    WindowPlacement wp = target.GetPlacement();
    // Edges are left, top, right, bottom: a 300 × 200 window far off any screen.
    wp.rcNormalPosition = {5000, 4000, 5300, 4200};  // a monitor that is gone
    target.SetPlacement(wp);
    // The window is moved back onto the primary screen and keeps the 300 × 200 size.
    QVERIFY(QGuiApplication::primaryScreen()->availableGeometry().intersects(w.geometry()));
    QCOMPARE(w.size(), QSize(300, 200));
    // A zero-size rectangle sets only the position; the window stays 300 × 200 at 20, 30.
    wp.rcNormalPosition = {20, 30, 20, 30};  // no size: the window keeps its own
    target.SetPlacement(wp);
    QCOMPARE(w.geometry(), QRect(20, 30, 300, 200));
    // Only the show state stored: the rest stays (read over the window's own record).
    const std::string dir = test::MakeTempDir("placement-partial");
    IniFile ini(dir + "/form1.ini");
    ini.WriteInteger("ДИАЛОГ", "showCmd", SW_SHOWMAXIMIZED);
    // Only showCmd is stored, so the other fields come from the window's own placement and left
    // stays 20.
    LoadWindowPlacement(&w, ini, "ДИАЛОГ");
    QVERIFY(w.isMaximized());
    QCOMPARE(QtPlacementTarget(&w).GetPlacement().rcNormalPosition.left, 20);
}

void QtHooksTest::FitTextMeasuresInTheFont() {
    QFont f("Liberation Sans");
    f.setPixelSize(15);
    const QFontMetrics fm(f);
    const QString text = "Длительность ожидания символа приёма";
    // One pixel wider than the text, the text comes back whole.
    QCOMPARE(FitTextToWidth(text, fm, fm.horizontalAdvance(text) + 1), text);
    const int width = fm.horizontalAdvance(text) / 2;
    const QString fitted = FitTextToWidth(text, fm, width);
    QVERIFY(fitted.endsWith("..."));
    const QString kept = fitted.chopped(3);
    QVERIFY(text.startsWith(kept));
    const int dots = fm.horizontalAdvance("...");
    // The kept prefix, the dots and a 3-pixel margin fit; one more character would not, so the cut
    // keeps the longest prefix that fits.
    QVERIFY(fm.horizontalAdvance(kept) + dots + 3 <= width);
    QVERIFY(fm.horizontalAdvance(text.left(kept.size() + 1)) + dots + 3 > width);
}

void QtHooksTest::InstallerHooksEverything() {
    int made = 0;
    InstallQtHooks([&made]() -> std::unique_ptr<WaitWindow> {
        ++made;
        return std::make_unique<HeadlessWaitWindow>();
    });
    // A second install with a null factory keeps the first factory and adds no second notifier.
    InstallQtHooks(nullptr);  // again: nothing doubles, the factory stays
    QVERIFY(CreateWaitWindow() != nullptr);
    QCOMPARE(made, 1);
    QCOMPARE(QCoreApplication::instance()->findChildren<UiCallNotifier*>().size(), qsizetype(1));
    // A worker call is served by the plain event loop.
    std::atomic<bool> served{false};
    // No modal is open, so the plain loop spun by QTRY_VERIFY must serve this call.
    Worker worker([&] { served = true; });
    QTRY_VERIFY(served.load());
    // The exception display: a box captioned "ЗЕЛМАР" with the failure's message.
    QString caption;
    QString text;
    OnNextModal([&](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            caption = box->windowTitle();
            text = box->text();
        }
        w->close();
    });
    // RunGuarded returns false when the action throws, after the exception display shows its box,
    // which the act above records and closes.
    const bool completed = RunGuarded([] { Raise<MyException>(MY_HERE, "Порт занят"); });
    QVERIFY(!completed);
    QCOMPARE(caption, QString("ЗЕЛМАР"));
    QCOMPARE(text, QString("Порт занят"));
    // Removes the counting factory so it does not outlive this slot.
    SetWaitWindowFactory(nullptr);
}

namespace {

class ThrowingFilter : public QObject {
public:
    // Throws on every User event; any other event passes on, since the filter returns false.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::User) Raise<MyException>(MY_HERE, "Сбой в обработчике");
        return false;
    }
};

}  // namespace

void QtHooksTest::HandlerFailureNeverLeavesTheEventLoop() {
    test::BoxRecorder boxes;
    QObject target;
    ThrowingFilter filter;
    target.installEventFilter(&filter);
    QEvent ev(QEvent::User);
    // One failure through direct sending and one through the posted queue: both must end as a box
    // and let dispatch return.
    QCoreApplication::sendEvent(&target, &ev);
    QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
    QCoreApplication::sendPostedEvents(&target);
    // Two entries, one for each failing dispatch.
    QCOMPARE(int(boxes.Boxes().size()), 2);
    QCOMPARE(boxes.Boxes()[0].text, std::string("Сбой в обработчике"));
    QCOMPARE(boxes.Boxes()[0].caption, std::string("ЗЕЛМАР"));
}

int main(int argc, char** argv) {
    GuardedApplication app(argc, argv);
    QtHooksTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "qt_hooks_test.moc"
