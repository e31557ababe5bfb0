/*
 * Pins the values a value-initialized Settings starts with and checks that move assignment carries
 * a record's contents over; both tests build their own local records, so neither depends on the
 * other having run.
 */
#include <gtest/gtest.h>

#include "settings/Settings.h"

TEST(SettingsDefaults, PaletteSlotsAndScalars) {
    const Settings s{};
    const uint32_t palette[] = {0xDBFFFFFF, 0xA8FFFFFF, 0xFFFF5630, 0xFFFFAB00,
                                0xFF36B37E, 0xFF00B8D9, 0xFF6554C0, 0xFF750787};
    // A wrong count must end the test here, because the loop below indexes slots 0 to 7.
    ASSERT_EQ(s.colors.size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(s.colors[i].color, palette[i]) << i;
        EXPECT_TRUE(s.colors[i].name.empty());
    }
    ASSERT_EQ(s.profile_slots.size(), 5u);
    for (const auto& slot : s.profile_slots) EXPECT_TRUE(slot.name.empty());
    EXPECT_EQ(s.units_color, 1u);
    EXPECT_EQ(s.update_interval, 50);
    EXPECT_EQ(s.logging_interval, 1000);
    EXPECT_EQ(s.bkg_color, 0x000FFFFFu);
    EXPECT_EQ(s.osd_font_size, 19.0f);
    EXPECT_EQ(s.wt_server, "127.0.0.1:8111");
    EXPECT_EQ(s.vehicle_info.fm_db_version[0], 1u);
    EXPECT_EQ(s.status_info.osd_color, 0xFFFF0000u);
    EXPECT_EQ(s.osd_renderer, 0);
}

TEST(SettingsDefaults, MoveAssignment) {
    Settings source{};
    source.profile_name = "Day";
    source.battle_log.highlights.resize(2);
    Settings target{};
    // From here source's contents are unspecified, so nothing reads them until it is assigned a
    // fresh record below.
    target = std::move(source);
    EXPECT_EQ(target.profile_name, "Day");
    EXPECT_EQ(target.battle_log.highlights.size(), 2u);
    source = Settings{};  // the moved-from record stays usable
    EXPECT_EQ(source.colors.size(), 8u);
}
