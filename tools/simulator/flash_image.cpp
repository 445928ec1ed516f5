/*
 * Holds the instrument's whole flash as a byte vector that starts fully erased to 0xFF. It can be
 * loaded from a file of exactly flash::kSize bytes or saved atomically. Accessors read and write
 * big-endian words and longs. Every access first passes Contains, so any out-of-range address
 * fails a check instead of touching memory.
 */
#include "flash_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "frame/atomic_file.h"
#include "frame/fd_io.h"
#include "frame/format.h"
#include "frame/my_exception.h"
#include "frame/unique_fd.h"

namespace zelmar::sim {

namespace {

// Builds the message from the action, the quoted path and WindowsErrorText for the given error
// number.
[[noreturn]] void RaiseFileError(const char* what, const std::string& path, int err) {
    Raise<MyException>(MY_HERE, Format("%s \"%s\": %s", what, path.c_str(),
                                       WindowsErrorText(static_cast<uint32_t>(err)).c_str()));
}

}  // namespace

FlashImage::FlashImage() : bytes_(flash::kSize, 0xFF) {}

FlashImage FlashImage::Load(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) RaiseFileError("Не удалось открыть файл образа флэш-памяти", path, errno);
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0)
        RaiseFileError("Не удалось прочитать файл образа флэш-памяти", path, errno);
    if (!S_ISREG(st.st_mode))
        Raise<MyException>(
            MY_HERE,
            Format("Файл образа флэш-памяти \"%s\" не является обычным файлом", path.c_str()));
    // A size mismatch is raised before reading, so a short or oversized file never yields a
    // partial image.
    if (st.st_size != static_cast<off_t>(flash::kSize))
        Raise<MyException>(
            MY_HERE, Format("Файл образа флэш-памяти \"%s\" имеет размер %lld байт, ожидается %u "
                            "байт",
                            path.c_str(), static_cast<long long>(st.st_size), flash::kSize));
    FlashImage image;
    // The image is prefilled with 0xFF, but any short read is raised below, so no partly read
    // image is returned.
    const ssize_t n = ReadAll(fd.Get(), image.bytes_.data(), flash::kSize);
    if (n < 0) RaiseFileError("Не удалось прочитать файл образа флэш-памяти", path, errno);
    if (static_cast<size_t>(n) < flash::kSize)
        Raise<MyException>(MY_HERE,
                           Format("Файл образа флэш-памяти \"%s\" прочитан не полностью: %zu из %u "
                                  "байт",
                                  path.c_str(), static_cast<size_t>(n), flash::kSize));
    return image;
}

void FlashImage::Save(const std::string& path) const {
    // WriteFileAtomically returns a nonzero error number on failure, and that number goes into the
    // message.
    if (const int err = WriteFileAtomically(path, bytes_.data(), bytes_.size()))
        RaiseFileError("Не удалось записать файл образа флэш-памяти", path, err);
}

uint8_t FlashImage::Byte(uint32_t addr) const {
    MY_CHECK(Contains(addr, 1));
    return bytes_[addr];
}

uint16_t FlashImage::Word(uint32_t addr) const {
    MY_CHECK(Contains(addr, 2));
    // Big-endian: bytes 0x12 0x34 at addr give 0x1234.
    return static_cast<uint16_t>(bytes_[addr] << 8 | bytes_[addr + 1]);
}

uint32_t FlashImage::Long(uint32_t addr) const {
    MY_CHECK(Contains(addr, 4));
    return static_cast<uint32_t>(bytes_[addr]) << 24 |
           static_cast<uint32_t>(bytes_[addr + 1]) << 16 |
           static_cast<uint32_t>(bytes_[addr + 2]) << 8 | bytes_[addr + 3];
}

void FlashImage::Read(uint32_t addr, uint8_t* out, size_t count) const {
    MY_CHECK(Contains(addr, count));
    std::copy_n(bytes_.begin() + addr, count, out);
}

void FlashImage::SetByte(uint32_t addr, uint8_t value) {
    MY_CHECK(Contains(addr, 1));
    bytes_[addr] = value;
}

void FlashImage::SetWord(uint32_t addr, uint16_t value) {
    MY_CHECK(Contains(addr, 2));
    bytes_[addr] = static_cast<uint8_t>(value >> 8);
    bytes_[addr + 1] = static_cast<uint8_t>(value);
}

void FlashImage::SetLong(uint32_t addr, uint32_t value) {
    MY_CHECK(Contains(addr, 4));
    // Writes the most significant byte first: 0x11223344 becomes 11 22 33 44.
    for (int i = 0; i < 4; ++i) bytes_[addr + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

void FlashImage::Write(uint32_t addr, const uint8_t* data, size_t count) {
    MY_CHECK(Contains(addr, count));
    std::copy_n(data, count, bytes_.begin() + addr);
}

void FlashImage::Erase(uint32_t addr, size_t count) {
    MY_CHECK(Contains(addr, count));
    std::fill_n(bytes_.begin() + addr, count, 0xFF);
}

// An empty range counts as erased.
bool FlashImage::IsErased(uint32_t addr, size_t count) const {
    MY_CHECK(Contains(addr, count));
    return std::all_of(bytes_.begin() + addr, bytes_.begin() + addr + count,
                       [](uint8_t b) { return b == 0xFF; });
}

}  // namespace zelmar::sim
