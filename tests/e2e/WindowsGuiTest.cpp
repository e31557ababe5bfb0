// State window, themes, tray and the hand-over to a running instance.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "GuiHarness.h"

using namespace guitest;

namespace {

std::string head(const std::string& extra, int gamePort = 9) {
    return "[Settings]\nosd_type=-1\nwelcome_banner_is_shown2=1\nauto_update_check=0\nwt_server=127.0.0.1:" +
           std::to_string(gamePort) + "\n" + extra;
}

bool near(const Rgb& a, const Rgb& b) {
    return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
}

}  // namespace

TEST(StateWindowGui, ListsTheGameStateAndSavesASnapshot) {
    TestDisplay d;
    ASSERT_TRUE(d.start(false));
    Program p("gui-state");
    StandInGame game(p.root, "plane");
    ASSERT_GT(game.port, 0);
    p.writeConfig(head("", game.port));
    p.launch(d);
    const unsigned long main = d.waitWindow("In battle", 60s);
    ASSERT_NE(main, 0u) << p.log();
    d.key(main, "F2");
    const unsigned long state = d.waitWindow("^State$");
    ASSERT_NE(state, 0u);
    // The list's first line is drawn once the state has come in: text on
    // the list's own colour, which the empty strip is all of.
    ASSERT_TRUE(waitFor([&] {
        int x = 0, y = 0;
        if (!d.origin(state, x, y)) return false;
        const std::vector<Rgb> line = d.area(x + 4, y + 23, 140, 12);
        int most = 0;
        for (const Rgb& c : line)
            most = std::max(most, int(std::count_if(line.begin(), line.end(), [&](const Rgb& o) { return near(o, c); })));
        return int(line.size()) - most > 20;
    })) << "the list shows the state";

    const std::string snapshot = p.bin + "/Logs/snap";
    p.answer("file " + snapshot);
    p.answer("file " + snapshot + ".csv");
    d.click(state, 20, 10);  // the "Save" item of the menu bar
    ASSERT_TRUE(waitFor([&] { return fs::exists(snapshot + ".csv"); })) << p.err();
    d.click(state, 20, 10);
    ASSERT_TRUE(waitFor([&] { return p.err().find("TEST-FILE") != p.err().rfind("TEST-FILE"); }));
    // The second save has ended once the program says so.
    const std::string saved = "INFO: State: Saved to File: " + snapshot + ".csv";
    ASSERT_TRUE(waitFor([&] {
        const std::string log = p.log();
        return log.find(saved) != log.rfind(saved);
    })) << p.log();

    const std::string err = p.err();
    const size_t ask = err.find("TEST-FILE: Save | " + p.bin + "/Logs | state_");
    EXPECT_NE(ask, std::string::npos) << err;
    const std::string text = testsupport::readText(snapshot + ".csv");
    ASSERT_EQ(text.rfind("\xEF\xBB\xBFName;Value\r\n", 0), 0u) << text.substr(0, 64);
    // Saved twice into one file: two blocks, each sorted by key.
    const size_t second = text.find("\xEF\xBB\xBFName;Value\r\n", 3);
    ASSERT_NE(second, std::string::npos);
    std::vector<std::string> keys;
    for (size_t pos = text.find("\r\n") + 2; pos < second;) {
        const size_t end = text.find("\r\n", pos);
        keys.push_back(text.substr(pos, text.find(';', pos) - pos));
        pos = end + 2;
    }
    EXPECT_GT(keys.size(), 5u);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_NE(std::find(keys.begin(), keys.end(), "type"), keys.end());
    EXPECT_NE(p.log().find("INFO: State: Saved to File: " + snapshot + ".csv"), std::string::npos);
    stopProgram(p);
    EXPECT_NE(p.config().find("[State Window]"), std::string::npos);
}

TEST(ThemesGui, EveryThemeColoursTheWindows) {
    // Tree background (colour 7) and window background (49) per theme.
    const struct {
        const char* theme;
        Rgb list;
        Rgb window;
    } cases[] = {
        {"0", {255, 255, 255}, {192, 192, 192}},
        {"1", {255, 255, 255}, {235, 235, 235}},
        {"2", {255, 223, 246}, {255, 203, 246}},
        {"3", {49, 49, 49}, {54, 54, 54}},
        {"4", {32, 32, 32}, {37, 37, 37}},
        {"-1", {0x30, 0x40, 0x50}, {0x60, 0x70, 0x80}},
    };
    TestDisplay d;
    ASSERT_TRUE(d.start(false));
    for (const auto& c : cases) {
        Program p(std::string("gui-theme") + c.theme);
        p.writeConfig(head(std::string("theme=") + c.theme + "\nbkg_color=607080\nbkg2_color=304050\n"));
        p.launch(d);
        const unsigned long main = d.waitWindow("^VORKA \\| ");
        ASSERT_NE(main, 0u) << c.theme;
        ASSERT_TRUE(p.waitLog("INFO: Main Window displayed"));
        int x = 0, y = 0;
        ASSERT_TRUE(d.origin(main, x, y));
        // The first paint follows the window; a busy machine may take long.
        Rgb list, window;
        waitFor([&] {
            list = d.pixel(x + 150, y + 300);
            window = d.pixel(x + 352, y + 300);
            return near(list, c.list) && near(window, c.window);
        }, 60s);
        EXPECT_TRUE(near(list, c.list)) << "theme " << c.theme << " list " << list.r << "," << list.g << ","
                                        << list.b;
        EXPECT_TRUE(near(window, c.window)) << "theme " << c.theme << " window " << window.r << "," << window.g
                                            << "," << window.b;
        stopProgram(p);
        ASSERT_TRUE(d.waitGone("^VORKA \\| "));
    }
}

TEST(TrayGui, MinimiseToTrayAndHandOverToTheRunningInstance) {
    TestDisplay d;
    ASSERT_TRUE(d.start(true));
    Program p("gui-tray");
    p.writeConfig(head("start_minimized=1\nminimize_to_notif_area=1\n"));
    p.launch(d);
    ASSERT_TRUE(p.waitLog("INFO: Main Window displayed")) << p.log() << p.err();
    auto iconShown = [&] { return !d.find("--classname", "^vorka-tray$", false).empty(); };
    ASSERT_TRUE(waitFor(iconShown)) << "icon in the tray";
    const auto all = d.find("--class", "^VORKA_Main$", false);
    ASSERT_FALSE(all.empty());
    const unsigned long main = all.front();
    EXPECT_FALSE(d.mapped(main)) << "started hidden in the tray";

    // A second start restores the first instance's window and exits 0.
    Proc second = p.start(d);
    EXPECT_EQ(second.wait(120s), 0);
    EXPECT_TRUE(waitFor([&] { return d.mapped(main); }));
    EXPECT_TRUE(waitFor([&] { return !iconShown(); }));
    EXPECT_TRUE(p.proc.running());

    // Minimising hides it in the tray again; a click on the icon restores.
    d.xdo({"windowminimize", std::to_string(main)});
    ASSERT_TRUE(waitFor(iconShown));
    EXPECT_TRUE(waitFor([&] { return !d.mapped(main); }));
    const auto icon = d.find("--classname", "^vorka-tray$", false);
    ASSERT_FALSE(icon.empty());
    d.xdo({"mousemove", "--window", std::to_string(icon.front()), "5", "5"});
    d.xdo({"click", "1"});
    EXPECT_TRUE(waitFor([&] { return d.mapped(main); }));
    stopProgram(p);
    EXPECT_NE(p.log().find("INFO: Main Window closed\n"), std::string::npos);
}

namespace {

// The scheduler state of a process ('T' stopped, 'Z' ended but not yet
// collected), '?' when there is no such process.
char processState(pid_t pid) {
    const std::string stat = testsupport::readText("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return pid > 0 && close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

// The work area's bottom edge (_NET_WORKAREA of the first desktop).
long workAreaBottom(Display* dpy) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    long bottom = -1;
    if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_NET_WORKAREA", False), 0, 4, False,
                           AnyPropertyType, &type, &format, &n, &after, &data) == Success &&
        data) {
        if (n == 4) bottom = reinterpret_cast<long*>(data)[1] + reinterpret_cast<long*>(data)[3];
        XFree(data);
    }
    return bottom;
}

}  // namespace

TEST(TrayGui, TheTrayMenuOpensInsideTheWorkArea) {
    TestDisplay d;
    ASSERT_TRUE(d.start(true));  // the panel with the tray lies along the bottom
    Program p("gui-tray-menu");
    p.writeConfig(head("start_minimized=1\nminimize_to_notif_area=1\n"));
    p.launch(d);
    ASSERT_TRUE(p.waitLog("INFO: Main Window displayed")) << p.log() << p.err();
    std::vector<unsigned long> icon;
    ASSERT_TRUE(waitFor([&] { return !(icon = d.find("--classname", "^vorka-tray$", false)).empty(); }));
    const long bottom = workAreaBottom(d.display());
    ASSERT_GT(bottom, 0);
    int iconX = 0, iconY = 0;
    ASSERT_TRUE(d.origin(icon.front(), iconX, iconY));
    ASSERT_GE(iconY, bottom) << "the icon sits on the panel";

    d.xdo({"mousemove", "--window", std::to_string(icon.front()), "5", "5"});
    d.xdo({"click", "3"});
    XWindowAttributes menu{};
    ASSERT_TRUE(waitFor([&] { return popupOf(d.display(), icon.front(), menu); })) << "the menu opens";
    EXPECT_LE(menu.y + menu.height, bottom) << "the menu ends above the panel";
    EXPECT_GE(menu.y, 0);
    // Its first item, "Show", brings the window back.
    d.xdo({"mousemove", std::to_string(menu.x + menu.width / 2), std::to_string(menu.y + 8)});
    d.xdo({"click", "1"});
    const auto main = d.find("--class", "^VORKA_Main$", false);
    ASSERT_FALSE(main.empty());
    EXPECT_TRUE(waitFor([&] { return d.mapped(main.front()); }));
    stopProgram(p);
}

TEST(TrayGui, TheTrayMenuClosesOnEscapeAClickElsewhereAndRestoreAndTheIconHasATip) {
    TestDisplay d;
    ASSERT_TRUE(d.start(true));
    Program p("gui-tray-dismiss");
    p.writeConfig(head("start_minimized=1\nminimize_to_notif_area=1\n"));
    p.launch(d);
    ASSERT_TRUE(p.waitLog("INFO: Main Window displayed")) << p.log() << p.err();
    std::vector<unsigned long> icon;
    ASSERT_TRUE(waitFor([&] { return !(icon = d.find("--classname", "^vorka-tray$", false)).empty(); }));
    const auto mains = d.find("--class", "^VORKA_Main$", false);
    ASSERT_FALSE(mains.empty());
    const unsigned long main = mains.front();
    const long bottom = workAreaBottom(d.display());

    // Resting on the icon shows its tip above the panel.
    d.xdo({"mousemove", "--window", std::to_string(icon.front()), "5", "5"});
    XWindowAttributes tip{};
    ASSERT_TRUE(waitFor([&] { return popupOf(d.display(), icon.front(), tip); })) << "the tip shows";
    EXPECT_LE(tip.y + tip.height, bottom);
    EXPECT_GT(tip.width, 40) << "room for the name and version";
    d.xdo({"mousemove", "600", "300"});
    EXPECT_TRUE(waitFor([&] { return !popupOf(d.display(), icon.front(), tip); })) << "the tip goes";

    XWindowAttributes menu{};
    auto menuShown = [&] { return popupOf(d.display(), icon.front(), menu, 30); };
    const struct {
        const char* how;
        std::function<void()> act;
        bool restored;
    } cases[] = {
        {"Escape", [&] { d.xdo({"key", "Escape"}); }, false},
        {"a click elsewhere", [&] { d.xdo({"mousemove", "600", "300"}); d.xdo({"click", "1"}); }, false},
        {"a left click on the icon",
         [&] {
             d.xdo({"mousemove", "--window", std::to_string(icon.front()), "5", "5"});
             d.xdo({"click", "1"});
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        d.xdo({"mousemove", "--window", std::to_string(icon.front()), "5", "5"});
        d.xdo({"click", "3"});
        ASSERT_TRUE(waitFor(menuShown)) << "the menu opens";
        c.act();
        EXPECT_TRUE(waitFor([&] { return !menuShown(); })) << "the menu closes";
        EXPECT_EQ(waitFor([&] { return d.mapped(main); }, c.restored ? 60s : 1s), c.restored);
    }
    EXPECT_TRUE(p.proc.running());
    stopProgram(p);
}

TEST(TrayGui, WithoutATrayHostTheWindowMinimisesNormally) {
    TestDisplay d;
    ASSERT_TRUE(d.start(false));
    Program p("gui-notray");
    p.writeConfig(head("minimize_to_notif_area=1\n"));
    p.launch(d);
    const unsigned long main = d.waitWindow("^VORKA \\| ");
    ASSERT_NE(main, 0u);
    d.xdo({"windowminimize", std::to_string(main)});
    EXPECT_TRUE(waitFor([&] { return !d.mapped(main); }));
    EXPECT_TRUE(d.find("--classname", "^vorka-tray$", false).empty());
    Proc second = p.start(d);
    EXPECT_EQ(second.wait(120s), 0);
    EXPECT_TRUE(waitFor([&] { return d.mapped(main); })) << "restored by the second start";
    stopProgram(p);
}

TEST(TrayGui, AHungInstanceIsAskedToCloseBeforeItIsKilled) {
    // The first instance is stopped, so it answers nothing; the second
    // start asks its user, then sends SIGTERM and waits before SIGKILL.
    // A stopped instance cannot close whatever the grace, so its cases take
    // a short one; the instance that resumes gets a wide one to save and end
    // in, however slowly a loaded machine lets it.
    const struct {
        const char* name;
        const char* language;
        const char* answer;  // to the question box: 0 Yes, 1 No
        bool resumes;        // continues (and so handles SIGTERM) when asked to close
        const char* question;
    } cases[] = {
        {"ignores SIGTERM", "0", "box 0", false, "VORKA does not answer. Close it and start again?"},
        {"closes and saves", "0", "box 0", true, "VORKA does not answer. Close it and start again?"},
        {"user says no", "1", "box 1", false, "VORKA не отвечает. Закрыть её и запустить заново?"},
    };
    TestDisplay d;
    ASSERT_TRUE(d.start(false));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Program p("gui-hung");
        p.writeConfig(head(std::string("language=") + c.language + "\n"));
        p.launch(d);
        ASSERT_NE(d.waitWindow("^VORKA \\| "), 0u);
        ASSERT_TRUE(p.waitLog("INFO: Main Window displayed"));
        // It takes hand-overs once its socket is there.
        ASSERT_TRUE(waitFor([&] { return fs::exists(p.run + "/VORKA.lock.sock"); })) << p.log();
        EXPECT_EQ(p.config().find("update_interval="), std::string::npos) << "not saved yet";
        ASSERT_TRUE(p.proc.signal(SIGSTOP));  // it no longer answers
        ASSERT_TRUE(waitFor([&] { return processState(p.proc.pid) == 'T'; })) << "stopped before the second start";
        p.answer(c.answer);

        p.extraEnv = {{"VORKA_TEST_END_GRACE_MS", c.resumes ? "600000" : "2000"}};
        Proc second = p.start(d);
        // What both instances said, for a failure: a second start that took
        // the lock moved the first one's log aside.
        const auto said = [&] {
            return "standard error:\n" + p.err() + "\nlog:\n" + p.log() + "\nlog before:\n" +
                   testsupport::readText(p.bin + "/Logs/VORKA.log_old") + "\nfirst instance: " +
                   processState(p.proc.pid);
        };
        ASSERT_TRUE(waitFor([&] { return p.err().find(std::string("TEST-BOX:  | ") + c.question) !=
                                         std::string::npos; }, 120s)) << "the question is asked\n" << said();
        const bool yes = std::string(c.answer) == "box 0";
        if (c.resumes) {
            ASSERT_TRUE(waitFor([&] { return p.err().find("INFO: VORKA is hung: asking it to close") !=
                                             std::string::npos; }, 120s)) << said();
            p.proc.signal(SIGCONT);
            EXPECT_EQ(p.proc.wait(120s), 0) << "ended by SIGTERM, normally\n" << p.log();
            EXPECT_NE(p.config().find("update_interval="), std::string::npos) << "its configuration saved";
        }
        EXPECT_EQ(second.wait(120s), 0) << said();
        const std::string err = p.err();
        if (!yes) {
            EXPECT_NE(err.find("INFO: VORKA is hung: left running"), std::string::npos) << err;
            EXPECT_EQ(err.find("asking it to close"), std::string::npos) << err;
            ASSERT_TRUE(p.proc.running()) << "nothing killed\n" << said();
            p.proc.signal(SIGCONT);
            stopProgram(p);
            EXPECT_EQ(p.log().find("SIGNAL: 15"), p.log().rfind("SIGNAL: 15")) << "one SIGTERM: the test's";
            ASSERT_TRUE(d.waitGone("^VORKA \\| "));
            continue;
        }
        if (!c.resumes) {
            // It never ran again: no signal reached its handler.
            EXPECT_EQ(p.proc.wait(120s), -2) << "killed after the grace period";
            EXPECT_NE(err.find("WARNING: VORKA did not close, killed: "), std::string::npos) << err << p.log();
            EXPECT_EQ(p.log().find("SIGNAL:"), std::string::npos) << p.log();
        } else {
            EXPECT_NE(err.find("INFO: VORKA closed\n"), std::string::npos) << err;
        }
        EXPECT_NE(err.find("INFO: Restart VORKA Command Running"), std::string::npos) << err;
        // The fresh instance waits for the lock, then opens its window; it
        // is not our child, so it is ended through its window.
        const unsigned long fresh = d.waitWindow("^VORKA \\| ");
        ASSERT_NE(fresh, 0u);
        d.closeWindow(fresh);
        ASSERT_TRUE(d.waitGone("^VORKA \\| "));
    }
}
