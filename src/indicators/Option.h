#pragma once
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct HotKey;

namespace script {

enum OptionType : uint32_t {
    OptionNone = 0,
    OptionBoolean = 1,
    OptionInteger = 2,
    OptionFloat = 3,
    OptionString = 4,
    OptionRadio = 5,
    OptionHotkey = 6,
    OptionCombo = 7,
};

// "boolean" ... "combo"; empty for any other code.
const std::string& optionTypeName(OptionType type);
// Exact match of one of the seven names; OptionNone otherwise.
OptionType optionTypeFromName(std::string_view name);

inline constexpr size_t kOptionTextMax = 256;

// Thrown by failing script procedures; caught by the indicator that ran them.
struct error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Option {
    struct ExtraCombo {
        std::vector<std::string> choices;
    };
    using Value = std::variant<bool, int32_t, float, std::string, std::shared_ptr<HotKey>>;

    OptionType type = OptionNone;
    std::string key;
    // A plain name, or a list of texts for options that declared one.
    std::variant<std::string, std::vector<std::string>> name;
    Value value;
    std::shared_ptr<ExtraCombo> extra;  // radio and combo only

    size_t choiceCount() const { return extra ? extra->choices.size() : 0; }
    // Applies a stored profile value text; the value takes the type's alternative.
    void setValueFromStr(OptionType t, std::string_view text);
};

}  // namespace script
