// FIFOs where the program expects files (they travel in archives and synced
// folders): refused at once with a log line and left as they are, while the
// run goes on and ends cleanly on SIGTERM.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <string>

#include "CoreHarness.h"
#include "XvfbDisplay.h"

using namespace coretest;
using namespace std::chrono_literals;

namespace {

// A propeller fighter in flight.
void writeScenario(const std::string& dir) {
    testsupport::writeText(dir + "/map_info.json", "{\"valid\": true, \"grid_steps\": [4096.0, 4096.0]}");
    testsupport::writeText(dir + "/indicators", "{\"valid\": true, \"army\": \"air\", \"type\": \"p-51d-5\"}");
    testsupport::writeText(dir + "/state", "{\"valid\": true, \"H, m\": 1000, \"TAS, km/h\": 400}");
}

bool isFifo(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

}  // namespace

TEST(FifoFilesE2E, FifoInPlaceOfAFileIsRefusedAndLeftAsItIs) {
    if (std::string(FAKE_GAME_BINARY).empty()) GTEST_SKIP() << "no stand-in game built";
    testsupport::XvfbDisplay x;
    ASSERT_TRUE(x.ok()) << "Xvfb is needed";
    struct Case {
        const char* fifo;   // below the base folder
        const char* keys;   // main configuration keys besides the output and the game
        const char* after;  // a line the run reaches past the refused file
    };
    const Case cases[] = {
        {"Profiles/p-51d-5.cfg", "auto_load_prof=1\n", " : Failed to load ("},
        {"Profiles/VORKA.cfg", "", "INFO: OSD: Initialized\n"},
        {"Broken.ttf", "osd_font_name=Broken\n", "INFO: OSD: Initialized\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fifo);
        Scratch s("fifo-files");
        writeScenario(s.root + "/p51");
        FakeGame game(s, s.root + "/p51");
        ASSERT_GT(game.port, 0);
        std::filesystem::create_directories(s.bin + "/Profiles");
        testsupport::writeText(s.bin + "/Profiles/VORKA.cfg", "[Settings]\nosd_type=1\nwt_server=127.0.0.1:" +
                                                                  std::to_string(game.port) + "\n" + c.keys);
        const std::string fifo = s.bin + "/" + c.fifo;
        std::filesystem::remove(fifo);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

        Process p = start(s, {"--no-gui"}, "p", {"DISPLAY=" + x.name()});
        ASSERT_GT(p.pid, 0);
        const std::string refused = "ERROR: Util: Not a regular file, not read: " + fifo + "\n";
        EXPECT_TRUE(waitFor(
            [&] {
                const std::string log = s.log();
                const size_t at = log.find(refused);
                return at != std::string::npos && log.find(c.after, at) != std::string::npos;
            },
            60s))
            << s.log();
        kill(p.pid, SIGTERM);
        EXPECT_EQ(waitExit(p, 60s), 0) << s.log();
        const std::string log = s.log();
        EXPECT_NE(log.find("INFO: Shutdown complete\n"), std::string::npos) << log;
        EXPECT_TRUE(isFifo(fifo));
    }
}
