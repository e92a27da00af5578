#!/usr/bin/env bash
# tools/testing/readme_recipe.sh
#
# Follows a section of the README as a reader would: runs every command that
# its indented blocks show ("    $ command", continued after a trailing
# backslash) in one shell, in order, and compares what each prints with the
# lines shown below it (line ends CR LF or LF alike). A command shown without
# output must succeed and print nothing. The section must show SOURCE as it
# stands, its gcc command must give exactly the application flags, and the
# image builder's --help must list the same flags and both modes.
#
#   readme_recipe.sh --readme FILE --section TITLE --source FILE
#                    --source-root DIR --build DIR --work DIR
#                    --code-flags "FLAGS" --warning-flags "FLAGS"
#                    [--emulator PROGRAM]
#
# The commands see TALVEX (the source root) and TALVEX_BUILD (the build
# folder) and start in the work folder, made anew. Under an emulator, a
# command that starts an i386 program (./NAME, or "$TALVEX_BUILD"/talvex)
# runs through it.
set -u

readme="" title="" source_file="" root="" build="" work="" code_flags="" warning_flags=""
emulator=""
while [ $# -gt 0 ]; do
    case "$1" in
        --readme) readme="$2"; shift 2 ;;
        --section) title="$2"; shift 2 ;;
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
for value in "$readme" "$title" "$source_file" "$root" "$build" "$work" "$code_flags"; do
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

section="$(awk -v title="## $title" '
    $0 == title { inside = 1; next }
    inside && /^## / { exit }
    inside { print }' "$readme")"
[ -n "$section" ] || fail "$readme has no section \"## $title\""

# The source as the section shows it: every line indented by four blanks.
shown_source="$(sed 's/^\(.\)/    \1/' "$source_file")"
[[ "$section" == *"$shown_source"* ]] \
    || fail "the section does not show $source_file as it stands"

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
    else
        state=none
    fi
done <<<"$section"
[ "${#commands[@]}" -gt 0 ] || fail "the section shows no commands"

# Flags: the README's gcc command, the CMake functions' and the builder's.
words_to_flags() {
    local word
    for word in "$@"; do
        case "$word" in
            -I*|-c|-o) ;;
            -*) printf '%s ' "$word" ;;
        esac
    done
}
gcc_command=""
for command in "${commands[@]}"; do
    [[ "$command" == "gcc "* ]] && gcc_command="$command"
done
[ -n "$gcc_command" ] || fail "the section shows no gcc command"
read -r -a gcc_words <<<"$gcc_command"
readme_flags="$(words_to_flags "${gcc_words[@]:1}")"
read -r -a wanted_words <<<"$code_flags $warning_flags"
wanted_flags="$(words_to_flags "${wanted_words[@]}")"
[ "$readme_flags" = "$wanted_flags" ] \
    || fail "the README compiles with \"$readme_flags\", tools/TalvexApp.cmake with \"$wanted_flags\""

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
export TALVEX="$root" TALVEX_BUILD="$build"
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
        [ -z "$got" ] || fail "the command printed what the README does not show: ${commands[i]}"
    elif [ "$got"$'\n' != "${expected[i]}" ]; then
        printf 'readme_recipe.sh: the README shows:\n%s' "${expected[i]}" >&2
        fail "and the command printed otherwise: ${commands[i]}"
    fi
done
echo "== the recipe ran as the README shows it (${#commands[@]} commands)"
