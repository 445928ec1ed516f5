#pragma once

#include <string>

// Where the program's files live. A program run from its build tree (the build leaves the
// marker file kBuildTreeMarker beside it) keeps everything beside itself, as it always did.
// Any other copy, an installed one, keeps its settings in $XDG_CONFIG_HOME/zelmar
// (~/.config/zelmar) and its store and logs in $XDG_DATA_HOME/zelmar (~/.local/share/zelmar),
// and writes nothing beside itself. $ZELMAR_HOME overrides both. Every folder ends with "/".

extern const char* const kBuildTreeMarker;

// The folder of the running program itself.
std::string ExeFolder();
// True when the program's folder holds the build tree's marker.
bool RunsFromBuildTree();

// Ini files, graph settings, the per-port settings and the ports folder.
std::string SettingsFolder();
// Log/ and the archive store.
std::string DataFolder();

// Creates path with every missing parent folder (mode 0755 less the umask). 0, or the errno
// of the step that failed.
int MakeFolders(const std::string& path);
