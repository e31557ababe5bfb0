#pragma once
// The calling thread's indicator set for writing, outside any named edit: for
// the tests, and for IndicatorSet.cpp beneath the Edit (scripts/check-includes.sh
// keeps every other file of src/ out). On the main thread an access counts as
// an edit that the next commit publishes; the end-of-tick check ends the run
// when none does.
#include "indicators/IndicatorSet.h"

IndicatorSet& indicatorSet();
// The record of `id` in that set; throws std::out_of_range for an unknown id.
Indicator& indicatorAt(uint32_t id);

namespace indicatorset {
// The stand-in runtimes beside the main set (see live()), for tests: the
// runtime of `id` started afresh from its definition (null when there is no
// record), or all dropped.
IndicatorRuntime* restartRuntime(uint32_t id);
void dropRuntimes();
}  // namespace indicatorset
