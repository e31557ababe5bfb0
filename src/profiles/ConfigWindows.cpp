// Window sections: [VR], [Status Info], [Vehicle Info], [State Window],
// [Game Chat], [Battle Log]; [Mission] is accepted and dropped.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/Parser.h"
#include "core/Status.h"
#include "input/Hotkeys.h"
#include "overlay/vr/VR.h"
#include "profiles/Config.h"
#include "profiles/ConfigKeys.h"
#include "profiles/ConfigSections.h"
#include "settings/Settings.h"
#include "telemetry/FMUpdate.h"
#include "core/WindowPlacement.h"

using namespace cfgio;

namespace {

constexpr unsigned kMaxHighlights = 16;
constexpr unsigned kMaxInstances = 256;
constexpr size_t kMaxLanguageCode = 8;

using VRKeys = Settings::VR;
using GameChat = Settings::GameChat;
using BattleLog = Settings::BattleLog;
using VehicleInfo = Settings::VehicleInfo;

const Key<WindowPlacement> kPlacementKeys[] = {
    intKey("win_x", &WindowPlacement::left),
    intKey("win_y", &WindowPlacement::top),
    intKey("win_w", &WindowPlacement::width, -1, 65535),
    intKey("win_h", &WindowPlacement::height, -1, 65535),
};
const Key<WindowPlacement> kAlphaKeys[] = {
    intKey("win_alpha", &WindowPlacement::opacity, 25, 100),
    intKey("win_on_top", &WindowPlacement::onTop, 0, 1),
};
const Key<WindowPlacement> kMaximizedKeys[] = {intKey("win_maximized", &WindowPlacement::maximized, 0, 1)};

// [VR] around the transform line.
const Key<VRKeys> kVRPositionKeys[] = {
    floatKey("pos_x", &VRKeys::pos_x),
    floatKey("pos_y", &VRKeys::pos_y),
    floatKey("pos_z", &VRKeys::pos_z),
};
const Key<VRKeys> kVRViewKeys[] = {
    floatKey("size", &VRKeys::size),
    floatKey("opacity", &VRKeys::opacity),
    floatKey("curvature", &VRKeys::curvature),
    intKey("tracked_device", &VRKeys::tracked_device, 0, 3),
    intKey("tracking_universe", &VRKeys::tracking_universe, 0, 1),
};

// [Game Chat] after its placement, up to the language code; then from the
// start-up flag to the service.
const Key<GameChat> kChatViewKeys[] = {
    flagKey("win_borderless", &GameChat::win_borderless, 0, 1),
    intKey("win_text_size", &GameChat::win_text_size, 7, 32),
    textKey("browser_name", &GameChat::browser_name, KeyType::TextIfSet),
    intKey("translate_mode", &GameChat::translate_mode, 0, 1),
    intKey("translator", &GameChat::translator, 0, 1),
    intKey("language", &GameChat::language, 0, 9),
};
const Key<GameChat> kChatServiceKeys[] = {
    flagKey("open_at_startup", &GameChat::open_at_startup, 0, 1),
    flagKey("logging", &GameChat::logging),
    intKey("translate_service", &GameChat::translate_service, 0, 1),
};

// [Battle Log] after its placement, before the highlights.
const Key<BattleLog> kBattleLogKeys[] = {
    flagKey("win_borderless", &BattleLog::win_borderless, 0, 1),
    intKey("win_text_size", &BattleLog::win_text_size, 7, 32),
    flagKey("open_at_startup", &BattleLog::open_at_startup, 0, 1),
    flagKey("logging", &BattleLog::logging),
};

using StatusInfo = Settings::StatusInfo;

const Key<StatusInfo> kStatusPositionKeys[] = {
    textKey("osd_pos_x", &StatusInfo::osd_pos_x),
    textKey("osd_pos_y", &StatusInfo::osd_pos_y),
};

const Key<VehicleInfo> kVehiclePositionKeys[] = {
    textKey("osd_pos_x", &VehicleInfo::osd_pos_x),
    textKey("osd_pos_y", &VehicleInfo::osd_pos_y),
};
const Key<VehicleInfo> kVehicleShowKeys[] = {
    flagKey("osd_show_dimensions", &VehicleInfo::osd_show_dimensions),
    flagKey("osd_show_mass", &VehicleInfo::osd_show_mass),
};
const Key<VehicleInfo> kVehicleMassKeys[] = {
    fixedKey("extra_mass", &VehicleInfo::extra_mass),
    flagKey("use_fm_names", &VehicleInfo::use_fm_names),
    flagKey("disclaimer_is_shown2", &VehicleInfo::disclaimer_is_shown2),
};

// Written between the placement's keys.
const Key<GameChat> kChatInputKey[] = {
    flagKey("win_on_top_transparent_input", &GameChat::win_on_top_transparent_input, 0, 1)};
const Key<BattleLog> kBattleLogInputKey[] = {
    flagKey("win_on_top_transparent_input", &BattleLog::win_on_top_transparent_input, 0, 1)};

void readPlacement(const Section& s, WindowPlacement& p, bool withAlpha) {
    readKeys(s, kPlacementKeys, p);
    if (withAlpha) readKeys(s, kAlphaKeys, p);
    readKeys(s, kMaximizedKeys, p);
}

void readStatusInfo(const Section& s) {
    Settings::StatusInfo& st = settings.status_info;
    readKeys(s, kStatusPositionKeys, st);
    float scale = 0.0f;
    if (readFloat(s, "osd_font_scale", scale)) st.osd_font_scale = (scale < 0.001f || scale > 2.0f) ? 1.0f : scale;
    if (const std::string* v = find(s, "osd_color")) st.osd_color = toHex(*v);
    if (!readText(s, "format_str", st.format_str)) {
        if (const std::string* v = find(s, "show")) {
            const uint32_t show = toUnsignedAnyBase(*v);
            if (show != 0) {
                // Older files chose the pieces by bits; bit 0 stands for all.
                static const char* const kPieces[] = {"VN: %V", "PF: %P", "DT: %U"};
                std::string format;
                for (unsigned i = 0; i < 3; ++i) {
                    if (!(show & 1u) && !(show & (1u << i))) continue;
                    if (!format.empty()) format.push_back(' ');
                    format += kPieces[i];
                }
                st.format_str = format;
            }
            st.show = 0;
        }
    }
}

void readVehicleInfo(const Section& s) {
    Settings::VehicleInfo& v = settings.vehicle_info;
    v.fm_db_address = FMOnline::defaultServerUrl;
    readText(s, "fm_db_address", v.fm_db_address);
    readKeys(s, kVehiclePositionKeys, v);
    readHotkey(s, "osd_show_hold_hotkey", HotkeyShowVehInfoHold);
    readKeys(s, kVehicleShowKeys, v);
    auto units = [&](const char* key, int32_t& out, uint32_t max) {
        if (const std::string* text = find(s, key)) {
            const uint32_t n = toUnsignedAnyBase(*text);
            out = static_cast<int32_t>(n > max ? max : n);
        }
    };
    units("speed_units", v.speed_units, 2);
    units("weight_units", v.weight_units, 1);
    units("length_units", v.length_units, 1);
    readKeys(s, kVehicleMassKeys, v);
    if (const std::string* text = find(s, "fm_db_update_check_time")) {
        const std::string t = *text;
        v.fm_db_update_check_time = static_cast<int64_t>(std::strtoull(t.c_str(), nullptr, 16));
    }
    if (const std::string* text = find(s, "fm_db_update_period2")) {
        const uint32_t n = static_cast<uint32_t>(toInt(*text));
        v.fm_db_update_period2 = static_cast<int32_t>(n > 4 ? 4 : n);
    }
}

void readGameChat(const Section& s) {
    Settings::GameChat& c = settings.game_chat;
    readPlacement(s, gameChatPlacement, true);
    readKeys(s, kChatInputKey, c);
    readKeys(s, kChatViewKeys, c);
    if (const std::string* code = find(s, "language_code"))
        if (!code->empty() && code->size() <= kMaxLanguageCode) c.language_code = *code;
    readKeys(s, kChatServiceKeys, c);
    if (const std::string* list = find(s, "translate_service_instances")) {
        if (!list->empty()) {
            c.translate_service_instances.clear();
            Parser::splitEach(
                *list, [&](unsigned, std::string item) { c.translate_service_instances.push_back(std::move(item)); },
                kMaxInstances, '|');
        }
    }
    int32_t selected = 0;
    if (readInt(s, "translate_service_selected_instance", selected)) {
        const int32_t count = static_cast<int32_t>(c.translate_service_instances.size());
        // With no instances the index is 0, the default, so that a file
        // reads and writes back the same.
        c.translate_service_selected_instance = count == 0 ? 0 : clampValue(selected, 0, count - 1);
    }
}

void readBattleLog(const Section& s) {
    Settings::BattleLog& b = settings.battle_log;
    readPlacement(s, battleLogPlacement, true);
    readKeys(s, kBattleLogInputKey, b);
    readKeys(s, kBattleLogKeys, b);
    const std::string* keywords = find(s, "highlights");
    if (!keywords) return;
    Parser::splitEach(
        *keywords,
        [&](unsigned, std::string item) {
            Highlight h;
            h.keyword = sanitizeName(std::move(item));
            h.fg_color = 0;
            h.bg_color = -1;
            b.highlights.push_back(std::move(h));
        },
        kMaxHighlights, '|');
    auto colors = [&](const char* key, int32_t Highlight::*member) {
        const std::string* list = find(s, key);
        if (!list) return;
        Parser::splitEach(
            *list, [&](unsigned i, std::string item) { b.highlights[i].*member = clampValue(toInt(item), -1, 255); },
            static_cast<unsigned>(b.highlights.size()), '|');
    };
    colors("highlights_fg_colors", &Highlight::fg_color);
    colors("highlights_bg_colors", &Highlight::bg_color);
}

}  // namespace

namespace cfgsec {

void readVR(const CfgSections& file) {
    auto it = file.find(std::string_view("VR"));
    if (it == file.end()) return;
    const Section& s = it->second;
    Settings::VR& vr = settings.vr;
    readKeys(s, kVRPositionKeys, vr);
    if (const std::string* text = find(s, "transform")) {
        // Up to 12 numbers; a text that is no number ends the scan and the
        // entries from there on are 0.
        float matrix[12] = {};
        const char* p = text->c_str();
        for (float& m : matrix) {
            while (*p >= 1 && *p <= 32) ++p;
            if (!*p) break;
            char* end = nullptr;
            m = std::strtof(p, &end);
            if (end == p) break;
            p = end;
        }
        VR::setOverlayMatrix(matrix);
    }
    readKeys(s, kVRViewKeys, vr);
    if (settings.vr_mode) VR::setOverlayParams();
}

void readWindowSections(const CfgSections& file) {
    if (auto it = file.find(std::string_view("State Window")); it != file.end())
        readPlacement(it->second, stateWindowPlacement, false);
    if (auto it = file.find(std::string_view("Game Chat")); it != file.end()) readGameChat(it->second);
    if (auto it = file.find(std::string_view("Battle Log")); it != file.end()) readBattleLog(it->second);
    if (auto it = file.find(std::string_view("Status Info")); it != file.end()) readStatusInfo(it->second);
    if (auto it = file.find(std::string_view("Vehicle Info")); it != file.end()) readVehicleInfo(it->second);
}

void writeVR(std::string& out) {
    const Settings::VR& vr = settings.vr;
    putSection(out, "VR");
    writeKeys(out, kVRPositionKeys, vr);
    float matrix[12];
    VR::getOverlayMatrix(matrix);
    out.append("transform=");
    for (float m : matrix) appendf(out, "%g ", static_cast<double>(m));
    out.push_back('\n');
    writeKeys(out, kVRViewKeys, vr);
}

void writeStatusVehicleState(std::string& out) {
    const Settings::StatusInfo& st = settings.status_info;
    putSection(out, "Status Info");
    writeKeys(out, kStatusPositionKeys, st);
    putFloat(out, "osd_font_scale", st.osd_font_scale);
    appendf(out, "osd_color=%X\n", st.osd_color);
    putText(out, "format_str", st.format_str);

    const Settings::VehicleInfo& v = settings.vehicle_info;
    putSection(out, "Vehicle Info");
    writeKeys(out, kVehiclePositionKeys, v);
    writeHotkey(out, "osd_show_hold_hotkey", HotkeyShowVehInfoHold);
    writeKeys(out, kVehicleShowKeys, v);
    putInt(out, "speed_units", v.speed_units);
    putInt(out, "weight_units", v.weight_units);
    putInt(out, "length_units", v.length_units);
    writeKeys(out, kVehicleMassKeys, v);
    appendf(out, "fm_db_update_check_time=0x%X\n", static_cast<uint32_t>(v.fm_db_update_check_time));
    putInt(out, "fm_db_update_period2", v.fm_db_update_period2);
    putText(out, "fm_db_address", v.fm_db_address);

    putSection(out, "State Window");
    writeKeys(out, kPlacementKeys, stateWindowPlacement);
    writeKeys(out, kMaximizedKeys, stateWindowPlacement);
}

void writeChatBattleLog(std::string& out) {
    const Settings::GameChat& c = settings.game_chat;
    const WindowPlacement& cp = gameChatPlacement;
    putSection(out, "Game Chat");
    writeKeys(out, kPlacementKeys, cp);
    writeKeys(out, kAlphaKeys, cp);
    writeKeys(out, kChatInputKey, c);
    writeKeys(out, kMaximizedKeys, cp);
    writeKeys(out, kChatViewKeys, c);
    if (!c.language_code.empty()) putText(out, "language_code", c.language_code);
    writeKeys(out, kChatServiceKeys, c);
    putInt(out, "translate_service_selected_instance", c.translate_service_selected_instance);
    out.append("translate_service_instances=");
    for (size_t i = 0; i < c.translate_service_instances.size(); ++i) {
        if (i) out.push_back('|');
        out.append(itemSafe(c.translate_service_instances[i]));
    }
    out.push_back('\n');

    const Settings::BattleLog& b = settings.battle_log;
    const WindowPlacement& bp = battleLogPlacement;
    putSection(out, "Battle Log");
    writeKeys(out, kPlacementKeys, bp);
    writeKeys(out, kAlphaKeys, bp);
    writeKeys(out, kBattleLogInputKey, b);
    writeKeys(out, kMaximizedKeys, bp);
    writeKeys(out, kBattleLogKeys, b);
    if (!b.highlights.empty()) {
        auto list = [&](const char* key, auto item) {
            out.append(key);
            out.push_back('=');
            for (size_t i = 0; i < b.highlights.size(); ++i) {
                if (i) out.push_back('|');
                item(b.highlights[i]);
            }
            out.push_back('\n');
        };
        list("highlights", [&](const Highlight& h) { out.append(itemSafe(h.keyword)); });
        list("highlights_fg_colors", [&](const Highlight& h) { appendf(out, "%d", h.fg_color); });
        list("highlights_bg_colors", [&](const Highlight& h) { appendf(out, "%d", h.bg_color); });
    }
}

}  // namespace cfgsec
