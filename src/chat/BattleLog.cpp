#include "chat/BattleLog.h"

namespace BattleLog {
std::atomic<int32_t> lastDamageId{0};
}
