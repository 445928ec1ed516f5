/*
 * Turns the simulator's argument list into ProgramOptions and checks each value as it is read.
 * Small parsers handle unsigned numbers, rates, port names, dates and fault specifications.
 * ParseCommandLine walks the arguments once. An option that takes a value consumes the next
 * argument. Options of the same name overwrite each other, except --fault, --refuse and
 * --refuse-cell, which accumulate. Checks that involve two options run after the loop, and the
 * result is copied out only when every check passes.
 */
#include "command_line.h"

#include <cerrno>
#include <cstdlib>

#include "frame/format.h"

namespace zelmar::sim {

namespace {

// Base 0 lets strtoull take decimal, 0x-hex or leading-zero octal. So "0x1000" gives 4096 and
// "010" gives 8. A leading sign or space is rejected up front because strtoull would skip the
// space and wrap a negative number into a huge positive one.
bool ParseUnsigned(const std::string& text, uint64_t max, uint64_t& out) {
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    // Rejects out-of-range input reported through errno, trailing characters, and values above
    // max. Empty digits are already excluded, so an end pointer stuck at the start cannot slip
    // through.
    if (errno != 0 || *end != '\0' || v > max) return false;
    out = v;
    return true;
}

bool ParseRate(const std::string& text, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    // Written as a negated range test so that NaN, which fails every comparison, is rejected as
    // well.
    if (errno != 0 || *end != '\0' || !(v >= 0.0 && v <= 1.0)) return false;
    out = v;
    return true;
}

// Accepts only "COM" followed by 1…19 with no leading zero. "COM7" passes; "COM07", "COM0" and
// "COM20" fail.
bool ValidPortName(const std::string& name) {
    if (name.rfind("COM", 0) != 0) return false;
    uint64_t n = 0;
    // substr(3) is safe because rfind has already proved the name starts with "COM".
    const std::string digits = name.substr(3);
    return !digits.empty() && digits[0] != '0' &&
           digits.find_first_not_of("0123456789") == std::string::npos &&
           ParseUnsigned(digits, 19, n) && n >= 1;
}

}  // namespace

// Takes "dd.mm.yyyy hh:mm" with optional ":ss". For "01.02.2020 10:30:15", sscanf fills five
// fields and %n marks the end of "10:30". The remaining ":15" must then be consumed exactly,
// giving s = 15.
bool ParseDateTimeText(const std::string& text, TDateTime& out) {
    int d, mo, y, h, mi, s = 0, used = 0;
    const int n = std::sscanf(text.c_str(), "%2d.%2d.%4d %2d:%2d%n", &d, &mo, &y, &h, &mi, &used);
    // %n does not count towards sscanf's return value, so 5 means every required field matched.
    if (n < 5) return false;
    std::string rest = text.substr(static_cast<size_t>(used));
    if (!rest.empty()) {
        int used2 = 0;
        // Any text after the minutes other than exactly ":SS" fails. Extra characters show up as
        // used2 falling short of rest's size.
        if (std::sscanf(rest.c_str(), ":%2d%n", &s, &used2) != 1 ||
            static_cast<size_t>(used2) != rest.size())
            return false;
    }
    // Field ranges such as month 13 or hour 25 are left to TryEncodeDateTime, which rejects
    // invalid combinations.
    return TryEncodeDateTime(y, mo, d, h, mi, s, 0, out);
}

// Three forms are accepted: "crc" (always), "crc=0.25" (per-request probability) and "split:3"
// (the next 3 requests). The name is the text before whichever of '=' or ':' comes first. When
// neither is present, min of two npos values is npos and the whole text is the name.
bool ParseFaultText(const std::string& text, Fault& fault, FaultMode& mode) {
    const size_t eq = text.find('='), colon = text.find(':');
    const std::string name = text.substr(0, std::min(eq, colon));
    if (!FaultFromName(name, fault)) return false;
    if (eq == std::string::npos && colon == std::string::npos) {
        mode = FaultMode::Always();
        return true;
    }
    // A text holding both separators, such as "crc=0.5:2", is ambiguous and rejected.
    if (eq != std::string::npos && colon != std::string::npos) return false;
    if (eq != std::string::npos) {
        double p = 0;
        if (!ParseRate(text.substr(eq + 1), p)) return false;
        mode = FaultMode::WithProbability(p);
        return true;
    }
    uint64_t n = 0;
    // A count of zero is refused here. The form ":0" would describe a fault that never fires.
    if (!ParseUnsigned(text.substr(colon + 1), UINT32_MAX, n) || n == 0) return false;
    mode = FaultMode::Next(static_cast<uint32_t>(n));
    return true;
}

bool ParseCommandLine(const std::vector<std::string>& args, ProgramOptions& out,
                      std::string& error) {
    // Options are built in a local copy so that `out` stays untouched when any argument fails.
    ProgramOptions o;
    bool haveImage = false, haveScenario = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as this option's value and advances i past it. When the option
        // is last in the list, it sets the "needs a value" error and fails.
        auto value = [&](std::string& v) {
            if (i + 1 >= args.size()) {
                error = Format("после %s нужно значение", a.c_str());
                return false;
            }
            v = args[++i];
            return true;
        };
        auto number = [&](uint64_t max, uint64_t& n) {
            std::string v;
            if (!value(v)) return false;
            if (!ParseUnsigned(v, max, n)) {
                error = Format("%s: недопустимое число \"%s\"", a.c_str(), v.c_str());
                return false;
            }
            return true;
        };
        std::string v;
        uint64_t n = 0;
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--port") {
            if (!value(v)) return false;
            if (!ValidPortName(v)) {
                error = Format("--port: имя порта должно быть COM1…COM19, а не \"%s\"", v.c_str());
                return false;
            }
            o.sim.portName = v;
        } else if (a == "--ports-dir") {
            if (!value(o.sim.portsFolder)) return false;
        } else if (a == "--image") {
            if (!value(o.imagePath)) return false;
            haveImage = true;
        } else if (a == "--scenario") {
            if (!value(v)) return false;
            Scenario probe;
            // The probe scenario is built only to learn whether the name exists. The fixed date is
            // merely an end time for building it and is never kept.
            if (!ScenarioByName(v, EncodeDateTime(2020, 1, 1, 0, 0), probe)) {
                std::string names;
                for (const std::string& s : ScenarioNames())
                    names += (names.empty() ? "" : ", ") + s;
                error = Format("--scenario: неизвестный сценарий \"%s\" (есть: %s)", v.c_str(),
                               names.c_str());
                return false;
            }
            o.scenario = v;
            haveScenario = true;
        } else if (a == "--end") {
            if (!value(v)) return false;
            if (!ParseDateTimeText(v, o.end)) {
                error = Format("--end: ожидается \"дд.мм.гггг чч:мм\", а не \"%s\"", v.c_str());
                return false;
            }
            // A date that parses can still lie outside the 2005…2099 years accepted here, so the
            // year is checked separately.
            const int year = DecodeDate(o.end).year;
            if (year < 2005 || year > 2099) {
                error = Format("--end: год %d вне 2005…2099", year);
                return false;
            }
        } else if (a == "--save-image") {
            if (!value(o.saveImage)) return false;
        } else if (a == "--no-serve") {
            o.noServe = true;
        } else if (a == "--baud") {
            if (!number(4000000, n)) return false;
            o.sim.baud = static_cast<uint32_t>(n);
        } else if (a == "--latency") {
            if (!number(600000, n)) return false;
            o.sim.latencyMs = static_cast<uint32_t>(n);
        } else if (a == "--chunk-ms") {
            if (!number(1000, n)) return false;
            o.sim.chunkMs = static_cast<uint32_t>(n);
        } else if (a == "--split-gap") {
            if (!number(600000, n)) return false;
            o.sim.splitGapMs = static_cast<uint32_t>(n);
        } else if (a == "--split-parts") {
            if (!number(64, n)) return false;
            // The upper bound of 64 is enforced by number(); this adds the lower bound, so a split
            // always has at least two parts.
            if (n < 2) {
                error = "--split-parts: частей не меньше 2";
                return false;
            }
            o.sim.splitParts = static_cast<uint32_t>(n);
        } else if (a == "--length-byte") {
            if (!number(255, n)) return false;
            o.sim.lengthByte = static_cast<uint8_t>(n);
        } else if (a == "--truncate") {
            if (!number(64, n)) return false;
            o.sim.truncateBytes = static_cast<uint32_t>(n);
        } else if (a == "--garbage") {
            if (!number(64, n)) return false;
            o.sim.garbageBytes = static_cast<uint32_t>(n);
        } else if (a == "--seed") {
            if (!number(UINT64_MAX, n)) return false;
            o.sim.seed = n;
        } else if (a == "--fault") {
            if (!value(v)) return false;
            Fault f;
            FaultMode m;
            if (!ParseFaultText(v, f, m)) {
                error = Format(
                    "--fault: ожидается ВИД, ВИД=ДОЛЯ (0…1) или ВИД:N, вид один из silence, crc, "
                    "truncate, split, garbage, number, late, trailing, length; а не \"%s\"",
                    v.c_str());
                return false;
            }
            o.faults.emplace_back(f, m);
        } else if (a == "--refuse-cell") {
            // number() allows 0…4, and 0 is then refused here. N maps to kCellContext[N-1] as a
            // one-byte refused range with kStatusRefused.
            if (!number(4, n)) return false;
            if (n < 1) {
                error = "--refuse-cell: номер ячейки 1…4";
                return false;
            }
            o.refusals.push_back({flash::kCellContext[n - 1], 1, kStatusRefused});
        } else if (a == "--refuse") {
            if (!value(v)) return false;
            // ADDR[:LEN[:CODE]]
            RefusedRange r;
            uint64_t addr = 0, len = 1, code = kStatusRefused;
            const size_t c1 = v.find(':');
            // The second ':' is searched for only when a first one exists. Otherwise c2 stays npos
            // and means "no code given".
            const size_t c2 = c1 == std::string::npos ? c1 : v.find(':', c1 + 1);
            // For "0x1000:16:5", addr = 0x1000 (at most kSize-1), len = 16 (1…kSize) and code = 5
            // (1…255). Without ":LEN" the length defaults to 1. Without ":CODE" the code defaults
            // to kStatusRefused.
            bool ok = ParseUnsigned(v.substr(0, c1), flash::kSize - 1, addr);
            if (ok && c1 != std::string::npos)
                ok = ParseUnsigned(v.substr(c1 + 1, c2 == std::string::npos ? c2 : c2 - c1 - 1),
                                   flash::kSize, len) &&
                     len >= 1;
            if (ok && c2 != std::string::npos)
                ok = ParseUnsigned(v.substr(c2 + 1), 255, code) && code >= 1;
            if (!ok) {
                error = Format("--refuse: ожидается АДРЕС[:ДЛИНА[:КОД]], а не \"%s\"", v.c_str());
                return false;
            }
            r.first = static_cast<uint32_t>(addr);
            r.count = static_cast<uint32_t>(len);
            r.code = static_cast<uint8_t>(code);
            o.refusals.push_back(r);
        } else if (a == "--live") {
            o.sim.live = true;
        } else if (a == "--verbose" || a == "-v") {
            o.sim.verbose = true;
        } else {
            error = Format("неизвестный параметр \"%s\"", a.c_str());
            return false;
        }
    }
    // An image file and a generated scenario are alternative sources of flash content, so both
    // together are an error.
    if (haveImage && haveScenario) {
        error = "--image и --scenario вместе не задаются";
        return false;
    }
    // --no-serve only writes the image and exits, so it is rejected unless --save-image names a
    // target.
    if (o.noServe && o.saveImage.empty()) {
        error = "--no-serve имеет смысл только с --save-image";
        return false;
    }
    out = std::move(o);
    return true;
}

std::string UsageText() {
    // The scenario names in this text are a fixed list. The --scenario error message, by contrast,
    // lists ScenarioNames() at run time.
    return "Виртуальный прибор: отвечает на порту COMn как прибор.\n"
           "Использование: zelmar-sim [параметры]\n"
           "  --port COMn            порт (COM1…COM19), по умолчанию COM1\n"
           "  --ports-dir ПАПКА      папка портов (иначе $ZELMAR_PORTS_DIR или ports/ в "
           "каталоге\n"
           "                         настроек, как у zelmar)\n"
           "  --image ФАЙЛ           образ флэш-памяти (0x380000 байт)\n"
           "  --scenario ИМЯ         сценарий: realistic (по умолчанию), empty, erased, wrapped,\n"
           "                         no-descriptor, bad-descriptor, refused-cell, broken\n"
           "  --end \"дд.мм.гггг чч:мм\" время последней минутной записи сценария (иначе сейчас)\n"
           "  --save-image ФАЙЛ      записать образ в файл\n"
           "  --no-serve             только записать образ (с --save-image) и выйти\n"
           "  --baud N               воспроизводить время передачи байтов на скорости N (0 — нет)\n"
           "  --latency МС           задержка ответа после запроса\n"
           "  --chunk-ms МС          как USB-адаптер: ответ отдаётся кусками раз в МС (FTDI: 16)\n"
           "  --fault ВИД[=ДОЛЯ|:N]  сбой: silence, crc, truncate, split, garbage, number, late,\n"
           "                         trailing, length;\n"
           "                         всегда, с вероятностью ДОЛЯ или на N следующих запросов\n"
           "  --seed N               затравка случайных сбоев\n"
           "  --split-gap МС         пауза в разорванном ответе (50)\n"
           "  --split-parts N        на сколько частей рвётся ответ (2)\n"
           "  --truncate N           сколько байтов отрезать от ответа (1)\n"
           "  --garbage N            сколько лишних байтов перед ответом или после него (3)\n"
           "  --length-byte N        байт длины в ответе со сбоем length (255)\n"
           "  --refuse-cell N        отказывать (код ошибки) в чтении типа ячейки N (1…4)\n"
           "  --refuse АДРЕС[:ДЛИНА[:КОД]]  отказывать в чтении области флэш-памяти\n"
           "  --live                 дописывать записи архивов по часам прибора\n"
           "  --verbose              журнал запросов и ответов в stderr\n"
           "Ctrl+C или SIGTERM удаляет ссылку порта и завершает работу.\n";
}

}  // namespace zelmar::sim
