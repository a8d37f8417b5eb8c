#!/usr/bin/env bash
# The leftover check of `make test` (without-leftovers.py): a step that leaves a
# process running fails and names it, whether the process was orphaned (its
# `timeout` killed) or made a session of its own, and the process is ended; a step
# that leaves nothing keeps its own exit status and says nothing.
# Usage: check-without-leftovers.sh SCRIPTS_DIR
set -uo pipefail

guard=(python3 "$1/without-leftovers.py")
out=$(mktemp)
trap 'rm -f "$out"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  cat "$out"
  failures=$((failures + 1))
}

# name | step | expected status | text the report must hold ('' for no report)
while IFS='|' read -r name step expected text; do
  marker="leftover-check-$name-$$"  # names the step's processes for pgrep
  "${guard[@]}" bash -c "${step//MARKER/$marker}" >"$out" 2>&1
  status=$?
  [ "$status" -eq "$expected" ] || fail "$name: exit $status, expected $expected"
  if [ -n "$text" ]; then
    grep -qF -- "$text" "$out" || fail "$name: the report does not name '$text'"
    grep -qF -- "$marker" "$out" || fail "$name: the report does not name the process"
  else
    [ ! -s "$out" ] || fail "$name: unexpected output"
  fi
  if pgrep -f -- "$marker" >/dev/null; then
    fail "$name: the process is still running"
    pkill -KILL -f -- "$marker"
  fi
done <<'CASES'
orphaned-loop|timeout 60 bash -c ': MARKER; while :; do :; done' & sleep 0.5; kill -KILL $!|1|left 1 process(es) running
own-session|setsid -f bash -c ': MARKER; sleep 120'; sleep 0.2|1|left 1 process(es) running
clean-exit|sleep 0.1 # MARKER|0|
own-status|exit 3 # MARKER|3|
CASES

[ "$failures" -eq 0 ] && echo "leftover check: all cases passed"
[ "$failures" -eq 0 ]
