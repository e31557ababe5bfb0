// The headless program on a private X display, keys injected through XTest,
// the overlay read back from the fake on-screen-display server's memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "CoreHarness.h"
#include "FakeRtss.h"
#include "XvfbDisplay.h"
#include "locale/Locale.h"
#include "overlay/rtss/RTSS.h"

using namespace coretest;
using namespace std::chrono_literals;

namespace {

struct Position {
    int x = -1, y = -1;
};

// Position of the first group in the overlay text.
Position firstGroup(const std::string& text) {
    Position p;
    const size_t at = text.find("<P=");
    if (at != std::string::npos) std::sscanf(text.c_str() + at, "<P=%d,%d>", &p.x, &p.y);
    return p;
}

std::string label(uint32_t id) { return Locale::osdLabelsEnglish.at(id); }

std::string indicatorSection(uint32_t id, int group) {
    return "[" + Locale::indicatorHashNames.at(id) + "]\ngroup_id=" + std::to_string(group) + "\n";
}

std::vector<std::string> csvLogs(const Scratch& s) {
    std::vector<std::string> out;
    for (const std::string& f : filesBelow(s.bin + "/Logs"))
        if (f.size() > 4 && f.compare(f.size() - 4, 4, ".csv") == 0) out.push_back(f);
    return out;
}

class InputE2E : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string(FAKE_GAME_BINARY).empty()) GTEST_SKIP() << "no stand-in game built";
        if (!x.ok()) GTEST_SKIP() << "no Xvfb";
    }
    Process run(const Scratch& s, const std::string& tag) {
        return start(s, {"--no-gui"}, tag, {"DISPLAY=" + x.name()});
    }
    // Holds the keys until what they do shows, then lets them go: the
    // program polls the keyboard, and a busy machine may delay a poll past
    // any fixed hold. True when it showed.
    bool press(const std::string& keys, const std::function<bool()>& shows) {
        if (!x.keyDown(keys)) return false;
        const bool shown = waitFor(shows, std::chrono::seconds(60));
        return x.keyUp(keys) && shown;
    }
    testsupport::XvfbDisplay x;
};

TEST_F(InputE2E, HotkeysToggleMoveHoldAndLogWhileTheGameFlies) {
    Scratch s("input-e2e");
    FakeGame game(s, scenarioDir("plane"));
    ASSERT_GT(game.port, 0);
    testsupport::FakeRtss shm;
    ASSERT_TRUE(shm.ok());
    testsupport::writeText(s.bin + "/Profiles/VORKA.cfg",
                           "[Settings]\nosd_type=0\nwt_server=127.0.0.1:" + std::to_string(game.port) +
                               "\nindicators=" + Locale::indicatorHashNames.at(17) + "\n"
                               "[Group0]\nname=Flight\nosd_x=100\nosd_y=200\n" + indicatorSection(17, 0) +
                               "[Vehicle Info]\nosd_show_hold_hotkey=0x56\n");

    Process p = run(s, "p1");
    ASSERT_GT(p.pid, 0);
    auto text = [&] { return shm.findSlot(RTSS::ownerId) > 0 ? shm.text(static_cast<uint32_t>(shm.findSlot(RTSS::ownerId))) : std::string(); };
    auto showsGroup = [&] { return text().find(label(17)) != std::string::npos; };
    ASSERT_TRUE(waitFor(showsGroup, 120s)) << s.log();
    ASSERT_EQ(firstGroup(text()).x, 100) << text();

    // The overlay toggle empties the text and brings it back. Keys are read
    // by polling the keyboard state, so a second press counts only when the
    // keys were seen up in between: they stay up for a few poll periods.
    EXPECT_TRUE(press("ctrl+alt+F12", [&] { return text().empty(); })) << text();
    // The polls report nothing of their own: a few telemetry cycles of the
    // program span several of them.
    EXPECT_TRUE(waitCycles(game.port, 8)) << s.log();
    EXPECT_TRUE(press("ctrl+alt+F12", showsGroup)) << s.log();

    // A move key moves the group in steps of 5 pixels, at most one per poll
    // (polls are at least 116 ms apart at the default 120 ms). The keys are
    // down until the move shows and the calls that release them return.
    using Clock = std::chrono::steady_clock;
    auto mostSteps = [](Clock::time_point from) {
        return static_cast<int>(std::chrono::duration<double>(Clock::now() - from).count() / 0.116) + 1;
    };
    // The vehicle page shows only while its hold key is down. Keys are polled
    // in order, so once the page has come and gone every earlier key has
    // been handled.
    auto vehiclePageComesAndGoes = [&] {
        EXPECT_TRUE(x.keyDown("v"));
        EXPECT_TRUE(waitFor([&] { const std::string t = text(); return !t.empty() && t.find(label(17)) == std::string::npos; }, 60s))
            << text();
        EXPECT_TRUE(x.keyUp("v"));
        EXPECT_TRUE(waitFor(showsGroup, 60s)) << text();
    };

    auto pressed = Clock::now();
    ASSERT_TRUE(press("shift+alt+Right", [&] { return firstGroup(text()).x > 100; })) << text();
    int most = mostSteps(pressed);
    vehiclePageComesAndGoes();
    const Position moved = firstGroup(text());
    EXPECT_EQ(moved.x % 5, 0);
    EXPECT_LE(moved.x, 100 + 5 * most);
    EXPECT_EQ(moved.y, 200);

    // Held, the repeat key goes on moving it: held until a second step shows.
    pressed = Clock::now();
    ASSERT_TRUE(x.keyDown("shift+alt+Down"));
    const bool repeated = waitFor([&] { return firstGroup(text()).y >= 210; }, 60s);
    ASSERT_TRUE(x.keyUp("shift+alt+Down"));
    EXPECT_TRUE(repeated) << text();
    most = mostSteps(pressed);
    vehiclePageComesAndGoes();
    const Position held = firstGroup(text());
    const int steps = (held.y - 200) / 5;
    EXPECT_EQ(held.x, moved.x);
    EXPECT_GE(steps, 2) << held.y;
    EXPECT_LE(steps, most) << held.y;

    // Benchmark mode, then logging on and off: a new CSV log grows only while
    // logging is on. The benchmark page shows its end block while logging is
    // off. Presses are spaced by more than a poll step.
    auto page = [&](const char* what) { return text().find(what) != std::string::npos; };
    ASSERT_TRUE(press("ctrl+alt+b", [&] { return page("Benchmark mode") && page("\nEnd:"); })) << text();
    const size_t before = csvLogs(s).size();
    ASSERT_TRUE(press("x", [&] { return csvLogs(s).size() == before + 1; })) << s.log();
    EXPECT_TRUE(waitFor([&] { return !page("\nEnd:"); }, 60s)) << text();
    std::string csv;
    for (const std::string& f : csvLogs(s)) csv = std::max(csv, f);
    csv = s.bin + "/Logs/" + csv;
    const size_t early = testsupport::readText(csv).size();
    EXPECT_TRUE(waitFor([&] { return testsupport::readText(csv).size() > early; }, 60s)) << "rows are written";
    EXPECT_TRUE(waitCycles(game.port, 10)) << s.log();
    EXPECT_TRUE(press("x", [&] { return page("\nEnd:"); })) << "logging stopped: " << text();
    const size_t stopped = testsupport::readText(csv).size();
    EXPECT_TRUE(press("ctrl+alt+b", [&] { return !page("Benchmark mode"); })) << text();
    EXPECT_EQ(testsupport::readText(csv).size(), stopped) << "no row after logging stopped";

    kill(p.pid, SIGTERM);
    ASSERT_EQ(waitExit(p, 120s), 0) << s.log();
    const std::string cfg = testsupport::readText(s.bin + "/Profiles/VORKA.cfg");
    EXPECT_NE(cfg.find("osd_x=" + std::to_string(moved.x) + "\n"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("osd_y=" + std::to_string(held.y) + "\n"), std::string::npos) << cfg;
}

TEST_F(InputE2E, ProfileSlotHotkeyLoadsItsProfile) {
    Scratch s("input-slot-e2e");
    FakeGame game(s, scenarioDir("plane"));
    ASSERT_GT(game.port, 0);
    testsupport::FakeRtss shm;
    ASSERT_TRUE(shm.ok());
    testsupport::writeText(s.bin + "/Profiles/VORKA.cfg",
                           "[Settings]\nosd_type=0\nwt_server=127.0.0.1:" + std::to_string(game.port) +
                               "\nindicators=" + Locale::indicatorHashNames.at(17) +
                               "\nprofile2_name=Tank\nprofile2_hotkey=0x32\n"
                               "[Group0]\nname=Flight\nosd_x=100\nosd_y=200\n" + indicatorSection(17, 0));
    testsupport::writeText(s.bin + "/Profiles/Tank.cfg",
                           "[Settings]\nindicators=" + Locale::indicatorHashNames.at(33) +
                               "\n[Group0]\nname=Armour\nosd_x=300\nosd_y=40\n" + indicatorSection(33, 0));

    Process p = run(s, "p1");
    ASSERT_GT(p.pid, 0);
    auto text = [&] { return shm.findSlot(RTSS::ownerId) > 0 ? shm.text(static_cast<uint32_t>(shm.findSlot(RTSS::ownerId))) : std::string(); };
    ASSERT_TRUE(waitFor([&] { return text().find(label(17)) != std::string::npos; }, 120s)) << s.log();
    EXPECT_TRUE(press("2", [&] { return text().find(label(33)) != std::string::npos; })) << text() << s.log();
    EXPECT_EQ(firstGroup(text()).x, 300) << text();
    kill(p.pid, SIGTERM);
    EXPECT_EQ(waitExit(p, 120s), 0) << testsupport::readText(p.err) << s.log();
}

}  // namespace
