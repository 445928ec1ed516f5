/*
 * Checks the simulator's command-line parser. One test covers the defaults and a full set of
 * options, including the order in which repeated faults and refusals are kept. A parameterized
 * suite checks that each bad usage is refused with a non-empty reason. A last test covers the
 * date-time text parser on its own.
 */
#include "command_line.h"

#include <gtest/gtest.h>

using namespace zelmar::sim;

namespace {

// Takes args by value, so each test can pass a braced list directly.
bool Parse(std::vector<std::string> args, ProgramOptions& o, std::string& error) {
    return ParseCommandLine(args, o, error);
}

TEST(CommandLine, DefaultsAndAFullSet) {
    ProgramOptions o;
    std::string error;
    ASSERT_TRUE(Parse({}, o, error)) << error;
    EXPECT_EQ(o.sim.portName, "COM1");
    EXPECT_EQ(o.scenario, "realistic");
    // An absent --baud leaves the baud rate at 0.
    EXPECT_EQ(o.sim.baud, 0u);

    // Three faults given in turn as probability (=), count (:) and bare name, with a fourth after
    // the other options to check that order is kept.
    ASSERT_TRUE(Parse({"--port",
                       "COM7",
                       "--scenario",
                       "wrapped",
                       "--end",
                       "12.03.2013 10:05",
                       "--baud",
                       "9600",
                       "--latency",
                       "20",
                       "--chunk-ms",
                       "16",
                       "--seed",
                       "42",
                       "--fault",
                       "crc=0.25",
                       "--fault",
                       "silence:3",
                       "--fault",
                       "split",
                       "--split-gap",
                       "80",
                       "--refuse-cell",
                       "2",
                       "--refuse",
                       "0x300000:16:7",
                       "--live",
                       "--verbose",
                       "--save-image",
                       "x.img",
                       "--no-serve",
                       "--ports-dir",
                       "/tmp/p",
                       "--split-parts",
                       "3",
                       "--length-byte",
                       "9",
                       "--fault",
                       "length"},
                      o, error))
        << error;
    EXPECT_EQ(o.sim.portName, "COM7");
    EXPECT_EQ(o.scenario, "wrapped");
    EXPECT_EQ(o.end, EncodeDateTime(2013, 3, 12, 10, 5));
    EXPECT_EQ(o.sim.baud, 9600u);
    EXPECT_EQ(o.sim.latencyMs, 20u);
    EXPECT_EQ(o.sim.chunkMs, 16u);
    EXPECT_EQ(o.sim.seed, 42u);
    EXPECT_EQ(o.sim.splitGapMs, 80u);
    EXPECT_TRUE(o.sim.live);
    EXPECT_TRUE(o.sim.verbose);
    EXPECT_TRUE(o.noServe);
    EXPECT_EQ(o.saveImage, "x.img");
    EXPECT_EQ(o.sim.portsFolder, "/tmp/p");
    EXPECT_EQ(o.sim.splitParts, 3u);
    EXPECT_EQ(o.sim.lengthByte, 9);
    // Faults stay in command-line order: the "length" given last is at index 3.
    ASSERT_EQ(o.faults.size(), 4u);
    EXPECT_EQ(o.faults[3].first, Fault::BadLength);
    EXPECT_EQ(o.faults[0].first, Fault::BadCrc);
    EXPECT_EQ(o.faults[0].second, FaultMode::WithProbability(0.25));
    EXPECT_EQ(o.faults[1].first, Fault::Silence);
    EXPECT_EQ(o.faults[1].second, FaultMode::Next(3));
    // A bare fault name, "split", means Always.
    EXPECT_EQ(o.faults[2].second, FaultMode::Always());
    ASSERT_EQ(o.refusals.size(), 2u);
    // --refuse-cell 2 is expected at address 0x1000, ahead of the explicit --refuse.
    EXPECT_EQ(o.refusals[0].first, 0x1000u);
    EXPECT_EQ(o.refusals[1].first, 0x300000u);
    EXPECT_EQ(o.refusals[1].count, 16u);
    EXPECT_EQ(o.refusals[1].code, 7);
}

// Each parameter is one full argument list that the parser must reject.
class BadUsage : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(BadUsage, IsRefusedWithAReason) {
    ProgramOptions o;
    std::string error;
    EXPECT_FALSE(Parse(GetParam(), o, error));
    EXPECT_FALSE(error.empty());
}

// Covers out-of-range or non-COM ports, a missing or malformed baud, unknown faults or modes, and
// a probability combined with a count. It also covers bad or partial dates, a year below the
// accepted range, --image together with --scenario, and --no-serve alone. The rest are an
// out-of-range cell, split parts and length byte, bad refusal forms, and an unknown option.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadUsage,
    ::testing::Values(
        std::vector<std::string>{"--port", "COM0"}, std::vector<std::string>{"--port", "COM20"},
        std::vector<std::string>{"--port", "ttyS0"}, std::vector<std::string>{"--baud"},
        std::vector<std::string>{"--baud", "-5"}, std::vector<std::string>{"--baud", "96OO"},
        std::vector<std::string>{"--fault", "smoke"},
        std::vector<std::string>{"--fault", "crc=1.5"},
        std::vector<std::string>{"--fault", "crc:0"},
        std::vector<std::string>{"--fault", "crc=0.5:2"},
        std::vector<std::string>{"--scenario", "nonsense"},
        std::vector<std::string>{"--end", "32.01.2013 10:00"},
        std::vector<std::string>{"--end", "12.03.2013"},
        std::vector<std::string>{"--end", "12.03.1999 10:00"},
        std::vector<std::string>{"--image", "a", "--scenario", "empty"},
        std::vector<std::string>{"--no-serve"}, std::vector<std::string>{"--refuse-cell", "5"},
        std::vector<std::string>{"--split-parts", "1"},
        std::vector<std::string>{"--length-byte", "256"},
        std::vector<std::string>{"--refuse", "0x380000"},
        std::vector<std::string>{"--refuse", "0x10:1:0"}, std::vector<std::string>{"--what"}));

// Seconds are optional. Trailing text is refused, and so is 29 February of a non-leap year.
TEST(CommandLine, DateTimeText) {
    TDateTime t = 0;
    ASSERT_TRUE(ParseDateTimeText("01.02.2014 03:04:05", t));
    EXPECT_EQ(t, EncodeDateTime(2014, 2, 1, 3, 4, 5));
    EXPECT_FALSE(ParseDateTimeText("01.02.2014 03:04 x", t));
    EXPECT_FALSE(ParseDateTimeText("29.02.2013 03:04", t));
}

}  // namespace
