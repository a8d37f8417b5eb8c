#!/usr/bin/env bash
# Fails when the layers that take events from outside (the agent's MCP tools and hooks,
# the trackers' imports, the sync) write to a task's log other than through the paths
# that hold what a log, a task and a project take in to their bounds
# (src/store/task_room.h): each place below is one of those paths, or a record of the
# program's own that comes once per action of the user or per task, with why.
# Usage: check-outside-appends.sh SRC_DIR
set -euo pipefail

src=$1

# "file:call" of each place allowed, with why.
declare -A allowed=(
  # The one append of the agent's session: append_for_agent checks the log's room first.
  ["mcp/tool_events.cc:append_event("]=1
  # A task the agent creates: insert_task checks the project's and the parent's room.
  ["mcp/tool_events.cc:insert_task("]=1
  # An issue's task, created and written as one run that checks its room as a whole.
  ["integrations/github_import.cc:insert_task_in_transaction("]=1
  ["integrations/github_import.cc:append_run_in_transaction("]=1
  ["integrations/linear_import.cc:insert_task_in_transaction("]=1
  ["integrations/linear_import.cc:append_run_in_transaction("]=1
  # The pull request the user opened, once per run of the command, room checked first.
  ["integrations/pull_request.cc:append_event("]=1
  # The pull's import: every event passes ImportRoom (the task, its log, the project).
  ["sync/sync_cycle.cc:import_remote_events_within("]=1
  # A permanent number, once per task that waits for one.
  ["sync/sync_cycle.cc:append_event("]=1
)

calls='append_event|append_event_with_task|append_event_in_transaction|insert_task|insert_task_in_transaction|import_remote_events|import_remote_events_within|store_event_row|append_run_in_transaction|record_system_events[a-z_]*'
status=0
for folder in mcp integrations sync; do
  [ -d "$src/$folder" ] || continue
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    text=${rest#*:}
    [[ $text =~ ^[[:space:]]*// ]] && continue
    [[ $text =~ (^|[^a-z_])($calls)\( ]] || continue
    key="${file#"$src/"}:${BASH_REMATCH[2]}("
    if [ -z "${allowed[$key]+set}" ]; then
      echo "${file#"$src/"}:$line: ${BASH_REMATCH[2]} writes to a task's log without the bounds on what comes from outside" >&2
      status=1
    fi
  done < <(grep -rnE "($calls)\(" "$src/$folder" --include='*.cc' || true)
done
exit $status
