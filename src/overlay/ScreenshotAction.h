#pragma once

// Screenshot hotkey action: saves the desktop into "Screenshots" while a
// vehicle is active and the overlay shows.
void takeScreenshotAction();
