/*
 * Keeps a fixed table of computed values next to the game's state map and offers both through one
 * lookup. A slot holds either a number, turned into text on request, or a pointer to text stored
 * elsewhere. findLiveValue picks the source for a key, with the map first, and liveValueText then
 * yields the text, using the caller's buffer when it must be formatted. The table is one global
 * object and takes no lock here, so writers and readers have to keep to one thread or arrange
 * their own order.
 */
#include "core/DerivedValues.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

DerivedValues derivedValues;

namespace {

// The order must follow DerivedKey, whose numeric value is the index here and in slots_.
constexpr std::string_view kNames[kDerivedCount] = {
    "acceleration",
    "turn",
    "fuel_consume, kg/min",
    "SEP, m/s",
    "excess_power, W",
    "drag, kgf",
    "altitude, m",
    "radio_altitude, m",
    "speed_correct",
    "TAS, m/s",
    "IAS, m/s",
    "vario, m/s",
    "horizontal_speed, m/s",
    "glide_distance, m",
    "compass",
    "turn_rate, rad/s",
    "thrust_total, kgf",
    "mass_total_approx, kg",
    "Specific energy, J/kg",
    "crit_aoa, %",
    "crit_ias, %",
    "crit_gear, %",
    "crit_gear, km/h",
    "crit_flaps, %",
    "crit_flaps, km/h",
    "crit_g",
    "crit_g_neg",
    "crit_g_pos",
};

// Longest text a cut value keeps.
constexpr size_t kCutTextMax = 63;

size_t writeValueText(char* out, double value, int decimals, bool cut) {
    size_t n = writeFixed(out, value, decimals);
    // Cutting drops characters from the end without rounding: a text of 70 keeps its first 63.
    if (cut && n > kCutTextMax) n = kCutTextMax;
    out[n] = '\0';
    return n;
}

}  // namespace

std::string_view derivedKeyName(DerivedKey key) { return kNames[static_cast<size_t>(key)]; }

int derivedKeyOf(std::string_view name) {
    // An exact match, case and unit included; the position found doubles as the slot number.
    for (size_t i = 0; i < kDerivedCount; ++i)
        if (kNames[i] == name) return static_cast<int>(i);
    return kNoDerived;
}

void DerivedValues::clear() {
    for (Slot& s : slots_) s = Slot{};
}

void DerivedValues::set(DerivedKey key, double value, int decimals, bool cut) {
    Slot& s = slots_[static_cast<size_t>(key)];
    s.value = value;
    // Drops any text left by setText, which text() would otherwise prefer to the new number.
    s.entry = nullptr;
    s.decimals = static_cast<int8_t>(decimals);
    s.cut = cut;
    s.known = true;
    // Read as a reader of the text reads it.
    char buf[kDerivedTextMax];
    const size_t n = writeValueText(buf, value, decimals, cut);
    char* end = nullptr;
    // number is read back from the text, so it has the precision of the decimals shown, not that
    // of value.
    s.number = std::strtof(buf, &end);
    s.whole = end == buf + n;
}

void DerivedValues::setText(DerivedKey key, const std::string* text) {
    Slot& s = slots_[static_cast<size_t>(key)];
    // Cleared first, so a null text leaves the slot unknown with nothing of the old value.
    s = Slot{};
    // Only the pointer is kept: the string must stay alive and in place until the slot is set
    // again or cleared.
    s.entry = text;
    s.known = text != nullptr;
    if (!text) return;
    char* end = nullptr;
    s.number = std::strtof(text->c_str(), &end);
    // False when something follows the number: "12 m" gives number 12 but is not whole.
    s.whole = end == text->c_str() + text->size();
}

size_t DerivedValues::text(size_t slot, char* out) const {
    const Slot& s = slots_[slot];
    if (!s.known) {
        out[0] = '\0';
        return 0;
    }
    if (s.entry) {
        // Cut to fit the buffer with its terminator; liveValueText returns the same entry uncut.
        const size_t n = std::min(s.entry->size(), kDerivedTextMax - 1);
        std::memcpy(out, s.entry->data(), n);
        out[n] = '\0';
        return n;
    }
    return writeValueText(out, s.value, s.decimals, s.cut);
}

LiveValue findLiveValue(const StateMap& map, std::string_view key, int derivedSlot) {
    return liveValueAt(map, map.find(key), derivedSlot);
}

LiveValue liveValueAt(const StateMap& map, StateMap::const_iterator it, int derivedSlot) {
    LiveValue v;
    if (it != map.end()) {
        // A key in the map hides the derived value of the same name.
        v.text = &it->second;
    } else if (derivedSlot != kNoDerived && derivedValues.known(static_cast<size_t>(derivedSlot))) {
        v.text = derivedValues.entryText(static_cast<size_t>(derivedSlot));
        // derived is set only for a slot holding a number, so a result never carries both a text
        // and a slot.
        if (!v.text) v.derived = derivedSlot;
    }
    return v;
}

LiveValue findLiveValue(std::string_view key) { return findLiveValue(stateMap, key, derivedKeyOf(key)); }

std::string_view liveValueText(const LiveValue& value, char* buf) {
    // This view points into the stored string and leaves buf unused; the other results point into
    // buf, so both must outlive the view.
    if (value.text) return *value.text;
    if (value.derived == kNoDerived) {
        buf[0] = '\0';
        return {buf, 0};
    }
    const size_t n = derivedValues.text(static_cast<size_t>(value.derived), buf);
    return {buf, n};
}

bool liveValueKnown(std::string_view key) { return static_cast<bool>(findLiveValue(key)); }
