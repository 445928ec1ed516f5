#pragma once

#include <cstdint>
#include <string>

class IniFile;

// Settings read with the values they accept. A value that does not parse, or lies outside its
// range, is named on the console and on standard error (key, section, file, what is accepted,
// what is used instead) and replaced by the default for this run only: the file keeps the
// user's text, because writing the settings back leaves a refused entry alone for as long as
// the setting still holds the value used in its place.

struct SettingRange {
    int64_t min;
    int64_t max;
};

// A whole number, decimal or 0x hexadecimal, within range. A missing key gives def silently.
int64_t ReadCheckedInteger(const IniFile& ini, const std::string& section, const std::string& key,
                           SettingRange range, int64_t def);
// A whole number: 0 is false, any other true (as the settings files have always had it).
bool ReadCheckedBool(const IniFile& ini, const std::string& section, const std::string& key,
                     bool def);

// Writes `text`, the setting's value as the file holds it, unless the key's stored text was
// refused at reading and `text` is still the value used in its place.
void WriteCheckedString(IniFile& ini, const std::string& section, const std::string& key,
                        const std::string& text);
void WriteCheckedInteger(IniFile& ini, const std::string& section, const std::string& key,
                         int64_t value);
void WriteCheckedBool(IniFile& ini, const std::string& section, const std::string& key, bool value);

// The message for a refused entry.
std::string RefusedSettingText(const std::string& file, const std::string& section,
                               const std::string& key, const std::string& text,
                               const std::string& accepted, const std::string& used);
