#pragma once

#include <string>

namespace Zelmar::Store {

// Where the program keeps its archive store: DataFolder() + "archive.db" (the instrument
// session opens it there).
std::string ArchiveStorePath();

}  // namespace Zelmar::Store
