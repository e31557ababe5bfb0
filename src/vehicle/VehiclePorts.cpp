/*
 * Defines the process-wide port table, whose calls start out null.
 */
#include "vehicle/VehiclePorts.h"

VehiclePorts vehiclePorts;
