/*
 * Reads the instrument's flash over the device link and turns its bytes into values, clock
 * settings and archive records. RequestFlashOnce makes one request and checks the answer.
 * RequestFlash repeats it through line faults, and ReadFlash adds the console dump; the byte,
 * word, context, descriptor and minute reads all build on ReadFlash. Hour records use RequestFlash
 * and leave the dump to TakeHourItem, so the second record of a pair read is dumped only when it
 * is taken. The descriptor search keeps the 32-byte blocks it reads in a map, so a block is
 * requested at most once per search.
 */
#include "device/zelmar_hrd.h"

#include <chrono>
#include <cstring>
#include <typeinfo>

#include "device/device_link.h"
#include "device/record_layout.h"
#include "device/zelmar_utils.h"
#include "frame/console.h"
#include "frame/format.h"
#include "frame/my_exception.h"
#include "frame/text_utils.h"
#include "frame/transfer_control.h"
#include "link/master_slave_io.h"
#include "link/zelmar_adpt.h"
#include "link/zelmar_frame.h"

namespace Zelmar {

namespace {

void Line(const std::string& text) {
    ConsolePrintColored(text, ConColorMagenta);
}

namespace L = Layout;

// The date-time of a record from its BCD bytes; 0 when they do not form one.
TDateTime DateTimeOf(const uint8_t* raw, const L::DateTimeBytes& at) {
    // A layout with a negative minute offset has no minute byte, and minute 0 is used. A byte set
    // that forms no valid date gives 0.
    return BcdToDateTime(raw[at.year], raw[at.month], raw[at.day], raw[at.hour],
                         at.minute < 0 ? 0 : raw[at.minute]);
}

// A 2-byte field of a record read by itself.
double ReadWordField(uint32_t recordAddr, const L::Field& f) {
    MY_CHECK(f.size == 2);
    // The word is big-endian (see ReadFlashWord) and is multiplied by the field's scale; each such
    // field costs its own request.
    return ReadFlashWord(recordAddr + f.offset) * f.scale;
}

// The flash contents on the console when "показывать флэш" is set.
void ShowFlashBytes(uint32_t addr, const uint8_t* bytes, int count) {
    if (GetDeviceLink().ShowFlash())
        ConsolePrintColored(HexDump(bytes, bytes + count, "Флэш ", addr, 6) + "\n", ConColorYellow);
}

// One flash request, not shown.
void RequestFlashOnce(uint32_t addr, uint8_t* buffer, int count) {
    // Requests carry 2 to 32 bytes. A single byte is therefore read as 2 (ReadFlashByte), and 32
    // is the largest read: a descriptor block or an hour pair.
    MY_CHECK_TEXT(count > 1 && count < 33, "len>1 && len<33");
    ZelmarAdpt& adapter = GetDeviceLink().Adapter();
    adapter.Request(Frame::kCmdReadFlash,
                    Frame::ReadFlashPayload(addr, static_cast<uint32_t>(count)));
    // A cancelled exchange leaves the previous answer in the buffer; it must never be taken
    // for this address's bytes.
    if (adapter.Link().IsCancelled())
        Raise<MyException>(MY_HERE, "Отмена трансфера! Поток остановлен!");
    // A short or long answer raises an error that reports both byte counts, and nothing is copied.
    if (adapter.AnswerSize() != static_cast<size_t>(count))
        Raise<MyException>(
            MY_HERE, Format("Ошибка считывания FLASH прибора.\nЗапрошено %d байт\nПолучено %d байт",
                            count, static_cast<int>(adapter.AnswerSize())));
    std::memcpy(buffer, adapter.AnswerData(), static_cast<size_t>(count));
}

// One flash read, not shown. A noisy cable or a short break of the link ends no read: a
// request that has used its attempts goes out again while the instrument answered recently.
void RequestFlash(uint32_t addr, uint8_t* buffer, int count) {
    // The loop ends on success or by rethrowing. A line fault is retried while AwaitLineBack
    // returns true; a refusal or any other error leaves at once.
    for (;;) {
        try {
            RequestFlashOnce(addr, buffer, count);
            return;
        } catch (const MyExceptionPtr& e) {
            if (!IsLineFault(e) || !GetDeviceLink().Adapter().Link().AwaitLineBack()) throw;
        }
    }
}

}  // namespace

void ReadFlash(uint32_t addr, uint8_t* buffer, int count) {
    RequestFlash(addr, buffer, count);
    // Only bytes from a successful request are dumped.
    ShowFlashBytes(addr, buffer, count);
}

bool IsInstrumentRefusal(const MyExceptionPtr& e) {
    // A refusal is a Zelmar exception whose message holds that text. IsLineFault excludes such
    // exceptions, so refusals are never retried.
    return dynamic_cast<MyZelmarException*>(e.get()) &&
           e->GetMsg().find("вернул код ошибки") != std::string::npos;
}

bool IsLineFault(const MyExceptionPtr& e) {
    // A missing answer always counts as a line fault. A plain MyException counts only when it is
    // of that exact type (no subclass) and carries the marker-mismatch message.
    if (dynamic_cast<MyNoAnswerException*>(e.get())) return true;
    if (dynamic_cast<MyZelmarException*>(e.get())) return !IsInstrumentRefusal(e);
    return typeid(*e) == typeid(MyException) && e->GetMsg() == ZelmarAdpt::kMarkerMismatch;
}

uint8_t ReadFlashByte(uint32_t addr) {
    // The buffer starts as 0xFF, and a refusal returns 255, the same value. The second byte of the
    // 2-byte request is discarded.
    uint8_t buf[2] = {0xFF, 0x00};
    try {
        ReadFlash(addr, buf, 2);
    } catch (const MyExceptionPtr& e) {
        if (IsInstrumentRefusal(e)) return 255;
        throw;
    }
    return buf[0];
}

uint16_t ReadFlashWord(uint32_t addr) {
    uint8_t buf[2];
    ReadFlash(addr, buf, 2);
    // High byte first: {0x12, 0x34} gives 0x1234.
    return static_cast<uint16_t>(buf[0] << 8 | buf[1]);
}

TDateTime SetDeviceClock() {
    const TDateTime now = Now();
    const DateParts d = DecodeDate(now);
    const TimeParts t = DecodeTime(now);
    ZelmarAdpt& adapter = GetDeviceLink().Adapter();
    // Time and date are both taken from one `now`. The year goes out as two BCD digits: 2013
    // becomes 13, sent as 0x13. The return value drops the milliseconds.
    adapter.Request(Frame::kCmdSetTime, {IntToBcd(t.hour), IntToBcd(t.minute), IntToBcd(t.second)});
    adapter.Request(Frame::kCmdSetDate,
                    {IntToBcd(d.year - 2000), IntToBcd(d.month), IntToBcd(d.day)});
    return EncodeDateTime(d.year, d.month, d.day, t.hour, t.minute, t.second);
}

void ReadContext(CellContexts& cells) {
    namespace C = L::CellContextRecord;
    for (int i = 0; i < 4; ++i) {
        // Four cell contexts, spaced hContextStep apart from hContext0. Each field read below is a
        // separate request.
        const uint32_t base = Flash::hContext0 + Flash::hContextStep * static_cast<uint32_t>(i);
        CellContext c;
        Line(Format("Обращение к контексту ячейки %d\n", i));
        c.type = ReadFlashByte(base + C::kType.offset);
        c.pgs0 = ReadWordField(base, C::kPgs0);
        c.pgs3 = ReadWordField(base, C::kPgs3);
        c.threshold1 = ReadWordField(base, C::kThreshold1);
        c.threshold2 = ReadWordField(base, C::kThreshold2);
        // The record's bytes from kCalibrationAt on, placed where the record has them.
        uint8_t rec[C::kSize] = {};
        // rec is zeroed for the whole record and only its calibration part is filled. This lets
        // DateTimeOf and the copy use offsets counted from the record's start.
        ReadFlash(base + C::kCalibrationAt, rec + C::kCalibrationAt, C::kCalibrationSize);
        c.calibrated = DateTimeOf(rec, C::kCalibration);
        static_assert(sizeof c.calibrationBytes == C::kCalibrationSize);
        std::memcpy(c.calibrationBytes.data(), rec + C::kCalibrationAt, C::kCalibrationSize);
        cells[static_cast<size_t>(i)] = c;
        Line("ПГС0=" + FloatToStr(c.pgs0) + ", ПГС3=" + FloatToStr(c.pgs3) + ", Порог 1=" +
             FloatToStr(c.threshold1) + ", Порог 2=" + FloatToStr(c.threshold2) + "\n");
    }
}

std::string CellTypeName(uint32_t code) {
    static const char* const names[] = {
        "O2", "CO", "NO", "NO2", "SO2", "H2S", "HCl", "NH3", "CL2", "RSH", "датчик без FLASH"};
    // A code past the table gives an empty name.
    return code < sizeof names / sizeof names[0] ? names[code] : std::string();
}

uint8_t IntToBcd(int v) {
    // For 0…99: 42 becomes 0x42.
    return static_cast<uint8_t>((v / 10) * 16 + v % 10);
}

int BcdToInt(uint8_t b) {
    const int hi = b >> 4, lo = b & 0x0F;
    // A low nibble of 10 or more is not BCD and gives hi*100+lo. For example, 0x1A gives 110 and
    // 0xFF gives 1515, which are out of range for a month, day, hour or minute.
    return lo < 10 ? hi * 10 + lo : hi * 100 + lo;
}

TDateTime BcdToDateTime(uint8_t yy, uint8_t mm, uint8_t dd, uint8_t hh, uint8_t mi) {
    TDateTime out = 0;
    // The top bit of the hour byte is masked off before decoding, and seconds are always 0.
    if (!TryEncodeDateTime(BcdToInt(yy) + 2000, BcdToInt(mm), BcdToInt(dd),
                           BcdToInt(static_cast<uint8_t>(hh & 0x7F)), BcdToInt(mi), 0, 0, out))
        return 0;
    return out;
}

namespace {

// flash caches every byte read, by address. reads counts the 32-byte requests made.
struct DescriptorSearch {
    Hard::FlasData flash;
    int reads = 0;

    int32_t Search(uint32_t a, uint32_t b) {
        // A stop returns 0. Because callers test only for -1, that 0 passes up through every level
        // as the result.
        if (GetTransferControl().ShouldStop()) return 0;
        const uint32_t mid = a + (b - a) / 2;
        if (flash.find(mid) == flash.end()) {
            // The aligned 32-byte block that holds mid is read and cached whole, so later probes
            // inside it need no request.
            const uint32_t block = mid & ~31u;
            uint8_t buf[32];
            try {
                ReadFlash(block, buf, 32);
            } catch (const MyExceptionPtr&) {
                // A read cut short by a stop ends the search like the stop itself.
                if (GetTransferControl().ShouldStop()) return 0;
                throw;
            }
            for (uint32_t k = 0; k < 32; ++k) flash[block + k] = buf[k];
            ++reads;
        }
        auto iAddy = flash.find(mid);
        MY_CHECK_TEXT(iAddy != flash.end(), "iAddy != flash.end()");
        // mid is rounded down to the start of its descriptor-sized slot, and that slot is tested.
        const uint32_t slot = mid & ~(L::Descriptor::kSize - 1);
        uint8_t s[L::Descriptor::kSize];
        for (uint32_t k = 0; k < L::Descriptor::kSize; ++k) s[k] = flash.at(slot + k);
        if (L::IsDescriptor(s)) return static_cast<int32_t>(slot);
        // The upper part (mid+1…b) is searched before the lower part (a…mid-1 via a…mid). With a=0
        // and b=1: mid=0, then Search(1,1) runs, and the lower part is skipped because mid is not
        // above a.
        if (mid < b) {
            int32_t r = Search(mid + 1, b);
            if (r != -1) return r;
        }
        if (mid > a) {
            int32_t r = Search(a, mid);
            if (r != -1) return r;
        }
        return -1;
    }
};

}  // namespace

int32_t FindDescriptor(uint32_t lo, uint32_t hi) {
    DescriptorSearch s;
    const auto t0 = std::chrono::steady_clock::now();
    const int32_t r = s.Search(lo, hi);
    const auto secs =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - t0)
            .count();
    // A failed search logs -1 as FFFFFFFF. The byte count is the size of the cache.
    Line(Format("Поиск дескриптора: %06X, %d обращений, %d байт считано, %d с\n",
                static_cast<uint32_t>(r), s.reads, static_cast<int>(s.flash.size()),
                static_cast<int>(secs)));
    return r;
}

void FindBufferDescriptors(uint32_t& hourAddr, uint32_t& minuteAddr) {
    Line("Поиск дескрипторов буферов\n");
    const uint32_t a =
        static_cast<uint32_t>(FindDescriptor(Flash::hDescriptor0, Flash::hDescriptor1));
    // A -1 from the search becomes 0xFFFFFFFF after the cast and is checked against the descriptor
    // bounds like any other address.
    if (a < Flash::hDescriptor0 || a > Flash::hDescriptor1)
        Raise<MyException>(MY_HERE, "Не найден дескриптор буфера");
    uint8_t d[L::Descriptor::kSize];
    // The descriptor is read again from the instrument, and dumped, rather than taken from the
    // search cache.
    ReadFlash(a, d, L::Descriptor::kSize);
    const uint32_t minute = L::Count(d, L::Descriptor::kMinuteAddr);
    const uint32_t hour = L::Count(d, L::Descriptor::kHourAddr);
    // Each address is logged with its slot index: a minute address of hMin0 + 3 * recSize shows 3.
    const std::string text =
        Format("мин:%06X:%d час:%06X:%d", minute,
               static_cast<int>((minute - Flash::hMin0) / Flash::MinuteArray::recSize), hour,
               static_cast<int>((hour - Flash::hHour0) / Flash::HourArray::recSize));
    Line(text + "\n");
    // Both addresses must lie inside their arrays before either output is written; otherwise
    // neither output is changed and an error is raised.
    if (minute >= Flash::hMin0 && minute <= Flash::hMin1 && hour >= Flash::hHour0 &&
        hour <= Flash::hHour1) {
        hourAddr = hour;
        minuteAddr = minute;
        return;
    }
    Raise<MyException>(MY_HERE, "Недостоверный дескриптор буфера. " + text);
}

void DecodeHourItem(const uint8_t* raw, uint32_t addy, ArchItem& item) {
    namespace H = L::HourRecord;
    item.dateTime = DateTimeOf(raw, H::kDateTime);
    item.t = L::Value(raw, H::kTemperature);
    item.battery = L::Value(raw, H::kBattery);
    for (int i = 0; i < 4; ++i) item.c[i] = L::Value(raw, H::kChannel[i]);
    item.isRead = true;
    item.isErased = L::IsErased(raw, H::kSize);
    // A fresh decode clears any earlier date repair. The slot index comes from the address: hHour0
    // + 2 * recSize gives 2.
    item.isDateRepaired = false;
    item.idx = static_cast<int32_t>((addy - Flash::hHour0) / Flash::HourArray::recSize);
}

void DecodeMinuteItem(const uint8_t* raw, uint32_t addy, ArchItem& item) {
    namespace M = L::MinuteRecord;
    item.dateTime = DateTimeOf(raw, M::kDateTime);
    item.evt = L::Count(raw, M::kEvents);
    // Channels and pressure are raw counts times a unit chosen by the resolution field.
    // Temperature is taken through Value, like the hour record's.
    const double unit = M::Unit(L::Count(raw, M::kResolution));
    item.t = L::Value(raw, M::kTemperature);
    for (int i = 0; i < 4; ++i) item.c[i] = L::Count(raw, M::kChannel[i]) * unit;
    item.pressure = L::Count(raw, M::kPressure) * unit;
    item.idx = static_cast<int32_t>((addy - Flash::hMin0) / Flash::MinuteArray::recSize);
    item.isRead = true;
    item.isErased = L::IsErased(raw, M::kSize);
    item.isDateRepaired = false;
}

void ReadHourItem(uint32_t addy, ArchItem& item, uint8_t* rawOut) {
    MY_CHECK_TEXT(addy >= Flash::hHour0 && addy <= Flash::hHour1,
                  "addy>=Flash::hHour0 && addy<=Flash::hHour1");
    uint8_t raw[Layout::HourRecord::kSize];
    // RequestFlash is used without the dump because TakeHourItem shows the bytes. The bytes are
    // copied out before decoding, and only when rawOut is given.
    RequestFlash(addy, raw, Layout::HourRecord::kSize);
    if (rawOut) std::memcpy(rawOut, raw, sizeof raw);
    TakeHourItem(raw, addy, item);
}

void ReadHourItemPair(uint32_t addy, ArchItem& item, uint8_t* next, uint8_t* rawOut) {
    constexpr uint32_t kSize = Layout::HourRecord::kSize;
    // The last record has no neighbour in flash: the read would leave the array.
    MY_CHECK_TEXT(addy >= Flash::hHour0 && addy + 2 * kSize - 1 <= Flash::hHour1,
                  "addy>=Flash::hHour0 && addy+2*kSize-1<=Flash::hHour1");
    uint8_t raw[2 * kSize];
    RequestFlash(addy, raw, 2 * kSize);
    std::memcpy(next, raw + kSize, kSize);
    if (rawOut) std::memcpy(rawOut, raw, kSize);
    TakeHourItem(raw, addy, item);
}

void TakeHourItem(const uint8_t* raw, uint32_t addy, ArchItem& item) {
    // This is called for the first record of a pair and again when the bytes left for the next
    // record are taken. As a result, each hour record is dumped and logged once, at the moment it
    // is taken.
    ShowFlashBytes(addy, raw, Layout::HourRecord::kSize);
    DecodeHourItem(raw, addy, item);
    Line(HourItemText(item) + "\n");
}

void ReadMinuteItem(uint32_t addy, ArchItem& item, uint8_t* rawOut) {
    MY_CHECK_TEXT(addy >= Flash::hMin0 && addy <= Flash::hMin1,
                  "addy>=Flash::hMin0 && addy<=Flash::hMin1");
    uint8_t raw[Layout::MinuteRecord::kSize];
    // Unlike hour reads, the minute read goes through ReadFlash, so its bytes are dumped as soon
    // as they are read.
    ReadFlash(addy, raw, Layout::MinuteRecord::kSize);
    DecodeMinuteItem(raw, addy, item);
    if (rawOut) std::memcpy(rawOut, raw, sizeof raw);
    Line(MinuteItemText(item) + "\n");
}

}  // namespace Zelmar
