// Window sections: [VR], [Status Info], [Vehicle Info], [State Window],
// [Game Chat], [Battle Log]; [Mission] is accepted and dropped.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "core/Parser.h"
#include "core/Status.h"
#include "input/Hotkeys.h"
#include "overlay/vr/VR.h"
#include "profiles/Config.h"
#include "profiles/ConfigKeys.h"
#include "profiles/ConfigSections.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"
#include "telemetry/FMUpdate.h"
#include "core/WindowPlacement.h"

using namespace cfgio;

namespace {

// Limits for the reading side. The first two are handed to Parser::splitEach as its item limit,
// and the last is the longest language code accepted, in bytes, with 8 itself still allowed.
constexpr unsigned kMaxHighlights = 16;
constexpr unsigned kMaxInstances = 256;
constexpr size_t kMaxLanguageCode = 8;

using VRKeys = Settings::VR;
using GameChat = Settings::GameChat;
using BattleLog = Settings::BattleLog;
using VehicleInfo = Settings::VehicleInfo;

// These placement rows are kept in three arrays so that the Game Chat and Battle Log tables can
// put their own row between the opacity and the maximized rows. Width and height take -1 as their
// lowest value, while left and top are given no range.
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

using StatusInfo = Settings::StatusInfo;

// [VR]: the overlay's place, its transform and its view.
const Key<VRKeys> kVRKeys[] = {
    floatKey("pos_x", &VRKeys::pos_x),
    floatKey("pos_y", &VRKeys::pos_y),
    floatKey("pos_z", &VRKeys::pos_z),
    // Up to 12 numbers; a text that is no number ends the scan and the
    // entries from there on are 0.
    customKey<VRKeys>(
        "transform",
        [](const Section& s, const char* key, VRKeys&) {
            // The record parameter is unused: the matrix is held by the VR overlay, so this row
            // bypasses the Edit and acts on the overlay as soon as it is read. A section without
            // the key leaves the overlay's matrix as it is.
            const std::string* text = find(s, key);
            if (!text) return;
            // The zeros here fill the entries the text does not reach. "1 0 0 5 x 7" gives 1, 0,
            // 0, 5 and then eight zeros, since the scan stops at x and never gets to the 7.
            float matrix[12] = {};
            const char* p = text->c_str();
            for (float& m : matrix) {
                while (*p >= 1 && *p <= 32) ++p;
                // The writer leaves a space after the last number, so the end of the text has to
                // be tested after the blanks are skipped and before strtof is called.
                if (!*p) break;
                char* end = nullptr;
                m = std::strtof(p, &end);
                // strtof leaves end at p when it could convert nothing. Its result is 0 then, so
                // the entry just assigned is 0 as well.
                if (end == p) break;
                p = end;
            }
            VR::setOverlayMatrix(matrix);
        },
        [](std::string& out, const char* key, const VRKeys&) {
            // Taken from the overlay, as the reader stores nothing in the record. %g keeps six
            // significant digits, so 0.12345678 is written as 0.123457.
            float matrix[12];
            VR::getOverlayMatrix(matrix);
            out.append(key);
            out.push_back('=');
            for (float m : matrix) appendf(out, "%g ", static_cast<double>(m));
            out.push_back('\n');
        }),
    floatKey("size", &VRKeys::size),
    floatKey("opacity", &VRKeys::opacity),
    floatKey("curvature", &VRKeys::curvature),
    intKey("tracked_device", &VRKeys::tracked_device, 0, 3),
    intKey("tracking_universe", &VRKeys::tracking_universe, 0, 1),
};

const Key<StatusInfo> kStatusInfoKeys[] = {
    textKey("osd_pos_x", &StatusInfo::osd_pos_x),
    textKey("osd_pos_y", &StatusInfo::osd_pos_y),
    customKey<StatusInfo>(
        "osd_font_scale",
        [](const Section& s, const char* key, StatusInfo& st) {
            float scale = 0.0f;
            // A scale outside 0.001 to 2.0 is replaced by 1.0, not moved to the nearer limit: 2.5
            // becomes 1.0, not 2.0. When no number is read, the field keeps its value.
            if (readFloat(s, key, scale)) st.osd_font_scale = (scale < 0.001f || scale > 2.0f) ? 1.0f : scale;
        },
        [](std::string& out, const char* key, const StatusInfo& st) { putFloat(out, key, st.osd_font_scale); }),
    hexKey("osd_color", &StatusInfo::osd_color),
    // Older files chose the pieces by the bits of "show"; bit 0 stands for all.
    customKey<StatusInfo>(
        "format_str",
        [](const Section& s, const char* key, StatusInfo& st) {
            // format_str takes precedence: once it has been read, "show" is not looked at and
            // st.show is left alone.
            if (readText(s, key, st.format_str)) return;
            const std::string* v = find(s, "show");
            if (!v) return;
            const uint32_t show = toUnsignedAnyBase(*v);
            // A "show" of 0 keeps the current format_str; other values replace it.
            if (show != 0) {
                static const char* const kPieces[] = {"VN: %V", "PF: %P", "DT: %U"};
                std::string format;
                for (unsigned i = 0; i < 3; ++i) {
                    // Bit i selects piece i, and bit 0 selects them all, so the first piece cannot
                    // be chosen alone. A show of 6 gives "PF: %P DT: %U", 1 gives all three
                    // pieces, and 8 matches none and leaves the format empty.
                    if (!(show & 1u) && !(show & (1u << i))) continue;
                    if (!format.empty()) format.push_back(' ');
                    format += kPieces[i];
                }
                st.format_str = format;
            }
            // The bits have been turned into format_str by now, and that is the form the writer
            // saves; this table has no row that writes "show".
            st.show = 0;
        },
        [](std::string& out, const char* key, const StatusInfo& st) { putText(out, key, st.format_str); }),
};

// A unit choice: any base, capped at the last choice.
Key<VehicleInfo> unitsKey(const char* key, int32_t VehicleInfo::*m, uint32_t max) {
    // The member pointer and the cap are captured by value because the returned row outlives this
    // call. With a cap of 2, a text of 5 is stored as 2. The cap is applied while the number is
    // still unsigned, so the cast to int32_t cannot turn it negative.
    return customKey<VehicleInfo>(
        key,
        [=](const Section& s, const char* key, VehicleInfo& v) {
            if (const std::string* text = find(s, key)) {
                const uint32_t n = toUnsignedAnyBase(*text);
                v.*m = static_cast<int32_t>(n > max ? max : n);
            }
        },
        [m](std::string& out, const char* key, const VehicleInfo& v) { putInt(out, key, v.*m); });
}

const Key<VehicleInfo> kVehicleInfoKeys[] = {
    textKey("osd_pos_x", &VehicleInfo::osd_pos_x),
    textKey("osd_pos_y", &VehicleInfo::osd_pos_y),
    hotkeyKey<VehicleInfo>("osd_show_hold_hotkey", HotkeyShowVehInfoHold),
    flagKey("osd_show_dimensions", &VehicleInfo::osd_show_dimensions),
    flagKey("osd_show_mass", &VehicleInfo::osd_show_mass),
    unitsKey("speed_units", &VehicleInfo::speed_units, 2),
    unitsKey("weight_units", &VehicleInfo::weight_units, 1),
    unitsKey("length_units", &VehicleInfo::length_units, 1),
    fixedKey("extra_mass", &VehicleInfo::extra_mass),
    flagKey("use_fm_names", &VehicleInfo::use_fm_names),
    flagKey("disclaimer_is_shown2", &VehicleInfo::disclaimer_is_shown2),
    customKey<VehicleInfo>(
        "fm_db_update_check_time",
        [](const Section& s, const char* key, VehicleInfo& v) {
            if (const std::string* text = find(s, key)) {
                const std::string t = *text;
                // Base 16 accepts the number with or without the 0x prefix that the writer puts in
                // front. Text with no hex digits gives 0.
                v.fm_db_update_check_time = static_cast<int64_t>(std::strtoull(t.c_str(), nullptr, 16));
            }
        },
        [](std::string& out, const char* key, const VehicleInfo& v) {
            out.append(key);
            appendf(out, "=0x%X\n", static_cast<uint32_t>(v.fm_db_update_check_time));
        }),
    customKey<VehicleInfo>(
        "fm_db_update_period2",
        [](const Section& s, const char* key, VehicleInfo& v) {
            if (const std::string* text = find(s, key)) {
                // The cast to unsigned lets one comparison check both ends: -1 becomes 4294967295
                // and is capped to 4, so the stored period is always 0 to 4.
                const uint32_t n = static_cast<uint32_t>(toInt(*text));
                v.fm_db_update_period2 = static_cast<int32_t>(n > 4 ? 4 : n);
            }
        },
        [](std::string& out, const char* key, const VehicleInfo& v) { putInt(out, key, v.fm_db_update_period2); }),
    // The built-in server when the section has no address of its own.
    customKey<VehicleInfo>(
        "fm_db_address",
        [](const Section& s, const char* key, VehicleInfo& v) {
            // Unlike the rows that keep the field when their key is absent, this one sets it
            // first, so an address from an earlier read does not survive a section that lacks the
            // key.
            v.fm_db_address = FMOnline::defaultServerUrl;
            readText(s, key, v.fm_db_address);
        },
        [](std::string& out, const char* key, const VehicleInfo& v) { putText(out, key, v.fm_db_address); }),
};

// This window has no opacity or on-top rows. The table works on WindowPlacement itself, so it
// needs no rowsOf to reach the placement.
const Key<WindowPlacement> kStateWindowKeys[] = {
    intKey("win_x", &WindowPlacement::left),
    intKey("win_y", &WindowPlacement::top),
    intKey("win_w", &WindowPlacement::width, -1, 65535),
    intKey("win_h", &WindowPlacement::height, -1, 65535),
    intKey("win_maximized", &WindowPlacement::maximized, 0, 1),
};

// rowsOf lets rows written for WindowPlacement stand in a table of GameChat rows, reaching the
// placement through gameChatPlacement. One table thus covers two records.
const Key<GameChat> kGameChatKeys[] = {
    rowsOf<GameChat>(gameChatPlacement, kPlacementKeys),
    rowsOf<GameChat>(gameChatPlacement, kAlphaKeys),
    flagKey("win_on_top_transparent_input", &GameChat::win_on_top_transparent_input, 0, 1),
    rowsOf<GameChat>(gameChatPlacement, kMaximizedKeys),
    flagKey("win_borderless", &GameChat::win_borderless, 0, 1),
    intKey("win_text_size", &GameChat::win_text_size, 7, 32),
    textKey("browser_name", &GameChat::browser_name, KeyType::TextIfSet),
    intKey("translate_mode", &GameChat::translate_mode, 0, 1),
    intKey("translator", &GameChat::translator, 0, 1),
    intKey("language", &GameChat::language, 0, 9),
    customKey<GameChat>(
        "language_code",
        [](const Section& s, const char* key, GameChat& c) {
            // A code that is empty or longer than 8 bytes is ignored, not cut short, and the
            // previous code stays.
            if (const std::string* code = find(s, key))
                if (!code->empty() && code->size() <= kMaxLanguageCode) c.language_code = *code;
        },
        [](std::string& out, const char* key, const GameChat& c) {
            // An empty code writes no line at all.
            if (!c.language_code.empty()) putText(out, key, c.language_code);
        }),
    flagKey("open_at_startup", &GameChat::open_at_startup, 0, 1),
    flagKey("logging", &GameChat::logging),
    intKey("translate_service", &GameChat::translate_service, 0, 1),
    // The instances and the index into them: one row, since the index is
    // written first and read after the list it is clamped to.
    customKey<GameChat>(
        "translate_service_instances",
        [](const Section& s, const char* key, GameChat& c) {
            if (const std::string* list = find(s, key)) {
                // An empty value leaves the current instances in place. Only a list with text
                // replaces them, and it is cleared first because the callback appends.
                if (!list->empty()) {
                    c.translate_service_instances.clear();
                    Parser::splitEach(
                        *list,
                        [&](unsigned, std::string item) { c.translate_service_instances.push_back(std::move(item)); },
                        kMaxInstances, '|');
                }
            }
            int32_t selected = 0;
            if (readInt(s, "translate_service_selected_instance", selected)) {
                // The count is taken after the list above was read, so the index is held to the
                // new list: with three instances, 7 becomes 2 and -1 becomes 0.
                const int32_t count = static_cast<int32_t>(c.translate_service_instances.size());
                // With no instances the index is 0, the default, so that a
                // file reads and writes back the same.
                c.translate_service_selected_instance = count == 0 ? 0 : clampValue(selected, 0, count - 1);
            }
        },
        [](std::string& out, const char* key, const GameChat& c) {
            putInt(out, "translate_service_selected_instance", c.translate_service_selected_instance);
            out.append(key);
            out.push_back('=');
            // The separator goes before every item but the first, so none trails. With no
            // instances the key is still written with an empty value, which the reader takes as no
            // change.
            for (size_t i = 0; i < c.translate_service_instances.size(); ++i) {
                if (i) out.push_back('|');
                out.append(itemSafe(c.translate_service_instances[i]));
            }
            out.push_back('\n');
        }),
};

// The highlighted keywords and their two colour lists, as one row: the
// colours are items of the keywords read before them.
void readHighlights(const Section& s, const char* key, BattleLog& b) {
    // Without the keywords the colour lists are not read either, since a colour has meaning only
    // by its position in the keyword list.
    const std::string* keywords = find(s, key);
    if (!keywords) return;
    Parser::splitEach(
        *keywords,
        [&](unsigned, std::string item) {
            Highlight h;
            h.keyword = sanitizeName(std::move(item));
            // These colours stay for a keyword whose colour list is absent or shorter than the
            // keyword list.
            h.fg_color = 0;
            h.bg_color = -1;
            b.highlights.push_back(std::move(h));
        },
        kMaxHighlights, '|');
    // The member pointer lets one lambda fill both the foreground and the background colours.
    auto colors = [&](const char* listKey, int32_t Highlight::*member) {
        const std::string* list = find(s, listKey);
        if (!list) return;
        // The item index is used directly as the highlight index, so the limit passed is the
        // number of highlights and not kMaxHighlights. Values are held to -1 to 255: 300 becomes
        // 255 and -5 becomes -1.
        Parser::splitEach(
            *list, [&](unsigned i, std::string item) { b.highlights[i].*member = clampValue(toInt(item), -1, 255); },
            static_cast<unsigned>(b.highlights.size()), '|');
    };
    colors("highlights_fg_colors", &Highlight::fg_color);
    colors("highlights_bg_colors", &Highlight::bg_color);
}

void writeHighlights(std::string& out, const char* key, const BattleLog& b) {
    // With no highlights none of the three keys is written.
    if (b.highlights.empty()) return;
    // Writes one line of items joined by '|'. The three calls below walk the same vector in the
    // same order, which is what ties the nth colour to the nth keyword when the file is read back.
    // Two highlights with foregrounds 0 and 12 give "highlights_fg_colors=0|12".
    auto list = [&](const char* listKey, auto item) {
        out.append(listKey);
        out.push_back('=');
        for (size_t i = 0; i < b.highlights.size(); ++i) {
            if (i) out.push_back('|');
            item(b.highlights[i]);
        }
        out.push_back('\n');
    };
    // The keyword goes through itemSafe because it is free text joined by the character the reader
    // splits on; the colours are plain numbers and need no such step.
    list(key, [&](const Highlight& h) { out.append(itemSafe(h.keyword)); });
    list("highlights_fg_colors", [&](const Highlight& h) { appendf(out, "%d", h.fg_color); });
    list("highlights_bg_colors", [&](const Highlight& h) { appendf(out, "%d", h.bg_color); });
}

const Key<BattleLog> kBattleLogKeys[] = {
    rowsOf<BattleLog>(battleLogPlacement, kPlacementKeys),
    rowsOf<BattleLog>(battleLogPlacement, kAlphaKeys),
    flagKey("win_on_top_transparent_input", &BattleLog::win_on_top_transparent_input, 0, 1),
    rowsOf<BattleLog>(battleLogPlacement, kMaximizedKeys),
    flagKey("win_borderless", &BattleLog::win_borderless, 0, 1),
    intKey("win_text_size", &BattleLog::win_text_size, 7, 32),
    flagKey("open_at_startup", &BattleLog::open_at_startup, 0, 1),
    flagKey("logging", &BattleLog::logging),
    customKey<BattleLog>("highlights", readHighlights, writeHighlights),
};

// A handler for a named section that one table reads and writes.
template <class S, size_t N>
cfgsec::SectionHandler tableSection(const char* name, cfgsec::Scope scope, int readOrder, const Key<S> (&keys)[N],
                                    S& record) {
    // The lambdas hold references to the table and the record, so both must live as long as the
    // handler. The tables in this namespace have static lifetime; a temporary array must not be
    // passed.
    return {
        .name = name,
        .scope = scope,
        .step = cfgsec::LoadStep::Profile,
        .readOrder = readOrder,
        .readSection = [&keys, &record](const Section& s) { readKeys(s, keys, record); },
        .write = [&keys, &record](std::string& out) { writeKeys(out, keys, record); },
        .keyNames = [&keys](std::vector<std::string_view>& out) { keyNames(keys, out); },
    };
}

// A handler for a section of the settings record: read into the reader's
// Edit, written from the record.
template <class S, size_t N>
cfgsec::SectionHandler tableSection(const char* name, cfgsec::Scope scope, int readOrder, const Key<S> (&keys)[N],
                                    S Settings::*section) {
    // The last argument picks this overload: a pointer to a member of Settings, where the other
    // takes the record itself. editing() and settings() are called each time a lambda runs, not
    // when the handler is built, so the handler holds no reference to either record.
    return {
        .name = name,
        .scope = scope,
        .step = cfgsec::LoadStep::Profile,
        .readOrder = readOrder,
        .readSection = [&keys, section](const Section& s) { readKeys(s, keys, settingsdoor::editing().*section); },
        .write = [&keys, section](std::string& out) { writeKeys(out, keys, settings().*section); },
        .keyNames = [&keys](std::vector<std::string_view>& out) { keyNames(keys, out); },
    };
}

}  // namespace

// The records of these sections are owned by settings/ and, for the window
// places, core/; the tables are declared here since their rows call the
// floors above those (the VR overlay, the hotkeys).
namespace cfgsec {

namespace {
// Set when [VR] has been read and cleared by applyReadVrSection, which carries the news from the
// reading step to the applying step.
bool vrSectionRead = false;  // main thread
}  // namespace

// Built by a lambda called on the spot, so that the handler can be const and still have its reader
// replaced. The writer and the key names remain those of tableSection.
const SectionHandler vrSection = [] {
    SectionHandler h = tableSection("VR", Scope::VRSettings, 2, kVRKeys, &Settings::vr);
    h.readSection = [](const Section& s) {
        // The same read as the generic handler does; the replacement exists for the flag set after
        // it.
        readKeys(s, kVRKeys, settingsdoor::editing().vr);
        vrSectionRead = true;
    };
    return h;
}();

void applyReadVrSection() {
    // exchange tests and clears the flag in one step, so a second call without a new read does
    // nothing. The flag is used up even when VR mode is off or no overlay exists, so this read is
    // not applied later by a further call.
    if (!std::exchange(vrSectionRead, false)) return;
    // This looks at settings(), while the reader fills the Edit, so a vr_mode read from a file
    // counts here only once it has reached the settings record.
    if (settings().vr_mode && VR::overlayExists()) VR::setOverlayParams();
}
// stateWindowPlacement is a record of its own and not a member of Settings, so what is read goes
// straight into it without passing through the Edit.
const SectionHandler stateWindowSection =
    tableSection("State Window", Scope::Program, 5, kStateWindowKeys, stateWindowPlacement);
// The handlers from [State Window] to [Vehicle Info] carry the read orders 5 to 9 in the Program
// scope, whereas [VR] has order 2 in a scope of its own.
const SectionHandler gameChatSection =
    tableSection("Game Chat", Scope::Program, 6, kGameChatKeys, &Settings::game_chat);
const SectionHandler battleLogSection =
    tableSection("Battle Log", Scope::Program, 7, kBattleLogKeys, &Settings::battle_log);
const SectionHandler statusInfoSection =
    tableSection("Status Info", Scope::Program, 8, kStatusInfoKeys, &Settings::status_info);
const SectionHandler vehicleInfoSection =
    tableSection("Vehicle Info", Scope::Program, 9, kVehicleInfoKeys, &Settings::vehicle_info);

}  // namespace cfgsec
