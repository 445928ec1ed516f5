/*
 * Starts the virtual instrument executable as a child process with its standard output sent to
 * /dev/null, and blocks until its port appears in the ports folder as a character device. The
 * object's lifetime is the simulator's lifetime: the destructor stops it and waits for it. Two
 * helpers go with it: one makes a fresh temporary folder, and one converts a byte count into wire
 * time.
 */
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace bench {

// The virtual instrument as its own process, so that what the tool costs is measured alone.
class SimProcess {
public:
    // ZELMAR_PORTS_DIR is set in this process before the spawn, so the child inherits it through
    // environ. The link is then polled up to 500 times at 10 ms, about 5 s in all. If it never
    // appears, or the spawn fails, the whole program exits with status 1.
    SimProcess(const std::string& portsDir, const std::vector<std::string>& extraArgs,
               const std::string& port = "COM1") {
        ::setenv("ZELMAR_PORTS_DIR", portsDir.c_str(), 1);
        std::vector<std::string> args = {ZELMAR_SIM_PATH, "--port", port};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, ZELMAR_SIM_PATH, &fa, nullptr, argv.data(), environ) != 0) {
            std::fprintf(stderr, "cannot start %s\n", ZELMAR_SIM_PATH);
            std::exit(1);
        }
        posix_spawn_file_actions_destroy(&fa);
        const std::string link = portsDir + "/" + port;
        for (int i = 0; i < 500; ++i) {
            struct stat st {};
            if (::stat(link.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::fprintf(stderr, "the simulator did not bind %s\n", port.c_str());
        std::exit(1);
    }
    // SIGTERM followed by waitpid reaps the child, so it does not linger as a zombie after the
    // run.
    ~SimProcess() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }

private:
    pid_t pid_ = 0;
};

inline std::string TempDir(const char* tag) {
    std::string t = std::string("/tmp/") + tag + "-XXXXXX";
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back('\0');
    return ::mkdtemp(buf.data());
}

// Wire time of n bytes at 8N1.
inline double WireMs(int bytes, int baud) {
    // Each byte takes 10 bits: start, 8 data and stop. For example, 49 bytes at 9600 baud give 49
    // × 10 × 1000 / 9600 ≈ 51.04 ms.
    return bytes * 10.0 * 1000.0 / baud;
}

}  // namespace bench
