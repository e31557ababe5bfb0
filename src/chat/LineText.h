#pragma once
// The text of one list line of the battle log and chat windows. Remote text
// is always shown as text: it never brings format codes of its own.
#include <string>
#include <string_view>
#include <vector>

#include "chat/BattleLog.h"
#include "chat/Chat.h"

struct Highlight;

namespace LineText {

// "m:s<TAB>message": the message without '@', control characters as
// blanks, each keyword of `highlights` wrapped in its colour codes
// ("@C<fg>", "@B<bg>", the keyword, "@."). Keywords are found in the message
// itself, in list order; a later keyword overlapping an earlier one's
// match is not marked there.
std::string battleLine(const BattleLog::Line& line, const std::vector<Highlight>& highlights);

// "m:s<TAB>@B<colour>@.sender<TAB>@.text", the sender on colour 9 for an
// enemy, 238 for an ally; `text` replaces the message text when not null.
std::string chatLine(const Chat::Message& message, const std::string* text = nullptr);

}  // namespace LineText
