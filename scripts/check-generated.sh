#!/usr/bin/env bash
# Fails while a committed file of the page differs from what its generator prints.
# Usage: check-generated.sh GENERATOR COMMITTED_FILE MAKE_TARGET
set -euo pipefail
generator=$1
committed=$2
target=$3
if ! diff -u "$committed" <("$generator"); then
  echo "$(basename "$committed") differs from what the back end prints: run \`make $target\` and commit the file" >&2
  exit 1
fi
