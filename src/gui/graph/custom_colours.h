#pragma once

#include <QColor>
#include <QWidget>
#include <optional>
#include <string>

// The colour dialog's sixteen custom colours, one store for the whole process (the dialog's
// custom colours are process-wide already). They come from "graph.colors" in the program's
// folder the first time a colour dialog is needed and go back to it, whole, each time the user
// confirms a colour dialog, so two graphs never overwrite each other's choice.
namespace custom_colours {

constexpr int kCount = 16;

std::string FilePath();
// Reads the file once per process (later calls do nothing); a missing file leaves the
// dialog's own defaults.
void EnsureLoaded();
// Writes "ColorA=bbggrr" … "ColorP=bbggrr", each line ending with CR LF. Raises MyException
// when the file cannot be written.
void Save();
// The text Save writes.
std::string FileText();
// Saves when the custom colours differ from what was last loaded or saved (a colour dialog of
// another window may have changed them).
void SaveIfChanged();

// The colour dialog with the custom colours; the chosen colour, or none when cancelled.
// The custom colours are saved when the user confirms.
std::optional<QColor> PickColour(const QColor& initial, QWidget* parent);

}  // namespace custom_colours
