#include "support/serial_fixture.h"

#include <unistd.h>

#include <filesystem>

#include "support/test_support.h"

namespace fs = std::filesystem;

namespace test {

namespace {

void Link(const std::string& target, const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    fs::create_symlink(target, path);
}

void Attributes(const std::string& dir,
                std::initializer_list<std::pair<const char*, const char*>> values) {
    fs::create_directories(dir);
    for (const auto& [name, value] : values) WriteFile(dir + "/" + name, std::string(value) + "\n");
}

// A USB device with its attributes and a tty in `ttyFolder` below it, whose "device" link
// leads to `device`; the class entry /sys/class/tty/<tty> leads to that folder.
void UsbTty(const std::string& root, const std::string& usbDevice,
            std::initializer_list<std::pair<const char*, const char*>> attributes,
            const std::string& ttyFolder, const std::string& device) {
    const std::string devices = "devices/pci0000:00/0000:00:14.0/usb1/" + usbDevice + "/";
    Attributes(root + "/sys/" + devices, attributes);
    fs::create_directories(root + "/sys/" + devices + ttyFolder);
    Link(device, root + "/sys/" + devices + ttyFolder + "/device");
    const std::string tty = ttyFolder.substr(ttyFolder.rfind('/') + 1);
    Link("../../" + devices + ttyFolder, root + "/sys/class/tty/" + tty);
}

}  // namespace

SerialFixture::SerialFixture() : folder_("serial"), root_(folder_.Dir()) {
    const std::string dev = root_ + "/dev/";
    for (const char* tty : {"ttyUSB0", "ttyUSB1", "ttyACM0", "ttyS0", "ttyS1", "ttyS2"})
        Link("/dev/null", dev + tty);
    Link("../../ttyUSB0", dev + "serial/by-id/" + kFtdiLink);
    Link("../../ttyUSB5", dev + "serial/by-id/usb-Prolific_PL2303-if00-port0");

    // sysfs: the class entry leads into the device tree; a tty's "device" is the usb-serial
    // port (ttyUSB) or the USB interface (ttyACM); the USB device above holds the attributes.
    UsbTty(root_, "1-2",
           {{"idVendor", "0403"},
            {"idProduct", "6001"},
            {"manufacturer", "FTDI"},
            {"product", "FT232R USB UART"},
            {"serial", "A50285BI"}},
           "1-2:1.0/ttyUSB0/tty/ttyUSB0", "../../../ttyUSB0");
    UsbTty(root_, "1-3",
           {{"idVendor", "2341"},
            {"idProduct", "0043"},
            {"manufacturer", "Arduino (www.arduino.cc)"},
            {"product", "Arduino Uno"},
            {"serial", "8573632383835"}},
           "1-3:1.0/tty/ttyACM0", "../../../1-3:1.0");

    const std::string serial8250 = root_ + "/sys/devices/platform/serial8250/tty/";
    Attributes(serial8250 + "ttyS0", {{"type", "4"}});
    Attributes(serial8250 + "ttyS1", {{"type", "0"}});
    for (const char* tty : {"ttyS0", "ttyS1"})
        Link(std::string("../../devices/platform/serial8250/tty/") + tty,
             root_ + "/sys/class/tty/" + tty);
}

std::string SerialFixture::FtdiById() const {
    return root_ + "/dev/serial/by-id/" + kFtdiLink;
}

}  // namespace test
