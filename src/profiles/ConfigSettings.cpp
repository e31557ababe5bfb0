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
#include "profiles/Profiles.h"
#include "settings/Settings.h"
#include "telemetry/Telemetry.h"
#include "core/WindowPlacement.h"

using namespace cfgio;

namespace {

constexpr size_t kMaxPaletteSlots = 32;
constexpr size_t kMaxSlotNameChars = 8;

const ColorSlot kDefaultPalette[] = {
    {0xDBFFFFFF, {}}, {0xA8FFFFFF, {}}, {0xFFFF5630, {}}, {0xFFFFAB00, {}},
    {0xFF36B37E, {}}, {0xFF00B8D9, {}}, {0xFF6554C0, {}}, {0xFF750787, {}},
};

struct DefaultProfile {
    const char* key;
    std::string Settings::*name;
    std::string Settings::*path;
};

const DefaultProfile kDefaultProfiles[] = {
    {"def_prop_profile_name", &Settings::def_prop_profile_name, &Settings::def_prop_profile_path},
    {"def_jet_profile_name", &Settings::def_jet_profile_name, &Settings::def_jet_profile_path},
    {"def_fighter_profile_name", &Settings::def_fighter_profile_name, &Settings::def_fighter_profile_path},
    {"def_strike_profile_name", &Settings::def_strike_profile_name, &Settings::def_strike_profile_path},
    {"def_bomber_profile_name", &Settings::def_bomber_profile_name, &Settings::def_bomber_profile_path},
    {"def_helicopter_profile_name", &Settings::def_helicopter_profile_name,
     &Settings::def_helicopter_profile_path},
};

const Key<MainWindowGeometry> kMainWindowKeys[] = {
    intKey("win_x", &MainWindowGeometry::x),
    intKey("win_y", &MainWindowGeometry::y),
    intKey("win_w", &MainWindowGeometry::w, -1, 65535),
    intKey("win_h", &MainWindowGeometry::h, -1, 65535),
};

// The plain keys of [Settings] in runs, each in writing order; the keys
// between the runs need more than a range.
const Key<Settings> kOsdWindowKeys[] = {
    intKey("osd_renderer", &Settings::osd_renderer),
    intKey("osd_win_mode", &Settings::osd_win_mode, 0, 1),
    intKey("osd_win_pos_x", &Settings::osd_win_pos_x),
    intKey("osd_win_pos_y", &Settings::osd_win_pos_y),
    intKey("osd_win_width", &Settings::osd_win_width),
    intKey("osd_win_height", &Settings::osd_win_height),
    intKey("osd_gfx_aa", &Settings::osd_gfx_aa),
};

const Key<Settings> kStartKeys[] = {
    intKey("theme", &Settings::theme, -1, 4),
    flagKey("start_minimized", &Settings::start_minimized),
    flagKey("minimize_to_notif_area", &Settings::minimize_to_notif_area),
    flagKey("close_with_game", &Settings::close_with_game),
    flagKey("tcp_server_enable", &Settings::tcp_server_enable),
    intKey("tcp_server_port", &Settings::tcp_server_port),
};

// Profile-level keys a profile load resets to their initial values first;
// the layout ones of older files are read, never written.
const Key<Settings> kProfileStyleKeys[] = {intKey("color_scheme_style", &Settings::color_scheme_style, 0, 1)};
const Key<Settings> kLegacyLayoutKeys[] = {
    intKey("num_columns", &Settings::num_columns, 1, 16),
    intKey("column_gap", &Settings::column_gap, 1, 128),
    intKey("value_gap", &Settings::value_gap, -32, 32),
};

// From after the program hotkeys up to the profile names.
const Key<Settings> kAfterHotkeys[] = {
    unsignedKey("add_filter", &Settings::add_filter),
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
    flagKey("crash_check_system", &Settings::crash_check_system),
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
};

struct HotkeyKey {
    const char* key;
    uint32_t id;
};

const HotkeyKey kProgramHotkeys[] = {
    {"osd_show_toggle_hotkey", HotkeyShowOsdToggle},
    {"osd_hide_hold_hotkey", HotkeyHideOsdHold},
    {"play_sounds_toggle_hotkey", HotkeyPlaySoundsToggle},
    {"benchmark_mode_hotkey", HotkeyBenchmarkMode},
    {"logging_toggle_hotkey", HotkeyLoggingToggle},
};

constexpr const char* kCustomThemeKeys[] = {"bkg_color",      "bkg2_color", "border_color", "selection_color",
                                            "free_color",     "inactive_color", "font_color"};
uint32_t Settings::*const kCustomThemeMembers[] = {
    &Settings::bkg_color,  &Settings::bkg2_color,     &Settings::border_color, &Settings::selection_color,
    &Settings::free_color, &Settings::inactive_color, &Settings::font_color};

int32_t roundToStep(int32_t v, int32_t step) { return (v + step / 2) / step * step; }

uint8_t channel(float v) {
    const float scaled = v * 255.0f;
    if (!(scaled > 0.0f)) return 0;
    if (scaled >= 255.0f) return 255;
    return static_cast<uint8_t>(scaled);
}

// UTF-8 code points: bytes that are not continuation bytes.
size_t codePoints(const std::string& text) {
    size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::string profilePathIfExists(const std::string& name) {
    const std::string path = profilePathForName(name);
    return !path.empty() && fileExists(path) ? path : std::string();
}

}  // namespace

namespace cfgsec {

void readProgramSettings(const Section& s) {
    Settings& st = settings;
    readKeys(s, kMainWindowKeys, mainWindowGeometry);
    readInt(s, "osd_type", st.osd_type, -1, 1);
    st.saved_osd_type = st.osd_type;
    readKeys(s, kOsdWindowKeys, st);
    if (const std::string* v = find(s, "osd_clear_color")) {
        const uint32_t c = toHex(*v);
        st.osd_clear_color[0] = static_cast<float>((c >> 16) & 0xFF) / 255.0f;
        st.osd_clear_color[1] = static_cast<float>((c >> 8) & 0xFF) / 255.0f;
        st.osd_clear_color[2] = static_cast<float>(c & 0xFF) / 255.0f;
        st.osd_clear_color[3] = static_cast<float>((c >> 24) & 0xFF) / 255.0f;
    }
    readInt(s, "osd_swap_interval", st.osd_swap_interval);
    // Read as a real so a fractional pixel size survives a save.
    if (const std::string* v = find(s, "osd_pixel_size")) {
        const float size = toFloat(*v);
        if (std::isfinite(size)) appState.osdPixelSize = size;
    }
    if (std::string font; readText(s, "osd_font_name", font)) {
        if (fontChoiceNameAllowed(font))
            st.osd_font_name = std::move(font);
        else
            logPrintf("ERROR: CFG: osd_font_name refused, not a font name: %s\n", font.c_str());
    }
    readInt(s, "osd_font_style", st.osd_font_style, 0, 2);
    readInt(s, "osd_font_vspace", st.osd_font_vspace, -4, 64);
    int32_t fontSize = 0;
    if (readInt(s, "osd_font_size", fontSize, 8, 64)) st.osd_font_size = static_cast<float>(fontSize);
    readInt(s, "osd_font_outline", st.osd_font_outline, 0, 100);
    readInt(s, "language", st.language, -1, 1);
    readText(s, "language_name", st.language_name);
    readKeys(s, kStartKeys, st);
    if (find(s, "theme")) logPrintf("INFO: CFG: Selected Theme: %d\n", st.theme);
    const std::string* address = find(s, "wt_server");
    setGameAddress(address ? address->c_str() : "127.0.0.1:8111");
    if (readInt(s, "update_interval", st.update_interval, 25, 1000))
        st.update_interval = roundToStep(st.update_interval, 25);
    if (readInt(s, "logging_interval", st.logging_interval, 100, 30000))
        st.logging_interval = roundToStep(st.logging_interval, 100);

    // The older single logging key comes before the hotkey that replaces it.
    int32_t mer = 0;
    if (readInt(s, "mer_hotkey", mer) && mer >= 1 && mer <= 128) {
        st.mer_hotkey = mer;
        setHotkeyCode(HotkeyLoggingToggle, static_cast<uint32_t>(mer));
    }
    for (const HotkeyKey& h : kProgramHotkeys) readHotkey(s, h.key, h.id);

    readKeys(s, kAfterHotkeys, st);
    if (st.crash_check_system && find(s, "crash_check_system"))
        logPrintf("INFO: CFG: Crash Check System: Enabled\n");

    // Older and hand-edited keys that are read but never written.
    for (size_t i = 0; i < std::size(kCustomThemeKeys); ++i)
        if (const std::string* v = find(s, kCustomThemeKeys[i])) st.*kCustomThemeMembers[i] = toHex(*v);
    if (const std::string* v = find(s, "icon_color_id")) st.icon_color_id = toInt(*v) % 256;
    readInt(s, "pos_x", st.pos_x, 0, 10000);
    readInt(s, "pos_y", st.pos_y, 0, 10000);
    readFlag(s, "test_mode", appState.testMode);
}

void readProfileSettings(const Section& s) {
    Settings& st = settings;
    st.colors.clear();
    if (const std::string* v = find(s, "colors")) {
        Parser::splitEach(
            *v, [&](unsigned, std::string item) { st.colors.push_back({toHex(item), {}}); }, kMaxPaletteSlots,
            '|');
    }
    if (st.colors.empty()) st.colors.assign(std::begin(kDefaultPalette), std::end(kDefaultPalette));
    if (const std::string* v = find(s, "colors_names")) {
        Parser::splitEach(
            *v,
            [&](unsigned i, std::string item) {
                std::string name = std::move(item);
                Util::ltrim(name);
                Util::rtrim(name);
                if (name == "0") {
                    st.colors[i].name.clear();
                } else if (codePoints(name) <= kMaxSlotNameChars) {
                    st.colors[i].name = std::move(name);
                }
            },
            static_cast<unsigned>(st.colors.size()), '|');
    }
    const uint32_t lastColor = static_cast<uint32_t>(st.colors.size() - 1);
    auto colorIndex = [&](const char* key, uint32_t absent) {
        const std::string* v = find(s, key);
        const int32_t n = v ? toInt(*v) : static_cast<int32_t>(absent);
        return n < 0 ? 0u : std::min(static_cast<uint32_t>(n), lastColor);
    };
    resetKeys<Settings>(kProfileStyleKeys, st);
    readKeys(s, kProfileStyleKeys, st);
    st.name_color = colorIndex("name_color", 0);
    st.value_color = colorIndex("value_color", 0);
    st.units_color = colorIndex("units_color", 1);
    resetKeys<Settings>(kLegacyLayoutKeys, st);
    readKeys(s, kLegacyLayoutKeys, st);
    readInt(s, "screen_width", st.screen_width);
    readInt(s, "screen_height", st.screen_height);

    if (const std::string* v = find(s, "indicators")) {
        Parser::splitEach(
            *v,
            [](unsigned, std::string item) {
                const uint32_t id = findIndicatorIdByHash(item);
                if (id == 0) return;
                auto it = liveIndicators.find(id);
                if (it == liveIndicators.end() || it->second.shown) return;
                it->second.shown = 1;
                it->second.init();
                displayOrder.push_back(id);
            },
            static_cast<unsigned>(kMaxIndicators), '|');
    }
}

void readProfileNames(const Section& s) {
    Settings& st = settings;
    std::string legacyName, legacyPath;
    if (const std::string* v = find(s, "def_profile_name")) {
        const std::string name = safeFileName(*v);
        const std::string path = profilePathIfExists(name);
        if (!path.empty()) {
            legacyName = name;
            legacyPath = path;
        }
    }
    for (const DefaultProfile& d : kDefaultProfiles) {
        const std::string* v = find(s, d.key);
        if (!v) continue;
        const std::string name = safeFileName(*v);
        const std::string path = profilePathIfExists(name);
        st.*d.name = path.empty() ? std::string() : name;
        st.*d.path = path;
    }
    if (!legacyName.empty()) {
        if (st.def_prop_profile_name.empty()) {
            st.def_prop_profile_name = legacyName;
            st.def_prop_profile_path = legacyPath;
        }
        if (st.def_jet_profile_name.empty()) {
            st.def_jet_profile_name = legacyName;
            st.def_jet_profile_path = legacyPath;
        }
    }

    if (const std::string* v = find(s, "profile_name")) {
        const size_t star = v->find('*');
        if (star != std::string::npos) {
            st.profile_name = safeFileName(v->substr(star + 1));
            st.modified = true;
        } else {
            st.profile_name = safeFileName(*v);
        }
    }

    // A slot keeps its name also when its hotkey was cleared.
    char hotkeyKey[32], nameKey[32];
    for (uint32_t n = 1; n <= 5; ++n) {
        std::snprintf(hotkeyKey, sizeof hotkeyKey, "profile%u_hotkey", n);
        std::snprintf(nameKey, sizeof nameKey, "profile%u_name", n);
        const std::string* code = find(s, hotkeyKey);
        const std::string* name = find(s, nameKey);
        if (!name) continue;
        ProfileSlot& slot = st.profile_slots[n - 1];
        slot.name = safeFileName(*name);
        if (slot.name.empty()) continue;
        if (code) readHotkey(s, hotkeyKey, HotkeyLoadProfile1 + n - 1);
        logPrintf("INFO: CFG: Set Profile Slot: %u: %u: %s\n", n - 1, code ? toHex(*code) : 0u, slot.name.c_str());
    }
}

void writeProgramSettings(std::string& out) {
    const Settings& st = settings;
    writeKeys(out, kMainWindowKeys, mainWindowGeometry);
    putInt(out, "osd_type", st.vr_mode ? st.saved_osd_type : st.osd_type);
    writeKeys(out, kOsdWindowKeys, st);
    const uint32_t clear = static_cast<uint32_t>(channel(st.osd_clear_color[3])) << 24 |
                           static_cast<uint32_t>(channel(st.osd_clear_color[0])) << 16 |
                           static_cast<uint32_t>(channel(st.osd_clear_color[1])) << 8 |
                           channel(st.osd_clear_color[2]);
    appendf(out, "osd_clear_color=%08X\n", clear);
    putInt(out, "osd_swap_interval", st.osd_swap_interval);
    putFloat(out, "osd_pixel_size", appState.osdPixelSize);
    putText(out, "osd_font_name", st.osd_font_name);
    putInt(out, "osd_font_style", st.osd_font_style);
    putInt(out, "osd_font_vspace", st.osd_font_vspace);
    putInt(out, "osd_font_size", static_cast<int32_t>(st.osd_font_size));
    putInt(out, "osd_font_outline", st.osd_font_outline);
    if (!st.language_name.empty())
        putText(out, "language_name", st.language_name);
    else
        putInt(out, "language", st.language);
    writeKeys(out, kStartKeys, st);
    putText(out, "wt_server", st.wt_server);
    putInt(out, "update_interval", st.update_interval);
    putInt(out, "logging_interval", st.logging_interval);
    for (const HotkeyKey& h : kProgramHotkeys) writeHotkey(out, h.key, h.id);
    writeKeys(out, kAfterHotkeys, st);
    out.append("profile_name=");
    if (st.modified) out.push_back('*');
    out.append(safeFileName(st.profile_name));
    out.push_back('\n');
    for (const DefaultProfile& d : kDefaultProfiles) putText(out, d.key, safeFileName(st.*d.name));
    char key[32];
    for (uint32_t n = 1; n <= 5; ++n) {
        const std::string name = safeFileName(st.profile_slots[n - 1].name);
        if (name.empty()) continue;
        std::snprintf(key, sizeof key, "profile%u_hotkey", n);
        writeHotkey(out, key, HotkeyLoadProfile1 + n - 1);
        appendf(out, "profile%u_name=", n);
        out.append(name);
        out.push_back('\n');
    }
}

void writeProfileSettings(std::string& out) {
    const Settings& st = settings;
    writeKeys(out, kProfileStyleKeys, st);
    putUnsigned(out, "name_color", st.name_color);
    putUnsigned(out, "value_color", st.value_color);
    putUnsigned(out, "units_color", st.units_color);
    out.append("colors=");
    bool named = false;
    for (size_t i = 0; i < st.colors.size(); ++i) {
        if (i) out.push_back('|');
        appendf(out, "%X", st.colors[i].color);
        named = named || !st.colors[i].name.empty();
    }
    out.push_back('\n');
    if (named) {
        out.append("colors_names=");
        for (size_t i = 0; i < st.colors.size(); ++i) {
            if (i) out.push_back('|');
            const std::string name = itemSafe(st.colors[i].name);
            out.append(name.empty() ? std::string("0") : name);
        }
        out.push_back('\n');
    }
    putInt(out, "screen_width", static_cast<int64_t>(appState.screenWidth));
    putInt(out, "screen_height", static_cast<int64_t>(appState.screenHeight));
    rebuildIndicatorOrder();
    std::string list;
    for (uint32_t id : displayOrder) {
        const std::string& hash = indicatorHashById(id);
        if (!writableHash(hash)) {
            logPrintf("WARNING: CFG: Indicator hash cannot be stored: %u\n", id);
            continue;
        }
        if (!list.empty()) list.push_back('|');
        list.append(hash);
    }
    if (!list.empty()) putText(out, "indicators", list);
}

}  // namespace cfgsec
