// The published overlay frame: it owns its texts, a frame an output holds is
// not written over, and a reader on another thread never sees a frame half
// composed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "OverlayIndicators.h"
#include "IndicatorRuntimes.h"
#include "core/AppState.h"
#include "indicators/Group.h"
#include "indicators/IndicatorSetOwner.h"
#include "overlay/OSD.h"
#include "overlay/OverlayPage.h"
#include "settings/Settings.h"
#include "SettingsWrite.h"
#include "settings/SettingsDoor.h"
#include "indicators/IndicatorSet.h"

namespace {

class OverlayFrame : public testing::Test {
protected:
    void SetUp() override {
        *testsettings::write() = Settings{};
        indicatorSet().osdGroups.clear();
        indicatorSet().liveIndicators.clear();
        testrt::clear();
        appState.valuesReady = true;
        OSD::hideOsdHold = false;
        OSD::showVehInfoHold = false;
    }
    void TearDown() override {
        indicatorSet().osdGroups.clear();
        indicatorSet().liveIndicators.clear();
        testrt::clear();
        appState.valuesReady = false;
    }
};

std::string rowText(const OSD::Page& page, size_t k) {
    const OSD::Row& r = page.rows.rows[k];
    return std::string(r.name) + "=" + r.value + " " + r.units;
}

}  // namespace

// Everything the held frame shows stays as composed while the indicators,
// groups and settings it came from change or go, and frames go on being
// published (under ASan a text left pointing into them is a use after free).
TEST_F(OverlayFrame, AHeldFrameKeepsItsTextsWhileLaterFramesArePublished) {
    for (const OSD::Wording wording : {OSD::Wording::Live, OSD::Wording::English}) {
        SCOPED_TRACE(wording == OSD::Wording::Live ? "live" : "English");
        addIndicator(100, "IAS", "km/h", {"418"});
        addIndicator(101, "Gear", "", {"DOWN"});
        indicatorSet().liveIndicators.at(101).no_key = 1;
        Groups::Group& g = indicatorSet().osdGroups.emplace_back();
        g.indicatorIds = {100, 101};
        g.showName = true;
        g.displayName = "Flight";
        testsettings::write()->status_info.status_text = "status";
        OSD::publishFrame(wording);
        const OSD::FrameRef held(wording);
        ASSERT_NE(held.get(), nullptr);
        ASSERT_TRUE(held->shown);
        ASSERT_EQ(held->rows.rows.size(), 2u);
        const std::string before[] = {rowText(*held.get(), 0), rowText(*held.get(), 1)};
        EXPECT_EQ(before[0], "IAS=418 km/h");

        std::strcpy(testrt::of(100).texts[0].text, "999");
        for (int i = 0; i < 4; ++i) OSD::publishFrame(wording);
        EXPECT_STREQ(OSD::latestFrame(wording).rows.rows[0].value, "999");
        indicatorSet().liveIndicators.clear();
        testrt::clear();
        indicatorSet().osdGroups.clear();
        testsettings::write()->status_info.status_text = "gone";
        testsettings::write()->status_info.status_text.shrink_to_fit();
        for (int i = 0; i < 4; ++i) OSD::publishFrame(wording);
        EXPECT_TRUE(OSD::latestFrame(wording).rows.rows.empty());

        EXPECT_EQ(rowText(*held.get(), 0), before[0]);
        EXPECT_EQ(rowText(*held.get(), 1), before[1]);
        ASSERT_EQ(held->groups.size(), 1u);
        EXPECT_STREQ(held->groups[0].name, "Flight");
        ASSERT_EQ(held->items[0].kind, OSD::PageItem::Status);
        EXPECT_STREQ(held->items[0].text, "status");
        testsettings::write()->status_info.status_text.clear();
    }
}

// A keyless line whose script gave nothing reads "N/A" under its name; one
// with a text, or with no script at all, stays a text line.
TEST_F(OverlayFrame, AKeylessScriptedLineWithoutAValueReadsNotAvailable) {
    IndicatorRuntime& gap = addIndicator(100, "Fuel left", "kg", {""});
    defOf(100).no_key = 1;
    gap.available = 0;
    defOf(100).value_proc = [](ScriptHeld, float*, float, unsigned) { return false; };
    addIndicator(101, "Said", "", {"HELLO"});
    defOf(101).no_key = 1;
    defOf(101).value_proc = [](ScriptHeld, float*, float, unsigned) { return true; };
    addIndicator(102, "Heading", "", {""});
    indicatorSet().liveIndicators.at(102).no_key = 1;
    Groups::Group& g = indicatorSet().osdGroups.emplace_back();
    g.indicatorIds = {100, 101, 102};
    OSD::publishFrame(OSD::Wording::English);
    const OSD::Page& page = OSD::latestFrame(OSD::Wording::English);
    ASSERT_EQ(page.rows.rows.size(), 3u);
    EXPECT_EQ(rowText(page, 0), "Fuel left=N/A ");
    EXPECT_FALSE(page.rows.rows[0].textLine);
    EXPECT_EQ(rowText(page, 1), "HELLO= ");
    EXPECT_TRUE(page.rows.rows[1].textLine);
    EXPECT_EQ(rowText(page, 2), "Heading= ");
    EXPECT_TRUE(page.rows.rows[2].textLine);
}

// A worker publishes frames whose rows all carry the cycle's number while
// an output reads the latest frames on its own thread: every frame it reads
// is whole (one number throughout) and the numbers never go back.
TEST_F(OverlayFrame, AnOutputOnAnotherThreadReadsOnlyWholeFrames) {
    constexpr int kRows = 8, kCycles = 400;
    for (uint32_t id = 100; id < 100 + kRows; ++id) addIndicator(id, "R" + std::to_string(id), "u", {"0"});
    Groups::Group& g = indicatorSet().osdGroups.emplace_back();
    for (uint32_t id = 100; id < 100 + kRows; ++id) g.indicatorIds.push_back(int32_t(id));

    std::atomic<bool> done{false};
    std::atomic<int> framesRead{0}, torn{0}, backwards{0};
    std::thread output([&] {
        long last = -1;
        while (!done.load()) {
            const OSD::FrameRef frame(OSD::Wording::English);
            if (!frame.get() || !frame->shown || frame->rows.rows.size() != size_t(kRows)) continue;
            const long first = std::strtol(frame->rows.rows[0].value, nullptr, 10);
            for (const OSD::Row& r : frame->rows.rows)
                if (std::strtol(r.value, nullptr, 10) != first) ++torn;
            if (first < last) ++backwards;
            last = first;
            ++framesRead;
        }
    });
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
        for (auto& [id, ind] : indicatorSet().liveIndicators) std::snprintf(testrt::of(id).texts[0].text, 24, "%d", cycle);
        OSD::publishFrame(OSD::Wording::English);
        // Let the output read at least one frame every 40 cycles.
        if (cycle % 40 == 0)
            for (const int seen = framesRead.load(); framesRead.load() == seen;) std::this_thread::yield();
    }
    done = true;
    output.join();
    EXPECT_GE(framesRead.load(), kCycles / 40);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(backwards.load(), 0);
    EXPECT_STREQ(OSD::latestFrame(OSD::Wording::English).rows.rows[0].value, std::to_string(kCycles).c_str());
}
