/*
 * Checks how setGameAddress turns text into the stored host and port, and how the poller URLs
 * follow from it. Accepted text is stored in a normal form, refused text falls back to the
 * loopback default, and null leaves all as it was. The address is shared by the whole process, so
 * each test first sets the one it starts from.
 */
#include <gtest/gtest.h>

#include "settings/Settings.h"
#include "SettingsWrite.h"
#include "settings/SettingsDoor.h"
#include "telemetry/Telemetry.h"
#include "TelemetryTestSupport.h"

// Leading blanks, leading zeros and text after the port are dropped; a host name, a missing port,
// 256 in a part or a port of 70000 is refused.
TEST(GameAddress, ValidatesAndNormalises) {
    struct Case {
        const char* input;
        const char* stored;
        bool valid;
    };
    const Case cases[] = {
        {"127.0.0.1:8111", "127.0.0.1:8111", true},
        {"127.000.000.001:08111", "127.0.0.1:8111", true},
        {"  192.168.1.20:9000", "192.168.1.20:9000", true},
        {"127.0.0.1:8111xyz", "127.0.0.1:8111", true},
        {"255.255.255.255:65535", "255.255.255.255:65535", true},
        {"localhost:8111", "127.0.0.1:8111", false},
        {"10.0.0.1", "127.0.0.1:8111", false},
        {"256.0.0.1:8111", "127.0.0.1:8111", false},
        {"127.0.0.1:70000", "127.0.0.1:8111", false},
        {"-1.0.0.1:8111", "127.0.0.1:8111", false},
        {"", "127.0.0.1:8111", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // Differs from every expected result, so a call that stored nothing would fail.
        testsettings::write()->wt_server = "1.2.3.4:5";
        telemetrytest::LogCapture log;
        setGameAddress(c.input);
        EXPECT_EQ(settings().wt_server, c.stored);
        EXPECT_EQ(getGameAddress(), c.stored);
        EXPECT_EQ(log.count(std::string("INFO: Set WT Address: ") + c.stored + "\n"), c.valid ? 1u : 0u);
        EXPECT_EQ(log.count("ERROR: Invalid WT Address\n"), c.valid ? 0u : 1u);
    }
}

TEST(GameAddress, RebuildsThePollerUrls) {
    setGameAddress("10.1.2.3:8000");
    EXPECT_EQ(getPollerAddresses().probe, std::string("http://10.1.2.3:8000") + GamePaths::kPollerProbe);
    EXPECT_EQ(getPollerAddresses().chat, std::string("http://10.1.2.3:8000") + GamePaths::kChat);
    EXPECT_EQ(getPollerAddresses().battleLog, "http://10.1.2.3:8000/hudmsg?lastEvt=0&lastDmg=");
    // Refused text must rebuild the URLs too, or they would keep the former host.
    setGameAddress("bad");
    EXPECT_EQ(getPollerAddresses().battleLog, "http://127.0.0.1:8111/hudmsg?lastEvt=0&lastDmg=");
}

TEST(GameAddress, NullChangesNothingAndLogsNothing) {
    setGameAddress("10.0.0.7:81");
    telemetrytest::LogCapture log;
    setGameAddress(nullptr);
    EXPECT_EQ(settings().wt_server, "10.0.0.7:81");
    EXPECT_EQ(getGameAddress(), "10.0.0.7:81");
    EXPECT_EQ(log.text(), "");
}
