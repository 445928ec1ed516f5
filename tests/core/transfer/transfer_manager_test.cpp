/*
 * Drives the process's one TransferManagerT, which Manager() builds lazily inside an
 * InstrumentSession and a global gtest environment destroys after all tests. The main thread plays
 * the UI thread: a test starts polling, then test::ServeUntil serves the calls the worker sends,
 * and those are where subscribers get the notification codes kept in events and where
 * RecordingWaitWindow is driven. Probe transfers write their names to a Journal and run an
 * optional body on the worker. The run order, the events, the queue left behind and the window's
 * state are compared once the worker has ended. SetUp and TearDown stop any polling and clear the
 * queue, so each test starts idle.
 */
#include "transfer/transfer_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frame/console.h"
#include "frame/ini_file.h"
#include "frame/my_exception.h"
#include "frame/ui_call.h"
#include "support/test_support.h"
#include "transfer/instrument_session.h"
#include "transfer/wait_window.h"

// The whole program shares the manager of one instrument session (a second manager is
// refused), made on the main thread, which plays the user-interface thread: while the worker
// runs, the test serves its calls.

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The text sent with code 3 when polling starts.
const std::string kStart = "Опрос: старт";
// The text sent with code 4 when polling stops.
const std::string kStop = "Опрос остановлен";

// A wait window that counts what the manager does with it and notes calls off the UI thread.
class RecordingWaitWindow : public HeadlessWaitWindow {
public:
    void SetCaption(const std::string& t) override {
        Note();
        HeadlessWaitWindow::SetCaption(t);
    }
    void ResetElapsed() override {
        Note();
        ++resets;
        HeadlessWaitWindow::ResetElapsed();
    }
    // Only counted: the base class is not called.
    void FitWidth() override {
        Note();
        ++fits;
    }
    void CenterAndShow() override {
        Note();
        ++shows;
        HeadlessWaitWindow::CenterAndShow();
    }
    void Hide() override {
        Note();
        HeadlessWaitWindow::Hide();
    }
    // Only counted as well, so SetProgress tests can tell whether the bar was redrawn.
    void Repaint() override {
        Note();
        ++repaints;
    }
    void SetProgressVisible(bool v) override {
        Note();
        HeadlessWaitWindow::SetProgressVisible(v);
    }
    void SetPosition(int v) override {
        Note();
        HeadlessWaitWindow::SetPosition(v);
    }
    void SetMin(int v) override {
        Note();
        HeadlessWaitWindow::SetMin(v);
    }
    void SetMax(int v) override {
        Note();
        HeadlessWaitWindow::SetMax(v);
    }
    void SetCancelVisible(bool v) override {
        Note();
        HeadlessWaitWindow::SetCancelVisible(v);
    }
    // offUiThread is left out of the reset, so one call off the UI thread also fails the TearDown
    // of every later test.
    void ResetCounts() { resets = fits = shows = repaints = 0; }

    int resets = 0, fits = 0, shows = 0, repaints = 0;
    std::atomic<bool> offUiThread{false};

private:
    // Any window call made while the calling thread is not the UI thread sets the flag; TearDown
    // checks it.
    void Note() {
        if (!ModuleImpl::Instance().IsUiThread()) offUiThread = true;
    }
};

// A function-local static, so the session is made on first use and lasts through all tests until
// ManagerShutdown resets it.
std::unique_ptr<InstrumentSession>& Session() {
    static std::unique_ptr<InstrumentSession> session;
    return session;
}

// On the first call this sets up the module, a home, a fresh console and the wait-window factory
// before the session. The factory must come first, so the manager's window is a
// RecordingWaitWindow.
TransferManagerT& Manager() {
    if (!Session()) {
        ModuleImpl::Create();
        // Static, so the home outlives the session destroyed in the global TearDown.
        static test::ScopedHome home("transfer-manager");
        test::ResetConsole();
        SetWaitWindowFactory([] { return std::make_unique<RecordingWaitWindow>(); });
        Session() = std::make_unique<InstrumentSession>();
    }
    return Session()->Manager();
}

// The end of the session destroys the manager, which also joins the last worker thread.
class ManagerShutdown : public ::testing::Environment {
public:
    // Destroying the session here, after the last test, ends the manager while the module and home
    // still exist.
    void TearDown() override { Session().reset(); }
};
// Registered during static initialisation, so gtest runs its TearDown after all tests; gtest owns
// the environment object.
[[maybe_unused]] ::testing::Environment* const g_shutdown =
    ::testing::AddGlobalTestEnvironment(new ManagerShutdown);

RecordingWaitWindow& Window() {
    // A reference dynamic_cast throws std::bad_cast if the factory above was not in effect.
    return dynamic_cast<RecordingWaitWindow&>(Manager().GetWaitWindow());
}

// What the transfers did, in order; written on the worker, read after it has ended.
class Journal {
public:
    // Called on the worker inside Probe::Run; the mutex pairs it with Entries on the main thread.
    void Add(const std::string& s) {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back(s);
    }
    std::vector<std::string> Entries() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

class Probe : public NamedTransfer {
public:
    Probe(std::string name, Journal& journal, std::function<void()> body = {},
          bool beforeRun = true, bool afterRun = false)
        : NamedTransfer(std::move(name)),
          journal_(journal),
          body_(std::move(body)),
          before_(beforeRun),
          after_(afterRun) {}
    // false makes the manager drop the transfer without running it.
    bool BeforeRun() override { return before_; }
    // true puts the transfer back in the queue after a successful run, so it runs again in
    // rotation.
    bool AfterRun() override { return after_; }
    // The name is journaled before the body, so a body that stops or throws still leaves its name.
    void Run() override {
        journal_.Add(GetName());
        if (body_) body_();
    }

private:
    Journal& journal_;
    std::function<void()> body_;
    bool before_, after_;
};

struct Event {
    uint32_t code;
    std::string text;
    // Defaulted equality lets gtest compare whole EventLists.
    bool operator==(const Event&) const = default;
};

// Found by gtest through argument-dependent lookup, so mismatched events print as {code, text}.
void PrintTo(const Event& e, std::ostream* os) {
    *os << "{" << e.code << ", " << e.text << "}";
}

std::vector<std::string> Names(const TaskList::List& l) {
    std::vector<std::string> out;
    for (const TransferPtr& t : l) out.push_back(t->GetName());
    return out;
}

using NameList = std::vector<std::string>;
using EventList = std::vector<Event>;

// "hh:nn:ss:zzz из <total> <percent>%": gives the percent, or -1 when the row is not a counter.
int CounterPercent(const std::string& row, const std::string& total) {
    // A 'd' position must be a digit and any other character must match; for example "00:00:00:750
    // из 00:00:01:500 50%" gives 50.
    const std::string pattern = "dd:dd:dd:ddd";
    if (row.size() < pattern.size()) return -1;
    for (size_t i = 0; i < pattern.size(); ++i)
        if (pattern[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(row[i]))
                              : row[i] != pattern[i])
            return -1;
    const std::string middle = " из " + total + " ";
    // The total must follow the time exactly, with one space on each side.
    if (row.compare(pattern.size(), middle.size(), middle) != 0) return -1;
    const std::string tail = row.substr(pattern.size() + middle.size());
    // One to three digits plus '%', so the tail is 2 to 4 characters long.
    if (tail.size() < 2 || tail.size() > 4 || tail.back() != '%') return -1;
    int percent = 0;
    for (size_t i = 0; i + 1 < tail.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(tail[i]))) return -1;
        percent = percent * 10 + (tail[i] - '0');
    }
    return percent;
}

// Spins until the manager asks it to stop (with a deadline so a fault fails, not hangs).
bool SpinUntilStop(TransferManagerT& m) {
    // Returns false only when the 20-second deadline passes with no stop.
    const Clock::time_point end = Clock::now() + milliseconds(20000);
    while (!m.ShouldStop() && Clock::now() < end) std::this_thread::sleep_for(milliseconds(1));
    return m.ShouldStop();
}

class TransferManagerTest : public ::testing::Test {
protected:
    // A failed test may leave polling running or the window shown; polling is stopped first,
    // because the queue may be touched on this thread only once polling has stopped.
    void SetUp() override {
        if (m.IsPolling()) m.Stop();
        m.Tasks().Clear();
        m.HideWait();
        Window().ResetCounts();
        test::ResetConsole();
        // Each notification must arrive on the UI thread; onEvent lets a test act inside that call
        // while the worker waits.
        token_ = m.Subscribe([this](uint32_t code, const std::string& text) {
            EXPECT_TRUE(ModuleImpl::Instance().IsUiThread());
            events.push_back({code, text});
            if (onEvent) onEvent(code, text);
        });
    }
    // onEvent is cleared first so a stop below cannot call a lambda that captured the ending
    // test's locals.
    void TearDown() override {
        onEvent = nullptr;
        if (m.IsPolling()) m.Stop();
        token_.reset();
        m.Tasks().Clear();
        // Any window call made off the UI thread during the test fails here.
        EXPECT_FALSE(Window().offUiThread.load());
    }

    // Starts the polling and serves the worker until it has ended.
    void RunToEnd() {
        // Start posts code 3, and the worker then runs the queue until it is empty or stopped.
        m.Start();
        ASSERT_TRUE(test::ServeUntil([this] { return !m.IsPolling(); }));
    }
    bool HasEvent(uint32_t code, const std::string& text) const {
        for (const Event& e : events)
            if (e.code == code && e.text == text) return true;
        return false;
    }
    // toBack true makes it a back add, false a front add; the Probe is returned so a test can keep
    // it.
    TransferPtr Add(const std::string& name, bool toBack, std::function<void()> body = {},
                    bool beforeRun = true, bool afterRun = false) {
        auto t = std::make_shared<Probe>(name, journal, std::move(body), beforeRun, afterRun);
        m.AddTransfer(t, toBack);
        return t;
    }

    // Initialising the fixture member calls Manager(), so the first test to run builds the
    // session.
    TransferManagerT& m = Manager();
    Journal journal;
    EventList events;
    std::function<void(uint32_t, const std::string&)> onEvent;

private:
    TransferManagerT::Connection token_;
};

// --- the queue ---

TEST_F(TransferManagerTest, RunsFrontAddsNewestFirstThenTheQueueThenBackAddsOldestFirst) {
    // X goes straight into the queue, past AddTransfer, so after the merge it sits between the
    // front adds and the back adds.
    m.Tasks().PushBack(std::make_shared<Probe>("X", journal));
    Add("A", false);
    Add("B", false);
    Add("C", true);
    Add("D", true);
    RunToEnd();
    EXPECT_EQ(journal.Entries(), (NameList{"B", "A", "X", "C", "D"}));
    // Each transfer gets 0 before its run and 1 after it, all between 3 with the start text and 4
    // with the stop text.
    EXPECT_EQ(events, (EventList{{3, kStart},
                                 {0, "B"},
                                 {1, "B"},
                                 {0, "A"},
                                 {1, "A"},
                                 {0, "X"},
                                 {1, "X"},
                                 {0, "C"},
                                 {1, "C"},
                                 {0, "D"},
                                 {1, "D"},
                                 {4, kStop}}));
    // None requeued itself, so every transfer left the queue after its run.
    EXPECT_TRUE(m.Tasks().Empty());
}

TEST_F(TransferManagerTest, AddActionRunsTheFunctionWithItsDataOnce) {
    struct Data {
        std::atomic<int> calls{0};
        std::thread::id thread;
    } data;
    // The function gets the data pointer given here; true adds it to the back.
    m.AddAction(
        [](void* d) {
            auto* p = static_cast<Data*>(d);
            p->calls.fetch_add(1);
            p->thread = std::this_thread::get_id();
        },
        &data, "действие", true);
    RunToEnd();
    EXPECT_EQ(data.calls.load(), 1);
    // The function ran on the worker, not on this thread.
    EXPECT_NE(data.thread, std::this_thread::get_id());
    EXPECT_EQ(events, (EventList{{3, kStart}, {0, "действие"}, {1, "действие"}, {4, kStop}}));
    EXPECT_TRUE(m.Tasks().Empty());
}

TEST_F(TransferManagerTest, StartOnAnEmptyQueueOnlyStartsAndStops) {
    RunToEnd();
    EXPECT_EQ(events, (EventList{{3, kStart}, {4, kStop}}));
}

TEST_F(TransferManagerTest, TransferRefusingToRunIsDroppedWithoutNotification) {
    // BeforeRun false: N is neither journaled nor announced, and it leaves the queue.
    Add("N", true, {}, /*beforeRun=*/false);
    Add("Y", true);
    RunToEnd();
    EXPECT_EQ(journal.Entries(), (NameList{"Y"}));
    EXPECT_EQ(events, (EventList{{3, kStart}, {0, "Y"}, {1, "Y"}, {4, kStop}}));
    EXPECT_TRUE(m.Tasks().Empty());
}

TEST_F(TransferManagerTest, RequeuedTransfersRunInRotationUntilStopped) {
    // R1 and R2 go back to the end after each run and S runs once; the stop comes from the
    // subscriber at R1's third 1.
    Add("R1", true, {}, true, /*afterRun=*/true);
    Add("R2", true, {}, true, /*afterRun=*/true);
    Add("S", true);
    int r1Ends = 0;
    onEvent = [&](uint32_t code, const std::string& text) {
        if (code == 1 && text == "R1" && ++r1Ends == 3) m.Stop();
    };
    RunToEnd();
    EXPECT_EQ(journal.Entries(), (NameList{"R1", "R2", "S", "R1", "R2", "R1"}));
    // The single action is gone, the rotating ones stay, the last one run at the end.
    EXPECT_EQ(Names(m.Tasks().Queue()), (NameList{"R2", "R1"}));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), (Event{4, kStop}));
    // Exactly one 4, and it comes last, although the stop was asked inside a served call.
    EXPECT_EQ(std::count(events.begin(), events.end(), Event{4, kStop}), 1);
}

// --- failures ---

TEST_F(TransferManagerTest, FailingTransferIsReportedOncePerFailureAndRetriedAfterAPause) {
    // starts and failures are written on the worker and read after it ends, so the mutex guards
    // them.
    std::mutex timesMutex;
    std::vector<Clock::time_point> starts, failures;
    int runs = 0;
    Add("F", true, [&] {
        std::lock_guard<std::mutex> lock(timesMutex);
        starts.push_back(Clock::now());
        if (++runs <= 2) {
            failures.push_back(Clock::now());
            // The no-answer failure becomes the cause of the Zelmar failure: code 2 carries only
            // the outer message, while the console shows both.
            try {
                Raise<MyNoAnswerException>(MY_HERE, "нет ответа");
            } catch (const MyExceptionPtr& e) {
                Raise<MyZelmarException>(MY_HERE, "чтение архива", e);
            }
        }
    });
    std::vector<std::string> seenErrors;
    // Runs inside the call the worker sent for code 2, while the failed transfer is still current
    // and the window is hidden.
    onEvent = [&](uint32_t code, const std::string&) {
        if (code != 2) return;
        // The worker waits in this call, so the failure and the queue can be read.
        MyExceptionPtr e = m.LastError();
        ASSERT_TRUE(e);
        seenErrors.push_back(e->GetMsg());
        ASSERT_TRUE(m.CurrentTransfer());
        EXPECT_EQ(m.CurrentTransfer()->GetName(), "F");
        EXPECT_FALSE(m.GetWaitWindow().IsVisible());
    };
    RunToEnd();

    EXPECT_EQ(events, (EventList{{3, kStart},
                                 {0, "F"},
                                 {2, "чтение архива"},
                                 {0, "F"},
                                 {2, "чтение архива"},
                                 {0, "F"},
                                 {1, "F"},
                                 {4, kStop}}));
    EXPECT_EQ(seenErrors, (NameList{"чтение архива", "чтение архива"}));
    ASSERT_EQ(starts.size(), 3u);
    // failures has two entries and starts three: each retry began at least 10 ms after the failure
    // before it.
    for (size_t i = 0; i < failures.size(); ++i)
        EXPECT_GE(starts[i + 1] - failures[i], milliseconds(10)) << "retry " << i;
    // A successful run clears the failure.
    EXPECT_EQ(m.LastError(), nullptr);
    EXPECT_TRUE(m.Tasks().Empty());

    // Each failure is one red block on the console: the message, then its cause.
    const std::vector<std::string> rows = test::ConsoleRows();
    // The default attribute with red's set bits added and its clear bits removed.
    const uint16_t red = (kConsoleDefaultAttr | ConColorRed.set) & ~ConColorRed.clear;
    int blocks = 0;
    for (size_t y = 0; y < rows.size(); ++y) {
        // Only rows that begin with the outer message and a space count as the start of a block.
        if (rows[y].rfind("чтение архива ", 0) != 0) continue;
        ++blocks;
        EXPECT_EQ(GUIConsole::Instance().Buffer().RowCells(static_cast<int>(y))[0].attr, red);
        ASSERT_LT(y + 1, rows.size());
        // The cause follows on the next row, starting at column 8.
        EXPECT_EQ(rows[y + 1].find("нет ответа"), 8u) << rows[y + 1];
    }
    EXPECT_EQ(blocks, 2);
}

TEST_F(TransferManagerTest, StopFromAnErrorSubscriberReturnsAtOnceAndEndsThePolling) {
    // F fails at once, so U never runs.
    Add("F", true, [] { Raise<MyZelmarException>(MY_HERE, "нет ответа"); });
    Add("U", true);
    int stopsReturned = 0;
    onEvent = [&](uint32_t code, const std::string&) {
        if (code != 2) return;
        // Stop is called inside the code-2 call the worker waits in; it must return there, not
        // block on the worker.
        m.Stop();
        ++stopsReturned;
    };
    RunToEnd();
    EXPECT_EQ(stopsReturned, 1);
    EXPECT_EQ(journal.Entries(), (NameList{"F"}));
    EXPECT_EQ(events, (EventList{{3, kStart}, {0, "F"}, {2, "нет ответа"}, {4, kStop}}));
    // The failed transfer stays first, and the failure stays readable.
    EXPECT_EQ(Names(m.Tasks().Queue()), (NameList{"F", "U"}));
    ASSERT_TRUE(m.LastError());
    EXPECT_EQ(m.LastError()->GetMsg(), "нет ответа");

    // Start() clears it before anything runs.
    m.Tasks().Clear();
    m.Start();
    EXPECT_EQ(m.LastError(), nullptr);
    ASSERT_TRUE(test::ServeUntil([this] { return !m.IsPolling(); }));
}

// --- stopping ---

TEST_F(TransferManagerTest, StopInsideATransferUnwindsItAndEndsThePolling) {
    // Stop called on the worker unwinds the transfer, so "после Stop" is never journaled.
    Add("T", true, [&] {
        m.Stop();
        journal.Add("после Stop");
    });
    Add("U", true);
    RunToEnd();
    EXPECT_EQ(journal.Entries(), (NameList{"T"}));
    EXPECT_EQ(events, (EventList{{3, kStart}, {0, "T"}, {4, kStop}}));
    EXPECT_EQ(m.LastError(), nullptr);
    // A transfer stopped during its run stays first, and U stays behind it.
    EXPECT_EQ(Names(m.Tasks().Queue()), (NameList{"T", "U"}));
    const std::vector<std::string> rows = test::ConsoleRows();
    EXPECT_NE(std::find(rows.begin(), rows.end(), "Опрос прерван из потоковой продцедуры."),
              rows.end())
        << test::ConsoleText();
}

TEST_F(TransferManagerTest, StopWhileIdleNotifiesOnceAndHidesTheWaitWindow) {
    // Shown with the progress bar and the cancel panel while no worker runs.
    m.ShowWait("Ожидание", true);
    ASSERT_TRUE(m.GetWaitWindow().IsVisible());
    m.Stop();
    EXPECT_EQ(events, (EventList{{4, kStop}}));
    EXPECT_FALSE(m.GetWaitWindow().IsVisible());
    EXPECT_FALSE(m.GetWaitWindow().IsProgressVisible());
    EXPECT_FALSE(Window().CancelVisible());
}

// Both ways the user interface stops a running worker: the stop command and the cancel panel
// of the wait window. Each waits for the worker and ends with two NtfPollStop.
TEST_F(TransferManagerTest, StopOfARunningWorkerWaitsForItAndNotifiesTwice) {
    // Both ways stop from this thread, outside any served call.
    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"Stop()", [this] { m.Stop(); }},
        {"cancel", [] { Window().ClickCancel(); }},
    };
    for (const auto& [name, stop] : ways) {
        SCOPED_TRACE(name);
        events.clear();
        m.Tasks().Clear();
        std::atomic<bool> sawStop{false};
        Add("T", true, [&] {
            m.ShowWait("Чтение", true);
            sawStop = SpinUntilStop(m);
        });
        m.Start();
        // A visible window means the worker is inside T, past ShowWait, spinning.
        ASSERT_TRUE(test::ServeUntil([&] { return m.GetWaitWindow().IsVisible(); }));
        // Returns only once the worker has ended, so the checks below need no serving.
        stop();
        EXPECT_FALSE(m.IsPolling());
        EXPECT_TRUE(sawStop.load());
        // One 4 comes from the worker's end and one from the stop request itself.
        EXPECT_EQ(events, (EventList{{3, kStart}, {0, "T"}, {4, kStop}, {4, kStop}}));
        // Stopped during its run: no NtfTaskEnd, and it stays first.
        EXPECT_EQ(Names(m.Tasks().Queue()), (NameList{"T"}));
        EXPECT_FALSE(m.GetWaitWindow().IsVisible());
    }
}

TEST_F(TransferManagerTest, TemporaryStopRestartsOnlyAPollingThatRan) {
    std::atomic<int> runs{0};
    Add("T", true, [&] {
        runs.fetch_add(1);
        SpinUntilStop(m);
    });
    m.Start();
    ASSERT_TRUE(test::ServeUntil([&] { return runs.load() == 1; }));
    {
        // Constructing stops the running polling; the destructor starts it again because it was
        // running.
        TemporaryStopTransferManager pause(m);
        EXPECT_FALSE(m.IsPolling());
        EXPECT_EQ(events.back(), (Event{4, kStop}));
    }
    EXPECT_TRUE(m.IsPolling());
    // T stayed first when stopped, so the restarted polling runs it a second time.
    ASSERT_TRUE(test::ServeUntil([&] { return runs.load() == 2; }));
    m.Stop();

    events.clear();
    { TemporaryStopTransferManager pause(m); }
    EXPECT_FALSE(m.IsPolling());
    EXPECT_EQ(events, (EventList{{4, kStop}}));
}

// --- the worker rule ---

// While polling runs the queue is the worker's: the UI thread may touch it only inside a call
// the worker sent (it waits there), or once polling is stopped.
TEST_F(TransferManagerTest, QueueAccessOnTheUiThreadWhilePollingIsAFailedCheck) {
    // The text of the failed check: the queue is open only when polling is off or during a served
    // call.
    const std::string broken = "!IsPolling() || IsServingCall()";
    const std::vector<std::pair<const char*, std::function<void()>>> access = {
        {"AddTransfer", [this] { m.AddTransfer(std::make_shared<Probe>("N", journal), true); }},
        {"AddAction", [this] { m.AddAction([](void*) {}, nullptr, "N", true); }},
        {"Tasks", [this] { m.Tasks(); }},
        {"CurrentTransfer", [this] { m.CurrentTransfer(); }},
    };
    std::atomic<bool> running{false};
    Add("T", true, [&] {
        running = true;
        SpinUntilStop(m);
    });
    std::vector<std::string> insideTheCall;
    // Code 0 for T arrives as a served call while the worker waits, so every access must pass
    // there.
    onEvent = [&](uint32_t code, const std::string& name) {
        if (code != TransferManagerT::NtfTaskBegin || name != "T") return;
        // ErrorOf returns "<no error>" when nothing throws.
        for (const auto& a : access) insideTheCall.push_back(test::ErrorOf(a.second));
    };
    m.Start();
    ASSERT_TRUE(test::ServeUntil([&] { return running.load(); }));
    for (const auto& [name, touch] : access) {
        SCOPED_TRACE(name);
        // Outside any served call, with the worker running, each access fails the check.
        EXPECT_EQ(test::ErrorOf(touch), broken);
    }
    m.Stop();
    EXPECT_EQ(insideTheCall, std::vector<std::string>(access.size(), "<no error>"));
    for (const auto& [name, touch] : access) {
        SCOPED_TRACE(name);
        EXPECT_EQ(test::ErrorOf(touch), "<no error>");
    }
    // The worker itself owns the queue while it runs.
    std::string onTheWorker = "not run";
    m.Tasks().Clear();
    // The worker itself may add to and read the queue while it runs.
    Add("W", true, [&] {
        onTheWorker = test::ErrorOf([&] {
            m.AddTransfer(std::make_shared<Probe>("из потока", journal), true);
            m.Tasks();
        });
    });
    RunToEnd();
    EXPECT_EQ(onTheWorker, "<no error>");
    // A transfer added on the worker runs later in the same polling.
    EXPECT_EQ(journal.Entries().back(), "из потока");
}

// --- Wait ---

TEST_F(TransferManagerTest, WaitEndsEarlyWhenAStopIsRequested) {
    // From the UI thread outside a call, and from inside a call the worker sent (a handler
    // that stops): either way a long pause must not run on.
    for (const bool fromInsideCall : {false, true}) {
        SCOPED_TRACE(fromInsideCall ? "inside a call" : "outside");
        events.clear();
        m.Tasks().Clear();
        std::atomic<int64_t> waitedMs{-1};
        std::atomic<bool> sawStop{false}, waiting{false};
        Add("T", true, [&] {
            // The stop is asked inside a served call before Wait starts, so Wait must notice a
            // pending stop, not only a new one.
            if (fromInsideCall) CallInUiThread([&] { m.Stop(); }, MY_HERE);
            waiting = true;
            const Clock::time_point t0 = Clock::now();
            m.Wait(60000, false);
            waitedMs = std::chrono::duration_cast<milliseconds>(Clock::now() - t0).count();
            sawStop = m.ShouldStop();
        });
        m.Start();
        if (!fromInsideCall) {
            ASSERT_TRUE(test::ServeUntil([&] { return waiting.load(); }));
            m.Stop();
        }
        ASSERT_TRUE(test::ServeUntil([&] { return !m.IsPolling(); }));
        EXPECT_GE(waitedMs.load(), 0);
        // Far below the 60 s asked, so the stop ended the wait.
        EXPECT_LT(waitedMs.load(), 30000);
        EXPECT_TRUE(sawStop.load());
        // T was stopped inside its run, so it got no 1.
        EXPECT_FALSE(HasEvent(1, "T"));
    }
}

TEST_F(TransferManagerTest, WaitLastsItsTimeWhenNobodyStops) {
    std::atomic<int64_t> waitedMs{-1};
    Add("T", true, [&] {
        const Clock::time_point t0 = Clock::now();
        m.Wait(30, false);
        waitedMs = std::chrono::duration_cast<milliseconds>(Clock::now() - t0).count();
    });
    RunToEnd();
    EXPECT_GE(waitedMs.load(), 30);
    // With the worker idle there is nothing to wait for.
    const Clock::time_point t0 = Clock::now();
    // On the UI thread with polling idle, Wait returns well before its 60 s.
    m.Wait(60000, false);
    EXPECT_LT(Clock::now() - t0, milliseconds(30000));
}

TEST_F(TransferManagerTest, WaitWithProgressRewritesOneCounterInPlaceAndErasesIt) {
    // Ending by time and ending by a stop both leave the console clean.
    for (const bool stopEarly : {false, true}) {
        SCOPED_TRACE(stopEarly ? "stopped" : "to the end");
        test::ResetConsole();
        m.Tasks().Clear();
        // 60000 ms prints as 00:01:00:000 and 1500 ms as 00:00:01:500, the totals the counter rows
        // must carry.
        const int ms = stopEarly ? 60000 : 1500;
        Add("T", true, [&] { m.Wait(ms, true); });
        const std::string total = stopEarly ? "00:01:00:000" : "00:00:01:500";
        int seen = 0;
        bool oneAtATime = true;
        auto countCounters = [&] {
            int n = 0;
            for (const std::string& r : test::ConsoleRows()) {
                const int percent = CounterPercent(r, total);
                if (percent < 0) continue;
                ++n;
                EXPECT_LE(percent, 100);
            }
            if (n > 1) oneAtATime = false;
            return n;
        };
        m.Start();
        // Serves until the counter has been seen three times or the worker has ended.
        ASSERT_TRUE(test::ServeUntil([&] {
            seen += countCounters();
            return seen >= 3 || !m.IsPolling();
        }));
        EXPECT_GE(seen, 1) << "the counter never showed";
        // Stopped early, the 60 s wait must still end and erase its counter.
        if (stopEarly) m.Stop();
        ASSERT_TRUE(test::ServeUntil([&] {
            countCounters();
            return !m.IsPolling();
        }));
        EXPECT_TRUE(oneAtATime);
        // No counter row is left on the console.
        for (const std::string& r : test::ConsoleRows())
            EXPECT_EQ(r.find(" из "), std::string::npos) << r;
    }
}

// --- the wait window ---

struct WindowState {
    bool visible = false;
    std::string caption;
    int fits = 0, shows = 0, resets = 0;
    bool progress = false, cancel = false;
    int position = 0, min = 0, max = 0;
    int repaints = 0;
};

// Called from the worker; CallInUiThread reads the window on the UI thread and returns the copy.
WindowState Snapshot() {
    return CallInUiThread(
        [] {
            RecordingWaitWindow& w = Window();
            return WindowState{
                w.IsVisible(),     w.Caption(),  w.fits,  w.shows, w.resets,  w.IsProgressVisible(),
                w.CancelVisible(), w.Position(), w.Min(), w.Max(), w.repaints};
        },
        MY_HERE);
}

TEST_F(TransferManagerTest, ShowWaitFromTheWorkerShowsFitsOnlyAHiddenWindowAndSkipsRepeats) {
    std::vector<WindowState> s;
    Add("T", true, [&] {
        // The window was hidden, so this show fits its width once and shows it.
        m.ShowWait("Шаг 1", false);
        s.push_back(Snapshot());
        m.ShowWait("Шаг 1", false);
        s.push_back(Snapshot());
        m.ShowWait("Шаг 2", true);
        s.push_back(Snapshot());
    });
    RunToEnd();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_TRUE(s[0].visible);
    EXPECT_EQ(s[0].caption, "Шаг 1");
    EXPECT_EQ(s[0].fits, 1);
    EXPECT_EQ(s[0].shows, 1);
    EXPECT_FALSE(s[0].progress);
    EXPECT_FALSE(s[0].cancel);
    // Same text while shown: only the elapsed time starts again.
    EXPECT_EQ(s[1].resets, s[0].resets + 1);
    EXPECT_EQ(s[1].shows, 1);
    // New text while shown: shown again, not fitted again, progress and cancel panel appear.
    EXPECT_EQ(s[2].caption, "Шаг 2");
    EXPECT_EQ(s[2].fits, 1);
    EXPECT_EQ(s[2].shows, 2);
    EXPECT_TRUE(s[2].progress);
    EXPECT_TRUE(s[2].cancel);
    // A show with progress starts the bar at 0 with min and max 0.
    EXPECT_EQ(s[2].position, 0);
    EXPECT_EQ(s[2].min, 0);
    EXPECT_EQ(s[2].max, 0);
    // The ended transfer hid it all again.
    const WindowState end = Snapshot();
    EXPECT_FALSE(end.visible);
    EXPECT_FALSE(end.progress);
    EXPECT_FALSE(end.cancel);
    EXPECT_EQ(end.max, 0);
}

TEST_F(TransferManagerTest, SetProgressFromTheWorkerActsOnlyOnAShownBar) {
    struct Call {
        int position, max, min;
    };
    struct Case {
        const char* name;
        bool withProgress;
        std::vector<Call> calls;
        int position, min, max;
        bool repainted;
    };
    // Calls give position, max, min; -1 keeps a value and a position of -2 moves one step.
    // "advance" goes 5 then 6; "advance twice" goes from 0 to 1 to 2; on a hidden bar nothing
    // changes or repaints.
    const std::vector<Case> cases = {
        {"set all", true, {{5, 100, 0}}, 5, 0, 100, true},
        {"advance", true, {{5, 100, 0}, {-2, -1, -1}}, 6, 0, 100, true},
        {"advance twice", true, {{-2, 10, -1}, {-2, -1, -1}}, 2, 0, 10, true},
        {"keep position", true, {{5, 100, 0}, {-1, 50, -1}}, 5, 0, 50, true},
        {"keep all", true, {{5, 100, 10}, {-1, -1, -1}}, 5, 10, 100, true},
        {"hidden advance", false, {{-2, -1, -1}}, 0, 0, 0, false},
        {"hidden set", false, {{5, 100, 10}}, 0, 0, 0, false},
    };
    std::vector<WindowState> before, after;
    Add("T", true, [&] {
        for (const Case& c : cases) {
            // Hiding first makes each ShowWait a fresh show, so no case carries the bar from the
            // one before.
            m.HideWait();
            m.ShowWait("Прогресс", c.withProgress);
            before.push_back(Snapshot());
            for (const Call& k : c.calls) m.SetProgress(k.position, k.max, k.min);
            after.push_back(Snapshot());
        }
    });
    RunToEnd();
    ASSERT_EQ(after.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(after[i].progress, cases[i].withProgress);
        EXPECT_EQ(after[i].position, cases[i].position);
        EXPECT_EQ(after[i].min, cases[i].min);
        EXPECT_EQ(after[i].max, cases[i].max);
        // Repainting is judged by the count going up between the two snapshots.
        EXPECT_EQ(after[i].repaints > before[i].repaints, cases[i].repainted);
    }
}

// The bar's text: the steps made, the total and, once a step has been timed, the time left;
// none once the window is hidden.
TEST_F(TransferManagerTest, TheBarTellsTheStepsTheTotalAndTheTimeLeft) {
    std::vector<std::string> texts;
    auto text = [] { return CallInUiThread([] { return Window().ProgressText(); }, MY_HERE); };
    Add("T", true, [&] {
        m.ShowWait("Чтение", true);
        texts.push_back(text());
        m.SetProgress(0, 10, 0);
        texts.push_back(text());
        for (int i = 0; i < 3; ++i) {
            // Each step takes about 20 ms, so after 3 of 10 steps a time left can be computed from
            // the timed steps.
            m.Wait(20, false);
            m.SetProgress(-2, -1, -1);
        }
        texts.push_back(text());
        m.HideWait();
        texts.push_back(text());
    });
    RunToEnd();
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0], "");
    EXPECT_EQ(texts[1], "0 из 10 (0%)");
    const std::string head = "3 из 10 (30%), осталось ";
    ASSERT_EQ(texts[2].rfind(head, 0), 0u) << texts[2];
    int h = -1, mi = -1, sec = -1;
    char tail = 0;
    // sscanf returns 3 when the text ends after the seconds; a fourth match means something
    // followed them.
    EXPECT_EQ(std::sscanf(texts[2].c_str() + head.size(), "%d:%2d:%2d%c", &h, &mi, &sec, &tail), 3)
        << texts[2];
    EXPECT_TRUE(h >= 0 && mi >= 0 && mi < 60 && sec >= 0 && sec < 60) << texts[2];
    EXPECT_EQ(texts[3], "");
}

// --- the one manager ---

TEST_F(TransferManagerTest, IsTheProcessTransferControlAndRefusesASecondManager) {
    EXPECT_EQ(&GetTransferControl(), &m);
    EXPECT_EQ(&GetTransferManager(), &m);
    try {
        // The second construction throws, and the first manager stays the transfer control.
        TransferManagerT second;
        ADD_FAILURE() << "a second manager was built";
    } catch (const MyExceptionPtr& e) {
        EXPECT_EQ(e->GetMsg(), "!wasCalledOnce");
    }
    EXPECT_EQ(&GetTransferControl(), &m);
    RunToEnd();  // the first one still works
    EXPECT_EQ(events, (EventList{{3, kStart}, {4, kStop}}));
}

// --- the priority setting ---

class PrioritySetting : public ::testing::Test {
protected:
    void SetUp() override {
        // The console and the UI thread come from the session Manager() builds.
        Manager();  // the console and the UI thread
        dir_ = test::MakeTempDir("priority");
    }
    std::string dir_;
};

TEST_F(PrioritySetting, ReadsZeroToSixAndFallsBackToOneOtherwise) {
    const struct {
        const char* text;  // nullptr: no key at all
        int expected;
    } cases[] = {{nullptr, 1}, {"0", 0}, {"3", 3},  {"6", 6},   {"7", 1},
                 {"-1", 1},    {"", 1},  {"2x", 1}, {"abc", 1}, {"255", 1}};
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(missing)");
        // One file per case, so no case reads a value left by another.
        const std::string path = dir_ + "/config" + std::to_string(i++) + ".ini";
        test::WriteFile(
            path, c.text ? std::string("[Трансфер]\nприоритет_второго_потока=") + c.text + "\n"
                         : "[Трансфер]\n");
        IniFile ini(path);
        EXPECT_EQ(LoadWorkerPriority(ini), c.expected);
    }
}

TEST_F(PrioritySetting, WritesTheKeyItReads) {
    IniFile ini(dir_ + "/config.ini");
    SaveWorkerPriority(ini, 4);
    EXPECT_NE(test::ReadFile(ini.FileName()).find("[Трансфер]"), std::string::npos);
    EXPECT_NE(test::ReadFile(ini.FileName()).find("приоритет_второго_потока=4"), std::string::npos);
    EXPECT_EQ(LoadWorkerPriority(IniFile(ini.FileName())), 4);
    // The reporting variant returns true when the write succeeds.
    EXPECT_TRUE(SaveWorkerPriorityReporting(ini, 0));
    EXPECT_EQ(LoadWorkerPriority(IniFile(ini.FileName())), 0);
}

TEST_F(PrioritySetting, AFailedWriteIsReportedNotThrown) {
    test::ResetConsole();
    test::BoxRecorder boxes;
    // The folder does not exist, so the write fails.
    IniFile ini(dir_ + "/missing-folder/config.ini");
    // The failure comes back as false, with one error box and a red console row.
    EXPECT_FALSE(SaveWorkerPriorityReporting(ini, 2));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("Ошибка записи файла настроек"), std::string::npos);
    EXPECT_EQ(boxes.Boxes()[0].type & MB_ICONERROR, MB_ICONERROR);
    const std::vector<std::string> rows = test::ConsoleRows();
    const uint16_t red = (kConsoleDefaultAttr | ConColorRed.set) & ~ConColorRed.clear;
    bool found = false;
    for (size_t y = 0; y < rows.size(); ++y)
        if (rows[y].find("Ошибка записи файла настроек") != std::string::npos) {
            found = true;
            EXPECT_EQ(GUIConsole::Instance().Buffer().RowCells(static_cast<int>(y))[0].attr, red);
        }
    EXPECT_TRUE(found) << test::ConsoleText();
}

}  // namespace
