#include "cli/cli_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "frame/format.h"
#include "frame/log_files.h"
#include "frame/my_exception.h"
#include "frame/unique_fd.h"

namespace cli {

namespace {

// 0, or the errno of the failed write.
int WriteText(int fd, const std::string& text) {
    return WriteAll(fd, text) ? 0 : errno;
}

std::string Reason(int err) {
    return WindowsErrorText(static_cast<uint32_t>(err));
}

}  // namespace

void StdoutSink::Write(const std::string& text) {
    if (readerGone_ || !failure_.empty()) return;
    const int err = WriteText(STDOUT_FILENO, text);
    if (err == EPIPE)
        readerGone_ = true;
    else if (err != 0)
        failure_ = "Не удалось записать вывод: " + Reason(err);
}

std::string WriteWholeFile(const std::string& path, const std::string& text) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
        if (!fd) return Reason(errno);
        const int err = WriteText(fd.Get(), text);
        const int closeErr = fd.Close();
        return err || closeErr ? Reason(err ? err : closeErr) : std::string();
    }
    const std::string tmp = path + Format(".tmp-%d", static_cast<int>(::getpid()));
    UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd) return Reason(errno);
    int err = WriteText(fd.Get(), text);
    if (!err && ::fsync(fd.Get()) != 0 && errno != EINVAL) err = errno;
    const int closeErr = fd.Close();
    if (!err) err = closeErr;
    if (!err && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
    if (err) ::unlink(tmp.c_str());
    return err ? Reason(err) : std::string();
}

}  // namespace cli
