/*
 * Tests IniFile: defaults on reads, writes that reach the file at once, case-blind look-up and
 * number parsing. Further tests cover damaged, CRLF and byte-order-marked files, atomic
 * replacement under a killed writer and failed writes, batches that store once, bounded reads, and
 * window placements saved and loaded through a fake target. The last tests cover the folders the
 * program keeps its files in. The fixture gives each test its own temporary folder. Tests that
 * lower the file size limit or swap the sync function put them back.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "frame/app_folders.h"
#include "frame/atomic_file.h"
#include "frame/ini_file.h"
#include "frame/my_exception.h"
#include "support/test_support.h"

namespace {

class IniTest : public ::testing::Test {
protected:
    // Each test gets a fresh folder from MakeTempDir, and a path in it that does not exist yet.
    std::string dir_ = test::MakeTempDir("ini");
    std::string path_ = dir_ + "/config.ini";
};

TEST_F(IniTest, MissingFileAndKeyGiveDefaults) {
    // Reads on a missing file return the defaults and create nothing.
    IniFile ini(path_);
    EXPECT_EQ(ini.ReadString("COMPORT", "Порт", "COM1"), "COM1");
    EXPECT_EQ(ini.ReadInteger("COMPORT", "BaudRate", 9600), 9600);
    EXPECT_TRUE(ini.ReadBool("MAIN", "показывать флэш", true));
    EXPECT_FALSE(ini.SectionExists("COMPORT"));
    EXPECT_FALSE(test::FileExists(path_));
}

TEST_F(IniTest, WritesReachTheFileAtOnce) {
    IniFile ini(path_);
    // Each write updates the file before returning. Sections are separated by a blank line, and a
    // bool is stored as 1. Later, reads through the first object must see a change made through
    // another one.
    ini.WriteString("Установки МАСТЕР-СЛЭЙВ", "Задержка_записи_мсек", "15");
    ini.WriteInteger("Установки МАСТЕР-СЛЭЙВ", "количество_повторов_запроса", -3);
    ini.WriteBool("MAIN", "показывать флэш", true);
    EXPECT_EQ(test::ReadFile(path_),
              "[Установки МАСТЕР-СЛЭЙВ]\nЗадержка_записи_мсек=15\n"
              "количество_повторов_запроса=-3\n\n[MAIN]\nпоказывать флэш=1\n");
    // A second object on the same file (another copy of the program) sees the values.
    IniFile other(path_);
    EXPECT_EQ(other.ReadInteger("Установки МАСТЕР-СЛЭЙВ", "Задержка_записи_мсек", 0), 15);
    other.WriteInteger("Установки МАСТЕР-СЛЭЙВ", "Задержка_записи_мсек", 20);
    EXPECT_EQ(ini.ReadInteger("Установки МАСТЕР-СЛЭЙВ", "Задержка_записи_мсек", 0), 20);
    EXPECT_EQ(ini.ReadInteger("Установки МАСТЕР-СЛЭЙВ", "количество_повторов_запроса", 0), -3);
}

TEST_F(IniTest, LookUpIgnoresCaseCyrillicToo) {
    test::WriteFile(path_, "[Установки МАСТЕР-СЛЭЙВ]\nЛагать=1\n[Трансфер]\nПриоритет=4\n");
    IniFile ini(path_);
    // Section and key names match regardless of case, Cyrillic included. A write in other case
    // replaces the existing key, leaving one key in the section and two sections.
    EXPECT_EQ(ini.ReadInteger("установки мастер-слэйв", "ЛАГАТЬ", 0), 1);
    EXPECT_EQ(ini.ReadInteger("ТРАНСФЕР", "приоритет", 0), 4);
    // A write with other case replaces the key instead of adding a second one.
    ini.WriteInteger("трансфер", "ПРИОРИТЕТ", 2);
    EXPECT_EQ(ini.ReadSection("Трансфер").size(), 1u);
    EXPECT_EQ(ini.ReadSections().size(), 2u);
    EXPECT_EQ(ini.ReadInteger("Трансфер", "Приоритет", 0), 2);
}

TEST_F(IniTest, NumbersReadBackAsWritten) {
    test::WriteFile(path_,
                    "[S]\nneg=-12\nhex=0x1F\nbits=4294967295\nbad=12abc\nempty=\nbig=99999999999\n"
                    "quoted=\"a b\"\nspaced =  7  \n");
    IniFile ini(path_);
    // hex reads as 0x1F = 31. 4294967295 does not fit an int32: ReadInteger gives it as -1, the
    // same 32 bits, while ReadUInt32 gives it as it is. Trailing letters, an empty value and
    // 99999999999 give the default. Quotes are stripped, and blanks around key and value are
    // ignored.
    EXPECT_EQ(ini.ReadInteger("S", "neg", 0), -12);
    EXPECT_EQ(ini.ReadInteger("S", "hex", 0), 31);
    EXPECT_EQ(ini.ReadInteger("S", "bits", 0), -1);
    EXPECT_EQ(ini.ReadUInt32("S", "bits", 0), 4294967295u);
    EXPECT_EQ(ini.ReadInteger("S", "bad", 5), 5);
    EXPECT_EQ(ini.ReadInteger("S", "empty", 5), 5);
    EXPECT_EQ(ini.ReadInteger("S", "big", 5), 5);
    EXPECT_EQ(ini.ReadString("S", "quoted", ""), "a b");
    EXPECT_EQ(ini.ReadInteger("S", "spaced", 0), 7);
}

TEST_F(IniTest, DamagedFileReadsAsDefaultsAndSurvivesWrites) {
    const char raw[] = "\x01\xFF\xFE garbage \x00\x80 bytes\x00";
    const std::string garbage(raw, sizeof raw - 1);
    const std::string hugeValue(3 * 1000 * 1000, '7');
    const std::string original = "[COMPORT]\n" + garbage +
                                 "\nстрока без равенства\nBaudRate=" + hugeValue +
                                 "\nПорт=\xD0\n[\xFF\xFF\n";
    test::WriteFile(path_, original);
    // Bytes that form no valid line, a line without '=', a three-million-digit value and broken
    // section headers must not stop reading. Absent or unparsable values give defaults.
    IniFile ini(path_);
    EXPECT_EQ(ini.ReadInteger("COMPORT", "BaudRate", 9600), 9600);
    EXPECT_EQ(ini.ReadInteger("COMPORT", "строка без равенства", 1), 1);
    EXPECT_EQ(ini.ReadInteger("MAIN", "x", 3), 3);

    ini.WriteInteger("MAIN", "показывать флэш", 1);
    ini.WriteInteger("COMPORT", "Parity", 2);
    const std::string after = test::ReadFile(path_);
    // Every line of the damaged file is still there, byte for byte and in order.
    size_t at = 0;
    for (const std::string& line :
         {std::string("[COMPORT]"), garbage, std::string("строка без равенства"),
          "BaudRate=" + hugeValue, std::string("Порт=\xD0"), std::string("[\xFF\xFF")}) {
        // The search starts past the previous match, so the lines must also keep their order.
        size_t found = after.find(line + "\n", at);
        ASSERT_NE(found, std::string::npos) << "lost a line of " << line.size() << " bytes";
        at = found + line.size();
    }
    // The file grows by exactly one new key in the existing COMPORT section and one new MAIN
    // section after a blank line, so nothing else was rewritten or dropped.
    EXPECT_EQ(after.size(),
              original.size() + std::string("Parity=2\n\n[MAIN]\nпоказывать флэш=1\n").size());
    EXPECT_EQ(ini.ReadInteger("COMPORT", "Parity", 0), 2);
    EXPECT_EQ(ini.ReadInteger("MAIN", "показывать флэш", 0), 1);
}

TEST_F(IniTest, CrLfFileKeepsItsValues) {
    test::WriteFile(path_, "[FORM1]\r\nlength=44\r\nshowCmd=3\r\n");
    IniFile ini(path_);
    EXPECT_EQ(ini.ReadInteger("FORM1", "showCmd", 0), 3);
    // After this write rewrites the file, length and showCmd must still read as 44 and 3.
    ini.WriteInteger("FORM1", "flags", 2);
    EXPECT_EQ(ini.ReadInteger("FORM1", "length", 0), 44);
    EXPECT_EQ(ini.ReadInteger("FORM1", "showCmd", 0), 3);
}

TEST_F(IniTest, FileWithByteOrderMarkKeepsItsFirstSection) {
    // Windows editors save UTF-8 with a byte order mark in front of the first section.
    test::WriteFile(path_, "\xEF\xBB\xBF[COMPORT]\nПорт=COM7\n");
    IniFile ini(path_);
    EXPECT_EQ(ini.ReadString("COMPORT", "Порт", "COM1"), "COM7");
    ini.WriteString("COMPORT", "Порт", "COM8");
    // After the rewrite the mark stays in front of the first section, and that section is still
    // found as COMPORT, not counted as a second one.
    EXPECT_EQ(ini.ReadSections().size(), 1u);
    EXPECT_EQ(IniFile(path_).ReadString("COMPORT", "Порт", "COM1"), "COM8");
    EXPECT_EQ(test::ReadFile(path_), "\xEF\xBB\xBF[COMPORT]\nПорт=COM8\n");
}

// A crash in the middle of a write must leave either the old or the new file, never a mix.
TEST_F(IniTest, KilledWriterLeavesOldOrNewFile) {
    // 200000-byte values make each write long enough that the kill can land in the middle of one.
    const std::string a(200000, 'a'), b(200000, 'b');
    {
        IniFile ini(path_);
        ini.WriteString("MAIN", "keep", "1");
        ini.WriteString("MAIN", "v", a);
    }
    // A fixed seed keeps the kill delays, about 2 to 22 milliseconds, the same from run to run.
    std::mt19937 rng(12345);
    for (int round = 0; round < 15; ++round) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            IniFile ini(path_);
            // The child writes a and b in turn forever. Only the parent's SIGKILL stops it.
            for (int i = 0;; ++i) ini.WriteString("MAIN", "v", i % 2 ? a : b);
        }
        ::usleep(2000 + rng() % 20000);
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A new object reads each round, so the file left on disk decides. keep was written before
        // any round and must survive every rewrite.
        IniFile ini(path_);
        const std::string v = ini.ReadString("MAIN", "v", "");
        EXPECT_TRUE(v == a || v == b) << "round " << round << ": value of " << v.size() << " bytes";
        EXPECT_EQ(ini.ReadString("MAIN", "keep", ""), "1");
    }
}

TEST_F(IniTest, UnwritableFileRaises) {
    // This folder does not exist, so the write fails with ENOENT. The message is the system text,
    // the fixed phrase and the full path.
    const std::string path = dir_ + "/нет/такой/папки.ini";
    IniFile ini(path);
    try {
        ini.WriteInteger("S", "k", 1);
        FAIL() << "no error";
    } catch (const MyExceptionPtr& e) {
        EXPECT_EQ(e->GetClassName(), "MyWindowsException");
        EXPECT_EQ(e->GetMsg(), WindowsErrorText(ENOENT) + " Ошибка записи файла настроек " + path);
    }
}

// Sorted names of the folder's entries, used to show that no temporary file was left beside the
// ini file.
std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A write whose text does not reach the disk raises with the file's name, keeps the old file
// as it was, leaves no temporary file, and later reads give what the file holds.
TEST_F(IniTest, AWriteThatDoesNotReachTheDiskRaisesAndKeepsTheOldFile) {
    // fail makes the next write fail with err, and heal undoes that.
    struct Way {
        const char* name;
        int err;
        std::function<void()> fail, heal;
    };
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const std::vector<Way> ways = {
        // A file may not grow past 64 bytes: what a full disk does to a write.
        {"full", EFBIG,
         [&] {
             ::signal(SIGXFSZ, SIG_IGN);
             // SIGXFSZ is ignored first, so going past the limit makes the write fail with EFBIG
             // instead of killing the process. The 1000-byte value is far past the 64-byte limit.
             rlimit small = saved;
             small.rlim_cur = 64;
             ::setrlimit(RLIMIT_FSIZE, &small);
         },
         [&] {
             ::setrlimit(RLIMIT_FSIZE, &saved);
             ::signal(SIGXFSZ, SIG_DFL);
         }},
        // Written, but the write-back to the disk fails.
        {"write-back", EIO,
         [] {
             // Writing succeeds, but the sync the writer calls reports EIO.
             SetFileSyncForTest([](int) {
                 errno = EIO;
                 return -1;
             });
         },
         [] { SetFileSyncForTest(nullptr); }},
    };
    const std::string old = "[MAIN]\nkeep=1\n";
    for (const Way& w : ways) {
        SCOPED_TRACE(w.name);
        test::WriteFile(path_, old);
        IniFile ini(path_);
        EXPECT_EQ(ini.ReadString("MAIN", "keep", ""), "1");
        w.fail();
        const std::string msg =
            test::ErrorOf([&] { ini.WriteString("MAIN", "v", std::string(1000, 'x')); });
        // heal runs right after the failed write, before any check, so the later reads and the
        // second write run without the fault.
        w.heal();
        EXPECT_EQ(msg, WindowsErrorText(static_cast<uint32_t>(w.err)) +
                           " Ошибка записи файла настроек " + path_);
        EXPECT_EQ(test::ReadFile(path_), old);
        EXPECT_EQ(FilesIn(dir_), std::vector<std::string>{"config.ini"});
        // The failed value is not kept: reads follow the file, which never got it.
        EXPECT_EQ(ini.ReadString("MAIN", "v", "нет"), "нет");
        // Healed, the same object writes again.
        ini.WriteString("MAIN", "v", "2");
        EXPECT_EQ(IniFile(path_).ReadString("MAIN", "v", ""), "2");
    }
}

TEST_F(IniTest, DeleteKeyAndEraseSection) {
    IniFile ini(path_);
    ini.WriteInteger("A", "x", 1);
    ini.WriteInteger("A", "y", 2);
    ini.WriteInteger("B", "z", 3);
    // DeleteKey matches names case-blind, as reads do. EraseSection then removes A with its
    // remaining key y and leaves B alone.
    ini.DeleteKey("a", "X");
    EXPECT_FALSE(ini.ValueExists("A", "x"));
    EXPECT_TRUE(ini.ValueExists("A", "y"));
    ini.EraseSection("A");
    EXPECT_FALSE(ini.SectionExists("A"));
    EXPECT_EQ(ini.ReadInteger("B", "z", 0), 3);
}

struct BoundedCase {
    const char* value;  // nullptr: key missing
    int32_t expected;
};

TEST_F(IniTest, BoundedReadFallsBackToDefault) {
    // The bounds are 50 to 2000 with default 100. Out-of-range, unparsable, empty and missing
    // values give 100, and so does 0x100, though 256 lies in range. TryReadBoundedInt returns true
    // just where the result here is not 100.
    const BoundedCase cases[] = {{"49", 100},    {"50", 50},    {"2000", 2000}, {"2001", 100},
                                 {"12abc", 100}, {"", 100},     {"-60", 100},   {"0x100", 100},
                                 {"777", 777},   {nullptr, 100}};
    IniFile ini(path_);
    for (const BoundedCase& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(missing)");
        if (c.value)
            ini.WriteString("STATUS_PANEL", "0", c.value);
        else
            ini.DeleteKey("STATUS_PANEL", "0");
        EXPECT_EQ(ReadBoundedInt(ini, "STATUS_PANEL", "0", 50, 2000, 100), c.expected);
        int32_t v = 0;
        EXPECT_EQ(TryReadBoundedInt(ini, "STATUS_PANEL", "0", 50, 2000, v), c.expected != 100);
    }
}

TEST_F(IniTest, BoundedReadChecksItsBounds) {
    IniFile ini(path_);
    int32_t v = 0;
    struct Bad {
        int32_t lo, hi, def;
    };
    // Bounds where low exceeds high, or a default outside them, raise a failed check that names
    // the condition.
    for (const Bad& b : {Bad{10, 5, 7}, Bad{0, 10, 11}, Bad{5, 10, 4}}) {
        try {
            ReadBoundedInt(ini, "S", "k", b.lo, b.hi, b.def);
            ADD_FAILURE() << b.lo << " " << b.hi << " " << b.def;
        } catch (const MyExceptionPtr& e) {
            EXPECT_EQ(e->GetMsg(), "valMin<=valMax && defVal<=valMax && valMin<=defVal");
        }
    }
    try {
        TryReadBoundedInt(ini, "S", "k", 10, 5, v);
        ADD_FAILURE();
    } catch (const MyExceptionPtr& e) {
        EXPECT_EQ(e->GetMsg(), "valMin<=valMax");
    }
}

// A PlacementTarget that records the placement set on it, counts SetPlacement calls and notes
// whether Hide was called.
class FakeWindow : public PlacementTarget {
public:
    WindowPlacement GetPlacement() const override { return wp; }
    void SetPlacement(const WindowPlacement& p) override {
        wp = p;
        ++sets;
    }
    void Hide() override { hidden = true; }
    WindowPlacement wp;
    int sets = 0;
    bool hidden = false;
};

// Every field gets a distinct value, points negative, so a dropped or swapped field shows in a
// comparison.
WindowPlacement Sample() {
    WindowPlacement wp;
    wp.length = 44;
    wp.flags = 2;
    wp.showCmd = 3;
    wp.ptMinPosition = {-1, -2};
    wp.ptMaxPosition = {-3, -4};
    wp.rcNormalPosition = {10, 20, 810, 620};
    return wp;
}

TEST_F(IniTest, PlacementRoundTripUsesTheElevenKeys) {
    IniFile ini(path_);
    FakeWindow w;
    w.wp = Sample();
    // Saving writes eleven keys in this order: one per field, points split into x and y, the
    // rectangle into four sides. Loading them back gives the same placement.
    SaveWindowPlacement(w, ini, "окно0");
    EXPECT_EQ(ini.ReadSection("окно0"),
              (std::vector<std::string>{"length", "flags", "showCmd", "ptMinPosition.x",
                                        "ptMinPosition.y", "ptMaxPosition.x", "ptMaxPosition.y",
                                        "rcNormalPosition.left", "rcNormalPosition.top",
                                        "rcNormalPosition.right", "rcNormalPosition.bottom"}));
    FakeWindow back;
    LoadWindowPlacement(back, ini, "окно0");
    EXPECT_EQ(back.wp, Sample());
}

TEST_F(IniTest, PartialPlacementChangesOnlyWhatIsStored) {
    test::WriteFile(path_, "[FORM1]\nshowCmd=2\n");
    IniFile ini(path_);
    FakeWindow w;
    w.wp = Sample();
    // Only keys present in the section change the placement, and the rest keep the window's
    // current values. The placement is set once.
    LoadWindowPlacement(w, ini, "FORM1");
    WindowPlacement expected = Sample();
    expected.showCmd = 2;
    EXPECT_EQ(w.wp, expected);
    EXPECT_EQ(w.sets, 1);
}

TEST_F(IniTest, ConsolePlacementStartsFromZeroAndHidesUnlessShown) {
    IniFile ini(path_);
    {
        FakeWindow con;
        con.wp = Sample();
        // Without a stored section, the console placement starts zeroed, the console is hidden and
        // the call returns false. With showCmd stored, only 1, 3, 4 and 5 count as shown. Every
        // other value from 0 to 11 hides it.
        EXPECT_FALSE(LoadConsolePlacement(con, ini, "Консоль"));
        EXPECT_TRUE(con.hidden);
        WindowPlacement zero;
        zero.length = 0;
        EXPECT_EQ(con.wp, zero);
    }
    for (int show = 0; show <= 11; ++show) {
        SCOPED_TRACE(show);
        ini.WriteInteger("Консоль", "showCmd", show);
        FakeWindow con;
        const bool shown = show == 1 || show == 3 || show == 4 || show == 5;
        EXPECT_EQ(LoadConsolePlacement(con, ini, "Консоль"), shown);
        EXPECT_EQ(con.hidden, !shown);
        EXPECT_EQ(con.wp.showCmd, show);
    }
}

// A program of the build tree keeps its files beside itself; ZELMAR_HOME overrides that. (An
// installed copy is run by the install test.)
TEST(AppFoldersTest, HomeOverridesTheBuildTreeWhichKeepsItsFilesBesideThePrograms) {
    // ExeFolder ends with a slash and holds the running test program.
    const std::string exe = ExeFolder();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe.back(), '/');
    EXPECT_TRUE(test::FileExists(exe + program_invocation_short_name));
    {
        // While ScopedHome lives, settings and data go to its folder and ExeFolder does not
        // change. ZELMAR_HOME set to the same folder gives the same result.
        test::ScopedHome home("exe");
        EXPECT_EQ(ExeFolder(), exe);
        EXPECT_EQ(SettingsFolder(), home.Dir() + "/");
        EXPECT_EQ(DataFolder(), home.Dir() + "/");
        ::setenv("ZELMAR_HOME", (home.Dir() + "/").c_str(), 1);
        EXPECT_EQ(SettingsFolder(), home.Dir() + "/");
    }
    ::unsetenv("ZELMAR_HOME");
    // With the variable removed and the scope over, the build tree keeps settings and data beside
    // the program.
    EXPECT_TRUE(RunsFromBuildTree());
    EXPECT_EQ(SettingsFolder(), exe);
    EXPECT_EQ(DataFolder(), exe);
}

}  // namespace

// A folder the user may not write into: the temporary file cannot even be made. Run as an
// unprivileged user, since root writes into any folder.
TEST(IniFileSafety, AWriteIntoAReadOnlyFolderRaisesAndKeepsTheOldFile) {
    test::SharedTempDir shared("ini-read-only");
    const std::string path = shared.Dir() + "/config.ini";
    const std::string old = "[MAIN]\nkeep=1\n";
    test::WriteFile(path, old);
    ::chmod(path.c_str(), 0666);  // the file itself would take it; the folder does not
    ::chmod(shared.Dir().c_str(), 0555);
    std::string result;
    // Runs the lambda as an unprivileged user. Its result is the error text and the value read
    // back, joined by a bar.
    const bool ran = test::RunUnprivileged(
        [&] {
            IniFile ini(path);
            const std::string msg = test::ErrorOf([&] { ini.WriteString("MAIN", "v", "2"); });
            return msg + "|" + ini.ReadString("MAIN", "v", "нет");
        },
        result);
    ::chmod(shared.Dir().c_str(), 0755);
    if (!ran) GTEST_SKIP() << "cannot switch to an unprivileged user here";
    EXPECT_EQ(result, WindowsErrorText(EACCES) + " Ошибка записи файла настроек " + path + "|нет");
    EXPECT_EQ(test::ReadFile(path), old);
    EXPECT_EQ(FilesIn(shared.Dir()), std::vector<std::string>{"config.ini"});
}

TEST(IniFileSafety, LineBreaksInValuesDoNotAddLinesAndLinksAndModesSurvive) {
    test::ScopedHome home("ini-safety");
    const std::string real = home.Dir() + "/real.ini";
    const std::string link = home.Dir() + "/config.ini";
    test::WriteFile(real, "[A]\nx=1\n");
    ::chmod(real.c_str(), 0600);
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    IniFile ini(link);
    // Line breaks in the value are stored as blanks, so they cannot start a section B. Writing
    // through the symlink keeps the link and changes the target's contents, and the target keeps
    // its 0600 mode.
    ini.WriteString("A", "y", "2\n[B]\nz=3");
    EXPECT_FALSE(ini.SectionExists("B"));
    EXPECT_EQ(ini.ReadString("A", "y", ""), "2 [B] z=3");
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(test::ReadFile(real), "[A]\nx=1\ny=2 [B] z=3\n");
}

namespace {
// g_syncs counts sync calls since the test reset it. While g_failSyncs is positive, CountingSync
// fails with EIO.
int g_syncs = 0;
int g_failSyncs = 0;
int CountingSync(int fd) {
    ++g_syncs;
    if (g_failSyncs > 0) {
        errno = EIO;
        return -1;
    }
    return ::fsync(fd);
}
}  // namespace

TEST_F(IniTest, ABatchStoresItsWritesOnceAndReadsSeeThemMeanwhile) {
    test::WriteFile(path_, "[MAIN]\nkeep=1\n");
    IniFile ini(path_);
    g_syncs = 0;
    const FileSyncFn previous = SetFileSyncForTest(CountingSync);
    {
        // Writes inside a batch sync nothing and leave the file as it was, yet reads through the
        // same object see them at once. Ending the outermost batch stores all of them with one or
        // two syncs.
        IniWriteBatch batch(ini);
        for (int i = 0; i < 12; ++i) ini.WriteInteger("FORM1", "k" + std::to_string(i), i);
        ini.DeleteKey("MAIN", "keep");
        {
            IniWriteBatch inner(ini);  // nested: only the outermost stores
            ini.WriteString("окно0", "showCmd", "2");
        }
        EXPECT_EQ(g_syncs, 0);
        EXPECT_EQ(test::ReadFile(path_), "[MAIN]\nkeep=1\n");  // the old file stays whole
        EXPECT_EQ(ini.ReadInteger("FORM1", "k11", -1), 11);
        EXPECT_EQ(ini.ReadString("MAIN", "keep", "нет"), "нет");
    }
    const int afterBatch = g_syncs;
    EXPECT_GE(afterBatch, 1);
    EXPECT_LE(afterBatch, 2);  // the file and its folder
    IniFile other(path_);
    EXPECT_EQ(other.ReadInteger("FORM1", "k0", -1), 0);
    EXPECT_EQ(other.ReadInteger("FORM1", "k11", -1), 11);
    EXPECT_EQ(other.ReadString("окно0", "showCmd", ""), "2");
    EXPECT_FALSE(other.ValueExists("MAIN", "keep"));
    // Without a batch every write syncs on its own.
    ini.WriteInteger("FORM1", "k0", 5);
    EXPECT_GT(g_syncs, afterBatch);

    // A batch whose store fails: Commit raises, the file keeps its old text and later reads
    // give what the file holds.
    const std::string before = test::ReadFile(path_);
    std::string msg;
    {
        // A Commit whose sync fails raises. The object then reads k0 as 5, the file's value, not
        // the 99 written inside the batch.
        IniWriteBatch batch(ini);
        ini.WriteInteger("FORM1", "k0", 99);
        g_failSyncs = 1;
        msg = test::ErrorOf([&] { batch.Commit(); });
        g_failSyncs = 0;
    }
    // The previous sync function is put back before the remaining checks.
    SetFileSyncForTest(previous);
    EXPECT_NE(msg.find("Ошибка записи файла настроек"), std::string::npos) << msg;
    EXPECT_EQ(test::ReadFile(path_), before);
    EXPECT_EQ(ini.ReadInteger("FORM1", "k0", -1), 5);
}
