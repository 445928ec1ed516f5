// The report command: its wait window, and the windows left alone while it runs.
#include <poll.h>

#include <QKeyEvent>
#include <QSocketNotifier>
#include <QTest>
#include <QWidget>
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
    CountedWaitWindow() { ++alive; }
    ~CountedWaitWindow() override { --alive; }
    static inline int alive = 0;
    static inline CountedWaitWindow* last = nullptr;
};

WaitWindowFactory CountedFactory() {
    return [] {
        auto w = std::make_unique<CountedWaitWindow>();
        CountedWaitWindow::last = w.get();
        return std::unique_ptr<WaitWindow>(std::move(w));
    };
}

class KeyCounter : public QObject {
public:
    int keys = 0;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::KeyPress) ++keys;
        return QObject::eventFilter(o, e);
    }
};

}  // namespace

class ReportRunTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        ModuleImpl::Create();
        // Calls from the worker are served from the event loop, as in the program.
        notifier_ = std::make_unique<QSocketNotifier>(ModuleImpl::Instance().WakeFd(),
                                                      QSocketNotifier::Read);
        connect(notifier_.get(), &QSocketNotifier::activated, this,
                [] { ModuleImpl::Instance().ServePendingCalls(); });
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
        excel.Recorder().onCall = [&](const std::string& line) {
            if (line != "set app.Visible = true") return;
            // In the middle of the report: one window, shown, with the report's text.
            QCOMPARE(CountedWaitWindow::alive, 1);
            QVERIFY(CountedWaitWindow::last->IsVisible());
            QCOMPARE(CountedWaitWindow::last->Caption(), std::string("Формируется отчёт..."));
            QVERIFY(!CountedWaitWindow::last->IsProgressVisible());
            checked = true;
            if (fails) Raise<MyException>(MY_HERE, "the spreadsheet refused");
        };
        const std::string error =
            test::ErrorOf([&] { RunReport(events_, hour_, hour_, CountedFactory()); });
        QVERIFY(checked);
        QCOMPARE(error, std::string(fails ? "the spreadsheet refused" : "<no error>"));
        QCOMPARE(CountedWaitWindow::alive, 0);
    }

    void noInputAndNoWorkerCallWhileItRuns() {
        test::ScopedRecordingExcel excel;
        QWidget target;
        KeyCounter keys;
        target.installEventFilter(&keys);
        std::atomic<bool> served{false};
        std::thread worker;
        int keysInside = -1;
        bool servedInside = true;
        excel.Recorder().onCall = [&](const std::string& line) {
            if (line == "set app.Caption = \"Отчёт ЗЕЛМАР\"") {
                QCoreApplication::postEvent(
                    &target, new QKeyEvent(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier));
                worker = std::thread([&] {
                    ModuleImpl::Instance().CallInUiThread(
                        [](void* flag) -> int32_t {
                            static_cast<std::atomic<bool>*>(flag)->store(true);
                            return 0;
                        },
                        &served, MY_HERE);
                });
                // The call is queued once the UI thread's wake-up descriptor fires.
                pollfd p{ModuleImpl::Instance().WakeFd(), POLLIN, 0};
                QCOMPARE(::poll(&p, 1, 60000), 1);
            } else if (line == "set app.Visible = true") {
                keysInside = keys.keys;
                servedInside = served.load();
            }
        };
        RunReport(events_, hour_, hour_, CountedFactory());
        const int keysAfter = keys.keys;
        const bool servedAfter = served.load();
        // Back in the event loop both are served.
        QTRY_VERIFY_WITH_TIMEOUT(served.load(), 60000);
        worker.join();
        QTRY_COMPARE_WITH_TIMEOUT(keys.keys, 1, 60000);
        QCOMPARE(keysInside, 0);
        QVERIFY(!servedInside);
        QCOMPARE(keysAfter, 0);
        QVERIFY(!servedAfter);
    }

private:
    std::unique_ptr<QSocketNotifier> notifier_;
    test::TestChart hour_;
    test::TestTable events_;
};

QTEST_MAIN(ReportRunTest)
#include "report_run_test.moc"
