#pragma once
// The settings' changed mark as last published (settingsdoor::setChanged and
// every commit publish it); lock-free, so a signal handler may read it.
#include <atomic>

namespace settingsdoor {

const std::atomic<bool>& changedMark();
// Set while a player's change is not yet in the main configuration (see
// noteUnsaved in SettingsDoor.h).
const std::atomic<bool>& unsavedMark();

}  // namespace settingsdoor
