#pragma once

#include <string>

#include "support/test_support.h"

// A /dev and /sys tree of serial devices, as the kernel and udev lay them out, for the
// device discovery (FindSerialDevices) to read instead of the machine's own:
//   an FTDI USB adapter on ttyUSB0 with its /dev/serial/by-id link and USB attributes,
//   an Arduino on ttyACM0 (no by-id link), a bare ttyUSB1 that sysfs says nothing of,
//   ttyS0 with a 16550A UART, ttyS1 whose UART did not answer (type 0), ttyS2 without sysfs,
//   and a by-id link udev left behind for a ttyUSB5 that is gone.
// The device nodes lead to /dev/null: character devices, but no terminals.
namespace test {

class SerialFixture {
public:
    SerialFixture();
    const std::string& Root() const { return root_; }
    // The by-id link of the FTDI adapter, under Root().
    std::string FtdiById() const;

    static constexpr const char* kFtdiLink = "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    static constexpr const char* kFtdiText = "FTDI FT232R USB UART, серийный номер A50285BI";
    static constexpr const char* kArduinoText =
        "Arduino (www.arduino.cc) Arduino Uno, серийный номер 8573632383835";
    static constexpr const char* kUartText = "последовательный порт компьютера (UART 16550A)";

private:
    SharedTempDir folder_;  // short paths, as the real ones are
    std::string root_;
};

}  // namespace test
