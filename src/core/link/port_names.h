#pragma once

#include <string>
#include <vector>

// A port is named "COM1" … "COM19" or by the path of a serial device ("/dev/ttyUSB0",
// "/dev/serial/by-id/usb-FTDI_…"). A name COMn is present when <ports folder>/COMn exists and
// resolves to a character device (a tty, a USB adapter or a pseudo-terminal); the virtual
// instrument and the tests bind there. The ports folder is $ZELMAR_PORTS_DIR, else "ports" in
// the settings folder. Binding by hand: ln -s /dev/ttyUSB0 <ports folder>/COM1.
std::string PortsFolder();  // ends with "/"

// "COM1" … "COM19" exactly.
bool IsComName(const std::string& name);
// An absolute path: a device named by its path.
bool IsDevicePath(const std::string& name);
// Where the name leads: <ports folder>/COMn, the device path itself; "" for other names.
std::string PortPath(const std::string& name);
// True when the name is one of the two kinds and resolves to a character device.
bool IsPortPresent(const std::string& name);
// The device the port leads to now (links followed), "" when there is none.
std::string PortDevice(const std::string& name);
// The name with its device when that says more: "COM1 (/dev/ttyUSB0)", "/dev/ttyS0".
std::string PortLabel(const std::string& name);

// The folders of this copy, one a line after the indent: settings, data, ports.
std::string FoldersText(const std::string& indent);

// One port the program can offer.
struct PortEntry {
    std::string name;         // what the "Порт" setting keeps
    std::string device;       // where it leads: the link's target, the tty device
    std::string description;  // maker, model and serial number of an adapter; may be ""
};

// The present COMn names of the ports folder, then the serial devices of the system
// (FindSerialDevices under SerialDeviceRoot()).
std::vector<PortEntry> ListPorts();
