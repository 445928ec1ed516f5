#pragma once

#include <memory>
#include <string>

#include "device/device_link.h"
#include "link/master_slave_io.h"
#include "link/rs232_port.h"

class InstrumentSession;
class ZelmarAdpt;

// What the link settings command edits, by value.
struct LinkSetup {
    std::string portName;
    my::RS232::PortSettings port;  // the port's settings record (baud rate in its DCB)
    MasterSlaveIOSettings link;
    bool showFlash = false;
};

// The owner of the link to the instrument: the serial port, the master-slave exchange over it,
// the frame adapter over that, and their settings in "config.ini". Starts a connection,
// closes the port when polling ends and shows the link state in the main window. One at a
// time, in the instrument session, after its transfer manager; installed as the device link
// while it lives.
class CtrlSysImpl : public Zelmar::DeviceLink {
public:
    explicit CtrlSysImpl(InstrumentSession& session);
    ~CtrlSysImpl() override;  // writes the settings back
    CtrlSysImpl(const CtrlSysImpl&) = delete;
    CtrlSysImpl& operator=(const CtrlSysImpl&) = delete;

    // Replaces any queued initialisation by a new one at the head of the queue.
    void Connect();

    // The port, the link settings and the show-flash flag are what the worker uses while
    // polling runs: Setup() and Port() are for the UI thread while polling is stopped (or
    // inside a call the worker sent) and raise a failed check otherwise
    // ("!IsPolling() || IsServingCall()"). Changes go by value through ApplySetup().

    // A copy of what is in use.
    LinkSetup Setup() const;
    // Stops polling for the time it takes (TemporaryStopTransferManager), applies the port
    // name, the port's settings record, the link settings and the show-flash flag, in this
    // order, and resumes polling if it ran. A failure of the port (its per-port file, its
    // driver) propagates; what came before it stays applied.
    void ApplySetup(const LinkSetup& setup);
    // Read-only: Description(), Name(), IsOpen(), Settings().
    const my::RS232::Port& Port() const;

    bool ShowFlash() const override;  // any thread
    ZelmarAdpt& Adapter() override;   // any thread

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

// The control system of the instrument session that lives; a failed check when none does or
// its link has been closed.
CtrlSysImpl& GetCtrlSys();
