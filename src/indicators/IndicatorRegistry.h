#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Parser.h"
#include "indicators/ActiveAlert.h"
#include "indicators/Group.h"
#include "indicators/Indicator.h"
#include "indicators/IndicatorSet.h"

// Ids: 0 none, 1..94 built-in, 95 unused, custom from 96.
constexpr uint32_t kFirstCustomIndicatorId = 96;
constexpr uint32_t kLastBuiltinIndicatorId = 94;
// Profiles show at most this many indicators.
constexpr size_t kMaxIndicators = 1024;

// The tables are the calling thread's indicator set (indicators/IndicatorSet.h).

// Add-indicator filter bits.
constexpr uint32_t kUnitsBoth = 1, kUnitsSI = 2, kUnitsUS = 4;
constexpr uint32_t kCategoryFlight = 8, kCategoryFM = 16, kCategoryControls = 32,
                   kCategoryEngine = 64, kCategoryFuel = 128, kCategoryUser = 0x80000000u;

// 0 when the hash is unknown.
uint32_t findIndicatorIdByHash(std::string_view hash);
// Empty text when the id has no hash.
const std::string& indicatorHashById(uint32_t id);

void rebuildIndicatorOrder();
// The indicators logged (in_log) in display order: the columns of a CSV log.
std::vector<uint32_t> loggedIndicatorOrder();
// The ids the add-indicator window offers for the filter `mask`, ascending.
std::vector<uint32_t> selectableIndicators(uint32_t mask);
void resetIndicatorsToDefaults();
void resetIndicatorsAtStartup();
// Takes a shown indicator out of the group that holds it (whatever its group
// index says) and the display order and restores its definition; false when
// neither holds it.
bool removeIndicatorFromGroup(uint32_t id);
// Drops its alert sounds and restores its definition.
void resetIndicatorToDefault(uint32_t id);
void clearIndicators();

// The active alert ranges with a sound of the displayed indicators, in
// display order, into `out` (emptied first); the worker's set. Allocates
// nothing while `out` has room.
void collectActiveAlerts(std::vector<ActiveAlert>& out);
// True once after an alert range with a sound became active (checkAlerts).
bool takeAlertEntered();
