#!/usr/bin/env bash
# Lists every place in the back end that runs the start's work on the data folder (its
# recovery, its sweeps, the services it starts), and fails when one lies on a start-up
# path other than the app, which holds the data folder's lock for its whole life
# (app/app.h): the entry point, the hosts, the rest of src/app/ and the tools run
# before the lock is taken or without it, and a second start must never run any of it.
# Elsewhere the work is reached through the app's own start or its commands.
# Usage: check-start-up-work.sh SRC_DIR
set -euo pipefail

src=$1

# Each piece of the start's work, with the files of its own module (which define and
# declare it), as an extended regular expression over paths below src/.
work=(
  "recover_interrupted_operations commands/interrupted_operations\.(cc|h)"
  "sweep_left_held_objects git/object_import\.(cc|h)"
  "sweep_left_quarantines git/object_import\.(cc|h)"
  "settle_repository git/step_notes\.(cc|h)"
  "all_operation_notes store/operation_notes\.(cc|h)"
  "remove_sandbox_leftovers agent/agent_runtime\.(cc|h)"
  "make_data_dir_private store/private_data_dir\.(cc|h)"
  "start_all_engines sync/sync_manager\.(cc|h)"
  "start_mcp_server mcp/mcp_(http_server|server_interface)\.(cc|h)"
)
# The start-up paths outside the app, relative to src/ (tools/ lies beside it).
outside_the_app='^(main\.cc|platform/.*|app/.*|\.\./tools/.*)$'
the_app='^app/app\.(cc|h)$'

status=0
for entry in "${work[@]}"; do
  read -r name own <<<"$entry"
  while IFS= read -r hit; do
    file=${hit#"$src/"}
    file=${file%%:*}
    [[ $file =~ ^$own$ ]] && continue
    code=${hit#*:*:}
    [[ $code =~ ^[[:space:]]*// ]] && continue   # a comment that names it
    echo "$name: $file:${hit#*:}" | sed 's/:\([0-9]*\):.*/:\1/'
    if [[ $file =~ $outside_the_app ]] && ! [[ $file =~ $the_app ]]; then
      echo "  ^ runs outside the app that holds the data folder's lock" >&2
      status=1
    fi
  done < <(grep -rnwE --include='*.cc' --include='*.h' "$name" "$src" "$src/../tools")
done
exit $status
