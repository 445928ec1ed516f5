#pragma once

#include <QColor>
#include <cstdint>

// The stored and described colours of this program are 24-bit values in blue-green-red byte
// order (0x800000 navy, 0xFF0000 blue, 0x0000FF red). Every conversion to and from Qt's colours
// goes through these two functions.
QColor FromBgr(uint32_t bgr);
uint32_t ToBgr(const QColor& color);
