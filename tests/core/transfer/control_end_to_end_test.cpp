// The control system, the device tasks and the transfer manager together, over a real
// pseudo-terminal with the virtual instrument. The tests share one instrument session.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "core/transfer/control_world.h"
#include "core/transfer/recording_view.h"
#include "device/zelmar_arch.h"
#include "device/zelmar_hrd.h"
#include "frame/ui_call.h"
#include "link/master_slave_io.h"
#include "link/rs232_port.h"
#include "scenario.h"
#include "simulator.h"
#include "support/test_support.h"
#include "transfer/ctrl_sys.h"
#include "transfer/device_tasks.h"
#include "transfer/transfer_manager.h"

namespace {

using zelmar::sim::Fault;
using zelmar::sim::FaultMode;

// Archive ranges below are offsets from this end time in days, since a TDateTime day is 1.0: kEnd
// - 1 is exactly 24 hours earlier.
const TDateTime kEnd = EncodeDateTime(2026, 12, 11, 12, 0);

// One instrument session for the whole process: a temporary home, a simulator built from the
// realistic scenario, and a recording view set as the main window, so each test checks what the
// view was told.
struct World {
    test::ScopedHome home{"control-e2e"};
    zelmar::sim::Scenario scenario = zelmar::sim::RealisticScenario(kEnd);
    std::unique_ptr<zelmar::sim::Simulator> sim;
    test::RecordingView view;

    World() {
        ModuleImpl::Create();
        test::ResetConsole();
        ::setenv("ZELMAR_PORTS_DIR", home.Dir().c_str(), 1);
        sim = std::make_unique<zelmar::sim::Simulator>(zelmar::sim::BuildImage(scenario));
        // The scenario's refused ranges are applied before the simulator starts, so they hold from
        // its first request.
        for (const auto& r : zelmar::sim::RefusedRanges(scenario)) sim->RefuseReads(r);
        sim->Start();
        test::WriteQuickLinkSettings(home.Dir());
        test::Session();
        SetMainWindow(&view);
    }
};

// Built on first use and never deleted, so the simulator and session stay alive across tests; the
// global ControlTeardown environment handles the end of the process.
World& W() {
    static World* w = new World;
    return *w;
}

// The variable exists only so that registering the teardown runs during static initialisation.
[[maybe_unused]] ::testing::Environment* const g_teardown =
    ::testing::AddGlobalTestEnvironment(new test::ControlTeardown);

using test::Poll;
using test::PollResult;

// Counts what CollectRecords keeps for the result's own range, rather than the raw length of
// r.records.
size_t RecordsIn(const ArchReadResult& r) {
    Zelmar::ArchMapT map;
    Zelmar::CollectRecords(r.records, r.tFrom, r.tTo, map);
    return map.size();
}

// Declared first: it must run before anything has initialised the instrument.
TEST(ControlEndToEnd, AReadBeforeAnyConnectionInitialisesFirst) {
    World& w = W();
    // Holds only if no earlier test in this process has initialised the device.
    ASSERT_FALSE(test::Session().DeviceInitialised());
    // Half a day is 12 hours; with both ends included that is 13 hour records, the count checked
    // at the end.
    const TDateTime from = kEnd - 1, to = kEnd - 0.5;  // twelve hours of hour records
    GetTransferManager().Tasks().Clear();
    GetTransferManager().AddTransfer(
        std::make_shared<ReadArchiveTask>(test::Session(), true, from, to), false);
    PollResult r = Poll();
    EXPECT_FALSE(r.Has(TransferManagerT::NtfTaskError));
    EXPECT_TRUE(test::Session().DeviceInitialised());
    // The read by itself caused exactly one request of each of these two codes: initialisation ran
    // once, before the read.
    EXPECT_EQ(w.sim->RequestCount(0x33), 1u);
    EXPECT_EQ(w.sim->RequestCount(0x35), 1u);
    ASSERT_EQ(w.view.clockSets.size(), 1u);  // the view hears of the clock that was set
    // The difference in days times 86400 gives seconds, so the clock that was set must be within
    // two minutes of now.
    EXPECT_LT(std::abs(w.view.clockSets[0] - Now()) * 86400, 120);
    EXPECT_EQ(w.view.cells[std::make_pair(1, 1)], Zelmar::CellTypeName(w.scenario.cells[0].type));
    EXPECT_EQ(w.view.statusColor[3], clNavy);
    ASSERT_EQ(w.view.hourReads.size(), 1u);
    const ArchReadResult& res = w.view.hourReads[0];
    EXPECT_EQ(res.tFrom, from);
    EXPECT_EQ(res.tTo, to);
    EXPECT_EQ(RecordsIn(res), 13u);
}

// After two Connects the queue and both pending-add lists together hold one InitializeDevice, and
// it leads the front additions.
TEST(ControlEndToEnd, ConnectTwiceLeavesOneInitialisationAtTheFront) {
    TransferManagerT& tm = GetTransferManager();
    tm.Tasks().Clear();
    tm.AddTransfer(std::make_shared<ReadArchiveTask>(test::Session(), false, kEnd - 0.01, kEnd),
                   true);
    GetCtrlSys().Connect();
    GetCtrlSys().Connect();
    int inits = 0;
    // A dynamic_cast to another task type yields null, so the bool adds 1 only for an
    // InitializeDevice.
    for (const auto* list : {&tm.Tasks().Queue(), &tm.Tasks().FrontAdds(), &tm.Tasks().BackAdds()})
        for (const TransferPtr& t : *list)
            inits += dynamic_cast<InitializeDevice*>(t.get()) != nullptr;
    EXPECT_EQ(inits, 1);
    ASSERT_FALSE(tm.Tasks().FrontAdds().empty());
    EXPECT_NE(dynamic_cast<InitializeDevice*>(tm.Tasks().FrontAdds().front().get()), nullptr);
    EXPECT_EQ(tm.Tasks().BackAdds().size(), 1u);
    // Cleared so that none of these queued tasks runs in a later test.
    tm.Tasks().Clear();
}

TEST(ControlEndToEnd, PollingThatEndsClosesThePortAndClearsTheConnectionTexts) {
    World& w = W();
    w.view.connectionHistory.clear();
    GetTransferManager().Tasks().Clear();
    GetCtrlSys().Connect();
    PollResult r = Poll();
    EXPECT_FALSE(r.Has(TransferManagerT::NtfTaskError));
    // Once polling ends, the port is closed and the connection text and status cell 2 are empty,
    // though the history shows the connection text was set along the way.
    EXPECT_FALSE(GetCtrlSys().Port().IsOpen());
    EXPECT_EQ(w.view.connection, "");
    EXPECT_EQ(w.view.status[2], "");
    const auto& h = w.view.connectionHistory;
    ASSERT_GE(h.size(), 2u);
    EXPECT_NE(std::find(h.begin(), h.end(), "Связь установлена"), h.end());
    EXPECT_EQ(h.back(), "");
    bool sawStatus = false;
    // Status entries are recorded as "cell:text", so this looks for cell 2 showing the connection
    // text with the port description.
    for (const std::string& s : w.view.statusHistory)
        sawStatus |= s == "2:Связь установлена COM1 9600";
    EXPECT_TRUE(sawStatus);
}

TEST(ControlEndToEnd, AMinuteReadReadsEveryRecordOnce) {
    World& w = W();
    w.sim->ResetCounters();
    const TDateTime from = kEnd - 3.0 / 24, to = kEnd - 2.0 / 24;
    GetTransferManager().Tasks().Clear();
    GetTransferManager().AddTransfer(
        std::make_shared<ReadArchiveTask>(test::Session(), false, from, to), false);
    w.view.minuteReads.clear();
    PollResult r = Poll();
    EXPECT_FALSE(r.Has(TransferManagerT::NtfTaskError));
    ASSERT_EQ(w.view.minuteReads.size(), 1u);
    // One hour of minute records, with both ends included, is 61 records.
    EXPECT_EQ(RecordsIn(w.view.minuteReads[0]), 61u);
    // Counters were reset before the read, so a count above 1 at any address would mean a slot was
    // requested again.
    for (const auto& [addr, n] : w.sim->Counters().readsByAddress)
        EXPECT_EQ(n, 1u) << std::hex << addr;
}

TEST(ControlEndToEnd, AFaultMidReadIsReportedAndTheNextConnectRecovers) {
    World& w = W();
    int records = 0;
    auto token = Zelmar::GetMinuteArch().ConnectNotify([&](const Zelmar::ArchItem&) {
        // From the 20th minute record on, every reply fails its CRC, so the read fails partway
        // through.
        if (++records == 20) w.sim->SetFault(Fault::BadCrc, FaultMode::Always());
    });
    const TDateTime from = kEnd - 10.0 / 24, to = kEnd - 9.0 / 24;
    GetTransferManager().Tasks().Clear();
    GetTransferManager().AddTransfer(
        std::make_shared<ReadArchiveTask>(test::Session(), false, from, to), false);
    PollResult r = Poll();
    ASSERT_TRUE(r.Has(TransferManagerT::NtfTaskError));
    ASSERT_NE(GetTransferManager().LastError(), nullptr);
    const std::string msg = GetTransferManager().LastError()->GetMsg();
    // rfind with position 0 matches only at the start, so this checks that the message begins with
    // the CRC text.
    EXPECT_EQ(msg.rfind("несовпадение CRC ответа", 0), 0u) << msg;
    // Every error note must carry the same text as LastError.
    for (const auto& n : r.notes)
        if (n.first == TransferManagerT::NtfTaskError) {
            EXPECT_EQ(n.second, msg);
        }
    // The failed transfer stays at the head of the queue.
    ASSERT_NE(GetTransferManager().CurrentTransfer(), nullptr);
    EXPECT_NE(dynamic_cast<ReadArchiveTask*>(GetTransferManager().CurrentTransfer().get()),
              nullptr);
    // The callback captures this test's locals, so it is released before they go out of scope.
    token.reset();

    w.sim->ClearFaults();
    GetTransferManager().Tasks().Clear();
    // With faults cleared and the queue empty, a fresh Connect polls without error and LastError
    // is null again.
    GetCtrlSys().Connect();
    PollResult again = Poll();
    EXPECT_FALSE(again.Has(TransferManagerT::NtfTaskError));
    EXPECT_EQ(GetTransferManager().LastError(), nullptr);
}

// A transfer that keeps the worker busy until it is released or stopped.
class HoldTheWorker : public SingleAction {
public:
    HoldTheWorker() : SingleAction("занять поток") {}
    // Sleeps in 1 ms steps until released, until a stop is requested, or for at most 20 s, so a
    // failed test cannot hang the worker forever.
    void Run() override {
        runs.fetch_add(1);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!release && !GetTransferManager().ShouldStop() &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Atomic because the worker writes runs and the UI thread sets release; runs shows how many
    // times the task has started.
    std::atomic<int> runs{0};
    std::atomic<bool> release{false};
};

// The port and the link settings are the worker's while polling runs: reading them on the UI
// thread then is a failed check, except inside a call the worker sent; a new setup goes in by
// value and pauses the polling itself.
TEST(ControlEndToEnd, LinkAccessWhilePollingIsAFailedCheckAndANewSetupPausesThePolling) {
    W();
    TransferManagerT& tm = GetTransferManager();
    CtrlSysImpl& ctrl = GetCtrlSys();
    // The text of the failed check names the condition that was broken.
    const std::string broken = "!IsPolling() || IsServingCall()";
    // Read before polling starts, while access from the UI thread is still allowed.
    const LinkSetup original = ctrl.Setup();
    tm.Tasks().Clear();
    auto hold = std::make_shared<HoldTheWorker>();
    tm.AddTransfer(hold, true);

    std::vector<std::string> insideTheCall;
    // The subscriber runs at each task begin, inside a call the worker sent, where both accessors
    // must succeed.
    auto token = tm.Subscribe([&](uint32_t code, const std::string&) {
        if (code != TransferManagerT::NtfTaskBegin) return;
        insideTheCall.push_back(test::ErrorOf([&] { ctrl.Setup(); }));
        insideTheCall.push_back(test::ErrorOf([&] { ctrl.Port().Description(); }));
    });
    // Serves the UI thread in 5 ms slices until cond holds or 20 s pass, so calls the worker sends
    // get delivered while the test waits.
    auto serveUntil = [](const std::function<bool()>& cond) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!cond() && std::chrono::steady_clock::now() < end)
            ModuleImpl::Instance().ServeFor(std::chrono::milliseconds(5));
        return cond();
    };
    tm.Start();
    ASSERT_TRUE(serveUntil([&] { return hold->runs.load() == 1; }));
    // On the UI thread, outside a served call, both accessors fail with the condition text.
    EXPECT_EQ(test::ErrorOf([&] { ctrl.Setup(); }), broken);
    EXPECT_EQ(test::ErrorOf([&] { ctrl.Port().Name(); }), broken);

    LinkSetup changed = original;
    changed.link.retryCount = original.link.retryCount + 2;
    changed.showFlash = !original.showFlash;
    changed.port.dcb.BaudRate = 19200;
    ctrl.ApplySetup(changed);  // stops the worker, applies, starts it again
    EXPECT_TRUE(tm.IsPolling());
    // A second run of the same task shows the worker was stopped and started again.
    ASSERT_TRUE(serveUntil([&] { return hold->runs.load() == 2; }));
    // Letting Run return lets the queue drain, so polling ends.
    hold->release = true;
    ASSERT_TRUE(serveUntil([&] { return !tm.IsPolling(); }));
    token.reset();
    // Two accessors at each of two task begins give four entries.
    EXPECT_EQ(insideTheCall, std::vector<std::string>(4, "<no error>"));

    // With polling stopped, the setup is readable again and shows every part of the change.
    const LinkSetup now = ctrl.Setup();
    EXPECT_EQ(now.link, changed.link);
    EXPECT_EQ(now.showFlash, changed.showFlash);
    EXPECT_EQ(ctrl.ShowFlash(), changed.showFlash);
    EXPECT_EQ(now.port, changed.port);
    EXPECT_EQ(ctrl.Port().Description(), "COM1 19200");
    // Restores the original setup for the shared session.
    ctrl.ApplySetup(original);
    EXPECT_EQ(ctrl.Setup().port, original.port);
    tm.Tasks().Clear();
}

}  // namespace
