#pragma once

#include "device/device_link.h"
#include "link/master_slave_io.h"
#include "link/my_port.h"
#include "link/rs232_port.h"
#include "link/zelmar_adpt.h"

namespace test {

// The program's link over a port of the test's: the exchange and the codec over it, with a
// quick timing (no write delay; the rest as given), installed as the device link while it
// lives. The one wiring of the tests' links.
class TestLink : public Zelmar::DeviceLink {
public:
    explicit TestLink(MyPort& port, int answerTimeoutMs = 500, int charWaitMs = 5) {
        settings.writeDelayMs = 0;
        settings.answerTimeoutMs = answerTimeoutMs;
        settings.charWaitMs = charWaitMs;
        link.SetPort(&port);
        previous_ = Zelmar::SetDeviceLink(this);
    }
    ~TestLink() override { Zelmar::SetDeviceLink(previous_); }
    TestLink(const TestLink&) = delete;
    TestLink& operator=(const TestLink&) = delete;

    ZelmarAdpt& Adapter() override { return adapter; }
    bool ShowFlash() const override { return showFlash; }

    MasterSlaveIOSettings settings;  // read at every exchange: may be changed at any time
    MasterSlaveIOImpl link{settings};
    ZelmarAdpt adapter{link};
    bool showFlash = false;

private:
    Zelmar::DeviceLink* previous_ = nullptr;
};

// The port the link goes through, made before the link and closed after it.
struct PortOwner {
    my::RS232::Port port;  // COM1 of the ports folder, 9600 8N1
    ~PortOwner() { port.Close(); }
};

// The link over the real serial port (COM1 of the ports folder).
class PtyLink : private PortOwner, public TestLink {
public:
    explicit PtyLink(int answerTimeoutMs = 500, int charWaitMs = 5)
        : TestLink(port, answerTimeoutMs, charWaitMs) {}
    my::RS232::Port& Port() { return port; }
};

}  // namespace test
