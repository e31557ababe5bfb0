#pragma once
// The chart layouts in Settings: slot 0 is the working layout the window
// shows, slots 1 and up are the saved ones, current_profile the slot the
// working one came from (0: none). Callers hold plotMutex (plot/PlotWindow.h).
#include <string>

#include "plot/ChartRecord.h"

namespace plotprofiles {

// Ensures a working slot and copies the current saved layout into it.
void prepareWorking(ChartRecord& w);
// Working slot := copy of saved slot; false for an invalid slot.
bool load(ChartRecord& w, int slot);
// Working slot := defaults, belonging to no saved layout.
void create(ChartRecord& w);
// Removes the saved layout in use, then as create.
void removeCurrent(ChartRecord& w);
// Saves the working layout under a cleaned name: over the current saved
// layout when the name is its name, else as a new one. Returns the slot, or
// 0 when the name was empty (nothing changed).
int save(ChartRecord& w, const std::string& name);
// At exit: a working layout that belongs to no saved one is not kept.
void dropUnsaved(ChartRecord& w);

// "<base> | [*]<name or <none>> | Benchmark mode: enabled|disabled[ | Logging...]"
std::string buildTitle(const std::string& base, bool modified, const std::string& name, bool benchmark,
                       bool logging);

}  // namespace plotprofiles
