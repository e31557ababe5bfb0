#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "indicators/Indicator.h"
#include "indicators/Option.h"

// Layout of the options in the settings dialog: each item is the position
// of one option in scriptOptions or a nested group.
struct Indicator::OptionGroup {
    std::string name;
    std::vector<std::variant<uint32_t, OptionGroup>> items;
};

// The options a custom indicator's script declares, with their values.
// Shared between an indicator and its copies; cloneIndicatorOptions makes an
// independent block.
struct Indicator::Options {
    std::vector<script::Option> scriptOptions;  // at most 16, in declaration order
    std::unordered_map<std::string, uint32_t> keyIndex;
    OptionGroup layout;
};

std::shared_ptr<Indicator::Options> cloneIndicatorOptions(const Indicator::Options& src);

// The two blocks hold the same option values (a hotkey by its keys, not by
// its record); both absent counts as the same.
bool sameOptionValues(const Indicator::Options* a, const Indicator::Options* b);

// Gives each option of `fresh` the value of the option in `previous` with
// the same key and type (a choice index only while it is still a choice).
void keepOptionValues(Indicator::Options& fresh, const Indicator::Options& previous);
