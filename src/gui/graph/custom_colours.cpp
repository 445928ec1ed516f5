/*
 * Keeps the QColorDialog custom colours in step with "graph.colors" in the settings folder.
 * EnsureLoaded reads the file once per path. FileText renders the current colours as "ColorX=hex"
 * lines, and Save writes that text atomically through QSaveFile. KnownText remembers the last text
 * loaded or saved, so SaveIfChanged writes only when the colours differ from it.
 */
#include "graph/custom_colours.h"

#include <QColorDialog>
#include <QSaveFile>
#include <cstdlib>
#include <fstream>

#include "frame/app_folders.h"
#include "frame/format.h"
#include "frame/my_exception.h"
#include "frame/text_utils.h"
#include "qt_hooks/exception_display.h"
#include "widgets/bgr_color.h"

namespace custom_colours {

namespace {

// The folder the colours were last loaded from (a process normally keeps one).
std::string& LoadedFrom() {
    static std::string path;
    return path;
}

// The file's text as last loaded or saved.
std::string& KnownText() {
    static std::string text;
    return text;
}

bool ParseLine(std::string line, int& index, uint32_t& bgr) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    const std::string name = LowerCaseCI(line.substr(0, eq));
    // The key must be "color" plus one letter, in any case; 'a' maps to index 0, and letters at or
    // past kCount are refused.
    if (name.size() != 6 || name.compare(0, 5, "color") != 0) return false;
    index = name[5] - 'a';
    if (index < 0 || index >= kCount) return false;
    const std::string value = line.substr(eq + 1);
    // The value may have 1 to 8 characters. The explicit hex-digit check refuses the signs, blanks
    // and "0x" prefix that strtoul would accept.
    if (value.empty() || value.size() > 8) return false;
    char* end = nullptr;
    const unsigned long v = std::strtoul(value.c_str(), &end, 16);
    if (*end != '\0' || value.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    // Only the low 24 bits are kept, so an 8-digit value loses its top byte.
    bgr = static_cast<uint32_t>(v) & 0xFFFFFF;
    return true;
}

}  // namespace

std::string FilePath() {
    return SettingsFolder() + "graph.colors";
}

void EnsureLoaded() {
    const std::string path = FilePath();
    // The path is recorded before reading, so a missing or unreadable file is not tried again
    // either.
    if (LoadedFrom() == path) return;
    LoadedFrom() = path;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (in && std::getline(in, line)) {
        int index = 0;
        uint32_t bgr = 0;
        if (ParseLine(line, index, bgr)) QColorDialog::setCustomColor(index, FromBgr(bgr));
    }
    // KnownText takes the colours as applied, not the raw file. A file that differs from them only
    // in form is therefore not rewritten until a colour changes.
    KnownText() = FileText();
}

std::string FileText() {
    std::string text;
    for (int i = 0; i < kCount; ++i) {
        const uint32_t bgr = ToBgr(QColorDialog::customColor(i));
        // Each colour gives one line, for example "ColorA=0000ff" followed by CRLF.
        text += Format("Color%c=%06x\r\n", 'A' + i, bgr);
    }
    return text;
}

void Save() {
    const std::string path = FilePath();
    const std::string text = FileText();
    MakeFolders(SettingsFolder());  // a fresh user's settings folder; a failure shows below
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size()) ||
        !file.commit())
        Raise<MyException>(MY_HERE, Format("Не удалось записать файл \"%s\"", path.c_str()));
    // KnownText is updated only after a successful commit. After a failure it keeps the old text,
    // so a later SaveIfChanged tries again.
    KnownText() = text;
}

void SaveIfChanged() {
    EnsureLoaded();
    if (FileText() != KnownText()) Save();
}

std::optional<QColor> PickColour(const QColor& initial, QWidget* parent) {
    EnsureLoaded();
    QColorDialog dialog(initial, parent);
    dialog.setObjectName("ColorDialog1");
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QColor chosen = dialog.selectedColor();
    // The colours are saved each time the dialog is accepted, whether or not the custom colours
    // changed.
    RunGuarded([] { Save(); });
    return chosen;
}

}  // namespace custom_colours
