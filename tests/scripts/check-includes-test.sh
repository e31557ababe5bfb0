#!/usr/bin/env bash
# Feeds scripts/check-includes.sh one-file trees and checks its verdict and
# the line it prints for an include that runs up the folder order.
set -u
script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-includes.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# file | include | expected exit code | expected output
cases=(
  'core/Log.cpp|telemetry/Telemetry.h|1|src/core/Log.cpp: #include "telemetry/Telemetry.h": core/ stands below telemetry/'
  'settings/Settings.cpp|profiles/Config.h|1|src/settings/Settings.cpp: #include "profiles/Config.h": settings/ stands below profiles/'
  'overlay/vr/VR.cpp|overlay/OSD.h|1|src/overlay/vr/VR.cpp: #include "overlay/OSD.h": overlay/vr/ stands below overlay/'
  'ui/dialogs/AboutWindow.cpp|app/Startup.h|1|src/ui/dialogs/AboutWindow.cpp: #include "app/Startup.h": ui/ stands below app/'
  'sound/Sound.h|extra/Thing.h|1|src/sound/Sound.h: #include "extra/Thing.h": extra/ is not in the folder order'
  'extra/Thing.cpp|core/Log.h|1|src/extra/Thing.cpp: #include "core/Log.h": extra/ is not in the folder order'
  'telemetry/Telemetry.cpp|indicators/Indicator.h|0|'
  'overlay/rtss/RtssMarkup.cpp|overlay/OSD.h|0|'
  'overlay/OSD.cpp|overlay/rtss/RTSS.h|0|'
  'ui/Gui.cpp|ui/dialogs/SettingsWindow.h|0|'
  'main.cpp|app/Startup.h|0|'
)
for c in "${cases[@]}"; do
  IFS='|' read -r file inc code want <<<"$c"
  rm -rf "$work/src"
  mkdir -p "$work/src/$(dirname "$file")"
  printf '#include <cstdint>\n#include "%s"\n' "$inc" >"$work/src/$file"
  got=$(bash "$script" "$work")
  rc=$?
  if [ "$rc" != "$code" ] || [ "$got" != "$want" ]; then
    echo "FAIL $file includes $inc: exit $rc (want $code), output [$got] (want [$want])"
    failed=1
  fi
done
exit $failed
