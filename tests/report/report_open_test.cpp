// Making the application visible: the workbook is written and handed to the desktop's
// spreadsheet application, which runs on its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "report/excel_application.h"
#include "report/report_fixtures.h"
#include "support/test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// A stand-in for a spreadsheet program: notes its arguments and parent, then stays running
// until the test releases it (a program that is waited for would hang the report).
void MakeFakeProgram(const std::string& path) {
    // The script records its parent's pid and then each argument on its own line. Each goes to a
    // ".part" file that is renamed into place, so the final name appears only once its content is
    // complete. Last, cat reads the fifo, which blocks until a writer has opened it and closed it
    // again.
    test::WriteFile(path,
                    "#!/bin/sh\n"
                    "echo \"$PPID\" > \"$0.ppid.part\"\n"
                    "/bin/mv \"$0.ppid.part\" \"$0.ppid\"\n"
                    "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args.part\"\n"
                    "/bin/mv \"$0.args.part\" \"$0.args\"\n"
                    "/bin/cat \"$0.release\" > /dev/null\n");
    // The script must be executable, or the lookup through PATH cannot start it.
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
    // The fifo is what keeps the script alive. Its cat blocks on opening it for reading until
    // Release opens it for writing.
    ASSERT_EQ(::mkfifo((path + ".release").c_str(), 0600), 0);
}

// Polls every 10 ms for up to 60 s. It returns false on timeout, so the caller's assertion fails
// instead of the test hanging.
bool WaitForFile(const std::string& path) {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!test::FileExists(path)) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Lets the fake program end: it reads its fifo until a writer has come and gone.
void Release(const std::string& program) {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    for (;;) {
        // A non-blocking write-open of a fifo fails while no reader has it open, that is, until
        // the script reaches its cat; hence the retries. Opening and closing it once gives cat
        // end-of-file, and the script exits. O_CLOEXEC keeps the descriptor out of any child
        // started meanwhile.
        const int fd = ::open((program + ".release").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return;
        }
        // After 60 s it gives up without reporting; the script then stays blocked.
        if (Clock::now() > deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Shows a one-sheet workbook and returns the path printed on the console.
std::string ShowWorkbook() {
    // The path is taken from what this captures, so the capture must exist before the report
    // prints.
    test::ConsoleCapture console;
    const my::Ole::ObjectPtr app = my::Ole::CreateExcelApplication();
    // The caption reappears as the start of the file name and as the box's caption; the tests
    // below check both.
    app->Set("Caption", "Отчёт ЗЕЛМАР");
    const my::Ole::ObjectPtr books = app->GetObject("Workbooks");
    books->Call("Add");
    books->GetObject("Item", 1)
        ->GetObject("Worksheets")
        ->GetObject("Item", 1)
        ->GetObject("Cells")
        ->GetObject("Item", 1, 1)
        ->Set("Value", "Дата");
    // The tests expect the file on disk, and the program started or a box shown, once this
    // returns.
    app->Set("Visible", true);
    EXPECT_TRUE(app->Get("Visible").AsBool());
    const std::string text = console.Text();
    // The path is the text between the first and the last double quote. For `Saved "/tmp/x.xlsx"`,
    // open is 6 and close is 18, so substr(7, 11) gives /tmp/x.xlsx. With no quote both are npos,
    // and the check below fails.
    const size_t open = text.find('"'), close = text.rfind('"');
    EXPECT_NE(open, close) << text;
    return text.substr(open + 1, close - open - 1);
}

class OpenWorkbookTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ResetConsole();
        // bin_ stays empty: as PATH, it leaves no spreadsheet program to be found.
        bin_ = test::MakeTempDir("report-bin");
        tmp_ = test::MakeTempDir("report-open");
    }
    std::string bin_, tmp_;
    // These members hold the three variables that the test bodies overwrite with setenv.
    test::ScopedEnv open_{"ZELMAR_REPORT_OPEN", nullptr};
    test::ScopedEnv path_{"PATH", nullptr};
    test::ScopedEnv tmpdir_{"TMPDIR", nullptr};
    // Records every message box shown, with its text and caption.
    test::BoxRecorder boxes_;
};

TEST_F(OpenWorkbookTest, OfficeOpensANewDocumentFromTheFileAndRunsOnItsOwn) {
    struct Case {
        const char* program;
        std::vector<std::string> argsBeforePath;
    };
    // soffice and libreoffice are expected to get "-n" before the path, and xdg-open only the
    // path.
    for (const Case& c :
         {Case{"soffice", {"-n"}}, Case{"libreoffice", {"-n"}}, Case{"xdg-open", {}}}) {
        // A fresh folder for each case puts exactly one of the program names on PATH.
        const std::string dir = test::MakeTempDir("report-bin");
        const std::string program = dir + "/" + c.program;
        MakeFakeProgram(program);
        ::setenv("PATH", dir.c_str(), 1);
        ::setenv("TMPDIR", tmp_.c_str(), 1);

        const std::string path = ShowWorkbook();
        // rfind(x, 0) == 0 is a prefix test: the file lies in TMPDIR and is named after the
        // caption followed by a space.
        EXPECT_EQ(path.rfind(tmp_ + "/Отчёт ЗЕЛМАР ", 0), 0u) << path;
        EXPECT_TRUE(test::FileExists(path));
        ASSERT_TRUE(WaitForFile(program + ".args")) << c.program;
        std::string expected;
        // For soffice the expected text is "-n\n" followed by the path and "\n".
        for (const std::string& a : c.argsBeforePath) expected += a + "\n";
        expected += path + "\n";
        EXPECT_EQ(test::ReadFile(program + ".args"), expected) << c.program;
        // Started detached: this process is not its parent and did not wait for it.
        ASSERT_TRUE(WaitForFile(program + ".ppid"));
        // A different parent pid shows this process did not start the program as its own child.
        EXPECT_NE(std::stol(test::ReadFile(program + ".ppid")), static_cast<long>(::getpid()));
        // Without this the script stays blocked in cat after the case ends.
        Release(program);
    }
    // When a program was found, no box is shown.
    EXPECT_TRUE(boxes_.Boxes().empty());
}

// With an empty PATH folder no program is found, so exactly one box must name the path.
TEST_F(OpenWorkbookTest, WithoutASpreadsheetProgramABoxTellsThePath) {
    ::setenv("PATH", bin_.c_str(), 1);
    ::setenv("TMPDIR", tmp_.c_str(), 1);
    const std::string path = ShowWorkbook();
    EXPECT_TRUE(test::FileExists(path));
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_NE(boxes_.Boxes()[0].text.find(path), std::string::npos) << boxes_.Boxes()[0].text;
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Отчёт ЗЕЛМАР");
}

TEST_F(OpenWorkbookTest, ScriptsWriteWithoutOpening) {
    ::setenv("PATH", bin_.c_str(), 1);
    ::setenv("TMPDIR", tmp_.c_str(), 1);
    ::setenv("ZELMAR_REPORT_OPEN", "0", 1);
    const std::string path = ShowWorkbook();
    EXPECT_TRUE(test::FileExists(path));
    EXPECT_TRUE(boxes_.Boxes().empty());
}

}  // namespace
