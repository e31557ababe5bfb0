#pragma once
#include <cstdint>

#include "telemetry/FMUpdate.h"

// The graphical run: starts the services, shows the main window and runs the
// toolkit's loop until the last window closes; 1 when the services cannot
// start. Without a display it runs the headless loop instead.
int runGui();

// What the windows do for the folders below, through their ports; each does
// nothing (or answers as if there were no GUI) until the graphical run has
// shown its windows, and the last two again once its loop ended.
// True until the main window is first shown, then whether it is shown.
bool guiMainWindowShown();
// Posts the vehicle-information window's refresh (any thread).
void guiVehicleChanged();
// Posts a database update's display step (any thread).
void guiPostDatabaseStep(FMOnline::UpdateStep step, int32_t textId);

// Starts the self-update check on its own thread (interactive: asked by the
// user).
using SelfUpdateStarter = void (*)(bool interactive);
extern SelfUpdateStarter selfUpdateStarter;
