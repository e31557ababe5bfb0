/*
 * Defines the one UiPorts object, whose function pointers all start null.
 */
#include "ui/UiPorts.h"

UiPorts uiPorts;
