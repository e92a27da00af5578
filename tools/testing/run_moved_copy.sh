#!/usr/bin/env bash
# tools/testing/run_moved_copy.sh
#
# Runs a copy of an appended application from a place where the runtime
# cannot open its own executable, through run_and_compare.sh:
#
#   run_moved_copy.sh long-path|unreadable RUN_AND_COMPARE [--decoy FILE] [OPTION...] -- PROGRAM
#
#   long-path:  the copy's path is over 1024 characters long, which the
#               runtime refuses rather than cut short. What the path would
#               name when cut to 1023 characters of its Windows form ("C:"
#               and the host path) is another application, the decoy given
#               with --decoy FILE, so that a path cut short shows.
#   unreadable: the copy may be executed but not read (mode 0111); as root,
#               which reads every file, it runs as the user nobody. An
#               emulator must read the program to run it: with --emulator the
#               test is skipped (exit code 77).
set -euo pipefail

mode="$1"
compare="$2"
shift 2
options=()
decoy=""
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    if [ "$1" = "--decoy" ]; then
        decoy="$2"
        shift 2
        continue
    fi
    [ "$1" = "--emulator" ] && [ "$mode" = "unreadable" ] && {
        echo "skipped: the emulator must read the program"
        exit 77
    }
    options+=("$1")
    shift
done
shift
program="$1"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
case "$mode" in
    long-path)
        folder="$scratch"
        while [ ${#folder} -le 900 ]; do
            folder="$folder/$(printf 'f%.0s' {1..100})"
        done
        mkdir -p "$folder"
        name="app$(printf 'a%.0s' {1..200})"
        cp "$program" "$folder/$name"
        # 1023 characters of "C:" and the path: the first 1021 of the path.
        cut="$folder/$name"
        cut="${cut:0:1021}"
        [ -n "$decoy" ] && cp "$decoy" "$cut"
        exec bash "$compare" "${options[@]}" -- "$folder/$name"
        ;;
    unreadable)
        cp "$program" "$scratch/app"
        chmod 0111 "$scratch/app"
        runner=()
        if [ "$(id -u)" -eq 0 ]; then
            runner=(setpriv --reuid=65534 --regid=65534 --clear-groups)
        fi
        # run_and_compare.sh runs PROGRAM with the arguments it is given:
        # the runner goes in front, each argument marked with its ":".
        marked=()
        for argument in "${runner[@]:1}"; do marked+=(":$argument"); done
        if [ ${#runner[@]} -gt 0 ]; then
            bash "$compare" "${options[@]}" -- "${runner[0]}" "${marked[@]}" ":$scratch/app"
        else
            bash "$compare" "${options[@]}" -- "$scratch/app"
        fi
        ;;
    *)
        echo "run_moved_copy.sh: the mode is long-path or unreadable, not $mode" >&2
        exit 2
        ;;
esac
