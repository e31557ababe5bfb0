#pragma once
// The calls the vehicle record makes into folders above it when the vehicle
// in play changes: the profile choice and the vehicle-information window.
// app/ fills them at start-up. Called on the telemetry worker.
#include <array>

#include "core/Ports.h"

struct VehiclePorts {
    // Chooses and queues a profile for a vehicle just taken over (only with
    // "auto_load_prof" on).
    void (*chooseProfile)() = nullptr;
    // The vehicle in play changed or was left; only posts work (nothing
    // while no window shows the vehicle).
    void (*vehicleChanged)() = nullptr;

    std::array<PortSlot, 2> slots() const {
        return {{{"vehicle.chooseProfile", chooseProfile != nullptr},
                 {"vehicle.vehicleChanged", vehicleChanged != nullptr}}};
    }
};
static_assert(namesEverySlot<VehiclePorts>());

extern VehiclePorts vehiclePorts;
