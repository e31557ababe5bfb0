#pragma once

// The graphical run: starts the services, shows the main window and runs the
// toolkit's loop until the last window closes; 1 when the services cannot
// start. Without a display it runs the headless loop instead.
int runGui();

// Starts the self-update check on its own thread (interactive: asked by the
// user).
using SelfUpdateStarter = void (*)(bool interactive);
extern SelfUpdateStarter selfUpdateStarter;
