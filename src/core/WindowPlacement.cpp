/*
 * Holds the shared placements; the last two start wider and shorter than default.
 */
#include "core/WindowPlacement.h"

MainWindowGeometry mainWindowGeometry;
WindowPlacement stateWindowPlacement;
WindowPlacement gameChatPlacement{-1, -1, 480, 360, 0, 0, 100};
WindowPlacement battleLogPlacement{-1, -1, 480, 360, 0, 0, 100};
