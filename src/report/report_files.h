#pragma once

#include <string>
#include <vector>

namespace my::Excel {

// The user's temporary folder: $TMPDIR when set, else /tmp. No trailing separator.
std::string UserTempDir();

// Creates a new, empty file in the temporary folder named after the caption and the time
// ("<caption> 2024-05-01 10-20-30.xlsx", then "… (2).xlsx", …) and returns its path. The
// name is taken atomically, so two reports of one second get two files.
std::string CreateWorkbookFile(const std::string& caption);

// Opens the written workbook in the desktop's spreadsheet application, without waiting for
// it: LibreOffice as a new untitled document from the file ("-n"), else the desktop's opener.
// When there is none, a box tells where the file is. ZELMAR_REPORT_OPEN=0 opens nothing.
void OpenWorkbookFile(const std::string& path, const std::string& caption);

// Starts a program detached from this process (its own session, not our child, standard
// streams on /dev/null). False when it could not be started.
bool SpawnDetached(const std::string& program, const std::vector<std::string>& args);

// A unique file in the temporary folder for the life of the object, removed at its end.
class TempFile {
public:
    explicit TempFile(const std::string& suffix);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

}  // namespace my::Excel
