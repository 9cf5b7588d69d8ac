#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian, installs it on this machine, runs the installed
# door (version, manual page, a LOCAL game in a tmux pane to its title pause) and removes it again.
# Needs root (dpkg -i) and what scripts/install-test-deps.sh installs.
# Usage: scripts/check-package.sh [build folder, default build-package]
set -euo pipefail

source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${1:-$source_dir/build-package}"
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

# The package is built the way a sysop without GoogleTest builds the door.
cmake -S "$source_dir" -B "$build_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DMARCHFIELD_GAMES_LAYOUT=ON \
    -DMARCHFIELD_WERROR=ON
cmake --build "$build_dir" -j "$(nproc)"
rm -f "$build_dir"/marchfield_*.deb
(cd "$build_dir" && cpack -G DEB)
debs=("$build_dir"/marchfield_*.deb)
[[ "${#debs[@]}" -eq 1 && -f "${debs[0]}" ]] || { echo "check-package: no .deb was made" >&2; exit 1; }
deb="${debs[0]}"
echo "== $(basename "$deb")"
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"
# The records' store is SQLite's: the package must bring its library along.
depends="$(dpkg-deb --field "$deb" Depends)"
if [[ "$depends" != *libsqlite3-0* ]]; then
    echo "check-package: the package does not depend on libsqlite3-0 (Depends: $depends)" >&2
    exit 1
fi
# The league signs with libsodium: the package must bring its library along too.
if [[ "$depends" != *libsodium23* ]]; then
    echo "check-package: the package does not depend on libsodium23 (Depends: $depends)" >&2
    exit 1
fi

# No errors; the warnings and notes left are printed for the record.
echo "== lintian"
lintian --fail-on error --display-info "$deb"

work="$(mktemp -d)"
tmux_socket="marchfield-package-$$"
cleanup() {
    tmux -L "$tmux_socket" kill-server 2>/dev/null || true
    if dpkg-query -W -f='${Status}' marchfield 2>/dev/null | grep "install ok installed" >/dev/null; then
        dpkg -r marchfield >/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# The same tree staged by cmake --install with DESTDIR and another prefix.
echo "== DESTDIR=... cmake --install --prefix /usr/local"
DESTDIR="$work/stage" cmake --install "$build_dir" --prefix /usr/local
for file in usr/local/games/marchfield usr/local/share/man/man6/marchfield.6.gz \
    usr/local/share/doc/marchfield/README usr/local/share/doc/marchfield/copyright \
    usr/local/share/doc/marchfield/examples/PINEWOOD.CFG \
    usr/local/share/doc/marchfield/examples/LAUNCH.TXT \
    usr/local/share/doc/marchfield/examples/CALLINFO.BBS; do
    [[ -f "$work/stage/$file" ]] || { echo "check-package: cmake --install left out /$file" >&2; exit 1; }
done

echo "== dpkg -i"
dpkg -i "$deb"
[[ -x /usr/games/marchfield ]] || { echo "check-package: /usr/games/marchfield missing" >&2; exit 1; }
/usr/games/marchfield --version
/usr/games/marchfield --version | head -n 1 | grep -x "marchfield [0-9][0-9.]*" >/dev/null ||
    { echo "check-package: --version does not start with 'marchfield VERSION'" >&2; exit 1; }
/usr/games/marchfield --help | grep -- "--stdio" >/dev/null ||
    { echo "check-package: --help does not list the options" >&2; exit 1; }
man -w marchfield
[[ "$(man -w marchfield)" == /usr/share/man/man6/marchfield.6.gz ]] ||
    { echo "check-package: the manual page is not in section 6" >&2; exit 1; }

# The installed door from the installed examples, in a tmux pane of 80x25, to the title's pause;
# F10 and Enter then hand the line back, which must end the door with status 0.
cp /usr/share/doc/marchfield/examples/* "$work"/
tmux -L "$tmux_socket" -f /dev/null start-server \; set-option -g remain-on-exit on \; \
    new-session -d -s door -x 80 -y 25 -c "$work" \
    "/bin/sh -c '/usr/games/marchfield LOCAL; echo \$? > exit-status'"
wait_for() {
    local needle="$1" tries=600
    while ! tmux -L "$tmux_socket" capture-pane -p -t door | grep -F -- "$needle" >/dev/null; do
        tries=$((tries - 1))
        if [[ "$tries" -eq 0 ]]; then
            echo "check-package: the installed door never showed: $needle" >&2
            tmux -L "$tmux_socket" capture-pane -p -t door >&2 || true
            exit 1
        fi
        sleep 0.1
    done
}
wait_for "Presents Marchfield"
wait_for "Press [ENTER] To Continue"
tmux -L "$tmux_socket" capture-pane -p -t door
tmux -L "$tmux_socket" send-keys -t door F10
wait_for "As soon as you hit [RETURN]"
tmux -L "$tmux_socket" send-keys -t door Enter
tries=600
until [[ -s "$work/exit-status" ]]; do
    tries=$((tries - 1))
    [[ "$tries" -gt 0 ]] || { echo "check-package: the door did not end after F10" >&2; exit 1; }
    sleep 0.1
done
[[ "$(cat "$work/exit-status")" == 0 ]] ||
    { echo "check-package: the door ended with status $(cat "$work/exit-status")" >&2; exit 1; }

echo "== dpkg -r"
dpkg -r marchfield
[[ ! -e /usr/games/marchfield ]] || { echo "check-package: dpkg -r left the program" >&2; exit 1; }
echo "check-package: the package builds, installs, runs and goes again"
