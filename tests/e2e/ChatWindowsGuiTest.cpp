// The battle log and game chat windows in the running program, against the
// stand-in game and stand-in translation instances.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <X11/Xatom.h>

#include <cstdlib>

#include "GuiHarness.h"
#include "ScopedEnv.h"
#include "chat/Poller.h"
#include "chat/Translate.h"
#include "platform/X11WindowStack.h"
#include "telemetry/TelemetryTestSupport.h"

namespace {

using namespace guitest;

// In the program under test (this binary as the child): the stand-in
// instances speak plain HTTP on the loopback address, and the online
// instance lists are out of reach, so the list file of the base folder is
// used.
const bool plainInstances = [] {
    if (!std::getenv("VORKA_TEST_TRANSLATE_PLAIN")) return false;
    Translate::setListAddress(Translate::Lingva, "https://127.0.0.1:1/lingva");
    Translate::setListAddress(Translate::SimplyTranslate, "https://127.0.0.1:1/simply");
    Translate::setFetch([](std::vector<char>& out, const std::string& url) -> size_t {
        std::string plain = url;
        if (plain.rfind("https://127.0.0.1:", 0) == 0) plain.replace(0, 5, "http");
        return Poller::fetch(out, plain, 64 << 10);
    });
    return true;
}();

std::vector<unsigned long> cardinals(Display* dpy, unsigned long w, const char* name, Atom type) {
    std::vector<unsigned long> out;
    Atom actual;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 64, False, type, &actual, &format, &n, &after,
                           &data) == Success &&
        data) {
        auto* values = reinterpret_cast<unsigned long*>(data);
        out.assign(values, values + n);
        XFree(data);
    }
    return out;
}

bool hasState(Display* dpy, unsigned long w, const char* state) {
    const Atom wanted = XInternAtom(dpy, state, False);
    for (unsigned long a : cardinals(dpy, w, "_NET_WM_STATE", XA_ATOM))
        if (a == wanted) return true;
    return false;
}

// Pixels of the window's client area that `match` accepts.
int countPixels(TestDisplay& d, unsigned long w, const std::function<bool(const Rgb&)>& match) {
    int x = 0, y = 0;
    XWindowAttributes a{};
    if (!d.origin(w, x, y) || !XGetWindowAttributes(d.display(), w, &a)) return 0;
    XImage* img = XGetImage(d.display(), DefaultRootWindow(d.display()), x, y, a.width, a.height, AllPlanes, ZPixmap);
    if (!img) return 0;
    int n = 0;
    for (int j = 0; j < a.height; ++j)
        for (int i = 0; i < a.width; ++i) {
            const unsigned long p = XGetPixel(img, i, j);
            if (match({static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)}))
                ++n;
        }
    XDestroyImage(img);
    return n;
}

int countColour(TestDisplay& d, unsigned long w, Rgb c) {
    return countPixels(d, w, [&](const Rgb& p) { return p.r == c.r && p.g == c.g && p.b == c.b; });
}

Rgb toolkitColour(Fl_Color index) {
    const unsigned c = Fl::get_color(index);
    return {static_cast<int>((c >> 24) & 0xFF), static_cast<int>((c >> 16) & 0xFF), static_cast<int>((c >> 8) & 0xFF)};
}

std::vector<std::string> gameRequests(int port, const std::string& prefix) {
    std::vector<std::string> out;
    for (auto& [ms, path] : telemetrytest::fakeGameLog(port))
        if (path.rfind(prefix, 0) == 0) out.push_back(path);
    return out;
}

std::string fileWithPrefix(const std::string& folder, const std::string& prefix) {
    std::error_code ec;
    for (auto& e : fs::directory_iterator(folder, ec))
        if (e.path().filename().string().rfind(prefix, 0) == 0) return e.path().string();
    return {};
}

// Centre of list line k (from 1) in window coordinates, text size 14.
int lineY(int k) { return 31 + 17 * (k - 1); }

TEST(ChatWindowsGui, BattleLogLinesHighlightStackingAndBorder) {
    TestDisplay d;
    ASSERT_TRUE(d.start(false));
    Program p("battlelog-gui");
    StandInGame game(p.root, "chat");
    ASSERT_GT(game.port, 0);
    p.writeConfig("[Settings]\nosd_type=-1\nosd_win_mode=1\nwelcome_banner_is_shown2=1\nwt_server=127.0.0.1:" +
                  std::to_string(game.port) +
                  "\n[Battle Log]\nopen_at_startup=1\nlogging=1\nwin_x=40\nwin_y=60\nwin_on_top=1\n"
                  "win_on_top_transparent_input=1\nwin_alpha=80\nhighlights=crashed\nhighlights_fg_colors=1\n"
                  "highlights_bg_colors=-1\n");
    p.launch(d);
    unsigned long w = d.waitWindow("^Battle log$", 60s);
    ASSERT_NE(w, 0u) << p.log();

    // The lines arrive, the log file gets them with a byte-order mark.
    std::string logFile;
    ASSERT_TRUE(waitFor([&] {
        logFile = fileWithPrefix(p.bin + "/Logs", "battle_log-");
        return testsupport::readText(logFile).find("2:5 Pilot4 crashed\n") != std::string::npos;
    }, 60s)) << p.log();
    EXPECT_EQ(testsupport::readText(logFile).rfind("\xEF\xBB\xBF" "1:5 Pilot1", 0), 0u);
    const auto asked = gameRequests(game.port, "/hudmsg");
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), "/hudmsg?lastEvt=0&lastDmg=-1");
    EXPECT_TRUE(waitFor([&] { return gameRequests(game.port, "/hudmsg").back() == "/hudmsg?lastEvt=0&lastDmg=3"; }, 60s));

    // The highlighted word is drawn in its colour; above the game and click-through.
    EXPECT_TRUE(waitFor([&] {
        return countPixels(d, w, [](const Rgb& p) { return p.r > 180 && p.g < 80 && p.b < 80; }) > 20;
    }, 60s));
    EXPECT_TRUE(waitFor([&] { return hasState(d.display(), w, "_NET_WM_STATE_ABOVE"); }, 60s));
    EXPECT_TRUE(waitFor([&] { return x11InputPassesThrough(d.display(), w); }, 60s));
    const auto opacity = cardinals(d.display(), w, "_NET_WM_WINDOW_OPACITY", XA_CARDINAL);
    ASSERT_EQ(opacity.size(), 1u);

    // F11 twice: borderless, then bordered again with the same opacity.
    d.key(w, "F11");
    ASSERT_TRUE(p.waitLog("INFO: BattleLog: Borderless mode: 1"));
    w = d.waitWindow("^Battle log$");
    d.key(w, "F11");
    ASSERT_TRUE(p.waitLog("INFO: BattleLog: Borderless mode: 0"));
    w = d.waitWindow("^Battle log$");
    EXPECT_TRUE(waitFor([&] {
        const auto extents = cardinals(d.display(), w, "_NET_FRAME_EXTENTS", XA_CARDINAL);
        return extents.size() == 4 && extents[2] > 0;
    }, 60s));
    EXPECT_EQ(cardinals(d.display(), w, "_NET_WM_WINDOW_OPACITY", XA_CARDINAL), opacity);

    // A new battle empties the list.
    EXPECT_EQ(telemetrytest::httpGet(game.port, "/__scenario/chat_battle2"), "ok");
    EXPECT_TRUE(p.waitLog("INFO: BattleLog: Erase DATA", 60s));
    stopProgram(p);
}

TEST(ChatWindowsGui, GameChatColoursCopyTranslateAndInstances) {
    const testsupport::ScopedEnv plain("VORKA_TEST_TRANSLATE_PLAIN", "1");
    TestDisplay d;
    ASSERT_TRUE(d.start(false));
    Program p("chat-gui");
    StandInGame game(p.root, "chat");
    StandInGame fast(p.root, "translate_fast"), slow(p.root, "translate_slow"), wrong(p.root, "translate_wrong");
    ASSERT_TRUE(game.port > 0 && fast.port > 0 && slow.port > 0 && wrong.port > 0);
    auto host = [](const StandInGame& g) { return "127.0.0.1:" + std::to_string(g.port); };
    testsupport::writeText(p.bin + "/translate_instances_simply.txt", host(slow) + "\n" + host(wrong) + "\n" + host(fast) + "\n");

    // A stand-in browser that records its arguments.
    const std::string args = p.root + "/browser-args.txt";
    const std::string script = p.root + "/browser.sh";
    testsupport::writeText(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> " + args + "\n");
    fs::permissions(script, fs::perms::owner_all);
    testsupport::writeText(p.home + "/.local/share/applications/standin.desktop",
                           "[Desktop Entry]\nType=Application\nName=StandIn Browser\nExec=" + script +
                               " %u\nCategories=Network;WebBrowser;\n");

    p.writeConfig("[Settings]\nosd_type=-1\nwelcome_banner_is_shown2=1\nwt_server=" + host(game) +
                  "\n[Game Chat]\nopen_at_startup=1\nwin_x=40\nwin_y=60\ntranslate_mode=1\nbrowser_name=StandIn Browser\n"
                  "translate_service=1\ntranslate_service_instances=" + host(fast) +
                  "\ntranslate_service_selected_instance=0\n");
    p.launch(d);
    const unsigned long w = d.waitWindow("^Game chat$", 60s);
    ASSERT_NE(w, 0u) << p.log();

    // Senders on their side's colour: two allies and two enemies.
    const Rgb enemy = toolkitColour(9), ally = toolkitColour(238);
    ASSERT_TRUE(waitFor([&] { return countColour(d, w, ally) > 400 && countColour(d, w, enemy) > 400; }, 60s))
        << p.log();
    EXPECT_EQ(gameRequests(game.port, "/gamechat").front(), "/gamechat?lastId=-1");

    // The right button copies the cleaned text.
    d.click(w, 200, lineY(2), 3);
    EXPECT_TRUE(p.waitLog("INFO: Chat: Clipboard: gg ez"));
    EXPECT_EQ(d.copiedText(), "gg ez");

    // A double click translates in the window.
    d.click(w, 200, lineY(3), 1, 2);
    EXPECT_TRUE(p.waitLog("INFO: Chat: Translated: Hello World", 60s)) << p.log();
    EXPECT_FALSE(gameRequests(fast.port, "/api/translate?").empty());

    // With Alt the translator page goes to the browser. The window manager
    // keeps Alt with a click for itself, so it steps aside meanwhile.
    d.stopWindowManager();
    d.xdo({"mousemove", "--window", std::to_string(w), "200", std::to_string(lineY(1))});
    d.xdo({"keydown", "alt"});
    d.xdo({"click", "--repeat", "2", "--delay", "80", "1"});
    d.xdo({"keyup", "alt"});
    d.startWindowManager();
    EXPECT_TRUE(waitFor([&] {
        return testsupport::readText(args).find("https://translate.google.com/#auto/en/hello%20team") !=
               std::string::npos;
    }, 60s)) << testsupport::readText(args) << p.log();

    // Save appends the lines to the chosen file, ".txt" added; a file that
    // cannot be written is reported, not logged as saved.
    p.answer("file " + p.root + "/saved");
    d.click(w, 20, 10);
    ASSERT_TRUE(p.waitLog("INFO: Chat: Saved To File: " + p.root + "/saved.txt"));
    EXPECT_EQ(testsupport::readText(p.root + "/saved.txt").rfind("1:5 Ally1: hello team\n", 0), 0u);
    p.answer("file " + p.root + "/missing/folder/log.txt");
    p.answer("box 0");
    d.click(w, 20, 10);
    EXPECT_TRUE(p.waitLog("ERROR: Chat: Cannot save to " + p.root + "/missing/folder/log.txt"));
    EXPECT_TRUE(p.waitLog("Cannot write the file"));
    EXPECT_FALSE(p.logHas("Saved To File: " + p.root + "/missing"));

    // "R" ranks the instances of the list file: the fastest first, the wrong one dropped.
    d.click(w, 85, 10);
    const unsigned long settingsWindow = d.waitWindow("^Settings$");
    ASSERT_NE(settingsWindow, 0u);
    d.click(settingsWindow, 147, 367);
    EXPECT_TRUE(p.waitLog("INFO: ProgressWindow: Closed!", 60s)) << p.log();
    d.click(settingsWindow, 131, 463);
    EXPECT_TRUE(d.waitGone("^Settings$"));

    // The list empties at the next refresh once the game is gone.
    game.proc.stop();
    EXPECT_TRUE(waitFor([&] { return countColour(d, w, ally) == 0 && countColour(d, w, enemy) == 0; }, 60s));

    stopProgram(p);
    const std::string cfg = p.config();
    EXPECT_NE(cfg.find("translate_service_instances=" + host(fast) + "|" + host(slow) + "\n"), std::string::npos)
        << cfg;
    EXPECT_NE(cfg.find("translate_service_selected_instance=0\n"), std::string::npos);
}

// A translation that cannot be made says why: in the line for the in-app
// way, in a box for the browser way with no browser to open the page.
TEST(ChatWindowsGui, AFailedTranslationSaysWhy) {
    TestDisplay d;
    ASSERT_TRUE(d.start(false));
    Program p("chat-translate-fail");
    StandInGame game(p.root, "chat");
    ASSERT_GT(game.port, 0);
    const std::string noTools = p.root + "/no-tools";
    fs::create_directories(noTools);
    const struct {
        int mode;
        const char* instance;
        std::string told;  // in the log (in-app) or the box (browser)
    } cases[] = {
        {1, "127.0.0.1:1", "ERROR: Chat: Translate: translation failed: 127.0.0.1:1 did not answer\n"},
        {1, "bad host!", "ERROR: Chat: Translate: translation failed: the instance or the language code in the chat "
                         "settings is not valid\n"},
        {0, "127.0.0.1:1",
         "TEST-BOX:  | No web browser could be started. Open this address yourself:\n"
         "https://translate.google.com/#auto/en/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.told);
        p.writeConfig("[Settings]\nosd_type=-1\nwelcome_banner_is_shown2=1\nwt_server=127.0.0.1:" +
                      std::to_string(game.port) + "\n[Game Chat]\nopen_at_startup=1\nwin_x=40\nwin_y=60\n" +
                      "translate_mode=" + std::to_string(c.mode) + "\ntranslate_service=0\n" +
                      "translate_service_instances=" + c.instance + "\ntranslate_service_selected_instance=0\n");
        std::vector<std::string> env;
        for (const std::string& e : p.env(d))
            if (e.rfind("PATH=", 0) != 0) env.push_back(e);
        env.push_back("PATH=" + noTools);
        p.proc = spawn({p.exe}, env, p.root + "/out.txt", p.errPath, p.root);
        const unsigned long w = d.waitWindow("^Game chat$", 60s);
        ASSERT_NE(w, 0u) << p.log();
        const Rgb ally = toolkitColour(238);
        ASSERT_TRUE(waitFor([&] { return countColour(d, w, ally) > 400; }, 60s)) << p.log();
        d.click(w, 200, lineY(1), 1, 2);
        EXPECT_TRUE(waitFor([&] { return (p.log() + p.err()).find(c.told) != std::string::npos; }))
            << p.log() << p.err();
        stopProgram(p);
        ASSERT_TRUE(d.waitGone("^Game chat$"));
    }
}

// A message of 300,000 characters in both windows: stored, shown, copied and
// logged cut to a whole character, and the program runs on and ends normally.
TEST(ChatWindowsGui, HugeMessagesAreCut) {
    TestDisplay d;
    ASSERT_TRUE(d.start(false));
    Program p("chat-huge-gui");
    std::string euros;
    for (int i = 0; i < 300000; ++i) euros += "\xE2\x82\xAC";
    const std::string scenario = p.root + "/huge-chat";
    fs::create_directories(scenario);
    // A plane in flight, so that the game counts as answering.
    for (const auto& e : fs::directory_iterator(std::string(VORKA_SOURCE_DIR) + "/tools/fake-game/scenarios/plane"))
        fs::copy_file(e.path(), scenario + "/" + e.path().filename().string());
    testsupport::writeText(scenario + "/mission.json", "{}");
    testsupport::writeText(scenario + "/gamechat",
                           R"([{"id":1,"msg":")" + euros + R"(","sender":"Big","enemy":false,"mode":"All","time":65},)"
                           R"({"id":2,"msg":"after","sender":"Next","enemy":true,"mode":"All","time":66}])");
    testsupport::writeText(scenario + "/hudmsg", R"({"damage":[{"id":1,"msg":")" + euros +
                                                     R"(","time":65},{"id":2,"msg":"after","time":66}]})");
    StandInGame game(p.root, scenario);
    ASSERT_GT(game.port, 0);
    p.writeConfig("[Settings]\nosd_type=-1\nwelcome_banner_is_shown2=1\nwt_server=127.0.0.1:" +
                  std::to_string(game.port) +
                  "\n[Game Chat]\nopen_at_startup=1\nlogging=1\nwin_x=40\nwin_y=60\n"
                  "[Battle Log]\nopen_at_startup=1\nlogging=1\nwin_x=600\nwin_y=60\n");
    p.launch(d);
    const unsigned long chat = d.waitWindow("^Game chat$", 60s);
    ASSERT_NE(chat, 0u) << p.log();
    ASSERT_NE(d.waitWindow("^Battle log$", 60s), 0u) << p.log();

    std::string cut;
    for (int i = 0; i < 341; ++i) cut += "\xE2\x82\xAC";  // 1,023 of the 1,024 bytes
    std::string chatLog, battleLog;
    ASSERT_TRUE(waitFor([&] {
        chatLog = testsupport::readText(fileWithPrefix(p.bin + "/Logs", "chat_log-"));
        battleLog = testsupport::readText(fileWithPrefix(p.bin + "/Logs", "battle_log-"));
        return chatLog.find("Next: after") != std::string::npos && battleLog.find("1:6 after") != std::string::npos;
    }, 60s)) << p.log();
    EXPECT_EQ(chatLog, "\xEF\xBB\xBF" "1:5 Big: " + cut + "\n1:6 Next: after\n");
    EXPECT_EQ(battleLog, "\xEF\xBB\xBF" "1:5 " + cut + "\n1:6 after\n");

    // Both lines are drawn; the right button copies the cut text.
    const Rgb ally = toolkitColour(238), enemy = toolkitColour(9);
    ASSERT_TRUE(waitFor([&] { return countColour(d, chat, ally) > 200 && countColour(d, chat, enemy) > 200; }, 60s));
    d.click(chat, 200, lineY(1), 3);
    EXPECT_TRUE(p.waitLog("INFO: Chat: Clipboard: " + cut + "\n")) << p.log();
    EXPECT_EQ(d.copiedText(), cut);
    stopProgram(p);
    EXPECT_NE(p.config().find("[Game Chat]"), std::string::npos);
}

}  // namespace
