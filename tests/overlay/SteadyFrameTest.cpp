// A steady overlay frame allocates nothing: the rows and the window's frame
// (its groups measured) are composed and the RTSS text is built into reused
// buffers. Allocations of the test thread are
// counted while a frame is built.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "OverlayIndicators.h"
#include "core/AppState.h"
#include "core/Resources.h"
#include "indicators/Group.h"
#include "indicators/IndicatorSetOwner.h"
#include "locale/Locale.h"
#include "overlay/OSD.h"
#include "overlay/OverlayPage.h"
#include "overlay/OverlayRows.h"
#include "overlay/TextMetrics.h"
#include "overlay/rtss/RTSS.h"
#include "settings/Settings.h"
#include "SettingsWrite.h"
#include "settings/SettingsDoor.h"
#include "indicators/IndicatorSet.h"

namespace {
// Per thread, so allocations that other threads make during the measured stretch are not counted.
thread_local bool counting = false;
std::atomic<long> counted{0};

void* allocate(std::size_t n) {
    if (counting) ++counted;
    // malloc(0) may return null, which allocateOrThrow would take for exhausted memory, so a
    // request for 0 bytes asks for 1.
    return std::malloc(n ? n : 1);
}
void* allocateOrThrow(std::size_t n) {
    if (void* p = allocate(n)) return p;
    throw std::bad_alloc();
}
}  // namespace

// Replaces the global operators for the whole test program, not just this test. Outside the
// measured stretch they only forward to malloc. Forms that take an alignment are not replaced, so
// they are not counted.
void* operator new(std::size_t n) { return allocateOrThrow(n); }
void* operator new[](std::size_t n) { return allocateOrThrow(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
// Each delete form must end in free, because the memory came from malloc above.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

TEST(SteadyFrame, ComposingTheFramesAndBuildingTheRtssTextAllocateNothing) {
    *testsettings::write() = Settings{};
    testsettings::write()->show_units = true;
    indicatorSet().osdGroups.clear();
    indicatorSet().liveIndicators.clear();
    testrt::clear();
    appState.valuesReady = true;
    // Plain, multi-value, missing, text-valued and Description-named rows.
    addIndicator(100, "IAS", "km/h", {"418"});
    addIndicator(101, "RPM", "rpm", {"2600", "2580", "2610"});
    addIndicator(102, "MXTR", "%", {"0"}).available = 0;
    addIndicator(103, "Gear", "", {"DOWN"}).is_text[0] = 1;
    addIndicator(104, "", "", {"7"});
    // With both flags cleared, the name and units for 104 are supplied through the Locale tables
    // filled below.
    defOf(104).has_osd_name = 0;
    defOf(104).has_osd_units = 0;
    Locale::text(Locale::SecOsdIndicators)[104] = "Described";
    Locale::text(Locale::SecOsdUnits)[104] = "u";
    Locale::publish();
    for (int g = 0; g < 3; ++g) {
        Groups::Group& group = indicatorSet().osdGroups.emplace_back();
        group.indicatorIds = {100, 101, 102, 103, 104};
        // The groups get 1, 2 and 3 columns, and only the last one uses layout 1.
        group.numColumns = g + 1;
        group.layout = g == 2 ? 1 : 0;
    }
    // The window's frame measures its groups with the font's metrics.
    const std::shared_ptr<const OSD::FontFace> face = OSD::publishedFontFace();
    const Resource* font = findResource("fonts/DejaVuSansMono.ttf");
    ASSERT_NE(font, nullptr);
    OSD::publishFontFace(std::make_shared<const OSD::FontFace>(OSD::FontFace{nullptr, font->data, font->size, 1.0f}));
    RTSS::buildColorPrologue();
    // The first rounds may allocate while the reused buffers grow to the size this content needs;
    // only later frames count as steady.
    for (int warm = 0; warm < 3; ++warm) {
        RTSS::buildMarkup();
        OSD::composeRows(OSD::Wording::Live);
        OSD::publishFrame(OSD::Wording::Live);
    }
    // Copied before counting starts, since copying a long string allocates.
    const std::string before = RTSS::markupText;

    counted = 0;
    counting = true;
    // Bound by reference: a copy of the rows would itself allocate and be counted.
    const OSD::ComposedRows& rows = OSD::composeRows(OSD::Wording::Live);
    RTSS::buildMarkup();
    OSD::publishFrame(OSD::Wording::Live);
    // Switched off before the checks, as the test framework may allocate on this thread.
    counting = false;
    EXPECT_EQ(counted.load(), 0);
    EXPECT_GT(OSD::latestFrame(OSD::Wording::Live).groups.at(0).w, 0.0f) << "measured";
    OSD::publishFontFace(face);
    // Each of the 3 groups gives 7 rows: three for the values of 101 and one for each of the other
    // four indicators, the unavailable 102 included, so 21 in all.
    EXPECT_EQ(rows.rows.size(), 3u * 7u);
    // Equal text shows that a rebuild replaces the buffer's content instead of appending to it.
    EXPECT_EQ(RTSS::markupText, before);

    // The tables and indicator sets are shared by the program's tests, so the entries added here
    // are taken out again.
    Locale::text(Locale::SecOsdIndicators).erase(104);
    Locale::text(Locale::SecOsdUnits).erase(104);
    Locale::publish();
    indicatorSet().osdGroups.clear();
    indicatorSet().liveIndicators.clear();
    testrt::clear();
    appState.valuesReady = false;
}
