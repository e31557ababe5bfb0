// The vehicle information window in the running program against a local
// database server: title, disclaimer, source switch and manual update with
// each of its outcomes.
#include <gtest/gtest.h>

#include "GuiHarness.h"
#include "LocalHttpServer.h"
#include "vehicle/FMTestSupport.h"

using namespace guitest;

namespace {

constexpr const char* kMainTitle = "^VORKA \\| ";

// Opens the menu bar's "Database" menu and picks its n-th item (from 1).
void pickDatabaseItem(TestDisplay& d, unsigned long w, int n) {
    d.click(w, 90, 10);
    ASSERT_TRUE(d.waitMenu(w));
    std::vector<std::string> keys = {"key", "--delay", "100"};
    for (int i = 0; i < n; ++i) keys.push_back("Down");
    keys.push_back("Return");
    d.xdo(keys);
}

// The program with the disclaimer already shown, its vehicle information
// window opened from the main window's plane button.
struct OpenedWindow {
    TestDisplay d;
    Program p;
    unsigned long main = 0, window = 0;
    explicit OpenedWindow(const std::string& tag) : p(tag) {}
    bool open() {
        if (!d.start(false)) return false;
        p.writeConfig(quietConfig() + "[Vehicle Info]\nfm_db_update_period2=0\ndisclaimer_is_shown2=1\n");
        p.launch(d);
        main = d.waitWindow(kMainTitle);
        if (main == 0 || !p.waitLog("INFO: Main Window displayed")) return false;
        d.click(main, 337, 347);
        window = d.waitWindow("^Vehicle Information \\| DB: 2\\.41\\.0\\.19$");
        return window != 0;
    }
};

size_t shownCount(const Program& p) {
    const std::string log = p.log();
    const std::string line = "INFO: VehInfo shown\n";
    size_t n = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
}

bool waitErr(const Program& p, const std::string& text, std::chrono::milliseconds timeout = 60s) {
    return waitFor([&] { return p.err().find(text) != std::string::npos; }, timeout);
}

}  // namespace

TEST(VehInfoGui, TitleDisclaimerSourceSwitchAndManualUpdates) {
    testsupport::LocalServer server;
    server.set("/FM/fm_version", "1.5.16.0\n2.43.0.1\n");
    server.set("/FM/fm_names_db.csv", fmtest::namesText(140));
    server.set("/FM/fm_data_db.csv", fmtest::dataText(140));

    TestDisplay d;
    ASSERT_TRUE(d.start(false));
    Program p("vehinfo-gui");
    p.writeConfig("[Settings]\nosd_type=-1\nwelcome_banner_is_shown2=1\nauto_update_check=0\nwt_server=127.0.0.1:9\n"
                  "[Vehicle Info]\nfm_db_update_period2=0\nfm_db_address=" + server.url() + "\n");
    p.answer("box 0");
    p.launch(d);
    const unsigned long main = d.waitWindow(kMainTitle);
    ASSERT_NE(main, 0u) << p.log() << p.err();
    ASSERT_TRUE(p.waitLog("INFO: Main Window displayed"));

    d.click(main, 337, 347);
    unsigned long w = d.waitWindow("^Vehicle Information \\| DB: 2\\.41\\.0\\.19$");
    ASSERT_NE(w, 0u) << p.log() << p.err();
    EXPECT_TRUE(waitErr(p, "TEST-BOX: Disclaimer | This information depends on the database"));

    // Download Update: a newer database is fetched, loaded and named in the title.
    p.answer("box 0");
    pickDatabaseItem(d, w, 2);
    ASSERT_TRUE(waitErr(p, "TEST-BOX: Database | Database has been successfully Updated!")) << p.log() << p.err();
    EXPECT_NE(d.waitWindow("^Vehicle Information \\| DB: 2\\.43\\.0\\.1$"), 0u);
    EXPECT_EQ(testsupport::readText(p.bin + "/FM/fm_version"), "1.5.16.0\n2.43.0.1\n");

    // The source switch goes to the built-in copy and back.
    pickDatabaseItem(d, w, 1);
    EXPECT_NE(d.waitWindow("^Vehicle Information \\| DB: 2\\.41\\.0\\.19$"), 0u) << p.log();
    pickDatabaseItem(d, w, 1);
    EXPECT_NE(d.waitWindow("^Vehicle Information \\| DB: 2\\.43\\.0\\.1$"), 0u) << p.log();

    // Up to date, a failed download (the copy in use stays), no connection.
    p.answer("box 0");
    pickDatabaseItem(d, w, 2);
    EXPECT_TRUE(waitErr(p, "TEST-BOX: Database | Database is already up to date!")) << p.err();

    server.set("/FM/fm_version", "1.5.17.0\n2.44.0.0\n");
    server.remove("/FM/fm_data_db.csv");
    p.answer("box 0");
    pickDatabaseItem(d, w, 2);
    EXPECT_TRUE(waitErr(p, "TEST-BOX: Database | ERROR: Downloading: FM data")) << p.err();
    EXPECT_EQ(testsupport::readText(p.bin + "/FM/fm_version"), "1.5.16.0\n2.43.0.1\n");
    EXPECT_NE(d.waitWindow("^Vehicle Information \\| DB: 2\\.43\\.0\\.1$"), 0u);

    server.remove("/FM/fm_version");
    p.answer("box 0");
    pickDatabaseItem(d, w, 2);
    EXPECT_TRUE(waitErr(p, "TEST-BOX: Database | Cannot connect to the server!")) << p.err();

    stopProgram(p);
    EXPECT_NE(p.config().find("disclaimer_is_shown2=1"), std::string::npos);
    EXPECT_NE(p.config().find("fm_db_address=" + server.url()), std::string::npos);
}

TEST(VehInfoGui, ALanguageChangeRetitlesTheOpenWindow) {
    OpenedWindow s("vehinfo-language");
    ASSERT_TRUE(s.open()) << s.p.log() << s.p.err();
    s.d.click(s.main, 337, 147);  // settings: the next language, then Apply
    const unsigned long settings = s.d.waitWindow("^Settings$");
    ASSERT_NE(settings, 0u);
    s.d.click(settings, 140, 121);
    ASSERT_TRUE(s.d.waitMenu(settings));
    s.d.xdo({"key", "Down", "Return"});
    s.d.click(settings, 302, 507);
    // Non-ASCII titles are compared whole.
    EXPECT_TRUE(waitFor([&] { return s.d.title(s.window) == "Информация о технике | DB: 2.41.0.19"; }))
        << s.d.title(s.window);
    stopProgram(s.p);
}

// The window opens clear of the main window's buttons: a second click on the
// plane button, where the player's pointer still is, reaches that button and
// not the vehicle list.
TEST(VehInfoGui, OpensClearOfTheMainWindowsButtons) {
    OpenedWindow s("vehinfo-place");
    ASSERT_TRUE(s.open()) << s.p.log() << s.p.err();
    int mx = 0, my = 0, wx = 0, wy = 0;
    XWindowAttributes a{};
    ASSERT_TRUE(s.d.origin(s.main, mx, my) && s.d.origin(s.window, wx, wy) &&
                XGetWindowAttributes(s.d.display(), s.window, &a));
    // The button column and the profile bar of the main window.
    struct Rect {
        int x, y, w, h;
    };
    const Rect parts[] = {{mx + 325, my + 5, 25, 417}, {mx + 5, my + 425, 345, 25}};
    for (const Rect& r : parts)
        EXPECT_FALSE(wx < r.x + r.w && r.x < wx + a.width && wy < r.y + r.h && r.y < wy + a.height)
            << "window at " << wx << "," << wy << " " << a.width << "x" << a.height << ", main at " << mx << "," << my;

    const size_t raised = shownCount(s.p);
    s.d.xdo({"mousemove", std::to_string(mx + 337), std::to_string(my + 347)});
    s.d.xdo({"click", "1"});
    EXPECT_TRUE(waitFor([&] { return shownCount(s.p) > raised; })) << s.p.log();
    stopProgram(s.p);
}
