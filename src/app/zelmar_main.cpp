/*
 * Starts the desktop program: it answers --help without needing a display, refuses to start when
 * no display is available, and otherwise hands the arguments to the desktop program.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "link/port_names.h"
#include "main/desktop_app.h"

namespace {

// The help text ends with this copy's own folders, as FoldersText gives them with a two-space
// indent.
std::string Usage() {
    return "zelmar — сервисная программа газоанализатора ЗЕЛМАР.\n"
           "\n"
           "  zelmar            главное окно\n"
           "  zelmar -debug     главное окно с меню «Отладка» (консоль, окно «тест 1»)\n"
           "\n"
           "Порт выбирается в «Настройка»: порты COM1…COM19 папки портов (ссылки на устройства,\n"
           "например ln -s /dev/ttyUSB0 ПАПКА/COM1) и адаптеры, подключённые к компьютеру\n"
           "(/dev/serial/by-id/…, /dev/ttyUSB*, /dev/ttyACM*, /dev/ttyS* с UART). Нет доступа к\n"
           "адаптеру: sudo usermod -aG dialout $USER, затем выйти из системы и войти снова.\n"
           "\n"
           "Программа из каталога сборки держит настройки, журнал Log/ и хранилище\n"
           "archive.db рядом с собой; установленная — настройки в $XDG_CONFIG_HOME/zelmar\n"
           "(~/.config/zelmar), хранилище и журнал в $XDG_DATA_HOME/zelmar\n"
           "(~/.local/share/zelmar); $ZELMAR_HOME "
           "заменяет оба каталога. У этой копии:\n" +
           FoldersText("  ");
}

}  // namespace

int main(int argc, char** argv) {
    // Any argument equal to --help or -h, wherever it stands, prints the usage to stdout and ends
    // with 0 before the display is checked.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(Usage().c_str(), stdout);
            return 0;
        }
    // A non-empty reason means there is no display: the reason goes to stderr and the exit code is
    // 1.
    if (const std::string reason = NoDisplayReason(); !reason.empty()) {
        std::fprintf(stderr, "%s\n", reason.c_str());
        return 1;
    }
    return RunDesktopProgram(argc, argv);
}
