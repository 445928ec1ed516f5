/*
 * Redirects standard error into a fresh temporary file while the object lives, by saving a
 * duplicate of descriptor 2 and pointing descriptor 2 at the file. Text reads the file back, and
 * destruction puts the saved descriptor back.
 */
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "support/test_support.h"

namespace test {

// Collects what is written to standard error while it lives.
class StderrCapture {
public:
    StderrCapture() : path_(MakeTempDir("stderr") + "/stderr.txt") {
        const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~StderrCapture() { Restore(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    std::string Text() const { return ReadFile(path_); }

private:
    void Restore() {
        // saved_ is -1 once restored, so a second call does nothing.
        if (saved_ < 0) return;
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    std::string path_;
    int saved_ = -1;
};

}  // namespace test
