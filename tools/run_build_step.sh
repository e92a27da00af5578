#!/usr/bin/env bash
# tools/run_build_step.sh SECONDS STEP -- COMMAND [ARG...]
#
# Runs the command of one build step, stopped after SECONDS: the bound is
# there for a step that hangs, and such a step fails with a message that
# names it. Any other failure keeps the command's own exit code and message.
set -u
if [ $# -lt 4 ] || [ "$3" != "--" ]; then
    echo "run_build_step.sh: usage: run_build_step.sh SECONDS STEP -- COMMAND [ARG...]" >&2
    exit 2
fi
seconds="$1"
step="$2"
shift 3
timeout --kill-after=10 "$seconds" "$@"
exit_code=$?
if [ "$exit_code" -eq 124 ] || [ "$exit_code" -eq 137 ]; then
    echo "build step hung: $step did not end within $seconds seconds and was stopped: $*" >&2
fi
exit "$exit_code"
