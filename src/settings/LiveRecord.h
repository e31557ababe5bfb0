#pragma once
// Private to settings/ (scripts/check-includes.sh stops a file elsewhere that
// includes it): the live record itself and what writes it. Every other
// folder reads through settings() and writes through the door's edits.
#include "settings/Settings.h"

namespace settingsdoor::live {

// The live record; never destroyed (a thread still running when the process
// exits may read it), made on first use.
Settings& record();

// What a write of the calling thread changes: its Edit draft, else the live
// record. Caller holds settingsMutex.
Settings& target();

// Publishes a copy of the live record. Caller holds settingsMutex.
void publish();

}  // namespace settingsdoor::live
