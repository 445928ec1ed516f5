#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/zelmar_hrd.h"

// How the store knows an instrument: its flash holds no serial number, so an instrument is its
// four cell contexts. A recalibrated or replaced cell makes another instrument.
namespace Zelmar::Store {

// The raw context fields of the four cells, cell 1 first, 15 bytes each: type, ПГС0, ПГС3
// (stored counts, big-endian), the six calibration bytes as stored, Порог 1, Порог 2.
std::vector<uint8_t> ContextBytes(const CellContexts& cells);
// The cells as the instrument gave them, from those bytes (false when they are not 60 bytes).
bool CellsFromContextBytes(const std::vector<uint8_t>& bytes, CellContexts& cells);
// A short, stable name of an instrument: 16 upper-case hexadecimal digits of a 64-bit FNV-1a
// hash of its context bytes.
std::string InstrumentKey(const std::vector<uint8_t>& contextBytes);

}  // namespace Zelmar::Store
