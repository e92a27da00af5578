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
# the same flags and both modes.
#
# With --gdb-sessions it runs no command: it follows the gdb sessions that
# the sections show, on the programs that an earlier run of the commands
# left in the work folder, in the environment those commands left (see the
# end), and then the recipe for a runtime address. Without gdb it says so
# and ends with status 77, which CTest reports as a skipped test.
#
#   readme_recipe.sh --readme FILE --section TITLE [--readme FILE --section TITLE]...
#                    --source FILE --source-root DIR --build DIR --work DIR
#                    --code-flags "FLAGS" --warning-flags "FLAGS"
#                    [--emulator PROGRAM] [--gdb-sessions]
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
gdb_sessions=0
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
        --gdb-sessions) gdb_sessions=1; shift ;;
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
# The programs' temporary folder, where the runtime keeps named Mutexes'
# lock files, is the work folder's own: a test run beside this one (another
# tree on the same machine) shares none of them. What the commands export
# (the registry's folder, say) is kept in .command-environment for the gdb
# sessions, which run in another process.
if [ "$gdb_sessions" -eq 0 ]; then
    rm -rf "$work"
    mkdir -p "$work"
fi
[ -d "$work" ] || fail "$work is not there: the gdb sessions follow a run of the recipe's commands"
work="$(cd "$work" && pwd)"
environment="$work/.command-environment"
export TALVEX="$root" TALVEX_BUILD="$build" TMPDIR="$work/.tmp"
cd "$work"
if [ "$gdb_sessions" -eq 0 ]; then
    mkdir -p "$work/.tmp"
    rm -f "$environment"
    output="$work/.command-output"
    exported_before="$(export -p)"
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
    cd "$work"
    # The variables that the commands exported or changed.
    comm -13 <(sort <<<"$exported_before") <(export -p | sort) \
        | grep -vE '^declare -x (PWD|OLDPWD|SHLVL|_)=' >"$environment" || true
    echo "== the recipe ran as the manual shows it (${#commands[@]} commands)"
    exit 0
fi

# The gdb sessions, in the environment that the commands left.
[ -f "$environment" ] || fail "$environment is not there: the recipe's commands did not run to their end in $work"
# shellcheck source=/dev/null
source "$environment"

# gdb-multiarch debugs i386 programs on any build machine, gdb on an x86 one.
gdb_program=""
for candidate in gdb-multiarch gdb; do
    if command -v "$candidate" >/dev/null 2>&1; then
        gdb_program="$candidate"
        break
    fi
done
if [ -z "$gdb_program" ]; then
    echo "== gdb is not installed (neither gdb-multiarch nor gdb is on PATH): the gdb sessions" \
         "of the manual are not followed"
    exit 77
fi

# One session for each program that the sections start under the emulator's
# gdb server ("emulate-i386 -g NAME.socket PROGRAM &", the first being
# ./crash on crash.socket), in order; the n-th session is the n-th indented
# block that holds (gdb) commands. Its (gdb) commands run against the
# program, which the commands built, started as the manual says for this
# machine: under the emulator, gdb attaches to the server as the line after
# it shows, with "-ex continue" or without; natively gdb runs the program
# ("-ex run") where the manual attaches with "-ex continue", and otherwise
# starts it stopped at its first instruction ("-ex starti"), as the server
# holds it. Every other line of the session must be among gdb's lines, with
# addresses, the runtime's line numbers and the source folder (the manual
# shows its own) left out of the comparison. Then the recipe for a runtime
# address, on the first session: main's address in the run minus its
# address in the file (nm) is the load address, and frame #1's address minus
# it and 1 must be LoadApplicationImage() to addr2line, at the line gdb
# shows.
mapfile -t session_starts < <(sed -nE 's/^    "\$TALVEX_BUILD"\/emulate-i386 -g ([A-Za-z0-9_.-]+\.socket) ([^ ]+) &$/\1 \2/p' <<<"$section")
[ "${session_starts[0]:-}" = "crash.socket ./crash" ] \
    || fail "the section does not start ./crash under the emulator's gdb server on crash.socket first"
session_blocks="$(awk '/^    ./ { if (substr($0, 5, 6) == "(gdb) ") has = 1; next }
                         { found += has; has = 0 }
                         END { print found + has }' <<<"$section")"
[ "$session_blocks" -eq "${#session_starts[@]}" ] \
    || fail "the section shows $session_blocks gdb sessions and starts ${#session_starts[@]} programs under the emulator's gdb server"
shown_root="$(grep -oE '[^ ]*/tools/app/recipes/crash\.c:' <<<"$section" | head -n 1)"
shown_root="${shown_root%/tools/app/recipes/crash.c:}"
[ -n "$shown_root" ] || fail "the gdb session shows no frame of crash.c"

# The commands and the other lines of the n-th session (from 1): gdb -batch
# answers its questions itself and does not say "Continuing.".
read_session() {
    local wanted="$1" line text
    gdb_commands=()
    gdb_expected=()
    while IFS= read -r line; do
        text="${line#    }"
        if [[ "$text" == "(gdb) "* ]]; then
            gdb_commands+=(-ex "${text#(gdb) }")
        elif [[ "$text" != "(y or n)"* ]] && [ "$text" != "Continuing." ]; then
            gdb_expected+=("$text")
        fi
    done < <(awk -v wanted="$wanted" '
        function block_ends() {
            if (has && ++found == wanted) { printf "%s", block; done = 1 }
            block = ""; has = 0
        }
        done { next }
        /^    ./ { block = block $0 "\n"; if (substr($0, 5, 6) == "(gdb) ") has = 1; next }
        { block_ends() }
        END { if (!done) block_ends() }' <<<"$section")
    [ "${#gdb_commands[@]}" -gt 0 ] || fail "the section shows no gdb session $wanted"
}

# Addresses, the runtime's line numbers (in its frames, its breakpoints and
# the source lines gdb lists at a stop), the folder its sources are named
# from (relative in the normal tree, absolute in the sanitizer tree) and
# blanks are compared loosely.
loosely() {
    sed -E -e 's/0x[0-9a-f]+/0x_/g' -e 's/\.cpp:[0-9]+/.cpp:_/g' -e 's/\.cpp, line [0-9]+/.cpp, line _/g' \
        -e 's#(at|file) [^ ]*/((runtime|program)/[^ ]*\.cpp)#\1 ../\2#' \
        -e 's/[[:space:]]+/ /g' -e 's/^ //' -e 's/ $//' -e 's/^[0-9]+ /_ /'
}

# Runs session n on its program into the file.
run_session() {
    local n="$1" socket="$2" program="$3" into="$4" server got wanted start_gdb
    local -a attach
    read_session "$n"
    if [ -n "$emulator" ]; then
        start_gdb="    gdb $program -ex 'target remote $socket'"
        if grep -qxF -- "$start_gdb -ex continue" <<<"$section"; then
            attach=(-ex "target remote $socket" -ex continue)
        elif grep -qxF -- "$start_gdb" <<<"$section"; then
            attach=(-ex "target remote $socket")
        else
            fail "the section does not attach gdb to $program on $socket"
        fi
        rm -f "$socket"
        "$emulator" -g "$socket" "$program" >/dev/null 2>&1 &
        server=$!
        # The emulator makes the socket and says nothing: it is looked for
        # every tenth of a second, within a hang guard of two minutes, and no
        # longer once the emulator has ended.
        for _ in $(seq 1200); do
            [ -S "$socket" ] && break
            kill -0 "$server" 2>/dev/null || break
            sleep 0.1
        done
        timeout 300 "$gdb_program" -batch -nx "$program" "${attach[@]}" \
            "${gdb_commands[@]}" >"$into" 2>&1 </dev/null
        kill "$server" 2>/dev/null
        wait "$server" 2>/dev/null
    else
        if grep -qxF -- "    gdb $program -ex 'target remote $socket' -ex continue" <<<"$section"; then
            attach=(-ex run)
        else
            attach=(-ex starti)
        fi
        timeout 300 "$gdb_program" -batch -nx "$program" "${attach[@]}" "${gdb_commands[@]}" >"$into" 2>&1 </dev/null
    fi
    cat "$into"
    got="$(tr -d '\r' <"$into")"
    got="$(loosely <<<"${got//"$root"/"$shown_root"}")"
    for line in "${gdb_expected[@]}"; do
        wanted="$(loosely <<<"$line")"
        grep -qxF -- "$wanted" <<<"$got" || fail "gdb did not print what the manual shows for $program: $line"
    done
}

for i in "${!session_starts[@]}"; do
    read -r socket program <<<"${session_starts[i]}"
    run_session $((i + 1)) "$socket" "$program" "$work/.gdb-output-$((i + 1))"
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
echo "== gdb printed the ${#session_starts[@]} sessions as the manual shows them; frame #1 is $offset in the runtime's file"
