#include "frame/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <utility>

#include "frame/fd_io.h"
#include "frame/format.h"
#include "frame/unique_fd.h"

namespace {

FileSyncFn g_sync = nullptr;

int SyncToDisk(int fd) {
    return g_sync ? g_sync(fd) : ::fsync(fd);
}

// A target that is not a file of its own is written as it is, after what it already holds (a
// redirected /dev/stdout); every error of the way counts.
int WriteDirectly(const std::string& path, const void* data, size_t size) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    if (!fd) return errno;
    if (!WriteAll(fd.Get(), data, size)) return errno;
    return fd.Close();
}

}  // namespace

FileSyncFn SetFileSyncForTest(FileSyncFn fn) {
    return std::exchange(g_sync, fn);
}

int WriteFileAtomically(const std::string& path, const void* data, size_t size) {
    // /dev/stdout and the like name a descriptor of the process, whatever file it leads to.
    if (path.rfind("/dev/", 0) == 0 || path.rfind("/proc/", 0) == 0)
        return WriteDirectly(path, data, size);
    std::string target = path;
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        target = real;
        std::free(real);
    }
    mode_t mode = 0644;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return WriteDirectly(target, data, size);
        mode = st.st_mode & 07777;
    }
    const size_t slash = target.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash);
    std::random_device rd;
    const std::string tmp =
        Format("%s.%d.%08x.tmp", target.c_str(), static_cast<int>(::getpid()), rd());
    {
        UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (!fd) return errno;
        // From here on a failure leaves no temporary file behind; the old file is untouched.
        auto failed = [&](int err) {
            fd.Reset();
            ::unlink(tmp.c_str());
            return err ? err : EIO;
        };
        if (!WriteAll(fd.Get(), data, size)) return failed(errno);
        // The umask must not narrow the mode; a file system without modes keeps its own.
        ::fchmod(fd.Get(), mode);
        // The data must be on disk before the rename makes it the file: a full or failing disk
        // often tells only here, or only at the close.
        if (SyncToDisk(fd.Get()) != 0) return failed(errno);
        if (const int err = fd.Close()) return failed(err);
    }
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        return err;
    }
    // The rename itself must reach the disk too. A folder that cannot be opened for reading
    // cannot be synced by us; some file systems do not sync folders (EINVAL).
    if (UniqueFd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dfd) {
        if (SyncToDisk(dfd.Get()) != 0 && errno != EINVAL) return errno;
    }
    return 0;
}
