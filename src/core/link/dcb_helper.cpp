/*
 * Exposes the line settings record as 24 numbered fields through a table. These fields, five
 * timeouts and two queue sizes are read and written as decimal keys in one section of a settings
 * file. A field's kind decides how it is reached: BaudRate directly, flag fields through DCB's bit
 * accessors, words and bytes through member pointers. Reads go through ReadCheckedInteger with
 * each field's own range, so refused text falls back to the module defaults. Writes go through
 * WriteCheckedString, which leaves refused entries untouched. The per-port functions share one
 * file and use the port name as the section.
 */
#include "link/dcb_helper.h"

#include <array>

#include "frame/app_folders.h"
#include "frame/format.h"
#include "frame/ini_file.h"
#include "frame/my_exception.h"
#include "link/checked_settings.h"
#include "link/rs232_port.h"

namespace {

struct FieldDef {
    // The kind selects which of flag, word or byte is used; the others keep their placeholders.
    enum Kind { Whole, FlagBits, Word, Byte };
    const char* name;
    Kind kind;
    DcbFlag flag = DcbFlag::fBinary;  // FlagBits
    uint16_t DCB::*word = nullptr;
    uint8_t DCB::*byte = nullptr;
};

// The key name comes from the flag table in dcb.h, so name and bit position cannot drift apart.
constexpr FieldDef Flag(DcbFlag f) {
    return {FlagBits(f).name, FieldDef::FlagBits, f, nullptr, nullptr};
}
constexpr FieldDef WordField(const char* name, uint16_t DCB::*m) {
    return {name, FieldDef::Word, DcbFlag::fBinary, m, nullptr};
}
constexpr FieldDef ByteField(const char* name, uint8_t DCB::*m) {
    return {name, FieldDef::Byte, DcbFlag::fBinary, nullptr, m};
}

// BaudRate, the flag fields in the order of their table (dcb.h), then the whole-byte fields.
constexpr std::array<FieldDef, DCB_FIELDS_COUNT> kFields = {{
    {"BaudRate", FieldDef::Whole, DcbFlag::fBinary, nullptr, nullptr},
    Flag(DcbFlag::fBinary),
    Flag(DcbFlag::fParity),
    Flag(DcbFlag::fOutxCtsFlow),
    Flag(DcbFlag::fOutxDsrFlow),
    Flag(DcbFlag::fDtrControl),
    Flag(DcbFlag::fDsrSensitivity),
    Flag(DcbFlag::fTXContinueOnXoff),
    Flag(DcbFlag::fOutX),
    Flag(DcbFlag::fInX),
    Flag(DcbFlag::fErrorChar),
    Flag(DcbFlag::fNull),
    Flag(DcbFlag::fRtsControl),
    Flag(DcbFlag::fAbortOnError),
    WordField("XonLim", &DCB::XonLim),
    WordField("XoffLim", &DCB::XoffLim),
    ByteField("ByteSize", &DCB::ByteSize),
    ByteField("Parity", &DCB::Parity),
    ByteField("StopBits", &DCB::StopBits),
    ByteField("XonChar", &DCB::XonChar),
    ByteField("XoffChar", &DCB::XoffChar),
    ByteField("ErrorChar", &DCB::ErrorChar),
    ByteField("EofChar", &DCB::EofChar),
    ByteField("EvtChar", &DCB::EvtChar),
}};
// One baud rate, 13 flag fields, 2 words and 8 bytes; adding a field needs both the table entry
// and the count.
static_assert(1 + DCB_FLAG_FIELDS_COUNT + 10 == DCB_FIELDS_COUNT);

const FieldDef& Field(unsigned idx) {
    // An index of 24 or more fails the check instead of reading past the table.
    MY_CHECK_TEXT(idx < DCB_FIELDS_COUNT, "idx<DCB_FIELDS_COUNT");
    return kFields[idx];
}

// The timeouts and the queue sizes follow the 24 fields in the key form.
struct ExtraKey {
    const char* name;
    // Each entry sets exactly one of the two pointers; the read and write loops choose by whether
    // timeout is null.
    uint32_t COMMTIMEOUTS::*timeout;
    uint32_t PortSettings::*queue;
};

// txdBuffSize holds the receive queue size and rxdBuffSize the transmit queue size, matching
// PortSettings' own notes.
constexpr std::array<ExtraKey, 7> kExtraKeys = {{
    {"ReadIntervalTimeout", &COMMTIMEOUTS::ReadIntervalTimeout, nullptr},
    {"ReadTotalTimeoutMultiplier", &COMMTIMEOUTS::ReadTotalTimeoutMultiplier, nullptr},
    {"ReadTotalTimeoutConstant", &COMMTIMEOUTS::ReadTotalTimeoutConstant, nullptr},
    {"WriteTotalTimeoutMultiplier", &COMMTIMEOUTS::WriteTotalTimeoutMultiplier, nullptr},
    {"WriteTotalTimeoutConstant", &COMMTIMEOUTS::WriteTotalTimeoutConstant, nullptr},
    {"txdBuffSize", nullptr, &PortSettings::inQueueSize},
    {"rxdBuffSize", nullptr, &PortSettings::outQueueSize},
}};

// Queue sizes are not taken from the module defaults; this value is used when their keys are
// missing or refused.
constexpr uint32_t kDefaultQueueSize = 1024;

// What a field can hold: a stored value beyond it would be cut to the field's width.
SettingRange FieldRange(const FieldDef& f) {
    switch (f.kind) {
        case FieldDef::Whole:
            break;
        case FieldDef::FlagBits:
            // The largest value the bits can hold: fDtrControl, 2 bits wide, gives 0..3.
            return {0, (1 << FlagBits(f.flag).width) - 1};
        case FieldDef::Word:
            return {0, 0xFFFF};
        case FieldDef::Byte:
            return {0, 0xFF};
    }
    // Reached for Whole: the full unsigned 32-bit range of BaudRate.
    return {0, 0xFFFFFFFFLL};
}

constexpr SettingRange kWholeRange{0, 0xFFFFFFFFLL};

}  // namespace

std::string DcbFieldName(unsigned idx) {
    return Field(idx).name;
}

uint32_t GetDcbField(const DCB& dcb, unsigned idx) {
    const FieldDef& f = Field(idx);
    switch (f.kind) {
        case FieldDef::Whole:
            return dcb.BaudRate;
        case FieldDef::FlagBits:
            return dcb.Flag(f.flag);
        case FieldDef::Word:
            // Member pointer set by WordField; null for every other kind.
            return dcb.*f.word;
        case FieldDef::Byte:
            return dcb.*f.byte;
    }
    // Not reached for the four kinds above.
    return 0;
}

// Values wider than the field are cut. Writing 5 to a 2-bit flag stores 1, and 0x1FF in a byte
// field stores 0xFF.
void SetDcbField(DCB& dcb, unsigned idx, uint32_t value) {
    const FieldDef& f = Field(idx);
    switch (f.kind) {
        case FieldDef::Whole:
            dcb.BaudRate = value;
            break;
        case FieldDef::FlagBits:
            dcb.SetFlag(f.flag, value);
            break;
        case FieldDef::Word:
            dcb.*f.word = static_cast<uint16_t>(value & 0xFFFFu);
            break;
        case FieldDef::Byte:
            dcb.*f.byte = static_cast<uint8_t>(value & 0xFFu);
            break;
    }
}

// Compares DCBlength and the 24 table fields only; the reserved words and flag bits outside the
// table are ignored.
bool DcbDiffers(const DCB& a, const DCB& b) {
    if (a.DCBlength != b.DCBlength) return true;
    for (unsigned i = 0; i < DCB_FIELDS_COUNT; ++i)
        if (GetDcbField(a, i) != GetDcbField(b, i)) return true;
    return false;
}

void WritePortSettings(const PortSettings& settings, IniFile& ini, const std::string& section) {
    for (unsigned i = 0; i < DCB_FIELDS_COUNT; ++i)
        WriteCheckedString(ini, section, kFields[i].name,
                           Format("%u", GetDcbField(settings.dcb, i)));
    for (const ExtraKey& k : kExtraKeys) {
        const uint32_t v = k.timeout ? settings.timeouts.*k.timeout : settings.*k.queue;
        WriteCheckedString(ini, section, k.name, Format("%u", v));
    }
}

void ReadPortSettings(PortSettings& settings, const IniFile& ini, const std::string& section) {
    // Supplies the fallback for each DCB field and timeout when its key is missing or refused.
    const my::RS232::ModuleVariablesT& defaults = my::RS232::ModuleVariablesT::Instance();
    auto read = [&](const char* key, SettingRange range, uint32_t def) {
        // Every range used here lies within 0..0xFFFFFFFF, so the cast loses nothing.
        return static_cast<uint32_t>(ReadCheckedInteger(ini, section, key, range, def));
    };
    for (unsigned i = 0; i < DCB_FIELDS_COUNT; ++i)
        SetDcbField(settings.dcb, i,
                    read(kFields[i].name, FieldRange(kFields[i]), GetDcbField(defaults.dcb, i)));
    for (const ExtraKey& k : kExtraKeys) {
        if (k.timeout)
            settings.timeouts.*k.timeout = read(k.name, kWholeRange, defaults.timeouts.*k.timeout);
        else
            settings.*k.queue = read(k.name, kWholeRange, kDefaultQueueSize);
    }
}

std::string PerPortSettingsPath() {
    return SettingsFolder() + "MyCommPortsSetings.ini";
}

void SavePerPortSettings(const std::string& name, const PortSettings& settings) {
    // An empty name opens no file and leaves everything unchanged.
    if (name.empty()) return;
    IniFile ini(PerPortSettingsPath());
    WritePortSettings(settings, ini, name);
}

// The port's name is the section, so each port keeps its own keys in the shared file.
void LoadPerPortSettings(const std::string& name, PortSettings& settings) {
    if (name.empty()) return;
    IniFile ini(PerPortSettingsPath());
    ReadPortSettings(settings, ini, name);
}
