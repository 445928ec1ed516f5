#pragma once

#include <string>

#include "frame/date_time.h"

class ConsoleScreenBuffer;

// Creates path with all missing parent folders; an error box and false on failure.
bool MakeDir(const std::string& path);
// Renames from to to, creating the target's folder; an error box and false on failure.
bool MoveFileTo(const std::string& from, const std::string& to);

// Moves file to its folder under the name part of target and runs the archiver there:
// "rar m -mc10t+ -ap<folder part of target> <archive> <name>". The archiver is looked up
// beside the executable, then on PATH; without it the renamed file stays where it is.
// No log is overwritten: when the name is taken in the folder, or was archived under the same
// folder part by an earlier run, the name gets a suffix ("9_5_3-2.log", "9_5_3-3.log", ...).
// Archiver runs of programs sharing the folder take turns. Returns the name used, or "" when
// the file could not be moved (reported in a box).
std::string ArchiveFileWithRar(const std::string& file, const std::string& target,
                               const std::string& archive);

// "2013/07_<long name of July>/15" and "9_5_3" for 15.07.2013 09:05:03.
std::string LogDateFolder(TDateTime dt);
std::string LogTimeName(TDateTime dt);

// Writes every non-empty row of the buffer (trailing blanks, tabs and NULs trimmed) as one
// UTF-8 line, truncating the file first.
void DumpConsoleBuffer(const ConsoleScreenBuffer& buffer, const std::string& path);
// The same into a file this call creates: path when it does not exist yet, else path with the
// process id before its extension ("STDOUT-1234.LOG"), so that a dump of another copy of the
// program, or one a killed run left behind, is never overwritten. Returns the path written,
// or "" when no file could be created (reported in a box).
std::string DumpConsoleBufferToNewFile(const ConsoleScreenBuffer& buffer, const std::string& path);

// Renames from to to unless to exists: 0, EEXIST when the name is taken, or another errno.
int RenameNoReplace(const std::string& from, const std::string& to);
// name, or name with "-k" before its extension for k > 1 ("9_5_3.log", "9_5_3-2.log").
std::string SuffixedName(const std::string& name, int k);

// The archiver program that ArchiveFileWithRar would run, or "" when there is none.
std::string FindArchiver();

// The first executable file of that name in the folders of $PATH, or "".
std::string FindProgramOnPath(const std::string& name);
