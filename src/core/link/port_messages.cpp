/*
 * Builds the messages, in Russian, that tell a user why a port cannot be opened, from the device
 * node's stat, the user and group databases, and the process and lock tables under /proc. The four
 * message functions each start with a fixed sentence and add whatever the system shows.
 * DeviceHolders and LockFileHolder find the program holding a device: first by its lock file, then
 * by flock records in /proc/locks, then by scanning every process's open descriptors. JoinNames
 * cuts every list of names to four entries.
 */
#include "link/port_messages.h"

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <sstream>
#include <vector>

#include "frame/format.h"
#include "link/port_names.h"

namespace {

// Lists of ports and devices in a message stop after this many names.
constexpr size_t kListedNames = 4;

// Joins at most kListedNames names with ", " and marks a longer list with an ellipsis: six names
// give the first four and then ", …", while exactly four get no ellipsis.
std::string JoinNames(const std::vector<std::string>& names) {
    std::string out;
    for (size_t i = 0; i < names.size() && i < kListedNames; ++i) out += (i ? ", " : "") + names[i];
    if (names.size() > kListedNames) out += ", …";
    return out;
}

std::string AcceptedNames() {
    std::vector<std::string> coms, devices;
    for (const PortEntry& p : ListPorts()) (IsComName(p.name) ? coms : devices).push_back(p.name);
    return Format(
        "Порт — это COM1…COM19 из папки портов %s (%s) или путь к устройству (%s).",
        PortsFolder().c_str(),
        coms.empty() ? "там нет ни одного" : ("есть: " + JoinNames(coms)).c_str(),
        devices.empty() ? "адаптеров не найдено" : ("найдены: " + JoinNames(devices)).c_str());
}

// Why a name of the right kind is not present.
std::string AbsentReason(const std::string& name) {
    // A name of neither kind has no path and so no reason; the message then carries only its other
    // sentences.
    const std::string path = PortPath(name);
    if (path.empty()) return std::string();
    struct stat st {};
    // lstat does not follow links, so its failure means nothing at all is at the path; for a COMn
    // name that is a missing link in the ports folder.
    if (::lstat(path.c_str(), &st) != 0)
        return IsComName(name) ? Format("В папке портов нет ссылки %s.", name.c_str())
                               : Format("Устройства %s нет: адаптер не подключён?", path.c_str());
    // lstat found an entry but stat, which follows links, fails, so this is a link whose target is
    // gone; readlink shows the target, or "?" when it cannot be read.
    if (::stat(path.c_str(), &st) != 0) {
        char target[4096];
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
        const std::string to = n > 0 ? std::string(target, static_cast<size_t>(n)) : "?";
        return Format("%s ведёт на %s, а его нет: адаптер не подключён?", path.c_str(), to.c_str());
    }
    return Format("%s — не устройство.", path.c_str());
}

// Renders a mode the way ls does: "c" for a character device, otherwise "-", then the nine
// permission bits from owner read (bit 8) down. rwx[(8 - bit) % 3] picks r, w and x in turn, so
// 020660 gives "crw-rw----".
std::string ModeText(mode_t mode) {
    std::string s = S_ISCHR(mode) ? "c" : "-";
    const char* rwx = "rwx";
    for (int bit = 8; bit >= 0; --bit) s += (mode & (1u << bit)) ? rwx[(8 - bit) % 3] : '-';
    return s;
}

std::string UserName(uid_t uid) {
    if (const passwd* pw = ::getpwuid(uid)) return pw->pw_name;
    return Format("%d", static_cast<int>(uid));
}

// The user belongs to the group in the system's records (the running session may predate it).
bool ListedInGroup(const group& g, const std::string& user) {
    // The user counts as a member when the group is the user's primary group in the password
    // database, or when the group lists the user as a supplementary member.
    if (const passwd* pw = ::getpwnam(user.c_str()); pw && pw->pw_gid == g.gr_gid) return true;
    for (char** m = g.gr_mem; m && *m; ++m)
        if (user == *m) return true;
    return false;
}

// The running session has the group already.
bool SessionHasGroup(gid_t gid) {
    // getgroups(0, nullptr) returns the count used to size the vector, clamped to zero on failure;
    // the search covers only the n entries that the second call filled.
    if (::getegid() == gid) return true;
    std::vector<gid_t> groups(static_cast<size_t>(std::max(::getgroups(0, nullptr), 0)));
    const int n = ::getgroups(static_cast<int>(groups.size()), groups.data());
    return std::find(groups.begin(), groups.begin() + std::max(n, 0), gid) !=
           groups.begin() + std::max(n, 0);
}

// The kernel's short command name for the process; "?" when the process is gone or the file is
// unreadable.
std::string ProcessName(const std::string& pid) {
    std::ifstream in("/proc/" + pid + "/comm");
    std::string name;
    std::getline(in, name);
    return name.empty() ? "?" : name;
}

// "minicom (PID 1234)", this program marked as such.
std::string ProcessText(const std::string& pid) {
    const bool self = pid == Format("%d", static_cast<int>(::getpid()));
    return Format("%s (PID %s%s)", ProcessName(pid).c_str(), pid.c_str(),
                  self ? ", эта программа" : "");
}

bool IsAlive(pid_t pid) {
    // Signal 0 sends nothing and only checks that the process exists; EPERM means it exists under
    // another user, so it still counts as alive.
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// The processes holding a flock on the device node, from the kernel's table of locks:
// "1: FLOCK  ADVISORY  WRITE 4242 00:19:4 0 EOF" (device major:minor in hex, then the inode).
std::vector<std::string> FlockHolders(const struct stat& node) {
    // The key is built in the lock table's format: the filesystem device's major and minor in
    // two-digit hex, then the inode in decimal.
    const std::string id = Format("%02x:%02x:%lu", ::major(node.st_dev), ::minor(node.st_dev),
                                  static_cast<unsigned long>(node.st_ino));
    std::vector<std::string> holders;
    std::ifstream in("/proc/locks");
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string n, kind, mode, access, pid, where;
        // Only FLOCK records count; other lock kinds and lines that do not parse are skipped.
        if (words >> n >> kind >> mode >> access >> pid >> where && kind == "FLOCK" && where == id)
            holders.push_back(ProcessText(pid));
    }
    return holders;
}

// The processes that have the device open (another user's are hidden from us).
std::vector<std::string> OpenedBy(const struct stat& node) {
    std::vector<std::string> holders;
    DIR* proc = ::opendir("/proc");
    if (!proc) return holders;
    // Walks each numeric /proc entry and stats every descriptor link, which follows it to the
    // opened file; a character device with the same device number means that process holds the
    // port. Descriptor folders that cannot be opened are skipped.
    while (const dirent* p = ::readdir(proc)) {
        const std::string pid = p->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string fdDir = "/proc/" + pid + "/fd/";
        DIR* fds = ::opendir(fdDir.c_str());
        if (!fds) continue;
        bool holds = false;
        while (const dirent* f = ::readdir(fds)) {
            struct stat st {};
            if (f->d_name[0] != '.' && ::stat((fdDir + f->d_name).c_str(), &st) == 0 &&
                S_ISCHR(st.st_mode) && st.st_rdev == node.st_rdev) {
                holds = true;
                break;
            }
        }
        ::closedir(fds);
        if (holds) holders.push_back(ProcessText(pid));
    }
    ::closedir(proc);
    std::sort(holders.begin(), holders.end());
    return holders;
}

}  // namespace

std::string NotPresentMessage(const std::string& name) {
    std::string text =
        Format("COM-порт c символическим именем \"%s\" не представлен в системе!", name.c_str());
    if (const std::string reason = AbsentReason(name); !reason.empty()) text += " " + reason;
    return text + " " + AcceptedNames();
}

std::string NoAccessMessage(const std::string& name) {
    const std::string device = PortDevice(name);
    const std::string where = Format("нет доступа к порту %s", PortLabel(name).c_str());
    const std::string user = UserName(::geteuid());
    struct stat st {};
    if (device.empty() || ::stat(device.c_str(), &st) != 0) return "— " + where + ".";
    const group* g = ::getgrgid(st.st_gid);
    const std::string groupName = g ? g->gr_name : Format("%d", static_cast<int>(st.st_gid));
    // The group advice applies only when the group has both read and write, is not gid 0, and the
    // current session lacks it; otherwise the message names the device's rights and suggests a
    // udev rule.
    const bool groupMayUse = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    if (groupMayUse && st.st_gid != 0 && !SessionHasGroup(st.st_gid)) {
        // The user is already in the system's records but not in this session, so only a new login
        // is needed.
        if (g && ListedInGroup(*g, user))
            return Format(
                "— %s: устройство доступно группе %s (%s), пользователь %s в неё уже добавлен, "
                "но этот сеанс начат раньше. Выйдите из системы и войдите снова.",
                where.c_str(), groupName.c_str(), ModeText(st.st_mode).c_str(), user.c_str());
        return Format(
            "— %s: устройство доступно группе %s (%s), а пользователь %s в неё не входит. "
            "Добавьте его в группу (sudo usermod -aG %s %s), затем выйдите из системы и "
            "войдите снова.",
            where.c_str(), groupName.c_str(), ModeText(st.st_mode).c_str(), user.c_str(),
            groupName.c_str(), user.c_str());
    }
    return Format(
        "— %s: права устройства %s (владелец %s, группа %s) не дают открыть его пользователю "
        "%s. Доступ группе даёт правило udev (GROUP=\"dialout\", MODE=\"0660\"); затем "
        "добавьте пользователя в эту группу и войдите в систему снова.",
        where.c_str(), ModeText(st.st_mode).c_str(), UserName(st.st_uid).c_str(), groupName.c_str(),
        user.c_str());
}

std::string BusyMessage(const std::string& name) {
    std::string text = Format("Порт %s занят!", name.c_str());
    const std::string device = PortDevice(name);
    if (device.empty()) return text;
    // When no holder is visible, the device is still reported as locked by another program.
    const std::string holders = DeviceHolders(device);
    return text + " " +
           (holders.empty()
                ? Format("Устройство %s заблокировано другой программой.", device.c_str())
                : Format("Устройство %s занято программой: %s.", device.c_str(), holders.c_str()));
}

std::string NotSerialMessage(const std::string& name) {
    const std::string device = PortDevice(name);
    const std::string lead = IsComName(name)
                                 ? Format("Порт %s ведёт на %s", name.c_str(), device.c_str())
                                 : Format("Устройство %s", name.c_str());
    return lead + ": это не последовательный порт (устройство не принимает настроек линии). " +
           AcceptedNames();
}

std::string LockFileHolder(const std::string& device) {
    const std::string tty = device.substr(device.find_last_of('/') + 1);
    for (const char* dir : {"/run/lock/", "/var/lock/"}) {
        std::ifstream in(std::string(dir) + "LCK.." + tty);
        long pid = 0;
        // The file's first token is read as a decimal pid, and /run/lock is checked before
        // /var/lock; a file naming this process or a dead one is passed over.
        if (in >> pid && pid != ::getpid() && IsAlive(static_cast<pid_t>(pid)))
            return ProcessText(Format("%ld", pid));
    }
    return std::string();
}

std::string DeviceHolders(const std::string& device) {
    if (const std::string holder = LockFileHolder(device); !holder.empty()) return holder;
    struct stat node {};
    // Only a character device is searched; a failed stat or any other kind of node gives "".
    if (::stat(device.c_str(), &node) != 0 || !S_ISCHR(node.st_mode)) return std::string();
    std::vector<std::string> holders = FlockHolders(node);
    // The descriptor scan runs only when the lock table names no holder.
    if (holders.empty()) holders = OpenedBy(node);
    return JoinNames(holders);
}
