#pragma once

namespace MapObj {

// Finds the first map object whose "icon" is "Player" and inserts its
// direction as "compass" (degrees clockwise from up, insert-if-absent).
// True when a player marker was found; false for null, invalid JSON, no
// array or no marker. The first JSON error of the run is logged.
// The live map's owner thread (the telemetry worker).
bool parse(const char* text);

}  // namespace MapObj
