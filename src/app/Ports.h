#pragma once
// Every folder's ports (the calls up the folder order), filled in one place.
#include <vector>

#include "core/Ports.h"

// Fills every slot of every folder's ports. First thing in appInit, before
// any worker runs or indicator loads; the test, fuzz and benchmark programs
// that link the whole program call it before main.
void installPorts();

// Every slot of every folder's ports, named, with whether it is filled.
std::vector<PortSlot> allPortSlots();
