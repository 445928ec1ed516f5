#include "frame/log_files.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "frame/app_folders.h"
#include "frame/console_buffer.h"
#include "frame/fd_io.h"
#include "frame/format.h"
#include "frame/my_exception.h"
#include "frame/unique_fd.h"

extern char** environ;

namespace {

std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

bool MakeDir(const std::string& path) {
    errno = 0;
    if (path.empty()) return true;
    if (const int err = MakeFolders(path)) {
        ShowLastWindowsError("Ошибка при создании каталога.\n" + path + "\n", err);
        return false;
    }
    errno = 0;
    return true;
}

bool MoveFileTo(const std::string& from, const std::string& to) {
    if (!MakeDir(FolderOf(to))) return false;
    errno = 0;
    if (::rename(from.c_str(), to.c_str()) != 0) {
        const int err = errno;
        ShowLastWindowsError("Ошибка при переименовании файла.\n" + from + "\n" + to + "\n", err);
        return false;
    }
    return true;
}

std::string FindProgramOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return std::string();
    const std::string p = path;
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        const std::string dir = p.substr(start, end - start);
        if (!dir.empty()) {
            std::string cand = dir + "/" + name;
            if (IsExecutableFile(cand)) return cand;
        }
        start = end + 1;
    }
    return std::string();
}

std::string FindArchiver() {
    const std::string beside = ExeFolder() + "rar";
    if (IsExecutableFile(beside)) return beside;
    return FindProgramOnPath("rar");
}

namespace {

// The names an archiver has taken into the archive under one folder part, kept beside the
// archive, and the lock under which programs sharing the log folder choose a name and run
// the archiver one after another (two archivers updating one archive would spoil it).
class ArchivedNames {
public:
    ArchivedNames(const std::string& path, std::string folderPart)
        : folder_(std::move(folderPart)),
          fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
        // Without the record the folder check alone still keeps every log in the folder.
        if (!fd_ || ::flock(fd_.Get(), LOCK_EX) != 0) {
            fd_.Reset();
            return;
        }
        std::string text;
        char buf[4096];
        for (ssize_t n; (n = ::read(fd_.Get(), buf, sizeof buf)) > 0;)
            text.append(buf, static_cast<size_t>(n));
        std::vector<std::string> lines;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        // Only the current folder part matters: another day's names cannot collide.
        if (!lines.empty() && lines[0] == folder_) names_.assign(lines.begin() + 1, lines.end());
    }

    bool Contains(const std::string& name) const {
        return std::find(names_.begin(), names_.end(), name) != names_.end();
    }

    void Add(const std::string& name) {
        if (!fd_) return;
        names_.push_back(name);
        std::string text = folder_ + "\n";
        for (const std::string& n : names_) text += n + "\n";
        if (::ftruncate(fd_.Get(), 0) != 0 || ::lseek(fd_.Get(), 0, SEEK_SET) != 0) return;
        WriteAll(fd_.Get(), text.data(), text.size());
    }

private:
    std::string folder_;
    UniqueFd fd_;  // closing it releases the lock
    std::vector<std::string> names_;
};

}  // namespace

std::string SuffixedName(const std::string& name, int k) {
    if (k <= 1) return name;
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return name + "-" + std::to_string(k);
    return name.substr(0, dot) + "-" + std::to_string(k) + name.substr(dot);
}

int RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    int err = errno;
    if (err != EINVAL && err != ENOSYS) return err;
    // A file system without that flag: a hard link claims the name just as atomically.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    err = errno;
    if (err != EPERM && err != ENOSYS && err != EOPNOTSUPP) return err;
    // Neither (a FAT stick): look, then rename.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

std::string ArchiveFileWithRar(const std::string& file, const std::string& target,
                               const std::string& archive) {
    // A bare file name lives in the current folder, not in the root.
    const std::string d = FolderOf(file).empty() ? std::string(".") : FolderOf(file);
    const std::string n = NameOf(target);
    std::string t = FolderOf(target);
    if (!t.empty()) t += "/";
    if (!MakeDir(d)) return std::string();

    const std::string rar = FindArchiver();
    // Without an archiver the names in the folder are all there is to check.
    std::optional<ArchivedNames> archived;
    if (!rar.empty()) archived.emplace(d + "/" + archive + ".names", t);

    constexpr int kMaxSuffix = 9999;
    std::string name;
    int err = EEXIST;
    for (int k = 1; k <= kMaxSuffix && err == EEXIST; ++k) {
        name = SuffixedName(n, k);
        if (archived && archived->Contains(name)) continue;
        err = RenameNoReplace(file, d + "/" + name);
    }
    if (err != 0) {
        ShowLastWindowsError(
            "Ошибка при переименовании файла.\n" + file + "\n" + d + "/" + name + "\n", err);
        return std::string();
    }
    if (rar.empty()) return name;

    std::vector<std::string> args = {"rar", "m", "-mc10t+", "-ap" + t, archive, name};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, d.c_str());
    // The archiver's chatter must not mix with what this program prints on its own stdout.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, rar.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return name;  // the time-named file stays in the log folder
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Taken into the archive: the name is used there from now on.
    struct stat st {};
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
        ::lstat((d + "/" + name).c_str(), &st) != 0)
        archived->Add(name);
    return name;
}

std::string LogDateFolder(TDateTime dt) {
    DateParts d = DecodeDate(dt);
    const std::string month = Format("%02d_%s", d.month, LongMonthName(d.month).c_str());
    return Format("%d/%s/%d", d.year, month.c_str(), d.day);
}

std::string LogTimeName(TDateTime dt) {
    TimeParts t = DecodeTime(dt);
    return Format("%d_%d_%d", t.hour, t.minute, t.second);
}

namespace {

// 0 or the errno of the failed write.
int WriteRows(const ConsoleScreenBuffer& buffer, int fd) {
    for (int y = 0; y < buffer.Height(); ++y) {
        std::string row = buffer.RowText(y);
        size_t end = row.size();
        while (end > 0 && (row[end - 1] == ' ' || row[end - 1] == '\t' || row[end - 1] == '\0'))
            --end;
        if (end == 0) continue;
        row.resize(end);
        row += '\n';
        if (!WriteAll(fd, row.data(), row.size())) return errno ? errno : EIO;
    }
    return 0;
}

// Writes the rows and closes the file; a failure is reported, the part written is kept.
void WriteDump(const ConsoleScreenBuffer& buffer, UniqueFd fd, const std::string& path) {
    int err = WriteRows(buffer, fd.Get());
    const int closeErr = fd.Close();
    if (!err) err = closeErr;
    if (err) ShowLastWindowsError("Ошибка при записи файла.\n" + path + "\n", err);
}

}  // namespace

void DumpConsoleBuffer(const ConsoleScreenBuffer& buffer, const std::string& path) {
    MakeDir(FolderOf(path));
    // Close-on-exec: the archiver must not inherit it.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd) {
        // The box says what failed, not only the system's error text.
        ShowLastWindowsError("Ошибка при записи файла.\n" + path + "\n", errno);
        return;
    }
    WriteDump(buffer, std::move(fd), path);
}

std::string DumpConsoleBufferToNewFile(const ConsoleScreenBuffer& buffer, const std::string& path) {
    MakeDir(FolderOf(path));
    const std::string name = NameOf(path);
    const size_t dot = name.find_last_of('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
    const std::string folder = FolderOf(path).empty() ? std::string() : FolderOf(path) + "/";
    const std::string own = stem + "-" + std::to_string(::getpid());
    for (int k = 0;; ++k) {
        const std::string candidate =
            k == 0 ? path : folder + SuffixedName(own + ext, k);  // STDOUT-1234.LOG, -2 ...
        UniqueFd fd(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (fd) {
            WriteDump(buffer, std::move(fd), candidate);
            return candidate;
        }
        if (errno != EEXIST || k >= 9999) {
            ShowLastWindowsError("Ошибка при записи файла.\n" + candidate + "\n", errno);
            return std::string();
        }
    }
}
