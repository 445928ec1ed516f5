#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/date_time.h"

// The command line of zelmar-cli:
//   zelmar-cli [--port COMn] [--trace] ports
//   zelmar-cli [--port COMn] [--trace] flash ADDR COUNT
//   zelmar-cli [--port COMn] [--trace] clock
//   zelmar-cli [--port COMn] [--trace] info
//   zelmar-cli [--port COMn] [--trace] [--csv [FILE]] read hour|minute FROM TO
//   zelmar-cli --offline [--instrument KEY] [--csv [FILE]] read hour|minute FROM TO
//   zelmar-cli instruments
namespace cli {

enum class Command { Ports, Flash, Clock, Info, Read, Instruments, Help };

struct Options {
    Command command = Command::Help;
    std::string port;  // empty: the configured port
    bool trace = false;
    uint32_t addr = 0;
    int count = 0;
    bool hour = false;
    TDateTime from = 0;
    TDateTime to = 0;
    bool offline = false;    // read from the archive store, without the instrument
    std::string instrument;  // the stored instrument's key (or its beginning); empty: the last
    bool csv = false;        // RFC 4180 CSV instead of the ";" lines
    std::string csvFile;     // empty: standard output
};

// Parses argv[1…]; false with a message (in the program's words) on bad usage.
bool ParseOptions(const std::vector<std::string>& args, Options& out, std::string& error);
// "dd.mm.yyyy hh:nn" exactly.
bool ParseDateTimeArg(const std::string& text, TDateTime& out);
// Why text is no such date-time, in the program's words; "" when it is one (then in *out).
std::string DateTimeArgProblem(const std::string& text, TDateTime* out = nullptr);
// The command lines and where the full help is (after an error of usage).
std::string SynopsisText();
// The full help: commands, options, exit codes, environment variables and files.
std::string UsageText();

}  // namespace cli
