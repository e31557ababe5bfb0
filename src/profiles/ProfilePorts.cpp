/*
 * Defines the one port table that profile code calls through.
 */
#include "profiles/ProfilePorts.h"

// Every slot starts null.
ProfilePorts profilePorts;
