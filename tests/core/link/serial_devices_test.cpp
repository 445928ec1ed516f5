// Serial devices found by themselves: a fixture tree of /dev and /sys as the kernel and udev
// lay them out, and the port list that puts them after the COMn of the ports folder.
#include "link/serial_devices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/link/pty_pair.h"
#include "link/port_names.h"
#include "link/rs232_port.h"
#include "support/serial_fixture.h"
#include "support/test_support.h"

void PrintTo(const SerialDevice& d, std::ostream* os) {
    *os << "{" << d.path << ", " << d.tty << ", " << d.description << "}";
}

namespace {

using test::SerialFixture;

TEST(SerialDevices, AdaptersByIdThenUsbAndAcmThenUartsThatAreThere) {
    SerialFixture f;
    const std::string dev = f.Root() + "/dev/";
    const std::vector<SerialDevice> expected = {
        {f.FtdiById(), "ttyUSB0", SerialFixture::kFtdiText},
        {dev + "ttyACM0", "ttyACM0", SerialFixture::kArduinoText},
        {dev + "ttyUSB1", "ttyUSB1", ""},
        {dev + "ttyS0", "ttyS0", SerialFixture::kUartText},
    };
    EXPECT_EQ(FindSerialDevices(f.Root()), expected);
    EXPECT_EQ(FindSerialDevices(f.Root() + "/"), expected);
    EXPECT_TRUE(FindSerialDevices(test::MakeTempDir("no-devices")).empty());
}

TEST(SerialDevices, TtysAreSortedByTheirNumbers) {
    const std::string root = test::MakeTempDir("many-usb");
    std::filesystem::create_directories(root + "/dev");
    for (const char* tty : {"ttyUSB10", "ttyUSB2", "ttyACM1", "ttyUSB", "ttyUSB3x"})
        test::WriteFile(root + "/dev/" + tty, "");
    std::vector<std::string> ttys;
    for (const SerialDevice& d : FindSerialDevices(root)) ttys.push_back(d.tty);
    EXPECT_EQ(ttys, (std::vector<std::string>{"ttyACM1", "ttyUSB2", "ttyUSB10"}));
}

// The port list: the COMn of the ports folder with where they lead, then the devices.
TEST(SerialDevices, PortListPutsTheDevicesAfterThePortsFolder) {
    SerialFixture f;
    test::ScopedEnv root("ZELMAR_DEVICE_ROOT", f.Root().c_str());
    test::ScopedPortsFolder ports;
    test::PtyPair pty;
    ports.Bind("COM2", pty.SlavePath());
    const std::vector<PortEntry> list = ListPorts();
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0].name, "COM2");
    EXPECT_EQ(list[0].device, pty.SlavePath());
    EXPECT_EQ(list[1].name, f.FtdiById());
    EXPECT_EQ(list[1].device, "/dev/ttyUSB0");
    EXPECT_EQ(list[1].description, SerialFixture::kFtdiText);
    EXPECT_EQ(list[4].name, f.Root() + "/dev/ttyS0");
    // The COMn names alone, as before.
    EXPECT_EQ(my::RS232::EnumComPorts(), (std::vector<std::string>{"COM2"}));
    EXPECT_TRUE(IsPortPresent(f.FtdiById()));
    EXPECT_FALSE(IsPortPresent(f.Root() + "/dev/ttyUSB5"));
}

}  // namespace
