#pragma once

#include <cstdint>

#include "device/device_link.h"
#include "link/master_slave_io.h"
#include "link/rs232_port.h"
#include "link/zelmar_adpt.h"

namespace test {

// The program's link over the real port (COM1 of the ports folder): exchange and codec with a
// quick timing and the default retry count, installed as the device link while it lives.
class PtyLink : public Zelmar::DeviceLink {
public:
    PtyLink() {
        settings.writeDelayMs = 0;
        settings.charWaitMs = 5;
        settings.answerTimeoutMs = 500;
        link_.SetPort(&port_);
        previous_ = Zelmar::SetDeviceLink(this);
    }
    ~PtyLink() override {
        port_.Close();
        Zelmar::SetDeviceLink(previous_);
    }
    PtyLink(const PtyLink&) = delete;
    PtyLink& operator=(const PtyLink&) = delete;

    ZelmarAdpt& Adapter() override { return adapter_; }
    bool ShowFlash() const override { return false; }

    MasterSlaveIOSettings settings;  // read at every exchange: may be changed at any time

private:
    my::RS232::Port port_;
    MasterSlaveIOImpl link_{settings};
    ZelmarAdpt adapter_{link_};
    Zelmar::DeviceLink* previous_ = nullptr;
};

}  // namespace test
