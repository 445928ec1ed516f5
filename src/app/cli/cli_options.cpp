/*
 * Turns zelmar-cli's argument list into an Options value and builds the short and full help texts.
 * ParseOptions reads options in any position in one pass and collects the other words in order.
 * CheckCommand then validates the command and its arguments, and ParseOptions finishes with
 * cross-checks between options that need the command already known. Date-time arguments have a
 * fixed layout, and DateTimeArgProblem explains why a text fails it. The full help reuses the
 * synopsis and pulls default retry and outage values, folder locations and the build-tree marker
 * from elsewhere, so the text follows the code's defaults.
 */
#include "cli/cli_options.h"

#include <cctype>

#include "frame/app_folders.h"
#include "frame/format.h"
#include "frame/text_utils.h"
#include "link/master_slave_io.h"
#include "link/port_names.h"

namespace cli {

namespace {

// Reads exactly n ASCII digits starting at `at` into v, and fails if the text is too short or any
// of them is not a digit. For example, "07.03.2024 09:05" with at 6 and n 4 gives 2024.
bool Digits(const std::string& s, size_t at, size_t n, int& v) {
    v = 0;
    if (at + n > s.size()) return false;
    for (size_t i = at; i < at + n; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
        v = v * 10 + (s[i] - '0');
    }
    return true;
}

// A leading sign or blank is rejected here, before the conversion is reached. Base 16 is chosen
// only when more than two characters start with "0x" or "0X", and the whole text, prefix included,
// is handed over. A negative result is rejected too, so out only ever gets a non-negative value.
bool ParseAddress(const std::string& text, uint32_t& out) {
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
    int32_t v = 0;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (!TryStrToIntBase(text, hex ? 16 : 10, v) || v < 0) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

bool ParseDateTimeArg(const std::string& s, TDateTime& out) {
    return DateTimeArgProblem(s, &out).empty();
}

// The layout is checked character by character: 16 characters, with dots at 2 and 5, a blank at 10
// and a colon at 13. Each field must be all digits, so "7.3.2024 9:05" fails the layout test
// before any calendar check.
std::string DateTimeArgProblem(const std::string& s, TDateTime* out) {
    int d, m, y, h, n;
    if (s.size() != 16 || s[2] != '.' || s[5] != '.' || s[10] != ' ' || s[13] != ':' ||
        !Digits(s, 0, 2, d) || !Digits(s, 3, 2, m) || !Digits(s, 6, 4, y) || !Digits(s, 11, 2, h) ||
        !Digits(s, 14, 2, n))
        return "нужно \"дд.мм.гггг чч:мм\"";
    // The date is encoded first at midnight, and only then with the time, so that the two kinds of
    // fault get separate messages. "31.02.2024 10:00" reports the date part "31.02.2024", while
    // "01.02.2024 24:30" passes the date step and reports "24:30".
    TDateTime t = 0;
    if (!TryEncodeDateTime(y, m, d, 0, 0, 0, 0, t))
        return Format("даты %s нет в календаре", s.substr(0, 10).c_str());
    if (!TryEncodeDateTime(y, m, d, h, n, 0, 0, t))
        return Format("времени %s не бывает", s.substr(11).c_str());
    // out is written only after both steps succeed, so a caller's value is left untouched on any
    // problem. An empty return is what ParseDateTimeArg treats as success.
    if (out) *out = t;
    return "";
}

namespace {

// "до N повторов" with the Russian genitive after "до".
std::string RepeatsText(int attempts) {
    // attempts counts every try, and the first one is not a repeat, so the help text names
    // attempts minus one. Three attempts give "и до 2 повторов", two give the singular form with
    // 1, and one or fewer give the no-repeats phrase.
    if (attempts <= 1) return "без повторов";
    const int repeats = attempts - 1;
    return Format("и до %d %s", repeats, repeats == 1 ? "повтора" : "повторов");
}

}  // namespace

// The last line points to the full help. UsageText cuts that line off, so this text serves on its
// own only after a usage error.
std::string SynopsisText() {
    return "Использование:\n"
           "  zelmar-cli [--port ПОРТ] [--trace] ports\n"
           "  zelmar-cli [--port ПОРТ] [--trace] flash ADDR COUNT\n"
           "  zelmar-cli [--port ПОРТ] [--trace] clock\n"
           "  zelmar-cli [--port ПОРТ] [--trace] info\n"
           "  zelmar-cli [--port ПОРТ] [--trace] [--csv [ФАЙЛ]] read hour|minute FROM TO\n"
           "  zelmar-cli --offline [--instrument КЛЮЧ] [--csv [ФАЙЛ]] read hour|minute FROM TO\n"
           "  zelmar-cli instruments\n"
           "Подробно: zelmar-cli --help\n";
}

std::string UsageText() {
    // A default-constructed MasterSlaveIOSettings supplies the retry count and the outage time, so
    // the defaults in the help follow the settings type rather than numbers written into the text.
    const int attempts = MasterSlaveIOSettings{}.retryCount;
    std::string synopsis = SynopsisText();
    // This erases from the last "Подробно:" to the end, which drops the pointer line from the
    // synopsis. It relies on that marker being present in SynopsisText.
    synopsis.erase(synopsis.rfind("Подробно:"));
    return synopsis +
           "\n"
           "Команды:\n"
           "  ports  порты: COM1…COM19 из папки портов и адаптеры, подключённые к компьютеру\n"
           "         (/dev/serial/by-id/… — USB-адаптеры под постоянными именами, /dev/ttyUSB*,\n"
           "         /dev/ttyACM*, /dev/ttyS* с UART). В строке: имя для --port и настройки\n"
           "         \"Порт\", устройство, производитель, модель и серийный номер адаптера.\n"
           "  flash  COUNT байт (2…32) флэш-памяти прибора с адреса ADDR (десятичного или\n"
           "         0x-шестнадцатеричного).\n"
           "  clock  ставит часы прибора по часам компьютера и выводит поставленное время.\n"
           "  info   ставит часы прибора, выводит контексты ячеек и что хранят архивы: число\n"
           "         записей, самую старую и самую новую.\n"
           "  read   ставит часы прибора и выводит записи часового (hour) или минутного (minute)\n"
           "         архива с FROM по TO (\"дд.мм.гггг чч:мм\") строками через \";\" (с --csv —\n"
           "         CSV по RFC 4180). Запись, чья дата не читается, получает дату предыдущей и\n"
           "         помечена в столбце note. Помехи на линии и короткий перерыв связи чтение не\n"
           "         обрывают: запрос повторяется, пока прибор недавно отвечал.\n"
           "  instruments\n"
           "         приборы в хранилище архива: ключ, ячейки и даты их регулировки, последнее\n"
           "         подключение и какие отрезки каждого архива хранятся.\n"
           "  info и read начинают с инициализации прибора, а она ставит его часы по часам\n"
           "  компьютера; в стандартный поток ошибок выводится \"Часы прибора установлены: …\".\n"
           "\n"
           "Хранилище архива (archive.db в каталоге настроек): info и read кладут туда каждую\n"
           "считанную запись. При следующем подключении того же прибора (он узнаётся по\n"
           "контекстам четырёх ячеек) записи, которые прибор с тех пор не перезаписал, берутся\n"
           "из хранилища: повторное чтение того же интервала не запрашивает его записи у прибора.\n"
           "\n"
           "Ключи:\n"
           "  --port ПОРТ        порт на этот запуск: COM1…COM19 или путь к устройству\n"
           "                     (/dev/serial/by-id/…, /dev/ttyUSB0); иначе порт из config.ini.\n"
           "  --trace            трассировка обмена и работы в стандартный поток ошибок.\n"
           "  --offline          read берёт записи из хранилища, без порта и прибора: все\n"
           "                     записи интервала, когда-либо считанные с прибора.\n"
           "  --instrument КЛЮЧ  прибор хранилища для --offline (ключ или его начало из\n"
           "                     instruments); иначе прибор последнего подключения.\n"
           "  --csv [ФАЙЛ]       read выводит записи в CSV (RFC 4180: запятые, CRLF, заголовок,\n"
           "                     даты ISO 8601, десятичная точка) в стандартный вывод или в\n"
           "                     ФАЙЛ (также --csv=ФАЙЛ; \"--csv -\" — стандартный вывод).\n"
           "                     Столбцы часового архива: slot, date_time, t, battery, c1…c4,\n"
           "                     note; минутного: slot, date_time, t, pressure, c1…c4, evt\n"
           "                     (биты событий), events (их названия), note.\n"
           "  --help, -h         эта справка.\n"
           "\n"
           "Коды завершения:\n"
           "  0    выполнено;\n"
           "  1    ошибка: её текст в стандартном потоке ошибок (также если вывод не удалось\n"
           "       записать: диск заполнен, предел размера файла); read выводит все считанные\n"
           "       записи диапазона по порядку и называет там же, какие его отрезки не считаны.\n"
           "       Закрытый канал вывода (| head) — обычное завершение: чтение доводится до\n"
           "       конца, записи сохраняются в хранилище;\n"
           "  2    неверная командная строка (и интервал, чьё начало позже конца);\n"
           "  130  прервано Ctrl+C или SIGTERM: опрос остановлен, read выводит записи, считанные\n"
           "       подряд с начала диапазона, и пишет, на какой дате чтение прервано.\n"
           "\n"
           "Каталоги: настройки — в каталоге настроек, хранилище и журналы — в каталоге\n"
           "данных. Программа из каталога сборки (рядом с ней лежит файл " +
           std::string(kBuildTreeMarker) +
           ")\n"
           "держит всё рядом с собой; установленная — в $XDG_CONFIG_HOME/zelmar\n"
           "(~/.config/zelmar) и $XDG_DATA_HOME/zelmar (~/.local/share/zelmar) и рядом с\n"
           "собой ничего не пишет. У этой копии:\n" +
           FoldersText("  ") +
           "\n"
           "Переменные окружения:\n"
           "  ZELMAR_HOME         один каталог и для настроек, и для данных.\n"
           "  ZELMAR_PORTS_DIR    папка портов COMn (по умолчанию ports/ в каталоге настроек);\n"
           "                      порт привязывается ссылкой: ln -s /dev/ttyUSB0 ПАПКА/COM1.\n"
           "  XDG_CONFIG_HOME, XDG_DATA_HOME  где установленная программа держит свои каталоги.\n"
           "  ZELMAR_DEVICE_ROOT  корень, под которым ищутся /dev и /sys (для проверки; по\n"
           "                      умолчанию /).\n"
           "\n"
           "Файлы:\n"
           "  config.ini              [COMPORT] Порт; [Установки МАСТЕР-СЛЭЙВ] "
           "Задержка_записи_мсек,\n"
           "                          таймаут_ожидания_ответа_мсек,\n"
           "                          длительность_ожидания_символа_приёма_мсек,\n" +
           Format(
               "                          количество_повторов_запроса (попыток на запрос, по\n"
               "                          умолчанию %d: один запрос %s), лагать\n"
               "                          (трассировка кадров), конец_ответа_по_длине_кадра\n"
               "                          (1, по умолчанию: ответ, чей заголовок назвал длину,\n"
               "                          ждут целиком, сколько бы пауз ни было между его\n"
               "                          частями, как их отдаёт USB-адаптер; 0: ответ кончается,\n"
               "                          когда линия замолчит), перерыв_связи_при_чтении_мсек\n"
               "                          (по умолчанию %d: запрос, истративший попытки,\n"
               "                          повторяется, пока с последнего ответа прибора прошло\n"
               "                          меньше этого срока;\n"
               "                          0: такой запрос обрывает чтение); [Трансфер]\n"
               "                          приоритет_второго_потока.\n",
               attempts, RepeatsText(attempts).c_str(), MasterSlaveIOSettings{}.readOutageMs) +
           "  MyCommPortsSetings.ini  параметры линии каждого порта (скорость, чётность…).\n"
           "  archive.db              хранилище считанных записей (SQLite, в каталоге данных);\n"
           "                          повреждённый файл переименовывается в\n"
           "                          archive.db.damaged-…, и начинается новый с теми строками\n"
           "                          старого, что читаются целыми. instruments и --offline\n"
           "                          read только читают его, также в каталоге, закрытом для\n"
           "                          записи.\n"
           "  Log/                    журналы запусков (в каталоге данных: STDOUT.LOG и журналы\n"
           "                          по дате и времени).\n";
}

namespace {

// A word after --csv is its file unless it is a command, an archive, a date-time or an option.
bool IsCsvFileWord(const std::string& w) {
    // The command and archive words are never taken as a file name. This keeps "--csv read hour …"
    // from swallowing "read".
    for (const char* reserved :
         {"ports", "flash", "clock", "info", "read", "instruments", "hour", "minute"})
        if (w == reserved) return false;
    TDateTime t;
    // A FROM or TO date-time arrives as one word such as "07.03.2024 09:05", so it is excluded as
    // well. An empty word or one starting with '-' is not a file name either, which leaves "--csv
    // out.csv read …" as the case that does take a file.
    return !w.empty() && w[0] != '-' && !ParseDateTimeArg(w, t);
}

// The command and its arguments.
bool CheckCommand(const std::vector<std::string>& rest, Options& o, std::string& error);

}  // namespace

// Options may come before, between or after the command words. When an option repeats, the last
// occurrence wins, because each one simply overwrites its field.
bool ParseOptions(const std::vector<std::string>& args, Options& o, std::string& error) {
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The word after --port is taken whatever it is, even one starting with "--". "--port="
        // with nothing after it leaves port empty, which means the configured port.
        if (a == "--port") {
            if (i + 1 >= args.size()) {
                error =
                    "После --port нужно имя порта: COM1…COM19 или путь к устройству "
                    "(zelmar-cli ports).";
                return false;
            }
            o.port = args[++i];
        } else if (a.rfind("--port=", 0) == 0) {
            o.port = a.substr(7);
        } else if (a == "--trace") {
            o.trace = true;
        } else if (a == "--offline") {
            o.offline = true;
        } else if (a == "--instrument") {
            // Unlike --port, --instrument refuses a following word that is empty or starts with
            // '-', so a missing key does not consume the next option.
            if (i + 1 >= args.size() || args[i + 1].empty() || args[i + 1][0] == '-') {
                error = "После --instrument нужен ключ прибора (zelmar-cli instruments).";
                return false;
            }
            o.instrument = args[++i];
        } else if (a.rfind("--instrument=", 0) == 0) {
            o.instrument = a.substr(13);
        } else if (a == "--csv") {
            o.csv = true;
            // "--csv -" consumes the dash and leaves csvFile as it is. Empty means standard
            // output, and "--csv=-" maps to that same empty value.
            if (i + 1 < args.size() && args[i + 1] == "-")
                ++i;
            else if (i + 1 < args.size() && IsCsvFileWord(args[i + 1]))
                o.csvFile = args[++i];
        } else if (a.rfind("--csv=", 0) == 0) {
            o.csv = true;
            o.csvFile = a.substr(6) == "-" ? std::string() : a.substr(6);
        } else if (a == "--help" || a == "-h") {
            // Help returns at once, without checking the words after it. An unknown "--" option
            // that appears earlier has already failed by this point, though.
            o.command = Command::Help;
            return true;
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            error = Format("Неизвестный ключ \"%s\".", a.c_str());
            return false;
        } else {
            rest.push_back(a);
        }
    }
    if (rest.empty()) {
        error = "Не указана команда.";
        return false;
    }
    // CheckCommand runs before the cross-checks below, because they test o.command, which
    // CheckCommand sets.
    if (!CheckCommand(rest, o, error)) return false;
    if (o.offline && o.command != Command::Read && o.command != Command::Instruments) {
        error = "--offline годится только для read (и instruments).";
        return false;
    }
    if (!o.instrument.empty() && !o.offline) {
        error = "--instrument годится только вместе с --offline.";
        return false;
    }
    // With --offline, an explicit port is an error rather than being ignored, and so is --csv with
    // any command other than read.
    if (o.offline && !o.port.empty()) {
        error = "--port не нужен с --offline: записи берутся из хранилища, без прибора.";
        return false;
    }
    if (o.csv && o.command != Command::Read) {
        error = "--csv годится только для read.";
        return false;
    }
    return true;
}

namespace {

// rest is never empty here, because ParseOptions returns earlier when no command word is given.
// The command word sets o.command before its arguments are checked, but on any failure the caller
// returns false anyway.
bool CheckCommand(const std::vector<std::string>& rest, Options& o, std::string& error) {
    const std::string& cmd = rest[0];
    // expect(n) requires exactly n arguments after the command, so both extra and missing words
    // fail with the two counts in the message.
    auto expect = [&](size_t n) {
        if (rest.size() == n + 1) return true;
        error = Format("Команда \"%s\" ожидает %d аргумент(а), получено %d.", cmd.c_str(),
                       static_cast<int>(n), static_cast<int>(rest.size() - 1));
        return false;
    };
    if (cmd == "ports") {
        o.command = Command::Ports;
        return expect(0);
    }
    if (cmd == "clock") {
        o.command = Command::Clock;
        return expect(0);
    }
    if (cmd == "info") {
        o.command = Command::Info;
        return expect(0);
    }
    if (cmd == "instruments") {
        o.command = Command::Instruments;
        return expect(0);
    }
    if (cmd == "flash") {
        o.command = Command::Flash;
        if (!expect(2)) return false;
        // The address must fit in 24 bits, from 0 to 0xFFFFFF, so 16777216 is rejected even though
        // it parses. COUNT is decimal only, from 2 to 32.
        if (!ParseAddress(rest[1], o.addr) || o.addr >= 0x1000000) {
            error = Format("Некорректный адрес \"%s\": нужно число 0…0xFFFFFF.", rest[1].c_str());
            return false;
        }
        int32_t n = 0;
        if (!TryStrToIntBase(rest[2], 10, n) || n < 2 || n > 32) {
            error = Format("Некорректное количество байт \"%s\": нужно 2…32.", rest[2].c_str());
            return false;
        }
        o.count = n;
        return true;
    }
    if (cmd == "read") {
        o.command = Command::Read;
        if (!expect(3)) return false;
        if (rest[1] != "hour" && rest[1] != "minute") {
            error = Format("Архив \"%s\": нужно hour или minute.", rest[1].c_str());
            return false;
        }
        o.hour = rest[1] == "hour";
        // TO is parsed only if FROM succeeded, so the message reports the first bad bound while
        // quoting both words.
        std::string problem = DateTimeArgProblem(rest[2], &o.from);
        if (problem.empty()) problem = DateTimeArgProblem(rest[3], &o.to);
        if (!problem.empty()) {
            error = Format("Некорректный интервал \"%s\" - \"%s\": %s.", rest[2].c_str(),
                           rest[3].c_str(), problem.c_str());
            return false;
        }
        // Equal bounds pass, and they select the records at that single minute. Only a reversed
        // interval is a usage error.
        if (o.from > o.to) {
            error = Format("Интервал \"%s\" - \"%s\" задан наоборот: его начало позже конца.",
                           rest[2].c_str(), rest[3].c_str());
            return false;
        }
        return true;
    }
    error = Format("Неизвестная команда \"%s\".", cmd.c_str());
    return false;
}

}  // namespace

}  // namespace cli
