#!/usr/bin/env bash
# tools/testing/check_bench_scratch.sh
#
# Runs a benchmark's scratch set-up (tests/support/bench_scratch_probe) in a
# folder of its own and checks what it leaves: the scratch folder that it
# made is gone with everything in it, the file that a link inside pointed to
# is still there, and neither the folder beside it nor the working folder
# has changed. A pattern that mkdtemp cannot use stops the probe with a
# message and exit status 1, and nothing is made or removed.
#
#   check_bench_scratch.sh PROBE [--emulator PROGRAM]
set -u

probe="$1"
shift
run=()
if [ "${1:-}" = --emulator ]; then
    run=("$2")
fi

fail() {
    echo "check_bench_scratch.sh: $*" >&2
    exit 1
}

top="$(mktemp -d "${TMPDIR:-/tmp}/talvex-scratch-check-XXXXXX")" || fail "no folder for the check"
trap 'rm -rf "$top"' EXIT
mkdir "$top/beside" "$top/work"
echo keep >"$top/beside/neighbour.txt"
echo keep >"$top/beside/outside.txt"
echo keep >"$top/work/own.txt"
listing() { (cd "$top" && find beside work -printf '%p %s %y\n' | LC_ALL=C sort); }
before="$(listing)"

# The scratch folder is made, filled, and gone when the probe has ended.
folder="$(cd "$top/work" && "${run[@]}" "$probe" "$top/beside/run-XXXXXX" "$top/beside/outside.txt")"
status=$?
[ "$status" -eq 0 ] || fail "the probe ended with status $status"
case "$folder" in
    "$top/beside/run-"??????) ;;
    *) fail "the probe worked in \"$folder\", not in a folder made from its pattern" ;;
esac
[ ! -e "$folder" ] || fail "the scratch folder $folder is still there after the run"
after="$(listing)"
[ "$after" = "$before" ] || fail "the run changed what lies beside its folder or in the working folder:
before:
$before
after:
$after"

# A pattern in a folder that does not exist: a message, status 1, nothing
# made and nothing removed.
message="$(cd "$top/work" && "${run[@]}" "$probe" "$top/missing/run-XXXXXX" 2>&1 >/dev/null)"
status=$?
[ "$status" -eq 1 ] || fail "the probe given an unusable pattern ended with status $status, not 1"
[[ "$message" == *"cannot make a scratch folder from \"$top/missing/run-XXXXXX\""* ]] \
    || fail "the probe given an unusable pattern said: $message"
[ "$(listing)" = "$before" ] || fail "the failed run changed the folders around it"
[ ! -e "$top/missing" ] || fail "the failed run made $top/missing"
echo "== the scratch folder went at exit, and nothing else was touched"
