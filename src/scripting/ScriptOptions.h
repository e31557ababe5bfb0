#pragma once
#include <cstdint>
#include <string>

#include "indicators/IndicatorOptions.h"

struct lua_State;

inline constexpr uint32_t kMaxScriptOptions = 16;

// Reads the option declarations in the table at `index` (a script's
// __OPTIONS) into `out`: accepted options, their keys and the group layout.
// Every text is cut where it crosses; the options and groups taken and the
// entries looked at are bounded. Bad entries are skipped: the first of
// each kind is logged, and all are counted in one line naming `script`. A positional entry
// that is not a table throws std::runtime_error and ends the declaration.
// Protected context only (it interns field names).
void parseScriptOptions(lua_State* L, int index, Indicator::Options& out, const std::string& script);
