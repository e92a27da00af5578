#!/usr/bin/env bash
# Installs what the build needs, from Debian's packages, when it is missing.
#
# Two runs at once (two clones on one machine, each starting its build and
# tests) take turns at installing, under a lock of the package database's
# folder held for reading, and the second looks again at what is missing
# once it has the lock: it finds what the first installed instead of
# meeting apt's locks and failing.
set -euo pipefail

packages=(g++-multilib qemu-user cmake ninja-build binutils libgtest-dev:i386 libgmock-dev:i386 libbenchmark-dev:i386
          libicu-dev:i386 libssl-dev:i386 libsqlite3-dev:i386 zlib1g-dev:i386 locales)

missing=()
locale_missing=0
look() {
    missing=()
    for package in "${packages[@]}"; do
        dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
    done
    # The platform tests read a locale with a comma decimal separator.
    locale_missing=0
    grep -qi '^de_DE\.utf-\?8$' < <(locale -a 2>/dev/null) || locale_missing=1
}
look
[ ${#missing[@]} -gt 0 ] || [ "$locale_missing" -eq 1 ] || exit 0

if [ -d /var/lib/dpkg ] && exec 9</var/lib/dpkg; then
    flock 9
    look
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]} (apt-get runs quietly; the time depends on the download)"
    $sudo dpkg --add-architecture i386
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" </dev/null
fi

if [ "$locale_missing" -eq 1 ]; then
    echo "generating locale de_DE.UTF-8"
    $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
