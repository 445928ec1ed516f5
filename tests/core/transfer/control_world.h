#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "frame/ini_file.h"
#include "frame/ui_call.h"
#include "transfer/ctrl_sys.h"
#include "transfer/instrument_session.h"
#include "transfer/main_window_view.h"
#include "transfer/transfer_manager.h"

// What the tests of the control system share: an instrument session made by the program's
// world and ended after the last test; a quick link; polling until it ends.
namespace test {

// A quick link in home's config.ini: the timing of the defaults is the benchmarks' business.
inline void WriteQuickLinkSettings(const std::string& home) {
    IniFile ini(home + "/config.ini");
    ini.WriteInteger("Установки МАСТЕР-СЛЭЙВ", "Задержка_записи_мсек", 0);
    ini.WriteInteger("Установки МАСТЕР-СЛЭЙВ", "длительность_ожидания_символа_приёма_мсек", 3);
    ini.WriteInteger("Установки МАСТЕР-СЛЭЙВ", "таймаут_ожидания_ответа_мсек", 300);
}

// The session the tests of one program share.
inline std::unique_ptr<InstrumentSession>& SharedSession() {
    static std::unique_ptr<InstrumentSession> session;
    return session;
}
inline InstrumentSession& Session() {
    if (!SharedSession()) SharedSession() = std::make_unique<InstrumentSession>();
    return *SharedSession();
}

// Register with ::testing::AddGlobalTestEnvironment: the main window and the shared session
// (its control system and transfer manager) go after the last test.
class ControlTeardown : public ::testing::Environment {
public:
    void TearDown() override {
        SetMainWindow(nullptr);
        SharedSession().reset();
    }
};

// The notifications of one polling run of the transfer manager.
struct PollResult {
    std::vector<std::pair<uint32_t, std::string>> notes;
    bool Has(uint32_t code) const {
        for (const auto& n : notes)
            if (n.first == code) return true;
        return false;
    }
};

// Polls until the manager stops, as the main window does: a failure stops the polling.
inline PollResult Poll() {
    TransferManagerT& tm = GetTransferManager();
    PollResult r;
    bool stopped = false;
    auto token = tm.Subscribe([&](uint32_t code, const std::string& text) {
        r.notes.emplace_back(code, text);
        if (code == TransferManagerT::NtfTaskError) GetTransferManager().Stop();
        if (code == TransferManagerT::NtfPollStop) stopped = true;
    });
    tm.Start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!stopped && std::chrono::steady_clock::now() < deadline)
        ModuleImpl::Instance().ServeFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(stopped) << "the polling did not end";
    tm.Stop();
    return r;
}

}  // namespace test
