#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>

// The texts of one localization section, by text id. Ids are explicit per
// text and belong to their table; at() throws std::out_of_range for an id
// that has no entry.
using TextTable = std::unordered_map<uint32_t, std::string>;
