/*
 * Holds the process-wide TransferControl in an atomic pointer, returning a do-nothing default
 * while none is installed.
 */
#include "frame/transfer_control.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

class DefaultControl : public TransferControl {
public:
    bool ShouldStop() const override { return false; }
    void Wait(int ms, bool) override {
        // Nothing can interrupt it, so Wait sleeps the full time; zero or negative ms returns at
        // once.
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    void ShowWait(const std::string&, bool) override {}
    void HideWait() override {}
    void SetProgress(int, int, int) override {}
};

DefaultControl g_default;
// Not owned: an installed control must outlive its installation.
std::atomic<TransferControl*> g_control{nullptr};

}  // namespace

TransferControl& GetTransferControl() {
    TransferControl* c = g_control.load();
    return c ? *c : g_default;
}

TransferControl* SetTransferControl(TransferControl* control) {
    // The previous control is returned so the caller can reinstall it later.
    return g_control.exchange(control);
}
