#include <cstdio>
#include <cstring>
#include <string>

#include "main/desktop_app.h"

namespace {

const char* const kUsage =
    "zelmar — сервисная программа газоанализатора ЗЕЛМАР.\n"
    "\n"
    "  zelmar            главное окно\n"
    "  zelmar -debug     главное окно с меню «Отладка» (консоль, окно «тест 1»)\n"
    "\n"
    "Порты COM1…COM19 — ссылки в папке ports/ рядом с программой (или в $ZELMAR_PORTS_DIR),\n"
    "например: ln -s /dev/ttyUSB0 ports/COM1. Настройки и журнал Log/ — рядом с программой\n"
    "или в $ZELMAR_HOME.\n";

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    if (const std::string reason = NoDisplayReason(); !reason.empty()) {
        std::fprintf(stderr, "%s\n", reason.c_str());
        return 1;
    }
    return RunDesktopProgram(argc, argv);
}
