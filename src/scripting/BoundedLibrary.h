#pragma once
// What the bounded library functions share across their files: the budget
// units, the call of the original function and the library's reading of
// 32-bit arguments. Internal to the library files.
#include <cstdint>

#include "scripting/LuaBind.h"

namespace boundedlib {

// Budget units: one per instruction. Pattern steps are cheaper than an
// instruction, bytes much cheaper; the CPU clock checks catch what these
// underrate.
inline constexpr double kStepsPerUnit = 8.0;
inline constexpr double kBytesPerUnit = 1024.0;
inline constexpr double kMovesPerUnit = 1.0;
// Results one library call may push: a longer range is refused by the
// library before any work.
inline constexpr int64_t kResultsMost = 8000;

void chargeBytes(lua_State* L, double bytes);
// Calls the original library function (upvalue 1; its name is upvalue 2)
// with the arguments as they are and returns all its results; the run's
// time is checked again once it returns.
int callOriginal(lua_State* L);

// A number argument as the library reads its 32-bit ones: truncated toward
// zero, anything outside the int32 range (NaN too) as INT32_MIN.
int32_t toInt32(lua_Number n);
// The same through a 64-bit integer cut to its low 32 bits, as the count
// of gsub is read.
int32_t toInt32Wrapped(lua_Number n);
// Whether the library reads `n` as the 32-bit number it is (truncated):
// false beyond the int32 range and for NaN, which it reads as INT32_MIN.
bool fitsInt32(lua_Number n);
// An optional 32-bit argument as the library reads it: nil or none gives
// `fallback`. False when it is no number, which the library refuses at
// once.
bool optInt32(lua_State* L, int idx, int32_t fallback, int32_t& out);

// The pattern functions (ScriptPatterns.cpp).
int strFind(lua_State* L);
int strMatch(lua_State* L);
int strGmatch(lua_State* L);
int strGsub(lua_State* L);

}  // namespace boundedlib
