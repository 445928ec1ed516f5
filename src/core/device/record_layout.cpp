/*
 * Stores scaled values into record fields, and tells descriptor slots and erased slots apart from
 * written ones.
 */
#include "device/record_layout.h"

#include <algorithm>
#include <cmath>

namespace Zelmar::Layout {

void PutValue(uint8_t* record, const Field& f, double value, double unit) {
    // top is the largest count the field holds: 255 for one byte, 65535 for two.
    const double top =
        f.size >= 4 ? 4294967295.0 : std::ldexp(1.0, 8 * static_cast<int>(f.size)) - 1;
    // Scaled up by the counts per unit (100, 1000: exact), not divided by the unit.
    const double count = std::clamp(std::round(value * (1.0 / unit)), 0.0, top);
    PutCount(record, f, static_cast<uint32_t>(count));
}

bool IsDescriptor(const uint8_t* slot) {
    auto blank = [](uint32_t half) { return half == 0 || half == 0xFFFFFFFFu; };
    return !blank(Count(slot, Descriptor::kMinuteAddr)) &&
           !blank(Count(slot, Descriptor::kHourAddr));
}

bool IsErased(const uint8_t* bytes, size_t size) {
    return std::all_of(bytes, bytes + size, [](uint8_t b) { return b == 0xFF; });
}

}  // namespace Zelmar::Layout
