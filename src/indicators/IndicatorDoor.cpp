/*
 * Each Hold blocks until it owns the recursive global mutex.
 */
#include "indicators/IndicatorDoor.h"

#include "core/AppState.h"

namespace indicatordoor {

Hold::Hold() : lock_(globalMutex) {}

}  // namespace indicatordoor
