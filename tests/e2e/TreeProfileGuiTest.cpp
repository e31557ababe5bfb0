// The indicator tree and the profile bar, driven with the mouse and keys.
#include <gtest/gtest.h>

#include "CoreHarness.h"
#include "GuiHarness.h"

using namespace guitest;

namespace {

// Rows of the tree in window coordinates (first row centre, row pitch) and
// the buttons of the main window.
constexpr int kRowX = 90, kFirstRowY = 18, kRowPitch = 19;
int rowY(int row) { return kFirstRowY + row * kRowPitch; }
constexpr int kUpX = 337, kUpY = 82, kDownX = 337, kDownY = 112;
constexpr int kSaveX = 277, kSaveY = 437, kOpenX = 307, kOpenY = 437;
constexpr int kChoiceX = 120, kChoiceY = 437;

std::string indicatorSection(const std::string& name, int group) {
    return "[" + name + "]\ngroup_id=" + std::to_string(group) + "\n";
}

// Flight: Altitude, IAS; Forces: Mach.
std::string twoGroups() {
    return "indicators=Altitude, m|IAS, km/h|Mach number\n[Group0]\nname=Flight\n[Group1]\nname=Forces\n" +
           indicatorSection("Altitude, m", 0) + indicatorSection("IAS, km/h", 0) +
           indicatorSection("Mach number", 1);
}

std::string settingsHead(int gamePort = 9) {
    return "[Settings]\nosd_type=-1\nwelcome_banner_is_shown2=1\nauto_update_check=0\nwt_server=127.0.0.1:" +
           std::to_string(gamePort) + "\n";
}

// group_id written for an indicator section of a configuration text.
int groupOf(const std::string& cfg, const std::string& name) {
    const size_t at = cfg.find("[" + name + "]\n");
    if (at == std::string::npos) return -1;
    const size_t g = cfg.find("group_id=", at);
    const size_t next = cfg.find("\n[", at + 1);
    if (g == std::string::npos || (next != std::string::npos && g > next)) return -1;
    return std::atoi(cfg.c_str() + g + 9);
}

std::string indicatorList(const std::string& cfg) {
    const size_t at = cfg.find("\nindicators=");
    if (at == std::string::npos) return {};
    return cfg.substr(at + 12, cfg.find('\n', at + 1) - at - 12);
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

using Session = MainWindowSession;

}  // namespace

TEST(IndicatorTreeGui, UpAndDownMoveAcrossGroups) {
    Session s;
    ASSERT_TRUE(s.start("gui-tree-move", settingsHead() + twoGroups())) << (s.p ? s.p->log() : "");
    s.click(kRowX, rowY(2));  // IAS
    s.click(kUpX, kUpY);      // IAS first in Flight
    s.click(kUpX, kUpY);      // first of the first group: nothing
    s.click(kRowX, rowY(4));  // Mach, first of Forces
    s.click(kUpX, kUpY);      // to the end of Flight
    // Flight: IAS, Altitude, Mach; Forces empty. Altitude down twice: below
    // Mach, then to the front of Forces.
    s.click(kRowX, rowY(2));
    s.click(kDownX, kDownY);
    s.click(kDownX, kDownY);
    const std::string cfg = s.closeAndReadConfig();
    EXPECT_EQ(indicatorList(cfg), "IAS, km/h|Mach number|Altitude, m") << cfg;
    EXPECT_EQ(groupOf(cfg, "IAS, km/h"), 0);
    EXPECT_EQ(groupOf(cfg, "Mach number"), 0);
    EXPECT_EQ(groupOf(cfg, "Altitude, m"), 1);
}

TEST(IndicatorTreeGui, DeleteAsksAndRemovesAndTheProfileIsMarked) {
    Session s;
    ASSERT_TRUE(s.start("gui-tree-delete", settingsHead() + twoGroups()));
    s.p->answer("box 1");  // No: kept
    s.p->answer("box 0");  // Yes: removed
    s.click(kRowX, rowY(1));  // Altitude
    s.d.key(s.main, "ctrl+d");
    ASSERT_TRUE(waitFor([&] { return count(s.p->err(), "TEST-BOX: Altitude, m | The selected Indicator") == 1; }));
    s.d.key(s.main, "ctrl+d");
    ASSERT_TRUE(waitFor([&] { return count(s.p->err(), "TEST-BOX: Altitude, m | The selected Indicator") == 2; }));
    // The change marked the profile: opening another asks to save it first.
    s.p->answer("box 0");   // No, do not save
    s.p->answer("cancel");  // no file chosen
    s.click(kOpenX, kOpenY);
    EXPECT_TRUE(waitFor([&] { return s.p->err().find("TEST-BOX:  | The current profile has been changed") !=
                                     std::string::npos; }))
        << s.p->err();
    EXPECT_TRUE(waitFor([&] { return s.p->err().find("TEST-FILE: Open") != std::string::npos; }));
    const std::string cfg = s.closeAndReadConfig();
    EXPECT_EQ(indicatorList(cfg), "IAS, km/h|Mach number") << cfg;
}

TEST(IndicatorTreeGui, DraggingMovesAnIndicatorIntoAnotherGroup) {
    Session s;
    ASSERT_TRUE(s.start("gui-tree-drag", settingsHead() + twoGroups()));
    int ox = 0, oy = 0;
    ASSERT_TRUE(s.d.origin(s.main, ox, oy));
    s.d.xdo({"windowactivate", "--sync", std::to_string(s.main)});
    s.d.xdo({"mousemove", std::to_string(ox + kRowX), std::to_string(oy + rowY(4))});
    s.d.xdo({"mousedown", "1"});
    for (int step = 1; step <= 6; ++step)
        s.d.xdo({"mousemove", std::to_string(ox + kRowX), std::to_string(oy + rowY(4) - step * 9)});
    const std::vector<Rgb> dragging = s.d.picture(s.main);
    s.d.xdo({"mouseup", "1"});
    // The drop redraws the tree with the row in its new group.
    EXPECT_TRUE(waitFor([&] { return !TestDisplay::samePicture(s.d.picture(s.main), dragging); }));
    const std::string cfg = s.closeAndReadConfig();
    EXPECT_EQ(groupOf(cfg, "Mach number"), 0) << cfg;
    EXPECT_EQ(count(indicatorList(cfg), "|"), 2u);
}

TEST(ProfileGui, SaveAsFastSaveSwitchAndOpen) {
    Session s;
    ASSERT_TRUE(s.start("gui-profiles", settingsHead() + twoGroups()));
    const std::string profiles = s.p->bin + "/Profiles";

    // Save as: a name onto the main configuration is refused, with the
    // reason, and the dialog opens again.
    s.p->answer("file " + profiles + "//./VORKA.cfg");
    s.p->answer("box 0");
    s.p->answer("file " + profiles + "/Mine");
    s.click(kSaveX, kSaveY);
    ASSERT_TRUE(waitFor([&] { return fs::exists(profiles + "/Mine.cfg"); })) << s.p->err();
    EXPECT_TRUE(s.boxAsked("TEST-BOX:  | The main configuration cannot be a profile: choose another name."))
        << s.p->err();
    EXPECT_EQ(count(s.p->err(), "TEST-FILE: Save"), 2u);
    EXPECT_EQ(s.p->config().find("Mine"), std::string::npos) << "the main configuration stays as it was";

    // Alt+click saves under the current name without a dialog.
    // The window manager keeps Alt+click for itself: the click goes straight
    // to the window once it is gone.
    const size_t writes = count(s.p->log(), "INFO: CFG: Partial Write Completed");
    s.d.stopWindowManager();
    // The window is placed anew once its frame is gone: its origin is read after.
    int ox = 0, oy = 0;
    ASSERT_TRUE(waitFor([&] { return s.d.mapped(s.main) && s.d.origin(s.main, ox, oy); }));
    s.d.xdo({"mousemove", "--sync", std::to_string(ox + kSaveX), std::to_string(oy + kSaveY)});
    s.d.xdo({"keydown", "alt"});
    s.d.xdo({"click", "1"});
    s.d.xdo({"keyup", "alt"});
    EXPECT_TRUE(waitFor([&] { return count(s.p->log(), "INFO: CFG: Partial Write Completed") == writes + 1; }))
        << s.p->log() << s.p->err();
    EXPECT_EQ(count(s.p->err(), "TEST-FILE: Save"), 2u);
    s.d.startWindowManager();

    // A second profile, opened; then changed and left through the choice
    // box, answering Yes: it is saved before Mine loads again.
    testsupport::writeText(profiles + "/Other.cfg", "[Settings]\nindicators=Altitude, m\n[Group0]\nname=Other\n" +
                                                        indicatorSection("Altitude, m", 0));
    s.p->answer("file " + profiles + "/Other.cfg");
    s.click(kOpenX, kOpenY);
    ASSERT_TRUE(s.p->waitLog("INFO: CFG: Profile name: Other")) << s.p->log();
    const size_t before = count(s.p->log(), "INFO: CFG: Partial Write Completed");
    s.click(kRowX, rowY(1));
    s.click(kDownX, kDownY);  // the last indicator of the last group: only marks
    s.p->answer("box 1");
    // The menu does not wrap: the other item is below or above the current one.
    for (const char* direction : {"Down", "Up"}) {
        s.click(kChoiceX, kChoiceY);
        ASSERT_TRUE(s.d.waitMenu(s.main));
        s.d.xdo({"key", direction});
        s.d.xdo({"key", "Return"});
        if (waitFor([&] { return count(s.p->log(), "INFO: CFG: Profile name: Mine") >= 1; }, 3s)) break;
    }
    EXPECT_TRUE(s.p->logHas("INFO: CFG: Profile name: Mine")) << s.p->log();
    EXPECT_EQ(count(s.p->log(), "INFO: CFG: Partial Write Completed"), before + 1) << "Other saved first";
    EXPECT_NE(testsupport::readText(profiles + "/Other.cfg").find("[Altitude, m]"), std::string::npos);
    s.closeAndReadConfig();
}

TEST(ProfileGui, AnsweringTheSaveQuestion) {
    Session s;
    const std::string head = settingsHead();
    ASSERT_TRUE(s.start("gui-profile-switch", head + twoGroups()));
    const std::string profiles = s.p->bin + "/Profiles";
    testsupport::writeText(profiles + "/A.cfg", "[Settings]\nindicators=Altitude, m\n[Group0]\nname=GA\n" +
                                                    indicatorSection("Altitude, m", 0));
    testsupport::writeText(profiles + "/B.cfg", "[Settings]\nindicators=IAS, km/h\n[Group0]\nname=GB\n" +
                                                    indicatorSection("IAS, km/h", 0));
    auto open = [&](const std::string& name) {
        const std::string loaded = "INFO: CFG: Profile name: " + name + "\n";
        const size_t before = count(s.p->log(), loaded);
        s.p->answer("file " + profiles + "/" + name + ".cfg");
        s.click(kOpenX, kOpenY);
        return waitFor([&] { return count(s.p->log(), loaded) > before; });
    };
    auto modify = [&] {
        s.click(kRowX, rowY(1));
        s.click(kDownX, kDownY);  // the last indicator of the last group: marks only
    };
    ASSERT_TRUE(open("A"));
    modify();
    // No: the change is lost, A.cfg is not written.
    s.p->answer("box 0");
    ASSERT_TRUE(open("B"));
    EXPECT_EQ(count(s.p->log(), "Partial Write Completed"), 0u);

    // Yes: B is written before A opens.
    modify();
    s.p->answer("box 1");
    ASSERT_TRUE(open("A"));
    EXPECT_EQ(count(s.p->log(), "Partial Write Completed"), 1u);

    // A write that fails keeps the profile and its mark: nothing is switched.
    fs::remove(profiles + "/A.cfg");
    fs::create_directory(profiles + "/A.cfg");
    modify();
    s.p->answer("box 1");
    s.p->answer("box 0");  // the error box
    s.click(kOpenX, kOpenY);
    EXPECT_TRUE(waitFor([&] { return s.p->err().find("TEST-BOX: Error | The profile could not be saved") !=
                                     std::string::npos; }))
        << s.p->err();
    // Still modified: the next switch asks again, then shows its file
    // dialog. Once that dialog has come, whatever the failed switch did has
    // too: it showed none.
    s.p->answer("box 0");
    s.p->answer("cancel");
    s.click(kOpenX, kOpenY);
    EXPECT_TRUE(waitFor([&] { return count(s.p->err(), "The current profile has been changed") == 4; }))
        << s.p->err();
    EXPECT_TRUE(waitFor([&] { return count(s.p->err(), "TEST-FILE: Open") >= 4; })) << s.p->err();
    EXPECT_EQ(count(s.p->err(), "TEST-FILE: Open"), 4u) << "the failed switch's open was cancelled";
    s.closeAndReadConfig();
}

TEST(IndicatorTreeGui, ValueRowsAndCopyingAValue) {
    TestDisplay d;
    ASSERT_TRUE(d.start(false));
    auto p = std::make_unique<Program>("gui-tree-values");
    StandInGame game(p->root, "plane");
    ASSERT_GT(game.port, 0);
    p->writeConfig(settingsHead(game.port) + "show_values=1\n" + twoGroups());
    p->launch(d);
    const unsigned long main = d.waitWindow("In battle", 60s);
    ASSERT_NE(main, 0u) << p->log();

    // Rows: Flight, Altitude, [1] altitude, IAS, [1] IAS, Forces, Mach, [1].
    // Value rows come with the ticks; until then row 2 is IAS, whose row
    // copies nothing. Each new try follows another cycle of the game, and
    // the pointer leaves the row in between, so no click is a double click.
    std::string altitude;
    waitFor([&] {
        d.click(main, kRowX + 20, rowY(2));
        d.xdo({"key", "ctrl+c"});
        if (!(altitude = d.clipboard()).empty()) return true;
        coretest::waitCycles(game.port, 1);
        d.xdo({"mousemove", "--window", std::to_string(main), "5", "5"});
        return false;
    });
    ASSERT_FALSE(altitude.empty());
    EXPECT_EQ(altitude.find('['), std::string::npos) << altitude << ": the value alone";
    char* end = nullptr;
    std::strtod(altitude.c_str(), &end);
    EXPECT_NE(end, altitude.c_str()) << altitude;

    // The right-button menu: Values > Copy, on the IAS row.
    d.click(main, kRowX + 20, rowY(4));
    d.click(main, kRowX + 20, rowY(4), 3);
    ASSERT_TRUE(d.waitMenu(main, 10)) << "the row menu opens";
    d.xdo({"key", "Down", "Right", "Return"});
    std::string ias;
    waitFor([&] { return (ias = d.clipboard()) != altitude && !ias.empty(); });
    EXPECT_NE(ias, altitude);
    EXPECT_EQ(ias.find('['), std::string::npos) << ias;
    stopProgram(*p);
}
