/*
 * Checks, tag by tag, the markup that RTSS::buildText composes from the global settings,
 * indicators, groups, vehicle and benchmark state. The fixture resets that state around each test;
 * a test then fills in what it needs and calls body(). That builds one frame, checks that slot 1
 * of the fake shared memory holds the same text as RTSS::markupText, and returns the part between
 * the colour prologue and the page ending. Since the state is global, anything changed outside the
 * fixture's reset has to be put back by the test itself. The expected strings are exact, so a
 * changed space or tag order fails them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "FakeRtss.h"
#include "IndicatorRuntimes.h"
#include "OverlayIndicators.h"
#include "core/AppState.h"
#include "indicators/IndicatorRegistry.h"
#include "indicators/IndicatorSetOwner.h"
#include "locale/Locale.h"
#include "indicators/Group.h"
#include "overlay/OSD.h"
#include "overlay/rtss/RTSS.h"
#include "settings/Settings.h"
#include "SettingsWrite.h"
#include "settings/SettingsDoor.h"
#include "telemetry/Benchmark.h"
#include "vehicle/Vehicle.h"

namespace {

// Follows the palette entries in the prologue. The benchmark and vehicle pages are drawn in C33,
// and a blinking part switches to C34 in its off phase.
constexpr const char* kPrologueTail = "<C33=CC00FF00><C34=01000000><S0=-70>";

// Gives the place twice, as numbers and as formula text: body() shows 10,20 without a geometry
// update, and the left edge is still 10 after one.
Groups::Group& addGroup(std::vector<int32_t> ids) {
    indicatorSet().osdGroups.emplace_back();
    Groups::Group& g = indicatorSet().osdGroups.back();
    g.x = 10;
    g.y = 20;
    g.osdX = "10";
    g.osdY = "20";
    g.indicatorIds = std::move(ids);
    return g;
}

class RtssMarkup : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without the
        // fake memory.
        ASSERT_TRUE(shm.ok());
        *testsettings::write() = Settings{};
        testsettings::write()->colors = {{0xFFFFFFFF, "white"}, {0xFF00FF00, "green"}};
        indicatorSet().osdGroups.clear();
        indicatorSet().liveIndicators.clear();
        testrt::clear();
        currentVehicle = CurrentVehicle{};
        benchmarkLog = BenchmarkLog{};
        // Without ready values the page is blank, and body() would return "<empty>" for each test.
        appState.valuesReady = true;
        appState.benchmarkMode = false;
        OSD::hideOsdHold = false;
        OSD::showVehInfoHold = false;
        // Comes last because the prologue is made from the palette set above. A test that replaces
        // the colours has to build it again.
        RTSS::buildColorPrologue();
    }
    // Other tests of the program share these globals, so no group, indicator or ready flag is left
    // behind.
    void TearDown() override {
        indicatorSet().osdGroups.clear();
        indicatorSet().liveIndicators.clear();
        testrt::clear();
        appState.valuesReady = false;
        appState.benchmarkMode = false;
    }

    // Builds one frame and returns the text between the prologue and "\n<C>".
    std::string body() {
        RTSS::buildText();
        const std::string& t = RTSS::markupText;
        EXPECT_EQ(shm.text(1), t);
        // Tells a blank slot from a page that has a prologue and an ending but nothing between
        // them, which would return an empty string.
        if (t.empty()) return "<empty>";
        const auto prologue = RTSS::colorPrologue();
        // rfind with position 0 matches only at the start, so this is a test for a prefix.
        EXPECT_EQ(t.rfind(*prologue, 0), 0u);
        EXPECT_EQ(t.substr(t.size() - 4), "\n<C>");
        // The 4 is the length of the ending: a line feed and the three characters of the closing
        // tag.
        return t.substr(prologue->size(), t.size() - prologue->size() - 4);
    }

    testsupport::FakeRtss shm;
};

}  // namespace

// Only a zero alpha is raised: 0x00FF0000 becomes 01FF0000 and 0x00000000 becomes 01000000, while
// 0xFF00FF00 passes unchanged.
TEST_F(RtssMarkup, ProloguePaletteGivesTransparentColoursMinimalAlpha) {
    testsettings::write()->colors = {{0x00FF0000, "a"}, {0xFF00FF00, "b"}, {0x00000000, "c"}};
    RTSS::buildColorPrologue();
    EXPECT_EQ(*RTSS::colorPrologue(),
              std::string("<C0=01FF0000><C1=FF00FF00><C2=01000000>") + kPrologueTail);
}

TEST_F(RtssMarkup, HiddenOverlayBlanksTheSlotAndStaysBlank) {
    addIndicator(100, "A", "u", {"1"});
    addGroup({100});
    struct Case {
        const char* what;
        bool ready, show, hold;
    };
    // Each case turns a single switch against the overlay, so each one has to blank the page by
    // itself.
    for (const Case& c : {Case{"no values", false, true, false}, Case{"show_osd off", true, false, false},
                          Case{"hide held", true, true, true}}) {
        SCOPED_TRACE(c.what);
        EXPECT_NE(body(), "<empty>");  // a visible frame first
        appState.valuesReady = c.ready;
        testsettings::write()->show_osd = c.show;
        OSD::hideOsdHold = c.hold;
        EXPECT_EQ(body(), "<empty>");
        // Hiding clears the text but keeps the slot owned.
        EXPECT_EQ(shm.owner(1), RTSS::ownerId);
        // Back to a visible state, since the next case starts by checking that a frame is drawn.
        appState.valuesReady = true;
        testsettings::write()->show_osd = true;
        OSD::hideOsdHold = false;
    }
}

TEST_F(RtssMarkup, RowFormsFollowValueGapAndUnitsSwitch) {
    struct Case {
        int gap;
        bool units;
        const char* row;
    };
    // With the name first, the value's width is the gap plus 5 less the name's length: 9 + 5 - 3 =
    // 11 and 0 + 5 - 3 = 2. A negative gap puts the value and its units before the name. With
    // units off their whole run is left out, not blanked.
    const Case cases[] = {
        {9, true, "<S0><C0>IAS<C2><A=-11>420<A><S1><C1> km/h  <A4> <A>"},
        {9, false, "<S0><C0>IAS<C2><A=-11>420<A4> <A>"},
        {0, true, "<S0><C0>IAS<C2><A=-2>420<A><S1><C1> km/h  <A4> <A>"},
        {-3, true, "<S0><C2>420<S1><C1> km/h <S0><C0><A=-1>IAS<A4> <A>"},
        {-3, false, "<S0><C2>420<C0><A=0>IAS<A4> <A>"},
    };
    addIndicator(100, "IAS", "km/h", {"420"});
    // Differs from the name's 0 and the units' 1, so the expected rows show which part each colour
    // tag belongs to. The number goes into the tag although the palette has only two entries.
    testsettings::write()->value_color = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.gap << " " << c.units);
        indicatorSet().osdGroups.clear();
        addGroup({100}).valueGap = c.gap;
        testsettings::write()->show_units = c.units;
        EXPECT_EQ(body(), std::string("<P=10,20><A4=-1><S0=-100><S1=-75>") + c.row + "\n<C><S>");
    }
}

TEST_F(RtssMarkup, WidthsCountCharactersNotBytes) {
    // The name is 6 letters in 12 bytes. The value's width of 8 is 14 - 6, at the default gap;
    // counting bytes would give 2.
    addIndicator(100, "Высота", "m/s²", {"−5"});
    addGroup({100});
    // name 6 characters, units 4 characters in 5 bytes: padded by bytes to 7.
    EXPECT_EQ(body(), "<P=10,20><A4=-1><S0=-100><S1=-75>"
                      "<S0><C0>Высота<C0><A=-8>−5<A><S1><C1> m/s²  <A4> <A>\n<C><S>");
}

TEST_F(RtssMarkup, GroupHeaderScalesTitleAndEmptyGroup) {
    addIndicator(100, "A", "", {"1"});
    Groups::Group& empty = addGroup({});
    empty.x = -5;
    empty.y = 7;
    // A height no row count here would give, so the check at the end can tell that the empty group
    // was left alone.
    empty.h = 3.0f;
    Groups::Group& g = addGroup({100});
    g.fontScale = 0.5f;
    g.unitsScale = 0.5f;
    g.columnGap = 4;
    g.showName = true;
    g.displayName = "Engine";
    testsettings::write()->name_color = 1;
    testsettings::write()->show_units = false;
    // The empty group leaves only its place tag. In the other, S0 is the font scale in percent and
    // S1 that scale times the units scale: 0.5 * 0.5 gives 25. The column gap goes into A4, and
    // the title takes the font scale and the name colour.
    EXPECT_EQ(body(), "<P=-5,7>"
                      "<P=10,20><A4=-4><S0=-50><S1=-25><S=-50><C1>Engine\n"
                      "<S0><C1>A<C0><A=-13>1<A4> <A>\n<C><S>");
    EXPECT_EQ(indicatorSet().osdGroups[0].h, 3.0f);  // an empty group is not measured
    // The title line is not counted: one row gives a height of 1.
    EXPECT_EQ(indicatorSet().osdGroups[1].h, 1.0f);
}

TEST_F(RtssMarkup, ColumnsBreakLinesAndMeasureHeight) {
    testsettings::write()->show_units = false;
    addIndicator(100, "A", "", {"1"});
    addIndicator(101, "B", "", {"2"});
    addIndicator(102, "C", "", {"3"});
    struct Case {
        int columns;
        std::vector<int32_t> ids;
        const char* layout;  // rows as letters, '|' for a line feed
        float height;
    };
    // The height is the number of lines, with a partly filled last line counted whole: three rows
    // in two columns make 2. Missing columns add no padding.
    const Case cases[] = {
        {2, {100, 101, 102}, "AB|C|", 2.0f},
        {2, {100, 101}, "AB|", 1.0f},
        {1, {100, 101}, "A|B|", 2.0f},
        {3, {100}, "A|", 1.0f},
        {0, {100, 101}, "A|B|", 2.0f},  // a broken column count acts as 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        indicatorSet().osdGroups.clear();
        Groups::Group& g = addGroup(c.ids);
        g.numColumns = c.columns;
        std::string expected = "<P=10,20><A4=-1><S0=-100><S1=-75>";
        for (const char* p = c.layout; *p; ++p) {
            if (*p == '|') {
                expected += "\n";
                continue;
            }
            // Turns the letter back into the value registered for it: 'C' - 'A' + 1 = 3.
            int v = *p - 'A' + 1;
            expected += std::string("<S0><C0>") + *p + "<C0><A=-13>" + std::to_string(v) + "<A4> <A>";
        }
        // The line feed before the closing tags is already there, from the last '|' of the layout.
        EXPECT_EQ(body(), expected + "<C><S>");
        EXPECT_EQ(indicatorSet().osdGroups[0].h, c.height);
        EXPECT_EQ(indicatorSet().osdGroups[0].w, 0.0f);
    }
}

TEST_F(RtssMarkup, MultiValueRowsAreNumberedAndLayoutOneInterleavesRuns) {
    testsettings::write()->show_units = false;
    addIndicator(100, "A", "", {"a1", "a2", "a3", "a4"});
    addIndicator(101, "B", "", {"b1", "b2", "b3", "b4"});
    addIndicator(102, "C", "", {"c"});
    addIndicator(103, "D", "", {"d1", "d2"});
    // Collects the row names. A name directly follows the 8 characters "<S0><C0>", and the value's
    // colour tag has no S0 before it, so values are not picked up. This needs the name first and
    // name colour 0.
    auto rowNames = [](const std::string& text) {
        std::string names;
        for (size_t p = 0; (p = text.find("<S0><C0>", p)) != std::string::npos; p += 8)
            names += text.substr(p + 8, text.find('<', p + 8) - p - 8) + " ";
        return names;
    };
    addGroup({100, 101, 102, 103});
    EXPECT_EQ(rowNames(body()), "A1 A2 A3 A4 B1 B2 B3 B4 C D1 D2 ");
    // A and B, neighbours with four values each, now alternate by value number; C and D, with
    // other counts, keep their places.
    indicatorSet().osdGroups[0].layout = 1;
    EXPECT_EQ(rowNames(body()), "A1 B1 A2 B2 A3 B3 A4 B4 C D1 D2 ");
    // Values hidden by hide-if conditions leave no row.
    testrt::of(101).hidden[2] = 1;
    // Index 2 is the third value, so B3 goes. B4 keeps its number instead of moving up.
    EXPECT_EQ(rowNames(body()), "A1 B1 A2 B2 A3 A4 B4 C D1 D2 ");
}

TEST_F(RtssMarkup, SkippedAndTextValuedIndicators) {
    addIndicator(100, "Off", "u", {"1"});
    indicatorSet().liveIndicators.at(100).in_osd = 0;
    addIndicator(101, "Gone", "u", {"2"}).available = 0;
    IndicatorRuntime& t = addIndicator(102, "State", "u", {"ON"});
    // Marks the value as text: its units "u" are replaced by blanks, so the units run keeps its
    // seven characters.
    t.is_text[0] = 1;
    addGroup({100, 101, 102, 999});  // 999 is not registered
    testsettings::write()->show_units = true;
    std::string b = body();
    EXPECT_EQ(b.find("Off"), std::string::npos);
    EXPECT_NE(b.find("Gone"), std::string::npos);  // unavailable is still drawn by default
    EXPECT_NE(b.find("<S0><C0>State<C0><A=-9>ON<A><S1><C1>       <A4> <A>"), std::string::npos) << b;

    indicatorSet().liveIndicators[101].hide_if_unavailable = 1;
    EXPECT_EQ(body().find("Gone"), std::string::npos);
    // Switched off again so that the global auto_hide_indc below is what hides the row; either
    // setting is enough alone.
    indicatorSet().liveIndicators[101].hide_if_unavailable = 0;
    testsettings::write()->auto_hide_indc = true;
    EXPECT_EQ(body().find("Gone"), std::string::npos);
}

// A value the game did not send reads as the tree shows it, "N/A" with no
// units, never as the 0 left in its text; a multi-value indicator that lost
// its values shows one such row.
TEST_F(RtssMarkup, ValueTheGameDidNotSendReadsNotAvailable) {
    IndicatorRuntime& mixture = addIndicator(100, "MXTR", "%", {"0"});
    mixture.available = 0;
    IndicatorRuntime& rpm = addIndicator(101, "RPM", "rpm", {"0", "0"});
    rpm.available = 0;
    // Two texts are still stored but the count is 1, so a single row is expected, named RPM
    // without a number.
    rpm.value_count = 1;
    addIndicator(102, "IAS", "km/h", {"418"});
    addGroup({100, 101, 102});
    testsettings::write()->show_units = true;
    const std::string b = body();
    EXPECT_NE(b.find("<S0><C0>MXTR<C0><A=-10>N/A<A><S1><C1>       <A4> <A>"), std::string::npos) << b;
    EXPECT_NE(b.find("<S0><C0>RPM<C0><A=-11>N/A<A><S1><C1>       <A4> <A>"), std::string::npos) << b;
    EXPECT_NE(b.find("<S0><C0>IAS<C0><A=-11>418<A><S1><C1> km/h  <A4> <A>"), std::string::npos) << b;
    // A leftover zero would stand alone between two tags, which is what this pattern finds.
    EXPECT_EQ(b.find(">0<"), std::string::npos) << b;
    EXPECT_EQ(b.find("%"), std::string::npos) << b;

    // A negative gap puts the value first: still no figure and no units.
    indicatorSet().osdGroups[0].valueGap = -2;
    // With the value first the units run is 6 characters wide, one less than with the name first,
    // and it stays as blanks for N/A.
    EXPECT_NE(body().find("<S0><C0>N/A<S1><C1>      <S0><C0><A=0>MXTR<A4> <A>"), std::string::npos)
        << RTSS::markupText;
}

TEST_F(RtssMarkup, TextLineIndicatorShowsItsTextAsName) {
    IndicatorRuntime& ind = addIndicator(100, "Fallback", "kg", {"Gear down!"});
    // With no_key set the value's text takes the name's place and the value run stays empty. The
    // width still follows the shown name: 14 - 10 = 4 for "Gear down!".
    defOf(100).no_key = 1;
    addGroup({100});
    testsettings::write()->show_units = true;
    EXPECT_EQ(body(), "<P=10,20><A4=-1><S0=-100><S1=-75>"
                      "<S0><C0>Gear down!<C0><A=-4><A><S1><C1>       <A4> <A>\n<C><S>");
    // An empty text falls back to the indicator's own overlay name, so the row never loses its
    // label.
    ind.texts[0].text[0] = 0;
    EXPECT_NE(body().find("<S0><C0>Fallback<C0>"), std::string::npos);
}

TEST_F(RtssMarkup, AlertColoursAndBlinkMask) {
    IndicatorRuntime& ind = addIndicator(100, "N", "U", {"V"});
    Indicator::Range r;
    r.name_color = 3;
    r.value_color = 4;
    r.units_color = 5;
    r.blink = 2;
    // A bit mask: 5 is binary 101, which takes in the name and the units and leaves out the
    // value's middle bit.
    r.blink_parts = 5;
    defOf(100).alert_ranges.push_back(r);
    defOf(100).name_color = 6;
    defOf(100).value_color = 7;
    defOf(100).units_color = 8;
    addGroup({100}).valueGap = 5;
    testsettings::write()->show_units = true;
    // Lists the colour numbers in page order, here name, value, units. The digit check passes over
    // the closing "<C>" tags, which carry no number.
    auto colours = [&] {
        std::string b = body();
        std::string out;
        for (size_t p = 0; (p = b.find("<C", p)) != std::string::npos; ++p)
            if (isdigit(static_cast<unsigned char>(b[p + 2]))) out += b.substr(p + 2, b.find('>', p) - p - 2) + " ";
        return out;
    };
    EXPECT_EQ(colours(), "0 0 1 ");  // global colours
    testsettings::write()->color_scheme_style = 1;
    EXPECT_EQ(colours(), "6 7 8 ");  // the indicator's own
    // Holds, for the first value, the index of the active entry in alert_ranges; 0 selects the
    // range added above, whose colours then replace the indicator's own.
    ind.alert_range[0] = 0;
    ind.blink_phase[0] = 0.5f;
    EXPECT_EQ(colours(), "3 4 5 ");  // active range, on phase
    // The sign of the phase decides: a positive one shows the range's colours, a negative one puts
    // C34 on the parts in the mask.
    ind.blink_phase[0] = -0.5f;
    EXPECT_EQ(colours(), "34 4 34 ");  // off phase: name and units blink
    // Changes the stored range, since push_back copied r. The phase is still negative, so only the
    // zero blink keeps the colours steady.
    indicatorSet().liveIndicators[100].alert_ranges[0].blink = 0;
    EXPECT_EQ(colours(), "3 4 5 ");  // a steady range never blinks
}

TEST_F(RtssMarkup, BuiltinIndicatorUsesEnglishOverlayTexts) {
    Indicator ind;
    ind.no_key = 0;
    // An index into the table of overlay units, the same 12 looked up in osdUnitsEnglish below.
    // The name is looked up by the indicator's id, 6.
    ind.units = 12;
    indicatorSet().liveIndicators[6] = ind;
    IndicatorRuntime& rt = testrt::restart(6);
    rt.available = 1;
    rt.texts.resize(1, 16);
    std::strcpy(rt.texts[0].text, "300");
    addGroup({6});
    std::string name = Locale::osdLabelsEnglish.at(6);
    std::string units = Locale::osdUnitsEnglish.at(12);
    // An empty label would turn the search below into one for a row without a name.
    ASSERT_FALSE(name.empty());
    EXPECT_NE(body().find("<S0><C0>" + name + "<C0>"), std::string::npos);
    // Reads the frame that the body() call just above has built.
    EXPECT_NE(RTSS::markupText.find("<C1> " + units), std::string::npos);
}

TEST_F(RtssMarkup, StatusLineComesFirst) {
    testsettings::write()->status_info.status_text = "FPS 60";
    testsettings::write()->status_info.osd_pos_x = "3";
    testsettings::write()->status_info.osd_pos_y = "4";
    testsettings::write()->status_info.osd_font_scale = 0.8f;
    // With no group the page is the status line alone. The scale 0.8 becomes S=-80, and the colour
    // is written out in full, not as a palette number.
    EXPECT_EQ(body(), "<P=3,4><S=-80><C=FFFF0000>FPS 60<C><S>");
}

// The places the overlay works out from the position formulas and the
// screen size go to the page: neither the geometry update nor the compose
// commits into the settings record, which is what a save writes.
TEST_F(RtssMarkup, ComputedPlacesReachThePageNotTheRecord) {
    // Puts the screen size back from its destructor, so it is restored however the test ends; the
    // fixture does not reset it.
    struct Restore {
        uint32_t w = appState.screenWidth, h = appState.screenHeight;
        ~Restore() {
            appState.screenWidth = w;
            appState.screenHeight = h;
        }
    } restore;
    {
        testsettings::Write w;
        w->status_info.status_text = "FPS 60";
        w->status_info.osd_pos_x = "sw/4";
        w->status_info.osd_pos_y = "sh/4";
    }
    const auto before = settingsdoor::snapshot();
    // Each step changes one side of the screen, so each formula has to be worked out anew: 1200 /
    // 4 = 300 with the height kept, then 600 / 4 = 150.
    const struct {
        uint32_t w, h;
        const char* place;
    } cases[] = {{800, 400, "<P=200,100>"}, {1200, 400, "<P=300,100>"}, {1200, 600, "<P=300,150>"}};
    for (const auto& c : cases) {
        appState.screenWidth = c.w;
        appState.screenHeight = c.h;
        OSD::updateGeometry();
        EXPECT_EQ(body().rfind(c.place, 0), 0u) << c.place;
    }
    // Compares the snapshots by address, so even a commit that wrote equal values would be
    // noticed.
    EXPECT_EQ(settingsdoor::snapshot().get(), before.get()) << "committed by the geometry or the compose";

    // The status line the program places, below a group.
    addIndicator(100, "A", "", {"1"});
    addGroup({100});
    {
        testsettings::Write w;
        w->status_info.format_str = "%T";
        w->status_info.osd_pos_x = "0";
        w->status_info.osd_pos_y = "0";
    }
    const auto placed = settingsdoor::snapshot();
    OSD::updateGeometry();
    // The status line is first on the page, so the leading place tag is its own and not the
    // group's. Only x is checked.
    EXPECT_EQ(body().rfind("<P=10,", 0), 0u) << "below the group, at its left edge";
    EXPECT_EQ(settingsdoor::snapshot().get(), placed.get()) << "committed by the placement";
}

TEST_F(RtssMarkup, OverlongPiecesAreCutWithoutOverflow) {
    testsettings::write()->status_info.status_text = std::string(5000, 's');
    std::string b = body();
    // The limit covers the whole piece with its leading tags. body() still finds the page ending
    // behind it, so the cut does not damage the end of the page.
    EXPECT_EQ(b.size(), 2047u);
    EXPECT_EQ(b.rfind("<P=0,0><S=-100><C=FFFF0000>sss", 0), 0u);
}

TEST_F(RtssMarkup, BenchmarkPageFollowsTheLastGroup) {
    appState.benchmarkMode = true;
    benchmarkLog.elapsed = 12.34f;
    benchmarkLog.startTas = 500.4f;
    benchmarkLog.startAltitude = 1000.0f;
    // Chosen to show the rounding to one decimal: 15000.25 prints as 15000.2, and the loss,
    // 15000.25 - 10000 = 5000.25, as 5000.2.
    benchmarkLog.startEnergy = 15000.25f;
    benchmarkLog.endTas = 300.0f;
    benchmarkLog.endAltitude = 900.0f;
    benchmarkLog.endEnergy = 10000.0f;
    testsettings::write()->show_units = false;
    addIndicator(100, "A", "", {"1"});
    // The two groups have different scales so that the page shows which one it follows: S=-50
    // comes from the last group, not from this one.
    addGroup({}).fontScale = 2.0f;
    addGroup({100}).fontScale = 0.5f;
    // The units scale of 0.75 times 0.5 is 37.5 percent, which is cut to 37.
    const std::string group = "<P=10,20><P=10,20><A4=-1><S0=-50><S1=-37><S0><C0>A<C0><A=-13>1<A4> <A>\n<C><S>";
    const std::string start = "Start:\n  Speed:    500 km/h\n  Altitude: 1000 m\n  Energy:   15000.2 J/kg\n";
    const std::string end =
        "\nEnd:\n  Speed:    300 km/h\n  Altitude: 900 m\n  Energy:   10000.0 J/kg\n\nEnergy lost: 5000.2 J/kg\n";
    EXPECT_EQ(body(), group + "\n\n<S=-50><C33>Benchmark mode\n\nTime: 12.3 s\n" + start + end + "<C><S>");

    benchmarkLog.active = true;  // measuring: no end block yet
    EXPECT_EQ(body(), group + "\n\n<S=-50><C33>Benchmark mode\n\nTime: 12.3 s\n" + start + "<C><S>");

    // Without this setting the start and end blocks both go, and only the heading and the time
    // remain.
    testsettings::write()->mer_calculation = false;
    std::swap(indicatorSet().osdGroups[0], indicatorSet().osdGroups[1]);  // last group now has no rows
    // The swap reorders the two groups' pieces but keeps their total length, so group.size() still
    // marks where the page begins. After a group without rows the two leading line feeds are
    // missing, and its scale 2 gives S=-200.
    EXPECT_EQ(body().substr(group.size()), "<S=-200><C33>Benchmark mode\n\nTime: 12.3 s\n<C><S>");
}

// With the built-in Russian in force the page keeps its own Russian words and
// the same spacing; the window's labels and units do not reach it.
TEST_F(RtssMarkup, BenchmarkPageInRussian) {
    Locale::selectBuiltin(1);
    appState.benchmarkMode = true;
    benchmarkLog.elapsed = 2.0f;
    benchmarkLog.startTas = 400.0f;
    benchmarkLog.startAltitude = 800.0f;
    benchmarkLog.startEnergy = 9000.0f;
    benchmarkLog.endTas = 350.0f;
    benchmarkLog.endAltitude = 700.0f;
    benchmarkLog.endEnergy = 8000.0f;
    const std::string text = body();
    // The language is global and outside the fixture's reset, so it is switched back before the
    // result is compared.
    Locale::selectBuiltin(0);
    EXPECT_EQ(text,
              "<S=-100><C33>Режим бенчмарка\n\nВремя: 2.0 с\n"
              "Начало:\n  Скорость: 400 км/ч\n  Высота:   800 м\n  Энергия:  9000.0 Дж/кг\n"
              "\nКонец:\n  Скорость: 350 км/ч\n  Высота:   700 м\n  Энергия:  8000.0 Дж/кг\n"
              "\nПотеря энергии: 1000.0 Дж/кг\n<C><S>");
}

TEST_F(RtssMarkup, VehiclePageReplacesEverythingElse) {
    addIndicator(100, "A", "", {"1"});
    addGroup({100});
    testsettings::write()->status_info.status_text = "status";
    testsettings::write()->vehicle_info.osd_pos_x = "50";
    testsettings::write()->vehicle_info.osd_pos_y = "60";
    // Selects knots. The converted speeds are cut, not rounded: 800 / 1.852 = 431.97 shows as 431,
    // and 350 / 1.852 = 188.98 as 188.
    testsettings::write()->vehicle_info.speed_units = 2;
    FM::VehicleInfo& fm = currentVehicle.fmInfo;
    currentVehicle.displayName = "Test plane";
    fm.critSpeed = 800.0f;
    fm.critMach = 0.85f;
    fm.critGearSpeed = 350.0f;
    fm.critLandingFlapsSpeed = 300.0f;
    fm.critTakeoffFlapsSpeed = 400.0f;
    fm.critAoa[0] = 18.5f;
    fm.critAoa[1] = -12.0f;
    fm.maxLoadFactor = 12.0f;
    fm.minLoadFactor = -6.0f;
    OSD::showVehInfoHold = true;
    const std::string kt = Locale::osdUnitsEnglish.at(14);
    // Neither the group nor the status line appears, though both are set. Dimensions and mass are
    // left out because their switches are off.
    EXPECT_EQ(body(), "<P=50,60><C33>[Test plane]\n"
                      "Critical Overload:\n  Positive:     12.0\n  Negative:     -6.0\n"
                      "Critical AoA:\n  No Flaps:     18.5 \u2070\n               -12.0 \u2070\n"
                      "Critical Speed:\n  Airframe:      431 " + kt + "\n                0.85 Mach\n"
                      "  Gear:          188 " + kt + "\n"
                      "  Flaps:\n    Takeoff:     215 " + kt + "\n    Landing:     161 " + kt + "\n");
    OSD::showVehInfoHold = false;
}

TEST_F(RtssMarkup, VehiclePageOptionalBlocksAndUnits) {
    testsettings::write()->vehicle_info.osd_show_dimensions = true;
    testsettings::write()->vehicle_info.osd_show_mass = true;
    testsettings::write()->vehicle_info.length_units = 1;
    testsettings::write()->vehicle_info.weight_units = 1;
    FM::VehicleInfo& fm = currentVehicle.fmInfo;
    fm.length = 10.0f;
    fm.wingSpan = 20.0f;
    // A value for swept wings adds a second figure after a bar: a span of 20 m and 10 m swept
    // reads 65.62 | 32.81 in feet.
    fm.wingSpanSwept = 10.0f;
    fm.emptyMass = 1000.0f;
    fm.maxFuelMass = 500.0f;
    // Masses are cut after conversion, like the speeds: 1700 kg is 3747.9 lb and shows as 3747.
    currentVehicle.massApprox = 1700.0f;
    fm.critSpeed = 1000.0f;
    fm.critSpeedSwept = 1200.0f;
    fm.critMach = 0.9f;
    fm.critMachSwept = 1.2f;
    fm.critAoa[0] = 20.0f;
    fm.critAoa[1] = -10.0f;
    fm.critAoaSwept[0] = 22.0f;
    fm.critAoaSwept[1] = -11.0f;
    // Entries 0 and 1 are the positive and negative angles without flaps; 2 and 3 are those with
    // full flaps, which add their own lines.
    fm.critAoa[2] = 24.0f;
    fm.critAoa[3] = -12.0f;
    OSD::showVehInfoHold = true;
    const std::string ft = Locale::osdUnitsEnglish.at(4), lb = Locale::osdUnitsEnglish.at(24),
                      kmh = Locale::osdUnitsEnglish.at(12);
    std::string b = body();
    EXPECT_NE(b.find("Dimensions\n  Length:    32.81 " + ft + "\n  Wing span:    65.62 | 32.81 " + ft + "\n"),
              std::string::npos) << b;
    EXPECT_NE(b.find("Mass:\n  Empty Mass:      2204 " + lb + "\n  Mass (approx.):      3747 " + lb +
                     "\n  Max Fuel Mass:   1102 " + lb + "\n"),
              std::string::npos) << b;
    EXPECT_NE(b.find("  No Flaps:     20.0 |  22.0 \u2070\n               -10.0 | -11.0 \u2070\n"
                     "  Full Flaps:   24.0 \u2070\n               -12.0 \u2070\n"),
              std::string::npos) << b;
    EXPECT_NE(b.find("  Airframe:     1000 |  1200 " + kmh + "\n                0.90 |  1.20 Mach\n"),
              std::string::npos) << b;
    // Load factors and flap speeds were not set, so their blocks are missing, headings included.
    EXPECT_EQ(b.find("Critical Overload"), std::string::npos);
    // The line feed matters: the "No Flaps:" and "Full Flaps:" lines go on with a figure and do
    // not match.
    EXPECT_EQ(b.find("Flaps:\n"), std::string::npos);
    OSD::showVehInfoHold = false;
}

TEST_F(RtssMarkup, VehiclePageUnsignedFieldsNeverWrap) {
    testsettings::write()->vehicle_info.osd_show_mass = true;
    testsettings::write()->vehicle_info.speed_units = 0;
    FM::VehicleInfo& fm = currentVehicle.fmInfo;
    // Converting a negative, NaN or too large float to an unsigned integer is undefined in C++.
    // The page shows 0 for the first two and the largest 32-bit value, 4294967295, for 1e12.
    fm.emptyMass = -1000.0f;
    fm.maxFuelMass = std::nanf("");
    fm.critSpeed = -350.0f;
    fm.critGearSpeed = std::nanf("");
    fm.critLandingFlapsSpeed = 1e12f;
    OSD::showVehInfoHold = true;
    const std::string b = body();
    EXPECT_NE(b.find("  Empty Mass:         0 "), std::string::npos) << b;
    EXPECT_NE(b.find("  Max Fuel Mass:      0 "), std::string::npos) << b;
    EXPECT_NE(b.find("  Airframe:        0 "), std::string::npos) << b;
    EXPECT_NE(b.find("  Gear:            0 "), std::string::npos) << b;
    EXPECT_NE(b.find("    Landing:   4294967295 "), std::string::npos) << b;
    OSD::showVehInfoHold = false;
}

// Texts from outside: a custom indicator's overlay name and units from its
// Description, and value texts (as scripts and the game state store them).
// Each reaches the markup as the clean text would: no tag, no second line,
// no control character, well-formed UTF-8 only.
TEST_F(RtssMarkup, OutsideTextsCannotAddTagsOrRows) {
    // Angle brackets become the look-alikes U+2039 and U+203A; a control character becomes one
    // U+FFFD. Invalid bytes give one U+FFFD each, but a sequence merely cut short gives one in
    // all: E2 82 at the end is a single mark. Some literals are split because a hex escape would
    // take in a following letter such as b.
    const struct {
        const char* what;
        std::string raw;
        const char* clean;
    } cases[] = {
        {"markup", "<C=FF0000>x<P=0,0>", "\xE2\x80\xB9" "C=FF0000" "\xE2\x80\xBA" "x" "\xE2\x80\xB9" "P=0,0" "\xE2\x80\xBA"},
        {"line feed", "1\nIAS  9999 km/h", "1" "\xEF\xBF\xBD" "IAS  9999 km/h"},
        {"tab, return, zero", std::string("a\tb\rc\0d", 7), "a" "\xEF\xBF\xBD" "b" "\xEF\xBF\xBD" "c" "\xEF\xBF\xBD" "d"},
        {"escape and delete", "\x1b[2J\x7f", "\xEF\xBF\xBD" "[2J" "\xEF\xBF\xBD"},
        {"C1 control", "a\xC2\x85" "b", "a" "\xEF\xBF\xBD" "b"},
        {"invalid bytes", "\xFF\xFEz", "\xEF\xBF\xBD\xEF\xBF\xBD" "z"},
        {"overlong '<'", "\xC0\xBCx", "\xEF\xBF\xBD\xEF\xBF\xBD" "x"},
        {"overlong three bytes", "\xE0\x80\xBC", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"cut at the end", "ab\xE2\x82", "ab" "\xEF\xBF\xBD"},
        {"well-formed stays", "Высота ✓", "Высота ✓"},
    };
    TextTable& names = Locale::text(Locale::SecOsdIndicators);
    TextTable& units = Locale::text(Locale::SecOsdUnits);
    testsettings::write()->show_units = true;
    addGroup({100});
    auto setValue = [](IndicatorRuntime& ind, const std::string& text) {
        ind.texts.resize(1, 64);
        // The length is passed along, so a zero byte inside the text is handled as a character and
        // does not end it.
        copyOverlayText(ind.texts[0].text, 64, text.data(), text.size());
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IndicatorRuntime& fromOutside = addIndicator(100, "", "", {""});
        // With both flags off the name and units come from the locale tables filled below, not
        // from the definition.
        defOf(100).has_osd_name = 0;
        defOf(100).has_osd_units = 0;
        names[100] = c.raw;
        units[100] = c.raw;
        // Follows the table edits and precedes body(), so the frame is built with the raw texts of
        // this case.
        Locale::publish();
        setValue(fromOutside, c.raw);
        const std::string shown = body();
        EXPECT_EQ(std::string(testrt::of(100).texts[0].text), c.clean);

        // Registers the same indicator again with the clean text in all three places; the two
        // frames have to be identical, tags and widths included.
        setValue(addIndicator(100, c.clean, c.clean, {""}), c.clean);
        EXPECT_EQ(shown, body());
        // The one line feed is the row's own end, so nothing in the texts has started a second
        // line.
        EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 1) << shown;
    }
    names.erase(100);
    units.erase(100);
}
