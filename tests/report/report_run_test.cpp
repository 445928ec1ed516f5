// The report command: its wait window, and the windows left alone while it runs.
#include <poll.h>

#include <QKeyEvent>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <atomic>
#include <memory>
#include <thread>

#include "frame/ui_call.h"
#include "report/report_fixtures.h"
#include "report/zelmar_rep.h"
#include "support/test_support.h"

namespace {

// A wait window that counts how many exist and tells what it showed.
class CountedWaitWindow : public HeadlessWaitWindow {
public:
    // alive counts live instances, so the test can require exactly one during the report and none
    // afterwards, on success and on an exception alike.
    CountedWaitWindow() { ++alive; }
    ~CountedWaitWindow() override { --alive; }
    static inline int alive = 0;
    static inline CountedWaitWindow* last = nullptr;
};

WaitWindowFactory CountedFactory() {
    return [] {
        auto w = std::make_unique<CountedWaitWindow>();
        // last lets the recorder hook reach the window. It is valid only while that window lives,
        // that is, inside RunReport.
        CountedWaitWindow::last = w.get();
        return std::unique_ptr<WaitWindow>(std::move(w));
    };
}

// A wait window that is a real widget, as the program's is: counts its paints.
class PaintedWaitWindow : public QWidget, public HeadlessWaitWindow {
public:
    PaintedWaitWindow() { resize(300, 40); }
    // The base call comes first so the headless state the tests read stays in step; then the
    // widget itself is shown.
    void CenterAndShow() override {
        HeadlessWaitWindow::CenterAndShow();
        show();
    }
    void Repaint() override {
        // repaint() paints at once, without waiting for the event loop; a hidden widget is
        // skipped.
        if (isVisible()) repaint();
    }
    int paints = 0;
    static inline PaintedWaitWindow* last = nullptr;

protected:
    // Only counts; nothing is drawn.
    void paintEvent(QPaintEvent*) override { ++paints; }
};

WaitWindowFactory PaintedFactory() {
    return [] {
        auto w = std::make_unique<PaintedWaitWindow>();
        PaintedWaitWindow::last = w.get();
        return std::unique_ptr<WaitWindow>(std::move(w));
    };
}

class KeyCounter : public QObject {
public:
    int keys = 0;
    // Counts key presses reaching the watched object. It returns the base result, so the event is
    // still delivered.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::KeyPress) ++keys;
        return QObject::eventFilter(o, e);
    }
};

}  // namespace

class ReportRunTest : public QObject {
    Q_OBJECT

private slots:
    // The module is created once for all test functions.
    void initTestCase() {
        ModuleImpl::Create();
        // Calls from the worker are served from the event loop, as in the program.
        notifier_ = std::make_unique<QSocketNotifier>(ModuleImpl::Instance().WakeFd(),
                                                      QSocketNotifier::Read);
        // When the worker queues a call, WakeFd becomes readable and the notifier serves it from
        // the event loop. Without the notifier, calls from other threads would never run.
        connect(notifier_.get(), &QSocketNotifier::activated, this,
                [] { ModuleImpl::Instance().ServePendingCalls(); });
        // A one-point series serves as both the hour and the minute chart. The event table is a
        // header row and one row in a single column of width 40.
        hour_.series = {{"T", true, {EncodeDate(2013, 7, 15)}, {1}}};
        events_.widths = {40};
        events_.rows = {{"№"}, {"1"}};
    }

    void waitWindowLivesForTheReport_data() {
        QTest::addColumn<bool>("fails");
        QTest::newRow("report succeeds") << false;
        QTest::newRow("report raises") << true;
    }

    void waitWindowLivesForTheReport() {
        QFETCH(bool, fails);
        test::ScopedRecordingExcel excel;
        bool checked = false;
        // The hook sees each recorded backend call, but acts only when the report makes the
        // application visible.
        excel.Recorder().onCall = [&](const std::string& line) {
            if (line != "set app.Visible = true") return;
            // In the middle of the report: one window, shown, with the report's text.
            QCOMPARE(CountedWaitWindow::alive, 1);
            QVERIFY(CountedWaitWindow::last->IsVisible());
            QCOMPARE(CountedWaitWindow::last->Caption(), std::string("Формируется отчёт..."));
            QVERIFY(!CountedWaitWindow::last->IsProgressVisible());
            checked = true;
            // Throwing from inside the backend makes RunReport raise; the wait window must still
            // be gone afterwards.
            if (fails) Raise<MyException>(MY_HERE, "the spreadsheet refused");
        };
        const std::string error =
            test::ErrorOf([&] { RunReport(events_, hour_, hour_, CountedFactory()); });
        QVERIFY(checked);
        QCOMPARE(error, std::string(fails ? "the spreadsheet refused" : "<no error>"));
        QCOMPARE(CountedWaitWindow::alive, 0);
    }

    void noInputNoWorkerCallNoTimerWhileItRuns() {
        test::ScopedRecordingExcel excel;
        QWidget target;
        KeyCounter keys;
        target.installEventFilter(&keys);
        // Waiting before the report starts: a call from the worker and a timer that is due.
        std::atomic<bool> served{false};
        std::thread worker([&] {
            ModuleImpl::Instance().CallInUiThread(
                [](void* flag) -> int32_t {
                    static_cast<std::atomic<bool>*>(flag)->store(true);
                    return 0;
                },
                &served, MY_HERE);
        });
        // Waits up to 60 s for WakeFd to become readable, so a call is known to be pending before
        // the report starts.
        pollfd p{ModuleImpl::Instance().WakeFd(), POLLIN, 0};
        QCOMPARE(::poll(&p, 1, 60000), 1);  // the call is queued
        bool timerFired = false;
        QTimer timer;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, [&] { timerFired = true; });
        // A zero-delay single-shot timer is due on the next pass of the event loop. Firing inside
        // the report would mean the report ran that loop.
        timer.start(0);
        int keysInside = -1;
        // These start at the opposite of the expected values, so a hook that never runs fails the
        // checks below.
        bool servedInside = true, timerInside = true;
        excel.Recorder().onCall = [&](const std::string& line) {
            // The key event is posted as the report begins and counted when it makes the
            // application visible.
            if (line == "set app.Caption = \"Отчёт ЗЕЛМАР\"") {
                // Input that arrives while the report works.
                QCoreApplication::postEvent(
                    &target, new QKeyEvent(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier));
            } else if (line == "set app.Visible = true") {
                keysInside = keys.keys;
                servedInside = served.load();
                timerInside = timerFired;
            }
        };
        // A widget wait window: its painting serves window-system events, and only those.
        RunReport(events_, hour_, hour_, PaintedFactory());
        // Read right after RunReport returns, before control is back in the event loop.
        const int keysAfter = keys.keys;
        const bool servedAfter = served.load(), timerAfter = timerFired;
        // Back in the event loop all are served.
        QTRY_VERIFY_WITH_TIMEOUT(served.load(), 60000);
        // served is set by the queued call, so the worker has left CallInUiThread by now.
        worker.join();
        QTRY_COMPARE_WITH_TIMEOUT(keys.keys, 1, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(timerFired, 60000);
        QCOMPARE(keysInside, 0);
        QVERIFY(!servedInside);
        QVERIFY(!timerInside);
        QCOMPARE(keysAfter, 0);
        QVERIFY(!servedAfter);
        QVERIFY(!timerAfter);
    }

    void waitWindowIsPaintedBeforeTheWork() {
        test::ScopedRecordingExcel excel;
        int paintsAtStart = -1;
        bool exposedAtStart = false;
        // The report sets the caption before its work, so this reads the window's state at the
        // start.
        excel.Recorder().onCall = [&](const std::string& line) {
            if (line != "set app.Caption = \"Отчёт ЗЕЛМАР\"") return;
            PaintedWaitWindow* w = PaintedWaitWindow::last;
            paintsAtStart = w->paints;
            // windowHandle() is null until the widget has been shown, hence the check before
            // isExposed().
            exposedAtStart = w->windowHandle() && w->windowHandle()->isExposed();
        };
        RunReport(events_, hour_, hour_, PaintedFactory());
        QVERIFY(exposedAtStart);
        QVERIFY(paintsAtStart >= 1);
    }

private:
    std::unique_ptr<QSocketNotifier> notifier_;
    test::TestChart hour_;
    test::TestTable events_;
};

QTEST_MAIN(ReportRunTest)
#include "report_run_test.moc"
