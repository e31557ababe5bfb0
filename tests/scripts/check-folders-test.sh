#!/usr/bin/env bash
# Runs cmake/CheckFolders.cmake over small trees: a folder of src/ that the
# order does not list stops it, with the folder named.
set -u
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# folders made under src/ | order (";" between lines) | expected exit code |
# text the output must hold (empty: none of "not in cmake/folders.txt")
cases=(
  'core app|core;app|0|'
  'core overlay overlay/vr|core;overlay/vr;overlay|0|'
  'core unlisted|core|1|src/unlisted/'
  'core core/inner|core|1|src/core/inner/'
  'core overlay/vr|core;overlay/vr|1|src/overlay/'
)
for c in "${cases[@]}"; do
  IFS='|' read -r dirs order code want <<<"$c"
  rm -rf "$work/src"
  for d in $dirs; do mkdir -p "$work/src/$d"; done
  tr ';' '\n' <<<"# bottom up;$order" >"$work/folders.txt"
  got=$(cmake -DVORKA_SRC="$work/src" -DVORKA_ORDER="$work/folders.txt" \
    -P "$here/cmake/CheckFolders.cmake" 2>&1)
  rc=$?
  if [ "$rc" != "$code" ]; then
    echo "FAIL [$dirs] with order [$order]: exit $rc (want $code): $got"
    failed=1
  elif [ -n "$want" ] && [[ "$got" != *"not in cmake/folders.txt"*"$want"* ]]; then
    echo "FAIL [$dirs] with order [$order]: output does not name $want: $got"
    failed=1
  elif [ -z "$want" ] && [[ "$got" == *"not in cmake/folders.txt"* ]]; then
    echo "FAIL [$dirs] with order [$order]: $got"
    failed=1
  fi
done
exit $failed
