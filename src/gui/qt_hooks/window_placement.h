#pragma once

#include <QPointer>
#include <QWidget>
#include <string>

#include "frame/ini_file.h"

// The platform's window placement record on a real window: the normal rectangle (the window's
// geometry when neither minimised nor maximised, in its parent's coordinates for a child such
// as an MDI window) and the show state.
//
// Whether a hidden window reports SW_HIDE is the owner's choice. A window saved when it goes
// away is hidden by then; reporting that would hide it the next time its placement is loaded.
// Such windows (the default) report and apply only normal, minimised and maximised. A window
// whose hidden state is part of its layout (the console) keeps it.
class QtPlacementTarget : public PlacementTarget {
public:
    enum class HiddenState { Ignored, Kept };

    explicit QtPlacementTarget(QWidget* window, HiddenState hidden = HiddenState::Ignored);

    WindowPlacement GetPlacement() const override;
    // A stored rectangle without size keeps the window's size; a top-level window that would
    // land on no screen is moved onto the primary one, as the platform does.
    void SetPlacement(const WindowPlacement& placement) override;
    void Hide() override;

private:
    QPointer<QWidget> window_;
    HiddenState hidden_;
};

void SaveWindowPlacement(
    QWidget* window, IniFile& ini, const std::string& section,
    QtPlacementTarget::HiddenState hidden = QtPlacementTarget::HiddenState::Ignored);
void LoadWindowPlacement(
    QWidget* window, const IniFile& ini, const std::string& section,
    QtPlacementTarget::HiddenState hidden = QtPlacementTarget::HiddenState::Ignored);
