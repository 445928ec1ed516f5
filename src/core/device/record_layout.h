#pragma once

#include <cstddef>
#include <cstdint>

// Where each value lies in the instrument's flash records, written once: the program decodes
// by these tables and the virtual instrument encodes by them. Numbers are big-endian and
// unsigned; a value is its stored count times the field's scale. Dates and times are packed
// BCD bytes with the year counted from 2000.
namespace Zelmar::Layout {

struct Field {
    uint32_t offset;
    uint32_t size;  // 1, 2 or 4 bytes
    double scale;   // value of one count
};

// The five BCD bytes of a record's date-time; a negative offset marks a byte the record
// does not have (an hour record has no minute).
struct DateTimeBytes {
    int32_t year, month, day, hour, minute;
};

// Hour archive record, 16 bytes.
namespace HourRecord {
constexpr uint32_t kSize = 16;
constexpr DateTimeBytes kDateTime{0, 1, 2, 3, -1};  // bit 7 of the hour byte is not part of it
constexpr Field kTemperature{4, 1, 1.0};            // whole degrees Celsius
constexpr Field kBattery{6, 2, 1.0};                // thousandths, kept unscaled
constexpr Field kChannel[4] = {{8, 2, 0.01}, {10, 2, 0.01}, {12, 2, 0.01}, {14, 2, 0.01}};
}  // namespace HourRecord

// Minute archive record, 32 bytes. Pressure and channels count in the unit the resolution
// byte chooses.
namespace MinuteRecord {
constexpr uint32_t kSize = 32;
constexpr DateTimeBytes kDateTime{0, 1, 2, 3, 4};
constexpr Field kTemperature{5, 1, 1.0};
constexpr Field kEvents{6, 1, 1.0};
constexpr Field kResolution{14, 1, 1.0};  // 0: hundredths, other: thousandths
constexpr Field kPressure{15, 1, 1.0};
constexpr Field kChannel[4] = {{24, 2, 1.0}, {26, 2, 1.0}, {28, 2, 1.0}, {30, 2, 1.0}};
constexpr double Unit(uint32_t resolution) {
    return resolution != 0 ? 0.001 : 0.01;
}
}  // namespace MinuteRecord

// Cell context record, at the cell's context address.
namespace CellContextRecord {
constexpr uint32_t kSize = 20;
constexpr Field kType{0, 1, 1.0};
constexpr Field kPgs0{2, 2, 0.01};
constexpr Field kPgs3{4, 2, 0.01};
// The calibration date-time: six bytes read at once, hour, minute, second (not used), year,
// month, day.
constexpr uint32_t kCalibrationAt = 10;
constexpr uint32_t kCalibrationSize = 6;
constexpr DateTimeBytes kCalibration{13, 14, 15, 10, 11};  // bit 7 of the hour byte ignored
constexpr uint32_t kCalibrationSecond = 12;
constexpr Field kThreshold1{16, 2, 0.01};
constexpr Field kThreshold2{18, 2, 0.01};
}  // namespace CellContextRecord

// Buffer descriptor, 8 bytes at an 8-aligned address of the descriptor area.
namespace Descriptor {
constexpr uint32_t kSize = 8;
constexpr Field kMinuteAddr{0, 4, 1.0};
constexpr Field kHourAddr{4, 4, 1.0};
}  // namespace Descriptor

// The stored count of a field.
constexpr uint32_t Count(const uint8_t* record, const Field& f) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < f.size; ++i) v = v << 8 | record[f.offset + i];
    return v;
}

// The field's value: count times scale.
constexpr double Value(const uint8_t* record, const Field& f) {
    return Count(record, f) * f.scale;
}

// Stores a count (its low bytes, as wide as the field).
constexpr void PutCount(uint8_t* record, const Field& f, uint32_t count) {
    for (uint32_t i = 0; i < f.size; ++i)
        record[f.offset + f.size - 1 - i] = static_cast<uint8_t>(count >> (8 * i));
}

// Stores a value as the nearest count of `unit` that the field can hold.
void PutValue(uint8_t* record, const Field& f, double value, double unit);
inline void PutValue(uint8_t* record, const Field& f, double value) {
    PutValue(record, f, value, f.scale);
}

// A descriptor slot: both halves neither all 0x00 nor all 0xFF.
bool IsDescriptor(const uint8_t* slot);

// Every byte 0xFF: a slot never written.
bool IsErased(const uint8_t* bytes, size_t size);

}  // namespace Zelmar::Layout
