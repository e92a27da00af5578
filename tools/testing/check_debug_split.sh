#!/usr/bin/env bash
# tools/testing/check_debug_split.sh
#
# Checks that runtimes and applications carry no debug sections, and that
# the debug information split off a runtime still serves a debugger.
#
#   check_debug_split.sh runtime EXE FUNCTION SOURCE [APPLICATION...]
#       EXE has no .debug_* section and a debug link naming EXE.debug beside
#       it; addr2line, on EXE.debug, on EXE itself and on each APPLICATION
#       made from it (the last two through the link), places FUNCTION (a
#       symbol of EXE) in SOURCE (a path from the top of the source tree) on
#       a line that names it.
#   check_debug_split.sh applications DIR [--runtime FILE]... [--unsplit FILE]...
#                        [--size FILE BYTES]...
#       No application under DIR (an ELF executable with bytes after its
#       section header table: an appended image) and no --runtime FILE holds
#       a .debug_* section, except each --unsplit FILE, which must hold
#       .debug_info; each --size FILE is smaller than BYTES.
#   check_debug_split.sh split-refuses-damage EXE SCRIPT
#       The split (cmake/split_debug_info.cmake, SCRIPT) of a copy of EXE cut
#       short fails and leaves neither the copy nor a debug file behind, so
#       that the next build links again.
#   check_debug_split.sh strip-after-append APP EXPECTED [--emulator PROGRAM]
#       A stripped copy of the application APP has lost its image: it reports
#       a corrupt executable (standard output as in EXPECTED) and exits 1.
set -u

fail() {
    echo "check_debug_split.sh: $*" >&2
    exit 1
}

section_names() {
    readelf -W -S "$1" 2>/dev/null | sed -n 's/^ *\[ *[0-9]*\] \([^ ]*\) .*/\1/p'
}

debug_sections() {
    section_names "$1" | grep '^\.debug_' || true
}

# An ELF file that goes on after its section header table, which the linker
# writes last: an image was appended to it.
is_application() {
    head -c 4 "$1" | cmp -s - <(printf '\177ELF') || return 1
    local header offset size count
    header="$(readelf -W -h "$1" 2>/dev/null)" || return 1
    offset="$(sed -n 's/^ *Start of section headers: *\([0-9]*\).*/\1/p' <<<"$header")"
    size="$(sed -n 's/^ *Size of section headers: *\([0-9]*\).*/\1/p' <<<"$header")"
    count="$(sed -n 's/^ *Number of section headers: *\([0-9]*\).*/\1/p' <<<"$header")"
    [ -n "$offset" ] && [ -n "$size" ] && [ -n "$count" ] || return 1
    [ "$(stat -c %s "$1")" -gt $((offset + size * count)) ]
}

check_runtime() {
    local exe="$1" function="$2" source="$3"
    shift 3
    local root
    root="$(cd "$(dirname "$0")/../.." && pwd)"
    [ -f "$exe" ] || fail "$exe does not exist"
    [ -f "$exe.debug" ] || fail "$exe.debug does not exist"
    local left
    left="$(debug_sections "$exe")"
    [ -z "$left" ] || fail "$exe still carries debug sections:" $left
    section_names "$exe.debug" | grep -qx '\.debug_info' || fail "$exe.debug holds no .debug_info"
    section_names "$exe.debug" | grep -qx '\.debug_line' || fail "$exe.debug holds no .debug_line"
    # The link section holds the debug file's name, zero-terminated and padded.
    local link
    link="$(readelf -W -p .gnu_debuglink "$exe" 2>/dev/null | sed -n 's/^ *\[ *0\] *//p')"
    [ "$link" = "$(basename "$exe").debug" ] \
        || fail "$exe has no debug link to $(basename "$exe").debug (found '${link}')"

    local address
    address="$(nm "$exe" | awk -v name="$function" '$3 == name && $2 ~ /^[Tt]$/ { print $1; exit }')"
    [ -n "$address" ] || fail "$exe has no function $function in its symbol table"
    local file
    for file in "$exe.debug" "$exe" "$@"; do
        local place path line
        place="$(addr2line -e "$file" "0x$address")"
        path="${place%%:*}"
        line="${place##*:}"
        line="${line%% *}"
        [ "$(realpath -m "$path")" = "$(realpath -m "$root/$source")" ] \
            || fail "addr2line -e $file 0x$address gives $place, not a line of $source"
        [[ "$line" =~ ^[0-9]+$ ]] && [ "$line" -gt 0 ] \
            || fail "addr2line -e $file 0x$address gives no line: $place"
        # The function's first instruction belongs to its declarator or to
        # the brace after it.
        sed -n "$((line > 1 ? line - 1 : 1)),${line}p" "$root/$source" | grep -q "$function" \
            || fail "addr2line -e $file places $function at $source:$line, which does not name it"
        echo "addr2line -e $file 0x$address: $place"
    done
}

check_applications() {
    local dir="$1"
    shift
    local -a unsplit=()
    local -a sizes=()
    local -a runtimes=()
    while [ $# -gt 0 ]; do
        case "$1" in
            --runtime) runtimes+=("$(realpath -m "$2")"); shift 2 ;;
            --unsplit) unsplit+=("$(realpath -m "$2")"); shift 2 ;;
            --size) sizes+=("$2" "$3"); shift 3 ;;
            *) fail "unknown argument $1" ;;
        esac
    done
    local checked=0 failed=0 file real left
    # Each runtime and each application found, but not the unsplit ones.
    while IFS= read -r -d '' file; do
        real="$(realpath "$file")"
        printf '%s\n' "${unsplit[@]}" | grep -qxF "$real" && continue
        if ! is_application "$file" && ! printf '%s\n' "${runtimes[@]}" | grep -qxF "$real"; then
            continue
        fi
        checked=$((checked + 1))
        left="$(debug_sections "$file")"
        if [ -n "$left" ]; then
            echo "$file carries debug sections:" $left >&2
            failed=1
        fi
    done < <(find "$dir" -type f -perm -u+x -print0)
    for file in "${runtimes[@]}"; do
        [ -f "$file" ] || { echo "$file does not exist" >&2; failed=1; }
    done
    # The unsplit ones keep their debug sections, or they prove nothing.
    for file in "${unsplit[@]}"; do
        if ! debug_sections "$file" | grep -qx '\.debug_info'; then
            echo "$file should keep its debug sections but holds no .debug_info" >&2
            failed=1
        fi
    done
    local i
    for ((i = 0; i < ${#sizes[@]}; i += 2)); do
        local size
        size="$(stat -c %s "${sizes[i]}" 2>/dev/null)" || { echo "${sizes[i]} does not exist" >&2; failed=1; continue; }
        if [ "$size" -ge "${sizes[i + 1]}" ]; then
            echo "${sizes[i]} has $size bytes, not fewer than ${sizes[i + 1]}" >&2
            failed=1
        fi
        echo "${sizes[i]}: $size bytes"
    done
    [ "$checked" -gt ${#runtimes[@]} ] || fail "no application found under $dir"
    echo "$checked runtimes and applications checked"
    [ "$failed" -eq 0 ] || exit 1
}

check_split_refuses_damage() {
    local exe="$1" script="$2"
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' EXIT
    head -c $(($(stat -c %s "$exe") / 2)) "$exe" >"$work/runtime"
    if cmake -DOBJCOPY=objcopy -DEXECUTABLE="$work/runtime" -P "$script" >"$work/log" 2>&1; then
        fail "the split of a damaged executable succeeded"
    fi
    grep -q "objcopy --only-keep-debug" "$work/log" && grep -q "failed" "$work/log" \
        || { cat "$work/log" >&2; fail "the split did not say what failed"; }
    local left
    left="$(cd "$work" && ls runtime runtime.debug runtime.stripped 2>/dev/null)"
    [ -z "$left" ] || fail "a failed split left $left behind"
    echo "the split of a damaged executable failed and left nothing behind"
}

check_strip_after_append() {
    local app="$1" expected="$2"
    shift 2
    local -a emulator=()
    if [ "${1:-}" = "--emulator" ]; then
        emulator=(--emulator "$2")
    fi
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' EXIT
    strip -o "$work/stripped" "$app" || fail "strip failed on $app"
    [ "$(stat -c %s "$work/stripped")" -lt "$(stat -c %s "$app")" ] \
        || fail "strip left $app as large as it was"
    bash "$(dirname "$0")/run_and_compare.sh" --cwd "$work" --stdout "$expected" --exit 1 \
        "${emulator[@]}" -- "$work/stripped"
}

case "${1:-}" in
    runtime) [ $# -ge 4 ] || fail "usage: runtime EXE FUNCTION SOURCE [APPLICATION...]"; shift
             check_runtime "$@" ;;
    applications) [ $# -ge 2 ] || fail "usage: applications DIR ..."; shift; check_applications "$@" ;;
    split-refuses-damage) [ $# -eq 3 ] || fail "usage: split-refuses-damage EXE SCRIPT"
                          check_split_refuses_damage "$2" "$3" ;;
    strip-after-append) [ $# -ge 3 ] || fail "usage: strip-after-append APP EXPECTED"; shift
                        check_strip_after_append "$@" ;;
    *) fail "usage: check_debug_split.sh runtime|applications|strip-after-append ..." ;;
esac
