/*
 * Turns the game's map-object answer into a single heading. The text is parsed as a JSON array and
 * searched in order; the first player marker's dx and dy become an angle, which enters the state
 * map only if "compass" is not there yet.
 */
#include "telemetry/MapObj.h"

#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

#include "core/Log.h"
#include "core/LogOnce.h"
#include "core/StateMap.h"

namespace {
LogOnce errorLog;
constexpr int kLoggedTextMax = 512;

// A missing or non-numeric member reads as 0. With both members 0 the heading comes out as 90.
float numberOr0(const nlohmann::json& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_number() ? static_cast<float>(it->get<double>()) : 0.0f;
}
}  // namespace

namespace MapObj {

bool parse(const char* text) {
    if (!text) return false;
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        if (errorLog.first()) {
            // A cut-down copy: one broken answer must not flood the log.
            size_t len = std::strlen(text);
            logPrintf("ERROR: MapObj: JSON: %.*s\n\n %.*s%s \n\n", kLoggedTextMax, e.what(),
                      static_cast<int>(len < kLoggedTextMax ? len : kLoggedTextMax), text,
                      len > kLoggedTextMax ? "..." : "");
        }
        return false;
    }
    if (!doc.is_array()) return false;
    for (const auto& el : doc) {
        if (!el.is_object()) continue;
        auto icon = el.find("icon");
        if (icon == el.end() || !icon->is_string() || icon->get_ref<const std::string&>() != "Player") continue;
        float dx = numberOr0(el, "dx");
        float dy = numberOr0(el, "dy");
        // Adding 90 turns the zero direction to up, and another 360 keeps the sum positive for
        // fmod. With dx 0 and dy -1, -90 + 450 = 360 gives 0; with dx 1 and dy 0, 450 gives 90.
        float a = std::atan2(dy, dx) * 57.29578f + 450.0f;
        float c = std::fmod(a, 360.0f);
        stateInsertNumberIfAbsent(stateMap, "compass", c);
        return true;
    }
    return false;
}

}  // namespace MapObj
