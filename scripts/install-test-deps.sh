#!/usr/bin/env bash
# Installs, on a Debian machine, whatever the build, the tests, the fuzz targets and the package
# checks need and the machine does not have yet. Nothing is installed when everything is there.
# Runs apt-get through sudo unless it is already root. Usage: scripts/install-test-deps.sh
set -euo pipefail

packages=(
    cmake ninja-build g++      # the build
    libsqlite3-dev             # the records' store
    libsodium-dev pkg-config   # the league's signatures (Ed25519), found through pkg-config
    libgtest-dev libgmock-dev  # the unit tests
    tmux                       # the sysop's terminal in the end-to-end tests
    telnet                     # the real telnet client in the line tests
    clang libclang-rt-dev      # the fuzz targets (libFuzzer's runtime)
    clang-format               # the format check of .ci/run
    man-db                     # the man page check and `man -w`
    dpkg-dev file              # the .deb: dpkg-shlibdeps, and file to find what it must scan
    lintian                    # the .deb check
    strace                     # the benchmarks count the door's system calls
    chromium                   # the bulletins' web page rendered in a real browser
    binkd                      # the league's mailer in the end-to-end tests
)

if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
    echo "install-test-deps: this script needs a Debian machine (dpkg and apt-get);" \
         "install by hand: ${packages[*]}" >&2
    exit 1
fi

missing=()
for package in "${packages[@]}"; do
    status="$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)"
    [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

if [[ "${#missing[@]}" -eq 0 ]]; then
    echo "install-test-deps: everything is installed"
    exit 0
fi

as_root=()
if [[ "$(id -u)" -ne 0 ]]; then
    if ! command -v sudo >/dev/null; then
        echo "install-test-deps: not root and no sudo; as root run:" \
             "apt-get install ${missing[*]}" >&2
        exit 1
    fi
    as_root=(sudo)
fi

echo "install-test-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y --no-install-recommends "${missing[@]}"
