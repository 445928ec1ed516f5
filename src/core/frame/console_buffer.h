#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// The console's screen buffer: 80 columns × 9999 rows with a cursor and a colour attribute per
// cell (the Windows console's model). Knows nothing of the process-wide console or the log, so
// the log dump can read it without depending on the console.

constexpr int kConsoleWidth = 80;
constexpr int kConsoleHeight = 9999;
constexpr uint16_t kConsoleDefaultAttr = 0x07;  // grey on black

// A colour change: the attribute word a becomes (a | set) & ~clear.
struct ConsoleColor {
    uint16_t set;
    uint16_t clear;
};

struct ConsoleCell {
    char32_t ch = U' ';
    uint16_t attr = kConsoleDefaultAttr;
};

struct ConsolePos {
    int x = 0;
    int y = 0;
    bool operator==(const ConsolePos&) const = default;
};

class ConsoleScreenBuffer {
public:
    ConsoleScreenBuffer(int width = kConsoleWidth, int height = kConsoleHeight);

    void Write(const std::string& utf8);  // at the cursor, in the current attribute
    // Empties the screen and puts the plain attribute back; colours still pushed stay in
    // force until they are popped.
    void Clear();

    int Width() const { return width_; }
    int Height() const { return height_; }
    ConsolePos Cursor() const;
    void SetCursor(ConsolePos pos);
    // The attribute text is written in: the plain attribute with every pushed colour applied,
    // oldest first.
    uint16_t Attribute() const;
    // The plain attribute, in force whenever no colour is pushed.
    void SetAttribute(uint16_t attr);

    // A colour in force until PopColor(the returned key). Colours of several threads may be
    // pushed and popped in any order: popping one recomputes the attribute from the plain one
    // and the colours still pushed, so no colour outlives its pop.
    uint64_t PushColor(const ConsoleColor& color);
    void PopColor(uint64_t key);

    // Row y (0 = top) as UTF-8, all width_ characters.
    std::string RowText(int y) const;
    std::vector<ConsoleCell> RowCells(int y) const;
    // Counts every change, so a viewer can tell whether it must repaint.
    uint64_t Version() const;

    // The lock that makes a sequence of calls atomic (the in-place rewrite uses it).
    std::recursive_mutex& Mutex() const { return mutex_; }

private:
    ConsoleCell& At(int x, int y);
    const ConsoleCell& At(int x, int y) const;
    void NewLine();
    void Put(char32_t ch);
    void Recompute();

    int width_, height_;
    std::vector<ConsoleCell> cells_;
    int top_ = 0;  // ring index of the row shown at y = 0
    ConsolePos cursor_;
    uint16_t plainAttr_ = kConsoleDefaultAttr;
    uint16_t attr_ = kConsoleDefaultAttr;  // plainAttr_ with colors_ applied
    std::vector<std::pair<uint64_t, ConsoleColor>> colors_;
    uint64_t nextColorKey_ = 1;
    std::string pending_;  // an incomplete UTF-8 sequence from the previous write
    uint64_t version_ = 0;
    mutable std::recursive_mutex mutex_;
};

// Number of UTF-8 characters in a text (console columns it takes).
size_t Utf8Length(const std::string& s);
