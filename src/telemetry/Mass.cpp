/*
 * Patches one character of the mass answer, parses it and stores two masses in the state map.
 */
#include "telemetry/Mass.h"

#include <cstring>
#include <nlohmann/json.hpp>

#include "core/StateMap.h"

bool parseMassResponse(char* text) {
    if (!text) return false;
    char* type = std::strstr(text, "\"type\"");
    // Nothing in front to patch: the buffer must not be written before its start.
    if (!type || type == text) return false;
    // Makes a separator in place: {"a":1{"type":2} becomes {"a":1,"type":2}. The buffer stays
    // changed even when parsing then fails.
    type[-1] = ',';
    // Parsing without exceptions: bad input gives a discarded document.
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded()) return false;
    // A missing or non-numeric mass is stored as 0 and the function still returns true.
    double total = 0.0, noFuel = 0.0;
    if (doc.is_object()) {
        auto m = doc.find("mass");
        if (m != doc.end() && m->is_object()) {
            auto t = m->find("total");
            if (t != m->end() && t->is_number()) total = t->get<double>();
            auto n = m->find("noFuel");
            if (n != m->end() && n->is_number()) noFuel = n->get<double>();
        }
    }
    stateInsertNumberIfAbsent(stateMap, "mass_total", total);
    stateInsertNumberIfAbsent(stateMap, "mass_no_fuel", noFuel);
    return true;
}
