#pragma once

#include <string>

namespace cli {

// Where zelmar-cli's results go: standard output. A reader that has gone (a closed pipe, as
// with "| head") ends the output quietly and the run goes on; any other failed write (a full
// disk, /dev/full, a file-size limit) ends the output and is the run's failure.
class StdoutSink {
public:
    // Writes all of text; after the output has ended, nothing.
    void Write(const std::string& text);
    bool ReaderGone() const { return readerGone_; }
    // Why the output failed, in the program's words; empty while it has not.
    const std::string& Failure() const { return failure_; }

private:
    bool readerGone_ = false;
    std::string failure_;
};

}  // namespace cli
