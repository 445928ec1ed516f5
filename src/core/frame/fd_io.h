#pragma once

#include <sys/types.h>

#include <cstddef>

// Reads and writes of a descriptor that a signal does not cut short: an interrupted call
// (EINTR) is made again.

// Writes all n bytes; false with errno set when a write fails (EIO when it wrote nothing).
bool WriteAll(int fd, const void* data, size_t n);
// One read of up to n bytes: how many (0 at the end), or -1 with errno set.
ssize_t ReadSome(int fd, void* data, size_t n);
// Reads until n bytes are in or the end comes: how many, or -1 with errno set.
ssize_t ReadAll(int fd, void* data, size_t n);
