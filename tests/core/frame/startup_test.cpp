/*
 * Tests RunApplication, which runs the StartupSlots callbacks in a fixed order, reports a failure
 * in a message box or to an installed display, and dumps the GUI console into a file under
 * DataFolder() + "Log". A global environment creates the module once, points the home at a
 * temporary folder and replaces PATH with an empty directory. Each test removes the log folder and
 * frees the console first. It then builds slots with Recording(), which logs every step's name and
 * can throw from one of them, while BoxRecorder captures the boxes shown. A last test checks
 * MyParamStrT's exact matching of command-line words.
 */
#include "frame/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/app_folders.h"
#include "frame/console.h"
#include "frame/ini_file.h"
#include "frame/my_exception.h"
#include "frame/ui_call.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Runs once for the whole test binary. ModuleImpl::Create comes before the home is set up, and
// PATH is saved so that TearDown can put it back.
class HomeEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ModuleImpl::Create();
        home = std::make_unique<test::ScopedHome>("startup");
        // No archiver: the dumped log stays in Log/ under its time name.
        savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", test::MakeTempDir("empty-path").c_str(), 1);
    }
    // Restores PATH before releasing the temporary home, which is the reverse of SetUp's order.
    void TearDown() override {
        ::setenv("PATH", savedPath.c_str(), 1);
        home.reset();
    }
    static inline std::unique_ptr<test::ScopedHome> home;
    std::string savedPath;
};
[[maybe_unused]] ::testing::Environment* const g_env =
    ::testing::AddGlobalTestEnvironment(new HomeEnvironment);

class StartupTest : public ::testing::Test {
protected:
    // With no Log folder and an empty console buffer, LogFiles() and the log text show only what
    // this test's run wrote.
    void SetUp() override {
        fs::remove_all(LogDir());
        GUIConsole::Instance().Free();
        GUIConsole::Instance().Buffer().Clear();
    }
    static std::string LogDir() { return DataFolder() + "Log"; }

    // Every step records its name; `failing` raises instead.
    StartupSlots Recording(const std::string& failing = "", std::function<void()> raise = nullptr) {
        StartupSlots s;
        // Captures failing and raise by value for each step's callback. The default failing of ""
        // never equals a step name, so the null default raise is never called.
        auto step = [this, failing, raise](const std::string& name) {
            return [this, failing, raise, name] {
                steps.push_back(name);
                // Records whether the console was already allocated when openSession ran, which
                // shows that RunApplication allocates it before this step.
                if (name == "openSession")
                    consoleReadyAtSession = GUIConsole::Instance().IsAllocated();
                if (name == failing) raise();
            };
        };
        s.clearMainWindow = step("clearMainWindow");
        s.openSession = step("openSession");
        s.runApplication = step("runApplication");
        s.stopPolling = step("stopPolling");
        s.destroyMainWindow = step("destroyMainWindow");
        s.closeLink = step("closeLink");
        s.closeSession = step("closeSession");
        return s;
    }

    // The run's log files: the dump renamed to its time of day.
    std::vector<std::string> LogFiles() const {
        std::vector<std::string> out;
        // Returns an empty list when the folder was never created, instead of letting
        // directory_iterator throw.
        if (!fs::exists(LogDir())) return out;
        for (const auto& e : fs::directory_iterator(LogDir())) out.push_back(e.path().string());
        return out;
    }

    std::vector<std::string> steps;
    bool consoleReadyAtSession = false;
};

// Expected order of all seven slots when no step fails.
const std::vector<std::string> kAllSteps = {
    "clearMainWindow",   "openSession", "runApplication", "stopPolling",
    "destroyMainWindow", "closeLink",   "closeSession"};

// A clean run returns 0, shows no box and frees the console again. The log holds the console's
// start line followed by the dump message.
TEST_F(StartupTest, StepsRunInOrderAndTheConsoleReachesTheLog) {
    test::BoxRecorder boxes;
    EXPECT_EQ(RunApplication(Recording()), 0);
    EXPECT_EQ(steps, kAllSteps);
    EXPECT_TRUE(consoleReadyAtSession);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_FALSE(GUIConsole::Instance().IsAllocated());

    const std::vector<std::string> logs = LogFiles();
    ASSERT_EQ(logs.size(), 1u);  // dumped once; STDOUT.LOG is renamed
    EXPECT_NE(logs[0], LogDir() + "/STDOUT.LOG");
    EXPECT_EQ(test::ReadFile(logs[0]),
              "GUI CON initialized.\nсохраняю содержимое консоли в логфайл\n");
}

// Default slots are all empty, and RunApplication must skip them and still write one log.
TEST_F(StartupTest, EmptySlotsLeaveTheirPlaceEmpty) {
    StartupSlots s;
    EXPECT_EQ(RunApplication(s), 0);
    EXPECT_EQ(LogFiles().size(), 1u);
}

// A failure in openSession stops every later step, the shutdown steps included, yet RunApplication
// still returns 0. The box text is where.line, a colon, the bare file name, a newline and the
// message.
TEST_F(StartupTest, FailingStepIsReportedAndTheLogIsStillWritten) {
    test::BoxRecorder boxes;
    // Static so that the captureless raise lambda can store MY_HERE and the test can build the
    // expected text from it.
    static FileLine where;
    StartupSlots s = Recording("openSession", [] {
        where = MY_HERE;
        Raise<MyException>(where, "Не удалось прочитать настройку");
    });
    EXPECT_EQ(RunApplication(s), 0);
    EXPECT_EQ(steps, (std::vector<std::string>{"clearMainWindow", "openSession"}));

    const std::string text =
        std::to_string(where.line) + ":startup_test.cpp\nНе удалось прочитать настройку";
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, text);
    EXPECT_EQ(boxes.Boxes()[0].caption, "ЗЕЛМАР");
    EXPECT_EQ(boxes.Boxes()[0].type, MB_ICONERROR | MB_SYSTEMMODAL);

    const std::vector<std::string> logs = LogFiles();
    ASSERT_EQ(logs.size(), 1u);
    // The log gets the exception banner and the same text as the box, both before the dump
    // message.
    EXPECT_EQ(test::ReadFile(logs[0]), "GUI CON initialized.\nИсключение! Выход из приложения!\n" +
                                           text + "\nсохраняю содержимое консоли в логфайл\n");
}

// A std::runtime_error carries no FileLine, so the box shows the entry point's location in
// startup.cpp, then the type name, a colon and what(). Only closeSession is skipped.
TEST_F(StartupTest, ForeignFailureInShutdownGetsTheEntryPointsLocation) {
    test::BoxRecorder boxes;
    StartupSlots s = Recording("closeLink", [] { throw std::runtime_error("диск"); });
    EXPECT_EQ(RunApplication(s), 0);
    EXPECT_EQ(steps, std::vector<std::string>(kAllSteps.begin(), kAllSteps.end() - 1));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    const std::string& box = boxes.Boxes()[0].text;
    EXPECT_NE(box.find(":startup.cpp\nstd::runtime_error:диск"), std::string::npos) << box;
    EXPECT_EQ(LogFiles().size(), 1u);
}

// A cause passed to Raise follows after a newline and a tab, with its own "line:file" and message.
TEST_F(StartupTest, NestedCausesAreJoinedInTheBox) {
    test::BoxRecorder boxes;
    StartupSlots s = Recording("openSession", [] {
        auto cause = std::make_shared<MyException>(FileLine{7, "ini.cpp"}, "нет файла");
        Raise<MyException>(FileLine{9, "ctrl.cpp"}, "нет настроек", cause);
    });
    RunApplication(s);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "9:ctrl.cpp\nнет настроек\n\t7:ini.cpp\nнет файла");
}

// A failure in runApplication goes to the installed display as its bare string, not to a box.
// Shutdown still runs every step, and the log has no exception banner. Resetting the display to
// nullptr afterwards lets later tests use boxes again.
TEST_F(StartupTest, FailureInTheMessageLoopGoesToTheDisplayAndShutdownFollows) {
    test::BoxRecorder boxes;
    std::vector<std::string> shown;
    SetApplicationExceptionDisplay([&](const std::string& m) { shown.push_back(m); });
    StartupSlots s = Recording("runApplication", [] { throw std::string("окно"); });
    EXPECT_EQ(RunApplication(s), 0);
    SetApplicationExceptionDisplay(nullptr);
    EXPECT_EQ(steps, kAllSteps);
    EXPECT_EQ(shown, (std::vector<std::string>{"окно"}));
    EXPECT_TRUE(boxes.Boxes().empty());
    const std::vector<std::string> logs = LogFiles();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(test::ReadFile(logs[0]).find("Исключение!"), std::string::npos);
}

// Contains compares whole words, exactly and with case. A prefix, another case, a word without its
// dash and the empty string all fail. The real words are saved first, because MyParamStrT is one
// instance for the whole process.
TEST(ParamStrTest, ExactCaseSensitiveOverAllWords) {
    MyParamStrT& p = MyParamStrT::Instance();
    ASSERT_FALSE(p.Words().empty());
    EXPECT_TRUE(p.Contains(p.Words()[0]));  // word 0 is the program path
    const std::vector<std::string> saved = p.Words();
    p.SetWords({"/opt/zelmar/zelmar", "-x", "-debug"});
    EXPECT_TRUE(p.Contains("-debug"));
    EXPECT_TRUE(p.Contains("/opt/zelmar/zelmar"));
    EXPECT_FALSE(p.Contains("-DEBUG"));
    EXPECT_FALSE(p.Contains("-debu"));
    EXPECT_FALSE(p.Contains("debug"));
    EXPECT_FALSE(p.Contains(""));
    p.SetWords({"/opt/zelmar/zelmar"});
    EXPECT_FALSE(p.Contains("-debug"));
    // Puts the real command line back for the other tests.
    p.SetWords(saved);
}

}  // namespace
