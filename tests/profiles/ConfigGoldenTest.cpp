// The written file, byte for byte, against files kept beside the tests: from
// the defaults, from a file that sets every stored key to a value other than
// its default, from one with values out of their ranges, and from indicator
// sections with every key; each read back and saved again. Run with
// VORKA_UPDATE_GOLDEN=1 to rewrite the expected files from the current code.
#include <cstdlib>

#include "ConfigFixture.h"
#include "core/WindowPlacement.h"
#include "overlay/OSD.h"
#include "overlay/vr/VR.h"

TEST_F(ConfigFixture, WrittenFilesMatchGolden) {
    // A full load keeps these, so the cases run in order and the test puts
    // them back for the tests after it.
    struct Keep {
        LoadedGlobals loaded;
        ~Keep() { loaded.restore(); }
    } keep;
    const std::string fixtures = std::string(VORKA_FIXTURES_DIR) + "/profiles/";
    struct Case {
        const char* in;  // null: the defaults
        bool profileOnly;
        const char* expected;
    };
    const Case cases[] = {
        {nullptr, false, "defaults.cfg"},
        {nullptr, true, "defaults.profile.cfg"},
        {"every-key.in.cfg", false, "every-key.out.cfg"},
        {"every-key.in.cfg", true, "every-key.profile.cfg"},
        {"bounds.in.cfg", false, "bounds.out.cfg"},
        {"indicators.in.cfg", false, "indicators.out.cfg"},
        {"indicators.in.cfg", true, "indicators.profile.cfg"},
    };
    const bool update = std::getenv("VORKA_UPDATE_GOLDEN") != nullptr;
    for (const Case& c : cases) {
        readCfg(nullptr, false);
        if (c.in) {
            // The profile slots and default profiles name files that exist.
            for (const char* name : {"Day.cfg", "Night.cfg", "Jet.cfg"}) testsupport::writeText(path(name), "[Settings]\n");
            const std::string in = fixtures + c.in;
            ASSERT_TRUE(readCfg(in.c_str(), c.profileOnly)) << c.in;
        }
        const std::string out = path("out.cfg");
        ASSERT_TRUE(writeCfg(out.c_str(), c.profileOnly)) << c.expected;
        const std::string text = testsupport::readText(out);
        if (update)
            ASSERT_TRUE(testsupport::writeText(fixtures + c.expected, text));
        else
            EXPECT_EQ(text, testsupport::readText(fixtures + c.expected)) << c.expected;
        // A saved file reads back as it was, the overlay's geometry update
        // between (it keeps its places out of the record).
        ASSERT_TRUE(readCfg(out.c_str(), c.profileOnly)) << c.expected;
        OSD::updateGeometry();
        const std::string again = path("again.cfg");
        ASSERT_TRUE(writeCfg(again.c_str(), c.profileOnly)) << c.expected;
        EXPECT_EQ(testsupport::readText(again), text) << c.expected << " read back and saved again";
    }
}
