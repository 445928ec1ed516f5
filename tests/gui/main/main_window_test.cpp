// The main window over the real control system and transfer manager, talking to the virtual
// instrument on a pseudo-terminal: connecting, reading and showing both archives, failures,
// the layout kept across a restart. One control system per process, as in the program; each
// case makes its own main window.
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QToolButton>
#include <QtTest>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

#include "device/zelmar_arch.h"
#include "device/zelmar_utils.h"
#include "dialogs/form_grid_cols_dlg.h"
#include "dialogs/stored_archive_dlg.h"
#include "frame/date_time.h"
#include "frame/format.h"
#include "frame/ini_file.h"
#include "frame/message_box.h"
#include "frame/startup.h"
#include "frame/text_utils.h"
#include "frame/ui_call.h"
#include "graph/drop_down_panel.h"
#include "graph/frame_graph.h"
#include "graph/graph_series.h"
#include "gui/gui_test_util.h"
#include "main/console_window.h"
#include "main/debug_test_window.h"
#include "main/graph_report_chart.h"
#include "main/main_window.h"
#include "main/mdi_child.h"
#include "qt_hooks/install_hooks.h"
#include "simulator.h"
#include "store/records_csv.h"
#include "store/store_service.h"
#include "support/archive_images.h"
#include "support/test_support.h"
#include "transfer/ctrl_sys.h"
#include "transfer/transfer_manager.h"
#include "widgets/column_fitter.h"
#include "widgets/grid_helpers.h"
#include "widgets/string_grid.h"
#include "widgets/wait_window.h"

namespace {

using Kind = TForm1::ArchKind;
using zelmar::sim::Simulator;

// The newest hour record of both instruments; the first instrument's minute ring is the wrapped
// test ring (2026-01-01 00:00 onwards, newest record in slot 5000).
const TDateTime kEnd = EncodeDateTime(2026, 3, 9, 12, 0);

QString Text(const QLabel* l) {
    return l->text();
}

bool WaitIdle() {
    return QTest::qWaitFor([] { return !GetTransferManager().IsPolling(); }, 120000);
}

std::unique_ptr<TForm1> NewWindow() {
    auto w = std::make_unique<TForm1>(*test::TestSession());
    w->show();
    if (!QTest::qWaitForWindowExposed(w.get())) qWarning("the main window was not exposed");
    return w;
}

// The points of a series as (x, y) pairs.
std::vector<std::pair<double, double>> Points(const GraphSeries* s) {
    std::vector<std::pair<double, double>> out;
    for (size_t i = 0; i < s->Count(); ++i) out.emplace_back(s->X(i), s->Y(i));
    return out;
}

// What a records model of the window holds, keyed as a read's consumers keep records.
Zelmar::ArchMapT MapOf(const RecordsModel& model) {
    Zelmar::ArchMapT out;
    for (const Zelmar::ArchItem& item : model.Records())
        out.emplace(RecordsModel::KeyOf(item), item);
    return out;
}
Zelmar::ArchMapT HourMap(const TForm1& w) {
    return MapOf(w.HourRecords());
}
Zelmar::ArchMapT MinuteMap(const TForm1& w) {
    return MapOf(w.MinuteRecords());
}

// The map's records dated within [from, to] (to the minute).
Zelmar::ArchMapT InRange(const Zelmar::ArchMapT& map, TDateTime from, TDateTime to) {
    Zelmar::ArchMapT out;
    for (const auto& [k, v] : map)
        if (Zelmar::CompareToRange(k.dateTime, from, to, 2) == 0) out.emplace(k, v);
    return out;
}

bool HasBox(const test::BoxRecorder& boxes, const std::string& caption) {
    for (const test::RecordedBox& b : boxes.Boxes())
        if (b.caption == caption) return true;
    return false;
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
    std::unique_ptr<test::ScopedHome> home_;
    std::unique_ptr<Simulator> sim_;    // COM1: realistic hours, the wrapped minute ring
    std::unique_ptr<Simulator> other_;  // COM2: another instrument (other cells)
    test::TestRing ring_ = test::WrappedMinuteRing();

    void UsePort(const std::string& port) {
        LinkSetup s = GetCtrlSys().Setup();
        s.portName = port;
        GetCtrlSys().ApplySetup(s);
    }

    // Connects with the toolbar button and waits until the initialisation is over.
    void Connect(TForm1& w) {
        w.btnCicleRun->click();
        QVERIFY(WaitIdle());
    }

    void Read(TForm1& w, Kind kind, TDateTime from, TDateTime to) {
        w.ReadArchiveRange(kind, from, to);
        QVERIFY(WaitIdle());
    }

    // From record a to record b of the wrapped minute ring (record 0 is the oldest).
    std::pair<TDateTime, TDateTime> RingRange(int32_t a, int32_t b) const {
        return {ring_.DateOf(a), ring_.DateOf(b)};
    }

private slots:
    void initTestCase() {
        ModuleImpl::Create();
        home_ = std::make_unique<test::ScopedHome>("main-window");
        ::setenv("ZELMAR_PORTS_DIR", home_->Dir().c_str(), 1);
        zelmar::sim::SimulatorOptions one;
        one.portName = "COM1";
        sim_ = std::make_unique<Simulator>(zelmar::sim::BuildImage(test::ScenarioWith(ring_, kEnd)),
                                           one);
        sim_->Start();
        zelmar::sim::Scenario second = zelmar::sim::RealisticScenario(kEnd);
        second.cells[0].type = 3;  // NO2 instead of O2: another instrument
        second.cells[1].threshold1 = 35.0;
        zelmar::sim::SimulatorOptions two;
        two.portName = "COM2";
        other_ = std::make_unique<Simulator>(zelmar::sim::BuildImage(second), two);
        other_->Start();
        IniFile ini(home_->Dir() + "/config.ini");
        ini.WriteString("COMPORT", "Порт", "COM1");
        ini.WriteInteger("Установки МАСТЕР-СЛЭЙВ", "Задержка_записи_мсек", 0);
        ini.WriteInteger("Установки МАСТЕР-СЛЭЙВ", "длительность_ожидания_символа_приёма_мсек", 5);
        ini.WriteInteger("Установки МАСТЕР-СЛЭЙВ", "таймаут_ожидания_ответа_мсек", 400);
        InstallQtHooks(MakeWaitWindowFactory());
        test::StartSession();
    }

    void cleanupTestCase() {
        test::EndSession();
        sim_.reset();
        other_.reset();
        ::unsetenv("ZELMAR_PORTS_DIR");
        home_.reset();
    }

    void init() { UsePort("COM1"); }

    void windowLayoutAndNames() {
        auto w = NewWindow();
        QCOMPARE(w->windowTitle(), QString("ЗЕЛМАР"));
        for (const char* name :
             {"btnCicleRun", "SpeedButton1", "SpeedButton2", "panelConnect", "Panel9", "Panel10",
              "Panel11", "Panel12", "grd1", "grdEvt", "imgCicleRun", "imgCicleStop", "Image1",
              "Image2", "Panel1", "Panel3", "panelStatus"})
            QVERIFY2(w->findChild<QWidget*>(name), name);
        for (const char* name : {"N1", "menuConsole", "N12"})
            QVERIFY2(w->findChild<QAction*>(name), name);
        QVERIFY(w->findChild<QMenu*>("menuDebug"));
        QCOMPARE(w->btnCicleRun->toolTip(), QString("Соединится"));
        QCOMPARE(w->SpeedButton1->toolTip(), QString("Настройка"));
        QCOMPARE(w->SpeedButton2->toolTip(), QString("Отчёт"));
        QCOMPARE(w->btnCicleRun->size(), QSize(48, 48));

        // The four documents, in order, with the history graphs' series.
        QCOMPARE(w->MdiChildren().size(), size_t(4));
        QStringList captions;
        for (TFormMdiChild* c : w->MdiChildren()) captions << c->windowTitle();
        QCOMPARE(captions,
                 (QStringList{"Контекст", "События", "Часовая история", "Минутная история"}));
        QStringList hour, minute;
        for (int i = 0; i < 6; ++i) {
            hour << QString::fromStdString(w->HourSeries(i)->Title());
            minute << QString::fromStdString(w->MinuteSeries(i)->Title());
        }
        const QString temperature = QString("T") + QString("емпература, \"С");
        QCOMPARE(hour, (QStringList{temperature, "Аккумулятор", "Канал 1", "Канал 2", "Канал 3",
                                    "Канал 4"}));
        QCOMPARE(minute, (QStringList{temperature, "Давление", "Канал 1", "Канал 2", "Канал 3",
                                      "Канал 4"}));
        QCOMPARE(w->HourGraph()->Chart()->DateTimeFormat(), std::string("d mmm h:n"));
        QCOMPARE(w->MinuteGraph()->Chart()->DateTimeFormat(), std::string("d mmm h:n:s"));

        // The tables.
        QCOMPARE(w->grd1->ColCount(), 5);
        QCOMPARE(w->grd1->RowCount(), 7);
        QCOMPARE(w->grd1->FixedCols(), 0);
        QCOMPARE(w->grd1->Cell(0, 2), QString("Дата регулировки"));
        QCOMPARE(w->grd1->Cell(4, 0), QString("Канал 4"));
        QCOMPARE(w->grdEvt->ColCount(), 17);
        QCOMPARE(w->grdEvt->Cell(8, 0), QString("Давление"));
        QCOMPARE(w->grdEvt->Cell(9, 0), QString::fromStdString(Zelmar::EvtBitName(0)));
        QCOMPARE(w->grdEvt->DefaultColWidth(), 40);

        // The window actions are there once the documents are; closing one minimises it.
        QList<QAction*> actions = w->menuStandartWindow->actions();
        QCOMPARE(actions.at(0)->text(), QString("Упорядочить"));
        QCOMPARE(actions.at(2)->text(), QString("Свернуьть все окна"));
        QCOMPARE(actions.at(5)->text(), QString("Закрыть"));
        QVERIFY(actions.at(0)->isEnabled());
        TFormMdiChild* hourChild = w->MdiChildren()[2];
        w->MdiArea()->setActiveSubWindow(hourChild);
        actions.at(5)->trigger();
        QVERIFY(hourChild->isMinimized());
        QCOMPARE(w->MdiArea()->subWindowList().size(), 4);
        hourChild->close();  // its own close box
        QVERIFY(hourChild->isMinimized());
        QCOMPARE(hourChild->widget(), static_cast<QWidget*>(w->HourGraph()));
    }

    void debugMenuOnlyWithTheExactWord_data() {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<bool>("shown");
        QTest::newRow("none") << QStringList{"zelmar"} << false;
        QTest::newRow("-debug") << QStringList{"zelmar", "x", "-debug"} << true;
        QTest::newRow("-DEBUG") << QStringList{"zelmar", "-DEBUG"} << false;
    }
    void debugMenuOnlyWithTheExactWord() {
        QFETCH(QStringList, words);
        QFETCH(bool, shown);
        const std::vector<std::string> saved = MyParamStrT::Instance().Words();
        std::vector<std::string> w;
        for (const QString& s : words) w.push_back(s.toStdString());
        MyParamStrT::Instance().SetWords(w);
        auto window = NewWindow();
        MyParamStrT::Instance().SetWords(saved);
        QCOMPARE(window->menuDebug->menuAction()->isVisible(), shown);
        QCOMPARE(window->menuBar()->actions().size(), 4);
    }

    // Opening the "Отладка" menu is the click on its title: it toggles the console, and a
    // console left outside the window comes back at (10, 10) with its size.
    void theDebugTitleTogglesTheConsoleAndItsPlacementIsKept() {
        Form1Ini().EraseSection("Консоль");
        QRect placed;
        {
            auto w = NewWindow();
            TConsoleWindow* console = w->Console();
            QVERIFY(console);
            QCOMPARE(console->parentWidget(), static_cast<QWidget*>(w->MdiArea()));
            QVERIFY(console->isHidden());  // no stored placement
            emit w->menuDebug->aboutToShow();
            QVERIFY(console->isVisible());
            emit w->menuDebug->aboutToShow();
            QVERIFY(console->isHidden());

            console->setGeometry(w->MdiArea()->width() + 50, 40, 400, 200);
            emit w->menuDebug->aboutToShow();
            QVERIFY(console->isVisible());
            QCOMPARE(console->geometry(), QRect(10, 10, 400, 200));
            console->move(30, 25);
            placed = console->geometry();
        }
        QCOMPARE(Form1Ini().ReadInteger("Консоль", "showCmd", -1), 1);
        QCOMPARE(Form1Ini().ReadInteger("Консоль", "rcNormalPosition.left", -1), placed.left());
        auto w = NewWindow();
        QVERIFY(w->Console()->isVisible());
        QCOMPARE(w->Console()->geometry(), placed);
    }

    void test1OpensTheDebugTestWindowOnce() {
        auto w = NewWindow();
        QVERIFY(!w->FormTest());
        w->N12->trigger();
        TFormTest* form = w->FormTest();
        QVERIFY(form);
        QVERIFY(form->isVisible());
        QVERIFY(form->windowFlags() & Qt::WindowStaysOnTopHint);
        form->hide();
        w->N12->trigger();
        QCOMPARE(w->FormTest(), form);
        QVERIFY(form->isVisible());
    }

    // "Архив прибора…": what a read stored is shown again without the instrument, in a window
    // that showed nothing, as the read showed it.
    void theStoredArchiveIsShownWithoutThePort() {
        test::BoxRecorder boxes;
        auto live = NewWindow();
        live->menuStoredArchive->trigger();  // no store open
        QCOMPARE(boxes.Boxes().size(), size_t(1));
        QVERIFY(boxes.Boxes()[0].text.find("не открыто") != std::string::npos);
        boxes.Clear();
        ::unlink(Zelmar::Store::ArchiveStorePath().c_str());
        QVERIFY(test::TestSession()->OpenStore());
        live->menuStoredArchive->trigger();  // an empty store
        QCOMPARE(boxes.Boxes().size(), size_t(1));
        QVERIFY(boxes.Boxes()[0].text.find("нет ни одного прибора") != std::string::npos);
        boxes.Clear();

        Connect(*live);
        const TDateTime newest = ring_.DateOf(ring_.Newest());
        const TDateTime from = newest - 3.0 / 24, to = newest;
        Read(*live, Kind::Hour, from, to);
        Read(*live, Kind::Minute, from, to);
        QVERIFY(boxes.Boxes().empty());
        auto inRange = [&](const Zelmar::ArchMapT& map) {
            std::vector<std::pair<TDateTime, uint16_t>> out;
            for (const auto& [key, item] : map)
                if (Zelmar::CompareToRange(item.dateTime, from, to, 2) == 0)
                    out.emplace_back(item.dateTime, item.c[0]);
            return out;
        };
        const auto hourRead = inRange(HourMap(*live));
        const auto minuteRead = inRange(MinuteMap(*live));
        QCOMPARE(minuteRead.size(), size_t(181));
        QVERIFY(!hourRead.empty());
        live.reset();

        {
            TFormStoredArchiveDlg dialog(test::TestSession()->Store()->Instruments());
            QCOMPARE(dialog.List()->count(), 1);
            QVERIFY(dialog.List()->item(0)->text().contains("O2, CO, H2S, SO2"));
            QCOMPARE(dialog.Chosen(), 0);
            QCOMPARE(dialog.To(), newest);  // the newest stored record is proposed
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            test::Shoot(dialog, "stored_archive_dialog");
        }

        const uint64_t requests = sim_->Counters().frames;
        auto shown = NewWindow();
        shown->UserPrompts().askStored = [&](const auto& list, int& chosen, TDateTime& f,
                                             TDateTime& t) {
            chosen = static_cast<int>(list.size()) - 1;
            f = from;
            t = to;
            return true;
        };
        shown->menuStoredArchive->trigger();
        QVERIFY2(boxes.Boxes().empty(), boxes.Boxes().empty() ? "" : boxes.Boxes()[0].text.c_str());
        QCOMPARE(sim_->Counters().frames, requests);  // the instrument was not asked
        QCOMPARE(inRange(HourMap(*shown)), hourRead);
        QCOMPARE(inRange(MinuteMap(*shown)), minuteRead);
        QCOMPARE(MinuteMap(*shown).size(), minuteRead.size());
        QCOMPARE(shown->MinuteSeries(0)->Count(), minuteRead.size());
        QCOMPARE(shown->HourSeries(2)->Count(), hourRead.size());
        QCOMPARE(shown->grdEvt->RowCount(), static_cast<int>(minuteRead.size()) + 1);
        QCOMPARE(shown->grd1->Cell(1, 1), QString("O2"));
        QVERIFY(Text(shown->Panel10).startsWith("Из хранилища, без связи с прибором"));
        // The thresholds are those of the stored instrument's cells.
        QVERIFY(shown->MinuteSeries(3)->Rules().thresholds);
        QCOMPARE(shown->MinuteSeries(3)->Rules().threshold2,
                 zelmar::sim::RealisticScenario(kEnd).cells[1].threshold2);

        test::TestSession()->CloseStore();
        ::unlink(Zelmar::Store::ArchiveStorePath().c_str());
    }

    void connectFillsTheContextTable() {
        test::BoxRecorder boxes;
        auto w = NewWindow();
        Connect(*w);
        QVERIFY2(boxes.Boxes().empty(), boxes.Boxes().empty() ? "" : boxes.Boxes()[0].text.c_str());
        QCOMPARE(w->grd1->Cell(1, 1), QString("O2"));
        QCOMPARE(w->grd1->Cell(2, 1), QString("CO"));
        QCOMPARE(w->grd1->Cell(3, 1), QString("H2S"));
        QCOMPARE(w->grd1->Cell(4, 1), QString("SO2"));
        QVERIFY(!w->grd1->Cell(1, 2).isEmpty());  // the calibration date
        QCOMPARE(Text(w->Panel9), QString("Опрос остановлен"));
        QCOMPARE(w->btnCicleRun->toolTip(), QString("Соединится"));
        QVERIFY(w->imgCicleRun->isVisibleTo(w->btnCicleRun));
        QVERIFY(!w->imgCicleStop->isVisibleTo(w->btnCicleRun));
        // The port closes when the polling ends: the link texts go.
        QCOMPARE(Text(w->panelConnect), QString());
    }

    void connectShowsTheRunningStateAtOnce() {
        auto w = NewWindow();
        sim_->SetLatencyMs(30);
        w->btnCicleRun->click();
        QCOMPARE(w->btnCicleRun->toolTip(), QString("Разъединить"));
        QVERIFY(w->imgCicleStop->isVisibleTo(w->btnCicleRun));
        QVERIFY(!w->imgCicleRun->isVisibleTo(w->btnCicleRun));
        QTRY_COMPARE_WITH_TIMEOUT(Text(w->panelConnect), QString("Связь установлена"), 30000);
        w->btnCicleRun->click();  // polling runs: the button disconnects
        sim_->SetLatencyMs(0);
        QVERIFY(WaitIdle());
        QCOMPARE(Text(w->Panel9), QString("Опрос остановлен"));
        QCOMPARE(w->btnCicleRun->toolTip(), QString("Соединится"));
    }

    void hourReadPlottedOnceAndTheAxisSet() {
        test::BoxRecorder boxes;
        auto w = NewWindow();
        const TDateTime from = kEnd - 1 + 10.0 / 24, to = kEnd - 1 + 15.0 / 24;
        Read(*w, Kind::Hour, from, to);
        QVERIFY(boxes.Boxes().empty());
        const Zelmar::ArchMapT& map = HourMap(*w);
        QCOMPARE(map.size(), size_t(6));
        const auto first = Points(w->HourSeries(0));
        QCOMPARE(first.size(), size_t(6));
        size_t i = 0;
        for (const auto& [key, item] : map) {
            QCOMPARE(w->HourSeries(0)->X(i), item.dateTime);
            QCOMPARE(w->HourSeries(0)->Y(i), item.t);
            QCOMPARE(w->HourSeries(1)->Y(i), item.battery * 0.001);
            QCOMPARE(w->HourSeries(2)->Y(i), item.c[0]);
            ++i;
        }
        const ChartAxis& bottom = w->HourGraph()->Chart()->Data().bottom;
        QCOMPARE(bottom.min, from);
        QCOMPARE(bottom.max, to);
        QVERIFY(!bottom.autoMin && !bottom.autoMax);
        // The next "Считать" proposes what the graph shows.
        QCOMPARE(w->ProposedRange(Kind::Hour), std::make_pair(from, to));

        // Reading the same range again leaves each point once.
        Read(*w, Kind::Hour, from, to);
        QCOMPARE(HourMap(*w).size(), size_t(6));
        QCOMPARE(Points(w->HourSeries(0)), first);
        for (int s = 0; s < 6; ++s) QCOMPARE(w->HourSeries(s)->Count(), size_t(6));

        // A crafted read, since the instrument sends no such values: a battery of 4125 is
        // 4.125; 1999.99 is plotted on the hour graph and 2000 is not.
        ArchReadResult r;
        r.hour = true;
        r.tFrom = from;
        r.tTo = to;
        r.found = true;
        for (const auto& [key, item] : map) r.records.push_back(item);
        Zelmar::ArchItem& crafted = r.records[1];
        crafted.battery = 4125;
        crafted.c[0] = 1999.99;
        crafted.c[1] = 2000;
        w->ShowHourArchive(r);
        QCOMPARE(w->HourSeries(1)->Y(1), 4.125);
        QCOMPARE(w->HourSeries(2)->Count(), size_t(6));
        QCOMPARE(w->HourSeries(2)->Y(1), 1999.99);
        QCOMPARE(w->HourSeries(3)->Count(), size_t(5));
        for (double x : w->HourSeries(3)->Xs()) QVERIFY(x != crafted.dateTime);
    }

    void proposedRangesOfAFreshGraph() {
        auto w = NewWindow();
        // Axes at 0: the last day up to now for the hour graph, the last hour for the minute one.
        for (TFrameGraph* g : {w->HourGraph(), w->MinuteGraph()}) g->Chart()->Data().bottom = {};
        const TDateTime before = Now();
        const auto [hFrom, hTo] = w->ProposedRange(Kind::Hour);
        const auto [mFrom, mTo] = w->ProposedRange(Kind::Minute);
        const TDateTime after = Now();
        QVERIFY(hTo >= before && hTo <= after);
        QVERIFY(std::abs((hTo - hFrom) - 1.0) < 1e-9);
        QVERIFY(mTo >= before && mTo <= after);
        QVERIFY(std::abs((mTo - mFrom) - 1.0 / 24) < 1e-9);
        // "Считать" asks for the range with these, and a cancelled dialog reads nothing.
        TDateTime askedFrom = 0, askedTo = 0;
        w->UserPrompts().askRange = [&](TDateTime& f, TDateTime& t) {
            askedFrom = f;
            askedTo = t;
            return false;
        };
        w->MinuteGraph()->Button4->click();
        QVERIFY(askedTo >= before && std::abs((askedTo - askedFrom) - 1.0 / 24) < 1e-9);
        QVERIFY(!GetTransferManager().IsPolling());
        // A graph that shows a range proposes it.
        w->HourGraph()->SetTimeRange(kEnd - 2, kEnd - 1);
        QCOMPARE(w->ProposedRange(Kind::Hour), std::make_pair(kEnd - 2, kEnd - 1));
    }

    void theRangeDialogProposesAndReads() {
        test::BoxRecorder boxes;
        auto w = NewWindow();
        const TDateTime from = kEnd - 3.0 / 24, to = kEnd;
        w->HourGraph()->SetTimeRange(from, to);
        // The real dialog: it shows the proposed range and "Применить" reads it.
        test::OnNextModal([](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Return); });
        w->HourGraph()->Button4->click();
        QVERIFY(WaitIdle());
        QVERIFY(boxes.Boxes().empty());
        QCOMPARE(HourMap(*w).size(), size_t(4));
        QCOMPARE(w->HourSeries(0)->Count(), size_t(4));
    }

    void minuteReadAcrossTheRingsEndListsEveryRecordOnce() {
        test::BoxRecorder boxes;
        auto w = NewWindow();
        // Records of slots 97270…97279 and 0…10: erased, broken without a date, a broken one
        // dated by the record before it, twins.
        const int32_t a = ring_.RecordOf(97270), b = ring_.RecordOf(10);
        const auto [from, to] = RingRange(a, b);
        Read(*w, Kind::Minute, from, to);
        QVERIFY(boxes.Boxes().empty());
        const std::vector<test::ShownRecord> expected = test::Expected(ring_, from, to);
        const Zelmar::ArchMapT inRange = InRange(MinuteMap(*w), from, to);
        QCOMPARE(test::ToString(test::Shown(inRange)), test::ToString(expected));
        // Every record kept is one read, not erased, with a date (no "30.12.99" row).
        for (const auto& [k, item] : MinuteMap(*w)) {
            QVERIFY(item.isRead && !item.isErased && item.dateTime != 0);
        }
        // The table lists the map, oldest first; the graph shows the records of the range.
        const int rows = static_cast<int>(MinuteMap(*w).size());
        QCOMPARE(w->grdEvt->RowCount(), rows + 1);
        int r = 1;
        for (const auto& [k, item] : MinuteMap(*w)) {
            QCOMPARE(w->grdEvt->Cell(0, r), QString::number(r));
            QCOMPARE(w->grdEvt->Cell(1, r),
                     QString::fromStdString(FormatDateTime("dd.mm.yy", item.dateTime)));
            QCOMPARE(w->grdEvt->Cell(2, r),
                     QString::fromStdString(FormatDateTime("hh:nn", item.dateTime)));
            ++r;
        }
        for (int row = 1; row <= rows; ++row) QVERIFY(w->grdEvt->Cell(1, row) != "30.12.99");
        for (int s = 0; s < 6; ++s) QCOMPARE(w->MinuteSeries(s)->Count(), expected.size());
        // The genuine record keeps its values beside the repaired one of its date-time.
        const Zelmar::ArchItem& genuine = Zelmar::GetMinuteArch().Item(0);
        const Zelmar::ArchItem& repaired = Zelmar::GetMinuteArch().Item(1);
        QVERIFY(repaired.isDateRepaired);
        QCOMPARE(repaired.dateTime, genuine.dateTime);
        const Zelmar::ArchMapT minutes = MinuteMap(*w);
        const auto it = minutes.find({genuine.dateTime, 0});
        QVERIFY(it != minutes.end());
        QCOMPARE(it->second.c[0], genuine.c[0]);
        QVERIFY(!it->second.isDateRepaired);
        const auto pts = Points(w->MinuteSeries(2));
        QVERIFY(std::find(pts.begin(), pts.end(), std::make_pair(genuine.dateTime, genuine.c[0])) !=
                pts.end());

        // The same range again: each record once, in the map, the table and the graph.
        const size_t before = MinuteMap(*w).size();
        Read(*w, Kind::Minute, from, to);
        QCOMPARE(MinuteMap(*w).size(), before);
        QCOMPARE(w->grdEvt->RowCount(), rows + 1);
        QCOMPARE(w->MinuteSeries(0)->Count(), expected.size());
    }

    void recordBeforeTheRangeListedButNotPlotted() {
        auto w = NewWindow();
        // The record of the range's first minute is erased (slot 3000): the search delivers the
        // one before it, a minute before the range.
        const TDateTime from = ring_.DateOf(ring_.RecordOf(3000)), to = from + 1.0 / 24;
        Read(*w, Kind::Minute, from, to);
        const Zelmar::ArchMapT& map = MinuteMap(*w);
        QVERIFY(!map.empty());
        QCOMPARE(test::Minutes(map.begin()->first.dateTime), test::Minutes(from) - 1);
        for (double x : w->MinuteSeries(0)->Xs())
            QVERIFY(Zelmar::CompareToRange(x, from, to, 2) == 0);
        QCOMPARE(w->MinuteSeries(0)->Count(), InRange(map, from, to).size());
        QCOMPARE(w->MinuteSeries(0)->Count(), size_t(60));
        QCOMPARE(w->grdEvt->RowCount(), static_cast<int>(map.size()) + 1);
        QCOMPARE(w->grdEvt->Cell(2, 1),
                 QString::fromStdString(FormatDateTime("hh:nn", from - 1.0 / 1440)));
        QCOMPARE(w->grdEvt->Cell(2, 2),
                 QString::fromStdString(FormatDateTime("hh:nn", from + 1.0 / 1440)));
    }

    // After a good read, "Считать" on a range without records: the box, and the windows as they
    // were, while the read's batches came and went: the graph's points, axes and settings (so the
    // range it stores and proposes at the next start), the records and the event table.
    void aRangeWithoutRecordsSaysSoAndChangesNothing_data() {
        QTest::addColumn<bool>("hour");
        QTest::addColumn<double>("goodFrom");
        QTest::addColumn<double>("goodTo");
        QTest::addColumn<double>("emptyFrom");
        QTest::addColumn<double>("emptyTo");
        const TDateTime future = EncodeDateTime(2030, 1, 1, 10, 0);
        QTest::newRow("hour, after the newest record")
            << true << kEnd - 0.25 << kEnd << future << future + 1.0 / 24;
        // Its search delivers the records of the minutes around it.
        const TDateTime erased = ring_.DateOf(ring_.RecordOf(3000));
        QTest::newRow("minute, an erased minute")
            << false << erased - 1.0 / 24 << erased - 0.5 / 24 << erased << erased;
        QTest::newRow("minute, after the newest record")
            << false << erased - 1.0 / 24 << erased - 0.5 / 24 << future << future + 1.0 / 24;
    }
    void aRangeWithoutRecordsSaysSoAndChangesNothing() {
        QFETCH(bool, hour);
        QFETCH(double, goodFrom);
        QFETCH(double, goodTo);
        QFETCH(double, emptyFrom);
        QFETCH(double, emptyTo);
        const std::string ini = home_->Dir() + (hour ? "/график1.ini" : "/график2.ini");
        const std::string before = home_->Dir() + "/before.ini",
                          after = home_->Dir() + "/after.ini";
        ::unlink(ini.c_str());
        test::BoxRecorder boxes;
        auto w = NewWindow();
        Connect(*w);
        TFrameGraph* graph = hour ? w->HourGraph() : w->MinuteGraph();
        auto series = [&](int i) { return hour ? w->HourSeries(i) : w->MinuteSeries(i); };
        auto records = [&] { return hour ? HourMap(*w) : MinuteMap(*w); };
        // "Считать" as the user presses it: the range proposed, and the one chosen.
        std::pair<TDateTime, TDateTime> proposed;
        auto pressRead = [&](TDateTime from, TDateTime to) {
            w->UserPrompts().askRange = [&, from, to](TDateTime& f, TDateTime& t) {
                proposed = {f, t};
                f = from;
                t = to;
                return true;
            };
            graph->Button4->click();
            return WaitIdle();
        };
        QVERIFY(pressRead(goodFrom, goodTo));
        QVERIFY(boxes.Boxes().empty());
        QVERIFY(series(0)->Count() > 5);
        graph->ReplotNow();
        graph->SaveSettings(before);
        std::vector<std::vector<std::pair<double, double>>> points;
        for (int i = 0; i < 6; ++i) points.push_back(Points(series(i)));
        const Zelmar::ArchMapT held = records();
        const int rows = w->grdEvt->RowCount();
        const QString lastDate = w->grdEvt->Cell(1, rows - 1);
        test::ResetConsole();

        QVERIFY(pressRead(emptyFrom, emptyTo));
        QCOMPARE(proposed, std::make_pair(goodFrom, goodTo));
        QCOMPARE(boxes.Boxes().size(), size_t(1));
        const test::RecordedBox& box = boxes.Boxes()[0];
        QCOMPARE(box.caption, std::string("Архив отсутсвует!"));
        QCOMPARE(box.text, Format("Не найден архив %s истории %s", hour ? "часовой" : "минутной",
                                  Zelmar::FormatArchRange(emptyFrom, emptyTo).c_str()));
        QCOMPARE(box.type & 0xF0u, unsigned(MB_ICONWARNING));
        const std::string note =
            Format("В архиве %s истории нет записей за %s", hour ? "часовой" : "минутной",
                   Zelmar::FormatArchRange(emptyFrom, emptyTo).c_str());
        QCOMPARE(Text(w->Panel10), QString::fromStdString(note));
        QCOMPARE(w->Panel10->toolTip(), QString::fromStdString(note));
        QVERIFY(test::ConsoleText().find(note) != std::string::npos);
        for (int i = 0; i < 6; ++i) QCOMPARE(Points(series(i)), points[static_cast<size_t>(i)]);
        QCOMPARE(records().size(), held.size());
        QCOMPARE(w->grdEvt->RowCount(), rows);
        QCOMPARE(w->grdEvt->Cell(1, rows - 1), lastDate);
        graph->ReplotNow();
        graph->SaveSettings(after);
        QCOMPARE(test::ReadFile(after), test::ReadFile(before));
        // Pressed again, it proposes the range the graph still shows.
        w->UserPrompts().askRange = [&](TDateTime& f, TDateTime& t) {
            proposed = {f, t};
            return false;
        };
        graph->Button4->click();
        QCOMPARE(proposed, std::make_pair(goodFrom, goodTo));

        // What the window stores at its end, and proposes at the next start.
        w.reset();
        QCOMPARE(test::ReadFile(ini), test::ReadFile(before));
        auto next = NewWindow();
        TDateTime nextFrom = 0, nextTo = 0;
        next->UserPrompts().askRange = [&](TDateTime& f, TDateTime& t) {
            nextFrom = f;
            nextTo = t;
            return false;
        };
        (hour ? next->HourGraph() : next->MinuteGraph())->Button4->click();
        QVERIFY2(std::abs(nextFrom - goodFrom) < 1e-9 && std::abs(nextTo - goodTo) < 1e-9,
                 qPrintable(QString::fromStdString(Zelmar::FormatArchRange(nextFrom, nextTo))));
        next.reset();
        for (const std::string& f : {ini, before, after}) ::unlink(f.c_str());
    }

    // A read that found no archive at all (-1 without a stop): the warning box, nothing shown.
    void noArchiveForTheRangeGivesTheWarningBox() {
        test::BoxRecorder boxes;
        auto w = NewWindow();
        const TDateTime from = EncodeDateTime(2030, 1, 1, 10, 0), to = from + 1.0 / 24;
        ArchReadResult r;
        r.tFrom = from;
        r.tTo = to;
        w->ShowMinuteArchive(r);
        QCOMPARE(boxes.Boxes().size(), size_t(1));
        QCOMPARE(boxes.Boxes()[0].caption, std::string("Архив отсутсвует!"));
        QCOMPARE(boxes.Boxes()[0].text,
                 "Не найден архив минутной истории " + Zelmar::FormatArchRange(from, to));
        QCOMPARE(boxes.Boxes()[0].type & 0xF0u, unsigned(MB_ICONWARNING));
        QCOMPARE(w->grdEvt->RowCount(), 2);
        // An instrument cleared of its records is no missing archive: no box (the note that
        // says so comes with the end of the read).
        r.empty = true;
        w->ShowHourArchive(r);
        QCOMPARE(boxes.Boxes().size(), size_t(1));
    }

    // While a read runs, its records come into the graph and the event table: the archive's own
    // handler runs while the worker waits for it, after every delivery queued before it.
    void theWindowsFillWhileTheReadRuns() {
        test::BoxRecorder boxes;
        auto w = NewWindow();
        Connect(*w);
        const auto [from, to] = RingRange(80000, 80300);
        std::vector<std::pair<int, size_t>> seen;  // event-table rows, graph points
        auto token = test::TestSession()->MinuteArch().ConnectNotify([&](const Zelmar::ArchItem&) {
            seen.emplace_back(w->grdEvt->RowCount(), w->MinuteSeries(0)->Count());
        });
        Read(*w, Kind::Minute, from, to);
        token.reset();
        QVERIFY(boxes.Boxes().empty());
        const size_t records = InRange(MinuteMap(*w), from, to).size();
        QCOMPARE(records, size_t(301));
        QVERIFY(seen.size() > 300);
        // Every sample was taken while the read ran; the last one before its last records came.
        QVERIFY(std::is_sorted(seen.begin(), seen.end()));
        QVERIFY(seen.back().first > 2);
        QVERIFY(seen.back().second > 0);
        QVERIFY(seen.back().second < records);
        QCOMPARE(w->grdEvt->RowCount(), static_cast<int>(MinuteMap(*w).size()) + 1);
        QCOMPARE(w->MinuteSeries(0)->Count(), records);
        // The end of the read fits the axes to the range.
        const ChartAxis& bottom = w->MinuteGraph()->Chart()->Data().bottom;
        QCOMPARE(bottom.min, from);
        QCOMPARE(bottom.max, to);
    }

    // "Отмена" half-way: what the read brought stays as it was shown, nothing else comes, and the
    // axes are not fitted to the range.
    void aCancelledReadKeepsExactlyWhatItShowed() {
        test::BoxRecorder boxes;
        auto w = NewWindow();
        Connect(*w);
        const auto [from, to] = RingRange(60000, 60400);
        w->MinuteGraph()->SetTimeRange(from - 1, from - 0.5);
        const ChartAxis before = w->MinuteGraph()->Chart()->Data().bottom;
        std::vector<std::pair<double, double>> atCancel;
        int n = 0;
        auto token = test::TestSession()->MinuteArch().ConnectNotify([&](const Zelmar::ArchItem&) {
            if (++n != 150) return;
            atCancel = Points(w->MinuteSeries(2));
            // The wait window's "Отмена" (its hidden button takes the click).
            auto& wait = dynamic_cast<TFrmWait&>(test::TestSession()->Manager().GetWaitWindow());
            test::Child<QToolButton>(wait, "btnClose")->click();
        });
        Read(*w, Kind::Minute, from, to);
        token.reset();
        QVERIFY2(!HasBox(boxes, "Архив отсутсвует!"), "a cancelled read is no missing archive");
        QVERIFY(Text(w->Panel10).contains("прервано"));
        const auto shown = Points(w->MinuteSeries(2));
        const Zelmar::ArchMapT kept = InRange(MinuteMap(*w), from, to);
        QVERIFY(!atCancel.empty());
        QVERIFY(kept.size() < 401);
        // What was shown at the cancel is still there, with the rest of what the read brought:
        // each record of the range in the model is one point, and no other point came.
        for (const auto& p : atCancel)
            QVERIFY(std::find(shown.begin(), shown.end(), p) != shown.end());
        QCOMPARE(shown.size(), kept.size());
        size_t i = 0;
        for (const auto& [key, item] : kept)
            QCOMPARE(shown[i++], std::make_pair(item.dateTime, item.c[0]));
        const ChartAxis& bottom = w->MinuteGraph()->Chart()->Data().bottom;
        QCOMPARE(bottom.min, before.min);
        QCOMPARE(bottom.max, before.max);
    }

    // The desktop program and zelmar-cli read the same records of a range.
    void theCommandLineToolGivesTheSameRecords() {
        auto w = NewWindow();
        Connect(*w);
        const auto [from, to] = RingRange(40000, 40100);
        Read(*w, Kind::Minute, from, to);
        const std::string shown = Zelmar::Store::RecordsCsv(InRange(MinuteMap(*w), from, to), from,
                                                            to, Zelmar::Store::ArchiveKind::Minute);
        QVERIFY(!InRange(MinuteMap(*w), from, to).empty());
        const std::string cliHome = test::MakeTempDir("main-window-cli");
        test::WriteFile(cliHome + "/config.ini", test::ReadFile(home_->Dir() + "/config.ini"));
        const std::string out = cliHome + "/out.csv";
        const std::string command =
            Format("ZELMAR_HOME='%s' '%s' --csv '%s' read minute '%s' '%s' 2>'%s/err.txt'",
                   cliHome.c_str(), ZELMAR_CLI_PATH, out.c_str(),
                   FormatDateTime("dd.mm.yyyy hh:nn", from).c_str(),
                   FormatDateTime("dd.mm.yyyy hh:nn", to).c_str(), cliHome.c_str());
        QCOMPARE(std::system(command.c_str()), 0);
        QCOMPARE(test::ReadFile(out), shown);
    }

    void aFailureMidReadGivesTheRedTextsAndTheBox() {
        test::BoxRecorder boxes;
        auto w = NewWindow();
        Connect(*w);
        boxes.Clear();
        // The instrument refuses a record in the middle of the range.
        const int32_t a = 70000, b = 70100;
        const uint32_t refused = zelmar::sim::flash::MinuteSlotAddr(
            zelmar::sim::RecordSlot(ring_.ring, ring_.Slots(), a + 60));
        sim_->RefuseReads({refused, 1, 1});
        const auto [from, to] = RingRange(a, b);
        Read(*w, Kind::Minute, from, to);
        sim_->ClearRefusals();
        QCOMPARE(boxes.Boxes().size(), size_t(1));
        const test::RecordedBox& box = boxes.Boxes()[0];
        QCOMPARE(box.caption, std::string("Ошибка выполнения операции!"));
        const std::string head =
            "СВЯЗЬ ОТСУТСТВУЕТ!\n\nОшибка выполнения операции \"Cчитывание "
            "минутной истории " +
            Zelmar::FormatArchRange(from, to) + "\".\n";
        QVERIFY2(box.text.rfind(head, 0) == 0, box.text.c_str());
        const std::string message = GetTransferManager().LastError()->GetMsg();
        QCOMPARE(box.text, head + message);
        QCOMPARE(Text(w->Panel10), QString::fromStdString(message));
        QVERIFY(w->Panel10->font().bold());
        QCOMPARE(w->Panel10->palette().color(QPalette::WindowText), QColor(Qt::red));
        // The port has closed since; the red text stays until the next connection.
        QCOMPARE(Text(w->panelConnect), QString("Связь отсутсвует"));
        QCOMPARE(w->panelConnect->palette().color(QPalette::WindowText), QColor(Qt::red));
        QCOMPARE(Text(w->Panel9), QString("Опрос остановлен"));
        // What was read before the failure is shown.
        QVERIFY(w->MinuteSeries(0)->Count() > 0);
        QVERIFY(w->MinuteSeries(0)->Count() < 101);
        Connect(*w);
        QCOMPARE(Text(w->panelConnect), QString());
        QCOMPARE(w->panelConnect->palette().color(QPalette::WindowText), QColor(0x00, 0x00, 0x80));
    }

    void anotherInstrumentStartsEmptyTheSameKeepsItsRecords() {
        test::BoxRecorder boxes;
        auto w = NewWindow();
        Connect(*w);
        const auto [from, to] = RingRange(90000, 90030);
        Read(*w, Kind::Minute, from, to);
        const TDateTime hFrom = kEnd - 0.5, hTo = kEnd;
        Read(*w, Kind::Hour, hFrom, hTo);
        const size_t minutes = MinuteMap(*w).size();
        QVERIFY(minutes > 30);
        QVERIFY(!HourMap(*w).empty());
        // The same instrument again: everything stays.
        Connect(*w);
        QCOMPARE(MinuteMap(*w).size(), minutes);
        QCOMPARE(w->grdEvt->RowCount(), static_cast<int>(minutes) + 1);
        QVERIFY(w->MinuteSeries(0)->Count() > 0);
        // Another one: the tables and graphs start empty.
        UsePort("COM2");
        Connect(*w);
        QVERIFY2(boxes.Boxes().empty(), boxes.Boxes().empty() ? "" : boxes.Boxes()[0].text.c_str());
        QCOMPARE(w->grd1->Cell(1, 1), QString("NO2"));
        QVERIFY(MinuteMap(*w).empty());
        QVERIFY(HourMap(*w).empty());
        QCOMPARE(w->grdEvt->RowCount(), 2);
        QCOMPARE(w->grdEvt->Cell(1, 1), QString());
        for (int s = 0; s < 6; ++s) {
            QCOMPARE(w->MinuteSeries(s)->Count(), size_t(0));
            QCOMPARE(w->HourSeries(s)->Count(), size_t(0));
        }
        // Its own records come in as usual.
        Read(*w, Kind::Hour, hFrom, hTo);
        QCOMPARE(HourMap(*w).size(), size_t(13));
        // The archives are the first instrument's again for the cases that follow.
        UsePort("COM1");
        Connect(*w);
    }

    void thresholdsAndEventMarksOfTheInstrumentShown() {
        auto w = NewWindow();
        UsePort("COM2");
        Connect(*w);
        zelmar::sim::Scenario second = zelmar::sim::RealisticScenario(kEnd);
        second.cells[0].type = 3;
        second.cells[1].threshold1 = 35.0;
        // Minute records 295 … 315: events at 300 (low battery) and 310 (charging).
        const TDateTime first = second.minute.first;
        Read(*w, Kind::Minute, first + 295 / 1440.0, first + 315 / 1440.0);
        Read(*w, Kind::Hour, kEnd - 0.5, kEnd);
        // Each channel's rules are its cell's: thresholds, and O2 only for an O2 cell.
        auto checkRules = [&](const zelmar::sim::Scenario& sc) {
            for (int n = 0; n < 4; ++n)
                for (const bool hour : {true, false}) {
                    const Zelmar::FigureRules& r =
                        (hour ? w->HourSeries(2 + n) : w->MinuteSeries(2 + n))->Rules();
                    QVERIFY(r.thresholds);
                    QCOMPARE(r.minuteChannel, !hour);
                    QCOMPARE(r.o2, sc.cells[n].type == 0);
                    QVERIFY(std::abs(r.threshold1 - sc.cells[n].threshold1) < 1e-9);
                    QVERIFY(std::abs(r.threshold2 - sc.cells[n].threshold2) < 1e-9);
                }
            QVERIFY(!w->MinuteSeries(0)->Rules().thresholds);
        };
        checkRules(second);
        w->MinuteGraph()->ReplotNow();
        const std::vector<ChartMark>& marks = w->MinuteGraph()->Chart()->DrawnMarks();
        QCOMPARE(marks.size(), size_t(2));
        Zelmar::ArchItem low, charging;
        low.evt = 0x10;
        charging.evt = 0x20;
        QVERIFY(std::abs(marks[0].x - (first + 300 / 1440.0)) < 1e-6);
        QCOMPARE(marks[0].text, Zelmar::EvtNames(low, ", "));
        QVERIFY(std::abs(marks[1].x - (first + 310 / 1440.0)) < 1e-6);
        QCOMPARE(marks[1].text, Zelmar::EvtNames(charging, ", "));
        QVERIFY(w->HourGraph()->Chart()->Data().marks.empty());
        QVERIFY(w->HourGraph()->cbEvents->isHidden());
        // Another instrument: its own cells, and the marks go with the records.
        UsePort("COM1");
        Connect(*w);
        checkRules(zelmar::sim::RealisticScenario(kEnd));
        QVERIFY(w->MinuteGraph()->Chart()->Data().marks.empty());
    }

    void aClosedChildIsMinimisedAndReadIntoAgain() {
        auto w = NewWindow();
        TFormMdiChild* child = w->MdiChildren()[2];
        QPointer<TFrameGraph> graph = w->HourGraph();
        child->close();
        QVERIFY(child->isMinimized());
        QVERIFY(graph);
        Read(*w, Kind::Hour, kEnd - 0.25, kEnd);
        QVERIFY(graph);
        QCOMPARE(w->HourSeries(0)->Count(), size_t(7));
    }

    // A width out of bounds, or the 50 that earlier versions stored for a panel nobody had
    // widened, gives the panel's usual width: its usual texts whole.
    void statusWidthsOutOfBoundsRestoreAsTheUsualWidth_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("width");  // 0: the usual width
        QTest::newRow("none") << "" << 0;
        QTest::newRow("30") << "30" << 0;
        QTest::newRow("3000") << "3000" << 0;
        QTest::newRow("text") << "12abc" << 0;
        QTest::newRow("50") << "50" << 0;
        QTest::newRow("2000") << "2000" << 2000;
        QTest::newRow("120") << "120" << 120;
    }
    void statusWidthsOutOfBoundsRestoreAsTheUsualWidth() {
        QFETCH(QString, stored);
        QFETCH(int, width);
        Form1Ini().EraseSection("FORM1");  // the window keeps the size given here
        Form1Ini().EraseSection("STATUS_PANEL");
        if (!stored.isEmpty()) Form1Ini().WriteString("STATUS_PANEL", "1", stored.toStdString());
        auto w = std::make_unique<TForm1>(*test::TestSession());
        w->resize(2600, 500);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        const int got = w->statusSplitter->sizes().at(1);
        if (width != 0) {
            QCOMPARE(got, width);
        } else {
            const QFontMetrics fm(w->Panel10->font());
            const QString usual =
                QString::fromStdString("В архиве минутной истории нет записей за " +
                                       Zelmar::FormatArchRange(EncodeDateTime(2026, 3, 9, 12, 0),
                                                               EncodeDateTime(2026, 3, 9, 13, 0)));
            QVERIFY2(got > fm.horizontalAdvance(usual), qPrintable(QString::number(got)));
            QVERIFY(got < 700);
        }
        w.reset();
        Form1Ini().EraseSection("STATUS_PANEL");
    }

    void statusTextsWholeATooltipOfEachAndADragPushesTheNextPanels() {
        Form1Ini().EraseSection("FORM1");
        Form1Ini().EraseSection("STATUS_PANEL");
        auto w = std::make_unique<TForm1>(*test::TestSession());
        w->resize(1024, 768);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        Connect(*w);
        // What the panels say after a connection fits them.
        for (int i = 0; i < 3; ++i) {
            QLabel* panel = w->StatusPanel(i);
            const int text = QFontMetrics(panel->font()).horizontalAdvance(panel->text());
            QVERIFY2(!panel->text().isEmpty() || i == 2, qPrintable(panel->objectName()));
            QVERIFY2(panel->contentsRect().width() - panel->indent() >= text,
                     qPrintable(panel->text()));
        }
        w->OnTransferNotify(TransferManagerT::NtfTaskBegin, "Считывание архива");
        QCOMPARE(w->Panel10->toolTip(), QString("Считывание архива"));

        // Dragging the first panel's edge: the next panels keep their widths, the last one
        // gives the room.
        const QList<int> before = w->statusSplitter->sizes();
        QWidget* handle = w->statusSplitter->handle(1);
        QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(2, 5));
        QMouseEvent move(QEvent::MouseMove, QPointF(42, 5), handle->mapToGlobal(QPointF(42, 5)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(42, 5));
        const QList<int> after = w->statusSplitter->sizes();
        QCOMPARE(after[0], before[0] + 40);
        QCOMPARE(after[1], before[1]);
        QCOMPARE(after[2], before[2]);
        QCOMPARE(after[3], before[3] - 40);
        w.reset();
        Form1Ini().EraseSection("STATUS_PANEL");
    }

    void theLayoutComesBackAfterARestart() {
        Form1Ini().EraseSection("FORM1");
        QRect mainRect(40, 30, 900, 640);
        QRect childRect;
        QList<int> status;
        QString evtWidths;
        {
            auto w = NewWindow();
            w->setGeometry(mainRect);
            mainRect = w->geometry();
            // The user drags the context table's first column to 150.
            w->MdiChildren()[0]->showMaximized();
            QTRY_VERIFY(w->grd1->isVisible());
            test::DragColumnEdge(w->grd1, 0, 150);
            QCOMPARE(w->grd1->ColWidth(0), 150);
            w->MdiChildren()[0]->showNormal();
            w->MdiChildren()[0]->setGeometry(10, 20, 300, 200);
            childRect = w->MdiChildren()[0]->geometry();
            w->MdiChildren()[3]->showMinimized();
            w->MdiChildren()[2]->showNormal();
            w->grdEvt->SetColWidth(1, 111);
            w->statusSplitter->setSizes({120, 200, 300, 100});
            status = w->statusSplitter->sizes();
            evtWidths = ColWidthsText(w->grdEvt);
            w->HourSeries(2)->SetTitle("Канал CO");
        }
        // The keys written at destruction.
        IniFile& ini = Form1Ini();
        QCOMPARE(ini.ReadInteger("FORM1", "rcNormalPosition.left", -1), mainRect.left());
        QCOMPARE(ini.ReadInteger("FORM1", "rcNormalPosition.right", -1),
                 mainRect.left() + mainRect.width());
        QCOMPARE(ini.ReadInteger("окно0", "rcNormalPosition.top", -1), childRect.top());
        QCOMPARE(ini.ReadInteger("окно3", "showCmd", -1), 2);
        QCOMPARE(ini.ReadInteger("STATUS_PANEL", "0", -1), status[0]);
        QCOMPARE(QString::fromStdString(ini.ReadString("FORM1", "grdEvt_COLWIDTHS", "")),
                 evtWidths.trimmed());
        QVERIFY(ini.ReadString("FORM1", "grd1_COLWIDTHS", "").rfind("150 ", 0) == 0);
        QCOMPARE(QString::fromStdString(ini.ReadString("FORM1", "grd1_USERCOLS", "")),
                 QString("0"));
        QVERIFY(test::FileExists(home_->Dir() + "/график1.ini"));
        QVERIFY(test::FileExists(home_->Dir() + "/график2.ini"));

        auto w = NewWindow();
        QCOMPARE(w->geometry().size(), mainRect.size());
        QCOMPARE(w->MdiChildren()[0]->geometry(), childRect);
        QVERIFY(w->MdiChildren()[3]->isMinimized());
        QVERIFY(!w->MdiChildren()[2]->isMinimized());
        QCOMPARE(w->grdEvt->ColWidth(1), 111);
        // Still the user's after the texts came and the fitter ran.
        QTest::qWait(20);
        QCOMPARE(w->grd1->ColWidth(0), 150);
        QCOMPARE(w->statusSplitter->sizes().mid(0, 3), status.mid(0, 3));
        QCOMPARE(w->HourSeries(2)->Title(), std::string("Канал CO"));
    }

    void screenshotAfterAConnectAndAReadOfEachArchive_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1600x1000") << QSize(1600, 1000);
        QTest::newRow("1024x768") << QSize(1024, 768);
    }
    void screenshotAfterAConnectAndAReadOfEachArchive() {
        QFETCH(QSize, size);
        for (const std::string& section : Form1Ini().ReadSections())
            if (section.rfind("окно", 0) == 0 || section == "FORM1" || section == "STATUS_PANEL")
                Form1Ini().EraseSection(section);
        ::unlink((home_->Dir() + "/график1.ini").c_str());
        ::unlink((home_->Dir() + "/график2.ini").c_str());
        test::BoxRecorder boxes;
        test::ResetConsole();  // the trace of the connect and the reads, for the console shown
        auto w = std::make_unique<TForm1>(*test::TestSession());
        w->resize(size);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        Connect(*w);
        Read(*w, Kind::Hour, kEnd - 2, kEnd);
        const TDateTime newest = ring_.DateOf(ring_.Newest());
        Read(*w, Kind::Minute, newest - 3.0 / 24, newest);
        QVERIFY(boxes.Boxes().empty());
        for (TFrameGraph* g : {w->HourGraph(), w->MinuteGraph()}) {
            g->cbShowLegend->click();
            g->ReplotNow();
        }
        QApplication::processEvents();

        // Every text whole: the tables' cells, the status panels, the legends' entries.
        for (TStringGrid* g : {w->grd1, w->grdEvt}) {
            const QFontMetrics fm(g->font());
            for (int c = 0; c < g->ColCount(); ++c)
                for (int r = 0; r < std::min(g->RowCount(), 50); ++r)
                    QVERIFY2(g->ColWidth(c) >= fm.horizontalAdvance(g->Cell(c, r)) + 3,
                             qPrintable(QString("%1 (%2, %3): %4")
                                            .arg(g->objectName())
                                            .arg(c)
                                            .arg(r)
                                            .arg(g->Cell(c, r))));
        }
        for (int i = 0; i < 3; ++i) {
            QLabel* panel = w->StatusPanel(i);
            QVERIFY2(panel->contentsRect().width() - panel->indent() >=
                         QFontMetrics(panel->font()).horizontalAdvance(panel->text()),
                     qPrintable(panel->text()));
        }
        for (TFrameGraph* g : {w->HourGraph(), w->MinuteGraph()}) {
            const auto entries = g->Chart()->LegendEntries();
            QCOMPARE(entries.size(), size_t(6));
            for (const GraphChart::LegendEntry& e : entries)
                QVERIFY(e.rect.width() >= e.neededWidth);
        }

        if (!w->Console()->isHidden()) emit w->menuDebug->aboutToShow();  // not over the tables
        QApplication::processEvents();
        test::Shoot(*w, QString("main_window_%1x%2").arg(size.width()).arg(size.height()));

        // A history window maximised, its side column's panels open.
        TFrameGraph* graph = w->MinuteGraph();
        w->MdiChildren()[3]->showMaximized();
        for (TFrameDropDownPanel* p : {graph->panelSeries, graph->panelX, graph->panelY,
                                       graph->panelYRight, graph->panelView})
            p->Expand();
        QApplication::processEvents();
        graph->ReplotNow();
        const QRect column = graph->ScrollBox1->viewport()->rect();
        for (QWidget* c : std::initializer_list<QWidget*>{graph->Button4, graph->cbAutoXMax,
                                                          graph->cbAutoYMaxRight}) {
            const QRect r(c->mapTo(graph->ScrollBox1->viewport(), QPoint(0, 0)), c->size());
            QVERIFY2(r.left() >= 0 && r.right() <= column.right(), qPrintable(c->objectName()));
        }
        QVERIFY(graph->Chart()->width() > 2 * graph->ScrollBox1->width());
        for (const GraphChart::LegendEntry& e : graph->Chart()->LegendEntries())
            QVERIFY(e.rect.width() >= e.neededWidth);
        test::Shoot(*w, QString("graph_maximised_%1x%2").arg(size.width()).arg(size.height()));
    }

    void screenshotOfAMinuteGraphWithThresholdsEventsFiguresAndADelta_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1600x1000") << QSize(1600, 1000);
        QTest::newRow("1024x768") << QSize(1024, 768);
    }
    void screenshotOfAMinuteGraphWithThresholdsEventsFiguresAndADelta() {
        QFETCH(QSize, size);
        for (const std::string& section : Form1Ini().ReadSections())
            if (section.rfind("окно", 0) == 0 || section == "FORM1")
                Form1Ini().EraseSection(section);
        ::unlink((home_->Dir() + "/график2.ini").c_str());
        auto w = std::make_unique<TForm1>(*test::TestSession());
        w->resize(size);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // The instrument with events: three hours of minute records around them.
        UsePort("COM2");
        Connect(*w);
        const TDateTime first = zelmar::sim::RealisticScenario(kEnd).minute.first;
        Read(*w, Kind::Minute, first + 240 / 1440.0, first + 420 / 1440.0);
        TFrameGraph* graph = w->MinuteGraph();
        w->MdiChildren()[3]->showMaximized();
        graph->Series(0)->SetActive(false);  // the temperature is far above the channels
        graph->Series(1)->SetActive(false);
        graph->panelStatistics->Expand();
        graph->cbCrossHair->setChecked(true);
        graph->clbSeriesList->setCurrentRow(3);
        QApplication::processEvents();
        graph->ReplotNow();
        QVERIFY(!graph->Chart()->DrawnThresholds().empty());
        QCOMPARE(graph->Chart()->DrawnMarks().size(), size_t(2));
        QCOMPARE(graph->Statistics().size(), size_t(4));
        // A delta from the first hour's start to a point two hours on.
        QWidget* surface = graph->Chart()->findChildren<QWidget*>().value(0);
        const GraphSeries* s = graph->Series(3);
        QTest::mouseClick(surface, Qt::LeftButton, Qt::ShiftModifier,
                          graph->Chart()->PixelOf(*s, 20));
        QTest::mouseMove(surface, graph->Chart()->PixelOf(*s, 140));
        QVERIFY(graph->panelX->Caption().contains(QString::fromUtf8("ΔT=2:00:00")));
        test::Shoot(*w, QString("graph_minute_figures_%1x%2").arg(size.width()).arg(size.height()));
        UsePort("COM1");
        Connect(*w);
    }

    void escAndCtrlAMarkRowsOfTheContextTable() {
        auto w = NewWindow();
        w->MdiChildren()[0]->showMaximized();
        TStringGrid* g = w->grd1;
        QTRY_VERIFY(g->isVisible());
        g->setFocus();
        auto marked = [&] {
            QList<int> rows;
            for (int r = 1; r < g->RowCount(); ++r)
                if (IsRowMarked(g, r)) rows << r;
            return rows;
        };
        g->SetSelection({1, 2, 3, 4});
        QTest::keyClick(g, Qt::Key_Escape);
        QCOMPARE(marked(), (QList<int>{2, 3, 4}));
        QTest::keyClick(g, Qt::Key_Escape);
        QCOMPARE(marked(), QList<int>{});
        // Ctrl+A: every data row, and the selection stays where it was.
        g->SetSelection({2, 3, 2, 3});
        QTest::keyClick(g, Qt::Key_Escape);
        QTest::keyClick(g, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(marked(), (QList<int>{1, 2, 3, 4, 5, 6}));
        QCOMPARE(g->Selection(), (GridRect{2, 3, 2, 3}));
        QTest::keyClick(g, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(marked(), QList<int>{});
        QCOMPARE(g->Selection(), (GridRect{2, 3, 2, 3}));
    }

    void theStoredViewOfARangeWithAGapBreaksItsLines() {
        ::unlink(Zelmar::Store::ArchiveStorePath().c_str());
        QVERIFY(test::TestSession()->OpenStore());
        test::BoxRecorder boxes;
        const TDateTime newest = ring_.DateOf(ring_.Newest());
        const TDateTime from = newest - 4.0 / 24, to = newest;
        {
            auto live = NewWindow();
            Connect(*live);
            // Two pieces of the minute archive with two hours between them.
            Read(*live, Kind::Minute, from, from + 1.0 / 24);
            Read(*live, Kind::Minute, to - 1.0 / 24, to);
            Read(*live, Kind::Hour, from - 1, to);
        }
        QVERIFY(boxes.Boxes().empty());
        auto w = std::make_unique<TForm1>(*test::TestSession());
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->resize(1600, 1000);  // after the stored placement
        w->UserPrompts().askStored = [&](const auto& list, int& chosen, TDateTime& f,
                                         TDateTime& t) {
            chosen = static_cast<int>(list.size()) - 1;
            f = from;
            t = to;
            return true;
        };
        w->menuStoredArchive->trigger();
        QVERIFY(boxes.Boxes().empty());
        QVERIFY(Text(w->Panel10).contains("с пропусками"));
        w->MdiChildren()[3]->showMaximized();
        QApplication::processEvents();
        TFrameGraph* graph = w->MinuteGraph();
        graph->ReplotNow();
        // Each line breaks between the two pieces, and wherever records are more than three
        // minutes apart; nowhere else.
        constexpr double kJoined = 3.5 / (24 * 60);
        for (size_t i = 0; i < 6; ++i) {
            const auto drawn = graph->Chart()->DrawnPoints(i);
            QVERIFY(drawn.size() > 100);
            bool betweenPieces = false;
            for (size_t k = 1; k < drawn.size(); ++k) {
                if (std::isnan(drawn[k].second)) {
                    QVERIFY(k + 1 < drawn.size() && !std::isnan(drawn[k + 1].second));
                    const double dx = drawn[k + 1].first - drawn[k - 1].first;
                    QVERIFY(dx > kJoined);
                    betweenPieces = betweenPieces || (drawn[k].first > from + 1.0 / 24 &&
                                                      drawn[k].first < to - 1.0 / 24);
                } else if (!std::isnan(drawn[k - 1].second)) {
                    QVERIFY(drawn[k].first - drawn[k - 1].first <= kJoined);
                }
            }
            QVERIFY(betweenPieces);
        }
        test::Shoot(*w, "stored_view_with_a_gap");
        test::TestSession()->CloseStore();
        ::unlink(Zelmar::Store::ArchiveStorePath().c_str());
    }

    void reportPicturesHaveOneSizeWhateverTheWindows() {
        auto w = NewWindow();
        Read(*w, Kind::Hour, kEnd - 1, kEnd);
        const std::string png = home_->Dir() + "/picture.png";
        const QSize want(GraphChart::kPictureWidth, GraphChart::kPictureHeight);
        auto pictureOf = [&](TFrameGraph* g) {
            ::unlink(png.c_str());
            GraphReportChart(*g).SavePng(png);
            return QImage(QString::fromStdString(png));
        };
        auto check = [&](const char* state) {
            for (TFrameGraph* g : {w->HourGraph(), w->MinuteGraph()}) {
                const QImage img = pictureOf(g);
                QVERIFY2(img.size() == want, state);
                QSet<QRgb> colours;
                for (int y = 0; y < img.height(); y += 4)
                    for (int x = 0; x < img.width(); x += 4) colours.insert(img.pixel(x, y));
                QVERIFY2(colours.size() > 3, state);
            }
        };
        mdi::TileHorizontally(w->MdiArea());
        QApplication::processEvents();
        check("tiled");
        for (TFormMdiChild* c : w->MdiChildren()) c->showMinimized();
        QApplication::processEvents();
        check("minimised");
        w->MdiChildren()[2]->showMaximized();
        QApplication::processEvents();
        check("maximised");
    }

    // For a reviewer: the window at two sizes while a minute read runs (the records that came
    // so far in the graph and the table) and after it has ended.
    void screenshotsWhileAReadRunsAndAfterItEnds() {
        QVERIFY(QDir().mkpath(test::ShotDir()));
        for (const QSize size : {QSize(1024, 768), QSize(1600, 1000)}) {
            const QString suffix = QString("_%1x%2").arg(size.width()).arg(size.height());
            auto w = NewWindow();
            w->resize(size);
            w->MdiArea()->tileSubWindows();
            if (w->Console()) w->Console()->hide();
            Connect(*w);
            Read(*w, Kind::Hour, kEnd - 2, kEnd);
            const auto [from, to] = RingRange(70000, 70600);
            w->MinuteGraph()->ResetZoom();  // the time axis follows the records as they come
            int n = 0;
            QImage during;
            auto token =
                test::TestSession()->MinuteArch().ConnectNotify([&](const Zelmar::ArchItem&) {
                    if (++n == 400) during = w->grab().toImage();
                });
            Read(*w, Kind::Minute, from, to);
            token.reset();
            QVERIFY(!during.isNull());
            QVERIFY(during.save(
                QDir(test::ShotDir()).filePath("main_window_reading" + suffix + ".png")));
            w->MinuteGraph()->ReplotNow();
            QApplication::processEvents();
            QVERIFY(w->grab().toImage().save(
                QDir(test::ShotDir()).filePath("main_window_read" + suffix + ".png")));
        }
    }

    void tablesDrawnByTheirHooks() {
        auto w = NewWindow();
        w->MdiChildren()[0]->showMaximized();
        TStringGrid* g = w->grd1;
        QTRY_VERIFY(g->isVisible() && g->CellRect(4, 6).bottom() < g->viewport()->height());
        g->SetSelection({2, 3, 2, 3});
        QApplication::processEvents();
        const QImage img = test::GridPicture(g);
        // Column 0 and row 0 in the fixed colour, a selected cell light yellow, others white.
        QCOMPARE(test::CellColour(g, img, 0, 3), g->FixedColor());
        QCOMPARE(test::CellColour(g, img, 3, 0), g->FixedColor());
        QCOMPARE(test::CellColour(g, img, 2, 3), QColor(0xF8, 0xFD, 0xB9));
        QCOMPARE(test::CellColour(g, img, 3, 4), g->Color());
        // A column the user has not set fits a long value; one the user set keeps its width
        // and the drawing shortens the text instead, while a longer title still widens it.
        const int width = g->ColWidth(2);
        g->SetCellUtf8(3, 5, std::string(60, 'W'));
        QTRY_VERIFY(g->ColWidth(3) > QFontMetrics(g->font()).horizontalAdvance(QString(60, 'W')));
        g->findChild<ColumnFitter*>()->SetUserSet(2, true);
        g->SetCellUtf8(2, 5, std::string(60, 'W'));
        QApplication::processEvents();
        g->viewport()->repaint();
        QApplication::processEvents();
        QCOMPARE(g->ColWidth(2), width);
        g->SetCellUtf8(2, 0, "Канал 2 с очень длинным заголовком столбца");
        g->viewport()->repaint();
        QTRY_VERIFY(g->ColWidth(2) > width);
        g->findChild<ColumnFitter*>()->SetUserSet(2, false);
        // The copy item of the context table.
        QVERIFY(g->PopupMenu());
        bool copy = false;
        for (QAction* a : g->PopupMenu()->actions())
            copy = copy || (a->text() == "Копировать" && a->shortcut() == QKeySequence("Ctrl+C"));
        QVERIFY(copy);
        QVERIFY(!w->grdEvt->PopupMenu() || w->grdEvt->PopupMenu()->actions().isEmpty());
    }

    // The event table's columns hold their widest text, whichever row it is in, as the records
    // of reads come: the first ones, more after them, an earlier range between; a width the
    // user set stays, and a double click on its title's edge fits it again.
    void theEventTableFitsItsWidestTextsAsRecordsCome() {
        auto w = NewWindow();
        w->MdiChildren()[1]->showMaximized();
        TStringGrid* g = w->grdEvt;
        QTRY_VERIFY(g->isVisible());
        const TDateTime start = EncodeDateTime(2026, 5, 1, 0, 0);
        auto record = [&](int i) {
            Zelmar::ArchItem item;
            item.idx = i + 10000;
            item.dateTime = start + i / 1440.0;
            item.isRead = true;
            item.t = 20 + i % 5;
            item.pressure = 0.97;
            item.c[0] = 20.9 + (i % 7) * 0.01;
            item.c[1] = (i % 500) * 0.01;
            item.c[2] = 0.25;
            item.c[3] = 0.5;
            return item;
        };
        // A read of records first … last - 1 in batches of `batch`, the odd ones changed.
        auto read = [&](int first, int last, int batch,
                        const std::function<void(Zelmar::ArchItem&)>& change) {
            ArchReadResult end;
            end.tFrom = start + first / 1440.0;
            end.tTo = start + (last - 1) / 1440.0;
            end.found = true;
            for (int i = first; i < last; i += batch) {
                RecordBatch b;
                b.tFrom = end.tFrom;
                b.tTo = end.tTo;
                for (int k = i; k < std::min(last, i + batch); ++k) {
                    b.records.push_back(record(k));
                    change(b.records.back());
                }
                end.records.insert(end.records.end(), b.records.begin(), b.records.end());
                w->ShowArchiveRecords(b);
            }
            w->ShowMinuteArchive(end);
            QApplication::processEvents();  // the fit, once
        };
        ColumnFitter* fitter = g->findChild<ColumnFitter*>();
        // The first cell whose text is wider than its column leaves room for; "" when none.
        auto cutCell = [&]() -> QString {
            const QFontMetrics fm(g->font());
            for (int c = 0; c < g->ColCount(); ++c) {
                if (fitter->IsUserSet(c)) continue;
                int widest = 0, at = 0;
                for (int r = 0; r < g->RowCount(); ++r)
                    if (const int tw = fm.horizontalAdvance(g->Cell(c, r)); tw > widest) {
                        widest = tw;
                        at = r;
                    }
                if (g->ColWidth(c) < widest + 3)
                    return QString("(%1, %2) \"%3\": %4 < %5")
                        .arg(c)
                        .arg(at)
                        .arg(g->Cell(c, at))
                        .arg(g->ColWidth(c))
                        .arg(widest + 3);
            }
            return QString();
        };

        read(1000, 11000, 4000, [](Zelmar::ArchItem&) {});
        QCOMPARE(g->RowCount(), 10001);
        QCOMPARE(cutCell(), QString());
        const int dates = g->ColWidth(1);
        QVERIFY(dates >= QFontMetrics(g->font()).horizontalAdvance("Дата") + 3);
        // More after them: one peak deep inside, a cold minute, an event.
        read(11000, 24000, 2500, [](Zelmar::ArchItem& item) {
            if (item.idx == 10000 + 17321) item.c[1] = 1234.5678;
            if (item.idx == 10000 + 20000) item.t = -12.5;
            if (item.idx == 10000 + 15000) item.evt = 0x04;
        });
        QCOMPARE(cutCell(), QString());
        QCOMPARE(g->Cell(4, 17321 - 1000 + 1), QString("1234") + SystemDecimalSeparator() + "5678");
        QCOMPARE(g->ColWidth(1), dates);
        // An earlier range: its rows go before the others.
        read(0, 1000, 400, [](Zelmar::ArchItem& item) {
            if (item.idx == 10000 + 500) item.pressure = 101.325;
        });
        QCOMPARE(g->RowCount(), 24001);
        QCOMPARE(cutCell(), QString());
        // A record read again with another value.
        read(5000, 5001, 1, [](Zelmar::ArchItem& item) { item.c[2] = 98765.4321; });
        QCOMPARE(g->RowCount(), 24001);
        QCOMPARE(cutCell(), QString());

        // The user's width stays, a double click on the title's edge fits it again.
        test::DragColumnEdge(g, 3, 30);
        QCOMPARE(g->ColWidth(3), 30);
        read(24000, 24100, 50, [](Zelmar::ArchItem& item) { item.c[0] = 123456.75; });
        QCOMPARE(g->ColWidth(3), 30);
        QCOMPARE(cutCell(), QString());
        g->scrollToTop();
        QTest::mouseDClick(g->viewport(), Qt::LeftButton, {},
                           QPoint(g->CellRect(3, 0).right() + 1, 10));
        QVERIFY(!fitter->IsUserSet(3));
        QCOMPARE(cutCell(), QString());
        QCOMPARE(g->ColWidth(3), QFontMetrics(g->font()).horizontalAdvance(
                                     QString("123456") + SystemDecimalSeparator() + "75") +
                                     10);
    }

    void theColumnsDialogOpensFromATitleCellOnly() {
        auto w = NewWindow();
        w->MdiChildren()[1]->showMaximized();
        TStringGrid* g = w->grdEvt;
        QTRY_VERIFY(g->isVisible());
        bool opened = false, columnsDialog = false;
        int columns = 0;
        test::OnNextModal([&](QWidget* m) {
            opened = true;
            if (auto* d = qobject_cast<TFormGridColsDlg*>(m)) {
                columnsDialog = true;
                columns = d->CheckList()->count();
            }
            m->close();
        });
        QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, g->CellRect(3, 1).center());
        QApplication::processEvents();
        QVERIFY2(!opened, "a data row opened the dialog");
        QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, g->CellRect(3, 0).center());
        QTRY_VERIFY(opened);
        QVERIFY(columnsDialog);
        QCOMPARE(columns, 18);  // the 17 titles and "Показать все"
    }

    void theReportRunsFromItsThreePlaces_data() {
        QTest::addColumn<QString>("control");
        QTest::newRow("menu Отчёт") << "N1";
        QTest::newRow("toolbar") << "SpeedButton2";
        QTest::newRow("Отладка/Консоль") << "menuConsole";
    }
    void theReportRunsFromItsThreePlaces() {
        QFETCH(QString, control);
        test::BoxRecorder boxes;
        auto w = NewWindow();
        const std::string dir = test::MakeTempDir("report-" + control.toStdString());
        const QByteArray saved = qgetenv("TMPDIR");
        qputenv("TMPDIR", QByteArray::fromStdString(dir));
        // The graph frames have an "N1" of their own: the window's items are taken as members.
        if (control == "SpeedButton2")
            w->SpeedButton2->click();
        else
            (control == "N1" ? w->N1 : w->menuConsole)->trigger();
        qputenv("TMPDIR", saved);
        QVERIFY2(boxes.Boxes().empty(), boxes.Boxes().empty() ? "" : boxes.Boxes()[0].text.c_str());
        int workbooks = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            workbooks += e.path().extension() == ".xlsx";
        QCOMPARE(workbooks, 1);
    }

    static QString ColWidthsText(TStringGrid* g) {
        QString s;
        for (int c = 0; c < g->ColCount(); ++c) s += QString::number(g->ColWidth(c)) + " ";
        return s;
    }

    void failuresInsideHandlersAreShownAndTheProgramGoesOn() {
        test::BoxRecorder boxes;
        auto w = NewWindow();
        // A view call with a status index of 4: a failed check, shown, nothing thrown.
        w->SetStatusText(4, "x");
        QCOMPARE(boxes.Boxes().size(), size_t(1));
        QCOMPARE(boxes.Boxes()[0].caption, std::string("ЗЕЛМАР"));
        QVERIFY(boxes.Boxes()[0].text.find("idx<STATUS_PNLS_COUNT") != std::string::npos);
        // A command whose dialog fails: "Считать" with a range prompt that raises.
        boxes.Clear();
        w->UserPrompts().askRange = [](TDateTime&, TDateTime&) -> bool {
            throw std::runtime_error("сбой диалога");
        };
        w->MinuteGraph()->Button4->click();
        QCOMPARE(boxes.Boxes().size(), size_t(1));
        QVERIFY(boxes.Boxes()[0].text.find("сбой диалога") != std::string::npos);
        QVERIFY(w->isVisible());
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
