/*
 * Checks WriteFileAtomically, which returns 0 or an errno value. Writing through a symlink
 * replaces the target's content while the link and the target's mode stay, and no temporary file
 * is left beside it. A missing folder gives ENOENT. A sync failure, injected through
 * SetFileSyncForTest, gives EIO and keeps the old content. A pipe or device is written in place,
 * so a full device reports ENOSPC.
 */
#include "frame/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>

#include "frame/fd_io.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Counts directory entries, so a leftover temporary file would show up as an extra entry.
size_t FilesIn(const std::string& dir) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
    return n;
}

TEST(AtomicFile, ReplacesTheFileKeepingItsLinkAndModeAndLeavesNothingBeside) {
    const std::string dir = test::MakeTempDir("atomic");
    const std::string real = dir + "/real.ini", link = dir + "/link.ini";
    test::WriteFile(real, "old");
    ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    EXPECT_EQ(WriteFileAtomically(link, std::string("new text")), 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(test::ReadFile(real), "new text");
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Only real.ini and the link remain.
    EXPECT_EQ(FilesIn(dir), 2u);

    const std::string fresh = dir + "/fresh.csv";
    EXPECT_EQ(WriteFileAtomically(fresh, std::string("a,b\r\n")), 0);
    EXPECT_EQ(test::ReadFile(fresh), "a,b\r\n");
    EXPECT_EQ(WriteFileAtomically(dir + "/no-such-folder/x.csv", std::string("x")), ENOENT);
    // Only fresh.csv was added; the failed write into a missing folder left nothing behind.
    EXPECT_EQ(FilesIn(dir), 3u);
}

TEST(AtomicFile, AFailedSyncKeepsTheOldFile) {
    const std::string dir = test::MakeTempDir("atomic-sync");
    const std::string path = dir + "/a.ini";
    test::WriteFile(path, "old");
    // SetFileSyncForTest returns the previous function. EXPECT_EQ does not return early, so the
    // previous function is restored before the checks that follow.
    const FileSyncFn previous = SetFileSyncForTest([](int) {
        errno = EIO;
        return -1;
    });
    EXPECT_EQ(WriteFileAtomically(path, std::string("new")), EIO);
    SetFileSyncForTest(previous);
    EXPECT_EQ(test::ReadFile(path), "old");
    // The temporary file written before the failed sync has been removed.
    EXPECT_EQ(FilesIn(dir), 1u);
}

TEST(AtomicFile, APipeOrADeviceIsWrittenDirectlyAndItsFailureSurfaces) {
    const std::string dir = test::MakeTempDir("atomic-fifo");
    const std::string fifo = dir + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string got;
    // Opening a fifo for writing blocks until a reader opens it, so the reader runs on its own
    // thread; ReadSome returns 0 once the writer closes.
    std::thread reader([&] {
        const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
        char buf[64];
        for (ssize_t n; (n = ReadSome(fd, buf, sizeof buf)) > 0;)
            got.append(buf, static_cast<size_t>(n));
        ::close(fd);
    });
    EXPECT_EQ(WriteFileAtomically(fifo, std::string("through the pipe")), 0);
    reader.join();
    EXPECT_EQ(got, "through the pipe");
    EXPECT_TRUE(fs::is_fifo(fifo));
    // A device is not replaced by a renamed file, so the write error itself is returned.
    EXPECT_EQ(WriteFileAtomically("/dev/full", std::string("x")), ENOSPC);
    EXPECT_EQ(WriteFileAtomically("/dev/null", std::string("x")), 0);
}

}  // namespace
