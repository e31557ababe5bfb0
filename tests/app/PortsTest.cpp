/*
 * Checks that installPorts fills the function pointers in the folders' port tables, and that
 * portsFilled names a slot left null. Both tests go through one helper that sends the log to a
 * file while the check runs and returns its text, so a report can be compared whole. The tables
 * are globals shared by the process, so the tests install them before looking.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "TestSupport.h"
#include "app/Ports.h"
#include "core/Log.h"
#include "indicators/IndicatorPorts.h"
#include "overlay/OverlayPorts.h"
#include "telemetry/TelemetryPorts.h"
#include "ui/UiPorts.h"
#include "ui/dialogs/DialogPorts.h"

namespace {

// The check over every folder's ports, its log in a file.
std::string checkAllLogged(bool& filled) {
    const std::string path = testsupport::makeTempDir("ports") + "/VORKA.log";
    EXPECT_TRUE(logOpenFile(path.c_str()));
    filled = portsFilled(allPortSlots());
    logCloseFile();
    return testsupport::readText(path);
}

}  // namespace

TEST(Ports, InstallFillsEverySlotOfEveryFolder) {
    installPorts();
    bool filled = false;
    EXPECT_EQ(checkAllLogged(filled), "");
    EXPECT_TRUE(filled);
    // Each slot named once, as "folder.slot".
    std::set<std::string> names;
    for (const PortSlot& slot : allPortSlots()) {
        const std::string name = slot.name;
        EXPECT_NE(name.find('.'), std::string::npos) << name;
        EXPECT_TRUE(names.insert(name).second) << name << " named twice";
    }
}

TEST(Ports, AnEmptySlotStopsTheCheckByName) {
    struct Case {
        void (*empty)();
        const char* log;
    };
    const Case cases[] = {
        {[] { indicatorPorts.registerCustomUpdate = nullptr; },
         "ERROR: port indicators.registerCustomUpdate is not filled\n"},
        {[] { telemetryPorts.postDatabaseStep = nullptr; }, "ERROR: port telemetry.postDatabaseStep is not filled\n"},
        {[] { overlayPorts.mainWindowShown = nullptr; }, "ERROR: port overlay.mainWindowShown is not filled\n"},
        {[] { uiPorts.openSettings = nullptr; }, "ERROR: port ui.openSettings is not filled\n"},
        {[] { dialogPorts.runUpdateCheck = nullptr; }, "ERROR: port dialogs.runUpdateCheck is not filled\n"},
    };
    // The ports are filled again on each round, so exactly one slot is empty. Comparing the whole
    // log then also proves that no other slot is reported.
    for (const Case& c : cases) {
        installPorts();
        c.empty();
        bool filled = true;
        EXPECT_EQ(checkAllLogged(filled), c.log);
        EXPECT_FALSE(filled) << c.log;
    }
    // The last case leaves dialogPorts.runUpdateCheck null in the global table, so it is filled
    // again for tests that run later in this process.
    installPorts();
}
