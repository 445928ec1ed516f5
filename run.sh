#!/usr/bin/env bash
# Installs what is missing, builds, and starts the desktop program zelmar (arguments go to it,
# e.g. ./run.sh -debug). Without a port bound in the ports folder it starts the virtual
# instrument on COM1 first. Without a display it says so and runs the command-line session
# instead: connect to the instrument (its clock, cell contexts and archive bounds) and read the
# last hour of its minute archive.
# ./run.sh --package builds the Debian package instead (build/package/zelmar_<version>_amd64.deb).
set -euo pipefail
cd "$(dirname "$0")"

if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
    cat <<'HELP'
./run.sh [-debug]   собирает и запускает сервисную программу ЗЕЛМАР (zelmar).
./run.sh --package  собирает пакет Debian build/package/zelmar_<версия>_amd64.deb
                    (установка: sudo apt install ./build/package/zelmar_*_amd64.deb).

  -debug    показать меню «Отладка»: консоль (щелчок по заголовку меню), «тест 1».

Порт: программа сама находит адаптеры, подключённые к компьютеру (/dev/serial/by-id/…,
/dev/ttyUSB*, /dev/ttyACM*, /dev/ttyS* с UART), и предлагает их в «Настройка» вместе с
портами COM1…COM19 папки build/release/bin/ports/ (или $ZELMAR_PORTS_DIR); список — также
build/release/bin/zelmar-cli ports. Если ни один порт COMn не привязан, ./run.sh запускает
виртуальный прибор на COM1.
Нет доступа к адаптеру: sudo usermod -aG dialout $USER, затем выйти из системы и войти снова.
Без графического экрана (DISPLAY, WAYLAND_DISPLAY не заданы) ./run.sh выполняет сеанс
командной строки: zelmar-cli info и чтение последнего часа минутного архива.
Настройки (*.ini), журнал Log/ и хранилище archive.db этой сборки лежат рядом с программой
(build/release/bin/) или в $ZELMAR_HOME; установленная программа держит их в
~/.config/zelmar и ~/.local/share/zelmar.
HELP
    exit 0
fi

source scripts/common.sh

if [ "${1:-}" = "--package" ]; then
    ensure_packages cmake ninja-build g++ pkg-config qt6-base-dev libqcustomplot-dev \
        libxlsxwriter-dev libsqlite3-dev dpkg-dev
    # A build of its own, for /usr: build/release stays the build tree ./run.sh runs from.
    cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMAR_BUILD_TESTS=OFF \
        -DZELMAR_BUILD_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
    ninja -C build/package
    (cd build/package && cpack -G DEB >/dev/null)
    deb=$(ls build/package/zelmar_*_amd64.deb)
    dpkg-deb --field "$deb" Package Version Depends
    echo "Пакет: $deb (установка: sudo apt install ./$deb)"
    exit 0
fi

ensure_packages cmake ninja-build g++ pkg-config qt6-base-dev libqcustomplot-dev libxlsxwriter-dev \
    libsqlite3-dev fonts-liberation2 qt6-translations-l10n

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMAR_BUILD_TESTS=OFF \
    -DZELMAR_BUILD_BENCH=OFF >/dev/null
ninja -C build/release zelmar-cli zelmar-sim zelmar

BIN=build/release/bin
export ZELMAR_PORTS_DIR="${ZELMAR_PORTS_DIR:-$PWD/$BIN/ports}"
mkdir -p "$ZELMAR_PORTS_DIR"

port=""
for n in $(seq 1 19); do
    if [ -c "$ZELMAR_PORTS_DIR/COM$n" ]; then port="COM$n"; break; fi
done

sim_pid=""
cleanup() {
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
}
trap cleanup EXIT

if [ -z "$port" ]; then
    port="COM1"
    echo "Порт не привязан: запускаю виртуальный прибор на $port" \
         "(несколько суток часовых и сутки минутных записей до текущего времени)."
    "$BIN/zelmar-sim" --port "$port" --scenario realistic &
    sim_pid=$!
    for _ in $(seq 1 100); do
        [ -c "$ZELMAR_PORTS_DIR/$port" ] && break
        sleep 0.05
    done
else
    echo "Использую порт $port -> $(readlink -f "$ZELMAR_PORTS_DIR/$port")"
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ] || [ -n "${QT_QPA_PLATFORM:-}" ]; then
    # The program uses the port its settings name (COM1 at first); "Настройка" changes it.
    "$BIN/zelmar" "$@"
    exit 0
fi

echo "Нет графического экрана (DISPLAY и WAYLAND_DISPLAY не заданы): окно программы показать" \
     "негде. Выполняю сеанс командной строки (zelmar-cli)."
"$BIN/zelmar-cli" --port "$port" info
"$BIN/zelmar-cli" --port "$port" read minute "$(date -d '-1 hour' '+%d.%m.%Y %H:%M')" \
    "$(date '+%d.%m.%Y %H:%M')"
