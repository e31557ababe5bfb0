#pragma once
// The one record of every user option. Value-initialising it gives the
// defaults. Every thread reads it through `settings()` (other threads than
// the main one in a copy of it); a change goes through the door in
// settings/SettingsDoor.h.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ColorSlot {
    uint32_t color = 0;  // 0xAARRGGBB
    std::string name;
    bool operator==(const ColorSlot&) const = default;
};

struct ProfileSlot {
    std::string name;
    bool operator==(const ProfileSlot&) const = default;
};

struct Highlight {
    std::string keyword;
    int32_t fg_color = -1;  // toolkit colour index, -1 none
    int32_t bg_color = -1;
    bool operator==(const Highlight&) const = default;
};

struct Settings {
    // Block 1: timing, legacy layout, custom theme colours, palette choice.
    int32_t update_interval = 50;
    int32_t alert_tick_interval = 100;   // runtime
    int32_t logging_interval = 1000;
    int32_t input_poll_interval = 120;   // runtime
    int32_t mer_hotkey = 88;             // read only
    int32_t pos_x = 0;                   // read only (legacy group "Main")
    int32_t pos_y = 0;                   // read only
    uint32_t bkg_color = 0x000FFFFF;     // read only, 0x00RRGGBB
    uint32_t bkg2_color = 0x000FFFFF;
    uint32_t inactive_color = 0;
    uint32_t selection_color = 0;
    uint32_t border_color = 0;
    uint32_t free_color = 0;
    uint32_t font_color = 0;
    int32_t icon_color_id = 0;
    int32_t color_scheme_style = 0;
    int32_t num_columns = 1;   // read only (legacy)
    int32_t column_gap = 1;    // read only (legacy)
    int32_t value_gap = 9;     // read only (legacy)
    uint32_t name_color = 0;
    uint32_t value_color = 0;
    uint32_t units_color = 1;
    int32_t add_filter = 7;

    // Block 2: overlay output and font.
    int32_t osd_type = 1;  // -1 none, 0 RTSS, 1 own window
    // Runtime: "osd_type" as read; written back while VR mode forces the
    // own window, so the user's choice outlives VR mode.
    int32_t saved_osd_type = 1;
    int32_t osd_win_pos_x = -1;
    int32_t osd_win_pos_y = -1;
    int32_t osd_win_width = -1;
    int32_t osd_win_height = -1;
    int32_t osd_win_mode = 0;
    int32_t osd_font_style = 0;
    int32_t osd_font_vspace = 0;
    float osd_font_size = 19.0f;
    int32_t osd_font_outline = 75;
    int32_t osd_swap_interval = 0;
    float osd_clear_color[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // r, g, b, a
    int32_t osd_gfx_aa = 0;
    // OpenGL here; 1 selects the software renderer behind the Direct3D-shaped
    // interface.
    int32_t osd_renderer = 0;

    // Block 3: language and theme.
    int32_t language = -1;
    int32_t theme = 1;
    std::string language_name;

    // Block 4: volume, modified mark, program flags, audio device.
    int32_t alert_audio_volume = 100;
    bool modified = false;  // runtime
    bool show_units = true;
    bool show_osd = true;
    bool show_groups = false;
    bool show_values = true;
    bool start_minimized = false;
    bool minimize_to_notif_area = false;
    bool close_with_game = false;
    bool auto_update_check = true;
    // Release feed and the Ed25519 key (hex) its archives are signed with.
    std::string update_feed_url = "https://releases.vorka-app.org/latest.json";
    std::string update_public_key = "eee44fa6ec3c91a6752a3e6bac5f36832f2a8e1d72d519776951ff7c149faba6";
    bool auto_hide_indc = false;
    bool auto_load_prof = false;
    bool vr_settings_in_profile = true;
    bool use_builded_fm_db = false;
    bool mer_calculation = true;
    bool detect_flaps_broken = false;
    bool detect_gear_broken = false;
    bool gear_flutter_always_on = false;
    bool flaps_flutter_always_on = false;
    bool stop_play_sounds_when_engine_off = true;
    bool play_sounds_when_hidden = true;
    bool crash_check_system = false;
    bool hide_osd_when_crashed = false;
    bool use_speed_value = true;
    bool fm_mode = false;
    bool vr_mode = false;
    bool handle_data_in_every_mode = false;
    bool welcome_banner_is_shown2 = false;
    int32_t sound_playback_device_id = -1;
    // Name of the chosen device, so a changed device order keeps the choice.
    std::string sound_playback_device_name;

    // Block 5.
    struct VR {
        float pos_x = 0.0f;
        float pos_y = 0.0f;
        float pos_z = -0.5f;
        float size = 0.5f;
        float opacity = 1.0f;
        float curvature = 0.0f;
        int32_t tracked_device = 1;     // 0 none, 1 headset, 2 left, 3 right controller
        int32_t tracking_universe = 0;  // 1 standing, else seated
        bool operator==(const VR&) const = default;
    } vr;

    // Block 6, the chart window's, is a record of the chart's own.

    // Block 7.
    struct GameChat {
        int32_t translate_service_selected_instance = 0;
        int32_t translate_mode = 0;
        int32_t translator = 0;
        int32_t translate_service = 0;
        int32_t language = 0;
        int32_t win_text_size = 14;
        bool win_on_top_transparent_input = false;
        bool logging = false;
        bool win_borderless = false;
        bool open_at_startup = false;
        std::string browser_name;
        std::string language_code;
        std::vector<std::string> translate_service_instances;
        bool operator==(const GameChat&) const = default;
    } game_chat;

    // Block 8.
    struct BattleLog {
        int32_t win_text_size = 14;
        bool win_on_top_transparent_input = false;
        bool win_borderless = false;
        bool open_at_startup = false;
        bool logging = false;
        std::vector<Highlight> highlights;
        bool operator==(const BattleLog&) const = default;
    } battle_log;

    // Block 9. The page's place, worked out from the position formulas, is
    // the overlay compose's (OSD::itemPlaces), as is the status line's; the
    // screen size is AppState's.
    struct VehicleInfo {
        bool osd_show_dimensions = false;
        bool osd_show_mass = false;
        bool use_fm_names = false;
        int32_t speed_units = 0;
        int32_t weight_units = 0;
        int32_t length_units = 0;
        float extra_mass = 150.0f;
        bool disclaimer_is_shown2 = false;
        std::string osd_pos_x = "0";
        std::string osd_pos_y = "0";
        int64_t fm_db_update_check_time = 0;
        int32_t fm_db_update_period2 = 1;
        uint32_t fm_db_version[4] = {1, 5, 15, 0};    // runtime
        uint32_t fm_game_version[4] = {2, 41, 0, 19}; // runtime
        std::string fm_db_address;
        bool operator==(const VehicleInfo&) const = default;
    } vehicle_info;

    // Block 10.
    struct StatusInfo {
        uint32_t osd_color = 0xFFFF0000;
        float osd_font_scale = 1.0f;
        int32_t show = 0;  // length of status_text; legacy key on reading
        std::string osd_pos_x = "0";
        std::string osd_pos_y = "0";
        std::string format_str;
        std::string status_text;  // runtime
        bool operator==(const StatusInfo&) const = default;
    } status_info;

    // Block 11: indicator colour palette.
    std::vector<ColorSlot> colors = {
        {0xDBFFFFFF, {}}, {0xA8FFFFFF, {}}, {0xFFFF5630, {}}, {0xFFFFAB00, {}},
        {0xFF36B37E, {}}, {0xFF00B8D9, {}}, {0xFF6554C0, {}}, {0xFF750787, {}},
    };

    // Block 12: TCP listener and game address.
    bool tcp_server_enable = false;
    int32_t tcp_server_port = 9111;
    std::string wt_server = "127.0.0.1:8111";

    // Block 13.
    std::string osd_font_name = "Default";

    // Block 14: current profile.
    std::string profile_name;
    std::string profile_path;  // runtime

    // Block 15: per-class default profiles; paths are derived on reading.
    std::string def_prop_profile_name;
    std::string def_prop_profile_path;
    std::string def_jet_profile_name;
    std::string def_jet_profile_path;
    std::string def_fighter_profile_name;
    std::string def_fighter_profile_path;
    std::string def_strike_profile_name;
    std::string def_strike_profile_path;
    std::string def_bomber_profile_name;
    std::string def_bomber_profile_path;
    std::string def_helicopter_profile_name;
    std::string def_helicopter_profile_path;

    // Block 16: exactly five slots, slot 1 first.
    std::vector<ProfileSlot> profile_slots = std::vector<ProfileSlot>(5);
};

// The one way to read a setting. On the thread that owns the live record
// (the main thread once it has claimed it with settingsdoor::claimLive; any
// thread while none has) and on a thread holding settingsdoor::settingsMutex:
// the live record; inside a settingsdoor::Edit, its draft. On another thread:
// the copy its settingsdoor::Tick took at the start of its tick or cycle.
// Every build checks it: a read on another thread outside a Tick is logged
// and aborts.
const Settings& settings();

// The overlay font names the font choice writes: "Default", the name of an
// installed font or of a font file in the base folder, or "Fonts/" and the
// stem of a file in the Fonts folder. Paths, "..", and control characters
// are none of these.
bool fontChoiceNameAllowed(std::string_view name);
