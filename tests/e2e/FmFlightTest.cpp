// The headless program flying a P-51D-5 of the stand-in game with a folder
// flight-model database: derived values and limit damage as the overlay
// shows them, and broken folder databases.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <csignal>
#include <string>
#include <vector>

#include "FakeRtss.h"
#include "CoreHarness.h"
#include "locale/Locale.h"
#include "overlay/rtss/RTSS.h"

using namespace coretest;
using namespace std::chrono_literals;

namespace {


// Asks the stand-in game to serve a sibling scenario folder.
bool switchScenario(int port, const std::string& name) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    const std::string req = "GET /__scenario/" + name + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ok = ok && ::send(fd, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size());
    std::string reply;
    char buf[512];
    // The stand-in keeps the connection open: the status line is enough.
    for (ssize_t n; ok && reply.find("\r\n") == std::string::npos && (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
        reply.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return reply.rfind("HTTP/1.1 200", 0) == 0;
}

std::string stateDocument(int flaps, int gear, int ias) {
    return "{\"valid\": true, \"aileron, %\": 0, \"elevator, %\": 0, \"flaps, %\": " + std::to_string(flaps) +
           ", \"gear, %\": " + std::to_string(gear) +
           ", \"H, m\": 1000, \"TAS, km/h\": 400, \"IAS, km/h\": " + std::to_string(ias) +
           ", \"M\": 0.33, \"AoA, deg\": 3, \"AoS, deg\": 0, \"Ny\": 2, \"Vy, m/s\": 10, \"Mfuel, kg\": 300, "
           "\"throttle 1, %\": 100, \"RPM 1\": 2600, \"pitch 1, deg\": 30, \"thrust 1, kgs\": 700, "
           "\"efficiency 1, %\": 80}";
}

void writeScenario(const std::string& dir, int flaps, int gear, int ias) {
    testsupport::writeText(dir + "/map_info.json", "{\"valid\": true, \"grid_steps\": [4096.0, 4096.0]}");
    testsupport::writeText(dir + "/indicators", "{\"valid\": true, \"army\": \"air\", \"type\": \"p-51d-5\"}");
    testsupport::writeText(dir + "/state", stateDocument(flaps, gear, ias));
}

std::string source(const char* name) {
    return testsupport::readText(std::string(VORKA_SOURCE_DIR) + "/resources/fm/" + name);
}

// The shipped tables with the P-51D-5's gear limit raised from 281 to 300
// km/h, so the figures show which copy is in use.
void writeFolderDatabase(const Scratch& s) {
    std::string data = source("fm_data_db.csv");
    const std::string row = "\np-51d-5;9.838;11.286;22.29;3714;734;855;0.81;281;";
    const size_t at = data.find(row);
    ASSERT_NE(at, std::string::npos);
    data.replace(at, row.size(), "\np-51d-5;9.838;11.286;22.29;3714;734;855;0.81;300;");
    testsupport::writeText(s.bin + "/FM/fm_version", "1.5.16.0\n2.41.0.19\n");
    testsupport::writeText(s.bin + "/FM/fm_names_db.csv", source("fm_names_db.csv"));
    testsupport::writeText(s.bin + "/FM/fm_data_db.csv", data);
}

// The overlay row of a built-in indicator: from its label to the row's end.
std::string row(const std::string& text, uint32_t id) {
    const std::string label = ">" + Locale::osdLabelsEnglish.at(id) + "<";
    const size_t at = text.find(label);
    if (at == std::string::npos) return {};
    const size_t end = text.find("<A4> <A>", at);
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

bool shows(const std::string& text, uint32_t id, const std::string& value) {
    return row(text, id).find(">" + value + "<") != std::string::npos;
}

}  // namespace

TEST(FlightModelE2E, DerivedValuesAndLimitDamageWithAFolderDatabase) {
    if (std::string(FAKE_GAME_BINARY).empty()) GTEST_SKIP() << "no stand-in game built";
    Scratch s("fm-e2e");
    const std::string scenarios = s.root + "/scenarios";
    writeScenario(scenarios + "/p51", 0, 0, 360);
    writeScenario(scenarios + "/p51_fast", 100, 100, 600);
    writeFolderDatabase(s);
    FakeGame game(s, scenarios + "/p51");
    ASSERT_GT(game.port, 0);
    testsupport::FakeRtss shm;
    ASSERT_TRUE(shm.ok());

    // altitude, IAS, TAS, glide distance, climb, turn rate, the limit
    // percentages and the flap and gear positions.
    const std::vector<uint32_t> ids = {1, 6, 9, 15, 24, 28, 46, 47, 48, 49, 51, 52};
    std::string list, sections;
    for (uint32_t id : ids) {
        const std::string& hash = Locale::indicatorHashNames.at(id);
        list += (list.empty() ? "" : "|") + hash;
        sections += "[" + hash + "]\ngroup_id=0\n";
    }
    testsupport::writeText(s.bin + "/Profiles/VORKA.cfg",
                           "[Settings]\nosd_type=0\nauto_hide_indc=1\nuse_builded_fm_db=1\ndetect_flaps_broken=1\n"
                           "detect_gear_broken=1\nuse_speed_value=1\nwt_server=127.0.0.1:" +
                               std::to_string(game.port) + "\nindicators=" + list +
                               "\n[Group0]\nname=Flight\nosd_x=20\nosd_y=100\n" + sections);

    Process p = start(s, {"--no-gui"});
    ASSERT_GT(p.pid, 0);
    ASSERT_TRUE(waitFor([&] { return shm.findSlot(RTSS::ownerId) > 0 && shows(shm.text(shm.findSlot(RTSS::ownerId)), 46, "42"); }, 120s))
        << s.log() << "\n" << (shm.findSlot(RTSS::ownerId) > 0 ? shm.text(shm.findSlot(RTSS::ownerId)) : "");
    const int slot = shm.findSlot(RTSS::ownerId);
    const std::string log = s.log();
    EXPECT_NE(log.find("INFO: FM: DB Version: 1.5.16.0\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Couldn't load FM Data"), std::string::npos) << log;
    EXPECT_EQ(log.find("Row skipped"), std::string::npos) << log;
    EXPECT_NE(log.find("INFO: Vehicle: FM: p-51d-5 TYPE: fighter\n"), std::string::npos) << log;

    // Hand-computed from the state document: TAS 400 km/h = 111.1 m/s, climb
    // 10 m/s, Ny 2, IAS 360 km/h against 855 km/h (Mach 0.33 of 0.81 is less),
    // AoA 3 of 18 degrees.
    const std::string text = shm.text(slot);
    struct Expect {
        uint32_t id;
        const char* value;
    } expects[] = {
        {1, "1000"},   // altitude, m
        {6, "360"},    // IAS from "IAS, m/s"
        {9, "400"},    // TAS from "TAS, m/s"
        {15, "11066"}, // 1000 / 10 x sqrt(1 - 0.09^2) x 111.1
        {24, "10.0"},  // vario, m/s
        {28, "0.153"}, // sqrt(2^2 - 1) x 9.81 / 111.1
        {46, "42"},    // crit_ias
        {47, "0"},     // gear up
        {48, "0"},     // flaps up
        {49, "17"},    // crit_aoa
    };
    for (const Expect& e : expects) EXPECT_TRUE(shows(text, e.id, e.value)) << e.id << " " << e.value << "\n" << row(text, e.id);

    // Flaps and gear out at 600 km/h: over both limits (gear 300 km/h from
    // the folder copy, full flaps 265 km/h).
    ASSERT_TRUE(switchScenario(game.port, "p51_fast"));
    ASSERT_TRUE(waitFor([&] { return shows(shm.text(slot), 47, "200"); }, 120s)) << row(shm.text(slot), 47);
    EXPECT_TRUE(shows(shm.text(slot), 48, "226")) << row(shm.text(slot), 48);
    EXPECT_TRUE(shows(shm.text(slot), 51, "100"));

    // Ten seconds over the limit break both; their positions and limits then
    // vanish from the state, and the overlay hides them.
    ASSERT_TRUE(waitFor([&] { return row(shm.text(slot), 48).empty() && row(shm.text(slot), 47).empty(); }, 120s))
        << shm.text(slot);
    const std::string broken = shm.text(slot);
    EXPECT_TRUE(row(broken, 51).empty()) << broken;
    EXPECT_TRUE(row(broken, 52).empty()) << broken;
    EXPECT_TRUE(shows(broken, 46, "70")) << row(broken, 46);  // 600 / 855

    kill(p.pid, SIGTERM);
    EXPECT_EQ(waitExit(p, 120s), 0) << s.log();
}

TEST(FlightModelE2E, BrokenFolderDatabaseLeavesTheBuiltinTables) {
    const std::string names = source("fm_names_db.csv");
    const std::string data = source("fm_data_db.csv");
    struct Case {
        const char* what;
        std::string version, names, data;
        const char* reason;
    } cases[] = {
        {"corrupt data", "1.5.16.0\n", names, data.substr(0, data.size() / 2) + ";;;\n" + data.substr(data.size() / 2),
         "ERROR: CSV: "},
        {"truncated data", "1.5.16.0\n", names, data.substr(0, 2000), "ERROR: FM: Couldn't load FM Data from FM Dir!"},
        {"oversized names", "1.5.16.0\n", std::string(8388609, 'x'), data, "ERROR: FM: Invalid File: "},
        {"old version", "1.5.15.0\n", names, data, "WARNING: FM: FM Version from FM Dir is OLD!"},
    };
    for (const Case& c : cases) {
        Scratch s("fm-e2e-bad");
        testsupport::writeText(s.bin + "/FM/fm_version", c.version);
        testsupport::writeText(s.bin + "/FM/fm_names_db.csv", c.names);
        testsupport::writeText(s.bin + "/FM/fm_data_db.csv", c.data);
        testsupport::writeText(s.bin + "/Profiles/VORKA.cfg", "[Settings]\nosd_type=-1\nuse_builded_fm_db=1\n");
        Process p = start(s, {"--no-gui"});
        ASSERT_GT(p.pid, 0);
        EXPECT_TRUE(waitFor([&] { return s.log().find("INFO: FM: FM_DATA loaded from memory\n") != std::string::npos; }, 120s))
            << c.what << "\n" << s.log();
        const std::string log = s.log();
        EXPECT_NE(log.find(c.reason), std::string::npos) << c.what << "\n" << log;
        EXPECT_NE(log.find("ERROR: FM: Couldn't load FM Data from FM Dir!\n"), std::string::npos) << c.what;
        // The folder copy is never parsed here: whatever was read is the built-in copy, every row of it.
        if (std::string(c.what) == "old version") {
            EXPECT_EQ(log.find("Row skipped"), std::string::npos) << log;
        }
        // Signalled only while it runs: a collected pid may belong to another process by now.
        EXPECT_TRUE(running(p)) << c.what;
        if (!p.collected) kill(p.pid, SIGTERM);
        EXPECT_EQ(waitExit(p, 120s), 0) << c.what;
        // The player's choice is kept; the run used the built-in copy.
        EXPECT_NE(testsupport::readText(s.bin + "/Profiles/VORKA.cfg").find("use_builded_fm_db=1"), std::string::npos)
            << c.what;
    }
}
