#pragma once

#include <string>
#include <vector>

// Serial devices that are plugged in or built in, found in /dev and described from sysfs, the
// way every Linux serial tool lists them.

struct SerialDevice {
    // What the "Порт" setting keeps: the stable /dev/serial/by-id link of a USB adapter (the
    // same adapter is found again in another socket), else the device itself.
    std::string path;
    std::string tty;          // the kernel's name, "ttyUSB0"
    std::string description;  // "FTDI FT232R USB UART, серийный номер A50285BI"; may be ""
    bool operator==(const SerialDevice&) const = default;
};

// The devices under root ("/" for the system; a test points it at a fixture tree, and the
// paths it returns then lie under that root): USB adapters by their /dev/serial/by-id links,
// ttyUSB and ttyACM devices without such a link, and ttyS ports whose UART is really there.
// In that order, each group sorted by name (ttyUSB2 before ttyUSB10).
std::vector<SerialDevice> FindSerialDevices(const std::string& root);

// The root the program looks under: $ZELMAR_DEVICE_ROOT, else "/".
std::string SerialDeviceRoot();

// What sysfs under root says of the tty named `tty` ("ttyUSB0"): maker, model and serial
// number of a USB device, the UART of a built-in port; "" when it says nothing.
std::string DescribeTty(const std::string& root, const std::string& tty);
