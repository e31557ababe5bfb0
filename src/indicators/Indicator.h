#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/DerivedValues.h"
#include "core/ScriptHeld.h"
#include "core/StateMap.h"

struct lua_script_t;

// Converts the number read from the state (in) for value `index` into the
// value to show (*out); false when the value is not available. Such a
// procedure may instead leave a text in the value's text slot.
using ValueConverter = bool (*)(float* out, float in, unsigned index);
// Writes the text of a value into `out` (`size` bytes, terminator included).
using ValueFormatter = void (*)(char* out, unsigned size, float value, int precision);

// Copies a text from outside (game state, scripts, Description files) for
// the overlay: a '<' would open a markup tag there, so it becomes the
// look-alike U+2039 (and '>' U+203A); control characters (C0, DEL, C1),
// characters that are not drawn (default-ignorable, direction-control,
// format, separators) and malformed UTF-8 become U+FFFD; a character keeps
// at most four combining marks. At most size - 1 bytes, never part of a
// character; always terminated. Reads no character that starts past
// kOverlayTextReadFactor * size bytes of `text`, whatever its length.
inline constexpr size_t kOverlayTextReadFactor = 4;
void copyOverlayText(char* out, size_t size, const char* text, size_t len);
// "%.*f" with `precision` decimals.
void formatFixed(char* out, unsigned size, float value, int precision);
// "%d" of the value truncated toward zero; NaN and values outside the int32
// range print as INT32_MIN. `precision` is not used.
void formatInteger(char* out, unsigned size, float value, int precision);

constexpr uint32_t kNoSound = 0xFFFFFFFFu;
constexpr unsigned kMaxIndicatorValues = 8;
constexpr size_t kMaxIndicatorConditions = 16;

// The loops of the alert sounds one indicator's alerts started, one per value.
// The owner ends them: a copy owns none, a move takes them along, and ending
// the owner (or assigning over it) ends those it holds.
class AlertSoundLoops {
public:
    AlertSoundLoops() { ids_.fill(kNoSound); }
    AlertSoundLoops(const AlertSoundLoops&) : AlertSoundLoops() {}
    AlertSoundLoops& operator=(const AlertSoundLoops& o);
    AlertSoundLoops(AlertSoundLoops&& o) noexcept;
    AlertSoundLoops& operator=(AlertSoundLoops&& o) noexcept;
    ~AlertSoundLoops() { endAll(); }

    uint32_t operator[](unsigned i) const { return ids_[i]; }
    // Value i's alert started `soundId` (kNoSound: none).
    void started(unsigned i, uint32_t soundId) { ids_[i] = soundId; }
    // Ends the loop value i's alert started, if any.
    void end(unsigned i);

private:
    void endAll();
    std::array<uint32_t, kMaxIndicatorValues> ids_;
};

struct Indicator;

// The worker's computed state of one indicator, kept by id beside the
// worker's copy of the set (indicators/IndicatorSet.h), never in the
// definition. It stays with the id across versions of the set, whole
// (take); only a definition of another shape starts it afresh. It owns the
// loops of the alert sounds it entered: ending it, or leaving an alert range,
// ends them; a copy owns none.
struct IndicatorRuntime {
    struct TextSlot {
        uint32_t size = 0;     // bytes of the slot, terminator included
        char* text = nullptr;  // first byte of the slot; empty when *text == 0
    };

    // Per-value text storage: one buffer cut into equal slots by init().
    // Copies get their own buffer with the same contents and layout.
    class TextSlots {
    public:
        TextSlots() = default;
        TextSlots(const TextSlots& o);
        TextSlots& operator=(const TextSlots& o);
        TextSlots(TextSlots&& o) noexcept;
        TextSlots& operator=(TextSlots&& o) noexcept;

        TextSlot& operator[](size_t i) { return slots_[i]; }
        const TextSlot& operator[](size_t i) const { return slots_[i]; }
        // `count` slots of `slotSize` bytes, all emptied; unused slots get
        // size 0.
        void resize(unsigned count, unsigned slotSize);
        unsigned count() const { return count_; }
        size_t bytes() const { return buffer_.size(); }

    private:
        void bind();
        std::vector<char> buffer_;
        std::array<TextSlot, kMaxIndicatorValues> slots_{};
        unsigned count_ = 0;
        unsigned slotSize_ = 0;
    };

    struct FilterState {
        float last = 0.0f;
        uint8_t primed = 0;
    };

    // Procedures of the script the runs gave up (bits of `gave_up`).
    static constexpr uint8_t kGaveUpInit = 1;
    static constexpr uint8_t kGaveUpValue = 2;
    static constexpr uint8_t kGaveUpFormat = 4;

    uint32_t value_count = 1;
    uint8_t available = 0;
    // Its script cannot give the value: not loaded yet, failed to load (the
    // definition's script_lost), or its value (or, without one, its text)
    // procedure is gone for good. The rows show no value rather than the raw
    // value of the key.
    uint8_t script_lost = 0;
    uint8_t gave_up = 0;
    std::array<float, kMaxIndicatorValues> values{};
    TextSlots texts;
    std::array<uint8_t, kMaxIndicatorValues> is_text{};
    std::array<uint8_t, kMaxIndicatorValues> hidden{};
    std::array<uint8_t, kMaxIndicatorValues> alert_countdown{};
    std::array<int32_t, kMaxIndicatorValues> alert_range{};
    std::array<float, kMaxIndicatorValues> blink_phase{};
    std::vector<FilterState> filter;
    AlertSoundLoops alert_sound;

    IndicatorRuntime() { alert_range.fill(-1); }
    void setHiddenAll(bool flag);

    // The script's procedures run under the script lock: the forms with its
    // token run under the caller's hold, the others take it (through the
    // port) for the call.

    // A fresh runtime of `def`: available when it has no key, the alert
    // delay counted from the start, then init().
    void start(const Indicator& def, ScriptHeld scripts);
    void start(const Indicator& def);
    // The start of a run: text slots (emptied, or with `keepTexts` kept
    // while their layout fits), filter sizes, script state, and (with
    // `runInitProc`) the script's init procedure.
    void init(const Indicator& def, ScriptHeld scripts, bool keepTexts = false, bool runInitProc = true);
    void init(const Indicator& def, bool keepTexts = false, bool runInitProc = true);
    // The runtime `old` of the record `oldDef` of the same id, taken whole
    // for its new definition `def`; false (nothing taken) when the shape
    // differs (one value or several, another script, so other text slots
    // and procedures): the caller then starts a fresh one. Filtering turned
    // on or given another strength, or other keys, start the filter afresh;
    // other keys also drop the value.
    bool take(IndicatorRuntime&& old, const Indicator& oldDef, const Indicator& def);
    // A kept runtime runs its script's init procedure again when the
    // indicator came into the display or its option values changed.
    static bool initsAgain(const Indicator& oldDef, const Indicator& def);

    // Per-cycle computation. Reads the values from `map`, or from the
    // derived values where the map lacks a key.
    void update(const Indicator& def, const StateMap& map, ScriptHeld scripts);
    void update(const Indicator& def, const StateMap& map);
    void formatValues(const Indicator& def, ScriptHeld scripts);
    // Hide-if conditions and alert ranges.
    void evalHideIf(const Indicator& def);
    void checkAlerts(const Indicator& def, uint32_t tick);

    // The definition's procedures still in force (null: none).
    bool hasValueProc(const Indicator& def) const;
};

// One indicator's definition: where the value comes from, how it is
// converted, filtered and printed, hide-if conditions and alert ranges. The
// worker's computed state lives beside it, by id (IndicatorRuntime). Each
// thread reaches the records of its own copy of the indicator set
// (indicators/IndicatorSet.h).
struct Indicator {
    using TextSlot = IndicatorRuntime::TextSlot;
    using TextSlots = IndicatorRuntime::TextSlots;
    using FilterState = IndicatorRuntime::FilterState;

    // A script's procedures run under the script lock: the caller passes the
    // token of its hold (built-in converters and formatters ignore it).
    using InitProc = std::function<void(ScriptHeld)>;
    using ValueProc = std::function<bool(ScriptHeld, float* out, float in, unsigned index)>;
    using FormatProc = std::function<void(ScriptHeld, char* out, unsigned size, float value, int precision)>;

    // Script option block; defined in indicators/IndicatorOptions.h.
    struct Options;
    struct OptionGroup;

    // op: 0 equal, 1 less, 2 greater, 3 unavailable.
    struct HideIf {
        float value1 = 0.0f;
        float value2 = 0.0f;
        uint32_t dep_id = 0;  // 0: own value
        uint8_t op = 0;
        uint8_t range = 0;
    };

    // op: 0 equal, 1 less, 2 greater.
    struct RangeDep {
        uint8_t op = 1;
        uint8_t between = 0;
        float value1 = 0.0f;
        float value2 = 0.0f;
        uint32_t dep_id = 0;
    };

    // One alert range.
    struct Range {
        uint8_t blink = 0;
        uint8_t blink_parts = 7;
        uint8_t name_color = 0;
        uint8_t value_color = 0;
        uint8_t units_color = 0;
        uint8_t op = 0;
        uint8_t dep_operator = 0;
        int32_t value_index = -1;
        uint8_t between = 0;
        float value1 = 0.0f;
        float value2 = 0.0f;
        uint32_t sound_id = kNoSound;
        int32_t queue_mode = 0;
        uint8_t play_sound = 0;
        std::vector<RangeDep> deps;
    };

    // Its script is not loaded yet or failed to load (registration).
    uint8_t script_lost = 0;
    // Fields, in declaration order.
    InitProc init_proc;
    // Registration only empties it; the overlay window skips an indicator
    // that carries one.
    InitProc second_proc;
    ValueProc value_proc;
    FormatProc format_proc;
    ValueConverter key2_value_proc = nullptr;
    ValueConverter key3_value_proc = nullptr;
    std::shared_ptr<lua_script_t> script;
    std::shared_ptr<Options> options;
    uint32_t group_id = 0;
    uint32_t multiple_value_type = 2;
    int32_t precision = 0;
    float round_scale = 1.0f;
    float round_step = 1.0f;
    int32_t key_index_style = 0;
    uint32_t name_color = 0;
    uint32_t value_color = 0;
    uint32_t units_color = 0;
    uint32_t units = 0;
    uint32_t value_perc_cond = 7;
    float value_mul = 1.0f;
    uint32_t value_filtering = 0;
    float value_filter_alpha = 0.1f;
    uint32_t alert_delay = 0;
    uint8_t hide_if_multi_cond_operator = 0;
    uint8_t shown = 0;
    uint8_t in_osd = 1;
    uint8_t in_log = 1;
    uint8_t multi_value = 0;
    uint8_t rounding = 0;
    uint8_t value_mul_enabled = 0;
    uint8_t abs_value = 0;
    uint8_t has_osd_name = 0;
    uint8_t has_osd_units = 0;
    uint8_t custom = 0;
    uint8_t no_key = 0;
    uint8_t state_name_indexed = 0;
    uint8_t hide_if_unavailable = 0;
    std::vector<HideIf> hide_if;
    std::vector<Range> alert_ranges;
    std::string name;
    std::string hash;
    std::string key;
    std::string key2;
    std::string key3;
    std::string osd_name;
    std::string osd_units;
    std::string folder;
    std::string state_name;
    // Where the value of each key (key, key2, key3) and value counter is
    // found: the derived value of that name and the key's handle in
    // liveKeyBindings(), both taken by setKeys.
    static constexpr unsigned kKeyCounters = kMaxIndicatorValues + 1;
    struct KeySources {
        uint64_t table = 0;  // the binding table of `binding`
        std::array<std::array<uint32_t, kKeyCounters>, 3> binding{};
        std::array<std::array<int8_t, kKeyCounters>, 3> derived{};
    };
    KeySources sources;

    // Empty key, units 0, precision -1: formatInteger, no_key, available.
    Indicator();
    // Formatter null: formatInteger for precision -1, else formatFixed.
    Indicator(const std::string& key, uint32_t units, int precision, ValueFormatter formatter,
              ValueConverter valueProc, const std::string& key2 = {},
              ValueConverter key2Proc = nullptr, const std::string& key3 = {},
              ValueConverter key3Proc = nullptr);
    // Always formatFixed; no key3 converter.
    Indicator(const std::string& key, uint32_t units, int precision, ValueConverter valueProc,
              const std::string& key2 = {}, ValueConverter key2Proc = nullptr,
              const std::string& key3 = {});

    Indicator(const Indicator&) = default;
    Indicator& operator=(const Indicator&) = default;
    Indicator(Indicator&&) noexcept = default;
    Indicator& operator=(Indicator&&) noexcept = default;
    ~Indicator() = default;

    // Setters.
    void setKeys(const std::string& key, const std::string& key2, const std::string& key3);
    void setStateName(const std::string& name);
    void setPrecision(unsigned p);
    void setMultiplier(float x, bool on);
    void setFiltering(bool on, float alpha);
    void setAlertDelay(uint8_t ticks);

    // Slot size of one value: 24 bytes with a script, else 16.
    unsigned textSlotSize() const { return script ? 24u : 16u; }
    // Value slots (and filter entries) of a key with "%d", else 1.
    unsigned valueSlots() const { return multi_value ? kMaxIndicatorValues : 1u; }

private:
    void applyPrecision(int precision);
};
