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

void Indicator::takeRuntime(Indicator& old) {
    if (old.multi_value != multi_value || old.script != script) return;
    static_cast<IndicatorRuntime&>(*this) = std::move(static_cast<IndicatorRuntime&>(old));
    // What the runs gave up of this script stays given up.
    if (gave_up & kGaveUpInit) init_proc = nullptr;
    if (gave_up & kGaveUpValue) value_proc = nullptr;
    if (gave_up & kGaveUpFormat) format_proc = formatFixed;
    // An alert range gone or given another sound ends the loop it started.
    for (unsigned i = 0; i < kMaxIndicatorValues; ++i) {
        const int32_t k = alert_range[i];
        if (k < 0) continue;
        if (static_cast<size_t>(k) >= alert_ranges.size()) {
            alert_range[i] = -1;
            alert_sound.end(i);
        } else if (alert_ranges[static_cast<size_t>(k)].sound_id != alert_sound[i]) {
            alert_sound.end(i);
        }
    }
}

// ---------------------------------------------------------------------------
// Construction and setters

Indicator::Indicator() : Indicator(std::string(), 0, -1, nullptr, nullptr) {}

Indicator::Indicator(const std::string& key_, uint32_t units_, int precision_,
                     ValueFormatter formatter, ValueConverter valueProc,
                     const std::string& key2_, ValueConverter key2Proc,
                     const std::string& key3_, ValueConverter key3Proc) {
    units = units_;
    if (valueProc) value_proc = valueProc;
    if (formatter)
        format_proc = formatter;
    else
        format_proc = precision_ == -1 ? formatInteger : formatFixed;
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
    size_t entries = 1;
    if (pos != std::string::npos) {
        multi_value = 1;
        multiple_value_type = 0;
        key_index_style = keyIndexStyleOf(key);
        entries = kMaxIndicatorValues;
    } else {
        multi_value = 0;
        multiple_value_type = 2;
        key_index_style = 0;
    }
    // The slots already there keep their state (copied, not resized: g++ 12
    // takes the resize for an overflow).
    std::vector<FilterState> slots(entries);
    std::copy_n(filter.begin(), std::min(filter.size(), slots.size()), slots.begin());
    filter.swap(slots);
    value_filter_alpha = std::clamp(value_filter_alpha, 0.001f, 1.0f);
    if (value_filtering)
        for (auto& f : filter) f.primed = 0;
    value_count = 1;
    values[0] = 0.0f;
    available = no_key = key.empty() ? 1 : 0;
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
    if (on)
        for (auto& f : filter) f.primed = 0;
}

void Indicator::setAlertDelay(uint8_t ticks) {
    alert_delay = ticks;
    alert_countdown.fill(ticks);
    blink_phase.fill(0.0f);
}

// ---------------------------------------------------------------------------
// Per-cycle update

namespace {

// Number of values an indicator reads and owns: a key without "%d" has one
// slot and one filter entry whatever its multi-value style says.
unsigned valuesToRead(const Indicator& ind) {
    return (ind.multi_value && ind.multiple_value_type != 2) ? kMaxIndicatorValues : 1u;
}

}  // namespace

void Indicator::init() {
    if (shown) {
        const unsigned s = textSlotSize();
        texts.resize(multi_value ? kMaxIndicatorValues : 1u, s);
    }
    if (init_proc) {
        try {
            init_proc();
        } catch (const script::error&) {
            init_proc = nullptr;
            gave_up |= kGaveUpInit;
        }
    }
}

void Indicator::update(const StateMap& map) {
    // Slots are sized by init(); an indicator updated before it (or after
    // its script changed) gets them here, once.
    const unsigned slotSize = textSlotSize();
    const unsigned slotsNeeded = multi_value ? kMaxIndicatorValues : 1u;
    if (texts.count() < slotsNeeded || texts[0].size != slotSize) texts.resize(slotsNeeded, slotSize);

    if (script_lost) {
        values[0] = 0.0f;
        texts[0].text[0] = '\0';
        available = 0;
        value_count = 1;
        evalHideIf();
        return;
    }
    if (no_key) {
        texts[0].text[0] = '\0';
        is_text[0] = 1;
        if (value_proc) {
            try {
                available = value_proc(&values[0], 0.0f, 0) ? 1 : 0;
            } catch (const script::error&) {
                if (script) {
                    value_proc = nullptr;
                    gave_up |= kGaveUpValue;
                    script_lost = 1;
                }
                available = 0;
            }
            // A scripted line that gave no text has no value to show.
            if (texts[0].text[0] == '\0') available = 0;
        }
        value_count = 1;
        evalHideIf();
        return;
    }

    // The converter in force: the value procedure, or a fallback key's plain
    // converter once that key was chosen.
    const ValueProc* procConv = value_proc ? &value_proc : nullptr;
    ValueConverter plainConv = nullptr;

    const unsigned n = valuesToRead(*this);
    const std::string* currentKey = &key;
    unsigned which = 0;  // index of currentKey in sources
    // Bound keys are found without a lookup (an unbound one is not found);
    // a map of another table is searched.
    const bool bound = sources.table == map.bindingTable();
    int style = key_index_style;
    bool triedKey2 = false, triedKey3 = false;
    unsigned c = 0;
    unsigned v = 0;
    char keyText[kKeyTextSize];
    bool stopped = false;

    while (v < n) {
        StateMap::const_iterator it = map.end();
        int derivedSlot = kNoDerived;
        if (c < kKeyCounters) {
            derivedSlot = sources.derived[which][c];
            if (bound) it = map.findBound(sources.binding[which][c]);
        }
        if (!bound || c >= kKeyCounters) {
            const size_t len = buildIndexedKey(keyText, *currentKey, style, c);
            const std::string_view name(keyText, len);
            it = map.find(name);
            if (c >= kKeyCounters) derivedSlot = derivedKeyOf(name);
        }
        const bool derived = it == map.end() && derivedValues.known(static_cast<size_t>(derivedSlot));
        const bool found = it != map.end() || derived;
        if (!found && v == 0) {
            if (c == 0 && style == -1) {
                c = 1;
                continue;
            }
            if (!triedKey2 && !key2.empty()) {
                triedKey2 = true;
                currentKey = &key2;
                which = 1;
                style = keyIndexStyleOf(key2);
                c = 0;
                if (key2_value_proc) {
                    plainConv = key2_value_proc;
                    procConv = nullptr;
                }
                continue;
            }
            if (!triedKey3 && !key3.empty()) {
                triedKey3 = true;
                currentKey = &key3;
                which = 2;
                style = keyIndexStyleOf(key3);
                c = 0;
                if (key3_value_proc) {
                    plainConv = key3_value_proc;
                    procConv = nullptr;
                }
                continue;
            }
        }
        if (!found) {
            values[v] = 0.0f;
            texts[v].text[0] = '\0';
            if (v == 0) {
                available = 0;
                value_count = 1;
            } else {
                value_count = v;
            }
            stopped = true;
            break;
        }

        // Numbers are read once: a map entry's at its first reading this
        // cycle, a derived value's when it was set.
        bool whole = true;
        float parsed = 0.0f;
        LiveValue live;
        if (!derived) {
            parsed = map.numberAt(it, whole);
            live.text = &it->second;
        } else {
            parsed = derivedValues.number(static_cast<size_t>(derivedSlot));
            whole = derivedValues.wholeNumber(static_cast<size_t>(derivedSlot));
            live.text = derivedValues.entryText(static_cast<size_t>(derivedSlot));
            live.derived = derivedSlot;
        }
        TextSlot& slot = texts[v];
        slot.text[0] = '\0';

        if (procConv || plainConv) {
            bool ok = false;
            try {
                ok = plainConv ? plainConv(&values[v], parsed, v) : (*procConv)(&values[v], parsed, v);
            } catch (const script::error&) {
                if (script) {
                    value_proc = nullptr;
                    gave_up |= kGaveUpValue;
                    script_lost = 1;
                }
                ok = false;
            }
            available = ok ? 1 : 0;
            if (!ok) {
                value_count = 1;
                stopped = true;
                break;
            }
            if (slot.text[0] != '\0') {
                is_text[v] = 1;
                ++v;
                ++c;
                continue;
            }
        } else {
            values[v] = parsed;
            available = 1;
            if (!whole) {
                char derivedText[kDerivedTextMax];
                const std::string_view text = liveValueText(live, derivedText);
                copyOverlayText(slot.text, slot.size, text.data(), text.size());
                is_text[v] = 1;
                ++v;
                ++c;
                continue;
            }
        }

        is_text[v] = 0;
        float y = value_mul * values[v];
        if (rounding) {
            y = static_cast<float>(std::round(static_cast<double>(y) * round_scale) *
                                   static_cast<double>(round_step));
        }
        if (y == 0.0f) y = 0.0f;
        values[v] = y;
        if (abs_value) {
            y = std::fabs(y);
            values[v] = y;
        }
        if (value_filtering && v < filter.size()) {
            FilterState& f = filter[v];
            if (f.primed) {
                y = f.last + (y - f.last) * value_filter_alpha;
            } else {
                f.primed = 1;
            }
            f.last = y;
            values[v] = y;
        }
        ++v;
        ++c;
    }
    if (!stopped) value_count = n;

    if (!format_proc) format_proc = formatFixed;
    try {
        formatValues();
    } catch (const script::error&) {
        if (script) {
            format_proc = formatFixed;
            gave_up |= kGaveUpFormat;
            if (!value_proc) script_lost = 1;
        }
        available = 0;
    }
    evalHideIf();
}

void Indicator::formatValues() {
    const unsigned count = std::min<unsigned>(value_count, texts.count());
    if (count == 0) return;
    auto print = [this](unsigned i, float x) { format_proc(texts[i].text, texts[i].size, x, precision); };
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
        return !(1.0f - static_cast<float>(value_perc_cond) * 0.01f > std::fabs(r));
    };

    switch (multiple_value_type) {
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
