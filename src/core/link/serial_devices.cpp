#include "link/serial_devices.h"

#include <dirent.h>
#include <linux/serial.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>

#include "frame/format.h"

namespace {

// "" for the system's root, else the root without a trailing slash.
std::string Prefix(const std::string& root) {
    std::string p = root;
    while (!p.empty() && p.back() == '/') p.pop_back();
    return p;
}

std::vector<std::string> FolderEntries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') names.emplace_back(e->d_name);
        ::closedir(d);
    }
    return names;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The first line of a sysfs attribute, "" when there is none.
std::string Attribute(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    return line;
}

// prefix followed by a decimal number only ("ttyUSB0", not "ttyUSB" or "ttyUSB0x").
bool IsNumbered(const std::string& name, const std::string& prefix) {
    return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
           name.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
}

// Names with their numbers compared as numbers: ttyUSB2 before ttyUSB10.
bool NaturalLess(const std::string& a, const std::string& b) {
    const size_t da = a.find_first_of("0123456789"), db = b.find_first_of("0123456789");
    if (da == std::string::npos || db == std::string::npos || a.compare(0, da, b, 0, db) != 0)
        return a < b;
    const std::string na = a.substr(da), nb = b.substr(db);
    if (na.size() != nb.size()) return na.size() < nb.size();
    return na < nb;
}

// The USB device's own folder above the tty: a ttyACM's "device" is the USB interface, a
// ttyUSB's is the port under the interface; the device folder holds idVendor.
std::string UsbDeviceFolder(const std::string& ttyFolder) {
    std::string dir = ttyFolder + "/device";
    for (int up = 0; up < 3; ++up, dir += "/..")
        if (Exists(dir + "/idVendor")) return dir;
    return std::string();
}

const char* UartName(int type) {
    switch (type) {
        case PORT_8250:
            return "8250";
        case PORT_16450:
            return "16450";
        case PORT_16550:
            return "16550";
        case PORT_16550A:
            return "16550A";
        case PORT_16650:
            return "16650";
        case PORT_16650V2:
            return "16650V2";
        case PORT_16750:
            return "16750";
        case PORT_16C950:
            return "16C950";
        case PORT_16654:
            return "16654";
        case PORT_16850:
            return "16850";
        default:
            return nullptr;
    }
}

// The UART type sysfs gives a ttyS port; 0 (PORT_UNKNOWN) when no UART answers there.
int UartType(const std::string& prefix, const std::string& tty) {
    return std::atoi(Attribute(prefix + "/sys/class/tty/" + tty + "/type").c_str());
}

}  // namespace

std::string SerialDeviceRoot() {
    const char* root = std::getenv("ZELMAR_DEVICE_ROOT");
    return root && *root ? root : "/";
}

std::string DescribeTty(const std::string& root, const std::string& tty) {
    const std::string prefix = Prefix(root);
    const std::string ttyFolder = prefix + "/sys/class/tty/" + tty;
    if (const std::string usb = UsbDeviceFolder(ttyFolder); !usb.empty()) {
        std::string text = Attribute(usb + "/manufacturer");
        const std::string product = Attribute(usb + "/product");
        if (!product.empty()) text += (text.empty() ? "" : " ") + product;
        if (text.empty())
            text = Format("USB-устройство %s:%s", Attribute(usb + "/idVendor").c_str(),
                          Attribute(usb + "/idProduct").c_str());
        if (const std::string serial = Attribute(usb + "/serial"); !serial.empty())
            text += ", серийный номер " + serial;
        return text;
    }
    if (IsNumbered(tty, "ttyS")) {
        const int type = UartType(prefix, tty);
        if (type == PORT_UNKNOWN) return std::string();
        const char* uart = UartName(type);
        return uart ? Format("последовательный порт компьютера (UART %s)", uart)
                    : Format("последовательный порт компьютера (UART, тип %d)", type);
    }
    return std::string();
}

std::vector<SerialDevice> FindSerialDevices(const std::string& root) {
    const std::string prefix = Prefix(root);
    const std::string dev = prefix + "/dev/";
    std::vector<SerialDevice> found;
    std::set<std::string> linked;

    // USB adapters by their stable names; the link leads to "../../ttyUSB0".
    const std::string byId = dev + "serial/by-id/";
    std::vector<std::string> links = FolderEntries(byId);
    std::sort(links.begin(), links.end());
    for (const std::string& link : links) {
        char target[4096];
        const ssize_t n = ::readlink((byId + link).c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        std::string tty(target, static_cast<size_t>(n));
        tty = tty.substr(tty.find_last_of('/') + 1);
        if (!Exists(dev + tty)) continue;  // a link udev has not removed yet
        linked.insert(tty);
        found.push_back({byId + link, tty, DescribeTty(root, tty)});
    }

    std::vector<std::string> usb, uarts;
    for (const std::string& name : FolderEntries(dev)) {
        if (IsNumbered(name, "ttyUSB") || IsNumbered(name, "ttyACM")) {
            if (!linked.count(name)) usb.push_back(name);
        } else if (IsNumbered(name, "ttyS") && UartType(prefix, name) != PORT_UNKNOWN) {
            // The kernel makes ttyS0…ttyS31 whatever the board has; only a UART that
            // answered its probe has a type.
            uarts.push_back(name);
        }
    }
    std::sort(usb.begin(), usb.end(), NaturalLess);
    std::sort(uarts.begin(), uarts.end(), NaturalLess);
    for (const std::vector<std::string>* group : {&usb, &uarts})
        for (const std::string& tty : *group)
            found.push_back({dev + tty, tty, DescribeTty(root, tty)});
    return found;
}
