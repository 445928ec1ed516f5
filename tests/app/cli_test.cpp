#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "cli/cli_options.h"
#include "cli/cli_output.h"
#include "cli/stderr_wait_window.h"
#include "device/zelmar_hrd.h"
#include "frame/format.h"
#include "frame/ini_file.h"
#include "frame/ui_call.h"
#include "link/master_slave_io.h"
#include "link/rs232_port.h"
#include "scenario.h"
#include "simulator.h"
#include "support/archive_images.h"
#include "support/test_support.h"

extern char** environ;

namespace {

TEST(CliOptions, GoodAndBadCommandLines) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        cli::Command command;
    } cases[] = {
        {{"ports"}, true, cli::Command::Ports},
        {{"--port", "COM3", "--trace", "clock"}, true, cli::Command::Clock},
        {{"info"}, true, cli::Command::Info},
        {{"flash", "0x4000", "32"}, true, cli::Command::Flash},
        {{"flash", "16384", "2"}, true, cli::Command::Flash},
        {{"read", "minute", "11.12.2026 10:00", "11.12.2026 11:00"}, true, cli::Command::Read},
        {{}, false, cli::Command::Help},
        {{"flash", "0x4000", "33"}, false, cli::Command::Flash},
        {{"flash", "0x4000", "1"}, false, cli::Command::Flash},
        {{"flash", "-5", "4"}, false, cli::Command::Flash},
        {{"flash", "0x1000000", "4"}, false, cli::Command::Flash},
        {{"flash", "12z", "4"}, false, cli::Command::Flash},
        {{"read", "day", "11.12.2026 10:00", "11.12.2026 11:00"}, false, cli::Command::Read},
        {{"read", "hour", "31.02.2026 10:00", "11.12.2026 11:00"}, false, cli::Command::Read},
        {{"read", "hour", "11.12.2026 10:00"}, false, cli::Command::Read},
        {{"clock", "now"}, false, cli::Command::Clock},
        {{"--port"}, false, cli::Command::Help},
        {{"--frobnicate", "info"}, false, cli::Command::Help},
        {{"dance"}, false, cli::Command::Help},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        cli::Options o;
        std::string err;
        EXPECT_EQ(cli::ParseOptions(c.args, o, err), c.ok) << err;
        if (c.ok)
            EXPECT_EQ(o.command, c.command);
        else
            EXPECT_FALSE(err.empty());
    }
    cli::Options o;
    std::string err;
    ASSERT_TRUE(cli::ParseOptions({"--port", "COM3", "flash", "0x4010", "20"}, o, err));
    EXPECT_EQ(o.port, "COM3");
    EXPECT_EQ(o.addr, 0x4010u);
    EXPECT_EQ(o.count, 20);
    ASSERT_TRUE(
        cli::ParseOptions({"read", "hour", "01.03.2013 08:00", "15.07.2013 20:05"}, o, err));
    EXPECT_TRUE(o.hour);
    EXPECT_EQ(o.from, EncodeDateTime(2013, 3, 1, 8, 0));
    EXPECT_EQ(o.to, EncodeDateTime(2013, 7, 15, 20, 5));
}

TEST(CliOutput, CsvRowsAreAscendingWithinTheRangeOnePerDateTime) {
    Zelmar::ArchMapT map;
    Zelmar::ArchItem a;
    a.dateTime = EncodeDateTime(2013, 3, 12, 10, 5);
    a.idx = 7;
    a.isRead = true;
    a.t = 21;
    a.pressure = 0.97;
    a.c[0] = 20.89;
    a.evt = 17;
    Zelmar::AddRecord(map, a);
    Zelmar::ArchItem b = a;
    b.dateTime = EncodeDateTime(2013, 3, 12, 11, 0);
    Zelmar::AddRecord(map, b);
    Zelmar::ArchItem repaired = a;  // a broken record after slot 7, dated by it
    repaired.idx = 8;
    repaired.t = 0;
    repaired.isDateRepaired = true;
    Zelmar::AddRecord(map, repaired);
    EXPECT_EQ(
        cli::ReadCsv(map, EncodeDateTime(2013, 3, 12, 10, 0), EncodeDateTime(2013, 3, 12, 10, 59)),
        "idx;date;time;t;battery;pressure;c1;c2;c3;c4;evt;note\n"
        "7;12.03.2013;10:05;21;0;0.97;20.89;0;0;0;17;\n"
        "8;12.03.2013;10:05;0;0;0.97;20.89;0;0;0;17;"
        "дата не читается, взята у предыдущей записи\n");
    EXPECT_EQ(cli::FlashDump(0x4000, std::vector<uint8_t>(17, 0xAB)),
              "004000\tAB AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB\n004010\tAB\n");
}

// A pseudo-terminal: what the program writes to `slave` is read from `master`.
struct Terminal {
    int master = -1, slave = -1;
};

Terminal OpenTerminal() {
    Terminal t;
    t.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (t.master < 0 || ::grantpt(t.master) != 0 || ::unlockpt(t.master) != 0) return t;
    t.slave = ::open(::ptsname(t.master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    return t;
}

// The progress line on a terminal: the caption, then the bar's text when there is one (records
// read, the total, the time left), else the count and the share; rewritten in place, erased when
// the window hides.
TEST(CliProgressLine, ShowsTheBarTextOnATerminal) {
    const auto [master, slave] = OpenTerminal();
    ASSERT_GE(master, 0);
    ASSERT_GE(slave, 0);
    std::fflush(stderr);
    const int savedErr = ::dup(STDERR_FILENO);
    ::dup2(slave, STDERR_FILENO);
    {
        cli::StderrWaitWindow w;
        w.SetCaption("Часовой архив: считывание 500 элементов");
        w.SetProgressVisible(true);
        w.CenterAndShow();
        w.SetMax(500);
        w.SetPosition(120);
        w.SetProgressText("120 из 500 (24%), осталось 0:00:39");
        w.Hide();
    }
    std::fflush(stderr);
    ::dup2(savedErr, STDERR_FILENO);
    ::close(savedErr);
    ::close(slave);
    std::string seen;
    char buf[4096];
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) {
        seen.append(buf, static_cast<size_t>(n));
        if (seen.size() >= 4 && seen.compare(seen.size() - 4, 4, "\r\x1b[K") == 0 &&
            seen.find("осталось") != std::string::npos)
            break;
    }
    ::close(master);
    const std::string caption = "\rЧасовой архив: считывание 500 элементов";
    EXPECT_NE(seen.find(caption + " 120/500 (24%)\x1b[K"), std::string::npos) << seen;
    EXPECT_NE(seen.find(caption + " 120 из 500 (24%), осталось 0:00:39\x1b[K"), std::string::npos)
        << seen;
    EXPECT_EQ(seen.rfind("\r\x1b[K"), seen.size() - 4) << seen;
}

struct Ran {
    int code = -1;
    std::string out, err;
};

// Runs the program; `during` (if given) is called with its pid while it runs. With
// `terminal`, its stderr is a terminal and `err` is all that the terminal was sent.
Ran RunCli(const std::vector<std::string>& args, const std::string& dir,
           const std::function<void(pid_t)>& during = nullptr, bool terminal = false) {
    std::vector<std::string> all = {ZELMAR_CLI_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string outPath = dir + "/out.txt", errPath = dir + "/err.txt";
    Ran r;
    Terminal tty;
    if (terminal && ((tty = OpenTerminal()).slave < 0)) return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, outPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (terminal)
        posix_spawn_file_actions_adddup2(&fa, tty.slave, STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, errPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const bool spawned =
        posix_spawn(&pid, ZELMAR_CLI_PATH, &fa, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&fa);
    if (terminal) ::close(tty.slave);
    if (spawned) {
        if (during) during(pid);
        // Read as it comes, so that a full terminal never holds the program up; the end of the
        // program's stderr reads as an error.
        char buf[4096];
        for (ssize_t n; terminal && (n = ::read(tty.master, buf, sizeof buf)) > 0;)
            r.err.append(buf, static_cast<size_t>(n));
        int status = 0;
        ::waitpid(pid, &status, 0);
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = test::ReadFile(outPath);
        if (!terminal) r.err = test::ReadFile(errPath);
    }
    if (terminal) ::close(tty.master);
    return r;
}

const TDateTime kEnd = EncodeDateTime(2026, 12, 11, 12, 0);

// A date-time argument of the command line. Every date a test reads is taken from the image
// it reads, never from the calendar.
std::string Arg(TDateTime t) {
    return FormatDateTime("dd.mm.yyyy hh:nn", t);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return lines;
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> f;
    size_t pos = 0;
    for (;;) {
        const size_t end = line.find(';', pos);
        f.push_back(line.substr(pos, end == std::string::npos ? end : end - pos));
        if (end == std::string::npos) return f;
        pos = end + 1;
    }
}

// The records of a read's CSV as the tests compare them.
std::vector<test::ShownRecord> CsvRecords(const std::string& out) {
    std::vector<test::ShownRecord> records;
    const std::vector<std::string> lines = Lines(out);
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> f = Fields(lines[i]);
        if (f.size() != 12) {
            ADD_FAILURE() << lines[i];
            continue;
        }
        TDateTime t = 0;
        EXPECT_TRUE(cli::ParseDateTimeArg(f[1] + " " + f[2], t)) << lines[i];
        records.push_back({std::stoi(f[0]), test::Minutes(t), !f[11].empty()});
    }
    return records;
}

class CliProgram : public ::testing::Test {
protected:
    CliProgram() : home_("cli") {
        ModuleImpl::Create();
        ::setenv("ZELMAR_PORTS_DIR", home_.Dir().c_str(), 1);
        scenario_ = zelmar::sim::RealisticScenario(kEnd);
        sim_ = std::make_unique<zelmar::sim::Simulator>(zelmar::sim::BuildImage(scenario_));
        sim_->Start();
        IniFile ini(home_.Dir() + "/config.ini");
        ini.WriteInteger("Установки МАСТЕР-СЛЭЙВ", "Задержка_записи_мсек", 0);
        ini.WriteInteger("Установки МАСТЕР-СЛЭЙВ", "длительность_ожидания_символа_приёма_мсек", 3);
    }
    ~CliProgram() override { ::unsetenv("ZELMAR_PORTS_DIR"); }

    // The instrument now holds `ring` in place of its hour or minute ring.
    void Use(const test::TestRing& ring) {
        scenario_ = test::ScenarioWith(ring, kEnd);
        const zelmar::sim::FlashImage image = zelmar::sim::BuildImage(scenario_);
        sim_->ModifyImage([&](zelmar::sim::FlashImage& im) { im = image; });
    }

    // Requests to the slots of the hour or the minute archive since the counters were reset.
    uint64_t ArchiveReads(bool hour) const {
        const uint32_t first =
            hour ? zelmar::sim::flash::kHourFirst : zelmar::sim::flash::kMinuteFirst;
        const uint32_t last =
            hour ? zelmar::sim::flash::kHourLast : zelmar::sim::flash::kMinuteLast;
        uint64_t n = 0;
        for (const auto& [addr, count] : sim_->Counters().readsByAddress)
            if (addr >= first && addr <= last) n += count;
        return n;
    }

    test::ScopedHome home_;
    zelmar::sim::Scenario scenario_;
    std::unique_ptr<zelmar::sim::Simulator> sim_;
};

TEST_F(CliProgram, InfoPrintsTheContextTableAndWhatTheArchivesHold) {
    Ran r = RunCli({"info"}, home_.Dir());
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 9u) << r.out;
    EXPECT_EQ(lines[0], "Параметр;Канал 1;Канал 2;Канал 3;Канал 4");
    EXPECT_EQ(
        lines[1].rfind("Тип ячейки;" + Zelmar::CellTypeName(scenario_.cells[0].type) + ";", 0), 0u);
    EXPECT_EQ(lines[2].rfind("Дата регулировки;", 0), 0u);
    EXPECT_EQ(lines[3].rfind("ПГС 0;", 0), 0u);
    EXPECT_EQ(lines[6].rfind("Порог 2;", 0), 0u);
    auto words = [](const char* name, const zelmar::sim::RingSpec& ring) {
        const double period = ring.periodMinutes / 1440.0;
        return std::string(name) + ": записей " + std::to_string(ring.count) + ", самая старая — " +
               Arg(ring.first) + ", самая новая — " + Arg(ring.first + (ring.count - 1) * period);
    };
    EXPECT_EQ(lines[7], words("Часовой архив", scenario_.hour));
    EXPECT_EQ(lines[8], words("Минутный архив", scenario_.minute));
    EXPECT_EQ(sim_->RequestCount(0x33), 1u);
    // The clock was set, and the tool says so.
    EXPECT_NE(r.err.find("Часы прибора установлены: "), std::string::npos) << r.err;
    // The run followed the start-up order: its console went to the log.
    EXPECT_TRUE(test::FileExists(home_.Dir() + "/Log"));

    // A full ring says so.
    Use(test::WrappedHourRing());
    r = RunCli({"info"}, home_.Dir());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Часовой архив: записей 32768, самая старая — " +
                         Arg(scenario_.hour.first) + ", самая новая — "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("кольцо заполнено"), std::string::npos) << r.out;
}

TEST_F(CliProgram, ReadPrintsExactlyTheRecordsOfTheRangeEachReadOnce) {
    const TDateTime from = kEnd - 2.0 / 24, to = from + 30.0 / 1440;
    Ran r = RunCli({"read", "minute", Arg(from), Arg(to)}, home_.Dir());
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 32u) << r.out;
    EXPECT_EQ(lines[0], "idx;date;time;t;battery;pressure;c1;c2;c3;c4;evt;note");
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_EQ(Fields(lines[i])[1] + " " + Fields(lines[i])[2],
                  Arg(from + static_cast<double>(i - 1) / 1440))
            << lines[i];
    EXPECT_NE(r.err.find("Часы прибора установлены: "), std::string::npos) << r.err;
    for (const auto& [addr, n] : sim_->Counters().readsByAddress)
        EXPECT_EQ(n, 1u) << std::hex << addr;
}

// On a terminal the read's progress line tells the records read, the total and the time left.
TEST_F(CliProgram, TheProgressLineOfAReadTellsTheTimeLeft) {
    const TDateTime from = kEnd - 2.0 / 24, to = from + 30.0 / 1440;
    Ran r = RunCli({"read", "minute", Arg(from), Arg(to)}, home_.Dir(), nullptr, true);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Lines(r.out).size(), 32u) << r.out;
    EXPECT_NE(r.err.find(" 0 из 30 (0%)\x1b[K"), std::string::npos) << r.err;
    for (const char* step :
         {" 15 из 30 (50%), осталось ", " 30 из 30 (100%), осталось 0:00:00\x1b[K"})
        EXPECT_NE(r.err.find(step), std::string::npos) << step << "\n" << r.err;
}

TEST_F(CliProgram, ReadsOfRingsWithErasedAndBrokenSlotsWrappedOrEndingInTheLastSlot) {
    for (const test::TestRing& ring : {test::PlainHourRing(), test::WrappedHourRing(),
                                       test::NewestLastHourRing(), test::WrappedMinuteRing()}) {
        SCOPED_TRACE(ring.name);
        Use(ring);
        const int32_t newest = ring.Newest();
        const double period = ring.ring.periodMinutes / 1440.0;
        struct Case {
            const char* what;
            TDateTime from, to;
        } cases[] = {
            // The bounds walk reads eleven slots; the read itself hardly anything more.
            {"from the newest on", ring.DateOf(newest), ring.DateOf(newest) + 10 * period},
            {"over the erased and broken slots",
             ring.DateOf(ring.RecordOf(ring.ring.overrides[0].slot) - 4),
             ring.DateOf(ring.RecordOf(ring.ring.overrides[2].slot) + 4)},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            sim_->ResetCounters();
            Ran r = RunCli({"read", ring.hour ? "hour" : "minute", Arg(c.from), Arg(c.to)},
                           home_.Dir());
            ASSERT_EQ(r.code, 0) << r.err;
            const std::vector<test::ShownRecord> expected = test::Expected(ring, c.from, c.to);
            EXPECT_EQ(CsvRecords(r.out), expected) << r.out;
            if (c.from == ring.DateOf(newest)) {
                EXPECT_EQ(expected.size(), 1u);
                EXPECT_LE(ArchiveReads(ring.hour), 11u + 2u);
            }
        }
    }
}

TEST_F(CliProgram, AFailedReadPrintsWhatItReadAndExits1) {
    const test::TestRing ring = test::PlainHourRing();
    Use(ring);
    // The searches of this range never ask for slots 1510…1525: the walk fails there.
    sim_->RefuseReads({zelmar::sim::flash::HourSlotAddr(1510), 16 * 16, 1});
    const TDateTime from = ring.DateOf(1490), to = ring.DateOf(1560);
    Ran r = RunCli({"read", "hour", Arg(from), Arg(to)}, home_.Dir());
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(CsvRecords(r.out), test::Expected(ring, from, ring.DateOf(1509))) << r.out;
    EXPECT_NE(r.err.find("Чтение оборвалось на " + Arg(ring.DateOf(1509)) + ":"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("код ошибки 1"), std::string::npos) << r.err;
}

TEST_F(CliProgram, FlashAndClock) {
    Ran r = RunCli({"flash", "0x300000", "18"}, home_.Dir());
    ASSERT_EQ(r.code, 0) << r.err;
    // Two lines: sixteen bytes, then two.
    EXPECT_EQ(r.out.find('\n'), std::string("300000\t").size() + 16 * 3 - 1) << r.out;
    EXPECT_EQ(r.out.substr(r.out.find('\n') + 1, 7), "300010\t");
    EXPECT_EQ(r.out.size() - r.out.find('\n') - 1, std::string("300010\tAB CD\n").size());
    uint8_t first = 0;
    sim_->ModifyImage([&](zelmar::sim::FlashImage& im) { first = im.Byte(0x300000); });
    char expect[16];
    std::snprintf(expect, sizeof expect, "300000\t%02X ", first);
    EXPECT_EQ(r.out.rfind(expect, 0), 0u) << r.out;

    r = RunCli({"clock"}, home_.Dir());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.size(), std::string("dd.mm.yyyy hh:nn:ss\n").size()) << r.out;
    EXPECT_EQ(sim_->RequestCount(0x35), 1u);
}

TEST_F(CliProgram, ErrorsAndBadUsage) {
    Ran r = RunCli({"read", "hour", "yesterday", "today"}, home_.Dir());
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("Использование"), std::string::npos) << r.err;

    r = RunCli({"--port", "COM7", "clock"}, home_.Dir());
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("COM-порт c символическим именем \"COM7\" не представлен в системе!"),
              std::string::npos)
        << r.err;
    // The override is for one run: the configured port stays COM1.
    EXPECT_EQ(IniFile(home_.Dir() + "/config.ini").ReadString("COMPORT", "Порт", ""), "COM1");

    sim_->RefuseReads({0x300000, 16, 4});
    r = RunCli({"flash", "0x300000", "16"}, home_.Dir());
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("Прибор вернул код ошибки 4"), std::string::npos) << r.err;
}

TEST_F(CliProgram, AHomeThatCannotHoldTheSettingsFailsTheRun) {
    const std::string file = home_.Dir() + "/not-a-folder";
    test::WriteFile(file, "x");
    const std::string home = home_.Dir();
    ::setenv("ZELMAR_HOME", file.c_str(), 1);
    const std::vector<std::vector<std::string>> commands = {
        {"flash", "0x300000", "4"},
        {"read", "hour", Arg(kEnd - 0.5), Arg(kEnd)},
        {"clock"},
        {"info"},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0]);
        Ran r = RunCli(args, home);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("ZELMAR_HOME=\"" + file + "\" — не каталог"), std::string::npos)
            << r.err;
    }
    EXPECT_EQ(sim_->Counters().frames, 0u);  // nothing was asked of the instrument

    // A settings file that cannot be written is reported at the end and fails the run too.
    const std::string other = test::MakeTempDir("cli-home");
    std::filesystem::create_directory(other + "/config.ini");
    ::setenv("ZELMAR_HOME", other.c_str(), 1);
    Ran r = RunCli({"clock"}, home);
    ::setenv("ZELMAR_HOME", home.c_str(), 1);
    std::filesystem::remove_all(other);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("Ошибка записи файла настроек " + other + "/config.ini"),
              std::string::npos)
        << r.err;
}

TEST_F(CliProgram, HelpNamesExitCodesEnvironmentFilesAndTheClock) {
    Ran r = RunCli({"--help"}, home_.Dir());
    ASSERT_EQ(r.code, 0);
    for (const std::string& part :
         {std::string("Коды завершения"), std::string("130"), std::string("ZELMAR_HOME"),
          std::string("ZELMAR_PORTS_DIR"), std::string("config.ini"),
          std::string("MyCommPortsSetings.ini"), std::string("количество_повторов_запроса"),
          std::string("конец_ответа_по_длине_кадра"),
          Format("по\n                          умолчанию %d", MasterSlaveIOSettings{}.retryCount),
          std::string("Часы прибора установлены")})
        EXPECT_NE(r.out.find(part), std::string::npos) << part;
}

TEST_F(CliProgram, CtrlCPrintsTheRecordsReadWithoutAGapAndWhereTheReadStopped) {
    const zelmar::sim::RingSpec& ring = scenario_.minute;
    const TDateTime from = ring.first, to = ring.first + (ring.count - 1) / 1440.0;
    Ran r = RunCli({"read", "minute", Arg(from), Arg(to)}, home_.Dir(), [&](pid_t pid) {
        // The initialisation and the searches take well under 150 requests; the instrument
        // then answers the walk of the day's 1440 records slowly, so the signal comes in the
        // middle of it.
        ASSERT_TRUE(sim_->WaitForFrames(150, std::chrono::seconds(60)));
        sim_->SetLatencyMs(100);
        ASSERT_TRUE(sim_->WaitForFrames(170, std::chrono::seconds(60)));
        ::kill(pid, SIGINT);
    });
    EXPECT_EQ(r.code, 130) << r.err;
    EXPECT_NE(r.err.find("Прервано пользователем."), std::string::npos) << r.err;
    // The records from the start of the range, minute after minute, and nothing after a gap.
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_GT(lines.size(), 20u) << r.out;
    ASSERT_LT(lines.size(), 1441u) << r.out;
    for (size_t i = 1; i < lines.size(); ++i)
        ASSERT_EQ(Fields(lines[i])[1] + " " + Fields(lines[i])[2],
                  Arg(from + static_cast<double>(i - 1) / 1440))
            << lines[i];
    const std::vector<std::string> last = Fields(lines.back());
    EXPECT_NE(r.err.find("Чтение прервано на " + last[1] + " " + last[2] + ":"), std::string::npos)
        << r.err;
    const uint64_t frames = sim_->Counters().frames;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(sim_->Counters().frames, frames);  // nothing is asked any more
    IniFile ini(home_.Dir() + "/config.ini");
    EXPECT_EQ(ini.ReadString("COMPORT", "Порт", ""), "COM1");  // the settings were written back
    EXPECT_TRUE(ini.ValueExists("Трансфер", "приоритет_второго_потока"));
    // The port was closed: another program may open it now.
    my::RS232::Port port;
    EXPECT_NO_THROW(port.Open());
}

TEST_F(CliProgram, PortsListsTheBoundPorts) {
    Ran r = RunCli({"ports"}, home_.Dir());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "COM1\t" + sim_->SlavePath() + "\n");
}

}  // namespace
