#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "core/link/fake_port.h"
#include "frame/date_time.h"
#include "support/test_link.h"

namespace test {

// The scripted port the instrument in process answers on, made before the link over it.
struct FakeInstrumentPort {
    explicit FakeInstrumentPort(FakePort::Responder r) : port_(std::move(r)) {}
    FakePort port_;
};

// The instrument in process: a flash image served through a scripted port and the real
// exchange and codec, without timing. Installed as the device link while it lives.
class FakeInstrument : private FakeInstrumentPort, public TestLink {
public:
    FakeInstrument();

    std::vector<uint8_t> flash;  // 0x380000 bytes, erased as 0xFF
    // Reads touching [first, last] are answered with this error code.
    std::vector<std::pair<std::pair<uint32_t, uint32_t>, uint8_t>> refused;
    // Flash reads by start address (0x42 requests), and clock commands received.
    std::map<uint32_t, int> readsAt;
    int reads = 0;
    std::vector<std::vector<uint8_t>> clockRequests;
    // Called before each flash read is answered (a test may request a stop here).
    std::function<void(uint32_t addr)> beforeRead;

    // Record writers (BCD dates, big-endian values).
    void WriteHourRecord(uint32_t slot, TDateTime dt, uint8_t t, uint16_t battery,
                         const uint16_t c[4]);
    void WriteMinuteRecord(uint32_t slot, TDateTime dt, uint8_t t, uint8_t evt, bool fine,
                           uint8_t pressure, const uint16_t c[4]);
    // A written record whose date does not decode (month 0x13).
    void WriteBrokenHourRecord(uint32_t slot);
    void WriteBrokenMinuteRecord(uint32_t slot);
    void WriteDescriptor(uint32_t at, uint32_t minuteAddr, uint32_t hourAddr);

    MasterSlaveIOSettings& Settings() { return settings; }

private:
    std::vector<FakePort::Chunk> Answer(const std::vector<uint8_t>& request);
};

}  // namespace test
