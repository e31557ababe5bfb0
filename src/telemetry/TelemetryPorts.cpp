/*
 * Defines the one shared port table; its calls are null until filled.
 */
#include "telemetry/TelemetryPorts.h"

TelemetryPorts telemetryPorts;
