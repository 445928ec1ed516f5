/*
 * Maps port names to paths and devices: a COMn name leads to a link in the ports folder, an
 * absolute path is the device itself, and any other name leads nowhere. The other functions build
 * on PortPath, and ListPorts joins the present COMn links with the serial devices the system
 * reports.
 */
#include "link/port_names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "frame/app_folders.h"
#include "frame/format.h"
#include "link/serial_devices.h"

namespace {

constexpr int kFirstPortNumber = 1;
constexpr int kLastPortNumber = 19;

std::string Basename(const std::string& path) {
    return path.substr(path.find_last_of('/') + 1);
}

}  // namespace

std::string PortsFolder() {
    // An environment variable, when set and not empty, replaces the ports folder; a trailing slash
    // is added so that callers can append a name directly.
    if (const char* d = std::getenv("ZELMAR_PORTS_DIR"); d && *d) {
        std::string s = d;
        if (s.back() != '/') s += '/';
        return s;
    }
    return SettingsFolder() + "ports/";
}

// Each candidate is compared with a formatted name, so only exact matches count: "COM01", "com1"
// and "COM20" are all rejected.
bool IsComName(const std::string& name) {
    for (int i = kFirstPortNumber; i <= kLastPortNumber; ++i)
        if (name == Format("COM%d", i)) return true;
    return false;
}

bool IsDevicePath(const std::string& name) {
    return !name.empty() && name[0] == '/';
}

std::string PortPath(const std::string& name) {
    if (IsComName(name)) return PortsFolder() + name;
    if (IsDevicePath(name)) return name;
    return std::string();
}

bool IsPortPresent(const std::string& name) {
    const std::string path = PortPath(name);
    struct stat st {};
    // stat follows links, so a dangling COMn link, or a path to anything other than a character
    // device, is not present.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

std::string PortDevice(const std::string& name) {
    const std::string path = PortPath(name);
    if (path.empty()) return std::string();
    // realpath resolves every level of links and returns a buffer this code must free; any failure
    // yields "".
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return std::string();
    std::string device = real;
    std::free(real);
    return device;
}

std::string PortLabel(const std::string& name) {
    const std::string device = PortDevice(name);
    // The device is added only when it differs from the name: a COMn link gives "COM1
    // (/dev/ttyUSB0)", and a canonical device path stays alone.
    return device.empty() || device == name ? name : name + " (" + device + ")";
}

std::string FoldersText(const std::string& indent) {
    return indent + "каталог настроек  " + SettingsFolder() + "\n" + indent + "каталог данных    " +
           DataFolder() + "\n" + indent + "папка портов      " + PortsFolder() + "\n";
}

std::vector<PortEntry> ListPorts() {
    std::vector<PortEntry> ports;
    const std::string root = SerialDeviceRoot();
    for (int i = kFirstPortNumber; i <= kLastPortNumber; ++i) {
        const std::string name = Format("COM%d", i);
        if (!IsPortPresent(name)) continue;
        PortEntry e{name, std::string(), std::string()};
        char target[4096];
        // The device field keeps the link's own target, one level deep and possibly relative,
        // while the description is looked up by the basename of the fully resolved device.
        const ssize_t n = ::readlink(PortPath(name).c_str(), target, sizeof target - 1);
        if (n > 0) e.device.assign(target, static_cast<size_t>(n));
        e.description = DescribeTty(root, Basename(PortDevice(name)));
        ports.push_back(std::move(e));
    }
    for (SerialDevice& d : FindSerialDevices(root))
        ports.push_back({std::move(d.path), "/dev/" + d.tty, std::move(d.description)});
    return ports;
}
