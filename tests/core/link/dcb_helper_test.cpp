/*
 * Tests the DCB field table and how port settings are stored in INI sections. The field accessors
 * are checked by index. DcbFieldName must give the stored key order, and SetDcbField must cut each
 * value to its field's width without touching the other fields. An index past DCB_FIELDS_COUNT
 * must raise the failed-check message. WritePortSettings and ReadPortSettings are then checked as
 * a pair against an INI file under a test home folder: an empty section reads as the defaults, a
 * written section holds 31 keys and reads back equal, and a refused value is reported on the
 * console and on stderr while its text survives a write-back.
 */
#include "link/dcb_helper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/link/pty_pair.h"
#include "frame/ini_file.h"
#include "frame/my_exception.h"
#include "link/checked_settings.h"
#include "support/stderr_capture.h"
#include "support/test_support.h"

namespace {

using test::Caught;

// The 24 DCB keys in the order DcbFieldName must give them, so entry i is the key for field index
// i in GetDcbField and SetDcbField.
const std::vector<std::string> kFieldKeys = {
    "BaudRate",     "fBinary",       "fParity",         "fOutxCtsFlow",
    "fOutxDsrFlow", "fDtrControl",   "fDsrSensitivity", "fTXContinueOnXoff",
    "fOutX",        "fInX",          "fErrorChar",      "fNull",
    "fRtsControl",  "fAbortOnError", "XonLim",          "XoffLim",
    "ByteSize",     "Parity",        "StopBits",        "XonChar",
    "XoffChar",     "ErrorChar",     "EofChar",         "EvtChar",
};

// The seven keys written after the DCB fields: the five timeouts and the two buffer sizes, making
// 31 keys in a section.
const std::vector<std::string> kOtherKeys = {
    "ReadIntervalTimeout",
    "ReadTotalTimeoutMultiplier",
    "ReadTotalTimeoutConstant",
    "WriteTotalTimeoutMultiplier",
    "WriteTotalTimeoutConstant",
    "txdBuffSize",
    "rxdBuffSize",
};

// A record in which every stored value differs from the defaults.
PortSettings Unusual() {
    PortSettings s;
    // 56000 differs from the 9600 default that EmptySectionReadsAsTheDefaults checks.
    s.dcb.BaudRate = 56000;
    s.dcb.flags = 0x00007FFEu;  // every flag but fBinary, both 2-bit fields at 3
    s.dcb.XonLim = 2048;
    s.dcb.XoffLim = 512;
    s.dcb.ByteSize = 7;
    s.dcb.Parity = MARKPARITY;
    s.dcb.StopBits = TWOSTOPBITS;
    s.dcb.XonChar = 0x21;
    s.dcb.XoffChar = 0x23;
    s.dcb.ErrorChar = 0xFF;
    s.dcb.EofChar = 0x1A;
    s.dcb.EvtChar = 0x7E;
    // MAXDWORD in the first timeout shows that a value past the signed 32-bit range is written as
    // unsigned decimal, as checked for ReadIntervalTimeout.
    s.timeouts = {MAXDWORD, 1, 2, 3, 4};
    s.inQueueSize = 4096;
    s.outQueueSize = 8192;
    return s;
}

// Each test gets an INI file inside a ScopedHome folder named dcb, and the per-port settings path
// resolves to that folder too.
class DcbStoreTest : public ::testing::Test {
protected:
    test::ScopedHome home{"dcb"};
    IniFile ini{home.Dir() + "/store.ini"};
};

TEST(DcbFields, NamesInStoredOrderAndIndexBeyondIsAFailedCheck) {
    ASSERT_EQ(DCB_FIELDS_COUNT, kFieldKeys.size());
    for (unsigned i = 0; i < DCB_FIELDS_COUNT; ++i) EXPECT_EQ(DcbFieldName(i), kFieldKeys[i]);
    DCB d = MakeDefaultDcb();
    // Each accessor is called with an index at or past the table's end (DCB_FIELDS_COUNT, or 100)
    // and must raise the failed check's text; the DCB must still equal the defaults afterwards.
    for (auto call : std::vector<std::function<void()>>{[] { DcbFieldName(DCB_FIELDS_COUNT); },
                                                        [&] { GetDcbField(d, DCB_FIELDS_COUNT); },
                                                        [&] { SetDcbField(d, 100, 1); }}) {
        MyExceptionPtr e = Caught(call);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->GetMsg(), "idx<DCB_FIELDS_COUNT");
    }
    EXPECT_EQ(d, MakeDefaultDcb());
}

TEST(DcbFields, SetTruncatesToTheFieldsWidth) {
    struct Case {
        const char* key;
        uint32_t value;
        uint32_t stored;
    };
    // Widths in worked numbers: fBinary is one bit, so 2 stores 0 and 3 stores 1; fDtrControl is
    // two bits, so 7 stores 3; XonLim keeps 16 bits, 0x12345 to 0x2345; XonChar keeps 8 bits, 273
    // = 0x111 to 0x11 = 17.
    const std::vector<Case> cases = {
        {"BaudRate", 0xFFFFFFFFu, 0xFFFFFFFFu},
        {"fBinary", 2, 0},
        {"fBinary", 3, 1},
        {"fDtrControl", 2, 2},
        {"fDtrControl", 7, 3},
        {"fRtsControl", 5, 1},
        {"XonLim", 0x12345, 0x2345},
        {"ByteSize", 0x107, 7},
        {"XonChar", 273, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + std::to_string(c.value));
        unsigned idx = 0;
        while (DcbFieldName(idx) != c.key) ++idx;
        DCB d{};
        SetDcbField(d, idx, c.value);
        EXPECT_EQ(GetDcbField(d, idx), c.stored);
    }
}

TEST(DcbFields, FlagFieldsSitInTheirBitsAndLeaveTheOthers) {
    DCB d{};
    d.SetfDtrControl(2);
    EXPECT_EQ(d.flags, 0x20u);  // bits 4-5
    // With every flag bit set, clearing one field must clear only its own bits: 0xFFFFFFFF with
    // bits 4-5 cleared is 0xFFFFFFCF.
    d.flags = 0xFFFFFFFFu;
    SetDcbField(d, 5, 0);  // fDtrControl
    EXPECT_EQ(d.flags, 0xFFFFFFCFu);
    SetDcbField(d, 12, 0);  // fRtsControl, bits 12-13
    EXPECT_EQ(d.flags, 0xFFFFCFCFu);
    SetDcbField(d, 13, 0);  // fAbortOnError, bit 14
    // Clearing bit 14 turns 0xFFFFCFCF into 0xFFFF8FCF, so fAbortOnError sits just above
    // fRtsControl.
    EXPECT_EQ(d.flags, 0xFFFF8FCFu);
}

// Setting one field to all ones changes that field only: no two fields overlap.
TEST(DcbFields, EachFieldIsIndependent) {
    for (unsigned i = 0; i < DCB_FIELDS_COUNT; ++i) {
        DCB d{};
        SetDcbField(d, i, 0xFFFFFFFFu);
        EXPECT_NE(GetDcbField(d, i), 0u) << DcbFieldName(i);
        for (unsigned j = 0; j < DCB_FIELDS_COUNT; ++j)
            if (j != i) {
                EXPECT_EQ(GetDcbField(d, j), 0u) << DcbFieldName(i) << " " << j;
            }
    }
}

TEST(DcbFields, DiffersInNamedFieldsAndLengthOnly) {
    const DCB base = MakeDefaultDcb();
    EXPECT_FALSE(DcbDiffers(base, base));
    for (unsigned i = 0; i < DCB_FIELDS_COUNT; ++i) {
        DCB other = base;
        // Flipping the lowest bit makes a change that fits every field, even a one-bit flag, so
        // DcbDiffers must notice each field.
        SetDcbField(other, i, GetDcbField(base, i) ^ 1u);
        EXPECT_TRUE(DcbDiffers(base, other)) << DcbFieldName(i);
    }
    DCB other = base;
    other.DCBlength = 12;
    EXPECT_TRUE(DcbDiffers(base, other));
    // The reserved words and the top flag bit must not count as a difference, unlike DCBlength
    // just above.
    other = base;
    other.wReserved = 7;
    other.wReserved1 = 9;
    other.flags |= 0x80000000u;  // fDummy2
    EXPECT_FALSE(DcbDiffers(base, other));
}

TEST_F(DcbStoreTest, EmptySectionReadsAsTheDefaults) {
    PortSettings s = Unusual();
    s.dcb.DCBlength = sizeof(DCB);
    ReadPortSettings(s, ini, "EMPTY");
    EXPECT_EQ(s, PortSettings{});
    EXPECT_EQ(s.dcb.BaudRate, 9600u);
    EXPECT_EQ(s.dcb.ByteSize, 8);
    EXPECT_EQ(s.dcb.Parity, NOPARITY);
    EXPECT_EQ(s.dcb.StopBits, ONESTOPBIT);
    EXPECT_EQ(s.timeouts, MakeDefaultTimeouts());
    EXPECT_EQ(s.inQueueSize, 1024u);
    EXPECT_EQ(s.outQueueSize, 1024u);
}

TEST_F(DcbStoreTest, WrittenSectionHoldsThe31KeysInOrderAndReadsBack) {
    const PortSettings s = Unusual();
    WritePortSettings(s, ini, "COMPORT");
    std::vector<std::string> expected = kFieldKeys;
    expected.insert(expected.end(), kOtherKeys.begin(), kOtherKeys.end());
    // The section must list the 24 field keys followed by the 7 others, which checks both the set
    // of keys and the order they are written in.
    EXPECT_EQ(ini.ReadSection("COMPORT"), expected);
    // Unsigned decimal, also for values past the signed range.
    EXPECT_EQ(ini.ReadString("COMPORT", "ReadIntervalTimeout", ""), "4294967295");
    // 3 comes from Unusual's flags 0x7FFE, which put 3 in both two-bit fields.
    EXPECT_EQ(ini.ReadString("COMPORT", "fDtrControl", ""), "3");
    EXPECT_EQ(ini.ReadString("COMPORT", "ErrorChar", ""), "255");

    PortSettings back;
    ReadPortSettings(back, ini, "COMPORT");
    EXPECT_EQ(back, s);
}

// A stored value the field cannot hold, or that is no number, is named with its key, section,
// file and what is accepted; the default stands in for it, and writing the settings back keeps
// the user's text until the setting is changed.
TEST_F(DcbStoreTest, RefusedValuesAreNamedAndTheUsersTextIsKept) {
    struct Case {
        const char* key;
        const char* text;
        const char* accepted;
        const char* used;
    };
    // Each case gives the key, the stored text, the range the message must state and the default
    // text that replaces it. The range follows the field's width: 0 to 255 for a byte, 0 to 3 for
    // fDtrControl, 0 to 1 for a one-bit flag, 0 to 65535 for XonLim. Negative, too large,
    // non-numeric and empty text are all refused.
    const std::vector<Case> cases = {
        {"BaudRate", "-9600", "целое от 0 до 4294967295", "9600"},
        {"StopBits", "-7", "целое от 0 до 255", "0"},
        {"fDtrControl", "7", "целое от 0 до 3", "0"},
        {"fOutX", "2", "целое от 0 до 1", "0"},
        {"XonLim", "70000", "целое от 0 до 65535", "256"},
        {"XonChar", "273", "целое от 0 до 255", "17"},
        {"ByteSize", "восемь", "целое от 0 до 255", "8"},
        {"ReadIntervalTimeout", "4294967296", "целое от 0 до 4294967295", "1000"},
        {"txdBuffSize", "", "целое от 0 до 4294967295", "1024"},
    };
    for (const Case& c : cases) ini.WriteString("S", c.key, c.text);
    // Parity and XoffChar are in range and must read without a message; the write-back of "33"
    // below shows that "0x21" is taken as hexadecimal.
    ini.WriteString("S", "Parity", "2");
    ini.WriteString("S", "XoffChar", "0x21");

    // Each refusal is expected on both the console and stderr, so both are captured before the
    // read.
    test::ConsoleCapture console;
    test::StderrCapture err;
    PortSettings s;
    ReadPortSettings(s, ini, "S");
    PortSettings expected;
    expected.dcb.Parity = EVENPARITY;
    expected.dcb.XoffChar = 0x21;
    EXPECT_EQ(s, expected);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const std::string message =
            RefusedSettingText(ini.FileName(), "S", c.key, c.text, c.accepted, c.used);
        EXPECT_NE(message.find(std::string("Настройка ") + c.key + " в разделе [S] файла \"" +
                               ini.FileName() + "\": значение \"" + c.text + "\" не принято"),
                  std::string::npos)
            << message;
        EXPECT_NE(console.Text().find(message + "\n"), std::string::npos) << console.Text();
        EXPECT_NE(err.Text().find(message + "\n"), std::string::npos) << err.Text();
    }

    // Written back unchanged: every refused entry keeps the user's text.
    s.dcb.ByteSize = 7;  // the user chose a byte size meanwhile
    // For keys that were not changed, the refused text must stay; ByteSize was changed, so it gets
    // the new value 7.
    WritePortSettings(s, ini, "S");
    for (const Case& c : cases) {
        if (std::string(c.key) != "ByteSize") {
            EXPECT_EQ(ini.ReadString("S", c.key, "?"), c.text);
        }
    }
    EXPECT_EQ(ini.ReadString("S", "ByteSize", ""), "7");
    EXPECT_EQ(ini.ReadString("S", "Parity", ""), "2");
    EXPECT_EQ(ini.ReadString("S", "XoffChar", ""), "33");
    // A setting changed later replaces the refused text.
    s.dcb.BaudRate = 19200;
    WritePortSettings(s, ini, "S");
    EXPECT_EQ(ini.ReadString("S", "BaudRate", ""), "19200");
    EXPECT_EQ(ini.ReadString("S", "StopBits", ""), "-7");
    // Another section of the same file is another entry.
    WritePortSettings(PortSettings{}, ini, "T");
    // The refusal of StopBits in section S does not carry over, so section T gets the default 0.
    EXPECT_EQ(ini.ReadString("T", "StopBits", ""), "0");
}

TEST_F(DcbStoreTest, ValuesInRangeReadSilently) {
    ini.WriteString("S", "fDtrControl", "2");
    // Spaces around the number are accepted, and 4294967295 is in range for a 32-bit field.
    ini.WriteString("S", "BaudRate", " 115200 ");
    ini.WriteString("S", "ReadIntervalTimeout", "4294967295");
    test::StderrCapture err;
    PortSettings s;
    ReadPortSettings(s, ini, "S");
    // Bits(4, 2) reads bits 4-5, where fDtrControl sits.
    EXPECT_EQ(s.dcb.Bits(4, 2), 2u);
    EXPECT_EQ(s.dcb.BaudRate, 115200u);
    EXPECT_EQ(s.timeouts.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(err.Text(), "");
    WritePortSettings(s, ini, "T");
    EXPECT_EQ(ini.ReadString("T", "fDtrControl", ""), "2");
}

TEST_F(DcbStoreTest, PerPortFileLivesInTheSettingsFolder) {
    // The per-port file lies in the ScopedHome folder, so its path follows home.Dir().
    EXPECT_EQ(PerPortSettingsPath(), home.Dir() + "/MyCommPortsSetings.ini");
    const PortSettings s = Unusual();
    SavePerPortSettings("COM4", s);
    EXPECT_EQ(IniFile(PerPortSettingsPath()).ReadSections(), (std::vector<std::string>{"COM4"}));
    PortSettings back;
    LoadPerPortSettings("COM4", back);
    EXPECT_EQ(back, s);
    PortSettings other;
    // A port with no section in the file reads as the defaults.
    LoadPerPortSettings("COM5", other);
    EXPECT_EQ(other, PortSettings{});
}

TEST_F(DcbStoreTest, EmptyNameDoesNothing) {
    // An empty name must not create the file. The COM4 save then creates it, so the empty-name
    // load has a file to ignore and must leave s unchanged.
    SavePerPortSettings("", Unusual());
    EXPECT_FALSE(test::FileExists(PerPortSettingsPath()));
    SavePerPortSettings("COM4", PortSettings{});
    PortSettings s = Unusual();
    LoadPerPortSettings("", s);
    EXPECT_EQ(s, Unusual());
}

}  // namespace
