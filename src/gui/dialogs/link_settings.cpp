/*
 * Converts between the control system's LinkSetup and the eight texts of the link settings dialog,
 * and runs that dialog while the transfer manager is paused. LinkSetupToRows fills the rows and
 * ShowLinkSettings shows them modally. RowsToLinkSetup checks the confirmed rows and takes them
 * into a copy that replaces the setup only when every check passes. ApplySetup then hands the
 * setup to the control system before the polling restarts.
 */
#include "dialogs/link_settings.h"

#include <QApplication>

#include "dialogs/app_sets_dlg.h"
#include "frame/format.h"
#include "frame/my_exception.h"
#include "frame/text_utils.h"
#include "link/master_slave_io.h"
#include "transfer/transfer_manager.h"

namespace {

const char* YesNo(bool v) {
    return v ? "Да" : "Нет";
}

int32_t IntOr(const std::string& text, int32_t fallback) {
    int32_t v = 0;
    // Any text that is not a base-10 integer yields the fallback.
    return TryStrToIntBase(text, 10, v) ? v : fallback;
}

}  // namespace

LinkSettingsRows LinkSetupToRows(const LinkSetup& s) {
    return {s.portName,
            std::to_string(s.port.dcb.BaudRate),
            std::to_string(s.link.answerTimeoutMs),
            std::to_string(s.link.writeDelayMs),
            std::to_string(s.link.charWaitMs),
            std::to_string(s.link.retryCount),
            YesNo(s.link.showPackets),
            YesNo(s.showFlash)};
}

void RowsToLinkSetup(const LinkSettingsRows& rows, LinkSetup& setup) {
    // Works on a copy, so a raise below leaves the caller's setup untouched.
    LinkSetup s = setup;
    s.portName = rows[0];
    // A non-integer timeout becomes 1000, which is then held to the same limits below as a typed
    // value.
    s.link.answerTimeoutMs = IntOr(rows[2], 1000);
    s.link.writeDelayMs = IntOr(rows[3], 0);
    s.link.charWaitMs = IntOr(rows[4], 50);
    s.link.retryCount = IntOr(rows[5], 0);
    // Any text other than exactly "Да" clears the flag.
    s.link.showPackets = rows[6] == "Да";
    s.showFlash = rows[7] == "Да";
    int32_t baud = 0;
    // A negative rate such as "-9600" converts but is refused as well.
    if (!TryStrToIntBase(rows[1], 10, baud) || baud < 0)
        Raise<MyException>(
            MY_HERE, Format("Скорость RS-232: \"%s\" не является неотрицательным целым числом!",
                            rows[1].c_str()));
    s.port.dcb.BaudRate = static_cast<uint32_t>(baud);
    // No instrument answers sooner: a shorter wait would only ever say "не отвечает".
    if (s.link.answerTimeoutMs < kMinAnswerTimeoutMs ||
        s.link.answerTimeoutMs > kMaxAnswerTimeoutMs)
        Raise<MyException>(MY_HERE,
                           Format("Таймаут ожидания ответа: \"%s\" — нужно целое от %d до "
                                  "%d мсек.",
                                  rows[2].c_str(), kMinAnswerTimeoutMs, kMaxAnswerTimeoutMs));
    setup = s;
}

void ShowLinkSettings() {
    TransferManagerT& manager = GetTransferManager();
    CtrlSysImpl& ctrl = GetCtrlSys();
    // Read before Stop, so that only a polling that was running is restarted.
    const bool wasPolling = !manager.ShouldStop();
    manager.Stop();

    LinkSetup setup = ctrl.Setup();
    bool confirmed = false;
    {
        // Owned by the window the user works in, so it stays above it.
        TFormAppSetsDlg dlg(QApplication::activeWindow());
        dlg.SetValues(LinkSetupToRows(setup));
        confirmed = dlg.exec() == QDialog::Accepted;
        // The values are read while the dialog still exists; leaving the block destroys it, saving
        // its layout, before the setup is applied.
        if (confirmed) RowsToLinkSetup(dlg.Values(), setup);
    }
    // A failure above or in applying leaves the polling stopped: the user sees the error first.
    if (confirmed) ctrl.ApplySetup(setup);
    if (wasPolling) manager.Start();
}
