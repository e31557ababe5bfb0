// Test programs below the whole program: a vehicle change chooses no profile
// and tells no window.
#include "vehicle/VehiclePorts.h"

namespace {
const bool filled = [] {
    vehiclePorts = {
        .chooseProfile = [] {},
        .vehicleChanged = [] {},
    };
    return true;
}();
}  // namespace
