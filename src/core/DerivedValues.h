#pragma once
// Values the telemetry worker derives from the game state each cycle, kept
// in their own typed record beside the state map. Readers find them by name
// as they find the game's values; a key the game (or a script) put in the
// state map wins over the derived value of that name.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/StateMap.h"

enum class DerivedKey : uint8_t {
    Acceleration,
    Turn,
    FuelConsumeRate,
    Sep,
    ExcessPower,
    Drag,
    Altitude,
    RadioAltitude,
    SpeedCorrect,
    Tas,
    Ias,
    Vario,
    HorizontalSpeed,
    GlideDistance,
    Compass,
    TurnRate,
    ThrustTotal,
    MassApprox,
    SpecificEnergy,
    CritAoa,
    CritIas,
    CritGear,
    CritGearLimit,
    CritFlaps,
    CritFlapsLimit,
    CritG,
    CritGNeg,
    CritGPos,
    Count
};

inline constexpr size_t kDerivedCount = static_cast<size_t>(DerivedKey::Count);
// No derived value: what derivedKeyOf gives for another name.
inline constexpr int kNoDerived = -1;

// The name readers look the value up by.
std::string_view derivedKeyName(DerivedKey key);
// The slot of the derived value with this name, or kNoDerived.
int derivedKeyOf(std::string_view name);

// One cycle's derived values. Written by the telemetry worker; read and
// written only on the live map's owner thread (core/StateMap.h), as the map
// is. Allocates nothing.
class DerivedValues {
public:
    // Forgets every value (with each refill of the state map).
    void clear();
    // The value, written as text with `decimals` decimals ("%.*f") and, when
    // `cut`, at most 63 bytes of that text.
    void set(DerivedKey key, double value, int decimals = 6, bool cut = false);
    // The value is the text of a state-map entry, which must outlive it (the
    // next clear of both).
    void setText(DerivedKey key, const std::string* text);

    bool known(size_t slot) const { return slot < kDerivedCount && slots_[slot].known; }
    bool known(DerivedKey key) const { return known(static_cast<size_t>(key)); }
    // The entry text a copied value stands for; null for a number.
    const std::string* entryText(size_t slot) const { return slots_[slot].entry; }
    // The number strtof reads from the value's text (0 when not known), and
    // whether that reading takes the whole text.
    float number(size_t slot) const { return slots_[slot].number; }
    bool wholeNumber(size_t slot) const { return slots_[slot].whole; }
    // Writes the value's text (as it was written into the state map) and a
    // terminator into out, which holds kDerivedTextMax bytes; returns the length.
    size_t text(size_t slot, char* out) const;

private:
    struct Slot {
        double value = 0.0;
        const std::string* entry = nullptr;
        float number = 0.0f;
        int8_t decimals = 6;
        bool cut = false;
        bool whole = true;
        bool known = false;
    };
    std::array<Slot, kDerivedCount> slots_{};
};

inline constexpr size_t kDerivedTextMax = kFixedTextMax + 1;

extern DerivedValues derivedValues;

// A value of the live state: the state map's entry under the key, else the
// known derived value of that name (a copied entry's text counts as the entry).
struct LiveValue {
    const std::string* text = nullptr;
    int derived = kNoDerived;
    explicit operator bool() const { return text != nullptr || derived != kNoDerived; }
};
LiveValue findLiveValue(std::string_view key);
// The same in `map` for a name already resolved to its derived slot
// (kNoDerived: none).
LiveValue findLiveValue(const StateMap& map, std::string_view key, int derivedSlot);
// The same for the entry already found in `map` (end(): none).
LiveValue liveValueAt(const StateMap& map, StateMap::const_iterator it, int derivedSlot);
// Its text, terminated; a derived number's text is written into buf
// (kDerivedTextMax bytes).
std::string_view liveValueText(const LiveValue& value, char* buf);
// True when the key is in the state map or a derived value of that name is known.
bool liveValueKnown(std::string_view key);
