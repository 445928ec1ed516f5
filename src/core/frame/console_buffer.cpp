/*
 * Turns UTF-8 text into cells of a fixed-size ring of rows. Write decodes bytes into code points.
 * Put applies control characters and stores printable ones at the cursor in the current attribute.
 * NewLine moves down a row or, on the last row, rotates the ring by advancing top_, so no cells
 * are copied. Every public method takes the recursive mutex, so a caller holding Mutex() can chain
 * calls; the private helpers rely on it already being held. Recompute derives attr_ from
 * plainAttr_ and the pushed colours whenever either changes.
 */
#include "frame/console_buffer.h"

#include <algorithm>

namespace {

// Picks 1 to 4 bytes by the code point's range. For example, U+00E9 is below 0x800, so it becomes
// 0xC0|(0xE9>>6) = 0xC3 followed by 0x80|(0xE9&0x3F) = 0xA9.
void EncodeUtf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

// Counts every byte that is not a continuation byte (10xxxxxx), so each ASCII byte and each lead
// byte counts as one character.
size_t Utf8Length(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// ---------------------------------------------------------------------------------------------
ConsoleScreenBuffer::ConsoleScreenBuffer(int width, int height)
    : width_(width),
      height_(height),
      cells_(static_cast<size_t>(width) * static_cast<size_t>(height)) {}

// y counts from the oldest kept row: with height 9999 and top_ 5, y 0 is ring row 5 and y 9998
// wraps to ring row 4. x and y are not checked; callers keep them in range.
ConsoleCell& ConsoleScreenBuffer::At(int x, int y) {
    int row = (top_ + y) % height_;
    return cells_[static_cast<size_t>(row) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
}

const ConsoleCell& ConsoleScreenBuffer::At(int x, int y) const {
    int row = (top_ + y) % height_;
    return cells_[static_cast<size_t>(row) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
}

void ConsoleScreenBuffer::NewLine() {
    cursor_.x = 0;
    if (cursor_.y + 1 < height_) {
        ++cursor_.y;
        return;
    }
    // Full: the top row scrolls away and the last row starts empty.
    top_ = (top_ + 1) % height_;
    // After top_ moves, the last visible row is the old top row, which is reused. It is blanked
    // with the current attribute, not the default one.
    for (int x = 0; x < width_; ++x) At(x, height_ - 1) = ConsoleCell{U' ', attr_};
}

void ConsoleScreenBuffer::Put(char32_t ch) {
    switch (ch) {
        case U'\n':
            NewLine();
            return;
        case U'\r':
            cursor_.x = 0;
            return;
        case U'\t': {
            // Tabs go to the next multiple of 8 and always move at least one column: from x 5 the
            // stop is 8, and from x 8 it is 16. The skipped cells become spaces.
            int next = (cursor_.x / 8 + 1) * 8;
            while (cursor_.x < next && cursor_.x < width_) {
                At(cursor_.x, cursor_.y) = ConsoleCell{U' ', attr_};
                ++cursor_.x;
            }
            // With width 80 the stop for columns 72 to 79 is 80, so such a tab fills to the edge
            // and wraps to the next line.
            if (cursor_.x >= width_) NewLine();
            return;
        }
        // Moves back without erasing the cell; at column 0 the cursor stays put.
        case U'\b':
            if (cursor_.x > 0) --cursor_.x;
            return;
        default:
            break;
    }
    // Other C0 controls and DEL are dropped without moving the cursor.
    if (ch < 0x20 || ch == 0x7F) return;
    At(cursor_.x, cursor_.y) = ConsoleCell{ch, attr_};
    // The wrap happens as soon as the last column is filled, so exactly 80 characters followed by
    // '\n' leave an empty row.
    if (++cursor_.x >= width_) NewLine();
}

void ConsoleScreenBuffer::Write(const std::string& utf8) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Prefixing the bytes kept from the last call lets a character split across two writes decode
    // as one.
    std::string s = pending_ + utf8;
    pending_.clear();
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the length: 0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4. A
        // continuation byte or a byte of 0xF8 and up gives 0.
        size_t len = c < 0x80             ? 1
                     : (c & 0xE0) == 0xC0 ? 2
                     : (c & 0xF0) == 0xE0 ? 3
                     : (c & 0xF8) == 0xF0 ? 4
                                          : 0;
        if (len == 0) {  // a stray byte: shown as a replacement character
            Put(U'?');
            ++i;
            continue;
        }
        if (i + len > s.size()) {  // the rest of this character comes with the next write
            pending_ = s.substr(i);
            break;
        }
        // Keeps the lead byte's payload bits: for len 2 the mask is 0xFF>>3 = 0x1F, for 3 it is
        // 0x0F, for 4 it is 0x07.
        char32_t cp = len == 1 ? c : c & (0xFF >> (len + 1));
        bool ok = true;
        for (size_t k = 1; k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Only the lead byte is consumed, so the byte that broke the sequence is decoded afresh on
        // the next pass.
        if (!ok) {
            Put(U'?');
            ++i;
            continue;
        }
        Put(cp);
        i += len;
    }
    // Counted even when all the input went into pending_.
    ++version_;
}

void ConsoleScreenBuffer::Clear() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::fill(cells_.begin(), cells_.end(), ConsoleCell{});
    top_ = 0;
    cursor_ = {};
    plainAttr_ = kConsoleDefaultAttr;
    // Cells, ring start and cursor are reset, but colors_ is kept, so this reapplies any
    // still-pushed colours on top of the default attribute.
    Recompute();
    pending_.clear();
    ++version_;
}

ConsolePos ConsoleScreenBuffer::Cursor() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return cursor_;
}

void ConsoleScreenBuffer::SetCursor(ConsolePos pos) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Out-of-range positions are pulled to the nearest edge: (100, -3) becomes (79, 0).
    cursor_.x = std::clamp(pos.x, 0, width_ - 1);
    cursor_.y = std::clamp(pos.y, 0, height_ - 1);
    ++version_;
}

uint16_t ConsoleScreenBuffer::Attribute() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return attr_;
}

void ConsoleScreenBuffer::SetAttribute(uint16_t attr) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    plainAttr_ = attr;
    // version_ is not bumped here; only later writes show the new attribute.
    Recompute();
}

uint64_t ConsoleScreenBuffer::PushColor(const ConsoleColor& color) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Keys rise by one per push starting at 1, so an unknown or already popped key erases nothing.
    const uint64_t key = nextColorKey_++;
    colors_.emplace_back(key, color);
    Recompute();
    return key;
}

void ConsoleScreenBuffer::PopColor(uint64_t key) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Erasing by key rather than from the back lets guards end in any order; the remaining colours
    // keep their push order.
    std::erase_if(colors_, [key](const auto& c) { return c.first == key; });
    Recompute();
}

// Folds colours oldest first. With plain 0x07, then {set 0x08, clear 0} and {set 0x04, clear
// 0x03}, a goes 0x0F, then (0x0F|0x04)&~0x03 = 0x0C. Callers hold the mutex.
void ConsoleScreenBuffer::Recompute() {
    uint16_t a = plainAttr_;
    for (const auto& [key, color] : colors_)
        a = static_cast<uint16_t>((a | color.set) & ~color.clear);
    attr_ = a;
}

// Every cell is encoded, trailing spaces included, so a valid row is at least width_ bytes long; a
// y outside 0..height_-1 gives an empty string.
std::string ConsoleScreenBuffer::RowText(int y) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::string out;
    if (y < 0 || y >= height_) return out;
    for (int x = 0; x < width_; ++x) EncodeUtf8(At(x, y).ch, out);
    return out;
}

// Copies characters with their attributes; a y out of range gives an empty vector.
std::vector<ConsoleCell> ConsoleScreenBuffer::RowCells(int y) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::vector<ConsoleCell> row;
    if (y < 0 || y >= height_) return row;
    row.reserve(static_cast<size_t>(width_));
    for (int x = 0; x < width_; ++x) row.push_back(At(x, y));
    return row;
}

uint64_t ConsoleScreenBuffer::Version() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return version_;
}
