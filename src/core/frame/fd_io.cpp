/*
 * Wraps read and write so that a call cut short by a signal (EINTR) is made again. WriteAll loops
 * until every byte is out, and ReadAll loops over ReadSome until n bytes arrive or the input ends.
 */
#include "frame/fd_io.h"

#include <unistd.h>

#include <cerrno>

bool WriteAll(int fd, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(fd, p + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            // A write that returns 0 would loop forever, so it is reported as a failure with EIO.
            if (w == 0) errno = EIO;
            return false;
        }
        done += static_cast<size_t>(w);
    }
    return true;
}

ssize_t ReadSome(int fd, void* data, size_t n) {
    for (;;) {
        const ssize_t r = ::read(fd, data, n);
        // Returns on data, on end of input (0), or on any error other than EINTR.
        if (r >= 0 || errno != EINTR) return r;
    }
}

ssize_t ReadAll(int fd, void* data, size_t n) {
    char* p = static_cast<char*>(data);
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ReadSome(fd, p + done, n - done);
        if (r < 0) return -1;
        // At end of input the short count is returned, so callers compare it with n.
        if (r == 0) break;
        done += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(done);
}
