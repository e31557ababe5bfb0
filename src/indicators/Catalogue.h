#pragma once
#include <cstdint>
#include <unordered_map>

#include "indicators/Indicator.h"

// The 94 built-in definitions by id (1..94). Read-only after static
// initialisation.
extern const std::unordered_map<uint32_t, Indicator> builtinIndicators;
// Units code (0..32) -> unit system bits: 1 both, 2 SI, 4 US. Read-only.
extern const std::unordered_map<uint32_t, uint32_t> unitSystemMask;
// Indicator id -> category bits; custom ids are added and removed at run
// time on the main thread.
extern std::unordered_map<uint32_t, uint32_t> indicatorCategoryMask;

constexpr uint32_t kUnitsCodeCount = 33;
