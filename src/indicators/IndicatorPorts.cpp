/*
 * Defines the one port table; its pointers start null.
 */
#include "indicators/IndicatorPorts.h"

IndicatorPorts indicatorPorts;
