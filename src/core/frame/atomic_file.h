#pragma once

#include <cstddef>
#include <string>

// Replaces the contents of the file at path by bytes so that a reader, a crash or a full disk
// never leaves a part of them in its place: they go into a temporary file in the same folder,
// which is synced to the disk and renamed over the file, and the folder is synced after the
// rename. A linked file stays linked (the file it points at is replaced) and keeps its mode;
// a new file gets 0644. A path that names no regular file (a pipe, a terminal) or lies under
// /dev/ or /proc/ (/dev/stdout, /dev/full) is not replaced: it is written directly, after what
// it holds. Returns 0, or the errno of the first
// step that failed; a failure leaves the old file as it was and no temporary file behind.
int WriteFileAtomically(const std::string& path, const void* data, size_t size);
inline int WriteFileAtomically(const std::string& path, const std::string& bytes) {
    return WriteFileAtomically(path, bytes.data(), bytes.size());
}

// For tests: the function that syncs a descriptor to the disk (null: fsync).
using FileSyncFn = int (*)(int fd);
FileSyncFn SetFileSyncForTest(FileSyncFn fn);
