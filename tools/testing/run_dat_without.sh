#!/usr/bin/env bash
# tools/testing/run_dat_without.sh
#
# Runs the plain runtime in a copy of a development-mode folder from which
# one of the six .dat files has been removed, through run_and_compare.sh:
#
#   run_dat_without.sh FOLDER FILE[/] RUN_AND_COMPARE [OPTION...] -- PROGRAM
#
# A FILE given with a trailing "/" is replaced by a folder of that name, a
# file that is there but cannot be read.
# The copy lies in a folder of its own, which is the program's current
# folder (the runtime reads the .dat files by bare name); the options go to
# run_and_compare.sh as they are.
set -euo pipefail

folder="$1"
file="${2%/}"
compare="$3"
as_folder=0
[ "$2" != "$file" ] && as_folder=1
shift 3

if [ ! -f "$folder/$file" ]; then
    echo "run_dat_without.sh: $folder has no $file to remove" >&2
    exit 2
fi
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cp "$folder"/*.dat "$scratch/"
rm "$scratch/$file"
[ $as_folder -eq 1 ] && mkdir "$scratch/$file"
bash "$compare" --cwd "$scratch" "$@"
