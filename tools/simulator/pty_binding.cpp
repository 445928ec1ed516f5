/*
 * Implements the simulator's port as a Unix pseudo-terminal. Acquire takes an exclusive flock on a
 * per-port lock file, opens a raw pty and publishes its slave as a symlink named after the port.
 * Release undoes these steps in reverse order. Drop and Reopen replace only the pty and keep the
 * lock and the link name, so a client sees the device vanish and come back on the same path.
 * ReadSome and WriteAll work on the non-blocking master end, and failing system calls are raised
 * with their errno.
 */
#include "pty_binding.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>

#include "frame/format.h"
#include "frame/my_exception.h"

namespace zelmar::sim {

namespace {

[[noreturn]] void RaiseErrno(const std::string& text) {
    // errno is evaluated here and travels as the error code of MyWindowsException.
    Raise<MyWindowsException>(MY_HERE, static_cast<uint32_t>(errno), text);
}

bool ReadLink(const std::string& path, std::string& target) {
    char buf[PATH_MAX];
    // One byte is held back because readlink does not terminate its output, so a target of
    // PATH_MAX-1 bytes or more comes back cut short.
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
    if (n < 0) return false;
    target.assign(buf, static_cast<size_t>(n));
    return true;
}

void MakeRaw(int fd) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0) RaiseErrno("— не удалось прочитать настройки псевдотерминала");
    // No echo, no line editing, no CR/LF translation: the frames are binary.
    ::cfmakeraw(&t);
    // With VMIN 1 and VTIME 0, a blocking read returns as soon as one byte has arrived.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &t) != 0) RaiseErrno("— не удалось настроить псевдотерминал");
}

}  // namespace

// The folder is made to end with "/" unless it is empty, so LinkPath and LockPath can simply
// append to it.
PtyBinding::PtyBinding(std::string folder, std::string portName)
    : folder_(folder.empty() || folder.back() == '/' ? folder : folder + "/"),
      portName_(std::move(portName)) {}

PtyBinding::~PtyBinding() {
    Release();
}

std::string PtyBinding::LockPath() const {
    // For example, folder /tmp/ports/ and port COM5 give /tmp/ports/.COM5.lock, a hidden file
    // beside the link.
    return folder_ + "." + portName_ + ".lock";
}

PtyBinding::Pty PtyBinding::OpenPty() {
    Pty p;
    // O_NOCTTY keeps the new pty from becoming the simulator's controlling terminal.
    p.master.Reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!p.master) RaiseErrno("— не удалось открыть псевдотерминал");
    if (::grantpt(p.master.Get()) != 0) RaiseErrno("— не удалось выдать права на псевдотерминал");
    if (::unlockpt(p.master.Get()) != 0) RaiseErrno("— не удалось разблокировать псевдотерминал");
    char name[128];
    if (::ptsname_r(p.master.Get(), name, sizeof name) != 0)
        RaiseErrno("— не удалось узнать имя псевдотерминала");
    p.slavePath = name;
    p.slave.Reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!p.slave) RaiseErrno(Format("— не удалось открыть %s", name));
    MakeRaw(p.slave.Get());
    MakeRaw(p.master.Get());
    // Only the master is made non-blocking; ReadSome and WriteAll rely on it returning EAGAIN
    // instead of waiting.
    const int fl = ::fcntl(p.master.Get(), F_GETFL);
    if (fl < 0 || ::fcntl(p.master.Get(), F_SETFL, fl | O_NONBLOCK) != 0)
        RaiseErrno("— не удалось перевести псевдотерминал в неблокирующий режим");
    return p;
}

void PtyBinding::Bind(const std::string& slavePath) {
    const std::string link = LinkPath();
    struct stat st {};
    // A missing link needs no check; an existing one is replaced only if it passes the test below.
    if (::lstat(link.c_str(), &st) == 0) {
        std::string target;
        // Only a link into /dev/pts/ is ours to replace: we hold the port's lock, so no
        // running simulator serves it, and the link was left by one that died.
        if (!S_ISLNK(st.st_mode) || !ReadLink(link, target) || target.rfind("/dev/pts/", 0) != 0)
            Raise<MyException>(
                MY_HERE, Format("Порт %s уже занят: \"%s\" указывает не на виртуальный прибор",
                                portName_.c_str(), link.c_str()));
    }
    // The link is made under a pid-tagged temporary name and renamed over the port path. The
    // rename replaces the path in one step, so the port name never points nowhere or half-made.
    const std::string tmp =
        Format("%s.%s.link%d", folder_.c_str(), portName_.c_str(), int(::getpid()));
    ::unlink(tmp.c_str());
    if (::symlink(slavePath.c_str(), tmp.c_str()) != 0)
        RaiseErrno(Format("Не удалось создать ссылку \"%s\"", link.c_str()));
    if (::rename(tmp.c_str(), link.c_str()) != 0) {
        // errno is kept across the cleanup unlink, so the error reported is the one from rename.
        const int err = errno;
        ::unlink(tmp.c_str());
        errno = err;
        RaiseErrno(Format("Не удалось создать ссылку \"%s\"", link.c_str()));
    }
    // Remembered so that Unbind removes the link only while it still points at this pty.
    boundSlavePath_ = slavePath;
}

void PtyBinding::Unbind() {
    std::string target;
    // Someone may have re-pointed the port meanwhile; leave their link alone.
    if (!boundSlavePath_.empty() && ReadLink(LinkPath(), target) && target == boundSlavePath_)
        ::unlink(LinkPath().c_str());
    boundSlavePath_.clear();
}

void PtyBinding::Acquire() {
    // A second Acquire while the lock is held does nothing.
    if (lock_) return;
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    if (ec)
        Raise<MyException>(MY_HERE, Format("Не удалось создать папку портов \"%s\": %s",
                                           folder_.c_str(), ec.message().c_str()));
    // One simulator per port: the lock lives as long as the simulator serves.
    const std::string lockPath = LockPath();
    for (int attempt = 0;; ++attempt) {
        // The file is reopened on every attempt, because the name may now belong to a new file.
        UniqueFd fd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
        if (!fd) RaiseErrno(Format("Не удалось открыть \"%s\"", lockPath.c_str()));
        // LOCK_NB makes a port held by another process fail at once with EWOULDBLOCK instead of
        // waiting.
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK)
                Raise<MyException>(
                    MY_HERE,
                    Format("Порт %s уже обслуживает другой виртуальный прибор", portName_.c_str()));
            RaiseErrno(Format("Не удалось заблокировать \"%s\"", lockPath.c_str()));
        }
        // The previous owner may have removed the file between our open and our lock.
        struct stat a {};
        struct stat b {};
        // The lock counts only if the locked file is still the one at lockPath, matched by inode
        // and device. Otherwise another file has taken the name, and the loop tries again up to 12
        // times in all.
        if (::fstat(fd.Get(), &a) == 0 && ::stat(lockPath.c_str(), &b) == 0 &&
            a.st_ino == b.st_ino && a.st_dev == b.st_dev) {
            lock_ = std::move(fd);
            break;
        }
        if (attempt > 10)
            Raise<MyException>(MY_HERE,
                               Format("Не удалось заблокировать \"%s\"", lockPath.c_str()));
    }
    // If opening the pty or binding fails, the lock file is removed and the lock dropped before
    // the exception continues.
    try {
        pty_ = OpenPty();
        Bind(pty_.slavePath);
    } catch (...) {
        pty_ = Pty{};
        ::unlink(lockPath.c_str());
        lock_.Reset();
        throw;
    }
}

void PtyBinding::Release() {
    if (!lock_) return;
    // The pty closes first and the link goes next. The lock file is unlinked while still locked,
    // so a process that opened it in the meantime fails the inode check in Acquire and retries.
    pty_ = Pty{};
    Unbind();
    ::unlink(LockPath().c_str());
    lock_.Reset();
}

void PtyBinding::Drop() {
    // The link and boundSlavePath_ are kept, so the link dangles until Reopen points it at a new
    // pty.
    pty_ = Pty{};
}

void PtyBinding::Reopen() {
    // The new pty is bound before it replaces the old one, so if either step raises, pty_ and the
    // lock stay as they were.
    Pty p = OpenPty();
    Bind(p.slavePath);
    pty_ = std::move(p);
}

size_t PtyBinding::ReadSome(uint8_t* buf, size_t size) {
    for (;;) {
        // This is checked on every pass, so a dropped line reads as nothing.
        if (!pty_.master) return 0;
        const ssize_t n = ::read(pty_.master.Get(), buf, size);
        if (n > 0) return static_cast<size_t>(n);
        if (n < 0 && errno == EINTR) continue;
        // EAGAIN: all read. EIO cannot last, since we hold a slave open; back off anyway.
        if (n < 0 && errno != EAGAIN) ::usleep(1000);
        return 0;
    }
}

bool PtyBinding::WriteAll(const uint8_t* data, size_t count, std::string& error) {
    while (count > 0) {
        if (!pty_.master) return false;  // dropped on purpose: nothing to report
        const ssize_t n = ::write(pty_.master.Get(), data, count);
        // A partial write continues with the remaining bytes.
        if (n > 0) {
            data += n;
            count -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            // Nobody reads and the line's buffer is full: wait a little, then give up.
            pollfd f{pty_.master.Get(), POLLOUT, 0};
            // Waits up to 200 ms for room. Any ready event retries the write, while a timeout or a
            // poll failure falls through to the error below.
            if (::poll(&f, 1, 200) > 0) continue;
        }
        // A write that returns 0 sets no errno, so it is reported as EIO.
        error = WindowsErrorText(n < 0 ? errno : EIO);
        return false;
    }
    return true;
}

}  // namespace zelmar::sim
