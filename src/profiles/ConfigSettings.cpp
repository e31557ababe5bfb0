// The [Settings] section.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/AppState.h"
#include "core/Files.h"
#include "core/Log.h"
#include "core/Parser.h"
#include "core/Util.h"
#include "indicators/IndicatorRegistry.h"
#include "input/Hotkeys.h"
#include "profiles/Config.h"
#include "profiles/ConfigKeys.h"
#include "profiles/ConfigSections.h"
#include "overlay/rtss/RTSS.h"
#include "profiles/Profiles.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"
#include "telemetry/Telemetry.h"
#include "core/WindowPlacement.h"

using namespace cfgio;

namespace {

// Passed to splitEach as the item limit when the "colors" list is read, so a long list in a
// hand-edited file cannot grow the palette past 32 entries.
constexpr size_t kMaxPaletteSlots = 32;
// Counted in code points, not bytes: eight Cyrillic letters take sixteen bytes in UTF-8 and still
// fit.
constexpr size_t kMaxSlotNameChars = 8;

// Used when a read of "colors" leaves the palette empty. The slots carry no names, and with eight
// entries the highest valid colour index is 7.
const ColorSlot kDefaultPalette[] = {
    {0xDBFFFFFF, {}}, {0xA8FFFFFF, {}}, {0xFFFF5630, {}}, {0xFFFFAB00, {}},
    {0xFF36B37E, {}}, {0xFF00B8D9, {}}, {0xFF6554C0, {}}, {0xFF750787, {}},
};

// These rows describe a record that is not a member of Settings, so they enter the settings table
// through rowsOf, bound to mainWindowGeometry. The position is not clamped, so a window on a
// monitor left of or above the main one keeps its negative coordinates.
const Key<MainWindowGeometry> kMainWindowKeys[] = {
    intKey("win_x", &MainWindowGeometry::x),
    intKey("win_y", &MainWindowGeometry::y),
    intKey("win_w", &MainWindowGeometry::w, -1, 65535),
    intKey("win_h", &MainWindowGeometry::h, -1, 65535),
};

// Indexed by slot number less one, in step with kSlotNameKeys: profileSlotKey takes the same index
// from both arrays, so an entry added, removed or moved in one must be matched in the other.
constexpr const char* kSlotHotkeyKeys[] = {"profile1_hotkey", "profile2_hotkey", "profile3_hotkey",
                                           "profile4_hotkey", "profile5_hotkey"};
constexpr const char* kSlotNameKeys[] = {"profile1_name", "profile2_name", "profile3_name", "profile4_name",
                                         "profile5_name"};

// Rounds to the nearest multiple of step by integer division, for values of zero and up. With step
// 25, 37 gives 49 / 25 = 1 and so 25, while 38 gives 50 / 25 = 2 and so 50. The result stays
// inside the caller's range only when both limits are multiples of the step, as they are in both
// interval rows.
int32_t roundToStep(int32_t v, int32_t step) { return (v + step / 2) / step * step; }

// Turns a colour component in 0..1 into a byte. The limits are tested before the cast because
// converting a float outside the range of uint8_t is undefined.
uint8_t channel(float v) {
    const float scaled = v * 255.0f;
    // Written as a negated comparison so that NaN, which compares false with everything, also ends
    // up as 0.
    if (!(scaled > 0.0f)) return 0;
    if (scaled >= 255.0f) return 255;
    // The fraction is cut, not rounded: 0.5 scales to 127.5 and gives 127.
    return static_cast<uint8_t>(scaled);
}

// UTF-8 code points: bytes that are not continuation bytes.
size_t codePoints(const std::string& text) {
    // A continuation byte has the top bits 10, so only the first byte of a character is counted.
    // The two bytes C3 A9 count once: C3 masks to C0, A9 masks to 80.
    size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// An empty result stands for both a name without a path and a file that is not there. The older
// "def_profile_name" row relies on this to ignore a missing profile, whereas defaultProfileKey
// keeps such a choice.
std::string profilePathIfExists(const std::string& name) {
    const std::string path = profilePathForName(name);
    return !path.empty() && fileExists(path) ? path : std::string();
}


using SettingsKey = Key<Settings>;

// 32-bit colour index into the palette: a negative one reads as 0; the
// palette's row clamps it to the palette read after it.
SettingsKey colorIndexKey(const char* key, uint32_t Settings::*m) {
    // The upper limit cannot be applied here, as the palette is read by a later row. Until the
    // "colors" row has run, the member may hold an index past the end of the palette.
    SettingsKey k = customKey<Settings>(
        key,
        [m](const Section& s, const char* key, Settings& st) {
            if (const std::string* v = find(s, key)) {
                // Parsed as a signed number so that a negative entry can be recognised: cast
                // straight to unsigned, -1 would become the largest index and be clamped to the
                // last colour instead of the first.
                const int32_t n = toInt(*v);
                st.*m = n < 0 ? 0u : static_cast<uint32_t>(n);
            }
        },
        [m](std::string& out, const char* key, const Settings& st) { putUnsigned(out, key, st.*m); });
    // The type stays Custom, so reading and writing go through the functions above and ignore this
    // pointer. resetKeys looks at the member pointers whatever the type, and this is what returns
    // the index to its initial value before a profile is read.
    k.word = m;
    return k;
}

// The limits and the step belong together: lo and hi must be multiples of step, or rounding after
// the clamp could leave the range.
SettingsKey intervalKey(const char* key, int32_t Settings::*m, int32_t lo, int32_t hi, int32_t step) {
    return customKey<Settings>(
        key,
        [=](const Section& s, const char* key, Settings& st) {
            // Clamping comes first, then rounding. For the update interval, 5 is raised to 25 and
            // stays there, while 60 becomes (60 + 12) / 25 * 25 = 50. Without the key the member
            // is left as it was, not rounded.
            if (readInt(s, key, st.*m, lo, hi)) st.*m = roundToStep(st.*m, step);
        },
        [m](std::string& out, const char* key, const Settings& st) { putInt(out, key, st.*m); });
}

// Keeps a profile's name and its path in step: the read sets both from the one key, and only the
// name is written, since the path can be derived from it again.
SettingsKey defaultProfileKey(const char* key, std::string Settings::*name, std::string Settings::*path) {
    return customKey<Settings>(
        key,
        [=](const Section& s, const char* key, Settings& st) {
            // A missing key and an empty value differ: the first leaves name and path alone, the
            // second clears both.
            const std::string* v = find(s, key);
            if (!v) return;
            // Kept also while the file is missing (a sync still running, a
            // rename): the choice is the player's; its use checks the file.
            const std::string safe = safeFileName(*v);
            // Both members come from the cleaned name, not the raw text. An empty name gets an
            // empty path without asking profilePathForName.
            st.*name = safe;
            st.*path = safe.empty() ? std::string() : profilePathForName(safe);
        },
        [name](std::string& out, const char* key, const Settings& st) { putText(out, key, safeFileName(st.*name)); });
}

// A slot keeps its name also when its hotkey was cleared.
SettingsKey profileSlotKey(uint32_t n) {
    // One row handles two keys. The table knows it by the name key, and the functions look up the
    // hotkey key themselves. n runs from 1 to 5, and every array access uses n - 1.
    SettingsKey k = customKey<Settings>(
        kSlotNameKeys[n - 1],
        [n](const Section& s, const char* nameKey, Settings& st) {
            // The hotkey depends on the name: if the file has no name key for the slot, the row
            // returns before touching either, even when a hotkey key is present.
            const char* hotkeyKey = kSlotHotkeyKeys[n - 1];
            const std::string* code = find(s, hotkeyKey);
            const std::string* name = find(s, nameKey);
            if (!name) return;
            // The slot is changed before the name is checked, so a name that safeFileName reduces
            // to nothing clears the slot's name. The function then returns and the hotkey in the
            // file is not read.
            ProfileSlot& slot = st.profile_slots[n - 1];
            slot.name = safeFileName(*name);
            if (slot.name.empty()) return;
            // The load-profile hotkey ids must follow one another in slot order: slot 3 uses
            // HotkeyLoadProfile1 + 2. Without a hotkey key the registered hotkey is left as it is.
            if (code) readHotkey(s, hotkeyKey, HotkeyLoadProfile1 + n - 1);
            // The log counts slots from 0, so the first slot appears as 0. A hotkey code of 0 is
            // shown when the file has no hotkey key for the slot.
            logPrintf("INFO: CFG: Set Profile Slot: %u: %u: %s\n", n - 1, code ? toHex(*code) : 0u,
                      slot.name.c_str());
        },
        [n](std::string& out, const char* nameKey, const Settings& st) {
            // The name is cleaned again on the way out. If nothing is left, neither line is
            // written, so the hotkey of an unnamed slot is not saved. This matches the reader,
            // which would ignore it.
            const std::string name = safeFileName(st.profile_slots[n - 1].name);
            if (name.empty()) return;
            writeHotkey(out, kSlotHotkeyKeys[n - 1], HotkeyLoadProfile1 + n - 1);
            out.append(nameKey);
            out.push_back('=');
            out.append(name);
            out.push_back('\n');
        });
    // The slot's hotkey is read with its name.
    k.names = [n](std::vector<std::string_view>& out) { out.emplace_back(kSlotHotkeyKeys[n - 1]); };
    return k;
}

// [Settings] as one table in writing order, in three parts a load reads at
// different steps: the program's own keys, the profile names (read last, so
// the rest is in force) and the profile-level keys (a profile file holds
// only these).
const SettingsKey kSettingsKeys[] = {
    partStart<Settings>(cfgsec::kProgramPart),
    rowsOf<Settings>(mainWindowGeometry, kMainWindowKeys),
    customKey<Settings>(
        "osd_type",
        [](const Section& s, const char* key, Settings& st) {
            // The saved copy is set even when the key is absent, so after this row both members
            // agree whatever the file held.
            readInt(s, key, st.osd_type, -1, 1);
            st.saved_osd_type = st.osd_type;
        },
        [](std::string& out, const char* key, const Settings& st) {
            // In VR mode the file gets the saved type, so the type in use while VR is on does not
            // replace the one kept for normal use.
            putInt(out, key, st.vr_mode ? st.saved_osd_type : st.osd_type);
        }),
    intKey("osd_renderer", &Settings::osd_renderer),
    intKey("osd_win_mode", &Settings::osd_win_mode, 0, 1),
    intKey("osd_win_pos_x", &Settings::osd_win_pos_x),
    intKey("osd_win_pos_y", &Settings::osd_win_pos_y),
    intKey("osd_win_width", &Settings::osd_win_width),
    intKey("osd_win_height", &Settings::osd_win_height),
    intKey("osd_gfx_aa", &Settings::osd_gfx_aa),
    customKey<Settings>(
        "osd_clear_color",
        [](const Section& s, const char* key, Settings& st) {
            // The file holds alpha, red, green, blue from the high byte down, while the array is
            // ordered red, green, blue, alpha. FF204060 gives 32/255, 64/255 and 96/255 in the
            // first three places and 1.0 in the last.
            const std::string* v = find(s, key);
            if (!v) return;
            const uint32_t c = toHex(*v);
            st.osd_clear_color[0] = static_cast<float>((c >> 16) & 0xFF) / 255.0f;
            st.osd_clear_color[1] = static_cast<float>((c >> 8) & 0xFF) / 255.0f;
            st.osd_clear_color[2] = static_cast<float>(c & 0xFF) / 255.0f;
            st.osd_clear_color[3] = static_cast<float>((c >> 24) & 0xFF) / 255.0f;
        },
        [](std::string& out, const char* key, const Settings& st) {
            // The reverse of the read, with alpha from index 3 on top. Each byte is widened to 32
            // unsigned bits before its shift, as a uint8_t is otherwise promoted to signed int and
            // an alpha of 128 or more would run into the sign bit.
            const uint32_t clear = static_cast<uint32_t>(channel(st.osd_clear_color[3])) << 24 |
                                   static_cast<uint32_t>(channel(st.osd_clear_color[0])) << 16 |
                                   static_cast<uint32_t>(channel(st.osd_clear_color[1])) << 8 |
                                   channel(st.osd_clear_color[2]);
            out.append(key);
            // Eight digits with leading zeros, so the alpha byte stays visible in the file even
            // when it is 0.
            appendf(out, "=%08X\n", clear);
        }),
    intKey("osd_swap_interval", &Settings::osd_swap_interval),
    // Read as a real so a fractional pixel size survives a save.
    customKey<Settings>(
        "osd_pixel_size",
        [](const Section& s, const char* key, Settings&) {
            // This row does not touch the Settings record: the value read is handed to RTSS, and
            // the value written comes from appState. Infinity and NaN are dropped and the size in
            // use stays.
            if (const std::string* v = find(s, key)) {
                const float size = toFloat(*v);
                if (std::isfinite(size)) RTSS::keepPixelSize(size);
            }
        },
        [](std::string& out, const char* key, const Settings&) { putFloat(out, key, appState.osdPixelSize); }),
    customKey<Settings>(
        "osd_font_name",
        [](const Section& s, const char* key, Settings& st) {
            // Read into a local string first, so that a refused name leaves the current font in
            // place.
            if (std::string font; readText(s, key, font)) {
                if (fontChoiceNameAllowed(font))
                    st.osd_font_name = std::move(font);
                else
                    logPrintf("ERROR: CFG: osd_font_name refused, not a font name: %s\n", font.c_str());
            }
        },
        [](std::string& out, const char* key, const Settings& st) { putText(out, key, st.osd_font_name); }),
    intKey("osd_font_style", &Settings::osd_font_style, 0, 2),
    intKey("osd_font_vspace", &Settings::osd_font_vspace, -4, 64),
    customKey<Settings>(
        "osd_font_size",
        [](const Section& s, const char* key, Settings& st) {
            int32_t size = 0;
            // The member is a float but the file holds a whole number, so the value is read and
            // clamped to 8..64 as an integer, then converted.
            if (readInt(s, key, size, 8, 64)) st.osd_font_size = static_cast<float>(size);
        },
        [](std::string& out, const char* key, const Settings& st) {
            // The cast cuts any fraction: 14.6 is saved as 14.
            putInt(out, key, static_cast<int32_t>(st.osd_font_size));
        }),
    intKey("osd_font_outline", &Settings::osd_font_outline, 0, 100),
    // A language named by its folder is written instead of the number.
    customKey<Settings>(
        "language", [](const Section& s, const char* key, Settings& st) { readInt(s, key, st.language, -1, 1); },
        [](std::string& out, const char* key, const Settings& st) {
            // One of two keys is written, not both. With a name set, the key passed in is ignored
            // and the line goes out as "language_name", which the read-only row after this one
            // picks up on the next load.
            if (!st.language_name.empty())
                putText(out, "language_name", st.language_name);
            else
                putInt(out, key, st.language);
        }),
    readOnly(textKey("language_name", &Settings::language_name)),
    customKey<Settings>(
        "theme",
        [](const Section& s, const char* key, Settings& st) {
            // The log line appears only when the key is present, and shows the theme after the
            // clamp to -1..4.
            if (readInt(s, key, st.theme, -1, 4)) logPrintf("INFO: CFG: Selected Theme: %d\n", st.theme);
        },
        [](std::string& out, const char* key, const Settings& st) { putInt(out, key, st.theme); }),
    flagKey("start_minimized", &Settings::start_minimized),
    flagKey("minimize_to_notif_area", &Settings::minimize_to_notif_area),
    flagKey("close_with_game", &Settings::close_with_game),
    flagKey("tcp_server_enable", &Settings::tcp_server_enable),
    intKey("tcp_server_port", &Settings::tcp_server_port),
    // Applied also when absent: the pollers' address follows every full load.
    customKey<Settings>(
        "wt_server",
        [](const Section& s, const char* key, Settings&) {
            // A missing key gives null here and the default address is applied. A missing
            // [Settings] section takes the same path, because settingsProgramSection is read as an
            // empty section then.
            const std::string* address = find(s, key);
            setGameAddress(address ? address->c_str() : "127.0.0.1:8111");
        },
        [](std::string& out, const char* key, const Settings& st) { putText(out, key, st.wt_server); }),
    intervalKey("update_interval", &Settings::update_interval, 25, 1000, 25),
    intervalKey("logging_interval", &Settings::logging_interval, 100, 30000, 100),
    // The older single logging key comes before the hotkey that replaces it.
    readOnly(customKey<Settings>(
        "mer_hotkey",
        [](const Section& s, const char* key, Settings& st) {
            int32_t mer = 0;
            // A number outside 1..128 is ignored, not clamped, since a clamped one would bind a
            // key nobody chose. Table order does the rest: if the file also has
            // "logging_toggle_hotkey", its row runs later and is applied after this one.
            if (readInt(s, key, mer) && mer >= 1 && mer <= 128) {
                st.mer_hotkey = mer;
                setHotkeyCode(HotkeyLoggingToggle, static_cast<uint32_t>(mer));
            }
        },
        {})),
    hotkeyKey<Settings>("osd_show_toggle_hotkey", HotkeyShowOsdToggle),
    hotkeyKey<Settings>("osd_hide_hold_hotkey", HotkeyHideOsdHold),
    hotkeyKey<Settings>("play_sounds_toggle_hotkey", HotkeyPlaySoundsToggle),
    hotkeyKey<Settings>("benchmark_mode_hotkey", HotkeyBenchmarkMode),
    hotkeyKey<Settings>("logging_toggle_hotkey", HotkeyLoggingToggle),
    bitsKey("add_filter", &Settings::add_filter),
    intKey("alert_audio_volume", &Settings::alert_audio_volume, 0, 100),
    flagKey("show_osd", &Settings::show_osd),
    flagKey("show_units", &Settings::show_units),
    flagKey("show_groups", &Settings::show_groups),
    flagKey("show_values", &Settings::show_values),
    flagKey("auto_hide_indc", &Settings::auto_hide_indc),
    flagKey("auto_load_prof", &Settings::auto_load_prof),
    flagKey("vr_settings_in_profile", &Settings::vr_settings_in_profile),
    flagKey("use_builded_fm_db", &Settings::use_builded_fm_db),
    flagKey("mer_calculation", &Settings::mer_calculation),
    flagKey("gear_flutter_always_on", &Settings::gear_flutter_always_on),
    flagKey("flaps_flutter_always_on", &Settings::flaps_flutter_always_on),
    flagKey("detect_flaps_broken", &Settings::detect_flaps_broken),
    flagKey("detect_gear_broken", &Settings::detect_gear_broken),
    flagKey("stop_play_sounds_when_engine_off", &Settings::stop_play_sounds_when_engine_off),
    flagKey("play_sounds_when_hidden", &Settings::play_sounds_when_hidden),
    customKey<Settings>(
        "crash_check_system",
        [](const Section& s, const char* key, Settings& st) {
            // Logged only when the key is present and on, so a flag that is on merely by its
            // initial value stays out of the log.
            if (readFlag(s, key, st.crash_check_system) && st.crash_check_system)
                logPrintf("INFO: CFG: Crash Check System: Enabled\n");
        },
        [](std::string& out, const char* key, const Settings& st) { putFlag(out, key, st.crash_check_system); }),
    flagKey("hide_osd_when_crashed", &Settings::hide_osd_when_crashed),
    flagKey("handle_data_in_every_mode", &Settings::handle_data_in_every_mode),
    flagKey("use_speed_value", &Settings::use_speed_value),
    flagKey("auto_update_check", &Settings::auto_update_check),
    textKey("update_feed_url", &Settings::update_feed_url),
    textKey("update_public_key", &Settings::update_public_key),
    intKey("sound_playback_device_id", &Settings::sound_playback_device_id),
    textKey("sound_playback_device_name", &Settings::sound_playback_device_name, KeyType::TextIfSet),
    flagKey("fm_mode", &Settings::fm_mode),
    flagKey("vr_mode", &Settings::vr_mode),
    flagKey("welcome_banner_is_shown2", &Settings::welcome_banner_is_shown2),
    // Older and hand-edited keys that are read but never written.
    readOnly(hexKey("bkg_color", &Settings::bkg_color)),
    readOnly(hexKey("bkg2_color", &Settings::bkg2_color)),
    readOnly(hexKey("border_color", &Settings::border_color)),
    readOnly(hexKey("selection_color", &Settings::selection_color)),
    readOnly(hexKey("free_color", &Settings::free_color)),
    readOnly(hexKey("inactive_color", &Settings::inactive_color)),
    readOnly(hexKey("font_color", &Settings::font_color)),
    readOnly(customKey<Settings>(
        "icon_color_id",
        [](const Section& s, const char* key, Settings& st) {
            // Numbers past one byte wrap instead of being clamped: 300 becomes 44.
            if (const std::string* v = find(s, key)) st.icon_color_id = toInt(*v) % 256;
        },
        {})),
    readOnly(intKey("pos_x", &Settings::pos_x, 0, 10000)),
    readOnly(intKey("pos_y", &Settings::pos_y, 0, 10000)),
    readOnly(customKey<Settings>(
        "test_mode", [](const Section& s, const char* key, Settings&) { readFlag(s, key, appState.testMode); }, {})),

    partStart<Settings>(cfgsec::kProfileNamesPart),
    customKey<Settings>(
        "profile_name",
        [](const Section& s, const char* key, Settings& st) {
            const std::string* v = find(s, key);
            if (!v) return;
            // A star in front of the name marks a profile with unsaved changes; Windows does not
            // allow the character in a file name, so it cannot be part of one. "*Jet" gives the
            // name "Jet" with modified set. Everything up to the first star is dropped.
            const size_t star = v->find('*');
            if (star != std::string::npos) {
                st.profile_name = safeFileName(v->substr(star + 1));
                st.modified = true;
            } else {
                st.profile_name = safeFileName(*v);
            }
        },
        [](std::string& out, const char* key, const Settings& st) {
            out.append(key);
            out.push_back('=');
            // Puts back the mark the reader looks for, so the modified state survives a restart.
            if (st.modified) out.push_back('*');
            out.append(safeFileName(st.profile_name));
            out.push_back('\n');
        }),
    defaultProfileKey("def_prop_profile_name", &Settings::def_prop_profile_name, &Settings::def_prop_profile_path),
    defaultProfileKey("def_jet_profile_name", &Settings::def_jet_profile_name, &Settings::def_jet_profile_path),
    defaultProfileKey("def_fighter_profile_name", &Settings::def_fighter_profile_name,
                      &Settings::def_fighter_profile_path),
    defaultProfileKey("def_strike_profile_name", &Settings::def_strike_profile_name,
                      &Settings::def_strike_profile_path),
    defaultProfileKey("def_bomber_profile_name", &Settings::def_bomber_profile_name,
                      &Settings::def_bomber_profile_path),
    defaultProfileKey("def_helicopter_profile_name", &Settings::def_helicopter_profile_name,
                      &Settings::def_helicopter_profile_path),
    // The older single default stands in for the propeller and jet ones
    // that are not set.
    readOnly(customKey<Settings>(
        "def_profile_name",
        [](const Section& s, const char* key, Settings& st) {
            // This row must stay after the defaultProfileKey rows: it tests whether their names
            // are empty, so those must have been read already.
            const std::string* v = find(s, key);
            if (!v) return;
            const std::string name = safeFileName(*v);
            // The file must exist for the older key to count; otherwise nothing is changed. The
            // two defaults are then filled independently, so a set propeller profile does not keep
            // the jet one from being filled.
            const std::string path = profilePathIfExists(name);
            if (path.empty()) return;
            if (st.def_prop_profile_name.empty()) {
                st.def_prop_profile_name = name;
                st.def_prop_profile_path = path;
            }
            if (st.def_jet_profile_name.empty()) {
                st.def_jet_profile_name = name;
                st.def_jet_profile_path = path;
            }
        },
        {})),
    profileSlotKey(1),
    profileSlotKey(2),
    profileSlotKey(3),
    profileSlotKey(4),
    profileSlotKey(5),

    partStart<Settings>(cfgsec::kProfilePart),
    intKey("color_scheme_style", &Settings::color_scheme_style, 0, 1),
    colorIndexKey("name_color", &Settings::name_color),
    colorIndexKey("value_color", &Settings::value_color),
    colorIndexKey("units_color", &Settings::units_color),
    // The palette; the default one when the file has none. The colour
    // indices read before it are clamped to it.
    customKey<Settings>(
        "colors",
        [](const Section& s, const char* key, Settings& st) {
            // Cleared before the lookup, so a file without the key gets the default palette and
            // not the colours of the profile loaded before. The slot names go with it; the
            // "colors_names" row fills them again and so must come later.
            st.colors.clear();
            if (const std::string* v = find(s, key)) {
                Parser::splitEach(
                    *v, [&](unsigned, std::string item) { st.colors.push_back({toHex(item), {}}); },
                    kMaxPaletteSlots, '|');
            }
            // From here on the palette has at least one colour. The next line needs that, as
            // size() - 1 on an empty list would wrap to a huge index.
            if (st.colors.empty()) st.colors.assign(std::begin(kDefaultPalette), std::end(kDefaultPalette));
            const uint32_t last = static_cast<uint32_t>(st.colors.size() - 1);
            // The index rows must stand earlier in the table, or their values would be set after
            // this clamp. With three colours, a value_color of 9 becomes 2.
            for (uint32_t Settings::*m : {&Settings::name_color, &Settings::value_color, &Settings::units_color})
                st.*m = std::min(st.*m, last);
        },
        [](std::string& out, const char* key, const Settings& st) {
            out.append(key);
            out.push_back('=');
            for (size_t i = 0; i < st.colors.size(); ++i) {
                if (i) out.push_back('|');
                // Written without leading zeros, which does not change the value: 00FF0000 goes
                // out as FF0000 and reads back as the same 32 bits.
                appendf(out, "%X", st.colors[i].color);
            }
            out.push_back('\n');
        },
        [](Settings& st) { st.colors.clear(); }),
    customKey<Settings>(
        "colors_names",
        [](const Section& s, const char* key, Settings& st) {
            // Without the key the slots stay unnamed, as the "colors" row has just rebuilt them.
            const std::string* v = find(s, key);
            if (!v) return;
            Parser::splitEach(
                *v,
                [&](unsigned i, std::string item) {
                    // Names are matched to colours by position. The limit passed to splitEach is
                    // the palette's size, which keeps i a valid index when the list has more names
                    // than there are colours.
                    std::string name = std::move(item);
                    Util::ltrim(name);
                    Util::rtrim(name);
                    // "0" is the writer's placeholder for an unnamed slot, so a slot cannot be
                    // given "0" as its name. A name of more than eight characters is passed over
                    // whole, not cut, and the slot stays unnamed.
                    if (name == "0") {
                        st.colors[i].name.clear();
                    } else if (codePoints(name) <= kMaxSlotNameChars) {
                        st.colors[i].name = std::move(name);
                    }
                },
                static_cast<unsigned>(st.colors.size()), '|');
        },
        [](std::string& out, const char* key, const Settings& st) {
            // The key is left out when no slot has a name, which reads back the same way.
            bool named = false;
            for (const ColorSlot& c : st.colors) named = named || !c.name.empty();
            if (!named) return;
            out.append(key);
            out.push_back('=');
            for (size_t i = 0; i < st.colors.size(); ++i) {
                if (i) out.push_back('|');
                // Each slot gets an item, named or not, to keep the positions. A palette whose
                // second colour alone is named Red is written as "0|Red" when it has two colours.
                const std::string name = itemSafe(st.colors[i].name);
                out.append(name.empty() ? std::string("0") : name);
            }
            out.push_back('\n');
        }),
    // The layout of older files, before groups: read, never written.
    readOnly(intKey("num_columns", &Settings::num_columns, 1, 16)),
    readOnly(intKey("column_gap", &Settings::column_gap, 1, 128)),
    readOnly(intKey("value_gap", &Settings::value_gap, -32, 32)),
    // Written from the screen in use; what was read gives way to it, so the
    // record keeps no screen size.
    customKey<Settings>(
        "screen_width", [](const Section&, const char*, Settings&) {},
        [](std::string& out, const char* key, const Settings&) {
            putInt(out, key, static_cast<int64_t>(appState.screenWidth));
        }),
    customKey<Settings>(
        "screen_height", [](const Section&, const char*, Settings&) {},
        [](std::string& out, const char* key, const Settings&) {
            putInt(out, key, static_cast<int64_t>(appState.screenHeight));
        }),
    // The displayed indicators in display order.
    customKey<Settings>(
        "indicators",
        [](const Section& s, const char* key, Settings&) {
            const std::string* v = find(s, key);
            if (!v) return;
            Parser::splitEach(
                *v,
                [](unsigned, std::string item) {
                    // An id of 0 means no indicator is registered for this hash, for instance when
                    // a custom one has been removed. The entry is skipped and the rest of the list
                    // is still read.
                    const uint32_t id = findIndicatorIdByHash(item);
                    if (id == 0) return;
                    indicatorset::Edit edit;
                    IndicatorSet& set = edit.set();
                    auto it = set.liveIndicators.find(id);
                    // Passes over an indicator that is not in the live set or is already shown, so
                    // a hash listed twice takes one place in the display order, the first.
                    if (it == set.liveIndicators.end() || it->second.shown) return;
                    // The shown mark and the entry in displayOrder are set together; the check
                    // above relies on the mark to tell that the id is already in the order.
                    it->second.shown = 1;
                    set.displayOrder.push_back(id);
                },
                static_cast<unsigned>(kMaxIndicators), '|');
            // Counts separators plus one, so "a|b|c" is three items. The split stops at its limit
            // without a word, so the count is taken from the text itself to tell the player that
            // entries were dropped.
            const size_t items = static_cast<size_t>(std::count(v->begin(), v->end(), '|')) + 1;
            if (items > kMaxIndicators)
                logPrintf("WARNING: CFG: The indicators list holds %zu entries: the first %zu are read, the rest "
                          "passed over\n",
                          items, static_cast<size_t>(kMaxIndicators));
        },
        [](std::string& out, const char* key, const Settings&) {
            // The display order as the groups hold it, read without an edit.
            std::string list;
            // Group by group, then in each group's own order, so moving an indicator within or
            // between groups changes the saved list. The groups hold ids as signed numbers, cast
            // back here for the lookup.
            std::vector<uint32_t> order;
            for (const Groups::Group& g : readIndicatorSet().osdGroups)
                for (int32_t raw : g.indicatorIds) order.push_back(static_cast<uint32_t>(raw));
            for (uint32_t id : order) {
                const std::string& hash = indicatorHashById(id);
                // A hash that cannot stand in a list is skipped with a warning, and the others are
                // still saved.
                if (!cfgsec::writableHash(hash)) {
                    logPrintf("WARNING: CFG: Indicator hash cannot be stored: %u\n", id);
                    continue;
                }
                if (!list.empty()) list.push_back('|');
                list.append(hash);
            }
            // With nothing to list, the key is left out rather than written empty.
            if (!list.empty()) putText(out, key, list);
        }),
};

// The three handlers pass this view on, and the span overloads take S from its type. It points
// into kSettingsKeys without copying, so it has to be defined after the array, in the same file.
const std::span<const SettingsKey> kSettingsTable(kSettingsKeys);

}  // namespace

// [Settings]: owned by settings/ (the Settings record); declared here since
// its rows call the floors above settings/ (hotkeys, the pollers' address,
// the indicator registry).
namespace cfgsec {

// The three handlers share one section and one table and differ in the part they take and the step
// they run at. This one lists the key names of the whole table, which is why the other two give
// none. It does not reset first: a program key missing from the file keeps its current value,
// unless its row handles absence itself, as "wt_server" does.
const SectionHandler settingsProgramSection{
    .name = "Settings",
    .scope = Scope::Program,
    .step = LoadStep::Program,
    .readAbsent = true,
    .readSection = [](const Section& s) { readKeys(s, kSettingsTable, settingsdoor::editing(), kProgramPart); },
    .write = [](std::string& out) { writeKeys(out, kSettingsTable, settings(), kProgramPart); },
    .keyNames = [](std::vector<std::string_view>& out) { keyNames(kSettingsTable, out); },
};

// Runs in the last step, so the names and their hotkeys are read when the profile-level keys are
// already in place.
const SectionHandler profileNamesSection{
    .name = "Settings",
    .scope = Scope::Program,
    .step = LoadStep::Names,
    .readAbsent = true,
    .readSection = [](const Section& s) { readKeys(s, kSettingsTable, settingsdoor::editing(), kProfileNamesPart); },
    .write = [](std::string& out) { writeKeys(out, kSettingsTable, settings(), kProfileNamesPart); },
};

// Reset to the initial values first: a profile replaces all of them.
const SectionHandler profileSettingsSection{
    .name = "Settings",
    .scope = Scope::Profile,
    .step = LoadStep::Profile,
    .readAbsent = true,
    .readSection =
        [](const Section& s) {
            // Needed because readKeys leaves members alone when their key is absent, so values of
            // the former profile would show through. The part must be the same in both calls, or
            // program keys would be reset too. The "indicators" row has no reset function, so this
            // call does not touch the indicator set.
            resetKeys(kSettingsTable, settingsdoor::editing(), kProfilePart);
            // Runs for a file without the section as well. That matters for the palette: the reset
            // has just emptied it, and the "colors" row fills in the default one.
            readKeys(s, kSettingsTable, settingsdoor::editing(), kProfilePart);
        },
    .write = [](std::string& out) { writeKeys(out, kSettingsTable, settings(), kProfilePart); },
};

}  // namespace cfgsec
