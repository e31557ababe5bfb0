#!/usr/bin/env bash
# Keeps the folder layering of src/: every folder stands on a floor, and a
# file includes only headers of its own floor or of floors below it.
# Prints every offending file and include; exits 1 when there is one.
set -u
cd "${1:-$(dirname "$0")/..}/src" || exit 2
# Bottom up. overlay/rtss shares the overlay floor and ui/dialogs the ui floor;
# overlay/vecgfx and overlay/vr are floors of their own.
floors=(core platform settings locale input overlay/vr vehicle indicators sound scripting
        telemetry overlay/vecgfx overlay chat plot profiles ui app main)
declare -A rank
for i in "${!floors[@]}"; do rank[${floors[$i]}]=$i; done

# The floor of a path below src/ (a file, or an include taken from src/).
floor_of() {
  case "$1" in
    main.cpp) echo main ;;
    overlay/vr/*) echo overlay/vr ;;
    overlay/vecgfx/*) echo overlay/vecgfx ;;
    overlay/*) echo overlay ;;
    ui/*) echo ui ;;
    *) echo "${1%%/*}" ;;
  esac
}

bad=0
while IFS= read -r line; do
  file=${line%%:*}
  rest=${line#*:}
  rest=${rest#*:}
  inc=$(printf '%s' "$rest" | sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/p')
  [ -n "$inc" ] || continue
  [ "${inc%%/*}" = "$inc" ] && continue
  from=$(floor_of "$file")
  to=$(floor_of "$inc")
  rule=""
  if [ -z "${rank[$from]+x}" ]; then
    rule="$from/ is not in the folder order"
  elif [ -z "${rank[$to]+x}" ]; then
    rule="$to/ is not in the folder order"
  elif [ "${rank[$to]}" -gt "${rank[$from]}" ]; then
    rule="$from/ stands below $to/"
  fi
  if [ -n "$rule" ]; then
    echo "src/$file: #include \"$inc\": $rule"
    bad=1
  fi
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.c' --include='*.inl' . | sed 's#^\./##')
exit $bad
