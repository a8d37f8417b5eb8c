#!/usr/bin/env bash
# Fails when a folder of the back end includes a folder that is not below it.
# Usage: check-layers.sh SRC_DIR LAYER...
# The layers are given from the bottom, one argument each; folders that share a layer
# are given in one argument separated by blanks ("git ai") and do not include each
# other. A folder includes its own headers and those of the layers below it only.
set -euo pipefail

src=$1
shift

declare -A level=()
index=0
for layer in "$@"; do
  for folder in $layer; do
    level[$folder]=$index
  done
  index=$((index + 1))
done

status=0
for folder in "${!level[@]}"; do
  [ -d "$src/$folder" ] || continue
  # Every quoted include under the folder, as "file:line:text".
  while IFS= read -r hit; do
    # A path that climbs out of the including file's folder would pass by the include
    # roots of the build.
    if [[ $hit =~ include[[:space:]]+\"(\.\.?/|[^\"]*/\.\./) ]]; then
      echo "${hit#"$src/"}: includes name their folder from src/, without . or .." >&2
      status=1
      continue
    fi
    [[ $hit =~ include[[:space:]]+\"([^/\"]+)/ ]] || continue   # an include without a folder
    target=${BASH_REMATCH[1]}
    [ -n "${level[$target]+set}" ] || continue   # not a folder of the back end
    [ "$target" = "$folder" ] && continue
    if [ "${level[$target]}" -ge "${level[$folder]}" ]; then
      echo "${hit#"$src/"}: $folder may not include $target" >&2
      status=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' --include='*.h' --include='*.cc' "$src/$folder" || true)
done

if [ "$status" -eq 0 ]; then
  echo "every include points to the folder itself or a layer below it"
fi
exit "$status"
