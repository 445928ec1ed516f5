// The debug test window "тест 1" over the real transfer manager and control system, talking to
// the virtual instrument on a pseudo-terminal: a reload of an index range reads exactly those
// slots, every range it cannot take is refused with its box and nothing queued, a date-time read
// reaches the main window's view, and what the user typed persists in "окно_тест".
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimeEdit>
#include <QtTest>
#include <chrono>
#include <memory>

#include "core/transfer/recording_view.h"
#include "device/zelmar_arch.h"
#include "frame/ini_file.h"
#include "frame/ui_call.h"
#include "gui/gui_test_util.h"
#include "main/debug_test_window.h"
#include "simulator.h"
#include "support/test_support.h"
#include "transfer/ctrl_sys.h"
#include "transfer/device_tasks.h"
#include "transfer/transfer_manager.h"
#include "widgets/wait_window.h"

using test::Child;

namespace {

// Shows the window on one of its pages, as the user sees it.
void Show(QWidget& w, int page) {
    // The window waits to be exposed before switching tabs. Page 0 holds the reload fields and
    // page 1 the date-time read.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    Child<QTabWidget>(w, "pcTest")->setCurrentIndex(page);
}

}  // namespace

namespace {

// kEnd is the end time of the simulated scenario. The screenshots also use it as the "to" time.
const TDateTime kEnd = EncodeDateTime(2026, 3, 12, 14, 0);
// This is the command that the simulator's byCommand counter must show for every frame of a
// reload, one per index.
constexpr uint8_t kReadFlash = 0x42;

// Runs what starts a polling and serves it until it stops; a failure stops it as the main
// window does. Returns the notification codes from the polling's start on (stopping the idle
// manager before it notifies a stop too).
std::vector<uint32_t> PollAfter(const std::function<void()>& start) {
    TransferManagerT& tm = GetTransferManager();
    std::vector<uint32_t> codes;
    bool stopped = false;
    auto token = tm.Subscribe([&](uint32_t code, const std::string&) {
        // A start empties the list, so a stop that the idle manager sends before the start, or
        // codes from an earlier polling, are dropped.
        if (code == TransferManagerT::NtfPollStart) codes.clear();
        codes.push_back(code);
        // A task error stops the manager, so a failed polling still ends with a stop instead of
        // running until the deadline.
        if (code == TransferManagerT::NtfTaskError) GetTransferManager().Stop();
        // The wait ends only when a stop follows a start. A stop that arrives first is cleared
        // away at the next start and does not end the wait. front() is safe because a code was
        // just pushed.
        if (code == TransferManagerT::NtfPollStop &&
            codes.front() == TransferManagerT::NtfPollStart)
            stopped = true;
    });
    start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Each pass runs the application's events and then lets the module serve for 20 ms. After 120
    // seconds the codes are returned anyway, so callers must check what they got.
    while (!stopped && std::chrono::steady_clock::now() < deadline) {
        QApplication::processEvents();
        ModuleImpl::Instance().ServeFor(std::chrono::milliseconds(20));
    }
    return codes;
}

void SetDateTime(QWidget& w, const char* group, TDateTime t) {
    // "grpFrom" loses its first three letters and becomes "From", which names the fields
    // "dateFrom" and "timeFrom".
    const QString suffix = QString::fromLatin1(group).mid(3);
    const DateParts d = DecodeDate(t);
    // Only the hour and minute reach the time field. Seconds are dropped.
    const TimeParts tm = DecodeTime(t);
    Child<QDateEdit>(w, qPrintable(QStringLiteral("date") + suffix))
        ->setDate(QDate(d.year, d.month, d.day));
    Child<QTimeEdit>(w, qPrintable(QStringLiteral("time") + suffix))
        ->setTime(QTime(tm.hour, tm.minute));
}

}  // namespace

class DebugTestWindowTest : public QObject {
    Q_OBJECT
    std::unique_ptr<test::ScopedHome> home_;
    std::unique_ptr<zelmar::sim::Simulator> sim_;
    // This view is installed as the main window in initTestCase. Its hourReads and minuteReads
    // collect what date-time reads deliver.
    test::RecordingView view_;

    // Types the reload page's fields and presses its button.
    void Reload(TFormTest& w, int archive, const QString& first, const QString& last) {
        Show(w, 0);
        Child<QComboBox>(w, "cbReloadArch")->setCurrentIndex(archive);
        Child<QLineEdit>(w, "edFirst")->setText(first);
        Child<QLineEdit>(w, "edLast")->setText(last);
        QTest::mouseClick(Child<QPushButton>(w, "btnReload"), Qt::LeftButton);
    }

private slots:
    // QtTest runs the slots in declaration order. The refusal before any connection must therefore
    // come before connect(), and the later reloads and reads depend on connect() having run.
    void initTestCase() {
        ModuleImpl::Create();
        home_ = std::make_unique<test::ScopedHome>("debug-test-window");
        ::setenv("ZELMAR_PORTS_DIR", home_->Dir().c_str(), 1);
        // The simulator is built from the scenario ending at kEnd and started before the config is
        // written and the session begins.
        sim_ = std::make_unique<zelmar::sim::Simulator>(
            zelmar::sim::BuildImage(zelmar::sim::RealisticScenario(kEnd)));
        sim_->Start();
        IniFile ini(home_->Dir() + "/config.ini");
        ini.WriteString("COMPORT", "Порт", "COM1");
        ini.WriteInteger("Установки МАСТЕР-СЛЭЙВ", "Задержка_записи_мсек", 0);
        // These settings give no write delay, a 3 ms wait per received character and a 300 ms
        // reply timeout.
        ini.WriteInteger("Установки МАСТЕР-СЛЭЙВ", "длительность_ожидания_символа_приёма_мсек", 3);
        ini.WriteInteger("Установки МАСТЕР-СЛЭЙВ", "таймаут_ожидания_ответа_мсек", 300);
        InstallWaitWindowFactory();
        test::StartSession();
        // The view is installed last, once the session exists, so date-time reads are delivered to
        // it.
        SetMainWindow(&view_);
    }

    void cleanupTestCase() {
        // Teardown runs in reverse order: the view is removed, then the session ends, then the
        // simulator goes, and only then are the variable and the home released.
        SetMainWindow(nullptr);
        test::EndSession();
        sim_.reset();
        ::unsetenv("ZELMAR_PORTS_DIR");
        home_.reset();
    }

    // Before the first connection neither archive has slots: a reload is refused, also for a
    // range that would fit.
    void beforeAnyConnectionNothingIsReloaded_data() {
        QTest::addColumn<int>("archive");
        QTest::addColumn<QString>("text");
        QTest::newRow("hour") << 0
                              << "Часовой архив не инициализирован: сначала установите связь "
                                 "с прибором.";
        QTest::newRow("minute") << 1
                                << "Минутный архив не инициализирован: сначала установите "
                                   "связь с прибором.";
    }
    void beforeAnyConnectionNothingIsReloaded() {
        QFETCH(int, archive);
        QFETCH(QString, text);
        QVERIFY(!test::TestSession()->DeviceInitialised());
        test::BoxRecorder boxes;
        // Resetting the counters here makes zero frames proof that nothing reached the instrument.
        sim_->ResetCounters();
        TFormTest w(*test::TestSession());
        Reload(w, archive, "0", "3");
        QCOMPARE(boxes.Boxes().size(), size_t{1});
        QCOMPARE(QString::fromStdString(boxes.Boxes()[0].text), text);
        QCOMPARE(QString::fromStdString(boxes.Boxes()[0].caption),
                 QStringLiteral("Архив не инициализирован!"));
        // A refusal must leave the manager idle with an empty task list.
        QVERIFY(!GetTransferManager().IsPolling());
        QVERIFY(GetTransferManager().Tasks().Empty());
        QCOMPARE(sim_->Counters().frames, uint64_t{0});
    }

    void connect() {
        // Connect and Start run inside PollAfter, so the subscription already exists when the
        // polling starts.
        const std::vector<uint32_t> codes = PollAfter([] {
            GetCtrlSys().Connect();
            GetTransferManager().Start();
        });
        QVERIFY(!codes.empty() && codes.front() == TransferManagerT::NtfPollStart);
        QVERIFY(codes.back() == TransferManagerT::NtfPollStop);
        QVERIFY(std::find(codes.begin(), codes.end(), TransferManagerT::NtfTaskError) ==
                codes.end());
        // The later slots rely on this initialisation: without it every reload is refused, as the
        // previous test shows.
        QVERIFY(test::TestSession()->DeviceInitialised());
    }

    void reloadReadsExactlyTheRange_data() {
        QTest::addColumn<int>("archive");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        // The ranges are inclusive: 100 to 104 is five slots, while 97277 to 97279 and 32767 reach
        // the highest index of each ring.
        QTest::newRow("hour, five records") << 0 << 100 << 104;
        QTest::newRow("hour, one slot") << 0 << 7 << 7;
        QTest::newRow("minute, the top of the ring") << 1 << 97277 << 97279;
        QTest::newRow("hour, the last slot") << 0 << 32767 << 32767;
    }
    void reloadReadsExactlyTheRange() {
        QFETCH(int, archive);
        QFETCH(int, first);
        QFETCH(int, last);
        // The chosen archive both maps indices to flash addresses and notifies every reloaded
        // item.
        Zelmar::ArchiveImpl& arch =
            archive == 0 ? static_cast<Zelmar::ArchiveImpl&>(Zelmar::GetHourArch())
                         : static_cast<Zelmar::ArchiveImpl&>(Zelmar::GetMinuteArch());
        test::BoxRecorder boxes;
        std::vector<int32_t> notified;
        auto connection =
            arch.ConnectNotify([&](const Zelmar::ArchItem& item) { notified.push_back(item.idx); });
        sim_->ResetCounters();
        TFormTest w(*test::TestSession());
        const std::vector<uint32_t> codes =
            PollAfter([&] { Reload(w, archive, QString::number(first), QString::number(last)); });
        QVERIFY(boxes.Boxes().empty());
        QCOMPARE(codes.front(), uint32_t{TransferManagerT::NtfPollStart});
        QVERIFY(std::find(codes.begin(), codes.end(), TransferManagerT::NtfTaskError) ==
                codes.end());

        const zelmar::sim::SimulatorCounters c = sim_->Counters();
        std::map<uint32_t, uint64_t> expected;
        std::vector<int32_t> reloaded;
        for (int i = first; i <= last; ++i) {
            // Each index in the range maps to one address that is read once. For 100 to 104 that
            // gives five entries, each with the value 1.
            expected[arch.IdxToAddr(static_cast<uint32_t>(i))] = 1;
            reloaded.push_back(i);
        }
        QCOMPARE(c.readsByAddress, expected);
        // Every frame must be a flash read, with as many of them as there are addresses. Any other
        // command or a repeated read fails.
        QCOMPARE(c.byCommand, (std::map<uint8_t, uint64_t>{{kReadFlash, expected.size()}}));
        // The notified indices must be exactly the range, in ascending order.
        QCOMPARE(notified, reloaded);
    }

    void rangesTheArchiveCannotTakeAreRefused_data() {
        QTest::addColumn<int>("archive");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        const QString input = QStringLiteral("Некорректный ввод!");
        // The hour ring takes 0 to 32767 and the minute ring 0 to 97279. Each bound is checked for
        // both the first and the last index.
        QTest::newRow("negative first") << 0 << "-1"
                                        << "5" << input
                                        << "Первый индекс -1 вне диапазона 0...32767 архива "
                                           "\"Часовой архив\"!";
        QTest::newRow("first past the end") << 0 << "32768"
                                            << "32768" << input
                                            << "Первый индекс 32768 вне диапазона 0...32767 "
                                               "архива \"Часовой архив\"!";
        QTest::newRow("last past the hour ring")
            << 0 << "0"
            << "32768" << input
            << "Последний индекс 32768 вне диапазона 0...32767 архива \"Часовой архив\"!";
        QTest::newRow("last past the minute ring")
            << 1 << "97279"
            << "97280" << input
            << "Последний индекс 97280 вне диапазона 0...97279 архива \"Минутный архив\"!";
        // Both indices are within the minute ring, so only their order is refused.
        QTest::newRow("first after last") << 1 << "7"
                                          << "3" << input << "Первый индекс 7 больше последнего 3!";
        // "1O" ends in a letter, so it is refused as unreadable data rather than as out of range.
        QTest::newRow("not a number")
            << 0 << "1O"
            << "3" << input << "Не корректные данные \"1O\" в поле \"Первый индекс\"!";
        QTest::newRow("empty last")
            << 0 << "1"
            << "" << input << "Отсутствуют данные в поле \"Последний индекс\"!";
        // 4294967296 is 2^32, which does not fit in 32 bits, so it is refused as unreadable data,
        // not as out of range.
        QTest::newRow("beyond 32 bits") << 1 << "0"
                                        << "4294967296" << input
                                        << "Не корректные данные \"4294967296\" в поле "
                                           "\"Последний индекс\"!";
    }
    void rangesTheArchiveCannotTakeAreRefused() {
        QFETCH(int, archive);
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(QString, caption);
        QFETCH(QString, text);
        test::BoxRecorder boxes;
        sim_->ResetCounters();
        TFormTest w(*test::TestSession());
        Reload(w, archive, first, last);
        // Each bad input must give exactly one box, with no polling, no tasks and no frames.
        QCOMPARE(boxes.Boxes().size(), size_t{1});
        QCOMPARE(QString::fromStdString(boxes.Boxes()[0].caption), caption);
        QCOMPARE(QString::fromStdString(boxes.Boxes()[0].text), text);
        QVERIFY(!GetTransferManager().IsPolling());
        QVERIFY(GetTransferManager().Tasks().Empty());
        QCOMPARE(sim_->Counters().frames, uint64_t{0});
    }

    void dateTimeReadReachesTheMainWindow_data() {
        QTest::addColumn<int>("archive");
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        // The hour range 04:00 to 08:00 holds five hourly records, and the minute range 13:30 to
        // 13:40 holds eleven minute records, both ends included.
        QTest::newRow("hour") << 0 << EncodeDateTime(2026, 3, 12, 4, 0)
                              << EncodeDateTime(2026, 3, 12, 8, 0);
        QTest::newRow("minute") << 1 << EncodeDateTime(2026, 3, 12, 13, 30)
                                << EncodeDateTime(2026, 3, 12, 13, 40);
    }
    void dateTimeReadReachesTheMainWindow() {
        QFETCH(int, archive);
        QFETCH(double, from);
        QFETCH(double, to);
        // view_ lives across rows, so both lists are emptied before each read.
        view_.hourReads.clear();
        view_.minuteReads.clear();
        TFormTest w(*test::TestSession());
        Show(w, 1);
        Child<QComboBox>(w, "cbReadArch")->setCurrentIndex(archive);
        SetDateTime(w, "grpFrom", from);
        SetDateTime(w, "grpTo", to);
        const std::vector<uint32_t> codes =
            PollAfter([&] { QTest::mouseClick(Child<QPushButton>(w, "btnRead"), Qt::LeftButton); });
        QVERIFY(std::find(codes.begin(), codes.end(), TransferManagerT::NtfTaskError) ==
                codes.end());
        const std::vector<ArchReadResult>& reads =
            archive == 0 ? view_.hourReads : view_.minuteReads;
        QCOMPARE(reads.size(), size_t{1});
        // A read of one archive must not be delivered as a read of the other.
        QCOMPARE((archive == 0 ? view_.minuteReads : view_.hourReads).size(), size_t{0});
        const ArchReadResult& r = reads[0];
        // The times are compared only down to the minute, so any seconds or fractional parts of
        // the stored times do not matter.
        QCOMPARE(FormatDateTime("dd.mm.yy hh:nn", r.tFrom), FormatDateTime("dd.mm.yy hh:nn", from));
        QCOMPARE(FormatDateTime("dd.mm.yy hh:nn", r.tTo), FormatDateTime("dd.mm.yy hh:nn", to));
        QVERIFY(!r.stopped && !r.failed);
        // The records of the range were read and handed over.
        Zelmar::ArchMapT records;
        Zelmar::CollectRecords(r.records, r.tFrom, r.tTo, records);
        QCOMPARE(records.size(), size_t(archive == 0 ? 5 : 11));
    }

    void settingsPersistAcrossANewWindow() {
        // The section is erased first, so nothing written by earlier windows decides what is
        // restored.
        Form1Ini().EraseSection("окно_тест");
        const TDateTime from = EncodeDateTime(2025, 11, 3, 8, 15);
        const TDateTime to = EncodeDateTime(2025, 11, 4, 17, 45);
        const QRect where(140, 90, 380, 300);
        {
            // This first window is hidden and destroyed at the end of the scope before the second
            // one reads "окно_тест".
            TFormTest w(*test::TestSession());
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            w.setGeometry(where);
            Child<QComboBox>(w, "cbReloadArch")->setCurrentIndex(1);
            Child<QLineEdit>(w, "edFirst")->setText(QStringLiteral("1200"));
            Child<QLineEdit>(w, "edLast")->setText(QStringLiteral("12x"));  // kept as typed
            Child<QComboBox>(w, "cbReadArch")->setCurrentIndex(1);
            SetDateTime(w, "grpFrom", from);
            SetDateTime(w, "grpTo", to);
            Child<QTabWidget>(w, "pcTest")->setCurrentIndex(1);
            w.hide();
        }
        TFormTest again(*test::TestSession());
        QCOMPARE(Child<QTabWidget>(again, "pcTest")->currentIndex(), 1);
        QCOMPARE(Child<QComboBox>(again, "cbReloadArch")->currentIndex(), 1);
        QCOMPARE(Child<QLineEdit>(again, "edFirst")->text(), QStringLiteral("1200"));
        QCOMPARE(Child<QLineEdit>(again, "edLast")->text(), QStringLiteral("12x"));
        QCOMPARE(Child<QComboBox>(again, "cbReadArch")->currentIndex(), 1);
        QCOMPARE(Child<QDateEdit>(again, "dateFrom")->date(), QDate(2025, 11, 3));
        QCOMPARE(Child<QTimeEdit>(again, "timeFrom")->time(), QTime(8, 15));
        QCOMPARE(Child<QDateEdit>(again, "dateTo")->date(), QDate(2025, 11, 4));
        QCOMPARE(Child<QTimeEdit>(again, "timeTo")->time(), QTime(17, 45));
        // The geometry set on the first window must come back exactly.
        QCOMPARE(again.geometry(), where);
        QCOMPARE(again.windowTitle(), QStringLiteral("тест 1"));
        // The restored window must still have its title and its stay-on-top flag.
        QVERIFY(again.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    }

    void screenshots() {
        // Erasing the section makes the pictures show the default state plus the values typed
        // below.
        Form1Ini().EraseSection("окно_тест");
        QVERIFY(QDir().mkpath(test::ScreenshotDir()));
        TFormTest w(*test::TestSession());
        Child<QLineEdit>(w, "edFirst")->setText(QStringLiteral("100"));
        Child<QLineEdit>(w, "edLast")->setText(QStringLiteral("104"));
        SetDateTime(w, "grpFrom", EncodeDateTime(2026, 3, 12, 13, 0));
        SetDateTime(w, "grpTo", kEnd);
        // Each page is saved to its own file, numbered 1 and 2 after its index.
        for (int page = 0; page < 2; ++page) {
            Child<QTabWidget>(w, "pcTest")->setCurrentIndex(page);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            const QImage img = w.grab().toImage();
            QVERIFY(
                img.save(QDir(test::ScreenshotDir())
                             .filePath(QStringLiteral("debug_test_window_%1.png").arg(page + 1))));
        }
    }
};

QTEST_MAIN(DebugTestWindowTest)
#include "debug_test_window_test.moc"
