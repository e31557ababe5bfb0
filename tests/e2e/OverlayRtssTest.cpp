// The headless program against the stand-in game, drawing into a fake
// on-screen-display server's shared memory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "FakeRtss.h"
#include "CoreHarness.h"
#include "locale/Locale.h"
#include "overlay/rtss/RTSS.h"

using namespace coretest;
using namespace std::chrono_literals;

namespace {


struct Row {
    // Index into the locale's tables: the hash name that goes into the config and the label that
    // is drawn.
    uint32_t id;
    // The figure as text, just as it has to appear between two tags.
    const char* value;
    uint32_t units;  // units code of the built-in indicator
};

}  // namespace

TEST(OverlayE2E, HeadlessRunWritesGroupsIntoItsSlotAndReleasesItOnSignal) {
    if (std::string(FAKE_GAME_BINARY).empty()) GTEST_SKIP() << "no stand-in game built";
    Scratch s("overlay-e2e");
    FakeGame game(s, scenarioDir("plane"));
    ASSERT_GT(game.port, 0);
    testsupport::FakeRtss shm;
    ASSERT_TRUE(shm.ok());
    // Slot 1 is taken beforehand, so the program has to use slot 2 and leave this one alone, at
    // the start as well as on release.
    shm.setOwner(1, "OtherClient");

    // Two groups; the order inside each follows the "indicators" list.
    const std::vector<std::vector<Row>> groups = {
        {{17, "0.37", 0}, {18, "2.1", 8}},
        {{33, "1.0", 11}, {19, "-0.3", 8}, {26, "1.0", 9}},
    };
    std::string list, sections;
    // Builds the list and the sections together: ids 17 and 18 get group_id=0, ids 33, 19 and 26
    // get group_id=1. The hash is both the list entry and the section's name.
    for (size_t g = 0; g < groups.size(); ++g)
        for (const Row& r : groups[g]) {
            const std::string& hash = Locale::indicatorHashNames.at(r.id);
            list += (list.empty() ? "" : "|") + hash;
            sections += "[" + hash + "]\ngroup_id=" + std::to_string(g) + "\n";
        }
    // With osd_type=0 the output goes to the shared memory; the tests of the own window set 1.
    testsupport::writeText(s.bin + "/Profiles/VORKA.cfg",
                           "[Settings]\nosd_type=0\nshow_units=1\nwt_server=127.0.0.1:" + std::to_string(game.port) +
                               "\nindicators=" + list + "\n[Group0]\nname=Flight\nosd_x=sw-300\nosd_y=100\n"
                               "[Group1]\nname=Forces\nosd_x=20\nosd_y=sh/2\n" + sections);

    Process p = start(s, {"--no-gui"});
    ASSERT_GT(p.pid, 0);
    // A slot can be claimed before its text is there, so both are awaited. Having no slot is
    // reported as -1, hence the test for more than 0.
    ASSERT_TRUE(waitFor([&] { return shm.findSlot(RTSS::ownerId) > 0 && !shm.text(2).empty(); }, 120s))
        << s.log();
    EXPECT_EQ(shm.findSlot(RTSS::ownerId), 2);
    EXPECT_EQ(shm.owner(1), "OtherClient");

    // Every row shows name, value and units, group after group, in order.
    const std::string text = shm.text(2);
    size_t pos = 0;
    for (size_t g = 0; g < groups.size(); ++g) {
        // A position tag opens a group. The search starts at the last value found, so a group
        // drawn too early is missed, and the 3 steps over "<P=".
        size_t tag = text.find("<P=", pos);
        ASSERT_NE(tag, std::string::npos) << text;
        pos = tag + 3;
        for (const Row& r : groups[g]) {
            const std::string name = Locale::osdLabelsEnglish.at(r.id);
            const std::string units = Locale::osdUnitsEnglish.at(r.units);
            // The brackets on both sides make the whole label match, not a part of a longer one.
            size_t at = text.find(">" + name + "<", pos);
            ASSERT_NE(at, std::string::npos) << name << "\n" << text;
            size_t value = text.find(std::string(">") + r.value + "<", at);
            ASSERT_NE(value, std::string::npos) << name << " " << r.value << "\n" << text;
            // The row's end marks off the part in which the units are looked for, so that those of
            // the next row do not count. Without an end mark the rest of the text is taken.
            size_t rowEnd = text.find("<A4> <A>", value);
            const std::string row = text.substr(value, rowEnd - value);
            EXPECT_NE(row.find("<S1><C"), std::string::npos) << row;
            EXPECT_NE(row.find("> " + units), std::string::npos) << row;
            // The next search begins here, which is what proves the order of the rows.
            pos = value;
        }
    }

    // The cycles go on; a text that did not change is not written again.
    const size_t cycles = stateRequests(game.port);
    const uint32_t frame = shm.frame();
    ASSERT_TRUE(waitFor([&] { return stateRequests(game.port) >= cycles + 3; }, 60s));
    // The frame number may only be held to its old value if the text stayed the same; a changed
    // text is a good reason for a new frame.
    if (shm.text(2) == text) {
        EXPECT_EQ(shm.frame(), frame);
    }

    kill(p.pid, SIGTERM);
    ASSERT_EQ(waitExit(p, 120s), 0) << s.log();
    EXPECT_NE(s.log().find("INFO: OSD: RTSS: Released\n"), std::string::npos) << s.log();
    // A clean release empties slot 2 and takes the program's owner mark away, while the other
    // client keeps its slot.
    EXPECT_EQ(shm.findSlot(RTSS::ownerId), -1);
    EXPECT_TRUE(shm.slotIsZero(2));
    EXPECT_EQ(shm.owner(1), "OtherClient");
}

// The segment cut short under the running program: no signal, a log line,
// and the overlay comes back with the next sound segment.
TEST(OverlayE2E, SegmentShrunkUnderTheRunningProgramIsDroppedAndFoundAgain) {
    if (std::string(FAKE_GAME_BINARY).empty()) GTEST_SKIP() << "no stand-in game built";
    Scratch s("overlay-e2e-shrink");
    FakeGame game(s, scenarioDir("plane"));
    ASSERT_GT(game.port, 0);
    const std::string& hash = Locale::indicatorHashNames.at(17);
    testsupport::writeText(s.bin + "/Profiles/VORKA.cfg",
                           "[Settings]\nosd_type=0\nwt_server=127.0.0.1:" + std::to_string(game.port) +
                               "\nindicators=" + hash + "\n[Group0]\nname=Flight\n[" + hash + "]\ngroup_id=0\n");
    // Held by pointer because it has to go before the test ends, to make room for the next
    // segment.
    auto shm = std::make_unique<testsupport::FakeRtss>();
    ASSERT_TRUE(shm->ok());
    Process p = start(s, {"--no-gui"});
    ASSERT_GT(p.pid, 0);
    // Nobody else has a slot here, so the program gets the first one.
    ASSERT_TRUE(waitFor([&] { return shm->findSlot(RTSS::ownerId) == 1 && !shm->text(1).empty(); }, 120s))
        << s.log();
    const int fd = shm_open(RTSS::sharedMemoryName, O_RDWR, 0);
    ASSERT_GE(fd, 0);
    // The program's mapping keeps its old length, but touching pages past the new end raises
    // SIGBUS. The program has to notice the new size before it reads or writes there.
    ASSERT_EQ(ftruncate(fd, 4096), 0);  // shm's own view past that is not read again
    close(fd);
    ASSERT_TRUE(waitFor(
        [&] { return s.log().find("WARNING: OSD: RTSS: Shared memory shrank from ") != std::string::npos; }, 120s))
        << s.log();
    // An unhandled SIGBUS would have ended the process by now.
    EXPECT_TRUE(running(p));
    // The old segment goes first, since both fakes stand for the one shared memory name the
    // program opens.
    shm.reset();
    testsupport::FakeRtss next;
    ASSERT_TRUE(next.ok());
    EXPECT_TRUE(waitFor([&] { return next.findSlot(RTSS::ownerId) == 1 && !next.text(1).empty(); }, 120s))
        << s.log();
    kill(p.pid, SIGTERM);
    ASSERT_EQ(waitExit(p, 120s), 0) << s.log();
}

// The stand-in plane without "mixture 1, %": the Mixture row shows no
// figure (the tree's "N/A"), while IAS and RPM show theirs.
TEST(OverlayE2E, ValueTheGameDidNotSendShowsNoFigure) {
    if (std::string(FAKE_GAME_BINARY).empty()) GTEST_SKIP() << "no stand-in game built";
    Scratch s("overlay-e2e-missing");
    const std::string scenario = s.root + "/no-mixture";
    // A copy is edited, so the scenario the other tests use stays whole.
    std::filesystem::copy(scenarioDir("plane"), scenario, std::filesystem::copy_options::recursive);
    std::string state = testsupport::readText(scenario + "/state");
    // The comma and the space after the value belong to the removed piece, so that what remains is
    // still well-formed JSON.
    const std::string mixture = "\"mixture 1, %\": 100, ";
    // If the scenario no longer had this entry, the test would remove nothing and prove nothing,
    // so it stops here.
    ASSERT_NE(state.find(mixture), std::string::npos);
    state.erase(state.find(mixture), mixture.size());
    testsupport::writeText(scenario + "/state", state);
    FakeGame game(s, scenario);
    ASSERT_GT(game.port, 0);
    testsupport::FakeRtss shm;
    ASSERT_TRUE(shm.ok());

    const uint32_t ias = 6, rpm = 77, mix = 56;
    std::string list, sections;
    for (uint32_t id : {ias, rpm, mix}) {
        const std::string& hash = Locale::indicatorHashNames.at(id);
        list += (list.empty() ? "" : "|") + hash;
        sections += "[" + hash + "]\ngroup_id=0\n";
    }
    testsupport::writeText(s.bin + "/Profiles/VORKA.cfg",
                           "[Settings]\nosd_type=0\nshow_units=1\nwt_server=127.0.0.1:" + std::to_string(game.port) +
                               "\nindicators=" + list + "\n[Group0]\nname=Engine\n" + sections);
    Process p = start(s, {"--no-gui"});
    ASSERT_GT(p.pid, 0);
    // A row's shown text: its markup between the name and the row's end,
    // tags left out.
    auto shown = [&](const std::string& text, uint32_t id) {
        const std::string name = ">" + Locale::osdLabelsEnglish.at(id) + "<";
        const size_t at = text.find(name);
        if (at == std::string::npos) return std::string("<no row>");
        const size_t end = text.find("<A4> <A>", at);
        std::string out;
        bool inTag = false;
        // Starts on the "<" that closes the label match, so the first tag is skipped as well: with
        // ">abc<" found at 10 the loop begins at 14. Of "<S1>12<C>" only "12" is kept.
        for (size_t i = at + name.size() - 1; i < end; ++i) {
            if (text[i] == '<') inTag = true;
            else if (text[i] == '>') inTag = false;
            else if (!inTag) out += text[i];
        }
        return out;
    };
    std::string text;
    ASSERT_TRUE(waitFor(
        [&] {
            // Without a slot the text is set empty, which reads as no row and lets the wait go on.
            const int slot = shm.findSlot(RTSS::ownerId);
            text = slot > 0 ? shm.text(slot) : "";
            // The RPM figure shows that the game's data has arrived. Before that, a Mixture row
            // without a figure would say nothing about the missing value.
            return shown(text, rpm).find("2600") != std::string::npos;
        },
        30s))
        << text << "\n" << s.log();
    EXPECT_NE(shown(text, ias).find("418"), std::string::npos) << text;
    const std::string mixtureRow = shown(text, mix);
    // Checked first, because the text for an absent row has no digits either and would pass the
    // next line.
    EXPECT_NE(mixtureRow, "<no row>") << text;
    EXPECT_EQ(mixtureRow.find_first_of("0123456789"), std::string::npos) << mixtureRow;
    EXPECT_NE(mixtureRow.find("N/A"), std::string::npos) << mixtureRow;
    kill(p.pid, SIGTERM);
    ASSERT_EQ(waitExit(p, 120s), 0) << s.log();
}
