// A ground vehicle whose data is off: the main window's title says so in
// either language, and the hint goes once the player turns the data on.
#include <gtest/gtest.h>

#include "GuiHarness.h"

using namespace guitest;

namespace {

constexpr int kAdvancedTab = 330, kEveryModeY = 252, kApplyX = 302, kButtonsY = 507;

}  // namespace

TEST(GroundVehicleHint, TheTitleNamesWhyATankShowsNothingUntilItsDataIsOn) {
    if (std::string(FAKE_GAME_BINARY).empty()) GTEST_SKIP() << "no stand-in game built";
    const struct {
        int language;
        const char* title;
    } cases[] = {
        {1, "VORKA | Танк: нет данных"},
        {0, "VORKA | Tank: no data"},
    };
    TestDisplay d;
    ASSERT_TRUE(d.start(false));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        Program p("ground-hint", VORKA_BINARY);
        StandInGame game(p.root, "tank");
        ASSERT_GT(game.port, 0);
        p.writeConfig("[Settings]\nosd_type=-1\nwelcome_banner_is_shown2=1\nauto_update_check=0\nlanguage=" +
                      std::to_string(c.language) + "\nwt_server=127.0.0.1:" + std::to_string(game.port) + "\n");
        p.launch(d);
        const unsigned long main = d.waitWindow("^VORKA \\| ", 60s);
        ASSERT_NE(main, 0u) << p.log();
        // Non-ASCII titles are compared whole (the window search matches ASCII only).
        EXPECT_TRUE(waitFor([&] { return d.title(main) == c.title; }, 60s)) << d.title(main);
        if (c.language == 0) {
            // "Handle data in every game mode" on: the hint goes.
            d.click(main, 337, 147);
            const unsigned long settings = d.waitWindow("^Settings$");
            ASSERT_NE(settings, 0u);
            ASSERT_TRUE(d.clickRedrawn(settings, kAdvancedTab, 13));
            d.click(settings, 20, kEveryModeY);
            d.click(settings, kApplyX, kButtonsY);
            ASSERT_TRUE(p.waitLog("INFO: Settings: Applied\n"));
            EXPECT_NE(p.config().find("\nhandle_data_in_every_mode=1\n"), std::string::npos);
            EXPECT_TRUE(waitFor([&] { return d.title(main) != c.title; }, 60s)) << d.title(main);
        }
        stopProgram(p);
    }
}
