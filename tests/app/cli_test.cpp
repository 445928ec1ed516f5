#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
#include "store/records_csv.h"
#include "store/sqlite_db.h"
#include "support/archive_images.h"
#include "support/serial_fixture.h"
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
        {{"instruments"}, true, cli::Command::Instruments},
        {{"--offline", "read", "hour", "11.12.2026 10:00", "11.12.2026 11:00"},
         true,
         cli::Command::Read},
        {{"--offline", "--instrument", "AB12", "--csv", "read", "hour", "11.12.2026 10:00",
          "11.12.2026 11:00"},
         true,
         cli::Command::Read},
        {{"read", "minute", "11.12.2026 10:00", "11.12.2026 11:00", "--csv", "out.csv"},
         true,
         cli::Command::Read},
        {{"--instrument", "AB12", "read", "hour", "11.12.2026 10:00", "11.12.2026 11:00"},
         false,
         cli::Command::Read},
        {{"--offline", "--port", "COM1", "read", "hour", "11.12.2026 10:00", "11.12.2026 11:00"},
         false,
         cli::Command::Read},
        {{"--offline", "clock"}, false, cli::Command::Clock},
        {{"--csv", "info"}, false, cli::Command::Info},
        {{"--offline", "--instrument"}, false, cli::Command::Help},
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
    // A range's errors in words that say what is wrong.
    struct Said {
        std::vector<std::string> args;
        std::string error;
    } said[] = {
        {{"read", "hour", "31.02.2026 10:00", "11.12.2026 11:00"},
         "Некорректный интервал \"31.02.2026 10:00\" - \"11.12.2026 11:00\": даты 31.02.2026 нет "
         "в календаре."},
        {{"read", "hour", "11.12.2026 10:00", "11.12.2026 24:00"},
         "Некорректный интервал \"11.12.2026 10:00\" - \"11.12.2026 24:00\": времени 24:00 не "
         "бывает."},
        {{"read", "hour", "11.12.2026 10", "11.12.2026 11:00"},
         "Некорректный интервал \"11.12.2026 10\" - \"11.12.2026 11:00\": нужно \"дд.мм.гггг "
         "чч:мм\"."},
        {{"read", "hour", "11.12.2026 11:00", "11.12.2026 10:59"},
         "Интервал \"11.12.2026 11:00\" - \"11.12.2026 10:59\" задан наоборот: его начало позже "
         "конца."},
    };
    for (const Said& c : said) {
        cli::Options o;
        std::string err;
        EXPECT_FALSE(cli::ParseOptions(c.args, o, err));
        EXPECT_EQ(err, c.error);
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
    // A word after --csv is its file unless it is the command, an archive or a date-time.
    struct Csv {
        std::vector<std::string> args;
        std::string file;
    } csv[] = {
        {{"--csv", "read", "hour", "01.03.2013 08:00", "01.03.2013 09:00"}, ""},
        {{"read", "hour", "--csv", "01.03.2013 08:00", "01.03.2013 09:00"}, ""},
        {{"--csv", "-", "read", "hour", "01.03.2013 08:00", "01.03.2013 09:00"}, ""},
        {{"--csv", "a.csv", "read", "hour", "01.03.2013 08:00", "01.03.2013 09:00"}, "a.csv"},
        {{"read", "hour", "01.03.2013 08:00", "01.03.2013 09:00", "--csv=read"}, "read"},
    };
    for (const Csv& c : csv) {
        cli::Options co;
        ASSERT_TRUE(cli::ParseOptions(c.args, co, err)) << err;
        EXPECT_TRUE(co.csv);
        EXPECT_EQ(co.csvFile, c.file);
        EXPECT_EQ(co.to, EncodeDateTime(2013, 3, 1, 9, 0));
    }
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
    // The same as RFC 4180 CSV: commas, CRLF, ISO 8601, a field with a comma quoted.
    EXPECT_EQ(Zelmar::Store::RecordsCsv(map, EncodeDateTime(2013, 3, 12, 10, 0),
                                        EncodeDateTime(2013, 3, 12, 10, 59),
                                        Zelmar::Store::ArchiveKind::Minute),
              "slot,date_time,t,pressure,c1,c2,c3,c4,evt,events,note\r\n"
              "7,2013-03-12T10:05:00,21,0.97,20.89,0,0,0,17,"
              "включение питания; низкое напряжение аккумулятора,\r\n"
              "8,2013-03-12T10:05:00,0,0.97,20.89,0,0,0,17,"
              "включение питания; низкое напряжение аккумулятора,"
              "\"дата не читается, взята у предыдущей записи\"\r\n");
    EXPECT_EQ(Zelmar::Store::CsvField("a \"b\", c"), "\"a \"\"b\"\", c\"");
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

TEST(CliOutput, WhatTheStoreHoldsInWords) {
    const TDateTime day = EncodeDateTime(2026, 12, 11, 0, 0);
    auto at = [&](int h, int m) { return day + h / 24.0 + m / 1440.0; };
    using P = Zelmar::Store::StoredPiece;
    struct Case {
        std::vector<P> pieces;
        std::string text;
    } cases[] = {
        {{}, "записей нет"},
        {{P{at(9, 0), at(9, 20), 21}},
         "21 запись без пропусков: 11.12.2026 09:00 … 11.12.2026 09:20 (21 запись)"},
        {{P{at(1, 0), at(1, 0), 1}, P{at(9, 0), at(9, 4), 5}, P{at(10, 0), at(10, 1), 2},
          P{at(11, 0), at(11, 2), 3}, P{at(12, 0), at(12, 0), 1}},
         "12 записей с 11.12.2026 01:00 по 11.12.2026 12:00 с пропусками, отрезков без пропусков "
         "5: 11.12.2026 09:00 … 11.12.2026 09:04 (5 записей); 11.12.2026 10:00 … 11.12.2026 "
         "10:01 (2 записи); 11.12.2026 11:00 … 11.12.2026 11:02 (3 записи) и ещё 2 отрезка (2 "
         "записи)"},
    };
    for (const Case& c : cases) {
        Zelmar::Store::StoredArchive a;
        for (const P& p : c.pieces) a.records += p.records;
        a.pieces = c.pieces;
        EXPECT_EQ(cli::StoredSpanText(a), c.text);
    }
    // All of them when the limit allows, the single records too.
    EXPECT_EQ(cli::PiecesText(cases[2].pieces, 10),
              "11.12.2026 01:00 (1 запись); 11.12.2026 09:00 … 11.12.2026 09:04 (5 записей); "
              "11.12.2026 10:00 … 11.12.2026 10:01 (2 записи); 11.12.2026 11:00 … 11.12.2026 "
              "11:02 (3 записи); 11.12.2026 12:00 (1 запись)");
}

struct Ran {
    int code = -1;
    std::string out, err;
};

// How the program's process differs from a plain run.
struct Child {
    std::string stdoutPath;        // its standard output instead of out.txt ("/dev/full")
    int stdoutFd = -1;             // or this descriptor (a pipe's end)
    bool withoutOverride = false;  // file modes hold for it even when the tests run as root
    rlim_t fileSizeLimit = RLIM_INFINITY;
};

// Runs the program; `during` (if given) is called with its pid while it runs. With
// `terminal`, its stderr is a terminal and `err` is all that the terminal was sent.
Ran RunCli(const std::vector<std::string>& args, const std::string& dir,
           const std::function<void(pid_t)>& during = nullptr, bool terminal = false,
           const Child& child = {}) {
    std::vector<std::string> all = {ZELMAR_CLI_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string outPath = dir + "/out.txt", errPath = dir + "/err.txt";
    const std::string stdoutPath = child.stdoutPath.empty() ? outPath : child.stdoutPath;
    Ran r;
    Terminal tty;
    if (terminal && ((tty = OpenTerminal()).slave < 0)) return r;
    // Only async-signal-safe calls between fork and exec: the simulator's thread runs here.
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = child.stdoutFd >= 0
                            ? child.stdoutFd
                            : ::open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err =
            terminal ? tty.slave : ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0)
            ::_exit(126);
        if (child.withoutOverride)
            for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
                ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);  // refused unless root: nothing to drop
        if (child.fileSizeLimit != RLIM_INFINITY) {
            const rlimit limit{child.fileSizeLimit, child.fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::execve(ZELMAR_CLI_PATH, argv.data(), environ);
        ::_exit(127);
    }
    if (terminal) ::close(tty.slave);
    if (pid > 0) {
        if (during) during(pid);
        // Read as it comes, so that a full terminal never holds the program up; the end of the
        // program's stderr reads as an error.
        char buf[4096];
        for (ssize_t n; terminal && (n = ::read(tty.master, buf, sizeof buf)) > 0;)
            r.err.append(buf, static_cast<size_t>(n));
        int status = 0;
        ::waitpid(pid, &status, 0);
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (child.stdoutPath.empty() && child.stdoutFd < 0) r.out = test::ReadFile(outPath);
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
                // The bounds walk, the read, and for an instrument the archive store knows one
                // look at the oldest record it kept.
                EXPECT_LE(ArchiveReads(ring.hour), 11u + 2u + 1u);
            }
        }
    }
}

// After a failure read prints every record of the range it read, in order: the walk's up to
// the failure and the search's beyond it, each as the instrument has it; stderr names what is
// missing. The instrument's refusal is an answer: it ends the read at once.
TEST_F(CliProgram, AFailedReadPrintsEveryRecordItReadAndNamesTheGaps) {
    const test::TestRing ring = test::PlainHourRing();
    Use(ring);
    // The searches of this range never ask for slots 1510…1525: the walk fails there.
    sim_->RefuseReads({zelmar::sim::flash::HourSlotAddr(1510), 16 * 16, 1});
    const TDateTime from = ring.DateOf(1490), to = ring.DateOf(1560);
    Ran r = RunCli({"read", "hour", Arg(from), Arg(to)}, home_.Dir());
    EXPECT_EQ(r.code, 1);
    const std::vector<test::ShownRecord> shown = CsvRecords(r.out);
    const std::vector<test::ShownRecord> all = test::Expected(ring, from, to);
    const std::vector<test::ShownRecord> walked = test::Expected(ring, from, ring.DateOf(1509));
    ASSERT_GT(shown.size(), walked.size()) << r.out;
    EXPECT_TRUE(std::equal(walked.begin(), walked.end(), shown.begin())) << r.out;
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_NE(std::find(all.begin(), all.end(), shown[i]), all.end()) << r.out;
        if (i > 0) {
            EXPECT_LE(shown[i - 1].minute, shown[i].minute);
        }
    }
    EXPECT_EQ(shown.back(), all.back());  // the search for the range's end read it
    for (const std::string& part :
         {std::string("Чтение оборвалось: выведены все считанные записи диапазона ("),
          " — между записью " + Arg(ring.DateOf(1509)) + " и записью ",
          std::string("код ошибки 1")})
        EXPECT_NE(r.err.find(part), std::string::npos) << part << "\n" << r.err;
    EXPECT_LE(sim_->ReadCount(zelmar::sim::flash::HourSlotAddr(1510)), 2u);  // a pair, then one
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
    // A reversed range is an error of input, found before any connection.
    r = RunCli({"read", "hour", Arg(kEnd), Arg(kEnd - 1)}, home_.Dir());
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("задан наоборот"), std::string::npos) << r.err;
    EXPECT_EQ(sim_->Counters().frames, 0u);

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
    const std::string said = "Ошибка записи файла настроек " + other + "/config.ini";
    const size_t at = r.err.find(said);
    EXPECT_NE(at, std::string::npos) << r.err;
    // Once, in the user's words: no second line of the same, no place in the source.
    EXPECT_EQ(r.err.find(said, at + 1), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(".cpp"), std::string::npos) << r.err;
}

// An instrument cleared of its records: info shows the contexts and "записей 0", read prints
// nothing and says so.
TEST_F(CliProgram, AnInstrumentWithEmptyArchivesCanBeLookedAt) {
    zelmar::sim::Scenario empty;
    ASSERT_TRUE(zelmar::sim::ScenarioByName("empty", kEnd, empty));
    const zelmar::sim::FlashImage image = zelmar::sim::BuildImage(empty);
    sim_->ModifyImage([&](zelmar::sim::FlashImage& im) { im = image; });
    Ran r = RunCli({"info"}, home_.Dir());
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 9u) << r.out;
    EXPECT_EQ(lines[1].rfind("Тип ячейки;" + Zelmar::CellTypeName(empty.cells[0].type) + ";", 0),
              0u);
    EXPECT_EQ(lines[7], "Часовой архив: записей 0");
    EXPECT_EQ(lines[8], "Минутный архив: записей 0");
    for (const char* archive : {"hour", "minute"}) {
        SCOPED_TRACE(archive);
        r = RunCli({"read", archive, Arg(kEnd - 1), Arg(kEnd)}, home_.Dir());
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("истории нет записей: архив прибора пуст."), std::string::npos)
            << r.err;
    }
}

TEST_F(CliProgram, HelpNamesExitCodesEnvironmentFilesAndTheClock) {
    Ran r = RunCli({"--help"}, home_.Dir());
    ASSERT_EQ(r.code, 0);
    for (const std::string& part :
         {std::string("Коды завершения"),
          std::string("130"),
          std::string("ZELMAR_HOME"),
          std::string("ZELMAR_PORTS_DIR"),
          std::string("config.ini"),
          std::string("MyCommPortsSetings.ini"),
          std::string("количество_повторов_запроса"),
          std::string("конец_ответа_по_длине_кадра"),
          Format("по\n                          умолчанию %d", MasterSlaveIOSettings{}.retryCount),
          std::string("Часы прибора установлены"),
          std::string("archive.db"),
          std::string("--offline"),
          std::string("--instrument КЛЮЧ"),
          std::string("--csv [ФАЙЛ]"),
          std::string("RFC 4180"),
          std::string("  instruments\n"),
          std::string("--port ПОРТ"),
          std::string("/dev/serial/by-id/"),
          std::string("XDG_CONFIG_HOME"),
          std::string("ZELMAR_DEVICE_ROOT"),
          std::string("~/.config/zelmar"),
          std::string("~/.local/share/zelmar"),
          "каталог настроек  " + home_.Dir() + "/\n",
          "каталог данных    " + home_.Dir() + "/\n"})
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

// The COMn of the ports folder with where they lead, then the adapters found by themselves
// with what they are; with none at all, the user hears where the program looked.
TEST_F(CliProgram, PortsListsTheBoundPortsAndTheAdaptersFound) {
    using test::SerialFixture;
    SerialFixture devices;
    test::ScopedEnv root("ZELMAR_DEVICE_ROOT", devices.Root().c_str());
    Ran r = RunCli({"ports"}, home_.Dir());
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string dev = devices.Root() + "/dev/";
    EXPECT_EQ(r.out, "COM1\t" + sim_->SlavePath() + "\n" + devices.FtdiById() + "\t/dev/ttyUSB0\t" +
                         SerialFixture::kFtdiText + "\n" + dev + "ttyACM0\t/dev/ttyACM0\t" +
                         SerialFixture::kArduinoText + "\n" + dev + "ttyUSB1\t/dev/ttyUSB1\n" +
                         dev + "ttyS0\t/dev/ttyS0\t" + SerialFixture::kUartText + "\n");
    EXPECT_EQ(r.err, "");

    sim_->Stop();
    test::ScopedEnv noDevices("ZELMAR_DEVICE_ROOT", test::MakeTempDir("no-devices").c_str());
    r = RunCli({"ports"}, home_.Dir());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(
        r.err.rfind("Портов нет: в папке портов " + home_.Dir() + "/ нет ссылок COM1…COM19", 0), 0u)
        << r.err;
}

// An adapter pulled out in the middle of a read: the read ends at once, prints what it read
// and says the adapter is gone; the next run finds it again once it is back.
TEST_F(CliProgram, AnAdapterPulledOutEndsTheReadWithWhatItReadAndIsFoundAgain) {
    const zelmar::sim::RingSpec& ring = scenario_.minute;
    const TDateTime from = ring.first, to = ring.first + (ring.count - 1) / 1440.0;
    std::string device;
    Ran r = RunCli({"read", "minute", Arg(from), Arg(to)}, home_.Dir(), [&](pid_t) {
        // As for Ctrl+C: the adapter goes in the middle of the slow walk of the records.
        ASSERT_TRUE(sim_->WaitForFrames(150, std::chrono::seconds(60)));
        sim_->SetLatencyMs(100);
        ASSERT_TRUE(sim_->WaitForFrames(170, std::chrono::seconds(60)));
        device = sim_->SlavePath();
        sim_->Vanish();
    });
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("Адаптер порта COM1 (" + device + ") отключён: устройство пропало ("),
              std::string::npos)
        << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_GT(lines.size(), 20u) << r.out;
    EXPECT_EQ(Fields(lines[1])[1] + " " + Fields(lines[1])[2], Arg(from));

    sim_->SetLatencyMs(0);
    sim_->Rebind();
    r = RunCli({"clock"}, home_.Dir());
    EXPECT_EQ(r.code, 0) << r.err;
}

// --- The archive store: what was read is kept in archive.db beside the settings.

class CliStore : public CliProgram {
protected:
    std::string Db() const { return home_.Dir() + "/archive.db"; }

    // A range of the realistic minute ring: records 1320…1350 in slots 1320…1350.
    const TDateTime from_ = kEnd - 2.0 / 24, to_ = from_ + 30.0 / 1440;
    std::vector<std::string> ReadArgs(const std::vector<std::string>& options = {}) const {
        std::vector<std::string> a = options;
        for (const std::string& w :
             {std::string("read"), std::string("minute"), Arg(from_), Arg(to_)})
            a.push_back(w);
        return a;
    }
    // Requests for the slots of that range since the counters were reset.
    uint64_t RangeReads() const {
        uint64_t n = 0;
        for (int32_t slot = 1319; slot <= 1351; ++slot)
            n += sim_->ReadCount(zelmar::sim::flash::MinuteSlotAddr(slot));
        return n;
    }
    // Minute records of [from, to] in the store now (0 while there is none to read).
    int64_t StoredMinutes(TDateTime from, TDateTime to) const {
        try {
            my::Sqlite::Database db =
                my::Sqlite::Database::Open(Db(), false, my::Sqlite::Database::Access::ReadOnly);
            return db.QueryInt(Format("SELECT count(*) FROM record WHERE archive=1 AND minute "
                                      "BETWEEN %lld AND %lld",
                                      static_cast<long long>(std::llround(from * 1440)),
                                      static_cast<long long>(std::llround(to * 1440)))
                                   .c_str());
        } catch (const MyExceptionPtr&) {
            return 0;
        }
    }
    static size_t Count(const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }
};

TEST_F(CliStore, ASecondReadAsksNothingAndTheStoreIsReadWithoutAPort) {
    const Ran first = RunCli(ReadArgs(), home_.Dir());
    ASSERT_EQ(first.code, 0) << first.err;
    ASSERT_EQ(Lines(first.out).size(), 32u) << first.out;
    const Ran csv = RunCli(ReadArgs({"--csv"}), home_.Dir());
    ASSERT_EQ(csv.code, 0) << csv.err;

    sim_->ResetCounters();
    const Ran again = RunCli(ReadArgs(), home_.Dir());
    ASSERT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(again.out, first.out);
    EXPECT_EQ(RangeReads(), 0u);
    // The initialisation: the bounds walk and one look at the oldest record kept.
    EXPECT_LE(ArchiveReads(false), 12u);

    // RFC 4180: a header, CRLF, commas, ISO 8601 date-times, a decimal point.
    const std::vector<std::string> rows = Lines(csv.out);
    ASSERT_EQ(rows.size(), 32u) << csv.out;
    EXPECT_EQ(rows[0], "slot,date_time,t,pressure,c1,c2,c3,c4,evt,events,note\r");
    const std::vector<std::string> f = Fields(Lines(first.out)[1]);
    EXPECT_EQ(rows[1].rfind(f[0] + "," + FormatDateTime("yyyy-mm-dd", from_) + "T" +
                                FormatDateTime("hh:nn", from_) + ":00," + f[3] + "," + f[5] + "," +
                                f[6] + ",",
                            0),
              0u)
        << rows[1];
    for (const std::string& row : rows) EXPECT_EQ(row.back(), '\r') << row;

    // Without the instrument and without any port.
    sim_->Stop();
    const std::string noPorts = test::MakeTempDir("no-ports");
    ::setenv("ZELMAR_PORTS_DIR", noPorts.c_str(), 1);
    const Ran offline = RunCli(ReadArgs({"--offline"}), home_.Dir());
    ASSERT_EQ(offline.code, 0) << offline.err;
    EXPECT_EQ(offline.out, first.out);
    EXPECT_NE(offline.err.find("Записи из хранилища " + Db() + ": прибор "), std::string::npos)
        << offline.err;
    const Ran offlineCsv = RunCli(ReadArgs({"--offline", "--csv"}), home_.Dir());
    ASSERT_EQ(offlineCsv.code, 0) << offlineCsv.err;
    EXPECT_EQ(offlineCsv.out, csv.out);
    const std::string file = home_.Dir() + "/out.csv";
    const Ran toFile = RunCli(ReadArgs({"--offline", "--csv", file}), home_.Dir());
    ASSERT_EQ(toFile.code, 0) << toFile.err;
    EXPECT_EQ(toFile.out, "");
    EXPECT_EQ(test::ReadFile(file), csv.out);
    EXPECT_NE(toFile.err.find("CSV (31 запись) записан в " + file), std::string::npos)
        << toFile.err;
    // A target that is no regular file is written as it is, and its failure is said.
    const Ran toStdout = RunCli(ReadArgs({"--offline", "--csv", "/dev/stdout"}), home_.Dir());
    ASSERT_EQ(toStdout.code, 0) << toStdout.err;
    EXPECT_EQ(toStdout.out, csv.out);
    const Ran toFull = RunCli(ReadArgs({"--offline", "--csv", "/dev/full"}), home_.Dir());
    EXPECT_EQ(toFull.code, 1);
    EXPECT_NE(toFull.err.find("Не удалось записать CSV в /dev/full: "), std::string::npos)
        << toFull.err;

    const Ran list = RunCli({"instruments"}, home_.Dir());
    ASSERT_EQ(list.code, 0) << list.err;
    EXPECT_EQ(Count(list.out, "Прибор "), 1u) << list.out;
    EXPECT_NE(list.out.find("подключений 3"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("  ячейка 1: " + Zelmar::CellTypeName(scenario_.cells[0].type) +
                            ", регулировка " +
                            FormatDateTime("dd.mm.yyyy hh:nn", scenario_.cells[0].calibrated)),
              std::string::npos)
        << list.out;
    // The minute archive's pieces: one holds the range read (with the search's neighbours).
    const std::string minuteLine = list.out.substr(list.out.find("минутный архив: "));
    const std::string dots = " … ";
    bool covered = false;
    for (size_t at = minuteLine.find(dots); at != std::string::npos && at >= 16;
         at = minuteLine.find(dots, at + 1)) {
        TDateTime first = 0, last = 0;
        if (cli::ParseDateTimeArg(minuteLine.substr(at - 16, 16), first) &&
            cli::ParseDateTimeArg(minuteLine.substr(at + dots.size(), 16), last))
            covered = covered || (first <= from_ && last >= to_ - 1e-9);
    }
    EXPECT_TRUE(covered) << list.out;

    const Ran unknown = RunCli(ReadArgs({"--offline", "--instrument", "NOPE"}), home_.Dir());
    EXPECT_EQ(unknown.code, 1);
    EXPECT_NE(unknown.err.find("В хранилище архива нет прибора \"NOPE\""), std::string::npos)
        << unknown.err;
    std::filesystem::remove_all(noPorts);
}

TEST_F(CliStore, TwoProgramsUseTheStoreAtOnce) {
    const Ran alone = RunCli(ReadArgs(), home_.Dir());
    ASSERT_EQ(alone.code, 0) << alone.err;
    std::filesystem::remove(Db());
    // The same instrument's image on a second port, read by a second copy at the same time.
    zelmar::sim::SimulatorOptions second;
    second.portName = "COM2";
    zelmar::sim::Simulator other(zelmar::sim::BuildImage(scenario_), second);
    other.Start();
    const TDateTime otherFrom = kEnd - 5.0 / 24, otherTo = otherFrom + 20.0 / 1440;
    Ran a, b;
    const std::string bDir = test::MakeTempDir("second-copy");
    a = RunCli(ReadArgs(), home_.Dir(), [&](pid_t) {
        b = RunCli({"--port", "COM2", "read", "minute", Arg(otherFrom), Arg(otherTo)}, bDir);
    });
    std::filesystem::remove_all(bDir);
    ASSERT_EQ(a.code, 0) << a.err;
    ASSERT_EQ(b.code, 0) << b.err;
    EXPECT_EQ(a.out, alone.out);
    EXPECT_EQ(Lines(b.out).size(), 22u) << b.out;
    // Both went into the store.
    EXPECT_EQ(RunCli(ReadArgs({"--offline"}), home_.Dir()).out, alone.out);
    EXPECT_EQ(
        RunCli({"--offline", "read", "minute", Arg(otherFrom), Arg(otherTo)}, home_.Dir()).out,
        b.out);

    // A copy that holds the store for writing all the while: the read waits briefly and goes
    // on without the store.
    {
        my::Sqlite::Database holder = my::Sqlite::Database::Open(Db(), false);
        my::Sqlite::Transaction writing(holder);
        const Ran held = RunCli(ReadArgs(), home_.Dir());
        ASSERT_EQ(held.code, 0) << held.err;
        EXPECT_EQ(held.out, alone.out);
        EXPECT_NE(held.err.find("Хранилище архива " + Db() + " занято другой копией программы"),
                  std::string::npos)
            << held.err;
    }
}

TEST_F(CliStore, ADamagedStoreIsMovedAsideAndTheReadGoesOn) {
    test::WriteFile(Db(), "SQLite format 3 — нет, просто текст");
    const Ran r = RunCli(ReadArgs(), home_.Dir());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Lines(r.out).size(), 32u);
    const size_t at = r.err.find("Файл хранилища архива " + Db() + " повреждён");
    ASSERT_NE(at, std::string::npos) << r.err;
    std::string aside;
    for (const auto& e : std::filesystem::directory_iterator(home_.Dir()))
        if (e.path().filename().string().rfind("archive.db.damaged-", 0) == 0)
            aside = e.path().string();
    ASSERT_FALSE(aside.empty());
    EXPECT_NE(r.err.find("сохранён как " + aside, at), std::string::npos) << r.err;
    EXPECT_EQ(test::ReadFile(aside), "SQLite format 3 — нет, просто текст");
    // The new store holds this read.
    const Ran offline = RunCli(ReadArgs({"--offline"}), home_.Dir());
    ASSERT_EQ(offline.code, 0) << offline.err;
    EXPECT_EQ(offline.out, r.out);

    // A command that only reads the store moves a damaged file aside too, but starts none.
    test::WriteFile(Db(), "снова не база");
    for (const std::vector<std::string>& args : {ReadArgs({"--offline"}), {"instruments"}}) {
        const Ran reading = RunCli(args, home_.Dir());
        EXPECT_EQ(reading.code, 1) << reading.err;
        EXPECT_EQ(reading.out, "");
        EXPECT_FALSE(std::filesystem::exists(Db()));
        if (args[0] == "instruments") {
            EXPECT_NE(reading.err.find("Хранилища архива " + Db() + " ещё нет"), std::string::npos)
                << reading.err;
            continue;
        }
        EXPECT_NE(reading.err.find("Файл хранилища архива " + Db() + " повреждён"),
                  std::string::npos)
            << reading.err;
        EXPECT_EQ(reading.err.find("начато новое"), std::string::npos) << reading.err;
        EXPECT_NE(reading.err.find("Хранилища архива " + Db() + " больше нет"), std::string::npos)
            << reading.err;
    }
    // Each damaged file moved aside (with SQLite's files that were beside it).
    size_t damaged = 0;
    for (const auto& e : std::filesystem::directory_iterator(home_.Dir())) {
        const std::string name = e.path().filename().string();
        damaged += name.rfind("archive.db.damaged-", 0) == 0 &&
                   name.find("-wal") == std::string::npos && name.find("-shm") == std::string::npos;
    }
    EXPECT_EQ(damaged, 2u);
}

TEST_F(CliStore, AReadOnlyStoreIsReadAndSaysSoOnce) {
    const Ran first = RunCli(ReadArgs(), home_.Dir());
    ASSERT_EQ(first.code, 0) << first.err;
    {
        // Write version 3 in the file's header: SQLite opens it for reading only, for anyone.
        std::fstream f(Db(), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(18);
        f.put('\x03');
    }
    sim_->ResetCounters();
    const Ran r = RunCli(ReadArgs(), home_.Dir());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, first.out);
    EXPECT_EQ(Count(r.err, "доступно только для чтения"), 1u) << r.err;
    EXPECT_EQ(RangeReads(), 0u);  // what it holds still spares the requests
    const Ran offline = RunCli(ReadArgs({"--offline"}), home_.Dir());
    EXPECT_EQ(offline.code, 0) << offline.err;
    EXPECT_EQ(offline.out, first.out);
}

// What the program has read is in the store within about a second, not only every 200
// records: killed early in a slow read, it leaves the records it read.
TEST_F(CliStore, AReadKilledEarlyLeavesWhatItReadInTheStore) {
    const zelmar::sim::RingSpec& ring = scenario_.minute;
    const TDateTime from = ring.first, to = ring.first + (ring.count - 1) / 1440.0;
    const std::vector<std::string> args = {"read", "minute", Arg(from), Arg(to)};
    int64_t stored = 0;
    uint64_t walked = 0;
    const Ran killed = RunCli(args, home_.Dir(), [&](pid_t pid) {
        // The initialisation and the searches take well under 150 requests; the walk of the
        // day's records then goes slowly.
        ASSERT_TRUE(sim_->WaitForFrames(150, std::chrono::seconds(60)));
        sim_->SetLatencyMs(40);
        const uint64_t walkFrom = sim_->Counters().frames;
        EXPECT_TRUE(test::WaitUntil(
            [&] {
                stored = StoredMinutes(from, to);
                return stored >= 5;
            },
            std::chrono::seconds(60)));
        walked = sim_->Counters().frames - walkFrom;
        ::kill(pid, SIGKILL);
    });
    EXPECT_EQ(killed.code, 128 + SIGKILL);
    EXPECT_LT(walked, 200u);  // stored before a batch of 200 was full
    sim_->SetLatencyMs(0);
    const Ran kept = RunCli({"--offline", "read", "minute", Arg(from), Arg(to)}, home_.Dir());
    ASSERT_EQ(kept.code, 0) << kept.err;
    EXPECT_EQ(kept.err.find("повреждён"), std::string::npos) << kept.err;
    const Ran whole = RunCli(args, home_.Dir());
    ASSERT_EQ(whole.code, 0) << whole.err;
    // Every record kept is as the instrument has it.
    const std::vector<std::string> keptLines = Lines(kept.out), all = Lines(whole.out);
    ASSERT_EQ(all.size(), 1441u);
    EXPECT_GE(static_cast<int64_t>(keptLines.size()), stored + 1);
    for (size_t i = 1; i < keptLines.size(); ++i)
        EXPECT_NE(std::find(all.begin(), all.end(), keptLines[i]), all.end()) << keptLines[i];
}

// "read … | head -3": the reader goes after three lines. That is a normal end: no message, exit
// 0, and the whole read is in the store.
TEST_F(CliStore, AReaderThatGoesEarlyEndsTheOutputQuietlyAndTheReadIsStored) {
    const zelmar::sim::RingSpec& ring = scenario_.minute;
    const TDateTime from = ring.first, to = ring.first + (ring.count - 1) / 1440.0;
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    Child child;
    child.stdoutFd = fds[1];
    std::string head;
    // The day's records are more than a pipe holds: the program is still writing when the
    // reader goes.
    const Ran r = RunCli(
        {"read", "minute", Arg(from), Arg(to)}, home_.Dir(),
        [&](pid_t) {
            ::close(fds[1]);
            char c = 0;
            while (Count(head, "\n") < 3 && ::read(fds[0], &c, 1) == 1) head += c;
            ::close(fds[0]);
        },
        false, child);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Lines(head).size(), 3u) << head;
    EXPECT_EQ(r.err.find("Не удалось"), std::string::npos) << r.err;
    const Ran kept = RunCli({"--offline", "read", "minute", Arg(from), Arg(to)}, home_.Dir());
    ASSERT_EQ(kept.code, 0) << kept.err;
    EXPECT_EQ(Lines(kept.out).size(), 1441u);
    EXPECT_EQ(kept.out.rfind(head, 0), 0u);
}

// Any other output that cannot be written fails the run with its reason, also under a
// file-size limit (no death by signal), and /dev/full stays what it is.
TEST_F(CliStore, AnOutputThatCannotBeWrittenFailsTheRun) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        Child child;
        std::string error;
    };
    Child full, plain, limited;
    full.stdoutPath = "/dev/full";
    limited.fileSizeLimit = 1024;  // less than the range's records
    const Case cases[] = {
        {"stdout on /dev/full", {}, full, "Не удалось записать вывод: "},
        {"--csv /dev/full", {"--csv", "/dev/full"}, plain, "Не удалось записать CSV в /dev/full: "},
        {"under a file-size limit", {}, limited, "Не удалось записать вывод: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Ran r = RunCli(ReadArgs(c.options), home_.Dir(), nullptr, false, c.child);
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        struct stat st {};
        ASSERT_EQ(::stat("/dev/full", &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
}

// The commands that only read the store read it in a folder that cannot be written.
TEST_F(CliStore, AStoreInAFolderThatCannotBeWrittenIsRead) {
    const Ran first = RunCli(ReadArgs(), home_.Dir());
    ASSERT_EQ(first.code, 0) << first.err;
    ASSERT_FALSE(test::FileExists(Db() + "-wal"));  // closed: SQLite's files beside it are gone
    Child child;
    child.withoutOverride = true;
    ASSERT_EQ(::chmod(home_.Dir().c_str(), 0555), 0);
    const Ran offline = RunCli(ReadArgs({"--offline"}), home_.Dir(), nullptr, false, child);
    const Ran list = RunCli({"instruments"}, home_.Dir(), nullptr, false, child);
    ::chmod(home_.Dir().c_str(), 0755);
    EXPECT_EQ(offline.code, 0) << offline.err;
    EXPECT_EQ(offline.out, first.out);
    EXPECT_EQ(list.code, 0) << list.err;
    EXPECT_NE(list.out.find("подключений 1"), std::string::npos) << list.out;
}

// A damaged store is set aside, and what of it still reads back whole comes back, each record
// as it was.
TEST_F(CliStore, ADamagedStoreGivesBackTheRowsThatReadWhole) {
    const zelmar::sim::RingSpec& ring = scenario_.minute;
    const std::vector<std::string> day = {"--offline", "read", "minute", Arg(ring.first),
                                          Arg(ring.first + (ring.count - 1) / 1440.0)};
    ASSERT_EQ(RunCli({day.begin() + 1, day.end()}, home_.Dir()).code, 0);
    const Ran before = RunCli(day, home_.Dir());
    ASSERT_EQ(Lines(before.out).size(), 1441u);
    {
        // One page in the middle of the file turned to nonsense.
        std::fstream f(Db(), std::ios::in | std::ios::out | std::ios::binary);
        f.seekg(0, std::ios::end);
        const std::streamoff pages = f.tellg() / 4096;
        ASSERT_GT(pages, 10);
        f.seekp((pages / 2) * 4096);
        f.write(std::string(4096, '\x5A').data(), 4096);
    }
    const Ran after = RunCli(day, home_.Dir());
    ASSERT_EQ(after.code, 0) << after.err;
    EXPECT_NE(after.err.find("Файл хранилища архива " + Db() + " повреждён"), std::string::npos)
        << after.err;
    const size_t at = after.err.find("из повреждённого файла восстановлено ");
    ASSERT_NE(at, std::string::npos) << after.err;
    const std::vector<std::string> was = Lines(before.out), now = Lines(after.out);
    EXPECT_GT(now.size(), 1u);
    for (size_t i = 1; i < now.size(); ++i)
        EXPECT_NE(std::find(was.begin(), was.end(), now[i]), was.end()) << now[i];
    // The new store is the one in use: the next read finds it whole.
    const Ran again = RunCli(day, home_.Dir());
    EXPECT_EQ(again.out, after.out);
    EXPECT_EQ(again.err.find("повреждён"), std::string::npos) << again.err;
}

// A log that cannot be written is a warning, said once; the command's work stands.
TEST_F(CliStore, ALogThatCannotBeWrittenIsAWarningOnce) {
    ASSERT_EQ(RunCli(ReadArgs(), home_.Dir()).code, 0);
    std::filesystem::remove_all(home_.Dir() + "/Log");
    test::WriteFile(home_.Dir() + "/Log", "не каталог");
    for (const std::vector<std::string>& args :
         {ReadArgs({"--offline"}), std::vector<std::string>{"instruments"}, ReadArgs()}) {
        SCOPED_TRACE(args[0]);
        const Ran r = RunCli(args, home_.Dir());
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_FALSE(r.out.empty());
        EXPECT_EQ(Count(r.err, "Предупреждение: журнал работы не записан: "), 1u) << r.err;
    }
}

}  // namespace
