#pragma once

// Reads the mass document into "mass_total" and "mass_no_fuel" (insert-if-
// absent, "%f"). The character in front of the first quoted "type" becomes
// ',' before parsing (the text is changed in place). False when there is no
// quoted "type", it opens the text, or the result is not JSON.
// The live map's owner thread (the telemetry worker).
bool parseMassResponse(char* text);
