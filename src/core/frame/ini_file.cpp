/*
 * Keeps a file of "[section]" and "key=value" lines as a vector of lines. That vector is reloaded
 * when the file's stat stamp (inode, size, nanosecond mtime) differs from the one last read. Every
 * public call takes mutex_ and then calls Refresh. Each write runs BeginChange (a forced reload),
 * edits lines_ in place, and then EndChange. EndChange stores the whole text atomically or, inside
 * an IniWriteBatch, marks it held until the outermost EndBatch stores it once. Window placements
 * map onto eleven integer keys, and the bounded readers fall back to a default.
 */
#include "frame/ini_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

#include "frame/app_folders.h"
#include "frame/atomic_file.h"
#include "frame/error_report.h"
#include "frame/format.h"
#include "frame/my_exception.h"
#include "frame/text_utils.h"

namespace {

const std::string kUtf8Bom = "\xEF\xBB\xBF";

// Only spaces and tabs are trimmed.
std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

// "[name]" → name; false for any other line.
bool SectionName(const std::string& line, std::string& name) {
    std::string t = Trim(line);
    if (t.empty() || t[0] != '[') return false;
    size_t close = t.find(']');
    if (close == std::string::npos) return false;
    // Text after the closing bracket is ignored: "  [ Main ] x" gives "Main".
    name = Trim(t.substr(1, close - 1));
    return true;
}

// "key=value" → key, value (both trimmed; surrounding quotes of the value dropped as the
// platform does); false for lines without "=" and comments.
bool KeyValue(const std::string& line, std::string& key, std::string& value) {
    std::string t = Trim(line);
    // Lines starting with ';' are comments.
    if (t.empty() || t[0] == ';') return false;
    size_t eq = t.find('=');
    if (eq == std::string::npos) return false;
    key = Trim(t.substr(0, eq));
    value = Trim(t.substr(eq + 1));
    // Quotes are dropped only when both ends match: 'a' gives a, while a value opened by ' and
    // closed by " stays as it is.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return true;
}

bool ParseInt64(const std::string& text, int64_t& out) {
    std::string s = Trim(text);
    if (s.empty()) return false;
    int base = 10;
    std::string digits = s;
    bool neg = false;
    if (digits[0] == '-' || digits[0] == '+') {
        neg = digits[0] == '-';
        digits = digits.substr(1);
    }
    // A bare "0x" is not taken as a prefix, so its 'x' then fails as a decimal digit.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits = digits.substr(2);
    }
    if (digits.empty()) return false;
    int64_t v = 0;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        v = v * base + d;
        // Checked after each digit, so v stays far inside the int64 range; "4294967295" passes and
        // "4294967296" fails.
        if (v > 0xFFFFFFFFLL) return false;
    }
    out = neg ? -v : v;
    return true;
}

}  // namespace

// No file access happens until the first call.
IniFile::IniFile(std::string path) : path_(std::move(path)) {}

void IniFile::Refresh() const {
    // Held writes are newer than the file; they reach it when the batch ends.
    if (held_) return;
    struct stat st {};
    Stamp now;
    // A failed stat leaves exists false, so a missing file reads as no lines.
    if (::stat(path_.c_str(), &st) == 0) {
        now.exists = true;
        now.ino = st.st_ino;
        now.size = st.st_size;
        now.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    if (loaded_ && now == stamp_) return;
    lines_.clear();
    bom_ = false;
    if (now.exists) {
        std::ifstream in(path_, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            // CRLF lines are read without their '\r'; Store writes every line back with '\n'
            // alone.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines_.push_back(line);
        }
    }
    // Windows editors put a byte order mark before the first section; it is not part of the
    // first line's text, and it is written back as it was found.
    if (!lines_.empty() && lines_[0].rfind(kUtf8Bom, 0) == 0) {
        lines_[0].erase(0, kUtf8Bom.size());
        bom_ = true;
    }
    stamp_ = now;
    loaded_ = true;
}

void IniFile::Store() {
    // Every line, the last too, ends with '\n'.
    std::string text = bom_ ? kUtf8Bom : std::string();
    for (const std::string& l : lines_) {
        text += l;
        text += '\n';
    }
    int err = WriteFileAtomically(path_, text);
    // The settings folder of a fresh user comes into being with its first setting.
    const size_t slash = path_.find_last_of('/');
    // Only a file directly inside SettingsFolder() gets its folders created, and the write is then
    // tried once more.
    if (err == ENOENT && slash != std::string::npos &&
        path_.substr(0, slash + 1) == SettingsFolder()) {
        err = MakeFolders(path_.substr(0, slash));
        if (!err) err = WriteFileAtomically(path_, text);
    }
    if (err) {
        // The next read takes the file as it is on disk, not the lines that did not reach it.
        loaded_ = false;
        Raise<MyWindowsException>(MY_HERE, static_cast<uint32_t>(err),
                                  Format("Ошибка записи файла настроек %s", path_.c_str()));
    }
    loaded_ = false;  // the next read takes the new stamp
    // Reads the file back at once, so lines_ and stamp_ describe the text just written.
    Refresh();
}

void IniFile::BeginChange() {
    // Start from what is on disk now, so another copy's writes are not undone; inside a batch
    // the lines already hold what is on disk plus the held writes.
    if (held_) return;
    // Clearing loaded_ makes Refresh reread even when the stamp looks unchanged.
    loaded_ = false;
    Refresh();
}

void IniFile::EndChange() {
    // Inside a batch nothing is written; held_ also keeps Refresh and BeginChange from rereading
    // over the changed lines.
    if (batchDepth_ > 0)
        held_ = true;
    else
        Store();
}

void IniFile::BeginBatch() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++batchDepth_;
}

void IniFile::EndBatch() {
    std::lock_guard<std::mutex> lock(mutex_);
    // An EndBatch without a matching BeginBatch leaves the depth at 0.
    if (batchDepth_ > 0) --batchDepth_;
    if (batchDepth_ > 0 || !held_) return;
    // Only the outermost end stores, and only when a write was held. held_ must be cleared before
    // Store, or Refresh inside Store would return early.
    held_ = false;
    Store();
}

IniWriteBatch::IniWriteBatch(IniFile& ini) : ini_(&ini) {
    ini_->BeginBatch();
}

IniWriteBatch::~IniWriteBatch() {
    if (!ini_) return;
    try {
        // Commit clears ini_, so the batch ends only once.
        Commit();
    } catch (...) {
        ReportCurrentException(MY_HERE, true);
    }
}

void IniWriteBatch::Commit() {
    // The pointer is cleared before EndBatch runs, so a second Commit, or the destructor after a
    // raising Commit, does not end the batch again.
    IniFile* ini = std::exchange(ini_, nullptr);
    if (ini) ini->EndBatch();
}

int IniFile::FindSection(const std::string& section) const {
    std::string name;
    for (size_t i = 0; i < lines_.size(); ++i)
        if (SectionName(lines_[i], name) && SameTextCI(name, section)) return static_cast<int>(i);
    return -1;
}

int IniFile::FindKey(int sectionLine, const std::string& key, std::string* value) const {
    std::string name, k, v;
    // Scans from the line after the header up to the next header; the first matching key wins.
    for (size_t i = static_cast<size_t>(sectionLine) + 1; i < lines_.size(); ++i) {
        if (SectionName(lines_[i], name)) break;
        if (KeyValue(lines_[i], k, v) && SameTextCI(k, key)) {
            if (value) *value = v;
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& def) const {
    std::lock_guard<std::mutex> lock(mutex_);
    Refresh();
    int s = FindSection(section);
    if (s < 0) return def;
    std::string v;
    // A key found with an empty value gives "", not def.
    if (FindKey(s, key, &v) < 0) return def;
    return v;
}

int32_t IniFile::ReadInteger(const std::string& section, const std::string& key,
                             int32_t def) const {
    int64_t v;
    if (!ParseInt64(ReadString(section, key, ""), v)) return def;
    if (v < INT32_MIN) return def;
    // Through uint32 the value wraps to 32 bits: "4294967295" and "-1" both give -1. Values below
    // INT32_MIN give def.
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

uint32_t IniFile::ReadUInt32(const std::string& section, const std::string& key,
                             uint32_t def) const {
    int64_t v;
    if (!ParseInt64(ReadString(section, key, ""), v)) return def;
    if (v < INT32_MIN) return def;
    // "-1" gives 4294967295 here.
    return static_cast<uint32_t>(v);
}

bool IniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
    // Any nonzero integer is true; text that is not an integer gives def.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void IniFile::WriteString(const std::string& section, const std::string& key,
                          const std::string& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    BeginChange();
    // A line break inside a name or value would smuggle extra lines into the file.
    auto oneLine = [](std::string t) {
        for (char& c : t)
            if (c == '\n' || c == '\r') c = ' ';
        return t;
    };
    const std::string line = oneLine(key) + "=" + oneLine(value);
    int s = FindSection(section);
    if (s < 0) {
        // A new section goes at the end, after one blank line unless the last line is already
        // blank.
        if (!lines_.empty() && !Trim(lines_.back()).empty()) lines_.push_back("");
        lines_.push_back("[" + oneLine(section) + "]");
        lines_.push_back(line);
    } else {
        int k = FindKey(s, key, nullptr);
        if (k >= 0) {
            // The whole line is replaced, so any old spacing or quotes of that entry are lost.
            lines_[static_cast<size_t>(k)] = line;
        } else {
            // After the section's last non-blank line.
            size_t end = static_cast<size_t>(s) + 1;
            std::string name;
            while (end < lines_.size() && !SectionName(lines_[end], name)) ++end;
            // Backs up over trailing blank lines so the new key stays inside its section:
            // ["[A]","x=1","","[B]"] gets y=2 at index 2, before the blank line.
            size_t at = end;
            while (at > static_cast<size_t>(s) + 1 && Trim(lines_[at - 1]).empty()) --at;
            lines_.insert(lines_.begin() + static_cast<long>(at), line);
        }
    }
    EndChange();
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
    WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

bool IniFile::SectionExists(const std::string& section) const {
    std::lock_guard<std::mutex> lock(mutex_);
    Refresh();
    return FindSection(section) >= 0;
}

bool IniFile::ValueExists(const std::string& section, const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    Refresh();
    int s = FindSection(section);
    return s >= 0 && FindKey(s, key, nullptr) >= 0;
}

std::vector<std::string> IniFile::ReadSection(const std::string& section) const {
    std::lock_guard<std::mutex> lock(mutex_);
    Refresh();
    std::vector<std::string> keys;
    int s = FindSection(section);
    if (s < 0) return keys;
    std::string name, k, v;
    for (size_t i = static_cast<size_t>(s) + 1; i < lines_.size(); ++i) {
        if (SectionName(lines_[i], name)) break;
        if (KeyValue(lines_[i], k, v)) keys.push_back(k);
    }
    return keys;
}

std::vector<std::string> IniFile::ReadSections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    Refresh();
    std::vector<std::string> out;
    std::string name;
    for (const std::string& l : lines_)
        if (SectionName(l, name)) out.push_back(name);
    return out;
}

void IniFile::DeleteKey(const std::string& section, const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    BeginChange();
    int s = FindSection(section);
    // Nothing to delete means nothing is stored.
    if (s < 0) return;
    int k = FindKey(s, key, nullptr);
    if (k < 0) return;
    lines_.erase(lines_.begin() + k);
    EndChange();
}

void IniFile::EraseSection(const std::string& section) {
    std::lock_guard<std::mutex> lock(mutex_);
    BeginChange();
    int s = FindSection(section);
    if (s < 0) return;
    size_t end = static_cast<size_t>(s) + 1;
    std::string name;
    while (end < lines_.size() && !SectionName(lines_[end], name)) ++end;
    // Removes the header and everything up to the next header, including comments and trailing
    // blank lines; only the first section of that name is removed.
    lines_.erase(lines_.begin() + s, lines_.begin() + static_cast<long>(end));
    EndChange();
}

IniFile& Form1Ini() {
    // Each object is built on its first call, with the settings folder as it is then, and lives
    // for the process.
    static IniFile ini(SettingsFolder() + "form1.ini");
    return ini;
}

IniFile& GraphIni() {
    static IniFile ini(SettingsFolder() + "graph.ini");
    return ini;
}

IniFile& ConfigIni() {
    static IniFile ini(SettingsFolder() + "config.ini");
    return ini;
}

void WritePlacementKeys(const WindowPlacement& wp, IniFile& ini, const std::string& section) {
    // Each key is a separate store unless the caller holds an IniWriteBatch on ini.
    ini.WriteInteger(section, "length", wp.length);
    ini.WriteInteger(section, "flags", wp.flags);
    ini.WriteInteger(section, "showCmd", wp.showCmd);
    ini.WriteInteger(section, "ptMinPosition.x", wp.ptMinPosition.x);
    ini.WriteInteger(section, "ptMinPosition.y", wp.ptMinPosition.y);
    ini.WriteInteger(section, "ptMaxPosition.x", wp.ptMaxPosition.x);
    ini.WriteInteger(section, "ptMaxPosition.y", wp.ptMaxPosition.y);
    ini.WriteInteger(section, "rcNormalPosition.left", wp.rcNormalPosition.left);
    ini.WriteInteger(section, "rcNormalPosition.top", wp.rcNormalPosition.top);
    ini.WriteInteger(section, "rcNormalPosition.right", wp.rcNormalPosition.right);
    ini.WriteInteger(section, "rcNormalPosition.bottom", wp.rcNormalPosition.bottom);
}

WindowPlacement ReadPlacementKeys(WindowPlacement wp, const IniFile& ini,
                                  const std::string& section) {
    // Each field keeps its value from wp when its key is missing or not an integer.
    wp.length = ini.ReadInteger(section, "length", wp.length);
    wp.flags = ini.ReadInteger(section, "flags", wp.flags);
    wp.showCmd = ini.ReadInteger(section, "showCmd", wp.showCmd);
    wp.ptMinPosition.x = ini.ReadInteger(section, "ptMinPosition.x", wp.ptMinPosition.x);
    wp.ptMinPosition.y = ini.ReadInteger(section, "ptMinPosition.y", wp.ptMinPosition.y);
    wp.ptMaxPosition.x = ini.ReadInteger(section, "ptMaxPosition.x", wp.ptMaxPosition.x);
    wp.ptMaxPosition.y = ini.ReadInteger(section, "ptMaxPosition.y", wp.ptMaxPosition.y);
    wp.rcNormalPosition.left =
        ini.ReadInteger(section, "rcNormalPosition.left", wp.rcNormalPosition.left);
    wp.rcNormalPosition.top =
        ini.ReadInteger(section, "rcNormalPosition.top", wp.rcNormalPosition.top);
    wp.rcNormalPosition.right =
        ini.ReadInteger(section, "rcNormalPosition.right", wp.rcNormalPosition.right);
    wp.rcNormalPosition.bottom =
        ini.ReadInteger(section, "rcNormalPosition.bottom", wp.rcNormalPosition.bottom);
    return wp;
}

void SaveWindowPlacement(const PlacementTarget& window, IniFile& ini, const std::string& section) {
    WritePlacementKeys(window.GetPlacement(), ini, section);
}

void LoadWindowPlacement(PlacementTarget& window, const IniFile& ini, const std::string& section) {
    window.SetPlacement(ReadPlacementKeys(window.GetPlacement(), ini, section));
}

void SaveConsolePlacement(const PlacementTarget& console, IniFile& ini,
                          const std::string& section) {
    WritePlacementKeys(console.GetPlacement(), ini, section);
}

bool IsConsoleShowState(int32_t showCmd) {
    // SW_HIDE, SW_SHOWMINIMIZED and any value not listed here count as hidden.
    return showCmd == SW_SHOWNORMAL || showCmd == SW_SHOWMAXIMIZED ||
           showCmd == SW_SHOWNOACTIVATE || showCmd == SW_SHOW;
}

bool LoadConsolePlacement(PlacementTarget& console, const IniFile& ini,
                          const std::string& section) {
    WindowPlacement zero;
    // Every field of zero is 0, so a missing showCmd key reads as SW_HIDE and the console is
    // hidden.
    zero.length = 0;
    WindowPlacement wp = ReadPlacementKeys(zero, ini, section);
    console.SetPlacement(wp);
    const bool shown = IsConsoleShowState(wp.showCmd);
    // The placement is applied first, then the console is hidden.
    if (!shown) console.Hide();
    return shown;
}

bool TryReadBoundedInt(const IniFile& ini, const std::string& section, const std::string& key,
                       int32_t valMin, int32_t valMax, int32_t& value) {
    MY_CHECK_TEXT(valMin <= valMax, "valMin<=valMax");
    const std::string text = ini.ReadString(section, key, "");
    // Parsed by TryStrToIntBase in base 10, not by ParseInt64 as ReadInteger does.
    if (!TryStrToIntBase(text, 10, value)) return false;
    return valMin <= value && value <= valMax;
}

int32_t ReadBoundedInt(const IniFile& ini, const std::string& section, const std::string& key,
                       int32_t valMin, int32_t valMax, int32_t defVal) {
    MY_CHECK_TEXT(valMin <= valMax && defVal <= valMax && valMin <= defVal,
                  "valMin<=valMax && defVal<=valMax && valMin<=defVal");
    int32_t v = 0;
    // defVal is returned for a missing, unparsable or out-of-range value.
    return TryReadBoundedInt(ini, section, key, valMin, valMax, v) ? v : defVal;
}
