#!/usr/bin/env bash
# The installed tree: "cmake --install" into a temporary prefix holds every file in its place,
# the desktop entry validates, the manual pages and the completion work, and the installed
# programs, run by a user with a fresh home, keep their files in that user's folders and write
# nothing beside themselves.
#   install_tree_test.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$(realpath "$1")
work=$(mktemp -d "$(realpath "$2")/install-XXXXXX")
sim_pid=""
cleanup() {
    if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

prefix=$work/usr
cmake --install "$build" --prefix "$prefix" >"$work/install.log"

expected="bin/zelmar
bin/zelmar-cli
bin/zelmar-sim
share/applications/zelmar.desktop
share/bash-completion/completions/zelmar-cli
share/icons/hicolor/scalable/apps/zelmar.svg
share/man/man1/zelmar-cli.1.gz
share/man/man1/zelmar-sim.1.gz
share/man/man1/zelmar.1.gz"
installed=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)
[ "$installed" = "$expected" ] || fail "installed files differ:
$installed"

desktop-file-validate "$prefix/share/applications/zelmar.desktop" ||
    fail "the desktop entry does not validate"

for page in zelmar zelmar-cli zelmar-sim; do
    warnings=$(zcat "$prefix/share/man/man1/$page.1.gz" | preconv | groff -man -Tutf8 -ww -z 2>&1)
    [ -z "$warnings" ] || fail "$page(1): $warnings"
    # What whatis and man -k read: the name line, as man-db parses it.
    name=$(lexgrog "$prefix/share/man/man1/$page.1.gz") || fail "$page(1) has no name line"
    [[ $name == *": \"$page - "* ]] || fail "$page(1) names itself $name"
done

# The completion offers the commands, the archives, and the ports the installed tool lists.
complete_line() {
    local line=$1
    (
        PATH=$prefix/bin:$PATH
        source "$prefix/share/bash-completion/completions/zelmar-cli"
        read -r -a COMP_WORDS <<<"$line"
        [[ $line == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        _zelmar_cli
        printf '%s\n' "${COMPREPLY[@]}"
    )
}
[ "$(complete_line 'zelmar-cli re')" = "read" ] || fail "no completion of read"
[ "$(complete_line 'zelmar-cli read ' | tr '\n' ' ')" = "hour minute " ] ||
    fail "no completion of the archives"

# A user with a fresh home: no ZELMAR_HOME, no XDG folders set.
home=$work/home
mkdir -p "$home"
before=$(cd "$prefix" && find . | sort)
as_user() {
    env -u ZELMAR_HOME -u ZELMAR_PORTS_DIR -u XDG_CONFIG_HOME -u XDG_DATA_HOME \
        HOME="$home" ZELMAR_DEVICE_ROOT="$work/no-devices" "$@"
}

help=$(as_user "$prefix/bin/zelmar-cli" --help)
[[ $help == *"каталог настроек  $home/.config/zelmar/"* ]] || fail "--help names no settings folder"
[[ $help == *"каталог данных    $home/.local/share/zelmar/"* ]] || fail "--help names no data folder"

# A session as the user has it: the virtual instrument binds its port in the ports folder of
# the settings folder given, the tool finds it there and sets the clock; both write their
# settings and logs where they belong. Arguments: the settings folder, then "VAR=value"s.
session() {
    local settings=$1
    shift
    as_user env "$@" "$prefix/bin/zelmar-sim" >"$work/sim.log" 2>&1 &
    sim_pid=$!
    for _ in $(seq 1 200); do
        [ -e "$settings/ports/COM1" ] && break
        sleep 0.05
    done
    [ -e "$settings/ports/COM1" ] || fail "no port bound in $settings/ports: $(cat "$work/sim.log")"
    as_user env "$@" "$prefix/bin/zelmar-cli" clock >"$work/clock.out" 2>"$work/clock.err" ||
        fail "zelmar-cli clock: $(cat "$work/clock.err")"
    ports=$(as_user env "$@" "$prefix/bin/zelmar-cli" ports)
    [[ $ports == "COM1	/dev/pts/"* ]] || fail "zelmar-cli ports: $ports"
    kill "$sim_pid"
    wait "$sim_pid" || true
    sim_pid=""
    grep -q '^Порт=COM1' "$settings/config.ini" || fail "no settings in $settings"
}

session "$home/.config/zelmar"
[ -d "$home/.local/share/zelmar/Log" ] || fail "no logs in ~/.local/share/zelmar"
[ "$(cd "$prefix" && find . | sort)" = "$before" ] || fail "the programs wrote beside themselves"
outside=$(cd "$home" && find . -mindepth 1 -maxdepth 1 | sort | tr '\n' ' ')
[ "$outside" = "./.config ./.local " ] || fail "the home holds more than its two folders: $outside"

# The XDG folders, when set to absolute paths, take their place; a relative one is ignored;
# ZELMAR_HOME overrides both.
session "$work/xdg-config/zelmar" XDG_CONFIG_HOME="$work/xdg-config" XDG_DATA_HOME="$work/xdg-data"
[ -d "$work/xdg-data/zelmar/Log" ] || fail "XDG_DATA_HOME was not used"
rm -rf "$home/.config"
(cd "$work" && session "$home/.config/zelmar" XDG_CONFIG_HOME=relative)
[ ! -e "$work/relative" ] || fail "a relative XDG_CONFIG_HOME was used"
session "$work/zhome" ZELMAR_HOME="$work/zhome"
[ -d "$work/zhome/Log" ] || fail "ZELMAR_HOME was not used for the logs"
[ "$(cd "$prefix" && find . | sort)" = "$before" ] || fail "the programs wrote beside themselves"

echo "The installed tree holds every file, and its programs keep their files in the user's folders."
