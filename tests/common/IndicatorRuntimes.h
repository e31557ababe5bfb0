#pragma once
// The tests' way to the computed state of an indicator (IndicatorRuntime),
// by id: the worker's inside an indicatorset::Tick, elsewhere the stand-in
// beside the main set.
#include <cstdint>
#include <stdexcept>

#include "indicators/IndicatorSetOwner.h"

namespace testrt {

// The runtime of record `id`; throws when there is no such record.
inline IndicatorRuntime& of(uint32_t id) {
    IndicatorRuntime* rt = indicatorset::live(id).rt;
    if (!rt) throw std::out_of_range("no indicator record of that id");
    return *rt;
}

// Outside a Tick: the runtime of `id` started afresh from its definition.
inline IndicatorRuntime& restart(uint32_t id) {
    IndicatorRuntime* rt = indicatorset::restartRuntime(id);
    if (!rt) throw std::out_of_range("no indicator record of that id");
    return *rt;
}

// Outside a Tick: every stand-in runtime dropped.
inline void clear() { indicatorset::dropRuntimes(); }

}  // namespace testrt
