/*
 * Resolves where settings and data go. $ZELMAR_HOME wins first. Next comes the program's own
 * folder, when the build-tree marker lies beside the executable. Otherwise an XDG base folder with
 * zelmar/ appended is used. Every folder returned ends in a slash, and MakeFolders creates a path
 * one component at a time.
 */
#include "frame/app_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

const char* const kBuildTreeMarker = "zelmar.build-tree";

namespace {

std::string WithSlash(std::string dir) {
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

// $ZELMAR_HOME, or "" when unset.
std::string HomeOverride() {
    const char* home = std::getenv("ZELMAR_HOME");
    // A variable that is set but empty counts as unset.
    return home && *home ? WithSlash(home) : std::string();
}

std::string UserHome() {
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    // When HOME is empty or unset, the password database entry for the real user is used, and /tmp
    // is the last resort.
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/tmp";
}

// An XDG base folder: the variable when it holds an absolute path (a relative one is to be
// ignored), else the default under the home folder.
std::string XdgFolder(const char* variable, const char* underHome) {
    if (const char* v = std::getenv(variable); v && v[0] == '/') return WithSlash(v) + "zelmar/";
    return WithSlash(UserHome()) + underHome + "/zelmar/";
}

}  // namespace

std::string ExeFolder() {
    char buf[PATH_MAX];
    // readlink writes no terminating NUL, so the string is built from the returned length n.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "./";
    const std::string exe(buf, static_cast<size_t>(n));
    // Keeps the trailing slash: "/usr/bin/zelmar" gives "/usr/bin/".
    return exe.substr(0, exe.find_last_of('/') + 1);
}

bool RunsFromBuildTree() {
    // ExeFolder is asked again on each call, so each check re-reads /proc/self/exe.
    return ::access((ExeFolder() + kBuildTreeMarker).c_str(), F_OK) == 0;
}

std::string SettingsFolder() {
    if (std::string home = HomeOverride(); !home.empty()) return home;
    if (RunsFromBuildTree()) return ExeFolder();
    return XdgFolder("XDG_CONFIG_HOME", ".config");
}

std::string DataFolder() {
    if (std::string home = HomeOverride(); !home.empty()) return home;
    if (RunsFromBuildTree()) return ExeFolder();
    return XdgFolder("XDG_DATA_HOME", ".local/share");
}

int MakeFolders(const std::string& path) {
    std::string cur;
    size_t pos = 0;
    // The <= lets the last component run even without a trailing slash. For "/a/b" the prefixes
    // are "" (skipped), "/a" and "/a/b", and then pos becomes 5 and the loop ends.
    while (pos <= path.size()) {
        size_t next = path.find('/', pos);
        if (next == std::string::npos) next = path.size();
        cur = path.substr(0, next);
        pos = next + 1;
        if (cur.empty()) continue;
        // Folders that already exist give EEXIST and are passed over.
        if (::mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST) return errno;
    }
    struct stat st {};
    // An existing plain file at path also gives EEXIST at mkdir, so only this final stat tells it
    // apart, returning ENOTDIR.
    if (::stat(path.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}
