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
    TestDisplay d;
    ASSERT_TRUE(d.start(false));
    Program p("vehinfo-language");
    p.writeConfig("[Settings]\nosd_type=-1\nwelcome_banner_is_shown2=1\nauto_update_check=0\nwt_server=127.0.0.1:9\n"
                  "[Vehicle Info]\nfm_db_update_period2=0\ndisclaimer_is_shown2=1\n");
    p.launch(d);
    const unsigned long main = d.waitWindow(kMainTitle);
    ASSERT_NE(main, 0u) << p.log() << p.err();
    ASSERT_TRUE(p.waitLog("INFO: Main Window displayed"));
    d.click(main, 337, 347);
    const unsigned long w = d.waitWindow("^Vehicle Information \\| DB: 2\\.41\\.0\\.19$");
    ASSERT_NE(w, 0u) << p.log();

    d.click(main, 337, 147);  // settings: the next language, then Apply
    const unsigned long settings = d.waitWindow("^Settings$");
    ASSERT_NE(settings, 0u);
    d.click(settings, 140, 121);
    ASSERT_TRUE(d.waitMenu(settings));
    d.xdo({"key", "Down", "Return"});
    d.click(settings, 302, 507);
    // Non-ASCII titles are compared whole.
    EXPECT_TRUE(waitFor([&] { return d.title(w) == "Информация о технике | DB: 2.41.0.19"; })) << d.title(w);
    stopProgram(p);
}
