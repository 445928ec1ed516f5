/*
 * Gives the simulator tests the master's end of the line. MakeRequest and MakeAnswer lay out
 * frames, and Seal puts the CRC in their last two bytes. PortClient opens a port's path in raw,
 * non-blocking mode to send those frames and collect what comes back. Write first drains stale
 * input and stamps SentAt; then one of the Read methods polls for the reply, and Exchange pairs
 * one Write with ReadAnswer. CrcOk checks a received frame by running Crc16 over all of it, CRC
 * bytes included.
 */
#pragma once

#include <algorithm>

// The master's side of the line for the simulator tests: plain POSIX I/O on the port's link,
// frames built by hand with Crc16. Deliberately independent of the program's own port code.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "link/crc16.h"

namespace simtest {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// The frame must already hold two spare bytes at its end. The CRC covers everything before them
// and is stored high byte first.
inline void Seal(Bytes& f) {
    const uint16_t crc = Crc16(f.data(), static_cast<uint16_t>(f.size() - 2));
    f[f.size() - 2] = static_cast<uint8_t>(crc >> 8);
    f[f.size() - 1] = static_cast<uint8_t>(crc);
}

// Relies on Crc16 over a frame plus its own high-byte-first CRC coming out as 0. Frames shorter
// than two bytes fail.
inline bool CrcOk(const Bytes& f) {
    return f.size() >= 2 && Crc16(f.data(), static_cast<uint16_t>(f.size())) == 0;
}

// The request layout is 0xA5, 0xA0, a length byte, the request number, the command, the payload
// and two CRC bytes. A 4-byte read payload gives an 11-byte frame whose length byte is 9.
inline Bytes MakeRequest(uint8_t number, uint8_t command, const Bytes& payload) {
    // Sized first: g++ 12 warns falsely about inserting into a short vector at -O3.
    Bytes f(payload.size() + 7, 0);
    f[0] = 0xA5;
    f[1] = 0xA0;
    // The length byte is payload + 5, which is the frame size minus two.
    f[2] = static_cast<uint8_t>(payload.size() + 5);
    f[3] = number;
    f[4] = command;
    std::copy(payload.begin(), payload.end(), f.begin() + 5);
    Seal(f);
    return f;
}

// The address goes out as 24 bits, high byte first, and the count is stored minus one. Count 32
// becomes 0x1F and count 33 becomes 0x20; a count of 0 wraps to 0xFF.
inline Bytes MakeRead(uint8_t number, uint32_t addr, uint32_t count) {
    return MakeRequest(number, 0x42,
                       {static_cast<uint8_t>(addr >> 16), static_cast<uint8_t>(addr >> 8),
                        static_cast<uint8_t>(addr), static_cast<uint8_t>(count - 1)});
}

// The answer layout is 0x5A, 0x50, a length byte of payload + 4, the number, the payload and the
// CRC. An 8-byte payload gives a 14-byte frame.
inline Bytes MakeAnswer(uint8_t number, const Bytes& payload) {
    Bytes f(payload.size() + 6, 0);
    f[0] = 0x5A;
    f[1] = 0x50;
    f[2] = static_cast<uint8_t>(payload.size() + 4);
    f[3] = number;
    std::copy(payload.begin(), payload.end(), f.begin() + 4);
    Seal(f);
    return f;
}

// Holds the bytes of one read() together with when they were taken off the port.
struct Chunk {
    Clock::time_point at;
    Bytes bytes;
};

class PortClient {
public:
    // Raw mode stops the terminal layer from altering or buffering bytes. If open fails, fd_ stays
    // -1 and IsOpen reports false.
    explicit PortClient(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (fd_ >= 0) {
            termios t{};
            ::tcgetattr(fd_, &t);
            ::cfmakeraw(&t);
            ::tcsetattr(fd_, TCSANOW, &t);
        }
    }
    ~PortClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    PortClient(const PortClient&) = delete;
    PortClient& operator=(const PortClient&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }

    // Leftovers are drained before the send time is stamped, so SentAt marks this request. A
    // failing or would-block write ends the loop with the rest unsent.
    void Write(const Bytes& b) {
        Drain();
        sentAt_ = Clock::now();
        size_t done = 0;
        while (done < b.size()) {
            const ssize_t n = ::write(fd_, b.data() + done, b.size() - done);
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    }

    // Everything that arrives until the line has been quiet for `quiet` (or `total` passed),
    // chunk by chunk with arrival times.
    std::vector<Chunk> ReadChunks(
        std::chrono::milliseconds quiet = std::chrono::milliseconds(150),
        std::chrono::milliseconds total = std::chrono::milliseconds(3000)) {
        // Each poll waits for the shorter of quiet and the time left. Silence that long, the
        // deadline or a read error ends the collection.
        std::vector<Chunk> out;
        const Clock::time_point end = Clock::now() + total;
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            // With total 3000 ms and 2900 ms already spent, the poll waits 100 ms rather than 150
            // ms.
            const int wait = static_cast<int>(std::min(quiet, left).count());
            if (wait <= 0 || ::poll(&p, 1, wait) <= 0 || !(p.revents & POLLIN)) break;
            uint8_t buf[512];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) break;
            out.push_back({Clock::now(), Bytes(buf, buf + n)});
        }
        return out;
    }

    Bytes ReadAnswer(std::chrono::milliseconds quiet = std::chrono::milliseconds(150)) {
        Bytes all;
        for (const Chunk& c : ReadChunks(quiet))
            all.insert(all.end(), c.bytes.begin(), c.bytes.end());
        return all;
    }

    // Reads until `count` bytes came (or the timeout); the time of the last one.
    Bytes ReadExactly(size_t count, Clock::time_point& lastAt,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
        Bytes all;
        const Clock::time_point end = Clock::now() + timeout;
        // Polls in 50 ms steps and reads only as many bytes as are still missing, so later bytes
        // stay queued for the next read. lastAt is left untouched if nothing arrives.
        while (all.size() < count && Clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            uint8_t buf[512];
            const ssize_t n = ::read(fd_, buf, std::min(sizeof buf, count - all.size()));
            if (n <= 0) break;
            all.insert(all.end(), buf, buf + n);
            lastAt = Clock::now();
        }
        return all;
    }

    Bytes Exchange(const Bytes& request) {
        Write(request);
        return ReadAnswer();
    }

    Clock::time_point SentAt() const { return sentAt_; }

private:
    // Reads until read() returns 0 or -1, which in non-blocking mode also means nothing is left.
    // This drops any late bytes of an earlier answer so they cannot mix into the next one.
    void Drain() {
        uint8_t buf[512];
        while (::read(fd_, buf, sizeof buf) > 0) {
        }
    }
    int fd_ = -1;
    Clock::time_point sentAt_;
};

}  // namespace simtest
