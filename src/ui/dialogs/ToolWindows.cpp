/*
 * Defines the two static placement records, both starting from the same values.
 */
#include "ui/dialogs/ToolWindows.h"

WindowPlacement GameChatWindow::placement{-1, -1, 480, 360, 0, 0, 100};
WindowPlacement BattleLogWindow::placement{-1, -1, 480, 360, 0, 0, 100};
