#!/usr/bin/env bash
# tools/testing/readme_recipe.sh
#
# Follows sections of the manual as a reader would: runs every command that
# their indented blocks show ("    $ command", continued after a trailing
# backslash) in one shell, in order, and compares what each prints with the
# lines shown below it (line ends CR LF or LF alike; a blank line between
# them is a blank line of the output). A command shown without
# output must succeed and print nothing. The section must show SOURCE, and
# every source of the tree that its gcc commands compile, as it stands; its
# first gcc command (and an APP_FLAGS="..." that later ones use) must give
# exactly the application flags, and the image builder's --help must list
# the same flags and both modes. Where gdb is installed, the gdb session of
# the crash example runs too, and its recipe for a runtime address is
# followed (see the end).
#
#   readme_recipe.sh --readme FILE --section TITLE [--readme FILE --section TITLE]...
#                    --source FILE --source-root DIR --build DIR --work DIR
#                    --code-flags "FLAGS" --warning-flags "FLAGS"
#                    [--emulator PROGRAM]
#
# Each --readme FILE --section TITLE names one section ("## TITLE" up to the
# next "## " heading); several are read as one text, in the order given, as a
# reader goes from one page to the next, so that later pages go on from the
# commands of earlier ones. The commands see TALVEX (the source root) and
# TALVEX_BUILD (the build folder) and start in the work folder, made anew. Under an emulator, a
# command that starts an i386 program (./NAME, or "$TALVEX_BUILD"/talvex)
# runs through it.
set -u

readmes=() titles=() source_file="" root="" build="" work="" code_flags="" warning_flags=""
emulator=""
while [ $# -gt 0 ]; do
    case "$1" in
        --readme) readmes+=("$2"); shift 2 ;;
        --section) titles+=("$2"); shift 2 ;;
        --source) source_file="$2"; shift 2 ;;
        --source-root) root="$2"; shift 2 ;;
        --build) build="$2"; shift 2 ;;
        --work) work="$2"; shift 2 ;;
        --code-flags) code_flags="$2"; shift 2 ;;
        --warning-flags) warning_flags="$2"; shift 2 ;;
        --emulator) emulator="$2"; shift 2 ;;
        *) echo "readme_recipe.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
for value in "${readmes[0]:-}" "${titles[0]:-}" "$source_file" "$root" "$build" "$work" "$code_flags"; do
    if [ -z "$value" ]; then
        echo "readme_recipe.sh: --readme, --section, --source, --source-root, --build, --work" \
             "and --code-flags are needed" >&2
        exit 2
    fi
done

fail() {
    echo "readme_recipe.sh: $*" >&2
    exit 1
}

[ "${#readmes[@]}" -eq "${#titles[@]}" ] || fail "each --readme needs its --section"
section=""
for i in "${!readmes[@]}"; do
    part="$(awk -v title="## ${titles[i]}" '
        $0 == title { inside = 1; next }
        inside && /^## / { exit }
        inside { print }' "${readmes[i]}")"
    [ -n "$part" ] || fail "${readmes[i]} has no section \"## ${titles[i]}\""
    section+="$part"$'\n\n'
done

# A source as the section shows it: every line indented by four blanks.
check_shown() {
    local shown
    shown="$(sed 's/^\(.\)/    \1/' "$1")"
    [[ "$section" == *"$shown"* ]] || fail "the section does not show $1 as it stands"
}
check_shown "$source_file"

# The commands and the output shown after each.
commands=()
expected=()
state=none
while IFS= read -r line; do
    if [ "$state" = continued ]; then
        text="${line#"${line%%[![:space:]]*}"}"
        commands[-1]+=" ${text%\\}"
        [[ "$line" == *\\ ]] || state=output
    elif [[ "$line" == "    \$ "* ]]; then
        text="${line#    \$ }"
        commands+=("${text%\\}")
        expected+=("")
        if [[ "$line" == *\\ ]]; then state=continued; else state=output; fi
    elif [ "$state" = output ] && [[ "$line" == "    "?* ]]; then
        expected[-1]+="${line#    }"$'\n'
    elif [ "$state" = output ] && [ -z "$line" ]; then
        state=gap   # a blank line inside the output, if more of it follows
    elif [ "$state" = gap ] && [[ "$line" == "    "?* ]]; then
        expected[-1]+=$'\n'"${line#    }"$'\n'
        state=output
    else
        state=none
    fi
done <<<"$section"
[ "${#commands[@]}" -gt 0 ] || fail "the section shows no commands"

# Flags: the manual's gcc command, the CMake functions' and the builder's.
words_to_flags() {
    local word
    for word in "$@"; do
        case "$word" in
            -I*|-c|-o) ;;
            -*) printf '%s ' "$word" ;;
        esac
    done
}
# The first gcc command spells the flags out, and so does an APP_FLAGS="..."
# that later commands use; every source of the tree that a gcc command
# compiles ("$TALVEX"/PATH) is shown as it stands.
read -r -a wanted_words <<<"$code_flags $warning_flags"
wanted_flags="$(words_to_flags "${wanted_words[@]}")"
spelt=0
for command in "${commands[@]}"; do
    flags_text=""
    if [[ "$command" == "gcc "* ]] && [ "$spelt" -eq 0 ]; then
        flags_text="${command#gcc }"
        spelt=1
    elif [[ "$command" =~ ^APP_FLAGS=\"([^\"]*)\"$ ]]; then
        flags_text="${BASH_REMATCH[1]}"
    fi
    if [ -n "$flags_text" ]; then
        read -r -a gcc_words <<<"$flags_text"
        readme_flags="$(words_to_flags "${gcc_words[@]}")"
        [ "$readme_flags" = "$wanted_flags" ] \
            || fail "the manual compiles with \"$readme_flags\", tools/TalvexApp.cmake with \"$wanted_flags\""
    fi
    if [[ "$command" == "gcc "* ]]; then
        read -r -a gcc_words <<<"$command"
        for word in "${gcc_words[@]}"; do
            [[ "$word" == '"$TALVEX"/'* ]] && check_shown "$root/${word#'"$TALVEX"/'}"
        done
    fi
done
[ "$spelt" -eq 1 ] || fail "the section shows no gcc command"

builder="$build/tools/talvex_image_builder"
help="$("$builder" --help)" || fail "$builder --help failed"
help_compile="$(awk '/^  gcc / { inside = 1 } inside { print } inside && /-c FILE/ { exit }' <<<"$help")"
read -r -d "" -a help_words <<<"$help_compile"
help_flags="$(words_to_flags "${help_words[@]:1}")"
[ "$help_flags" = "$wanted_flags" ] \
    || fail "the builder's --help lists \"$help_flags\", tools/TalvexApp.cmake has \"$wanted_flags\""
for mode in "--output FILE --runtime EXE" "--dat-folder DIR"; do
    grep -qF -- "  $mode" <<<"$help" || fail "the builder's --help does not explain $mode"
done

# The commands, in one shell, each with the exit status of the one before.
rm -rf "$work"
mkdir -p "$work"
work="$(cd "$work" && pwd)"
output="$work/.command-output"
# The programs' temporary folder, where the runtime keeps named Mutexes'
# lock files, is the work folder's own: a test run beside this one (another
# tree on the same machine) shares none of them.
mkdir -p "$work/.tmp"
export TALVEX="$root" TALVEX_BUILD="$build" TMPDIR="$work/.tmp"
cd "$work"
status=0
for i in "${!commands[@]}"; do
    command="${commands[i]}"
    if [ -n "$emulator" ] && { [[ "$command" == ./* ]] || [[ "$command" =~ ^\"\$TALVEX_BUILD\"/talvex( |$) ]]; }; then
        command="\"$emulator\" $command"
    fi
    echo "\$ $command"
    (exit "$status")
    eval "$command" >"$output" 2>&1
    status=$?
    got="$(tr -d '\r' <"$output")"
    [ -z "$got" ] || printf '%s\n' "$got"
    if [ -z "${expected[i]}" ]; then
        [ "$status" -eq 0 ] || fail "the command ended with status $status: ${commands[i]}"
        [ -z "$got" ] || fail "the command printed what the manual does not show: ${commands[i]}"
    elif [ "$got"$'\n' != "${expected[i]}" ]; then
        printf 'readme_recipe.sh: the manual shows:\n%s' "${expected[i]}" >&2
        fail "and the command printed otherwise: ${commands[i]}"
    fi
done
echo "== the recipe ran as the manual shows it (${#commands[@]} commands)"

# The gdb sessions of "Debugging an application", one for each program that
# the section starts under the emulator's gdb server ("emulate-i386 -g
# crash.socket PROGRAM &", the first being ./crash), in order: the (gdb)
# commands of the session run against the program, which the commands above
# built, started as the manual says for this machine; every other line of
# the session must be among gdb's lines, with addresses, the runtime's line
# numbers and the source folder (the manual shows its own) left out of the
# comparison. Then the recipe for a runtime address, on the first session:
# main's address in the run minus its address in the file (nm) is the load
# address, and frame #1's address minus it and 1 must be
# LoadApplicationImage() to addr2line, at the line gdb shows.
# gdb-multiarch debugs i386 programs on any build machine, gdb on an x86 one.
gdb_program=""
for candidate in gdb-multiarch gdb; do
    if command -v "$candidate" >/dev/null 2>&1; then
        gdb_program="$candidate"
        break
    fi
done
if [ -z "$gdb_program" ]; then
    echo "== gdb is not installed: the gdb session is not followed"
    exit 0
fi
mapfile -t session_programs < <(sed -nE 's/^    "\$TALVEX_BUILD"\/emulate-i386 -g crash\.socket ([^ ]+) &$/\1/p' <<<"$section")
[ "${session_programs[0]:-}" = ./crash ] \
    || fail "the section does not start ./crash under the emulator's gdb server on crash.socket first"
shown_root="$(grep -oE '[^ ]*/tools/app/recipes/crash\.c:' <<<"$section" | head -n 1)"
shown_root="${shown_root%/tools/app/recipes/crash.c:}"
[ -n "$shown_root" ] || fail "the gdb session shows no frame of crash.c"

# The commands and the other lines of the n-th session (from 1).
read_session() {
    local wanted="$1" found=0 inside=0 line text
    gdb_commands=()
    gdb_expected=()
    while IFS= read -r line; do
        if [[ "$line" == "    Program received signal "* ]]; then
            found=$((found + 1))
            [ "$found" -eq "$wanted" ] && inside=1
        elif [ "$inside" -eq 1 ] && [[ "$line" != "    "?* ]]; then
            break
        fi
        [ "$inside" -eq 1 ] || continue
        text="${line#    }"
        if [[ "$text" == "(gdb) "* ]]; then
            gdb_commands+=(-ex "${text#(gdb) }")
        elif [[ "$text" != "(y or n)"* ]]; then
            gdb_expected+=("$text")
        fi
    done <<<"$section"
    [ "${#gdb_commands[@]}" -gt 0 ] || fail "the section shows no gdb session $wanted"
}

# Addresses, the runtime's line numbers, the folder its sources are named
# from (relative in the normal tree, absolute in the sanitizer tree) and
# blanks are compared loosely.
loosely() {
    sed -E -e 's/0x[0-9a-f]+/0x_/g' -e 's/\.cpp:[0-9]+/.cpp:_/g' -e 's#at [^ ]*/((runtime|program)/[^ ]*\.cpp)#at ../\1#' \
        -e 's/[[:space:]]+/ /g' -e 's/^ //' -e 's/ $//'
}

# Runs session n on its program into the file.
run_session() {
    local n="$1" program="$2" into="$3" server got wanted
    read_session "$n"
    if [ -n "$emulator" ]; then
        local start_gdb="    gdb $program -ex 'target remote crash.socket' -ex continue"
        grep -qxF -- "$start_gdb" <<<"$section" \
            || fail "the section does not attach gdb to $program on crash.socket"
        rm -f crash.socket
        "$emulator" -g crash.socket "$program" >/dev/null 2>&1 &
        server=$!
        # The emulator makes the socket and says nothing: it is looked for
        # every tenth of a second, within a hang guard of two minutes, and no
        # longer once the emulator has ended.
        for _ in $(seq 1200); do
            [ -S crash.socket ] && break
            kill -0 "$server" 2>/dev/null || break
            sleep 0.1
        done
        timeout 300 "$gdb_program" -batch -nx "$program" -ex 'target remote crash.socket' -ex continue \
            "${gdb_commands[@]}" >"$into" 2>&1 </dev/null
        kill "$server" 2>/dev/null
        wait "$server" 2>/dev/null
    else
        timeout 300 "$gdb_program" -batch -nx "$program" -ex run "${gdb_commands[@]}" >"$into" 2>&1 </dev/null
    fi
    cat "$into"
    got="$(tr -d '\r' <"$into")"
    got="$(loosely <<<"${got//"$root"/"$shown_root"}")"
    for line in "${gdb_expected[@]}"; do
        wanted="$(loosely <<<"$line")"
        grep -qxF -- "$wanted" <<<"$got" || fail "gdb did not print what the manual shows for $program: $line"
    done
}

for i in "${!session_programs[@]}"; do
    run_session $((i + 1)) "${session_programs[i]}" "$work/.gdb-output-$((i + 1))"
done
gdb_output="$work/.gdb-output-1"

frame="$(grep -oE '^#1 +0x[0-9a-f]+ in LoadApplicationImage ' "$gdb_output" | grep -oE '0x[0-9a-f]+')"
main_in_run="$(grep -oE '0x[0-9a-f]+ <main[(>]' "$gdb_output" | grep -oE '^0x[0-9a-f]+')"
main_in_file="$(nm "$build/talvex" | awk '$2 == "T" && $3 == "main" { print $1 }')"
[ -n "$frame" ] && [ -n "$main_in_run" ] && [ -n "$main_in_file" ] \
    || fail "the gdb session and nm do not give frame #1's address, main's address in the run and in the file"
# A return address less 1 lies in the call, whose line gdb shows.
offset="$(printf '0x%x' $(( frame - (main_in_run - 0x$main_in_file) - 1 )))"
named="$(addr2line -f -C -e "$build/talvex" "$offset")"
[ "$(head -n 1 <<<"$named")" = "LoadApplicationImage()" ] \
    || fail "addr2line names $named at $offset, frame #1's address less the load address and 1, not LoadApplicationImage"
frame_line="$(grep -oE '^#1 +0x[0-9a-f]+ in LoadApplicationImage .* at [^ ]*' "$gdb_output" | grep -oE '[^/ ]+:[0-9]+$')"
named_line="$(sed -n '2{s/ (discriminator .*//;p;}' <<<"$named")"
[ "${named_line##*/}" = "$frame_line" ] \
    || fail "addr2line gives ${named_line##*/} at $offset, and gdb shows frame #1 at $frame_line"
echo "== gdb printed the ${#session_programs[@]} sessions as the manual shows them; frame #1 is $offset in the runtime's file"
