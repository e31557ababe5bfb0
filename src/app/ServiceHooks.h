#pragma once

// Connects the lower folders to the upper ones they call at run time: the
// indicators to the sound table, script engine and profiles; the telemetry
// cycle to the overlay; input to the VR actions; a new vehicle to the profile
// choice. Once at start-up, before any worker or indicator load.
void installServiceHooks();
