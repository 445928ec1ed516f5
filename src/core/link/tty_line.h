#pragma once

// The kernel's termios2 carries any baud rate. It cannot share a unit with <termios.h>.
#include <asm/termbits.h>

#include <string>

#include "link/dcb.h"

namespace my::RS232 {

// Turns t, the device's current termios, into the raw line the settings ask for. Fields with
// no Linux meaning are left out. Returns 0, or EINVAL for values no line can take, leaving t
// untouched; then `refused` (when given) names the field by its stored key, its value and what
// is accepted, for example "ByteSize=9 (допустимо 5, 6, 7 или 8)".
int BuildLineTermios(const DCB& dcb, termios2& t, std::string* refused = nullptr);

}  // namespace my::RS232
