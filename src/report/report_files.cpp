/*
 * Places report files and opens them on the desktop. UserTempDir resolves the temporary folder to
 * an absolute path. CreateWorkbookFile takes a unique .xlsx name there by exclusive creation.
 * OpenWorkbookFile hands the file to LibreOffice or the desktop opener through SpawnDetached, or
 * else shows the path in a message box. SpawnDetached forks twice, so the program it starts is
 * neither our child nor a zombie, and it learns of a failed exec through a close-on-exec pipe.
 * TempFile reserves a unique scratch file and unlinks it when destroyed.
 */
#include "report/report_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "frame/date_time.h"
#include "frame/fd_io.h"
#include "frame/format.h"
#include "frame/log_files.h"
#include "frame/message_box.h"
#include "frame/my_exception.h"

namespace my::Excel {

namespace {

std::string Absolute(const std::string& dir) {
    // A relative path gets the current directory put in front of it; when getcwd fails, the
    // relative path is returned unchanged.
    if (!dir.empty() && dir[0] == '/') return dir;
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) return dir;
    return std::string(cwd) + "/" + dir;
}

std::string FileNamePart(const std::string& caption) {
    std::string s = caption.empty() ? std::string("Книга") : caption;
    for (char& c : s)
        if (c == '/') c = '_';
    return s;
}

}  // namespace

std::string UserTempDir() {
    const char* t = std::getenv("TMPDIR");
    std::string dir = t && *t ? t : "/tmp";
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return Absolute(dir);
}

std::string CreateWorkbookFile(const std::string& caption) {
    const std::string base = UserTempDir() + "/" + FileNamePart(caption) + " " +
                             FormatDateTime("yyyy-mm-dd hh-nn-ss", Now());
    for (int n = 1;; ++n) {
        const std::string path = base + (n > 1 ? Format(" (%d)", n) : std::string()) + ".xlsx";
        // O_EXCL makes taking the name atomic. The file is closed while still empty, and only its
        // path is returned for the writer to fill.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        // Only an existing name moves on to the next number. Any other error, or the 10000th
        // attempt, raises with errno.
        if (errno != EEXIST || n == 10000)
            Raise<MyWindowsException>(MY_HERE, static_cast<uint32_t>(errno),
                                      "Не удалось создать файл отчёта \"" + path + "\".");
    }
}

bool SpawnDetached(const std::string& program, const std::vector<std::string>& args) {
    // Everything the children need is prepared before fork: after it, only calls that are
    // safe in a copy of a threaded process.
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Both /dev/null and the pipe are close-on-exec. The program therefore inherits neither, and a
    // successful exec closes the grandchild's write end.
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    // The grandchild reports a failed exec through this pipe; a successful exec closes it.
    int pipeFd[2];
    if (devNull < 0 || ::pipe2(pipeFd, O_CLOEXEC) != 0) {
        if (devNull >= 0) ::close(devNull);
        return false;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        // The program runs as a grandchild: when the child ends at once, the program belongs
        // to init and this process never waits for it nor leaves a zombie.
        const pid_t grandchild = ::fork();
        // The intermediate child exits with 0 once the grandchild exists, or with 1 when the
        // second fork failed; the parent's status check tells the two apart.
        if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(devNull, STDOUT_FILENO);
        ::dup2(devNull, STDERR_FILENO);
        // The signal mask and the dispositions are kept across exec, so they are reset here to
        // give the program defaults, whatever this process had set.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &dfl, nullptr);
        ::sigaction(SIGINT, &dfl, nullptr);
        ::execv(argv[0], argv.data());
        // Reached only when execv failed: the errno goes into the pipe for the parent, and the
        // grandchild ends with 127.
        const int err = errno;
        [[maybe_unused]] ssize_t n = ::write(pipeFd[1], &err, sizeof err);
        ::_exit(127);
    }
    ::close(pipeFd[1]);
    ::close(devNull);
    bool started = false;
    if (child > 0) {
        int status = 0;
        // waitpid is retried while a signal interrupts it, so a stray signal does not count as
        // failure.
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        int err = 0;
        // The parent closed its write end first, so the read ends once the grandchild has exec'd
        // or exited. Start counts as success only when the child exited with 0 and nothing came
        // through the pipe; when fork failed (child < 0), started stays false.
        const ssize_t n = ReadSome(pipeFd[0], &err, sizeof err);
        started = WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == 0;
    }
    ::close(pipeFd[0]);
    return started;
}

void OpenWorkbookFile(const std::string& path, const std::string& caption) {
    // Only the exact value "0" turns opening off.
    if (const char* open = std::getenv("ZELMAR_REPORT_OPEN"); open && std::string(open) == "0")
        return;
    // "-n": a new untitled document made from the file, as the report is left unsaved.
    for (const char* office : {"soffice", "libreoffice"}) {
        const std::string program = FindProgramOnPath(office);
        if (!program.empty() && SpawnDetached(program, {"-n", path})) return;
    }
    const std::string opener = FindProgramOnPath("xdg-open");
    if (!opener.empty() && SpawnDetached(opener, {path})) return;
    // Reached only when no candidate could be started; the box gives the path so the user can open
    // the file by hand.
    MyMessageBox(nullptr,
                 Format("Отчёт записан в файл\n%s\nПрограмма для работы с таблицами не найдена; "
                        "откройте файл вручную.",
                        path.c_str()),
                 caption, MB_OK | MB_ICONINFORMATION);
}

TempFile::TempFile(const std::string& suffix) {
    std::string name = UserTempDir() + "/zelmar-XXXXXX" + suffix;
    // mkostemps replaces the six X's and keeps the last suffix.size() characters, so a suffix like
    // ".png" stays at the end of the name. The descriptor is closed at once; only the path is
    // kept, and the destructor unlinks it.
    const int fd = ::mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd < 0)
        Raise<MyWindowsException>(MY_HERE, static_cast<uint32_t>(errno),
                                  "Не удалось создать временный файл в \"" + UserTempDir() + "\".");
    ::close(fd);
    path_ = name;
}

TempFile::~TempFile() {
    ::unlink(path_.c_str());
}

}  // namespace my::Excel
