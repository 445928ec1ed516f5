/*
 * Maps fault names to Fault values and decides, per request, which faults hit an answer.
 * FaultSwitches holds one mode per fault plus a seeded Mersenne Twister. ApplyFaults asks each
 * switch through Fire in a set order and then edits, trims and pads the answer bytes. A fixed seed
 * and the same requests therefore reproduce the same faulted traffic.
 */
#include "faults.h"

#include <algorithm>

#include "frame/my_exception.h"
#include "link/zelmar_frame.h"

namespace zelmar::sim {

namespace {
// Indexed by the Fault value, so this order must match the enum.
constexpr const char* kNames[kFaultCount] = {"silence", "crc",  "truncate", "split", "garbage",
                                             "number",  "late", "trailing", "length"};
}

const char* FaultName(Fault fault) {
    const int i = static_cast<int>(fault);
    MY_CHECK(i >= 0 && i < kFaultCount);
    return kNames[i];
}

bool FaultFromName(const std::string& name, Fault& fault) {
    for (int i = 0; i < kFaultCount; ++i)
        if (name == kNames[i]) {
            fault = static_cast<Fault>(i);
            return true;
        }
    return false;
}

FaultSwitches::FaultSwitches(uint64_t seed) : rng_(seed) {}

void FaultSwitches::Set(Fault fault, FaultMode mode) {
    MY_CHECK(mode.probability >= 0.0 && mode.probability <= 1.0);
    // A zero countdown is stored as Off. Fire would otherwise decrement it from 0 and wrap around
    // to a huge count.
    if (mode.kind == FaultMode::Kind::NextRequests && mode.remaining == 0) mode = FaultMode::Off();
    modes_[Index(fault)] = mode;
}

void FaultSwitches::ClearAll() {
    modes_.fill(FaultMode::Off());
}

bool FaultSwitches::Fire(Fault fault) {
    FaultMode& m = modes_[Index(fault)];
    switch (m.kind) {
        case FaultMode::Kind::Off:
            return false;
        case FaultMode::Kind::NextRequests:
            // Fires on this request and turns off after the last one. Next(2) hits two requests,
            // then stops.
            if (--m.remaining == 0) m = FaultMode::Off();
            return true;
        case FaultMode::Kind::Probability:
            // Draws from [0,1), so p = 1.0 always fires and p = 0.0 never does. Both still use one
            // draw, which keeps the random sequence aligned.
            return std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < m.probability;
    }
    return false;
}

uint8_t FaultSwitches::RandomByte() {
    return static_cast<uint8_t>(rng_() & 0xFF);
}

std::string FaultedAnswer::Notes() const {
    std::string notes;
    for (Fault f : fired) {
        notes += notes.empty() ? " (сбой: " : ", ";
        notes += FaultName(f);
    }
    // Example: fired = {BadCrc, Split} gives " (сбой: crc, split)".
    return notes.empty() ? notes : notes + ")";
}

FaultedAnswer ApplyFaults(FaultSwitches& switches, const std::vector<uint8_t>& answer,
                          const FaultSizes& sizes, const std::vector<uint8_t>& earlier) {
    namespace F = Zelmar::Frame;
    FaultedAnswer out;
    auto fire = [&](Fault f) {
        const bool hit = switches.Fire(f);
        if (hit) out.fired.push_back(f);
        return hit;
    };
    // A silent answer returns before the remaining switches are asked. Their countdowns and draws
    // are left unchanged for this request.
    if (fire(Fault::Silence)) {
        out.silent = true;
        return out;
    }
    out.bytes = answer;
    if (fire(Fault::WrongNumber) && out.bytes.size() > F::kNumberAt) {
        out.bytes[F::kNumberAt] = static_cast<uint8_t>(out.bytes[F::kNumberAt] + 1);
        // The CRC is resealed after the number changes, so only the number is wrong.
        F::SealCrc(out.bytes);
    }
    // Flips the low bit of the frame's final byte. Because this comes after the number change, it
    // also spoils the CRC sealed there.
    if (fire(Fault::BadCrc) && !out.bytes.empty()) out.bytes.back() ^= 0x01;
    uint32_t truncate = 0, garbage = 0;
    if (fire(Fault::Truncate) && !out.bytes.empty())
        truncate =
            std::min<uint32_t>(sizes.truncateBytes, static_cast<uint32_t>(out.bytes.size()) - 1);
    if (fire(Fault::Garbage)) garbage = sizes.garbageBytes;
    out.split = fire(Fault::Split);
    const bool late = fire(Fault::Late);
    std::vector<uint8_t> back;
    // Trailing bytes are drawn before the leading garbage bytes. Changing this order would change
    // which random bytes go where for a given seed.
    if (fire(Fault::Trailing))
        for (uint32_t i = 0; i < sizes.garbageBytes; ++i) back.push_back(switches.RandomByte());
    // Applied after the CRC steps, so the length byte no longer matches the CRC.
    if (fire(Fault::BadLength) && out.bytes.size() > F::kLengthAt)
        out.bytes[F::kLengthAt] = sizes.lengthByte;
    // Truncation comes after all byte edits, so it can remove a CRC byte that was flipped earlier.
    out.bytes.erase(out.bytes.end() - static_cast<std::ptrdiff_t>(truncate), out.bytes.end());
    std::vector<uint8_t> front;
    for (uint32_t i = 0; i < garbage; ++i) {
        uint8_t b = switches.RandomByte();
        if (b == F::kAnswerMark0) b = F::kRequestMark0;  // never a marker: no early start
        front.push_back(b);
    }
    // Only an answer to another request is late; a repeat's answer would be this one's.
    if (late && earlier.size() > F::kNumberAt && !answer.empty() &&
        earlier[F::kNumberAt] != answer[F::kNumberAt])
        front.insert(front.end(), earlier.begin(), earlier.end());
    // The final layout is garbage, then the earlier answer (if late), then the possibly altered
    // answer, then the trailing bytes.
    out.bytes.insert(out.bytes.begin(), front.begin(), front.end());
    out.bytes.insert(out.bytes.end(), back.begin(), back.end());
    return out;
}

}  // namespace zelmar::sim
