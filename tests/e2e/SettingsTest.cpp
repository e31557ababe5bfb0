// The configuration as the running program reads and writes it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/Cfg.h"
#include "CoreHarness.h"

using namespace coretest;
using namespace std::chrono_literals;

namespace {

// The test names no file on the command line, so this is the one path it seeds before a start and
// reads back afterwards.
std::string configPath(const Scratch& s) { return s.bin + "/Profiles/VORKA.cfg"; }

// Starts the program and waits until it has loaded its configuration.
Process startLoaded(const Scratch& s, const std::string& tag = "p") {
    // The wait below searches the log file, so a log left by an earlier run in the same Scratch
    // would satisfy it at once. The error_code overload lets the first start pass, when there is
    // no log to remove.
    std::error_code ec;
    fs::remove(s.bin + "/Logs/VORKA.log", ec);
    Process p = start(s, {"--no-gui"}, tag);
    // A process that started but did not log its profile within 120 s is killed here, so a hung
    // start does not outlive the helper.
    if (p.pid > 0 &&
        !waitFor([&] { return s.log().find("INFO: CFG: Profile name:") != std::string::npos; }, 120s))
        kill9(p);
    return p;
}

// Starts the program, waits until start-up is through (the last line it
// writes before it starts its services), then stops it with SIGTERM; true
// when it ended with exit code 0.
bool startAndStop(const Scratch& s) {
    Process p = startLoaded(s);
    // The log was removed by startLoaded, so the line found here belongs to this run. The pid is
    // tested first, which skips the wait when nothing was started.
    if (p.pid <= 0 || !waitFor([&] { return s.log().find("INFO: Logging interval: ") != std::string::npos; }, 120s))
        return false;
    kill(p.pid, SIGTERM);
    return waitExit(p, 120s) == 0;
}

// Distinct markers for a missing section and a missing key keep both apart from a key stored with
// an empty value, and a failed comparison prints which one it was.
std::string value(const CfgSections& file, const std::string& section, const std::string& key) {
    auto s = file.find(section);
    if (s == file.end()) return "<no section>";
    auto k = s->second.find(key);
    return k == s->second.end() ? "<absent>" : k->second;
}

}  // namespace

TEST(SettingsE2E, FirstRunWritesDefaultsAndSecondRunKeepsThemByteForByte) {
    Scratch s("settings-e2e");
    ASSERT_TRUE(startAndStop(s)) << s.log();
    const std::string first = testsupport::readText(configPath(s));
    ASSERT_FALSE(first.empty());
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(first.rfind("[Settings]\n", 0), 0u);
    EXPECT_EQ(first.find('\r'), std::string::npos);
    EXPECT_EQ(first.find("\n\n"), std::string::npos);
    EXPECT_EQ(first.back(), '\n');
    EXPECT_NE(first.find("\n[Group0]\nname=Main\n"), std::string::npos);
    // The newlines on both sides pin whole lines: update_interval=500, or a longer key with the
    // same ending, does not match.
    for (const char* line : {"\nupdate_interval=50\n", "\nlogging_interval=1000\n", "\nalert_audio_volume=100\n",
                             "\nosd_font_size=19\n", "\ntcp_server_port=9111\n", "\nwt_server=127.0.0.1:8111\n",
                             "\n[VR]\n", "\n[Game Chat]\n", "\n[Battle Log]\n"})
        EXPECT_NE(first.find(line), std::string::npos) << line;
    EXPECT_NE(s.log().find("INFO: CFG: Saved "), std::string::npos);

    // The second run loads what the first one saved, so any value that changes between reading and
    // writing shows up as a byte difference.
    ASSERT_TRUE(startAndStop(s)) << s.log();
    EXPECT_EQ(testsupport::readText(configPath(s)), first);
}

TEST(SettingsE2E, HandWrittenValuesAreClampedAndUnknownOnesDropped) {
    Scratch s("settings-e2e");
    // Each entry has its counterpart below: 63 comes back as 75, 10 as 100, size 3 as 8, and the
    // address with octet 999 as the default. The lone \r\n checks that a mixed line ending does
    // not hide the section header.
    testsupport::writeText(configPath(s),
                           "[Settings]\r\nupdate_interval=63\nlogging_interval=10\nosd_font_size=3\n"
                           "wt_server=999.1.2.3:8111\nno_such_key=5\ntheme=9\n"
                           "[Mission]\nwin_x=4\n"
                           "[Group0]\nname=Fuel\n[Group1]\nname=Fuel\n[Group3]\nname=Lost\n");
    ASSERT_TRUE(startAndStop(s)) << s.log();
    const std::string log = s.log();
    EXPECT_NE(log.find("ERROR: Invalid WT Address\n"), std::string::npos);
    EXPECT_NE(log.find("INFO: CFG: Selected Theme: 4\n"), std::string::npos);
    CfgSections out;
    ASSERT_TRUE(CfgText::parseFile(out, configPath(s), 0));
    EXPECT_EQ(value(out, "Settings", "update_interval"), "75");
    EXPECT_EQ(value(out, "Settings", "logging_interval"), "100");
    EXPECT_EQ(value(out, "Settings", "osd_font_size"), "8");
    EXPECT_EQ(value(out, "Settings", "wt_server"), "127.0.0.1:8111");
    EXPECT_EQ(value(out, "Settings", "no_such_key"), "<absent>");
    EXPECT_EQ(out.count("Mission"), 0u);
    EXPECT_EQ(value(out, "Group0", "name"), "Fuel");
    // The second "Fuel" is kept under a new name, since the duplicate is renamed and not dropped.
    EXPECT_EQ(value(out, "Group1", "name"), "Fuel 1");
    // Numbering stops at the gap: Group3 is neither kept nor moved down to the free number 2.
    EXPECT_EQ(out.count("Group2"), 0u);
    EXPECT_EQ(out.count("Group3"), 0u);

    // Another start reads the rewritten file to the same values.
    const std::string rewritten = testsupport::readText(configPath(s));
    ASSERT_TRUE(startAndStop(s)) << s.log();
    EXPECT_EQ(testsupport::readText(configPath(s)), rewritten);
}

TEST(SettingsE2E, KillDuringSaveNeverLeavesATruncatedFile) {
    Scratch s("settings-e2e");
    // A large configuration makes the save take a while.
    std::string big = "[Settings]\n[Game Chat]\ntranslate_service_instances=";
    // 256 entries of a little over 3,000 characters give about 773,500 in all; the separator goes
    // before each entry but the first.
    for (int i = 0; i < 256; ++i) big += (i ? "|" : "") + std::string("https://instance-") + std::to_string(i) + "." +
                                         std::string(3000, 'x');
    big += "\n";
    testsupport::writeText(configPath(s), big);
    ASSERT_TRUE(startAndStop(s)) << s.log();
    // The baseline is the file as the program itself writes it, not the hand-built text, so later
    // saves of the same settings must reproduce it exactly.
    const std::string complete = testsupport::readText(configPath(s));
    ASSERT_GT(complete.size(), 700000u);

    // Each round stops the program and kills it while its save is under
    // way: as soon as the temporary file appears, or a little later.
    int caughtMidSave = 0;
    for (int round = 0; round < 12; ++round) {
        Process p = startLoaded(s, "kill");
        ASSERT_GT(p.pid, 0);
        kill(p.pid, SIGTERM);
        bool sawTemp = false;
        const auto until = std::chrono::steady_clock::now() + 20s;
        // The loop also ends when the program exits, so a save too quick to be seen does not use
        // up the 20 s.
        while (!sawTemp && running(p) && std::chrono::steady_clock::now() < until) {
            // The save's temporary file lies in the program's own folder.
            std::error_code ec;
            // The folder may not exist yet and its entries can vanish during the scan. With
            // error_code an error just ends this pass, and the next poll tries again.
            for (auto it = fs::directory_iterator(s.bin + "/.cache/saving", ec); !ec && it != fs::directory_iterator();
                 it.increment(ec))
                if (it->path().filename().string().rfind("VORKA.cfg.", 0) == 0) sawTemp = true;
            if (!sawTemp) std::this_thread::sleep_for(100us);
        }
        // The delay cycles through 0, 400, 800 and 1200 microseconds, so the kills land at
        // different points of the save.
        std::this_thread::sleep_for(std::chrono::microseconds((round % 4) * 400));
        // Sampled before the kill, because afterwards it could not tell a save cut short from one
        // that had finished.
        const bool stillSaving = running(p);
        kill9(p);
        if (sawTemp && stillSaving) ++caughtMidSave;
        const std::string now = testsupport::readText(configPath(s));
        // Old and new contents are the same, so the file must match whether the kill came before
        // or after it was replaced.
        ASSERT_EQ(now, complete) << "round " << round << ": " << now.size() << " bytes";
    }
    // Without one kill during a save the rounds above would prove nothing.
    EXPECT_GT(caughtMidSave, 0);
}
