#include "indicators/Indicator.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/Log.h"
#include "core/StateMap.h"
#include "core/Status.h"
#include "core/Util.h"
#include "indicators/IndicatorDetail.h"
#include "indicators/IndicatorOptions.h"
#include "indicators/IndicatorPorts.h"
#include "indicators/Option.h"
#include "indicators/ShownText.h"

// ---------------------------------------------------------------------------
// Formatters

namespace {
// Copies at most size - 1 bytes and terminates, as snprintf cuts.
void putCut(char* out, unsigned size, const char* text, size_t n) {
    if (n > size - 1) n = size - 1;
    std::memcpy(out, text, n);
    out[n] = 0;
}
// The code point of a well-formed sequence of `len` (2 to 4) bytes.
uint32_t codePoint(const unsigned char* s, size_t len) {
    uint32_t cp = s[0] & (0x7Fu >> len);
    for (size_t i = 1; i < len; ++i) cp = (cp << 6) | (s[i] & 0x3Fu);
    return cp;
}
// Combining marks kept on one character; more would pile up over the rows.
constexpr unsigned kMarksPerCharacter = 4;
}  // namespace

void copyOverlayText(char* dst, size_t size, const char* text, size_t len) {
    if (size == 0) return;
    static const char kOpen[] = "\xE2\x80\xB9";         // U+2039
    static const char kClose[] = "\xE2\x80\xBA";        // U+203A
    static const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t n = 0;
    // Marks on the last character drawn that is no mark; replaced
    // characters in between do not start a new count. Marks before any
    // character would stack on what precedes the text: they are left out.
    unsigned marks = 0;
    bool based = false;
    // Left-out marks take input and give nothing: the walk stops at what a
    // slot can use.
    const size_t end = std::min(len, size * kOverlayTextReadFactor);
    for (size_t i = 0; i < end;) {
        const unsigned c = bytes[i];
        const char* piece = text + i;
        size_t pieceLen = 1;
        size_t used = 1;
        bool base = true;
        if (c == '<') {
            piece = kOpen;
            pieceLen = 3;
        } else if (c == '>') {
            piece = kClose;
            pieceLen = 3;
        } else if (c < 0x20 || c == 0x7F) {
            // Line feeds and the like would break the row.
            piece = kReplacement;
            pieceLen = 3;
            base = false;
        } else if (c >= 0x80) {
            size_t bad = 0;
            pieceLen = used = Util::utf8SequenceLength(bytes + i, len - i, &bad);
            const uint32_t cp = used == 0 ? 0 : codePoint(bytes + i, used);
            // Malformed bytes, the C1 controls (U+0080 to U+009F), the
            // characters that are not drawn and those drawn over their
            // neighbours.
            if (used == 0 || cp < 0xA0 || isHiddenCharacter(cp) || isWideGlyph(cp)) {
                piece = kReplacement;
                pieceLen = 3;
                used = used == 0 ? bad : used;
                base = false;
            } else if (isCombiningMark(cp)) {
                if (!based || ++marks > kMarksPerCharacter) {
                    i += used;  // left out
                    continue;
                }
                base = false;
            }
        }
        if (base) {
            based = true;
            marks = 0;
        }
        if (n + pieceLen > size - 1) break;
        std::memcpy(dst + n, piece, pieceLen);
        n += pieceLen;
        i += used;
    }
    dst[n] = '\0';
}

void formatFixed(char* out, unsigned size, float value, int precision) {
    if (!out || size == 0) return;
    char buf[kFixedTextMax];
    putCut(out, size, buf, writeFixed(buf, static_cast<double>(value), precision));
}

void formatInteger(char* out, unsigned size, float value, int) {
    if (!out || size == 0) return;
    int32_t n = INT32_MIN;
    if (value >= -2147483648.0f && value < 2147483648.0f) n = static_cast<int32_t>(value);
    char buf[16];
    putCut(out, size, buf, static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, n).ptr - buf));
}

namespace {
// A built-in formatter or converter as a procedure: it runs under no lock.
Indicator::FormatProc asProc(ValueFormatter f) {
    return [f](ScriptHeld, char* out, unsigned size, float value, int precision) { f(out, size, value, precision); };
}
Indicator::ValueProc asProc(ValueConverter f) {
    return [f](ScriptHeld, float* out, float in, unsigned index) { return f(out, in, index); };
}
}  // namespace

// ---------------------------------------------------------------------------
// Text slots

void IndicatorRuntime::TextSlots::bind() {
    for (unsigned i = 0; i < kMaxIndicatorValues; ++i) {
        if (i < count_) {
            slots_[i].size = slotSize_;
            slots_[i].text = buffer_.data() + size_t(i) * slotSize_;
        } else {
            slots_[i] = TextSlot{};
        }
    }
}

IndicatorRuntime::TextSlots::TextSlots(const TextSlots& o)
    : buffer_(o.buffer_), count_(o.count_), slotSize_(o.slotSize_) {
    bind();
}

IndicatorRuntime::TextSlots& IndicatorRuntime::TextSlots::operator=(const TextSlots& o) {
    if (this != &o) {
        buffer_ = o.buffer_;
        count_ = o.count_;
        slotSize_ = o.slotSize_;
        bind();
    }
    return *this;
}

// A moved vector keeps its heap block, so the slot pointers stay valid.
IndicatorRuntime::TextSlots::TextSlots(TextSlots&& o) noexcept
    : buffer_(std::move(o.buffer_)), slots_(o.slots_), count_(o.count_), slotSize_(o.slotSize_) {
    o.count_ = 0;
    o.slotSize_ = 0;
    o.bind();
}

IndicatorRuntime::TextSlots& IndicatorRuntime::TextSlots::operator=(TextSlots&& o) noexcept {
    if (this != &o) {
        buffer_ = std::move(o.buffer_);
        count_ = o.count_;
        slotSize_ = o.slotSize_;
        bind();
        o.buffer_.clear();
        o.count_ = 0;
        o.slotSize_ = 0;
        o.bind();
    }
    return *this;
}

void IndicatorRuntime::TextSlots::resize(unsigned count, unsigned slotSize) {
    count = std::min(count, kMaxIndicatorValues);
    buffer_.assign(size_t(count) * slotSize, '\0');
    count_ = count;
    slotSize_ = slotSize;
    bind();
}

// ---------------------------------------------------------------------------
// Runtime

AlertSoundLoops& AlertSoundLoops::operator=(const AlertSoundLoops& o) {
    if (this != &o) endAll();
    return *this;
}

AlertSoundLoops::AlertSoundLoops(AlertSoundLoops&& o) noexcept : ids_(o.ids_) { o.ids_.fill(kNoSound); }

AlertSoundLoops& AlertSoundLoops::operator=(AlertSoundLoops&& o) noexcept {
    if (this == &o) return *this;
    endAll();
    ids_ = o.ids_;
    o.ids_.fill(kNoSound);
    return *this;
}

void AlertSoundLoops::end(unsigned i) { endAlertSoundLoop(std::exchange(ids_[i], kNoSound)); }

void AlertSoundLoops::endAll() {
    for (unsigned i = 0; i < kMaxIndicatorValues; ++i)
        if (ids_[i] != kNoSound) end(i);
}

void IndicatorRuntime::setHiddenAll(bool flag) { hidden.fill(flag ? 1 : 0); }

bool IndicatorRuntime::take(IndicatorRuntime&& old, const Indicator& oldDef, const Indicator& def) {
    if (oldDef.multi_value != def.multi_value || oldDef.script != def.script) return false;
    *this = std::move(old);
    if (oldDef.key != def.key || oldDef.key2 != def.key2 || oldDef.key3 != def.key3) {
        for (FilterState& f : filter) f.primed = 0;
        value_count = 1;
        values[0] = 0.0f;
        available = def.no_key;
    } else if (def.value_filtering &&
               (!oldDef.value_filtering || oldDef.value_filter_alpha != def.value_filter_alpha)) {
        for (FilterState& f : filter) f.primed = 0;
    }
    // What the runs gave up of this script stays given up (gave_up).
    // An alert range gone or given another sound ends the loop it started.
    for (unsigned i = 0; i < kMaxIndicatorValues; ++i) {
        const int32_t k = alert_range[i];
        if (k < 0) continue;
        if (static_cast<size_t>(k) >= def.alert_ranges.size()) {
            alert_range[i] = -1;
            alert_sound.end(i);
        } else if (def.alert_ranges[static_cast<size_t>(k)].sound_id != alert_sound[i]) {
            alert_sound.end(i);
        }
    }
    return true;
}

bool IndicatorRuntime::initsAgain(const Indicator& oldDef, const Indicator& def) {
    return (def.shown && !oldDef.shown) || !sameOptionValues(oldDef.options.get(), def.options.get());
}

bool IndicatorRuntime::hasValueProc(const Indicator& def) const {
    return def.value_proc && !(gave_up & kGaveUpValue);
}

// ---------------------------------------------------------------------------
// Construction and setters

Indicator::Indicator() : Indicator(std::string(), 0, -1, nullptr, nullptr) {}

Indicator::Indicator(const std::string& key_, uint32_t units_, int precision_,
                     ValueFormatter formatter, ValueConverter valueProc,
                     const std::string& key2_, ValueConverter key2Proc,
                     const std::string& key3_, ValueConverter key3Proc) {
    units = units_;
    if (valueProc) value_proc = asProc(valueProc);
    format_proc = asProc(formatter ? formatter : precision_ == -1 ? formatInteger : formatFixed);
    key2_value_proc = key2Proc;
    key3_value_proc = key3Proc;
    setKeys(key_, key2_, key3_);
    applyPrecision(precision_);
}

Indicator::Indicator(const std::string& key_, uint32_t units_, int precision_,
                     ValueConverter valueProc, const std::string& key2_,
                     ValueConverter key2Proc, const std::string& key3_)
    : Indicator(key_, units_, precision_, formatFixed, valueProc, key2_, key2Proc, key3_,
                nullptr) {}

void Indicator::applyPrecision(int p) {
    if (p >= 0) {
        rounding = 1;
        precision = p;
        round_scale = static_cast<float>(std::pow(10.0, p));
        round_step = 1.0f / round_scale;
    } else {
        rounding = 0;
        precision = 0;
        round_scale = 1.0f;
        round_step = 1.0f;
    }
}

void Indicator::setKeys(const std::string& k, const std::string& k2, const std::string& k3) {
    key = k;
    sanitizeFormatString(key);
    key2 = k2;
    key3 = k3;
    const size_t pos = key.find("%d");
    if (pos != std::string::npos) {
        multi_value = 1;
        multiple_value_type = 0;
        key_index_style = keyIndexStyleOf(key);
    } else {
        multi_value = 0;
        multiple_value_type = 2;
        key_index_style = 0;
    }
    value_filter_alpha = std::clamp(value_filter_alpha, 0.001f, 1.0f);
    no_key = key.empty() ? 1 : 0;
    // Bound here, on whichever thread sets the keys; the update only reads
    // through the handles.
    KeyBindings& table = liveKeyBindings();
    sources.table = table.id();
    bool full = false;
    const std::string* keys[3] = {&key, &key2, &key3};
    for (size_t i = 0; i < 3; ++i) {
        const int style = keyIndexStyleOf(*keys[i]);
        for (unsigned c = 0; c < kKeyCounters; ++c) {
            char name[kKeyTextSize];
            const std::string_view text(name, buildIndexedKey(name, *keys[i], style, c));
            sources.derived[i][c] = static_cast<int8_t>(derivedKeyOf(text));
            uint32_t b = StateMap::kNoBinding;
            if (!keys[i]->empty()) {
                b = table.bind(text);
                full = full || b == StateMap::kNoBinding;
            }
            sources.binding[i][c] = b;
        }
    }
    if (full)
        logPrintf("ERROR: Indicator: %zu state keys are bound already; a value of \"%s\" stays N/A\n",
                  StateMap::kMaxBindings, key.c_str());
}

void Indicator::setStateName(const std::string& n) {
    std::string s = n;
    state_name_indexed = sanitizeFormatString(s) ? 1 : 0;
    state_name = std::move(s);
}

void Indicator::setPrecision(unsigned p) {
    if (!rounding) return;
    precision = static_cast<int32_t>(p);
    round_scale = static_cast<float>(std::pow(10.0, static_cast<double>(p)));
    round_step = 1.0f / round_scale;
}

void Indicator::setMultiplier(float x, bool on) {
    value_mul_enabled = on ? 1 : 0;
    value_mul = on ? x : 1.0f;
}

void Indicator::setFiltering(bool on, float alpha) {
    value_filtering = on ? 1 : 0;
    // NaN compares false both ways; take the lower bound for it.
    value_filter_alpha = std::isnan(alpha) ? 0.001f : std::clamp(alpha, 0.001f, 1.0f);
}

void Indicator::setAlertDelay(uint8_t ticks) { alert_delay = ticks; }

// ---------------------------------------------------------------------------
// Per-cycle update

namespace {

// Number of values an indicator reads and owns: a key without "%d" has one
// slot and one filter entry whatever its multi-value style says.
unsigned valuesToRead(const Indicator& ind) {
    return (ind.multi_value && ind.multiple_value_type != 2) ? kMaxIndicatorValues : 1u;
}

}  // namespace

void IndicatorRuntime::start(const Indicator& def) {
    const Hold<LockRank::Script> scripts(indicatorPorts.scriptLock());
    start(def, scripts);
}

void IndicatorRuntime::start(const Indicator& def, ScriptHeld scripts) {
    available = def.no_key;
    alert_countdown.fill(static_cast<uint8_t>(def.alert_delay));
    init(def, scripts);
}

void IndicatorRuntime::init(const Indicator& def, bool keepTexts, bool runInitProc) {
    const Hold<LockRank::Script> scripts(indicatorPorts.scriptLock());
    init(def, scripts, keepTexts, runInitProc);
}

void IndicatorRuntime::init(const Indicator& def, ScriptHeld scripts, bool keepTexts, bool runInitProc) {
    const bool fits = texts.count() == def.valueSlots() && texts[0].size == def.textSlotSize();
    if (def.shown && !(keepTexts && fits)) texts.resize(def.valueSlots(), def.textSlotSize());
    // The slots already there keep their state (copied, not resized: g++ 12
    // takes the resize for an overflow).
    if (filter.size() != def.valueSlots()) {
        std::vector<FilterState> slots(def.valueSlots());
        std::copy_n(filter.begin(), std::min(filter.size(), slots.size()), slots.begin());
        filter.swap(slots);
    }
    script_lost = def.script_lost || (gave_up & kGaveUpValue) ||
                  ((gave_up & kGaveUpFormat) && !hasValueProc(def));
    if (runInitProc && def.init_proc && !(gave_up & kGaveUpInit)) {
        try {
            def.init_proc(scripts);
        } catch (const script::error&) {
            gave_up |= kGaveUpInit;
        }
    }
}

namespace {

// Slots are sized by init(); an indicator updated before it (or after its
// script changed) gets them here, once.
void fitTextSlots(const Indicator& def, IndicatorRuntime& ind) {
    const unsigned slotSize = def.textSlotSize();
    const unsigned slotsNeeded = def.valueSlots();
    if (ind.texts.count() < slotsNeeded || ind.texts[0].size != slotSize) ind.texts.resize(slotsNeeded, slotSize);
}

// A script that cannot give the value: no value, no text.
void showLost(IndicatorRuntime& ind) {
    ind.values[0] = 0.0f;
    ind.texts[0].text[0] = '\0';
    ind.available = 0;
    ind.value_count = 1;
}

// The value procedure gave up for good.
void giveUpValue(const Indicator& def, IndicatorRuntime& ind) {
    if (!def.script) return;
    ind.gave_up |= IndicatorRuntime::kGaveUpValue;
    ind.script_lost = 1;
}

// A line with no key: its value procedure's text, if any.
void updateKeyless(const Indicator& def, IndicatorRuntime& ind, ScriptHeld scripts) {
    ind.texts[0].text[0] = '\0';
    ind.is_text[0] = 1;
    if (ind.hasValueProc(def)) {
        try {
            ind.available = def.value_proc(scripts, &ind.values[0], 0.0f, 0) ? 1 : 0;
        } catch (const script::error&) {
            giveUpValue(def, ind);
            ind.available = 0;
        }
        // A scripted line that gave no text has no value to show.
        if (ind.texts[0].text[0] == '\0') ind.available = 0;
    }
    ind.value_count = 1;
}

// Which key is read (key, key2, key3) and the converter in force: the value
// procedure, or a fallback key's plain converter once that key was chosen.
struct KeyWalk {
    const std::string* key = nullptr;
    unsigned which = 0;  // index of key in sources
    int style = 0;
    unsigned counter = 0;
    bool triedKey2 = false;
    bool triedKey3 = false;
    const Indicator::ValueProc* procConv = nullptr;
    ValueConverter plainConv = nullptr;
    const Hold<LockRank::Script>* scripts = nullptr;  // the token procConv runs with
};

// Moves the walk to the next fallback key; false when none is left.
bool nextFallbackKey(const Indicator& ind, KeyWalk& walk) {
    const std::string* key = nullptr;
    ValueConverter conv = nullptr;
    if (!walk.triedKey2 && !ind.key2.empty()) {
        walk.triedKey2 = true;
        key = &ind.key2;
        walk.which = 1;
        conv = ind.key2_value_proc;
    } else if (!walk.triedKey3 && !ind.key3.empty()) {
        walk.triedKey3 = true;
        key = &ind.key3;
        walk.which = 2;
        conv = ind.key3_value_proc;
    } else {
        return false;
    }
    walk.key = key;
    walk.style = keyIndexStyleOf(*key);
    walk.counter = 0;
    if (conv) {
        walk.plainConv = conv;
        walk.procConv = nullptr;
    }
    return true;
}

// Where the value of the walk's counter is: the map entry (it), else a
// derived value (derivedSlot, when `derived`).
struct Source {
    StateMap::const_iterator it;
    int derivedSlot = kNoDerived;
    bool derived = false;
    bool found = false;
};

// Bound keys are found without a lookup (an unbound one is not found); a
// map of another table is searched.
Source findSource(const Indicator& ind, const StateMap& map, const KeyWalk& walk, bool bound) {
    Source src{map.end()};
    const unsigned c = walk.counter;
    if (c < Indicator::kKeyCounters) {
        src.derivedSlot = ind.sources.derived[walk.which][c];
        if (bound) src.it = map.findBound(ind.sources.binding[walk.which][c]);
    }
    if (!bound || c >= Indicator::kKeyCounters) {
        char keyText[kKeyTextSize];
        const size_t len = buildIndexedKey(keyText, *walk.key, walk.style, c);
        const std::string_view name(keyText, len);
        src.it = map.find(name);
        if (c >= Indicator::kKeyCounters) src.derivedSlot = derivedKeyOf(name);
    }
    src.derived = src.it == map.end() && derivedValues.known(static_cast<size_t>(src.derivedSlot));
    src.found = src.it != map.end() || src.derived;
    return src;
}

// Multiplier, rounding, absolute value and filter on value v.
void shapeValue(const Indicator& def, IndicatorRuntime& ind, unsigned v) {
    ind.is_text[v] = 0;
    float y = def.value_mul * ind.values[v];
    if (def.rounding) {
        y = static_cast<float>(std::round(static_cast<double>(y) * def.round_scale) *
                               static_cast<double>(def.round_step));
    }
    if (y == 0.0f) y = 0.0f;
    ind.values[v] = y;
    if (def.abs_value) {
        y = std::fabs(y);
        ind.values[v] = y;
    }
    if (def.value_filtering && v < ind.filter.size()) {
        Indicator::FilterState& f = ind.filter[v];
        if (f.primed) {
            y = f.last + (y - f.last) * def.value_filter_alpha;
        } else {
            f.primed = 1;
        }
        f.last = y;
        ind.values[v] = y;
    }
}

// What reading value v gave.
enum class Read { Number, Text, Failed };

// Reads value v from its source through the converter in force, or as the
// number of the source (a source that is no whole number shows as text).
Read readValue(const Indicator& def, IndicatorRuntime& ind, const StateMap& map, const KeyWalk& walk,
               const Source& src, unsigned v) {
    // Numbers are read once: a map entry's at its first reading this cycle,
    // a derived value's when it was set.
    bool whole = true;
    float parsed = 0.0f;
    LiveValue live;
    if (!src.derived) {
        parsed = map.numberAt(src.it, whole);
        live.text = &src.it->second;
    } else {
        parsed = derivedValues.number(static_cast<size_t>(src.derivedSlot));
        whole = derivedValues.wholeNumber(static_cast<size_t>(src.derivedSlot));
        live.text = derivedValues.entryText(static_cast<size_t>(src.derivedSlot));
        live.derived = src.derivedSlot;
    }
    Indicator::TextSlot& slot = ind.texts[v];
    slot.text[0] = '\0';

    if (walk.procConv || walk.plainConv) {
        bool ok = false;
        try {
            ok = walk.plainConv ? walk.plainConv(&ind.values[v], parsed, v)
                                : (*walk.procConv)(*walk.scripts, &ind.values[v], parsed, v);
        } catch (const script::error&) {
            giveUpValue(def, ind);
            ok = false;
        }
        ind.available = ok ? 1 : 0;
        if (!ok) return Read::Failed;
        if (slot.text[0] != '\0') {
            ind.is_text[v] = 1;
            return Read::Text;
        }
        return Read::Number;
    }
    ind.values[v] = parsed;
    ind.available = 1;
    if (whole) return Read::Number;
    char derivedText[kDerivedTextMax];
    const std::string_view text = liveValueText(live, derivedText);
    copyOverlayText(slot.text, slot.size, text.data(), text.size());
    ind.is_text[v] = 1;
    return Read::Text;
}

// Reads the values of the keys, falling back to key2 and key3 when the
// first value is not found.
void readValues(const Indicator& def, IndicatorRuntime& ind, const StateMap& map, ScriptHeld scripts) {
    KeyWalk walk;
    walk.scripts = &scripts;
    walk.key = &def.key;
    walk.style = def.key_index_style;
    walk.procConv = ind.hasValueProc(def) ? &def.value_proc : nullptr;
    const bool bound = def.sources.table == map.bindingTable();
    const unsigned n = valuesToRead(def);
    unsigned v = 0;
    while (v < n) {
        const Source src = findSource(def, map, walk, bound);
        if (!src.found && v == 0) {
            if (walk.counter == 0 && walk.style == -1) {
                walk.counter = 1;
                continue;
            }
            if (nextFallbackKey(def, walk)) continue;
        }
        if (!src.found) {
            ind.values[v] = 0.0f;
            ind.texts[v].text[0] = '\0';
            if (v == 0) {
                ind.available = 0;
                ind.value_count = 1;
            } else {
                ind.value_count = v;
            }
            return;
        }
        const Read read = readValue(def, ind, map, walk, src, v);
        if (read == Read::Failed) {
            ind.value_count = 1;
            return;
        }
        if (read == Read::Number) shapeValue(def, ind, v);
        ++v;
        ++walk.counter;
    }
    ind.value_count = n;
}

// Prints the values; a script's format procedure that fails gives way to
// the fixed format for good.
void formatAll(const Indicator& def, IndicatorRuntime& ind, ScriptHeld scripts) {
    try {
        ind.formatValues(def, scripts);
    } catch (const script::error&) {
        if (def.script) {
            ind.gave_up |= IndicatorRuntime::kGaveUpFormat;
            if (!ind.hasValueProc(def)) ind.script_lost = 1;
        }
        ind.available = 0;
    }
}

}  // namespace

void IndicatorRuntime::update(const Indicator& def, const StateMap& map) {
    const Hold<LockRank::Script> scripts(indicatorPorts.scriptLock());
    update(def, map, scripts);
}

void IndicatorRuntime::update(const Indicator& def, const StateMap& map, ScriptHeld scripts) {
    fitTextSlots(def, *this);
    if (script_lost) {
        showLost(*this);
    } else if (def.no_key) {
        updateKeyless(def, *this, scripts);
    } else {
        readValues(def, *this, map, scripts);
        formatAll(def, *this, scripts);
    }
    evalHideIf(def);
}

void IndicatorRuntime::formatValues(const Indicator& def, ScriptHeld scripts) {
    const unsigned count = std::min<unsigned>(value_count, texts.count());
    if (count == 0) return;
    // A format procedure given up (or none) prints the fixed format.
    const bool own = def.format_proc && !(gave_up & kGaveUpFormat);
    auto print = [this, &def, own, &scripts](unsigned i, float x) {
        if (own)
            def.format_proc(scripts, texts[i].text, texts[i].size, x, def.precision);
        else
            formatFixed(texts[i].text, texts[i].size, x, def.precision);
    };
    auto printAll = [&]() {
        for (unsigned i = 0; i < count; ++i)
            if (texts[i].text[0] == '\0') print(i, values[i]);
    };
    auto printOne = [&](float x) {
        print(0, x);
        values[0] = x;
        value_count = 1;
    };
    auto sum = [&]() {
        float s = 0.0f;
        for (unsigned i = 0; i < count; ++i) s += values[i];
        return s;
    };
    auto agree = [&](float& hi) {
        float lo = values[0];
        hi = values[0];
        for (unsigned i = 1; i < count; ++i) {
            lo = std::min(lo, values[i]);
            hi = std::max(hi, values[i]);
        }
        const float r = static_cast<float>(lo / (hi + 0.00001f));
        return !(1.0f - static_cast<float>(def.value_perc_cond) * 0.01f > std::fabs(r));
    };

    switch (def.multiple_value_type) {
        case 0:
            printAll();
            break;
        case 2:
            if (texts[0].text[0] == '\0') print(0, values[0]);
            value_count = 1;
            break;
        case 3:
            printOne(sum() / static_cast<float>(count));
            break;
        case 4:
            printOne(sum());
            break;
        case 6:
            printOne(*std::min_element(values.begin(), values.begin() + count));
            break;
        case 7:
            printOne(*std::max_element(values.begin(), values.begin() + count));
            break;
        case 1: {
            float hi = 0.0f;
            if (agree(hi))
                printOne(hi);
            else
                printAll();
            break;
        }
        case 5: {
            float hi = 0.0f;
            if (agree(hi))
                printOne(sum());
            else
                printAll();
            break;
        }
        default:
            break;
    }
}
