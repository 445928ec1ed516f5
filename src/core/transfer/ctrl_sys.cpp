/*
 * Owns the serial port, the master-slave link over it and the adapter that device code talks
 * through, and ties them to the transfer manager and the main window. Port and link settings are
 * read from the configuration ini when Impl is built, and written back when it is destroyed;
 * ApplySetup changes them in between. Port events drive the main window's connection texts, and
 * the manager's poll-stop notice closes the port. CtrlSysImpl is registered as the device link for
 * its whole life, and changes to tasks or settings are made inside a TemporaryStopTransferManager
 * pause.
 */
#include "transfer/ctrl_sys.h"

#include <atomic>

#include "frame/console.h"
#include "frame/error_report.h"
#include "frame/ini_file.h"
#include "frame/my_exception.h"
#include "frame/one_at_a_time.h"
#include "frame/ui_call.h"
#include "link/master_slave_io.h"
#include "link/rs232_port.h"
#include "link/zelmar_adpt.h"
#include "transfer/device_tasks.h"
#include "transfer/instrument_session.h"
#include "transfer/main_window_view.h"
#include "transfer/transfer_manager.h"

namespace {

const char* const kPortSection = "COMPORT";
const char* const kLinkSection = "Установки МАСТЕР-СЛЭЙВ";
const char* const kMainSection = "MAIN";
const char* const kShowFlashKey = "показывать флэш";

std::atomic<bool> g_ctrlSysAlive{false};

}  // namespace

// Member order is construction order: port and linkSettings are built before link, and link before
// adapter, each of which takes the one before it in its constructor. Destruction runs the other
// way.
struct CtrlSysImpl::Impl {
    OneAtATime single;
    InstrumentSession& session;
    TransferManagerT& manager;
    IniFile& ini;
    my::RS232::Port port;
    MasterSlaveIOSettings linkSettings;
    MasterSlaveIOImpl link;
    ZelmarAdpt adapter;
    TransferManagerT::Connection managerToken;
    std::atomic<bool> showFlash{false};
    // Whether the main window shows the link as established: the texts change only when this
    // does, not at every answer.
    std::atomic<bool> shownConnected{false};

    explicit Impl(InstrumentSession& s)
        : single(g_ctrlSysAlive),
          session(s),
          manager(s.Manager()),
          ini(ConfigIni()),
          link(linkSettings),
          adapter(link) {
        // The handler captures this, so the token is reset in the destructor before the members
        // are destroyed.
        managerToken = manager.Subscribe([this](uint32_t code, const std::string&) {
            if (code == TransferManagerT::NtfPollStop) port.Close();
        });
        port.LoadSettings(ini, kPortSection);
        // The settings are applied right after loading, so the port uses them from the start.
        port.ApplySettings(port.Settings());
        port.SetEventHandler(
            [this](int event, MyPort& p, const uint8_t*, size_t) { OnPortEvent(event, p); });
        LoadMasterSlaveIOSettings(linkSettings, ini, kLinkSection);
        {
            TemporaryStopTransferManager pause(manager);
            // The manager is paused while the link gets its port, and resumes when `pause` leaves
            // this block.
            link.SetPort(&port);
        }
        link.SetNoAnswerHandler([] {});
        showFlash = ini.ReadBool(kMainSection, kShowFlashKey, false);
    }

    void OnPortEvent(int event, MyPort& p) {
        if (event == MyPort::EvRead) {
            // Every answer raises this; only the first after an open changes what is shown.
            if (shownConnected.load() || !GetMainWindow()) return;
            const std::string description = p.Description();
            CallInUiThread(
                [&] {
                    MainWindowView* v = GetMainWindow();
                    if (!v || shownConnected) return;
                    v->SetConnectionText("Связь установлена", clNavy);
                    v->SetStatusText(2, "Связь установлена " + description);
                    shownConnected = true;
                },
                MY_HERE);
        } else if (event == MyPort::EvClosed) {
            CallInUiThread(
                [&] {
                    // Clearing the flag lets the first answer after the next open show the link as
                    // established again.
                    shownConnected = false;
                    MainWindowView* v = GetMainWindow();
                    if (!v) return;
                    v->SetStatusText(2, "");
                    v->SetConnectionText("", clNavy);
                },
                MY_HERE);
        }
    }

    void SaveSettings() {
        port.SaveSettings(ini, kPortSection);
        SaveMasterSlaveIOSettings(linkSettings, ini, kLinkSection);
        ini.WriteBool(kMainSection, kShowFlashKey, showFlash.load());
    }

    ~Impl() {
        myIO::AutoQuote trace("CtrlSysImpl::Impl::~Impl");
        // A destructor must not throw: a failure to stop or to write is reported instead.
        try {
            // Transfers are stopped before the settings are saved and the members are destroyed.
            manager.Stop();
            SaveSettings();
        } catch (...) {
            ReportCurrentException(MY_HERE, true);
        }
        // Both callbacks are detached so neither reaches this Impl while its members are being
        // destroyed.
        managerToken.reset();
        port.SetEventHandler(nullptr);
    }
};

CtrlSysImpl::CtrlSysImpl(InstrumentSession& session) : impl_(std::make_shared<Impl>(session)) {
    // The device link is registered only once impl_ exists. The destructor unregisters it before
    // impl_ is released.
    Zelmar::SetDeviceLink(this);
}

CtrlSysImpl::~CtrlSysImpl() {
    Zelmar::SetDeviceLink(nullptr);
    impl_.reset();
}

void CtrlSysImpl::Connect() {
    TemporaryStopTransferManager pause(impl_->manager);
    // Queued InitializeDevice tasks are removed first, so repeated Connect calls leave one queued.
    impl_->manager.Tasks().RemoveIf(
        [](const TransferPtr& t) { return dynamic_cast<InitializeDevice*>(t.get()) != nullptr; });
    impl_->manager.AddTransfer(std::make_shared<InitializeDevice>(impl_->session), false);
}

LinkSetup CtrlSysImpl::Setup() const {
    impl_->manager.CheckWorkerRule(MY_HERE);
    // Returns a copy of the current setup; changes come back through ApplySetup.
    return LinkSetup{impl_->port.Name(), impl_->port.Settings(), impl_->linkSettings,
                     impl_->showFlash.load()};
}

void CtrlSysImpl::ApplySetup(const LinkSetup& setup) {
    TemporaryStopTransferManager pause(impl_->manager);
    impl_->port.SetName(setup.portName);
    impl_->port.ApplySettings(setup.port);
    // These are kept in memory; in this code SaveSettings writes them to the ini only when Impl is
    // destroyed.
    impl_->linkSettings = setup.link;
    impl_->showFlash = setup.showFlash;
}

const my::RS232::Port& CtrlSysImpl::Port() const {
    impl_->manager.CheckWorkerRule(MY_HERE);
    // The reference stays valid as long as this CtrlSysImpl lives.
    return impl_->port;
}
bool CtrlSysImpl::ShowFlash() const {
    return impl_->showFlash.load();
}
ZelmarAdpt& CtrlSysImpl::Adapter() {
    return impl_->adapter;
}
