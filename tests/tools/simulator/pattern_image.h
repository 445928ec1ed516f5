#pragma once

#include <cstdint>
#include <vector>

#include "flash_image.h"

namespace simtest {

// A recognisable image: byte i of the first 64 KiB holds i mod 251.
inline zelmar::sim::FlashImage PatternImage() {
    zelmar::sim::FlashImage im;
    for (uint32_t a = 0; a < 0x10000; ++a) im.SetByte(a, static_cast<uint8_t>(a % 251));
    return im;
}

inline std::vector<uint8_t> ImageBytes(const zelmar::sim::FlashImage& im, uint32_t addr,
                                       uint32_t count) {
    std::vector<uint8_t> b(count);
    im.Read(addr, b.data(), count);
    return b;
}

}  // namespace simtest
