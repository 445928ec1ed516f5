/*
 * Packs the four cell contexts into the fixed byte string that names an instrument, unpacks it
 * again, and hashes the bytes into the instrument's key. ContextBytes and CellsFromContextBytes
 * share one 15-byte layout per cell, so bytes made by one read back through the other.
 * InstrumentKey hashes those bytes, so any change to the layout gives every instrument a new key.
 */
#include "store/instrument_key.h"

#include <cmath>

#include "frame/format.h"

namespace Zelmar::Store {

namespace {

// Per cell: 1 type byte, two 2-byte counts, 6 calibration bytes, then two more 2-byte counts.
constexpr size_t kCellBytes = 15;

void PutCount(std::vector<uint8_t>& out, double value) {
    // The fields were decoded as count × 0.01; the count is a 16-bit number.
    const long count = std::lround(value * 100.0);
    // lround comes before the clamp because 12.34 × 100 may come out just under 1234; lround still
    // gives 1234, written as 0x04 0xD2. Values below 0 become 0, and values above 655.35 become
    // 0xFFFF.
    const uint16_t v = static_cast<uint16_t>(count < 0 ? 0 : count > 0xFFFF ? 0xFFFF : count);
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

double Count(const uint8_t* p) {
    return (p[0] << 8 | p[1]) * 0.01;
}

}  // namespace

std::vector<uint8_t> ContextBytes(const CellContexts& cells) {
    std::vector<uint8_t> out;
    out.reserve(kCellBytes * cells.size());
    for (const CellContext& c : cells) {
        out.push_back(static_cast<uint8_t>(c.type > 0xFF ? 0xFF : c.type));
        PutCount(out, c.pgs0);
        PutCount(out, c.pgs3);
        out.insert(out.end(), c.calibrationBytes.begin(), c.calibrationBytes.end());
        PutCount(out, c.threshold1);
        PutCount(out, c.threshold2);
    }
    return out;
}

bool CellsFromContextBytes(const std::vector<uint8_t>& bytes, CellContexts& cells) {
    // The cell count comes from the caller's cells, which are never resized. On a wrong length the
    // cells are left untouched.
    if (bytes.size() != kCellBytes * cells.size()) return false;
    for (size_t i = 0; i < cells.size(); ++i) {
        const uint8_t* p = bytes.data() + kCellBytes * i;
        CellContext& c = cells[i];
        c.type = p[0];
        c.pgs0 = Count(p + 1);
        c.pgs3 = Count(p + 3);
        for (size_t k = 0; k < 6; ++k) c.calibrationBytes[k] = p[5 + k];
        const uint8_t* b = c.calibrationBytes.data();
        // The calibration date-time is rebuilt from the six stored bytes in the order the call
        // takes them.
        c.calibrated = BcdToDateTime(b[3], b[4], b[5], b[0], b[1]);
        c.threshold1 = Count(p + 11);
        c.threshold2 = Count(p + 13);
    }
    return true;
}

std::string InstrumentKey(const std::vector<uint8_t>& contextBytes) {
    // These are the FNV-1a offset basis and prime. Each byte is XORed in before the multiply, so
    // the key depends on every byte and on their order.
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint8_t b : contextBytes) {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    return Format("%016llX", static_cast<unsigned long long>(h));
}

}  // namespace Zelmar::Store
