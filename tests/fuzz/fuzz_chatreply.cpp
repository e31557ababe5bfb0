// The chat and battle-log answers of the game on arbitrary text: the battle
// log's JSON reading and line keeping, the chat's array reading and text
// cleanup, and the translation reply.
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "chat/BattleLog.h"
#include "chat/Chat.h"
#include "chat/Translate.h"
#include "core/Parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::vector<BattleLog::Item> items;
    BattleLog::parseReply(text, items);
    {
        std::lock_guard lock(BattleLog::mutex);
        double previous = 0.0;
        BattleLog::Data.lastId = -1;
        BattleLog::applyItems(items, previous, 1.0, false);
        if (BattleLog::Data.lines.size() > items.size()) std::abort();
        BattleLog::Data.lines.clear();
    }

    std::vector<KeyTextMap> maps;
    Parser::parseJsonArray(maps, text.c_str());
    std::vector<Chat::Message> messages;
    int32_t lastId = -1;
    if (Chat::readReply(maps, 1.0, messages, lastId) && messages.size() != maps.size()) std::abort();
    for (const Chat::Message& m : messages)
        if (m.text.find('\\') != std::string::npos) std::abort();
    if (Chat::cleanText(text).find('\\') != std::string::npos) std::abort();

    Translate::parseReply(Translate::Lingva, text);
    Translate::parseReply(Translate::SimplyTranslate, text);
    return 0;
}
