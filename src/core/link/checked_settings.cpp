/*
 * Reads integer and yes/no settings from an IniFile and writes them back, without overwriting
 * entries it refused. A refusal happens when the text does not parse or lies outside the range.
 * Refusals are kept for the whole process in one map, guarded by a mutex and keyed by file name,
 * section and key. Each entry holds the text of the default used in the refused value's place. A
 * valid read removes the key's entry. A later write of that same text leaves the file alone, while
 * any other text drops the entry and is written.
 */
#include "link/checked_settings.h"

#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <map>
#include <mutex>
#include <tuple>

#include "frame/console.h"
#include "frame/format.h"
#include "frame/ini_file.h"

namespace {

using EntryKey = std::tuple<std::string, std::string, std::string>;  // file, section, key

// The refused entries of this run, with the text of the value used in their place.
struct Refusals {
    std::mutex mutex;
    // The stored text is exactly what WriteCheckedInteger or WriteCheckedBool would produce for
    // the default, so an unchanged setting matches it.
    std::map<EntryKey, std::string> used;
};

Refusals& TheRefusals() {
    // Built on first use and shared by every thread; all access goes through the mutex.
    static Refusals r;
    return r;
}

// Only spaces and tabs are stripped, at both ends; an empty or all-blank text gives "", which
// ParseWhole then refuses.
std::string Trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// Whole text: an optional sign, then decimal digits or 0x and hexadecimal digits.
bool ParseWhole(const std::string& text, int64_t& out) {
    const std::string s = Trimmed(text);
    size_t at = 0;
    bool negative = false;
    // At most one sign is taken here; a second one is caught below.
    if (at < s.size() && (s[at] == '-' || s[at] == '+')) negative = s[at++] == '-';
    int base = 10;
    // The prefix counts only with at least one character after it, so "0x" alone stays decimal and
    // fails because from_chars stops after the "0".
    if (s.size() - at > 2 && s[at] == '0' && (s[at + 1] == 'x' || s[at + 1] == 'X')) {
        base = 16;
        at += 2;
    }
    // Refuses an empty number and a sign after the sign or after 0x, such as "--5" or "0x-5".
    if (at == s.size() || s[at] == '-' || s[at] == '+') return false;
    uint64_t v = 0;
    const char* end = s.data() + s.size();
    const auto r = std::from_chars(s.data() + at, end, v, base);
    // The whole text must be consumed and the magnitude must fit int64_t. For example, "-0x10"
    // gives -16, while "12abc" is refused because parsing stops at 'a'.
    if (r.ec != std::errc() || r.ptr != end || v > static_cast<uint64_t>(INT64_MAX)) return false;
    out = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    return true;
}

// Both places a user looks: the console (and the log made of it) and standard error. The
// console may already echo to standard error (the command-line tool's trace).
void Report(const std::string& text) {
    ConsolePrintColored(text + "\n", ConColorRed);
    // When the console already echoes to standard error, a second write would print the line
    // twice.
    if (GUIConsole::Instance().EchoFd() == STDERR_FILENO) return;
    const std::string line = text + "\n";
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
}

// Called after a valid read, so later writes of any value reach the file again.
void Forget(const EntryKey& k) {
    Refusals& r = TheRefusals();
    std::lock_guard lock(r.mutex);
    r.used.erase(k);
}

void Refuse(const IniFile& ini, const std::string& section, const std::string& key,
            const std::string& text, const std::string& accepted, const std::string& used) {
    {
        Refusals& r = TheRefusals();
        std::lock_guard lock(r.mutex);
        // A second refusal of the same key replaces the recorded text.
        r.used[{ini.FileName(), section, key}] = used;
    }
    Report(RefusedSettingText(ini.FileName(), section, key, text, accepted, used));
}

}  // namespace

std::string RefusedSettingText(const std::string& file, const std::string& section,
                               const std::string& key, const std::string& text,
                               const std::string& accepted, const std::string& used) {
    return Format(
        "Настройка %s в разделе [%s] файла \"%s\": значение \"%s\" не принято (допустимо %s); "
        "используется %s, запись в файле сохранена.",
        key.c_str(), section.c_str(), file.c_str(), text.c_str(), accepted.c_str(), used.c_str());
}

int64_t ReadCheckedInteger(const IniFile& ini, const std::string& section, const std::string& key,
                           SettingRange range, int64_t def) {
    // A missing key is not reported and leaves any recorded refusal as it is.
    if (!ini.ValueExists(section, key)) return def;
    const std::string text = ini.ReadString(section, key, "");
    int64_t v = 0;
    // Both bounds are inclusive. With range {0, 100}, the text "150" parses but is refused, and
    // def is returned and reported.
    if (ParseWhole(text, v) && v >= range.min && v <= range.max) {
        Forget({ini.FileName(), section, key});
        return v;
    }
    Refuse(ini, section, key, text,
           Format("целое от %lld до %lld", static_cast<long long>(range.min),
                  static_cast<long long>(range.max)),
           std::to_string(def));
    return def;
}

bool ReadCheckedBool(const IniFile& ini, const std::string& section, const std::string& key,
                     bool def) {
    if (!ini.ValueExists(section, key)) return def;
    const std::string text = ini.ReadString(section, key, "");
    int64_t v = 0;
    // Any whole number is accepted, with no range: "2" gives true, while "yes" is refused.
    if (ParseWhole(text, v)) {
        Forget({ini.FileName(), section, key});
        return v != 0;
    }
    // "1" or "0", matching the text WriteCheckedBool writes.
    Refuse(ini, section, key, text, "целое: 0 — нет, другое — да", def ? "1" : "0");
    return def;
}

void WriteCheckedString(IniFile& ini, const std::string& section, const std::string& key,
                        const std::string& text) {
    const EntryKey k{ini.FileName(), section, key};
    {
        Refusals& r = TheRefusals();
        std::lock_guard lock(r.mutex);
        auto it = r.used.find(k);
        // Unchanged since the refusal: the user's own text stays in the file.
        if (it != r.used.end() && it->second == text) return;
        // The setting was changed after the refusal, so protection ends and the new text replaces
        // the user's entry.
        if (it != r.used.end()) r.used.erase(it);
    }
    // Written outside the lock; only the map is guarded.
    ini.WriteString(section, key, text);
}

void WriteCheckedInteger(IniFile& ini, const std::string& section, const std::string& key,
                         int64_t value) {
    WriteCheckedString(ini, section, key, std::to_string(value));
}

void WriteCheckedBool(IniFile& ini, const std::string& section, const std::string& key,
                      bool value) {
    WriteCheckedString(ini, section, key, value ? "1" : "0");
}
