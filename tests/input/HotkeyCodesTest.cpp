/*
 * Pins down how a group of key codes is packed into one 32-bit number and read back, first as pure
 * functions and then through the hotkey registry. Up to three key codes take one byte each, lowest
 * byte first, while a joystick button fills the whole number by itself. The registry tests save
 * codes and load them again to show that a group keeps its meaning on the way. They use ids of
 * their own and remove them at the end, because the registry is shared.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <variant>

#include "TestSupport.h"
#include "core/AppState.h"
#include "input/Hotkeys.h"
#include "settings/Settings.h"

TEST(HotkeyCodes, UnpackTable) {
    struct Case {
        uint32_t code;
        KeyGroup keys;
    };
    // 0x2712 splits into 0x12 = 18 and then 0x27 = 39. A zero byte ends the group, so in
    // 0x00270012 the 0x27 above it is ignored.
    const Case cases[] = {
        {0, {}},
        {0x2712, {18, 39}},
        {0x00270012, {18}},        // stops at the first zero byte
        {0x00005A00, {}},          // low byte zero: no keys
        {0x421211, {17, 18, 66}},
        {0x01000000, {}},          // joystick code without a button
        {0x10000001, {}},          // joystick 16 does not exist
        {0x03000005, {0x03000005}},
        {0x0F0000FF, {0x0F0000FF}},
    };
    for (const auto& c : cases) EXPECT_EQ(unpackHotkeyCode(c.code), c.keys) << std::hex << c.code;
}

TEST(HotkeyCodes, PackTable) {
    struct Case {
        KeyGroup keys;
        uint32_t code;
    };
    // The first three valid codes are kept in the given order: 16, 17, 18 give 0x121110. Invalid
    // codes use up no place, so {16, 0, 65} packs as 0x10 and 0x41, giving 0x4110. A joystick
    // button wins wherever it stands in the group.
    const Case cases[] = {
        {{}, 0},
        {{88}, 88},
        {{17, 18, 66}, 0x421211},
        {{17, 18, 66, 67}, 0x421211},  // a fourth key is dropped
        {{0x02000001, 17}, 0x02000001},
        {{65, 0x01000001}, 0x01000001},  // a joystick button is never packed beside a key
        {{16, 17, 18, 65, 66}, 0x121110},
        {{16, 0, 65}, 0x4110},           // codes that name no key are left out
        {{16, 0x1234, 65}, 0x4110},
        {{0x10000001, 65}, 65},          // joystick 16 does not exist
        {{0x01000000}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(packHotkeyCode(c.keys), c.code) << std::hex << c.code;
}

TEST(HotkeyCodes, JoystickButtonBesideAKeyKeepsItsMeaningThroughSaveAndLoad) {
    const uint32_t id = 9002;
    ASSERT_TRUE(addHotkeyNoRelease(id, {65, 0x01000001}, nullptr, 0, ""));
    EXPECT_EQ(getHotkey(id).keyGroups, (std::vector<KeyGroup>{{0x01000001}}));
    ASSERT_TRUE(addHotkeyKeys(id, {17, 0x02000005, 18}));
    // Two groups come back as a vector, while one group or none comes back as a plain number.
    // std::get throws if the other alternative is held.
    const auto stored = std::get<std::vector<uint32_t>>(getHotkeyCodes(id));
    ASSERT_EQ(stored.size(), 2u);
    // Loading takes this order: setHotkeyCode() replaces all groups with the first, then
    // addHotkeyKeys() appends the next.
    ASSERT_TRUE(setHotkeyCode(id, stored[0]));
    ASSERT_TRUE(addHotkeyKeys(id, unpackHotkeyCode(stored[1])));
    EXPECT_EQ(getHotkey(id).keyGroups, (std::vector<KeyGroup>{{0x01000001}, {0x02000005}}))
        << "A + joystick button 1 must not come back as A + left mouse button";
    EXPECT_TRUE(removeHotkey(id));
}

TEST(HotkeyCodes, RegistryStoresGroupsTheConfigurationReadsBack) {
    const uint32_t id = 9001;
    EXPECT_FALSE(setHotkeyCode(id, 0x41));
    EXPECT_EQ(std::get<uint32_t>(getHotkeyCodes(id)), 0u);
    EXPECT_EQ(hotkeyRegistry.count(id), 0u) << "a query must not create an entry";

    ASSERT_TRUE(addHotkeyNoRelease(id, {17, 18, 66}, nullptr, 0, "Test"));
    // A second registration under the same id is refused, and the first one's name and keys stay.
    EXPECT_FALSE(addHotkeyNoRelease(id, {1}, nullptr, 0, "Other"));
    EXPECT_EQ(getHotkey(id).name, "Test");
    EXPECT_EQ(std::get<uint32_t>(getHotkeyCodes(id)), 0x421211u);

    ASSERT_TRUE(setHotkeyCode(id, 0x2712));
    ASSERT_TRUE(addHotkeyKeys(id, unpackHotkeyCode(0x03000005)));
    ASSERT_TRUE(addHotkeyKeys(id, {}));  // nothing appended
    EXPECT_EQ(std::get<std::vector<uint32_t>>(getHotkeyCodes(id)), (std::vector<uint32_t>{0x2712, 0x03000005}));

    // Code 0 clears the groups but keeps the entry, which is why removeHotkey() still finds it.
    ASSERT_TRUE(setHotkeyCode(id, 0));
    EXPECT_TRUE(getHotkey(id).keyGroups.empty());
    EXPECT_EQ(std::get<uint32_t>(getHotkeyCodes(id)), 0u);
    EXPECT_TRUE(removeHotkey(id));
}
