/*
 * Defines the one shared table of outward calls, initially null.
 */
#include "input/InputPorts.h"

InputPorts inputPorts;
