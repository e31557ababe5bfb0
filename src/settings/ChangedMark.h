#pragma once
// The settings' changed mark as last published (settingsdoor::setChanged and
// every commit publish it); lock-free, so a signal handler may read it.
#include <atomic>

namespace settingsdoor {

const std::atomic<bool>& changedMark();

}  // namespace settingsdoor
