#!/usr/bin/env bash
# Keeps the floor order at link level: no floor library may use a symbol that
# only a floor above it defines, whether or not an include shows the call.
# Usage: check-floor-symbols.sh <nm> <folder>=<archive> ... (bottom up; the
# same folder named again adds an archive to that floor). Prints every upward
# use as "<archive>[<object>]: uses <symbol> of <folder>/"; exits 1 when there
# is one. Run by the build before vorka links (cmake/Modules.cmake).
set -u
nm=$1
shift
floors=() archives=()
for arg in "$@"; do
  floors+=("${arg%%=*}")
  archives+=("${arg#*=}")
done
{
  for i in "${!archives[@]}"; do
    echo "@${floors[$i]}"
    "$nm" -g -P "${archives[$i]}" || echo "!${archives[$i]}"
  done
} | awk '
# Rank of a floor: its place among the names given, a name seen again keeps
# its first rank.
/^@/ { name = substr($0, 2); if (!(name in rank)) rank[name] = n++; cur = rank[name]; floorName[cur] = name; next }
/^!/ { print "cannot read " substr($0, 2); bad = 1; next }
# An archive member: "lib.a[Obj.cpp.o]:".
/\]:$/ { member = $0; sub(/:$/, "", member); next }
NF >= 2 {
  sym = $1; type = $2
  if (type == "U") {
    uses[++u] = sym; useFloor[u] = cur; useMember[u] = member
  } else if (type != "w" && type != "v") {
    if (!(sym in lowest) || cur < lowest[sym]) lowest[sym] = cur
  }
}
END {
  for (i = 1; i <= u; i++) {
    s = uses[i]
    if ((s in lowest) && lowest[s] > useFloor[i]) {
      print useMember[i] ": uses " s " of " floorName[lowest[s]] "/"
      bad = 1
    }
  }
  exit bad
}' | c++filt
exit "${PIPESTATUS[1]}"
