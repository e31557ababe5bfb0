#!/usr/bin/env bash
# Keeps the folder layering of src/: every folder stands on a floor, and a
# file includes only headers of its own floor or of floors below it. The order
# comes from cmake/folders.txt, the file the build reads (see docs/LAYOUT.md).
# Also keeps the folders that take locks of their own (overlay/, sound/,
# scripting/) from naming core's global lock, and the settings door's own
# reads (settingsdoor::read, settingsdoor::published) inside settings/: every
# other file of src/ or tests/ reads a setting through settings(); and the
# live record's header (settings/LiveRecord.h) inside settings/; and the
# indicator set's write access (indicators/IndicatorSetOwner.h) inside
# indicators/IndicatorSet.cpp (and the tests).
# Checks "folder/x.h" includes and <folder/x.h> ones that name a file of src/;
# "." and ".." in an include are resolved first (a quoted one against the
# including file's folder when it names a file there, as the compiler does).
# Prints every offending file and include; exits 1 when there is one.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
root=$(cd "${1:-$here}" && pwd) || exit 2
order="$root/cmake/folders.txt"
[ -f "$order" ] || order="$here/cmake/folders.txt"
[ -r "$order" ] || { echo "no folder order: $order" >&2; exit 2; }
cd "$root/src" || exit 2

# One pass: awk reads the order, the list of files under src/, then every
# include line grep finds.
awk -v ORDER="$order" '
BEGIN {
  n = 0
  while ((getline line < ORDER) > 0) {
    sub(/#.*/, "", line)
    k = split(line, names, /[ \t]+/)
    first = ""
    for (i = 1; i <= k; i++) {
      if (names[i] == "") continue
      if (first == "") first = names[i]
      floorOf[names[i]] = first
      rank[first] = n
    }
    if (first != "") n++
  }
  floorOf["main.cpp"] = "main"
  rank["main"] = n
  bad = 0
}
# The floor of a path below src/: its longest folder in the order, else its
# first component (which then is not in the order).
function floor_of(p,    d) {
  if (p in floorOf) return floorOf[p]
  d = p
  while (sub(/\/[^\/]*$/, "", d)) if (d in floorOf) return floorOf[d]
  sub(/\/.*/, "", p)
  return p
}
# A path with its "." and ".." steps and doubled slashes taken out; a ".."
# that climbs out of src/ stays.
function normal(p,    k, parts, out, m, i) {
  k = split(p, parts, "/")
  m = 0
  for (i = 1; i <= k; i++) {
    if (parts[i] == "" || parts[i] == ".") continue
    if (parts[i] == ".." && m > 0 && out[m] != "..") { m--; continue }
    out[++m] = parts[i]
  }
  p = ""
  for (i = 1; i <= m; i++) p = p (i > 1 ? "/" : "") out[i]
  return p
}
function dir_of(p) { return sub(/\/[^\/]*$/, "", p) ? p : "" }
/^F:/ { files[substr($0, 3)] = 1; next }
{
  line = $0
  sub(/^\.\//, "", line)
  c = index(line, ":"); file = substr(line, 1, c - 1); rest = substr(line, c + 1)
  c = index(rest, ":"); rest = substr(rest, c + 1)
  if (!match(rest, /^[ \t]*#[ \t]*include[ \t]*["<][^">]+[">]/)) next
  spec = substr(rest, RSTART, RLENGTH)
  sub(/^[ \t]*#[ \t]*include[ \t]*/, "", spec)
  open = substr(spec, 1, 1); inc = substr(spec, 2, length(spec) - 2)
  if (index(inc, "/") == 0) next
  path = normal(inc)
  if (open == "\"") {
    near = normal(dir_of(file) "/" inc)
    if (near in files) path = near
  } else if (!(path in files)) next
  from = floor_of(file); to = floor_of(path); rule = ""
  if (!(from in rank)) rule = from "/ is not in the folder order"
  else if (!(to in rank)) rule = to "/ is not in the folder order"
  else if (rank[to] > rank[from]) rule = from "/ stands below " to "/"
  if (rule != "") {
    shown = (open == "<") ? "<" inc ">" : "\"" inc "\""
    print "src/" file ": #include " shown ": " rule
    bad = 1
  }
}
END { exit bad }
' - <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' \
        --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.c' --include='*.inl' .) \
  < <(find . -type f | sed 's#^\./#F:#')
includes=$?

# The folders with locks of their own name no global lock.
locks=0
for folder in overlay sound scripting; do
  [ -d "$folder" ] || continue
  while IFS= read -r hit; do
    echo "src/${hit%%:*}: names globalMutex: $folder/ takes locks of its own"
    locks=1
  done < <(grep -rlw --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.c' --include='*.inl' \
             globalMutex "$folder" | sort)
done
# A setting is read through settings() outside settings/.
doorReads=0
while IFS= read -r hit; do
  file=${hit%%:*} rest=${hit#*:}
  echo "$file:${rest%%:*}: names ${rest#*:}: outside settings/ a setting is read through settings()"
  doorReads=1
done < <(cd "$root" && grep -rnoE --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.c' --include='*.inl' \
           'settingsdoor::(read|published)\b' src tests 2>/dev/null | grep -vE '^(src|tests)/settings/' | sort)
# Headers private to their folder, with where else they may be included and
# what a stray include is told: the live record (settings/ alone) and the
# indicator set's write access (indicators/ and the tests). An include is
# caught however its path is spelt.
private=0
while IFS='|' read -r header allowed roots why; do
  name=${header##*/}
  while IFS= read -r hit; do
    echo "${hit%%:*}:$(cut -d: -f2 <<<"$hit"): includes $header: $why"
    private=1
  done < <(cd "$root" && grep -rnE --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.c' --include='*.inl' \
             "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]([^\">]*/)?${name//./\\.}[\">]" \
             $roots 2>/dev/null | grep -vE "^($allowed)[/:]" | sort)
done <<'PRIVATE'
settings/LiveRecord.h|src/settings|src tests bench tools|it is private to settings/
indicators/IndicatorSetOwner.h|src/indicators/IndicatorSet\.cpp|src|the set changes through indicatorset::update or an indicatorset::Edit
PRIVATE
[ "$includes" = 0 ] && [ "$locks" = 0 ] && [ "$doorReads" = 0 ] && [ "$private" = 0 ]
