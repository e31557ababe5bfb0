// Indicator sections: display, value, script options, hide-if and alerts.
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "core/Log.h"
#include "core/Parser.h"
#include "core/Util.h"
#include "indicators/CustomIndicators.h"
#include "indicators/IndicatorOptions.h"
#include "indicators/IndicatorRegistry.h"
#include "input/Hotkeys.h"
#include "indicators/Group.h"
#include "indicators/Option.h"
#include "profiles/ConfigKeys.h"
#include "scripting/ScriptOptions.h"
#include "profiles/ConfigSections.h"
#include "profiles/ProfilePorts.h"
#include "settings/Settings.h"
#include "sound/Sound.h"

using namespace cfgio;

namespace {

// Reading stops at these counts, and further items are dropped. The writers apply no limit of
// their own: they write what the record holds.
constexpr unsigned kMaxHideIf = 16;
constexpr unsigned kMaxRanges = 16;
constexpr unsigned kMaxDeps = 16;
// The byte limit also cuts the units text before its characters are counted. Five characters take
// at most 20 bytes in UTF-8, so the cut at 32 bytes cannot shorten a units text that would pass.
constexpr size_t kMaxOsdNameBytes = 32;
constexpr size_t kMaxOsdUnitsChars = 5;
constexpr size_t kMaxStateNameBytes = 64;
const char* const kDefaultAlertSound = "*soft tone";

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which gives one per
// character. "°C" is the bytes C2 B0 43 and counts as 2.
size_t codePoints(std::string_view text) {
    size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// The bounds are compared as signed numbers so that a negative index goes to 0 and not to the last
// colour. With 10 colours, -3 gives 0 and 42 gives 9. The palette must not be empty, and callers
// that store the result in a byte rely on it having at most 256 colours.
uint32_t paletteIndex(int32_t v) {
    const int32_t last = static_cast<int32_t>(settings().colors.size()) - 1;
    return static_cast<uint32_t>(v < 0 ? 0 : (v > last ? last : v));
}

// Decides which indicators a dependency may refer to. Alert reading, alert writing and the hide-if
// writer use it, so a reference saved to a file has to pass the same test as one accepted from it.
bool isShown(uint32_t id) {
    const IndicatorSet& set = readIndicatorSet();
    auto it = set.liveIndicators.find(id);
    return it != set.liveIndicators.end() && it->second.shown && cfgsec::writableHash(indicatorHashById(id));
}

// Splits a list key and hands item i to fn(i, item) for at most `count` items.
template <class Fn>
void eachItem(const Section& s, const char* key, unsigned count, char separator, Fn fn) {
    const std::string* v = find(s, key);
    // An absent key leaves the targets as they are. Callers pass the size of the vector they fill
    // as count, so i can index it without a further check. A list shorter than count leaves the
    // remaining records at their earlier values.
    if (!v || count == 0) return;
    Parser::splitEach(*v, [&](unsigned i, std::string item) { fn(i, item); }, count, separator);
}

// "v" or "v,v2": the second number also sets the range flag.
template <class Rec>
void readValuePair(Rec& r, const std::string& item) {
    // "5" sets value1 to 5 and leaves value2 and the range flag alone. "5,10" sets value1 to 5,
    // value2 to 10 and between to 1. Nothing here clears between, so the record should come in
    // with it at 0.
    Parser::splitEach(
        item,
        [&](unsigned i, std::string part) {
            if (i == 0) {
                r.value1 = toFloat(part);
            } else {
                r.value2 = toFloat(part);
                r.between = 1;
            }
        },
        2, ',');
}

// The inverse of readValuePair, for alert ranges and their dependencies alike. value2 is written
// only with the range flag set, because its presence in the text is what sets the flag on reading.
// "%g" keeps six significant digits, so 1234567 is written as 1.23457e+06.
template <class Rec>
void appendValuePair(std::string& out, const Rec& r) {
    if (r.between)
        appendf(out, "%g,%g", static_cast<double>(r.value1), static_cast<double>(r.value2));
    else
        appendf(out, "%g", static_cast<double>(r.value1));
}

// --- script options ---------------------------------------------------------

void readScriptOptions(const Section& s, Indicator& ind, uint32_t id) {
    // The reset comes before the entries are applied, since those below change only the options
    // they name. It also runs for an indicator that has no options object.
    resetCustomIndicatorOptions(id);
    if (!ind.options) return;
    auto& options = ind.options->scriptOptions;
    char keyName[48], typeName[48], valueName[48];
    // The number in the key only tells the entries of the file apart. The option itself is found
    // by its key text, so values still reach the right option after a script reorders its options.
    // Numbers above the script's option count are not looked at.
    for (uint32_t i = 0; i < options.size(); ++i) {
        // The names fit in 48 bytes: even a ten-digit number makes the longest one,
        // "script_option4294967295_value", 29 characters long. The file counts from 1 and i from
        // 0, so entry 3 appears in the log messages below as 2.
        std::snprintf(keyName, sizeof keyName, "script_option%u_key", i + 1);
        std::snprintf(typeName, sizeof typeName, "script_option%u_type", i + 1);
        std::snprintf(valueName, sizeof valueName, "script_option%u_value", i + 1);
        const std::string* key = find(s, keyName);
        if (!key) continue;
        auto index = ind.options->keyIndex.find(*key);
        // The position from keyIndex is checked against the vector as well, so an index that
        // points past its end is treated like an unknown key instead of being followed.
        if (index == ind.options->keyIndex.end() || index->second >= options.size()) {
            logPrintf("ERROR: CFG: Script Option: %u: Invalid key: %s\n", i, key->c_str());
            continue;
        }
        script::Option& option = options[index->second];
        const std::string* type = find(s, typeName);
        if (!type) {
            logPrintf("ERROR: CFG: Script Option: %u: No Type\n", i);
            continue;
        }
        const script::OptionType t = script::optionTypeFromName(*type);
        // The stored type must equal the one the script declares now. If a script turns an integer
        // option into a boolean one, the old entry is logged and skipped, and its text is not
        // parsed as the wrong type.
        if (t == script::OptionNone || t != option.type) {
            logPrintf("ERROR: CFG: Script Option: %u: Invalid type: %s\n", i, type->c_str());
            continue;
        }
        // Only a missing key is an error. An empty value is still handed to the option, which lets
        // a string option be saved as empty text.
        const std::string* value = find(s, valueName);
        if (!value) {
            logPrintf("ERROR: CFG: Script Option: %u: No Value\n", i);
            continue;
        }
        option.setValueFromStr(t, *value);
    }
}

// The entries as they are, for a script that has not loaded yet.
std::vector<SavedScriptOption> readRawScriptOptions(const Section& s) {
    // No entry is checked here, as there is no option list yet to check it against. A missing type
    // or value becomes empty text, so the entry itself is still kept.
    std::vector<SavedScriptOption> entries;
    char keyName[48], typeName[48], valueName[48];
    // A gap in the numbering does not end the scan: each number up to and including
    // kMaxScriptOptions is tried, and those without a key are passed over.
    for (uint32_t i = 1; i <= kMaxScriptOptions; ++i) {
        std::snprintf(keyName, sizeof keyName, "script_option%u_key", i);
        std::snprintf(typeName, sizeof typeName, "script_option%u_type", i);
        std::snprintf(valueName, sizeof valueName, "script_option%u_value", i);
        const std::string* key = find(s, keyName);
        if (!key) continue;
        const std::string* type = find(s, typeName);
        const std::string* value = find(s, valueName);
        entries.push_back({*key, type ? *type : std::string(), value ? *value : std::string()});
    }
    return entries;
}

// Entries are numbered anew from 1 in their stored order, so entries read as 1 and 3 are written
// as 1 and 2. The reader matches options by key, so the new numbers do not change which option
// gets a value.
void writeKeptScriptOptions(std::string& out, const std::vector<SavedScriptOption>& kept) {
    uint32_t n = 0;
    for (const SavedScriptOption& o : kept) {
        ++n;
        appendf(out, "script_option%u_key=", n);
        out.append(lineSafe(o.key));
        appendf(out, "\nscript_option%u_type=", n);
        out.append(lineSafe(o.type));
        appendf(out, "\nscript_option%u_value=", n);
        out.append(lineSafe(o.value));
        out.push_back('\n');
    }
}

// Gives the text that follows "script_optionN_value=". Each case asks the variant for the type it
// expects with get_if, so an option whose value holds another type yields a default text and
// throws no exception.
std::string optionValueText(const script::Option& o) {
    char buffer[64];
    switch (o.type) {
    case script::OptionBoolean:
        if (const bool* b = std::get_if<bool>(&o.value)) return *b ? "1" : "0";
        return "0";
    // Radio and combo options hold an int32_t just as integer options do, so the three share one
    // text form.
    case script::OptionInteger:
    case script::OptionRadio:
    case script::OptionCombo:
        if (const int32_t* n = std::get_if<int32_t>(&o.value)) return std::to_string(*n);
        return "0";
    case script::OptionFloat:
        if (const float* f = std::get_if<float>(&o.value)) {
            std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(*f));
            return buffer;
        }
        return "0";
    case script::OptionString:
        // A line break inside the text would end the value early and turn the rest into a line of
        // its own, so it is removed here.
        if (const std::string* t = std::get_if<std::string>(&o.value)) return lineSafe(*t);
        return {};
    case script::OptionHotkey: {
        // "0x0" stands for a hotkey option with no hotkey set: either the variant holds another
        // type or the pointer is null.
        std::string text = "0x0";
        const auto* hk = std::get_if<std::shared_ptr<HotKey>>(&o.value);
        if (!hk || !*hk) return text;
        // The packed form is one code or a list of codes. A single code 65 is written as 0x41; a
        // list of 17 and 65 is written as 0x11,0x41. An empty list gives empty text, not "0x0".
        const HotkeyCodes codes = packKeyGroups((*hk)->keyGroups);
        if (const uint32_t* single = std::get_if<uint32_t>(&codes)) {
            std::snprintf(buffer, sizeof buffer, "0x%X", *single);
            return buffer;
        }
        text.clear();
        for (uint32_t code : std::get<std::vector<uint32_t>>(codes)) {
            if (!text.empty()) text.push_back(',');
            std::snprintf(buffer, sizeof buffer, "0x%X", code);
            text += buffer;
        }
        return text;
    }
    // The caller has already written the key and type lines, so the empty text leaves a value line
    // with nothing after '='.
    case script::OptionNone: logPrintf("WARNING: Option: %s: <None> Value\n", o.key.c_str()); return {};
    default: return {};
    }
}

// --- hide-if ----------------------------------------------------------------

void readHideIf(const Section& s, Indicator& ind, uint32_t id) {
    // The "hide_if" list decides how many conditions exist, and without it the other hide-if keys
    // are not read. Nothing here clears ind.hide_if, so item i of the other lists matches
    // condition i only if the vector is empty on entry.
    if (const std::string* list = find(s, "hide_if")) {
        Parser::splitEach(
            *list,
            [&](unsigned, std::string item) {
                // The cast to unsigned lets one comparison reject both ends: -1 becomes
                // 4294967295, which is greater than 3 just as 4 is.
                const uint32_t op = static_cast<uint32_t>(toInt(item));
                if (op > 3) return;
                Indicator::HideIf c;
                c.op = static_cast<uint8_t>(op);
                ind.hide_if.push_back(c);
            },
            kMaxHideIf, '|');
        // Taken after the list is read, so that it counts the conditions really added. The lists
        // below are limited to it, and their items index the vector directly.
        const unsigned n = static_cast<unsigned>(ind.hide_if.size());
        eachItem(s, "hide_if_dep_indc", n, '|', [&](unsigned i, const std::string& item) {
            const uint32_t dep = findIndicatorIdByHash(item);
            // An indicator cannot depend on itself. When the item names this same indicator,
            // dep_id keeps its initial value.
            if (dep != id) ind.hide_if[i].dep_id = dep;
        });
        eachItem(s, "hide_if_value", n, '|',
                 [&](unsigned i, const std::string& item) { ind.hide_if[i].value1 = toFloat(item); });
        eachItem(s, "hide_if_value_2", n, '|',
                 [&](unsigned i, const std::string& item) { ind.hide_if[i].value2 = toFloat(item); });
        eachItem(s, "hide_if_range", n, '|',
                 [&](unsigned i, const std::string& item) { ind.hide_if[i].range = toInt(item) != 0; });
        int32_t op = 0;
        if (readInt(s, "hide_if_multi_cond_operator", op, 0, 1))
            ind.hide_if_multi_cond_operator = static_cast<uint8_t>(op);
        // Turns the first condition into a range between its value and the negated value: a value
        // of 5 gives value2 = -5. It has to follow the value and range lists, because it needs
        // value1 and replaces what they set. The writer does not write this key; the result is
        // saved through hide_if_range and hide_if_value_2.
        if (const std::string* inverse = find(s, "hide_if_inverse")) {
            if (toInt(*inverse) != 0 && !ind.hide_if.empty()) {
                ind.hide_if[0].range = 1;
                ind.hide_if[0].value2 = -ind.hide_if[0].value1;
            }
        }
    }
}

void writeHideIf(std::string& out, const Indicator& ind) {
    // With no conditions, no hide-if key is written, not even the operator.
    if (!ind.hide_if.empty()) {
        // Writes one key with an item per condition, separated by '|'. Three conditions with
        // operators 1, 0 and 2 give "hide_if=1|0|2". Each line must have the same number of items,
        // since position is the only link between the lists on reading.
        auto line = [&](const char* key, auto item) {
            out.append(key);
            out.push_back('=');
            for (size_t i = 0; i < ind.hide_if.size(); ++i) {
                if (i) out.push_back('|');
                item(ind.hide_if[i]);
            }
            out.push_back('\n');
        };
        line("hide_if", [&](const Indicator::HideIf& c) { appendf(out, "%u", c.op); });
        line("hide_if_dep_indc", [&](const Indicator::HideIf& c) {
            // A dependency that is not displayed is written as 0. The item cannot simply be left
            // out, or the hashes after it would move to the wrong conditions.
            if (c.dep_id != 0 && isShown(c.dep_id))
                out.append(indicatorHashById(c.dep_id));
            else
                out.push_back('0');
        });
        line("hide_if_range", [&](const Indicator::HideIf& c) { appendf(out, "%d", c.range); });
        putInt(out, "hide_if_multi_cond_operator", ind.hide_if_multi_cond_operator);
        line("hide_if_value", [&](const Indicator::HideIf& c) { appendf(out, "%g", static_cast<double>(c.value1)); });
        line("hide_if_value_2",
             [&](const Indicator::HideIf& c) { appendf(out, "%g", static_cast<double>(c.value2)); });
    }
}

// --- alerts -----------------------------------------------------------------

void readLegacyAlert(const Section& s, Indicator& ind, int32_t enabled) {
    // Builds up to two ranges from the single-value alert keys. enabled is a bit mask: 1 is the
    // first range, 2 the second and 3 both. The delay is applied before enabled is tested, so it
    // takes effect with a mask of 0 too.
    int32_t delay = 0;
    if (readInt(s, "alert_delay", delay, 0, 100)) ind.setAlertDelay(static_cast<uint8_t>(delay));
    if (enabled == 0) return;
    // These operators apply when the keys are absent: the first range then uses 1 and the second
    // 2.
    int32_t op1 = 1, op2 = 2;
    readInt(s, "alert_expr1", op1, 0, 2);
    readInt(s, "alert_expr2", op2, 0, 2);
    float value1 = 0.0f, value2 = 0.0f;
    // alert_value1 wins when both spellings are present. alert_value_min is looked at only if
    // readFloat reports that the first key is missing, and likewise for the second value and
    // alert_value_max.
    if (!readFloat(s, "alert_value1", value1)) readFloat(s, "alert_value_min", value1);
    if (!readFloat(s, "alert_value2", value2)) readFloat(s, "alert_value_max", value2);
    int32_t color1 = 0, color2 = 0;
    // An index found in the file is brought into the palette; an absent key leaves colour 0.
    if (readInt(s, "alert_color", color1)) color1 = static_cast<int32_t>(paletteIndex(color1));
    if (readInt(s, "alert_color2", color2)) color2 = static_cast<int32_t>(paletteIndex(color2));
    float playBitsReal = 0.0f;
    readFloat(s, "alert_play_sound", playBitsReal);
    // The number is read as a float and holds a bit per range: 3 plays both sounds, 2 only the
    // second. Converting NaN, infinity or a value beyond the int32 range to an integer is
    // undefined in C++, so these become 0. The bound of 2.0e9 lies below the int32 maximum of
    // 2147483647.
    const int32_t playBits = std::isfinite(playBitsReal) && std::fabs(playBitsReal) < 2.0e9f
                                 ? static_cast<int32_t>(playBitsReal)
                                 : 0;
    auto sound = [&](const char* key) {
        const std::string* v = find(s, key);
        return v ? Sound::addSoundFile(*v) : Sound::kNoSound;
    };
    auto addRange = [&](int32_t op, int32_t color, float value, uint32_t soundId, bool play) {
        Indicator::Range r;
        r.op = static_cast<uint8_t>(op);
        // The single colour of this form is used for name, value and units alike, which the record
        // keeps apart.
        r.name_color = r.value_color = r.units_color = static_cast<uint8_t>(color);
        r.value1 = value;
        r.sound_id = soundId;
        // A range plays only a sound it names, as the alert editor keeps it:
        // a play bit without its sound would read back as the default sound.
        r.play_sound = play && soundId != Sound::kNoSound ? 1 : 0;
        ind.alert_ranges.push_back(std::move(r));
    };
    // Range 1 goes in before range 2. With a mask of 2 the second range is the only one added and
    // takes the first free position.
    if (enabled & 1) addRange(op1, color1, value1, sound("alert_sound1"), (playBits & 1) != 0);
    if (enabled & 2) addRange(op2, color2, value2, sound("alert_sound2"), (playBits & 2) != 0);
}

void readAlerts(const Section& s, Indicator& ind, uint32_t id) {
    int32_t enabled = 0;
    if (readInt(s, "alert_enabled", enabled)) {
        // With a mask other than 0 this form takes over and the list keys are ignored, so the same
        // alert is not added twice. With alert_enabled=0 no range comes from it, and reading goes
        // on with the list keys.
        readLegacyAlert(s, ind, enabled);
        if (enabled != 0) return;
    }
    int32_t delay = 0;
    if (readInt(s, "alert_delay", delay, 0, 100)) ind.setAlertDelay(static_cast<uint8_t>(delay));
    // This list creates the ranges, one for each item, and the other alert lists only fill them
    // in. Without it and with no ranges present, n below is 0 and eachItem skips those lists.
    if (const std::string* list = find(s, "alert_exprs")) {
        Parser::splitEach(
            *list,
            [&](unsigned, std::string item) {
                Indicator::Range r;
                // Only the low byte is kept, so 256 is stored as 0 and -1 as 255. No item is
                // dropped for its operator, which keeps range i lined up with item i of the other
                // lists.
                r.op = static_cast<uint8_t>(toInt(item) & 0xFF);
                ind.alert_ranges.push_back(std::move(r));
            },
            kMaxRanges, '|');
    }
    auto& ranges = ind.alert_ranges;
    // No range is added or removed after this point, so n stays a valid limit for all the lists
    // that follow.
    const unsigned n = static_cast<unsigned>(ranges.size());
    eachItem(s, "alert_multi_dep_operator", n, '|', [&](unsigned i, const std::string& item) {
        ranges[i].dep_operator = static_cast<uint8_t>(clampValue(toInt(item), 0, 1));
    });
    eachItem(s, "alert_condition_for", n, '|',
             [&](unsigned i, const std::string& item) { ranges[i].value_index = clampValue(toInt(item), -1, 7); });
    eachItem(s, "alert_values", n, '|', [&](unsigned i, const std::string& item) { readValuePair(ranges[i], item); });

    // Position of each kept dependency in its item, so the operator and
    // value lists stay matched to it when an earlier entry was dropped.
    std::vector<std::vector<unsigned>> depPart(n);
    eachItem(s, "alert_dep_indcs", n, '|', [&](unsigned i, const std::string& item) {
        Parser::splitEach(
            item,
            [&](unsigned part, std::string hash) {
                const uint32_t dep = findIndicatorIdByHash(hash);
                // Dropped are hashes that give no id, this indicator itself, and indicators that
                // are not displayed.
                if (dep == 0 || dep == id || !isShown(dep)) return;
                Indicator::RangeDep d;
                d.dep_id = dep;
                ranges[i].deps.push_back(d);
                depPart[i].push_back(part);
            },
            kMaxDeps, ';');
    });
    // Applies fn to the kept dependencies using their original positions. If "a;b;c" lost b,
    // depPart holds 0 and 2, so "1;2;3" gives 1 to a and 3 to c, and the 2 is ignored.
    auto eachDepPart = [&](const char* key, auto fn) {
        eachItem(s, key, n, '|', [&](unsigned i, const std::string& item) {
            // back() below needs a non-empty vector, and a range without kept dependencies has
            // nothing to fill.
            if (depPart[i].empty()) return;
            // Positions were added in rising order, so the last is the largest. With 0 and 2 kept,
            // three parts are enough to reach every dependency.
            const unsigned parts = depPart[i].back() + 1;
            Parser::splitEach(
                item,
                [&](unsigned part, std::string text) {
                    for (size_t k = 0; k < depPart[i].size(); ++k)
                        if (depPart[i][k] == part) fn(ranges[i].deps[k], text);
                },
                parts, ';');
        });
    };
    eachDepPart("alert_dep_exprs", [](Indicator::RangeDep& d, const std::string& text) {
        d.op = static_cast<uint8_t>(toInt(text) & 0xFF);
    });
    eachDepPart("alert_dep_values", [](Indicator::RangeDep& d, const std::string& text) { readValuePair(d, text); });

    eachItem(s, "alert_blinks", n, '|', [&](unsigned i, const std::string& item) {
        ranges[i].blink = static_cast<uint8_t>(clampValue(toInt(item), 0, 32));
    });
    eachItem(s, "alert_blinks_parts", n, '|', [&](unsigned i, const std::string& item) {
        // As unsigned, a negative number is very large and ends at 255 along with the ones that
        // are too big: both 300 and -1 give 255.
        const uint32_t v = static_cast<uint32_t>(toInt(item));
        ranges[i].blink_parts = static_cast<uint8_t>(v > 255 ? 255 : v);
    });
    eachItem(s, "alert_name_colors", n, '|', [&](unsigned i, const std::string& item) {
        ranges[i].name_color = static_cast<uint8_t>(paletteIndex(toInt(item)));
    });
    eachItem(s, "alert_value_colors", n, '|', [&](unsigned i, const std::string& item) {
        ranges[i].value_color = static_cast<uint8_t>(paletteIndex(toInt(item)));
    });
    eachItem(s, "alert_units_colors", n, '|', [&](unsigned i, const std::string& item) {
        ranges[i].units_color = static_cast<uint8_t>(paletteIndex(toInt(item)));
    });
    // A single character is a flag and a longer item is the sound's name: "0" is off, "1" plays
    // the default sound, and a name plays that sound. This list must come before the other sound
    // lists, which depend on the play_sound and sound_id set here.
    eachItem(s, "alert_play_sound", n, '|', [&](unsigned i, const std::string& item) {
        Indicator::Range& r = ranges[i];
        if (item.size() <= 1) {
            r.play_sound = toInt(item) != 0;
        } else {
            r.play_sound = 1;
            r.sound_id = Sound::addSoundFile(item);
        }
        if (r.play_sound && r.sound_id == Sound::kNoSound) r.sound_id = Sound::addSoundFile(kDefaultAlertSound);
    });
    // The sound chosen for a range whose sound is switched off.
    eachItem(s, "alert_sounds", n, '|', [&](unsigned i, const std::string& item) {
        Indicator::Range& r = ranges[i];
        // Fills in only ranges that are switched off and have no sound yet. The length test passes
        // over the "0" that the writer puts in for ranges without an entry.
        if (item.size() > 1 && !r.play_sound && r.sound_id == Sound::kNoSound) r.sound_id = Sound::addSoundFile(item);
    });
    eachItem(s, "alert_repeat_sound", n, '|', [&](unsigned i, const std::string& item) {
        // The repeat setting belongs to the sound, not to the range. When two ranges use the same
        // sound, the later item decides for both; the interval below works the same way.
        if (ranges[i].sound_id != Sound::kNoSound) Sound::setRepeat(ranges[i].sound_id, toInt(item) != 0);
    });
    eachItem(s, "alert_repeat_sound_interval", n, '|', [&](unsigned i, const std::string& item) {
        // Stored in one byte, so 300 becomes 44.
        if (ranges[i].sound_id != Sound::kNoSound)
            Sound::setRepeatInterval(ranges[i].sound_id, static_cast<uint8_t>(toInt(item) & 0xFF));
    });
    eachItem(s, "alert_play_sound_in_queue", n, '|', [&](unsigned i, const std::string& item) {
        // Unlike the repeat settings, this one is kept in the range, so two ranges with the same
        // sound can differ. A range without a sound keeps its default.
        if (ranges[i].sound_id != Sound::kNoSound) ranges[i].queue_mode = toInt(item);
    });
}

// Writes the list form only; ranges read from the single-value keys are saved as lists too.
// alert_enabled is not written, so readAlerts goes straight to the lists on the next load.
void writeAlerts(std::string& out, const Indicator& ind) {
    const auto& ranges = ind.alert_ranges;
    // Without ranges nothing is written at all, the delay included.
    if (ranges.empty()) return;
    // One item per range, in the order of the vector, as in "alert_exprs=1|2". The reader matches
    // lists by position, so a value that does not apply still needs a placeholder.
    auto line = [&](const char* key, auto item) {
        out.append(key);
        out.push_back('=');
        for (size_t i = 0; i < ranges.size(); ++i) {
            if (i) out.push_back('|');
            item(ranges[i]);
        }
        out.push_back('\n');
    };
    // Dependencies written are those whose indicator is displayed; the three
    // dependency keys skip the same ones.
    auto depLine = [&](const char* key, auto part) {
        // A skipped dependency leaves no part behind. With a, b and c, where b is not displayed,
        // the hashes become "a;c" and their operators "1;3", so the parts still pair up.
        line(key, [&](const Indicator::Range& r) {
            const size_t start = out.size();
            for (size_t k = 0; k < r.deps.size(); ++k) {
                const Indicator::RangeDep& d = r.deps[k];
                if (d.dep_id == 0 || !isShown(d.dep_id)) continue;
                part(d);
                if (k + 1 < r.deps.size()) out.push_back(';');
            }
            // The length of the output shows whether any dependency was written. If not, a "0"
            // fills the item; as a hash it stands for no dependency, since writableHash refuses
            // "0" as an indicator's own hash.
            if (out.size() == start) out.push_back('0');
        });
    };
    if (ind.alert_delay != 0) putUnsigned(out, "alert_delay", ind.alert_delay);
    line("alert_exprs", [&](const Indicator::Range& r) { appendf(out, "%u", r.op); });
    line("alert_condition_for", [&](const Indicator::Range& r) { appendf(out, "%d", r.value_index); });
    line("alert_multi_dep_operator", [&](const Indicator::Range& r) { appendf(out, "%u", r.dep_operator); });
    line("alert_values", [&](const Indicator::Range& r) { appendValuePair(out, r); });
    depLine("alert_dep_indcs", [&](const Indicator::RangeDep& d) { out.append(indicatorHashById(d.dep_id)); });
    depLine("alert_dep_exprs", [&](const Indicator::RangeDep& d) { appendf(out, "%u", d.op); });
    depLine("alert_dep_values", [&](const Indicator::RangeDep& d) { appendValuePair(out, d); });
    line("alert_blinks", [&](const Indicator::Range& r) { appendf(out, "%u", r.blink); });
    line("alert_blinks_parts", [&](const Indicator::Range& r) { appendf(out, "%u", r.blink_parts); });
    line("alert_name_colors", [&](const Indicator::Range& r) { appendf(out, "%u", r.name_color); });
    line("alert_value_colors", [&](const Indicator::Range& r) { appendf(out, "%u", r.value_color); });
    line("alert_units_colors", [&](const Indicator::Range& r) { appendf(out, "%u", r.units_color); });
    // The name goes into a '|' list, so itemSafe removes any '|' inside it that would split it in
    // two and shift the items after it.
    auto soundName = [](uint32_t sid) { return sid == Sound::kNoSound ? std::string() : itemSafe(Sound::getSoundName(sid)); };
    line("alert_play_sound", [&](const Indicator::Range& r) {
        const std::string name = r.play_sound ? soundName(r.sound_id) : std::string();
        // A name of one character or none would read back as a flag, so '1' is written instead,
        // and the reader then picks the default sound.
        if (name.size() > 1)
            out.append(name);
        else
            out.push_back(r.play_sound ? '1' : '0');
    });
    // Switched-off ranges show only "0" in alert_play_sound, which would lose their sound. If at
    // least one has a name to keep, a second list is written. A first range playing "beep" and a
    // second with "horn" switched off give "alert_play_sound=beep|0" and "alert_sounds=0|horn".
    bool keptSounds = false;
    for (const auto& r : ranges) keptSounds = keptSounds || (!r.play_sound && soundName(r.sound_id).size() > 1);
    if (keptSounds) {
        line("alert_sounds", [&](const Indicator::Range& r) {
            const std::string name = r.play_sound ? std::string() : soundName(r.sound_id);
            out.append(name.size() > 1 ? name : std::string("0"));
        });
    }
    line("alert_repeat_sound", [&](const Indicator::Range& r) {
        // The sound table is asked only for ranges that have a sound. kNoSound is not an entry in
        // it, so those ranges get '0', here and in the two lists below.
        out.push_back(r.sound_id == Sound::kNoSound ? '0' : (Sound::entryInfo(r.sound_id).repeat ? '1' : '0'));
    });
    line("alert_repeat_sound_interval", [&](const Indicator::Range& r) {
        appendf(out, "%u", r.sound_id == Sound::kNoSound ? 0u : Sound::entryInfo(r.sound_id).repeatInterval);
    });
    line("alert_play_sound_in_queue", [&](const Indicator::Range& r) {
        appendf(out, "%d", r.sound_id == Sound::kNoSound ? 0 : r.queue_mode);
    });
}

// --- one section --------------------------------------------------------------

// An indicator section's record: the indicator and its id, which the
// dependency keys compare with.
struct IndicatorEntry {
    // Points into the live indicator map and does not own the record. An entry lasts for one
    // section only, while the map is left unchanged.
    Indicator* ind = nullptr;
    uint32_t id = 0;
};
using IndicatorKey = Key<IndicatorEntry>;

// Adapts functions that need just the indicator to the entry type of the table. Rows that also
// need the id call customKey directly. Both functions are captured by value, because the row
// outlives this call.
IndicatorKey indicatorKey(const char* key, std::function<void(const Section&, const char*, Indicator&)> read,
                          std::function<void(std::string&, const char*, const Indicator&)> write) {
    return customKey<IndicatorEntry>(
        key, [read](const Section& s, const char* key, IndicatorEntry& e) { read(s, key, *e.ind); },
        [write](std::string& out, const char* key, const IndicatorEntry& e) { write(out, key, *e.ind); });
}

// One row for any uint8_t flag, chosen by member pointer. An absent key leaves the flag unchanged,
// and the flag is written whether it is set or not.
IndicatorKey byteFlagKey(const char* key, uint8_t Indicator::*m) {
    return indicatorKey(
        key,
        [m](const Section& s, const char* key, Indicator& ind) {
            if (bool flag = false; readFlag(s, key, flag)) ind.*m = flag;
        },
        [m](std::string& out, const char* key, const Indicator& ind) { putFlag(out, key, ind.*m != 0); });
}

// As byteFlagKey, for colour indexes. The value is brought into the palette on reading, so a file
// made with more colours ends up on the last one available.
IndicatorKey paletteKey(const char* key, uint32_t Indicator::*m) {
    return indicatorKey(
        key,
        [m](const Section& s, const char* key, Indicator& ind) {
            if (int32_t v = 0; readInt(s, key, v)) ind.*m = paletteIndex(v);
        },
        [m](std::string& out, const char* key, const Indicator& ind) { putUnsigned(out, key, ind.*m); });
}

// Options are numbered from 1 in the script's order. The type name is written along with the value
// because readScriptOptions refuses an entry whose type is missing or has changed.
void writeScriptOptions(std::string& out, const char*, const Indicator& ind) {
    if (!ind.options || ind.options->scriptOptions.empty()) return;
    uint32_t n = 0;
    for (const script::Option& o : ind.options->scriptOptions) {
        ++n;
        appendf(out, "script_option%u_key=", n);
        out.append(lineSafe(o.key));
        appendf(out, "\nscript_option%u_type=", n);
        out.append(script::optionTypeName(o.type));
        appendf(out, "\nscript_option%u_value=", n);
        out.append(optionValueText(o));
        out.push_back('\n');
    }
}

// The ids whose value rows the file being read closes in the tree.
std::vector<uint32_t> valuesHiddenRead;

// Each row reads and writes its part of one indicator record. Some rows handle several keys under
// one name; a further key read by such a row must also be added to kOtherIndicatorKeys, or
// keyNames will not report it.
const IndicatorKey kIndicatorKeys[] = {
    byteFlagKey("in_osd", &Indicator::in_osd),
    byteFlagKey("in_log", &Indicator::in_log),
    // A group that is not there reads as the first.
    indicatorKey(
        "group_id",
        [](const Section& s, const char* key, Indicator& ind) {
            if (const std::string* v = find(s, key)) {
                // A negative number turns into a large unsigned one and so fails the same test as
                // a group that is too high: with 3 groups, both -1 and 3 give group 0.
                const uint32_t group = static_cast<uint32_t>(toInt(*v));
                ind.group_id = group < readIndicatorSet().osdGroups.size() ? group : 0;
            }
        },
        [](std::string& out, const char* key, const Indicator& ind) { putUnsigned(out, key, ind.group_id); }),
    indicatorKey(
        "osd_name",
        [](const Section& s, const char* key, Indicator& ind) {
            if (const std::string* v = find(s, key)) {
                ind.osd_name = Util::utf8Prefix(*v, kMaxOsdNameBytes);
                // The flag is set even for empty text, so "osd_name=" is a name of its own that
                // happens to be blank, and it is written back as such. Only a missing key means no
                // override.
                ind.has_osd_name = 1;
            }
        },
        [](std::string& out, const char* key, const Indicator& ind) {
            if (ind.has_osd_name) putText(out, key, ind.osd_name);
        }),
    // Built-in indicators take their texts by id, so they may override units.
    indicatorKey(
        "osd_units",
        [](const Section& s, const char* key, Indicator& ind) {
            // A custom indicator without units of its own ignores the key.
            if (ind.units == 0 && ind.custom) return;
            if (const std::string* v = find(s, key)) {
                ind.osd_units = Util::utf8Prefix(*v, kMaxOsdNameBytes);
                // A text of more than five characters is dropped whole, not shortened, and does
                // not set the flag. "RPM/s" has five and is accepted.
                if (codePoints(ind.osd_units) > kMaxOsdUnitsChars)
                    ind.osd_units.clear();
                else
                    ind.has_osd_units = 1;
            }
        },
        [](std::string& out, const char* key, const Indicator& ind) {
            if (ind.has_osd_units) putText(out, key, ind.osd_units);
        }),
    indicatorKey(
        "state_name",
        [](const Section& s, const char* key, Indicator& ind) {
            if (const std::string* v = find(s, key))
                ind.setStateName(std::string(Util::utf8Prefix(*v, kMaxStateNameBytes)));
        },
        [](std::string& out, const char* key, const Indicator& ind) {
            if (!ind.state_name.empty()) putText(out, key, ind.state_name);
        }),
    // Whether the tree shows the value rows open; the tree keeps it. Written
    // only when not at the default.
    customKey<IndicatorEntry>(
        "show_values_in_list",
        [](const Section& s, const char* key, IndicatorEntry& e) {
            // flag starts as true, so only a key that is present and false adds the id. The ids
            // are collected here and handed over together once the whole file has been read.
            if (bool flag = true; readFlag(s, key, flag) && !flag) valuesHiddenRead.push_back(e.id);
        },
        [](std::string& out, const char* key, const IndicatorEntry& e) {
            if (!profilePorts.valuesShownInList(e.id)) putFlag(out, key, false);
        }),
    indicatorKey(
        "abs_value",
        [](const Section& s, const char* key, Indicator& ind) {
            if (bool flag = false; readFlag(s, key, flag)) ind.abs_value = flag;
        },
        [](std::string& out, const char* key, const Indicator& ind) {
            if (ind.abs_value) putFlag(out, key, true);
        }),
    indicatorKey(
        "value_mul",
        [](const Section& s, const char* key, Indicator& ind) {
            if (float v = 0.0f; readFloat(s, key, v)) ind.setMultiplier(v, true);
        },
        [](std::string& out, const char* key, const Indicator& ind) {
            if (ind.value_mul_enabled) putFloat(out, key, ind.value_mul);
        }),
    // The filter and its factor, as one row: the factor alone does nothing.
    indicatorKey(
        "value_filtering",
        [](const Section& s, const char* key, Indicator& ind) {
            int32_t filtering = 0;
            float alpha = 0.0f;
            // Both keys are needed. If the filter is 0 or its factor is missing, the indicator's
            // present filtering stays as it is.
            if (readInt(s, key, filtering) && filtering != 0 && readFloat(s, "value_filter_alpha", alpha))
                ind.setFiltering(true, alpha);
        },
        [](std::string& out, const char* key, const Indicator& ind) {
            if (ind.value_filtering == 0) return;
            putUnsigned(out, key, ind.value_filtering);
            putFloat(out, "value_filter_alpha", ind.value_filter_alpha);
        }),
    indicatorKey(
        "precision",
        [](const Section& s, const char* key, Indicator& ind) {
            if (int32_t v = 0; readInt(s, key, v, 0, 5)) ind.setPrecision(static_cast<unsigned>(v));
        },
        [](std::string& out, const char* key, const Indicator& ind) {
            // The test is on rounding and not on the number, so a precision of 0 is written too
            // when rounding is on.
            if (ind.rounding) putUnsigned(out, key, static_cast<uint32_t>(ind.precision));
        }),
    // The multi-value style and the percentage two of the styles use.
    indicatorKey(
        "multiple_value_type",
        [](const Section& s, const char* key, Indicator& ind) {
            if (int32_t v = 0; readInt(s, key, v, 0, 7)) ind.multiple_value_type = static_cast<uint32_t>(v);
            // Tests the record and not the key, so with multiple_value_type absent the style
            // already set decides whether the percentage is read. The writer uses the same two
            // styles, 1 and 5.
            if (ind.multiple_value_type == 1 || ind.multiple_value_type == 5) {
                if (int32_t v = 0; readInt(s, "value_perc_cond", v, 0, 99))
                    ind.value_perc_cond = static_cast<uint32_t>(v);
            }
        },
        [](std::string& out, const char* key, const Indicator& ind) {
            // An indicator with a single value writes neither key, whatever style its record
            // holds.
            if (!ind.multi_value) return;
            putUnsigned(out, key, ind.multiple_value_type);
            if (ind.multiple_value_type == 1 || ind.multiple_value_type == 5)
                putUnsigned(out, "value_perc_cond", ind.value_perc_cond);
        }),
    // "script_option%u_key", "_type", "_value" for each option of a script.
    customKey<IndicatorEntry>(
        "script_option",
        [](const Section& s, const char*, IndicatorEntry& e) {
            // If entries are being kept for this id, the section's raw entries are stored in place
            // of being applied. Otherwise they are applied at once, provided the indicator has
            // options.
            if (scriptOptionsKept(e.id))
                keepScriptOptions(e.id, readRawScriptOptions(s));
            else if (e.ind->options)
                readScriptOptions(s, *e.ind, e.id);
        },
        [](std::string& out, const char* key, const IndicatorEntry& e) {
            // Kept entries come first. A save made before the script has loaded would otherwise
            // find no options to write, and the user's values would be missing from the file.
            if (const auto* kept = keptScriptOptions(e.id))
                writeKeptScriptOptions(out, *kept);
            else
                writeScriptOptions(out, key, *e.ind);
        }),
    customKey<IndicatorEntry>(
        "hide_if", [](const Section& s, const char*, IndicatorEntry& e) { readHideIf(s, *e.ind, e.id); },
        [](std::string& out, const char*, const IndicatorEntry& e) { writeHideIf(out, *e.ind); }),
    byteFlagKey("hide_if_unavailable", &Indicator::hide_if_unavailable),
    paletteKey("name_color", &Indicator::name_color),
    paletteKey("value_color", &Indicator::value_color),
    paletteKey("units_color", &Indicator::units_color),
    // The alert ranges, current and older forms.
    customKey<IndicatorEntry>(
        "alert_exprs", [](const Section& s, const char*, IndicatorEntry& e) { readAlerts(s, *e.ind, e.id); },
        [](std::string& out, const char*, const IndicatorEntry& e) { writeAlerts(out, *e.ind); }),
};

// Keys the custom rows of kIndicatorKeys read besides their own names; '#'
// stands for a number.
const char* const kOtherIndicatorKeys[] = {
    "alert_blinks", "alert_blinks_parts", "alert_color", "alert_color2", "alert_condition_for", "alert_delay",
    "alert_dep_exprs", "alert_dep_indcs", "alert_dep_values", "alert_enabled", "alert_expr1", "alert_expr2",
    "alert_multi_dep_operator", "alert_name_colors", "alert_play_sound", "alert_play_sound_in_queue",
    "alert_repeat_sound", "alert_repeat_sound_interval", "alert_sound1", "alert_sound2", "alert_sounds",
    "alert_units_colors", "alert_value1", "alert_value2", "alert_value_colors", "alert_value_max", "alert_value_min",
    "alert_values", "hide_if_dep_indc", "hide_if_inverse", "hide_if_multi_cond_operator", "hide_if_range",
    "hide_if_value", "hide_if_value_2", "value_filter_alpha", "value_perc_cond", "script_option#_key",
    "script_option#_type", "script_option#_value",
};

void readIndicatorSections(const CfgSections& file) {
    // The list outlives a single load, so ids from the previous file must be removed first.
    valuesHiddenRead.clear();
    // set refers to the set held by edit, so edit has to stay alive for as long as the records are
    // being changed.
    indicatorset::Edit edit;
    IndicatorSet& set = edit.set();
    for (const auto& [name, section] : file) {
        const uint32_t id = findIndicatorIdByHash(name);
        // The file also has sections that are not indicators; their names give no id and are
        // passed over.
        if (id == 0) continue;
        auto it = set.liveIndicators.find(id);
        // Reading does not create indicators. A section for one that is not live now is skipped,
        // and its settings are not applied.
        if (it == set.liveIndicators.end()) continue;
        IndicatorEntry entry{&it->second, id};
        readKeys(section, kIndicatorKeys, entry);
    }
    // Called even with an empty list, so a file that closes no value rows is passed on as well.
    profilePorts.setValuesHiddenInList(valuesHiddenRead);
}

void writeIndicatorSections(std::string& out) {
    const IndicatorSet& set = readIndicatorSet();
    // Sections follow the display order, not the order of the map.
    for (uint32_t id : set.displayOrder) {
        auto it = set.liveIndicators.find(id);
        // isShown makes the same hash test, so a dependency is not written with a hash that could
        // not be the name of a section.
        if (it == set.liveIndicators.end() || !cfgsec::writableHash(indicatorHashById(id))) continue;
        putSection(out, indicatorHashById(id));
        // Writing only reads the record.
        const IndicatorEntry entry{const_cast<Indicator*>(&it->second), id};
        writeKeys(out, kIndicatorKeys, entry);
    }
}

}  // namespace

namespace cfgsec {

// Tells whether a hash can be written and read back unchanged. "0" is refused because it marks an
// empty item in the dependency lists, '|' and ';' because they separate the parts of those lists,
// and control bytes because they include line breaks.
bool writableHash(const std::string& hash) {
    if (hash.empty() || hash == "0") return false;
    for (unsigned char c : hash)
        if (c < 0x20 || c == 0x7F || c == '|' || c == ';' || c == '[' || c == ']') return false;
    // A blank inside the hash is allowed but not at either end: "CPU temp" passes and " CPU" does
    // not. The check for empty text above must come first, as front() and back() need at least one
    // character.
    return hash.front() > ' ' && hash.back() > ' ';
}

// Indicator records are owned by indicators/; the table sits here since its
// alert rows reach the sound table, a floor above indicators/.
const SectionHandler indicatorSections{
    .scope = Scope::Profile,
    .step = LoadStep::Profile,
    .readOrder = 10,
    .readFile = readIndicatorSections,
    .write = writeIndicatorSections,
    .keyNames =
        [](std::vector<std::string_view>& out) {
            // Adds the names of the rows themselves; the loop after it adds the further keys.
            // Those views point at string literals, so they stay valid after this call.
            keyNames(kIndicatorKeys, out);
            // Keys the custom rows read besides their own.
            for (const char* k : kOtherIndicatorKeys) out.emplace_back(k);
        },
};

}  // namespace cfgsec
