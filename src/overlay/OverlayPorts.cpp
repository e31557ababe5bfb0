/*
 * Defines the one overlayPorts object, whose mainWindowShown pointer starts null.
 */
#include "overlay/OverlayPorts.h"

OverlayPorts overlayPorts;
