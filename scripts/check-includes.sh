#!/usr/bin/env bash
# Keeps the folder layering: core includes only core; platform only core and
# platform; only app/ and main.cpp include app/; no service includes ui/.
# Prints every offending file and include; exits 1 when there is one.
set -u
cd "${1:-$(dirname "$0")/..}/src" || exit 2
services='settings|locale|telemetry|indicators|scripting|overlay|input|sound|chat|plot'
bad=0
while IFS= read -r line; do
  file=${line%%:*}
  rest=${line#*:}
  rest=${rest#*:}
  inc=$(printf '%s' "$rest" | sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/p')
  [ -n "$inc" ] || continue
  top=${inc%%/*}
  [ "$top" = "$inc" ] && continue
  dir=${file%%/*}
  [ "$file" = "main.cpp" ] && dir=main
  rule=""
  case "$dir" in
    core) [ "$top" = core ] || rule="core includes only core" ;;
    platform) case "$top" in core|platform) ;; *) rule="platform includes only core and platform" ;; esac ;;
  esac
  if [ -z "$rule" ] && [ "$top" = app ] && [ "$dir" != app ] && [ "$dir" != main ]; then
    rule="only app/ and main.cpp include app/"
  fi
  if [ -z "$rule" ] && [ "$top" = ui ] && printf '%s' "$dir" | grep -qxE "$services"; then
    rule="no service includes ui/"
  fi
  if [ -n "$rule" ]; then
    echo "src/$file: #include \"$inc\": $rule"
    bad=1
  fi
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.c' --include='*.inl' . | sed 's#^\./##')
exit $bad
