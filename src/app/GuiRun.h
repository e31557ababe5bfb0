#pragma once

// The graphical run. No main window is built yet, so it runs the headless
// loop instead and returns its exit code.
int runGui();
