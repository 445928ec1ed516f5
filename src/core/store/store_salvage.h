#pragma once

#include <cstddef>
#include <string>

#include "store/sqlite_db.h"

namespace Zelmar::Store {

// What came back from a damaged store.
struct Salvaged {
    size_t instruments = 0;
    size_t records = 0;
};

// Copies every row of the damaged store at `from` that still reads back whole, and whose
// fields agree with one another, into `to`, a store with the tables and no rows yet. Each row
// is looked up by itself, so a damaged page costs only the rows on it. A file that cannot be
// read at all gives nothing; nothing is raised for the damage, only for a failure of `to`.
Salvaged SalvageStore(const std::string& from, my::Sqlite::Database& to);

}  // namespace Zelmar::Store
