#!/usr/bin/env bash
# Fails while the page's committed list of commands differs from what the back end's
# command table prints. Usage: check-commands-ts.sh GENERATOR COMMITTED_FILE
set -euo pipefail
generator=$1
committed=$2
if ! diff -u "$committed" <("$generator"); then
  echo "ui/src/bridge/commands.ts differs from the command table: run \`make commands-ts\` and commit the file" >&2
  exit 1
fi
