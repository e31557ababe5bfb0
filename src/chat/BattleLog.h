#pragma once
#include <atomic>
#include <cstdint>

// The battle-log poller. None runs yet; the main-thread tick resets the last
// damage id when the game closes.
namespace BattleLog {
extern std::atomic<int32_t> lastDamageId;
}
