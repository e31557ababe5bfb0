#!/usr/bin/env bash
# Feeds scripts/check-includes.sh one-file trees and checks its verdict and
# the line it prints for an include that runs up the folder order.
set -u
script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-includes.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# file | include as written | expected exit code | expected output [| where
# the included file lies, when not at the include's path below src/]. Each
# tree holds the including file and the included one, so an include in <…>
# names a header of src/ as one in quotes does.
cases=(
  'core/Log.cpp|"telemetry/Telemetry.h"|1|src/core/Log.cpp: #include "telemetry/Telemetry.h": core/ stands below telemetry/'
  'settings/Settings.cpp|"profiles/Config.h"|1|src/settings/Settings.cpp: #include "profiles/Config.h": settings/ stands below profiles/'
  'overlay/vr/VR.cpp|"overlay/OSD.h"|1|src/overlay/vr/VR.cpp: #include "overlay/OSD.h": overlay/vr/ stands below overlay/'
  'ui/dialogs/AboutWindow.cpp|"app/Startup.h"|1|src/ui/dialogs/AboutWindow.cpp: #include "app/Startup.h": ui/dialogs/ stands below app/'
  'sound/Sound.h|"extra/Thing.h"|1|src/sound/Sound.h: #include "extra/Thing.h": extra/ is not in the folder order'
  'extra/Thing.cpp|"core/Log.h"|1|src/extra/Thing.cpp: #include "core/Log.h": extra/ is not in the folder order'
  'telemetry/Telemetry.cpp|"indicators/Indicator.h"|0|'
  'overlay/rtss/RtssMarkup.cpp|"overlay/OSD.h"|0|'
  'overlay/OSD.cpp|"overlay/rtss/RTSS.h"|0|'
  'ui/Gui.cpp|"ui/dialogs/SettingsWindow.h"|1|src/ui/Gui.cpp: #include "ui/dialogs/SettingsWindow.h": ui/ stands below ui/dialogs/'
  'ui/MainWindow.cpp|"dialogs/SettingsWindow.h"|1|src/ui/MainWindow.cpp: #include "dialogs/SettingsWindow.h": ui/ stands below ui/dialogs/|ui/dialogs/SettingsWindow.h'
  'ui/dialogs/SettingsWindow.cpp|"ui/MainWindow.h"|0|'
  'main.cpp|"app/Startup.h"|0|'
  'core/Log.cpp|<ui/Gui.h>|1|src/core/Log.cpp: #include <ui/Gui.h>: core/ stands below ui/'
  'overlay/vr/VR.cpp|<overlay/rtss/RTSS.h>|1|src/overlay/vr/VR.cpp: #include <overlay/rtss/RTSS.h>: overlay/vr/ stands below overlay/'
  'ui/Gui.cpp|<core/Log.h>|0|'
  'core/Log.cpp|"core/../app/Startup.h"|1|src/core/Log.cpp: #include "core/../app/Startup.h": core/ stands below app/'
  'core/Log.cpp|<core/./../ui//Gui.h>|1|src/core/Log.cpp: #include <core/./../ui//Gui.h>: core/ stands below ui/'
  'core/Log.cpp|"../app/Startup.h"|1|src/core/Log.cpp: #include "../app/Startup.h": core/ stands below app/|app/Startup.h'
  'overlay/OSD.cpp|"vr/VR.h"|0||overlay/vr/VR.h'
  'overlay/vr/VR.cpp|"../OSD.h"|1|src/overlay/vr/VR.cpp: #include "../OSD.h": overlay/vr/ stands below overlay/|overlay/OSD.h'
  'ui/Gui.cpp|"app/../core/Log.h"|0|'
)
for c in "${cases[@]}"; do
  IFS='|' read -r file inc code want target <<<"$c"
  rm -rf "$work/src"
  mkdir -p "$work/src/$(dirname "$file")"
  target=${target:-${inc:1:-1}}
  mkdir -p "$work/src/$(dirname "$target")"
  : >"$work/src/$target"
  printf '#include <cstdint>\n#include %s\n' "$inc" >"$work/src/$file"
  got=$(bash "$script" "$work")
  rc=$?
  if [ "$rc" != "$code" ] || [ "$got" != "$want" ]; then
    echo "FAIL $file includes $inc: exit $rc (want $code), output [$got] (want [$want])"
    failed=1
  fi
done
# A system header in <…> that shares a name with a folder is no file of src/.
rm -rf "$work/src"
mkdir -p "$work/src/core"
printf '#include <sound/asound.h>\n' >"$work/src/core/Log.cpp"
got=$(bash "$script" "$work")
rc=$?
if [ "$rc" != 0 ] || [ -n "$got" ]; then
  echo "FAIL <sound/asound.h> outside src/: exit $rc, output [$got]"
  failed=1
fi

# The order comes from the tree's cmake/folders.txt when it has one.
rm -rf "$work/src"
mkdir -p "$work/src/low" "$work/src/high" "$work/cmake"
printf '# bottom up\nlow\nhigh\n' >"$work/cmake/folders.txt"
: >"$work/src/high/H.h"
printf '#include "high/H.h"\n' >"$work/src/low/L.cpp"
got=$(bash "$script" "$work")
rc=$?
want='src/low/L.cpp: #include "high/H.h": low/ stands below high/'
if [ "$rc" != 1 ] || [ "$got" != "$want" ]; then
  echo "FAIL order from the tree: exit $rc, output [$got] (want [$want])"
  failed=1
fi
# overlay/, sound/ and scripting/ name no global lock; other folders may.
for c in 'sound/AudioDevice.cpp|1' 'overlay/vr/VR.cpp|1' 'scripting/ScriptApi.h|1' 'telemetry/Telemetry.cpp|0'; do
  IFS='|' read -r file code <<<"$c"
  rm -rf "$work/src" "$work/cmake"
  mkdir -p "$work/src/$(dirname "$file")"
  printf '// runs with globalMutex held\n' >"$work/src/$file"
  got=$(bash "$script" "$work")
  rc=$?
  want=""
  [ "$code" = 1 ] && want="src/$file: names globalMutex: ${file%%/*}/ takes locks of its own"
  if [ "$rc" != "$code" ] || [ "$got" != "$want" ]; then
    echo "FAIL $file names globalMutex: exit $rc (want $code), output [$got] (want [$want])"
    failed=1
  fi
done
# The door's own reads stay in settings/ (and its tests); elsewhere a setting
# is read through settings().
for c in 'src/overlay/OverlayRows.cpp|    if (settingsdoor::read(&Settings::show_osd)) {|1|settingsdoor::read' \
         'src/ui/dialogs/VehInfoWindow.cpp|    const auto s = settingsdoor::published();|1|settingsdoor::published' \
         'src/app/HotkeyActions.cpp|using settingsdoor::read;|1|settingsdoor::read' \
         'tests/sound/SoundTest.cpp|    EXPECT_TRUE(settingsdoor::read(&Settings::vr_mode));|1|settingsdoor::read' \
         'src/settings/Settings.cpp|    return settingsdoor::published();|0|' \
         'tests/settings/SettingsDoorTest.cpp|    settingsdoor::read(&Settings::vr_mode);|0|' \
         'src/overlay/OverlayPage.cpp|    const auto s = settingsdoor::snapshot(); // settingsdoor::reader|0|' \
         'src/telemetry/Telemetry.cpp|    if (settings().vr_mode) {|0|'; do
  IFS='|' read -r file text code name <<<"$c"
  rm -rf "$work/src" "$work/tests" "$work/cmake"
  mkdir -p "$work/src" "$work/$(dirname "$file")"
  printf '%s\n' "$text" >"$work/$file"
  got=$(bash "$script" "$work")
  rc=$?
  want=""
  [ "$code" = 1 ] && want="$file:1: names $name: outside settings/ a setting is read through settings()"
  if [ "$rc" != "$code" ] || [ "$got" != "$want" ]; then
    echo "FAIL $file reads [$text]: exit $rc (want $code), output [$got] (want [$want])"
    failed=1
  fi
done
# A private header is included only where it belongs (the indicator set's
# write access in the set's own file and the tests), however its path is spelt.
record='includes settings/LiveRecord.h: it is private to settings/'
owner='includes indicators/IndicatorSetOwner.h: the set changes through indicatorset::update or an indicatorset::Edit'
for c in 'src/settings/SettingsDoor.cpp|#include "settings/LiveRecord.h"|0|' \
         'src/settings/Settings.cpp|#include "LiveRecord.h"|0|' \
         'src/profiles/Config.cpp|#include "settings/LiveRecord.h"|1|record' \
         'src/profiles/Config.cpp|#include "settings/../settings/LiveRecord.h"|1|record' \
         'src/overlay/OSD.cpp|  #  include <settings/./LiveRecord.h>|1|record' \
         'tests/settings/SettingsDoorTest.cpp|#include "settings/LiveRecord.h"|1|record' \
         'bench/OverlayGroups.h|#include "settings/LiveRecord.h"|1|record' \
         'src/profiles/Config.cpp|// settings/LiveRecord.h is private|0|' \
         'src/profiles/Config.cpp|#include "settings/LiveRecordXh"|0|' \
         'src/ui/IndicatorTree.cpp|#include "indicators/IndicatorSetOwner.h"|1|owner' \
         'src/profiles/Config.cpp|#  include <indicators/IndicatorSetOwner.h>|1|owner' \
         'src/indicators/IndicatorRegistry.cpp|#include "indicators/IndicatorSetOwner.h"|1|owner' \
         'src/indicators/IndicatorSet.cpp|#include "indicators/IndicatorSetOwner.h"|0|' \
         'tests/ui/DataListNameTest.cpp|#include "indicators/IndicatorSetOwner.h"|0|' \
         'src/ui/IndicatorTree.cpp|#include "indicators/IndicatorSet.h"|0|'; do
  IFS='|' read -r file text code message <<<"$c"
  rm -rf "$work/src" "$work/tests" "$work/bench" "$work/cmake"
  mkdir -p "$work/src" "$work/$(dirname "$file")"
  printf '%s\n' "$text" >"$work/$file"
  got=$(bash "$script" "$work")
  rc=$?
  want=""
  [ "$code" = 1 ] && want="$file:1: ${!message}"
  if [ "$rc" != "$code" ] || [ "$got" != "$want" ]; then
    echo "FAIL $file has [$text]: exit $rc (want $code), output [$got] (want [$want])"
    failed=1
  fi
done
exit $failed
