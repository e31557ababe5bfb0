// Custom indicator folders as the running program loads them at start-up and
// keeps them through its configuration.
#include <gtest/gtest.h>

#include "CoreHarness.h"

using namespace coretest;
using namespace std::chrono_literals;

namespace {

void writeIndicator(const Scratch& s, const std::string& folder, const std::string& description) {
    ASSERT_TRUE(testsupport::writeText(s.bin + "/Indicators/" + folder + "/Description", description));
}

// Runs until start-up is through, then stops with SIGTERM.
bool runOnce(const Scratch& s) {
    std::error_code ec;
    fs::remove(s.bin + "/Logs/VORKA.log", ec);
    Process p = start(s, {"--no-gui"});
    if (p.pid <= 0) return false;
    // The last line start-up writes before it starts its services.
    if (!waitFor([&] { return s.log().find("INFO: Logging interval: ") != std::string::npos; }, 120s)) {
        kill9(p);
        return false;
    }
    kill(p.pid, SIGTERM);
    return waitExit(p, 120s) == 0;
}

}  // namespace

TEST(IndicatorsE2E, CustomFoldersLoadSkipBadOnesAndKeepTheirProfileSettings) {
    Scratch s("indicators-e2e");
    writeIndicator(s, "Boost", "[Info]\nname=Boost\nhash=Indc-E2E1\nwt_name=manifold pressure %d, atm\n"
                               "value_units=atm\nvalue_prec=2\ncustom_update_proc=0\n");
    writeIndicator(s, "Copy of Boost", "[Info]\nname=Boost\nhash=Indc-E2E1\n");
    writeIndicator(s, "No hash", "[Info]\nname=No hash\nwt_name=x\n");
    writeIndicator(s, "Wrong section", "[Description]\nname=Wrong\nhash=Indc-E2E2\n");
    fs::create_directories(s.bin + "/Indicators/Empty");
    ASSERT_TRUE(testsupport::writeText(s.bin + "/Profiles/VORKA.cfg",
                                       "[Settings]\nindicators=Altitude, m|Indc-E2E1|Indc-GONE\n"
                                       "[Group0]\nname=Main\n"
                                       "[Indc-E2E1]\ngroup_id=0\nosd_name=MAP\n"));

    ASSERT_TRUE(runOnce(s)) << s.log();
    const std::string log = s.log();
    EXPECT_NE(log.find("INFO: Indicator: Added Custom Indicator: Indc-E2E1 : 96\n"), std::string::npos) << log;
    EXPECT_NE(log.find("WARNING: Indicator: the Hash already exist: Indc-E2E1\n"), std::string::npos);
    EXPECT_NE(log.find("ERROR: Indicator: Description: Info is Empty : " + s.bin +
                       "/Indicators/Wrong section/Description:"),
              std::string::npos);
    EXPECT_EQ(log.find("Indc-E2E2"), std::string::npos);
    EXPECT_EQ(log.find("Added Custom Indicator: Indc-E2E1 : 97"), std::string::npos);

    // The saved configuration names the custom indicator by its hash, with
    // its profile settings; the unknown hash is gone. Folders stay as they were.
    const std::string cfg = testsupport::readText(s.bin + "/Profiles/VORKA.cfg");
    EXPECT_NE(cfg.find("\nindicators=Altitude, m|Indc-E2E1\n"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("\n[Indc-E2E1]\n"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("\nosd_name=MAP\n"), std::string::npos) << cfg;
    for (const char* folder : {"Boost", "Copy of Boost", "No hash", "Wrong section", "Empty"})
        EXPECT_TRUE(fs::is_directory(s.bin + "/Indicators/" + folder)) << folder;

    // A second run gives the same ids to the same folders.
    ASSERT_TRUE(runOnce(s));
    EXPECT_NE(s.log().find("INFO: Indicator: Added Custom Indicator: Indc-E2E1 : 96\n"), std::string::npos);
}
