#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/transfer/control_world.h"
#include "core/transfer/recording_view.h"
#include "frame/ui_call.h"
#include "simulator.h"
#include "support/archive_images.h"
#include "support/test_support.h"
#include "transfer/ctrl_sys.h"
#include "transfer/device_tasks.h"
#include "transfer/transfer_manager.h"

namespace test {

// The virtual instrument on a pseudo-terminal, the control system over a quick link and a
// main window that records what it is shown: what the tests of archive reads through the
// transfer manager share, over the program's shared session.
struct ReadWorld {
    ScopedHome home;
    TDateTime end;
    std::unique_ptr<zelmar::sim::Simulator> sim;
    RecordingView view;

    ReadWorld(const std::string& tag, TDateTime endOfRecords) : home(tag), end(endOfRecords) {
        ModuleImpl::Create();
        ::setenv("ZELMAR_PORTS_DIR", home.Dir().c_str(), 1);
        sim = std::make_unique<zelmar::sim::Simulator>(
            zelmar::sim::BuildImage(zelmar::sim::RealisticScenario(end)));
        sim->Start();
        WriteQuickLinkSettings(home.Dir());
        Session();
        SetMainWindow(&view);
    }

    // The instrument now holds `ring`; connected afresh, as after a press of "connect".
    void Connect(const TestRing& ring) {
        const zelmar::sim::FlashImage image = zelmar::sim::BuildImage(ScenarioWith(ring, end));
        sim->ModifyImage([&](zelmar::sim::FlashImage& im) { im = image; });
        GetTransferManager().Tasks().Clear();
        GetCtrlSys().Connect();
        ASSERT_FALSE(Poll().Has(TransferManagerT::NtfTaskError));
    }

    // Runs one read; the result the main window was handed.
    ArchReadResult Read(bool hour, TDateTime from, TDateTime to, PollResult* notes = nullptr) {
        view.hourReads.clear();
        view.minuteReads.clear();
        view.batches.clear();
        GetTransferManager().Tasks().Clear();
        GetTransferManager().AddTransfer(
            std::make_shared<ReadArchiveTask>(Session(), hour, from, to), false);
        PollResult r = Poll();
        if (notes) *notes = r;
        const auto& reads = hour ? view.hourReads : view.minuteReads;
        EXPECT_EQ(reads.size(), 1u);
        if (reads.empty()) return ArchReadResult{};
        // The batches that came while the read ran hold every record of its end, in order.
        std::vector<Zelmar::ArchItem> delivered;
        for (const RecordBatch& b : view.batches) {
            EXPECT_EQ(b.hour, hour);
            EXPECT_EQ(b.tFrom, from);
            EXPECT_EQ(b.tTo, to);
            delivered.insert(delivered.end(), b.records.begin(), b.records.end());
        }
        const ArchReadResult& end = reads.back();
        EXPECT_EQ(delivered.size(), end.records.size());
        for (size_t i = 0; i < std::min(delivered.size(), end.records.size()); ++i)
            EXPECT_EQ(delivered[i].idx, end.records[i].idx) << i;
        return end;
    }
};

}  // namespace test
