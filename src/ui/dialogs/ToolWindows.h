#pragma once
#include "ui/WindowPlacement.h"

// The chat and battle-log windows. Neither is built yet; their placement
// records exist so the configuration keeps them.
class GameChatWindow {
public:
    static WindowPlacement placement;
};

class BattleLogWindow {
public:
    static WindowPlacement placement;
};
