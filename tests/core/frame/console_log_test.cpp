/*
 * Tests the console: an 80 by 9999 screen buffer that wraps, scrolls and joins split UTF-8
 * characters; colour guards; progress rewritten in place; dumps that keep only rows with text; and
 * naming and archiving the log with rar. A global environment gives the whole program one home,
 * because the console fixes its log folder once per process. A fake rar script placed first on
 * PATH records each call. Forked programs check that logs dumped at the same moment do not
 * overwrite each other, and a death test checks that Ctrl+C in a terminal is noted without ending
 * the process.
 */
#include <gtest/gtest.h>

#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "frame/app_folders.h"
#include "frame/console.h"
#include "frame/date_time.h"
#include "frame/format.h"
#include "frame/ini_file.h"
#include "frame/log_files.h"
#include "frame/startup.h"
#include "frame/ui_call.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// The console computes its log folder once per process, so the whole program shares one home.
class HomeEnvironment : public ::testing::Environment {
public:
    // Runs once before any test; the module is created before the scoped home, and the home is
    // held until TearDown so every test sees the same log folder.
    void SetUp() override {
        ModuleImpl::Create();
        home = std::make_unique<test::ScopedHome>("console");
    }
    void TearDown() override { home.reset(); }
    static inline std::unique_ptr<test::ScopedHome> home;
};
// Registering at static initialisation makes the framework own the environment; the pointer only
// forces the registration to run.
[[maybe_unused]] ::testing::Environment* const g_env =
    ::testing::AddGlobalTestEnvironment(new HomeEnvironment);

std::string LogDir() {
    return GUIConsole::Instance().LogDir();
}

// Splits text at each line break. An empty line in the middle is kept, but a trailing break adds
// no empty element, so "a\n\nb\n" gives {"a", "", "b"}.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// A stand-in archiver: records its working folder and arguments (seven lines a call), and
// proves it was waited for by writing the last line of a call only after a pause. With
// takesTheFile it also removes the named file, as "rar m" does once it is in the archive. It
// is found first on PATH (beside the test program it would meet the other test programs of
// this folder).
class FakeRar {
public:
    // Each call appends the working folder and each argument on its own line, waits 0.3 s,
    // optionally removes the fifth argument (the file name), and then appends "finished". With
    // five arguments that makes seven lines per call. PATH is restored when path_ goes out of
    // scope.
    explicit FakeRar(bool takesTheFile = false)
        : dir_(test::MakeTempDir("fake-rar")),
          record_(dir_ + "/rar-call.txt"),
          path_("PATH", (dir_ + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "")).c_str()) {
        test::WriteFile(dir_ + "/rar",
                        "#!/bin/sh\n"
                        "{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } >> \"" +
                            record_ + "\"\nsleep 0.3\n" +
                            (takesTheFile ? "rm -f -- \"$5\"\n" : "") + "echo finished >> \"" +
                            record_ + "\"\n");
        ::chmod((dir_ + "/rar").c_str(), 0755);
    }
    // Returns the lines of every call made so far, in order.
    std::vector<std::string> Call() const { return Lines(test::ReadFile(record_)); }

private:
    std::string dir_, record_;
    test::ScopedEnv path_;
};

// Keeps PATH free of any archiver the machine may have.
class NoArchiverOnPath {
public:
    // PATH is set to a fresh empty folder, so no archiver can be found, and the saved value is put
    // back on destruction.
    NoArchiverOnPath() : saved_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        ::setenv("PATH", test::MakeTempDir("empty-path").c_str(), 1);
    }
    ~NoArchiverOnPath() { ::setenv("PATH", saved_.c_str(), 1); }

private:
    std::string saved_;
};

class ConsoleTest : public ::testing::Test {
protected:
    // The log folder is recreated empty so each test sees only its own files.
    void SetUp() override {
        test::ResetConsole();
        fs::remove_all(LogDir());
        fs::create_directories(LogDir());
    }
    ConsoleScreenBuffer& Buffer() { return GUIConsole::Instance().Buffer(); }
};

// Output printed after Free and before Allocate is dropped, not queued.
TEST_F(ConsoleTest, NothingLandsBeforeAllocateAndTheFirstLineIsTheGreeting) {
    GUIConsole::Instance().Free();
    Buffer().Clear();
    ConsolePrint("до консоли\n");
    ConsolePrintColored("красным\n", ConColorRed);
    EXPECT_TRUE(test::ConsoleRows().empty());
    EXPECT_FALSE(GUIConsole::Instance().IsAllocated());

    GUIConsole::Instance().Allocate();
    GUIConsole::Instance().Allocate();  // idempotent: one greeting
    ConsolePrint("первая ");
    // Output sent through std::cout lands in the console on the same row as the preceding print.
    std::cout << "из cout" << ' ' << 42 << "\n";
    EXPECT_EQ(test::ConsoleRows(),
              (std::vector<std::string>{"GUI CON initialized.", "первая из cout 42"}));
    EXPECT_EQ(LogDir(), DataFolder() + "Log");
    EXPECT_EQ(GUIConsole::Instance().StdoutLogPath(), DataFolder() + "Log/STDOUT.LOG");
    EXPECT_EQ(GUIConsole::Instance().ArchiveName(), "log.rar");
}

TEST_F(ConsoleTest, ScreenBufferIsEightyByNineThousand) {
    EXPECT_EQ(Buffer().Width(), 80);
    EXPECT_EQ(Buffer().Height(), 9999);
    // 85 characters on an 80-column row wrap into 80 and 5.
    ConsolePrint(std::string(85, 'x'));
    EXPECT_EQ(test::ConsoleRows(),
              (std::vector<std::string>{std::string(80, 'x'), std::string(5, 'x')}));
}

TEST(ConsoleScreenBufferTest, WrapsScrollsAndJoinsSplitCharacters) {
    ConsoleScreenBuffer b(8, 3);
    b.Write("ab\tc");  // the tab fills the row up to column 8 and wraps
    // The tab at column 2 filled the row and wrapped, so \r returns to column 0 of row 1.
    b.Write("\rZ\n");
    EXPECT_EQ(b.RowText(0), "ab      ");
    EXPECT_EQ(b.RowText(1), "Z       ");
    // A character split over two writes (an unbuffered stream writes byte by byte).
    b.Write("\xD0");
    b.Write("\x96!");
    EXPECT_EQ(b.RowText(2), "Ж!      ");
    // The position is column then row: two characters into row 2.
    EXPECT_EQ(b.Cursor(), (ConsolePos{2, 2}));
    b.Write("\n");  // the buffer is full: the top row scrolls away
    EXPECT_EQ(b.RowText(0), "Z       ");
    EXPECT_EQ(b.RowText(1), "Ж!      ");
    EXPECT_EQ(b.RowText(2), "        ");
    // A byte that cannot start a UTF-8 character is shown as '?'.
    b.Write("\xFF");
    EXPECT_EQ(b.RowText(2), "?       ");
}

TEST(ConsoleScreenBufferTest, ManyLinesKeepTheLastRows) {
    ConsoleScreenBuffer b(kConsoleWidth, kConsoleHeight);
    // 10005 line breaks scroll out all but the last rows. The cursor stays on the empty last row,
    // row 9997 holds 10004, and row 0 holds 10004 - 9997 = 7.
    for (int i = 0; i < 10005; ++i) b.Write(std::to_string(i) + "\n");
    // 10005 line breaks on 9999 rows: the cursor sits on the last row, below line 10004.
    auto row = [&](int y) {
        std::string r = b.RowText(y);
        return r.substr(0, r.find(' '));
    };
    EXPECT_EQ(b.Cursor(), (ConsolePos{0, kConsoleHeight - 1}));
    EXPECT_EQ(row(kConsoleHeight - 2), "10004");
    EXPECT_EQ(row(0), std::to_string(10004 - (kConsoleHeight - 2)));
}

TEST_F(ConsoleTest, ColoursChangeOnlyTheirBitsAndAreRestored) {
    struct Case {
        const char* name;
        const ConsoleColor& color;
        uint16_t onGrey;
    };
    // On the default grey each colour changes only its foreground bits, and the next plain print
    // is back to kConsoleDefaultAttr.
    const Case cases[] = {{"magenta", ConColorMagenta, 0x0D},
                          {"cyan", ConColorCyan, 0x0B},
                          {"blue", ConColorBlue, 0x09},
                          {"red", ConColorRed, 0x0C},
                          {"yellow", ConColorYellow, 0x0E}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ResetConsole();
        ConsolePrintColored("x", c.color);
        ConsolePrint("y");
        const std::vector<ConsoleCell> cells = Buffer().RowCells(0);
        EXPECT_EQ(cells[0].attr, c.onGrey);
        EXPECT_EQ(cells[1].attr, kConsoleDefaultAttr);
    }
    // Background bits stay; a nested guard restores the outer colour.
    Buffer().SetAttribute(0x17);
    {
        // Over background 0x17, yellow gives 0x1E: the high background nibble stays and only the
        // foreground changes.
        ConsoleScreenAtrributesHolder outer(ConColorYellow);
        EXPECT_EQ(Buffer().Attribute(), 0x1E);
        {
            ConsoleScreenAtrributesHolder inner(ConColorRed);
            EXPECT_EQ(Buffer().Attribute(), 0x1C);
        }
        EXPECT_EQ(Buffer().Attribute(), 0x1E);
    }
    EXPECT_EQ(Buffer().Attribute(), 0x17);
}

TEST_F(ConsoleTest, ProgressIsRewrittenInPlace) {
    ConsolePrint("Чтение: ");
    // Each Print moves back to where the helper started and overwrites what it printed before,
    // erasing any longer leftover.
    ConsoleMultioutputHelper progress;
    progress.Print("длинный текст 100");
    EXPECT_EQ(test::ConsoleRows(), (std::vector<std::string>{"Чтение: длинный текст 100"}));
    progress.Print("ok");
    EXPECT_EQ(test::ConsoleRows(), (std::vector<std::string>{"Чтение: ok"}));
    // The cursor is back at column 8, right after the eight characters of "Чтение: ".
    EXPECT_EQ(Buffer().Cursor(), (ConsolePos{8, 0}));
    progress.Print("");
    EXPECT_EQ(test::ConsoleRows(), (std::vector<std::string>{"Чтение:"}));
    progress.Print("50%");
    ConsolePrint("\nдальше\n");
    EXPECT_EQ(test::ConsoleRows(), (std::vector<std::string>{"Чтение: 50%", "дальше"}));
}

TEST_F(ConsoleTest, AutoQuoteFramesAScope) {
    {
        // The guard prints the name in angle brackets on construction and again with a backslash
        // when it leaves scope.
        myIO::AutoQuote q("CtrlSysImpl::Impl::~Impl");
        ConsolePrint("внутри\n");
    }
    EXPECT_EQ(test::ConsoleRows(), (std::vector<std::string>{"<CtrlSysImpl::Impl::~Impl>", "внутри",
                                                             "<\\CtrlSysImpl::Impl::~Impl>"}));
}

TEST_F(ConsoleTest, DumpWritesOnlyRowsWithText) {
    ConsolePrint("строка 0\nстрока 1 \t \nстрока 2\n\n\n  строка 5   ");
    const std::string path = LogDir() + "/sub/dump.log";
    fs::create_directories(LogDir() + "/sub");
    test::WriteFile(path, std::string(100000, 'z'));  // an old, longer file is replaced
    DumpConsoleBuffer(Buffer(), path);
    // Trailing blanks and tabs are cut, empty rows are skipped, leading spaces stay, and the
    // longer old file is fully replaced.
    EXPECT_EQ(test::ReadFile(path), "строка 0\nстрока 1\nстрока 2\n  строка 5\n");
    // Missing folders on the dump path are created.
    DumpConsoleBuffer(Buffer(), LogDir() + "/new/dir/dump.log");
    EXPECT_EQ(test::ReadFile(LogDir() + "/new/dir/dump.log"), test::ReadFile(path));
}

TEST(LogNamesTest, DateFolderAndTimeName) {
    const TDateTime t = EncodeDateTime(2013, 7, 15, 9, 5, 3);
    // The month is two digits followed by its long name, and the day is not padded.
    EXPECT_EQ(LogDateFolder(t), "2013/07_" + LongMonthName(7) + "/15");
    EXPECT_EQ(LogDateFolder(t), "2013/07_Июль/15");
    // Hours, minutes and seconds are not padded.
    EXPECT_EQ(LogTimeName(t), "9_5_3");
    EXPECT_EQ(LogDateFolder(EncodeDateTime(2020, 11, 1, 23, 59, 59)), "2020/11_Ноябрь/1");
    EXPECT_EQ(LogTimeName(EncodeDateTime(2020, 11, 1, 23, 59, 59)), "23_59_59");
}

TEST_F(ConsoleTest, ArchiverRunsInTheLogFolderWithItsCommandLine) {
    FakeRar rar;
    test::BoxRecorder boxes;
    const std::string file = LogDir() + "/STDOUT.LOG";
    test::WriteFile(file, "лог\n");
    ArchiveFileWithRar(file, "2013/07_Июль/15/9_5_3.log", "log.rar");
    // The archiver runs in the log folder, compared in canonical form because the temporary folder
    // may sit behind a symlink. The date folder goes into -ap with a trailing slash, and the file
    // is first renamed to its time name.
    EXPECT_EQ(rar.Call(), (std::vector<std::string>{fs::canonical(LogDir()).string(), "m",
                                                    "-mc10t+", "-ap2013/07_Июль/15/", "log.rar",
                                                    "9_5_3.log", "finished"}));
    EXPECT_FALSE(test::FileExists(file));
    EXPECT_EQ(test::ReadFile(LogDir() + "/9_5_3.log"), "лог\n");
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(ConsoleTest, WithoutArchiverTheTimeNamedFileStays) {
    NoArchiverOnPath noPath;
    test::BoxRecorder boxes;
    ASSERT_EQ(FindArchiver(), "");
    const std::string file = LogDir() + "/STDOUT.LOG";
    test::WriteFile(file, "лог\n");
    // With no archiver found, the log is still renamed to its time name and left in the folder,
    // and no message box appears.
    ArchiveFileWithRar(file, "2013/07_Июль/15/9_5_3.log", "log.rar");
    EXPECT_FALSE(test::FileExists(file));
    EXPECT_EQ(test::ReadFile(LogDir() + "/9_5_3.log"), "лог\n");
    EXPECT_TRUE(boxes.Boxes().empty());
}

// No run's log overwrites another's. Without an archiver the time-named logs stay in the log
// folder: a run in the same second, or at the same time on another day, gets a suffix.
TEST_F(ConsoleTest, ATakenTimeNameGetsASuffixInsteadOfBeingOverwritten) {
    NoArchiverOnPath noPath;
    test::BoxRecorder boxes;
    const std::string file = LogDir() + "/STDOUT.LOG";
    const std::vector<std::pair<std::string, std::string>> runs = {
        {"2013/07_Июль/15/9_5_3.log", "9_5_3.log"},
        {"2013/07_Июль/15/9_5_3.log", "9_5_3-2.log"},  // the same second
        {"2013/07_Июль/16/9_5_3.log", "9_5_3-3.log"},  // the same time, another day
        {"2013/07_Июль/16/9_5_4.log", "9_5_4.log"},
    };
    for (size_t i = 0; i < runs.size(); ++i) {
        test::WriteFile(file, "лог " + std::to_string(i) + "\n");
        // The returned name is the one actually used; a taken name gets -2, -3 and so on, counted
        // over every name already in the folder, whatever the day.
        EXPECT_EQ(ArchiveFileWithRar(file, runs[i].first, "log.rar"), runs[i].second);
    }
    for (size_t i = 0; i < runs.size(); ++i)
        EXPECT_EQ(test::ReadFile(LogDir() + "/" + runs[i].second),
                  "лог " + std::to_string(i) + "\n");
    EXPECT_FALSE(test::FileExists(file));
    EXPECT_TRUE(boxes.Boxes().empty());
}

// With an archiver the time-named log goes into the archive under its date folder: a name the
// archive already holds under that folder is not given again; another day starts afresh.
TEST_F(ConsoleTest, ANameTheArchiveHoldsUnderTheSameDateIsNotGivenAgain) {
    FakeRar rar(true);
    test::BoxRecorder boxes;
    const std::string file = LogDir() + "/STDOUT.LOG";
    const std::vector<std::pair<std::string, std::string>> runs = {
        {"2013/07_Июль/15/9_5_3.log", "9_5_3.log"},
        {"2013/07_Июль/15/9_5_3.log", "9_5_3-2.log"},
        {"2013/07_Июль/16/9_5_3.log", "9_5_3.log"},
        {"2013/07_Июль/16/9_5_3.log", "9_5_3-2.log"},
    };
    for (const auto& [target, name] : runs) {
        test::WriteFile(file, "лог\n");
        EXPECT_EQ(ArchiveFileWithRar(file, target, "log.rar"), name);
        // The fake removes the file as rar m would, so the folder stays empty and the name counter
        // restarts for a new date folder.
        EXPECT_FALSE(test::FileExists(LogDir() + "/" + name));  // taken into the archive
    }
    const std::vector<std::string> calls = rar.Call();
    ASSERT_EQ(calls.size(), 7 * runs.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string folder = runs[i].first.substr(0, runs[i].first.rfind('/') + 1);
        EXPECT_EQ(calls[7 * i + 3], "-ap" + folder);
        EXPECT_EQ(calls[7 * i + 5], runs[i].second);
        EXPECT_EQ(calls[7 * i + 6], "finished");
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

// Programs sharing a home end at the same moment, round after round, with a dump a killed run
// left behind: every dump reaches a log of its own and nothing is reported (two programs used
// to overwrite each other's STDOUT.LOG and fail with "Ошибка при переименовании файла").
TEST_F(ConsoleTest, ProgramsSharingAHomeKeepEachOthersLogs) {
    NoArchiverOnPath noPath;
    const std::string leftover = "дамп, оставленный убитой программой\n";
    test::WriteFile(LogDir() + "/STDOUT.LOG", leftover);
    constexpr int kPrograms = 4, kRounds = 5;
    std::vector<std::string> expected;
    for (int round = 0; round < kRounds; ++round) {
        int go[2];
        // Every child blocks on the read end until the parent closes the write end, so all
        // programs dump at the same moment; the read is retried on EINTR.
        ASSERT_EQ(::pipe(go), 0);
        std::vector<pid_t> pids;
        for (int p = 0; p < kPrograms; ++p) {
            const std::string text = Format("программа %d в круге %d\n", p, round);
            expected.push_back(text);
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            // The child closes its copy of the write end, since otherwise end-of-file would never
            // arrive.
            if (pid == 0) {
                ::close(go[1]);
                char c;
                while (::read(go[0], &c, 1) < 0 && errno == EINTR) {
                }
                test::BoxRecorder boxes;
                test::ResetConsole();
                ConsolePrint(text);
                // The exit code is the number of message boxes shown, so any reported failure
                // makes the status nonzero.
                GUIConsole::Instance().DumpToLog();
                ::_exit(static_cast<int>(boxes.Boxes().size()));
            }
            pids.push_back(pid);
        }
        ::close(go[0]);
        ::close(go[1]);  // all start at once
        for (pid_t pid : pids) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "boxes: " << status;
        }
    }
    std::vector<std::string> logs;
    for (const auto& e : fs::directory_iterator(LogDir())) {
        const std::string name = e.path().filename().string();
        // The leftover dump of a killed run keeps the plain name; any other name starting with
        // STDOUT would be a dump that was not moved.
        if (name == "STDOUT.LOG") continue;
        EXPECT_EQ(name.rfind("STDOUT", 0), std::string::npos) << name << " was not moved";
        logs.push_back(test::ReadFile(e.path().string()));
    }
    std::sort(logs.begin(), logs.end());
    std::sort(expected.begin(), expected.end());
    // Twenty distinct logs, each with one program's text, show that no dump overwrote another.
    EXPECT_EQ(logs, expected);
    EXPECT_EQ(test::ReadFile(LogDir() + "/STDOUT.LOG"), leftover);
}

TEST_F(ConsoleTest, RelativeLogFileStaysInItsFolder) {
    NoArchiverOnPath noPath;
    const fs::path saved = fs::current_path();
    fs::current_path(LogDir());
    test::WriteFile("STDOUT.LOG", "x");
    // A relative log path is resolved against the current folder, so the renamed log lands beside
    // it.
    ArchiveFileWithRar("STDOUT.LOG", "2013/07_Июль/15/9_5_3.log", "log.rar");
    fs::current_path(saved);
    EXPECT_EQ(test::ReadFile(LogDir() + "/9_5_3.log"), "x");
}

TEST_F(ConsoleTest, DumpToLogArchivesTheConsoleUnderTodaysName) {
    FakeRar rar;
    ConsolePrint("последняя строка\n");
    const TDateTime before = Now();
    GUIConsole::Instance().DumpToLog();
    const TDateTime after = Now();
    const std::vector<std::string> call = rar.Call();
    ASSERT_EQ(call.size(), 7u);
    const std::string name = call[5];
    // The second may change during the call, so either the time before or the time after is
    // accepted, for the name and for the date folder.
    EXPECT_TRUE(name == LogTimeName(before) + ".log" || name == LogTimeName(after) + ".log")
        << name;
    EXPECT_TRUE(call[3] == "-ap" + LogDateFolder(before) + "/" ||
                call[3] == "-ap" + LogDateFolder(after) + "/")
        << call[3];
    EXPECT_EQ(test::ReadFile(LogDir() + "/" + name), "последняя строка\n");
    EXPECT_FALSE(test::FileExists(GUIConsole::Instance().StdoutLogPath()));
}

// Without an allocated console, DumpToLog writes nothing into the log folder.
TEST_F(ConsoleTest, DumpToLogDoesNothingWithoutConsole) {
    GUIConsole::Instance().Free();
    GUIConsole::Instance().DumpToLog();
    EXPECT_TRUE(fs::is_empty(LogDir()));
}

TEST_F(ConsoleTest, FileHelpersReportFailures) {
    test::BoxRecorder boxes;
    const std::string deep = LogDir() + "/a/b/c";
    EXPECT_TRUE(MakeDir(deep));
    // Creating a folder that already exists still succeeds without a message box.
    EXPECT_TRUE(MakeDir(deep));
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_TRUE(boxes.Boxes().empty());

    test::WriteFile(LogDir() + "/file", "");
    // A path running through a regular file fails; the box text begins with the message and the
    // path, and the system's error text follows.
    EXPECT_FALSE(MakeDir(LogDir() + "/file/sub"));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text.rfind(
                  "Ошибка при создании каталога.\n" + LogDir() + "/file/sub\n", 0),
              0u)
        << boxes.Boxes()[0].text;
    EXPECT_EQ(boxes.Boxes()[0].caption, "Последняя WIN-ошибка.");

    boxes.Clear();
    const std::string from = LogDir() + "/absent", to = LogDir() + "/x/y/target";
    // A missing source reports both paths and the text for ENOENT.
    EXPECT_FALSE(MoveFileTo(from, to));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Ошибка при переименовании файла.\n" + from + "\n" + to +
                                         "\n" + WindowsErrorText(ENOENT));

    boxes.Clear();
    test::WriteFile(from, "1");
    // A successful move creates the missing target folders x/y.
    EXPECT_TRUE(MoveFileTo(from, to));
    EXPECT_EQ(test::ReadFile(to), "1");
    EXPECT_TRUE(boxes.Boxes().empty());

    // A dump that cannot be written says which file, not only the system's text.
    const std::string folder = LogDir() + "/a";
    // Dumping onto a folder fails with EISDIR, and the box names that path.
    DumpConsoleBuffer(Buffer(), folder);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text,
              "Ошибка при записи файла.\n" + folder + "\n" + WindowsErrorText(EISDIR));
}

}  // namespace

// A process with a terminal notes Ctrl+C on the console and goes on (exit code 0, not killed).
[[noreturn]] void CtrlCInATerminal() {
    // openpty gives the process a terminal on stdin; exit code 2 means no pseudo-terminal could be
    // opened.
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) std::_Exit(2);
    ::dup2(slave, STDIN_FILENO);
    ModuleImpl::Create();
    test::ResetConsole();
    // The handler is installed before SIGINT is raised, so the signal is noted instead of killing
    // the process.
    InstallConsoleCtrlHandler();
    ::raise(SIGINT);
    // Serving the module for 500 ms lets the handler's console message be written before the text
    // is checked.
    ModuleImpl::Instance().ServeFor(std::chrono::milliseconds(500));
    const bool noted = test::ConsoleText().find("---Ctrl+Break pressed!---") != std::string::npos;
    // _Exit ends the process without destructors, and code 3 means the note never appeared.
    std::_Exit(noted ? 0 : 3);
}

TEST(ConsoleCtrlC, IsNotedOnTheConsoleAndTheProcessGoesOn) {
    // The threadsafe style runs the death test in a freshly started copy of the test program, so
    // the child begins without the parent's threads or console state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(CtrlCInATerminal(), ::testing::ExitedWithCode(0), "");
}
