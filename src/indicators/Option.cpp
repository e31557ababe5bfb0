/*
 * Maps option type codes to names and back, and turns a stored profile text into the typed value
 * an Option holds. The name table is indexed by the type code, so its order must follow
 * OptionType. Parsing uses the C conversions, so text that is no number gives 0 instead of an
 * error.
 */
#include "indicators/Option.h"

#include <array>
#include <cstdlib>

#include "core/Util.h"
#include "input/Hotkeys.h"

namespace script {

namespace {
const std::array<std::string, 8> kTypeNames = {
    "", "boolean", "integer", "float", "string", "radio", "hotkey", "combo"};
}

const std::string& optionTypeName(OptionType type) {
    return type < kTypeNames.size() ? kTypeNames[type] : kTypeNames[0];
}

OptionType optionTypeFromName(std::string_view name) {
    for (uint32_t i = 1; i < kTypeNames.size(); ++i)
        if (kTypeNames[i] == name) return static_cast<OptionType>(i);
    return OptionNone;
}

void Option::setValueFromStr(OptionType t, std::string_view text) {
    const std::string s(text);  // the C conversions need a terminated text
    // The caller's type picks the alternative; the option's own `type` member is neither read nor
    // changed.
    switch (t) {
    case OptionBoolean: value = std::atoi(s.c_str()) != 0; break;
    case OptionInteger: value = static_cast<int32_t>(std::atoi(s.c_str())); break;
    case OptionFloat: value = static_cast<float>(std::strtod(s.c_str(), nullptr)); break;
    case OptionString: value = std::string(Util::utf8Prefix(s, kOptionTextMax)); break;
    case OptionRadio:
    case OptionCombo: {
        const int32_t v = std::atoi(s.c_str());
        // The unsigned cast turns -1 into 4294967295, so one test rejects both ends. A rejected
        // index, or an option without choices, keeps the old value.
        if (static_cast<uint32_t>(v) < choiceCount()) value = v;
        break;
    }
    case OptionHotkey: {
        // The record is reset in place: scripts holding it see the new keys.
        auto* held = std::get_if<std::shared_ptr<HotKey>>(&value);
        auto hk = held && *held ? *held : std::make_shared<HotKey>();
        *hk = HotKey{};
        size_t pos = 0;
        // Up to three comma-separated hexadecimal codes are read; a fourth is ignored.
        for (int item = 0; item < 3 && pos <= s.size(); ++item) {
            size_t end = s.find(',', pos);
            if (end == std::string::npos) end = s.size();
            const std::string part = s.substr(pos, end - pos);
            const KeyGroup keys = unpackHotkeyCode(static_cast<uint32_t>(std::strtoul(part.c_str(), nullptr, 16)));
            if (!keys.empty()) hk->keyGroups.push_back(keys);
            if (end == s.size()) break;
            pos = end + 1;
        }
        value = std::move(hk);
        break;
    }
    default: break;
    }
}

}  // namespace script
