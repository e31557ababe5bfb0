/*
 * Keeps one process-wide hook table, read and replaced without a lock.
 */
#include "indicators/IndicatorHooks.h"

namespace {
IndicatorHooks hooks;
}  // namespace

void setIndicatorHooks(const IndicatorHooks& installed) { hooks = installed; }

const IndicatorHooks& indicatorHooks() { return hooks; }
