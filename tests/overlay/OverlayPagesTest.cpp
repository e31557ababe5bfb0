// The own overlay's pages drawn through OpenGL 3.3 into an offscreen EGL
// target with the renderer's vector context, text renderer and font.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "OverlayIndicators.h"
#include "IndicatorRuntimes.h"
#include "core/AppState.h"
#include "indicators/IndicatorRegistry.h"
#include "indicators/IndicatorSetOwner.h"
#include "locale/Locale.h"
#include "indicators/Group.h"
#include "overlay/OSD.h"
#include "overlay/OSDWindow.h"
#include "overlay/OverlayPage.h"
#include "overlay/OverlayRender.h"
#include "overlay/vecgfx/VectorGL3.h"
#include "platform/EglOffscreen.h"
#include "platform/GL.h"
#include "settings/Settings.h"
#include "SettingsWrite.h"
#include "settings/SettingsDoor.h"
#include "telemetry/Benchmark.h"
#include "vehicle/Vehicle.h"

namespace {

constexpr int kW = 480, kH = 320;
constexpr uint32_t kBox = 0xFF3050A0;

class OverlayPages : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(target.create(kW, kH)) << "EGL surfaceless OpenGL 3.3 is needed";
        *testsettings::write() = Settings{};
        testsettings::write()->colors = {{0xFFFFFFFF, "white"}, {kBox, "box"}};
        testsettings::write()->units_color = 0;  // white text on the box throughout
        indicatorSet().osdGroups.clear();
        indicatorSet().liveIndicators.clear();
        testrt::clear();
        currentVehicle = CurrentVehicle{};
        OSD::showVehInfoHold = false;
        OSD::hideOsdHold = false;
        painter.surfaceWidth = kW;
        painter.surfaceHeight = kH;
        painter.vectorContext = vg::createVectorContextGL3(vg::VECTOR_ANTIALIAS);
        ASSERT_NE(painter.vectorContext, nullptr);
        painter.textRenderer = std::make_unique<fons::FontRendererOGL>();
        painter.textRenderer->ready = painter.textRenderer->createDeviceObjects();
        ASSERT_TRUE(painter.textRenderer->ready);
        painter.loadFonts("Default");
        appState.valuesReady = true;
    }
    void TearDown() override {
        painter.releaseTextRenderer();
        vg::deleteVectorContextGL3(painter.vectorContext);
        painter.vectorContext = nullptr;
        indicatorSet().osdGroups.clear();
        indicatorSet().liveIndicators.clear();
        testrt::clear();
        appState.valuesReady = false;
        OSD::showVehInfoHold = false;
        target.destroy();
    }

    Groups::Group& addGroup(std::vector<int32_t> ids) {
        Groups::Group& g = indicatorSet().osdGroups.emplace_back();
        g.x = 20;
        g.y = 20;
        g.osdX = g.osdY = "20";
        g.frame = 1;
        g.color = 1;
        g.indicatorIds = std::move(ids);
        return g;
    }
    // Composes a frame and paints it.
    void paintFrame() { painter.paint(OSD::composeFrame()); }
    // Composes a frame and compares it with the one last shown, like the window.
    bool frameChanged(bool force) {
        const OSD::Page* page = OSD::composeFrame();
        return painter.frameChanged(page ? *page : OSD::latestFrame(OSD::Wording::Live), force);
    }
    void render() {
        gl.ClearColor(0, 0, 0, 0);
        gl.Clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        paintFrame();
        pixels = target.readPixels();
    }
    // The status line's place in the page last composed; (-1, -1) without one.
    static std::pair<int32_t, int32_t> statusPlace() {
        for (const OSD::PageItem& item : OSD::latestFrame(OSD::Wording::Live).items)
            if (item.kind == OSD::PageItem::Status) return {item.x, item.y};
        return {-1, -1};
    }
    int count(const std::function<bool(const uint8_t*)>& pred) const {
        int n = 0;
        for (size_t i = 0; i < pixels.size(); i += 4) n += pred(&pixels[i]) ? 1 : 0;
        return n;
    }
    int boxPixels() const {
        return count([](const uint8_t* p) { return p[0] == 0x30 && p[1] == 0x50 && p[2] == 0xA0 && p[3] == 255; });
    }
    int lightPixels() const {
        return count([](const uint8_t* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; });
    }
    int pageGreenPixels() const {
        return count([](const uint8_t* p) { return p[0] < 60 && p[1] > 200 && p[2] < 60; });
    }

    EglOffscreen target;
    OSD::Painter painter;
    std::vector<uint8_t> pixels;
};

}  // namespace

TEST_F(OverlayPages, IndicatorWithASecondProcedureIsNotDrawn) {
    addIndicator(100, "Speed", "", {"812"});
    Groups::Group& g = addGroup({100});
    render();
    EXPECT_GT(g.h, 0.0f);
    EXPECT_GT(boxPixels(), 500);
    EXPECT_GT(lightPixels(), 50);

    indicatorSet().liveIndicators[100].second_proc = [](ScriptHeld) {};
    render();
    EXPECT_EQ(g.w, 0.0f);
    EXPECT_EQ(boxPixels(), 0);
    EXPECT_EQ(lightPixels(), 0);
}

TEST_F(OverlayPages, VehiclePageReplacesTheGroupsWhileHeld) {
    addIndicator(100, "Speed", "", {"812"});
    addGroup({100});
    currentVehicle.displayName = "Test plane";
    currentVehicle.fmInfo.critSpeed = 800.0f;
    currentVehicle.fmInfo.critGearSpeed = -5.0f;
    testsettings::write()->vehicle_info.osd_pos_x = "200";
    testsettings::write()->vehicle_info.osd_pos_y = "100";
    render();
    EXPECT_GT(boxPixels(), 500);
    EXPECT_EQ(pageGreenPixels(), 0);

    OSD::showVehInfoHold = true;
    render();
    EXPECT_EQ(boxPixels(), 0);
    EXPECT_EQ(lightPixels(), 0);
    EXPECT_GT(pageGreenPixels(), 100);

    OSD::showVehInfoHold = false;
    render();
    EXPECT_GT(boxPixels(), 500);
    EXPECT_EQ(pageGreenPixels(), 0);
}

TEST_F(OverlayPages, OnlyAFrameWhoseContentChangedIsDrawnAgain) {
    addIndicator(100, "Speed", "", {"812"});
    Groups::Group& g = addGroup({100});
    render();
    gl.ClearColor(0, 0, 0, 0);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    EXPECT_TRUE(frameChanged(true));
    pixels = target.readPixels();
    EXPECT_EQ(count([](const uint8_t* p) { return p[3] != 0; }), 0);  // laid out, not drawn
    EXPECT_FALSE(frameChanged(false));

    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"value text", [] { std::strcpy(testrt::of(100).texts[0].text, "813"); }},
        {"value colour, same text", [] {
             testsettings::write()->value_color = settings().value_color == 0 ? 1 : 0;
         }},
        {"box colour", [] { testsettings::write()->colors[1].color = 0xFF3050A1; }},
        {"group moved", [&] { g.osdX = std::to_string(++g.x); }},
        {"surface size", [this] { painter.surfaceWidth = kW - 2; }},
        {"clear colour", [] { testsettings::write()->osd_clear_color[3] = 0.5f; }},
        {"overlay hidden", [] { OSD::hideOsdHold = true; }},
        {"overlay shown", [] { OSD::hideOsdHold = false; }},
    };
    // Like the window: a changed frame is drawn (uploading new glyphs).
    auto present = [this] {
        if (!frameChanged(false)) return false;
        paintFrame();
        return true;
    };
    for (const Case& c : cases) {
        c.change();
        EXPECT_TRUE(present()) << c.what;
        EXPECT_FALSE(present()) << c.what;
    }
    EXPECT_TRUE(frameChanged(true));

    // The page itself tells one row's value colour apart (the indicator's
    // own colours: nothing else on the page takes it): the outputs that hand
    // on only a page published anew (RTSS, the output thread) draw it.
    testsettings::write()->color_scheme_style = 1;
    OSD::publishFrame(OSD::Wording::Live);
    EXPECT_FALSE(OSD::publishFrame(OSD::Wording::Live)) << "nothing changed";
    {
        uint32_t& value = indicatorSet().liveIndicators[100].value_color;
        value = value == 0 ? 1 : 0;
    }
    EXPECT_TRUE(OSD::publishFrame(OSD::Wording::Live)) << "only the value's colour changed";
    EXPECT_FALSE(OSD::publishFrame(OSD::Wording::Live));
}

// Like the window, a frame is composed once and drawn only when its page
// changed. When the rows grow, the box takes their size in the same frame,
// and the frames rest after it.
TEST_F(OverlayPages, ABoxThatGrowsTakesItsNewSizeInTheSameFrame) {
    addIndicator(100, "Speed", "", {"8"});
    addIndicator(101, "Altitude", "", {"9"});
    Groups::Group& g = addGroup({100});
    auto present = [this] {
        if (!frameChanged(false)) return false;
        gl.ClearColor(0, 0, 0, 0);
        gl.Clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        painter.paint(&OSD::latestFrame(OSD::Wording::Live));
        pixels = target.readPixels();
        return true;
    };
    ASSERT_TRUE(present());
    ASSERT_FALSE(present());
    const float oneRow = g.h;
    const int smallBox = boxPixels();
    EXPECT_GT(oneRow, 0.0f);

    g.indicatorIds.push_back(101);
    ASSERT_TRUE(present());
    EXPECT_GT(g.h, oneRow);  // measured by the rows
    EXPECT_GT(boxPixels(), smallBox);
    EXPECT_FALSE(present());
}

// A custom indicator's overlay name and units from its Description are
// drawn as their clean text: the same pixels and the same box.
TEST_F(OverlayPages, DescriptionTextsAreDrawnClean) {
    const struct {
        const char* what;
        const char* raw;
        const char* clean;
    } cases[] = {
        {"markup", "<C=FF0000>x", "\xE2\x80\xB9" "C=FF0000" "\xE2\x80\xBA" "x"},
        {"line feed and controls", "1\nIAS\t\x7f", "1" "\xEF\xBF\xBD" "IAS" "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"malformed UTF-8", "\xFF" "A\xC0\xBC", "\xEF\xBF\xBD" "A" "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    TextTable& names = Locale::text(Locale::SecOsdIndicators);
    TextTable& units = Locale::text(Locale::SecOsdUnits);
    testsettings::write()->show_units = true;
    Groups::Group& g = addGroup({100});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        addIndicator(100, "", "", {"812"});
        defOf(100).has_osd_name = 0;
        defOf(100).has_osd_units = 0;
        names[100] = c.raw;
        units[100] = c.raw;
        Locale::publish();
        render();
        const std::vector<uint8_t> shown = pixels;
        const float w = g.w, h = g.h;
        EXPECT_GT(lightPixels(), 50);

        addIndicator(100, c.clean, c.clean, {"812"});
        render();
        EXPECT_TRUE(pixels == shown);
        EXPECT_EQ(g.w, w);
        EXPECT_EQ(g.h, h);
    }
    names.erase(100);
    units.erase(100);
}

namespace {

double relativeLuminance(const uint8_t* p) {
    auto lin = [](uint8_t v) {
        const double u = v / 255.0;
        return u <= 0.04045 ? u / 12.92 : std::pow((u + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(p[0]) + 0.7152 * lin(p[1]) + 0.0722 * lin(p[2]);
}

}  // namespace

// Whichever palette entry a filled box takes, the text in the default
// colours stands out from the box as a compositor shows it over a black and
// over a white game (and as it shows with none, over black): names and
// values by at least 4.5:1, units by 3:1.
TEST_F(OverlayPages, FilledBoxesInTheDefaultColoursLeaveTheTextReadableOverAnyGame) {
    testsettings::write()->colors = Settings{}.colors;
    struct Rows {
        const char* what;
        const char *name, *value, *units;
        double needed;
    };
    // Units alone: a row with neither name nor value.
    const Rows rows[] = {{"names and values", "Speed", "812", "", 4.5}, {"units", "", "", "km/h", 3.0}};
    for (const Rows& r : rows) {
        SCOPED_TRACE(r.what);
        addIndicator(100, r.name, r.units, {r.value});
        addIndicator(101, r.name, r.units, {r.value});
        indicatorSet().osdGroups.clear();
        Groups::Group& g = addGroup({100, 101});
        for (size_t slot = 0; slot < settings().colors.size(); ++slot) {
            g.color = int32_t(slot);
            render();
            for (const int under : {0, 255}) {
                SCOPED_TRACE(testing::Message() << "frame colour " << std::hex << settings().colors[slot].color
                                                << " over " << std::dec << under);
                // Premultiplied pixels over the game's grey, as blended.
                std::vector<uint8_t> shown(pixels.size());
                for (size_t i = 0; i < pixels.size(); i += 4) {
                    for (size_t k = 0; k < 3; ++k)
                        shown[i + k] = uint8_t(std::min(255, pixels[i + k] + (255 - pixels[i + 3]) * under / 255));
                    shown[i + 3] = pixels[i + 3];
                }
                // The box is the commonest colour drawn; the text the pixel
                // lighter than it that stands out most among those on it.
                std::map<uint32_t, int> seen;
                for (size_t i = 0; i < shown.size(); i += 4) {
                    if (shown[i + 3] == 0) continue;
                    uint32_t key;
                    std::memcpy(&key, &shown[i], 4);
                    ++seen[key];
                }
                ASSERT_FALSE(seen.empty());
                auto box = seen.begin();
                for (auto it = seen.begin(); it != seen.end(); ++it)
                    if (it->second > box->second) box = it;
                ASSERT_GT(box->second, 1500) << "the box";
                uint8_t boxRgba[4];
                std::memcpy(boxRgba, &box->first, 4);
                const double lb = relativeLuminance(boxRgba);
                double best = 1.0;
                int textPixels = 0;
                for (size_t i = 0; i < shown.size(); i += 4) {
                    if (shown[i + 3] < boxRgba[3]) continue;  // the box's edges
                    // The light text's fill, not its dark outline.
                    const double lt = relativeLuminance(&shown[i]);
                    if (lt <= lb) continue;
                    const double c = (lt + 0.05) / (lb + 0.05);
                    best = std::max(best, c);
                    textPixels += c > 1.5 ? 1 : 0;
                }
                EXPECT_GT(textPixels, 20) << "text drawn";
                EXPECT_GE(best, r.needed) << "box " << int(boxRgba[0]) << "," << int(boxRgba[1]) << ","
                                          << int(boxRgba[2]) << " alpha " << int(boxRgba[3]);
            }
        }
    }
}

namespace {

// Premultiplied pixels as a compositor blends them over a grey game.
std::vector<uint8_t> over(const std::vector<uint8_t>& pixels, int under) {
    std::vector<uint8_t> shown(pixels.size());
    for (size_t i = 0; i < pixels.size(); i += 4) {
        for (size_t k = 0; k < 3; ++k)
            shown[i + k] = uint8_t(std::min(255, pixels[i + k] + (255 - pixels[i + 3]) * under / 255));
        shown[i + 3] = 255;
    }
    return shown;
}

double contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

}  // namespace

// Rows with no box lie on the game itself: over a white game, white text is
// ringed by a halo dark enough that the text stands 4.5:1 out of it (units
// 3:1), whether the group has no frame or only a frame line.
TEST_F(OverlayPages, RowsWithoutABoxReadOverAWhiteGame) {
    struct Rows {
        const char* what;
        const char *name, *value, *units;
        double needed;
    };
    const Rows rows[] = {{"names and values", "Speed", "812", "", 4.5}, {"units", "", "", "km/h", 3.0}};
    testsettings::write()->show_units = true;
    for (const int frame : {0, 2}) {
        for (const Rows& r : rows) {
            SCOPED_TRACE(testing::Message() << r.what << ", frame " << frame);
            addIndicator(100, r.name, r.units, {r.value});
            addIndicator(101, r.name, r.units, {r.value});
            indicatorSet().osdGroups.clear();
            Groups::Group& g = addGroup({100, 101});
            g.frame = frame;
            g.frameLineWidth = 1;
            render();
            const std::vector<uint8_t> shown = over(pixels, 255);
            // The text's own fill: drawn nearly opaque and white.
            int fill = 0, ring = 0;
            for (size_t i = 0; i < pixels.size(); i += 4) {
                if (pixels[i + 3] > 240 && relativeLuminance(&pixels[i]) > 0.9) ++fill;
                if (contrast(1.0, relativeLuminance(&shown[i])) >= r.needed) ++ring;
            }
            ASSERT_GT(fill, 20) << "text drawn";
            // Each glyph is ringed all round, so the dark ring is about as
            // large as the fill it holds.
            EXPECT_GT(ring, fill / 2) << fill << " text pixels";
        }
    }
}

// An alert colour on a filled box is held to the box as the normal colours
// are (a red value on the dark-blue box read 1.8:1); the box is worked out
// for every colour its indicators' alerts may take, so it does not change
// when an alert comes.
TEST_F(OverlayPages, AlertColoursOnAFilledBoxAreReadableAndTheBoxStays) {
    testsettings::write()->colors.push_back({0xFFFF0000, "red"});
    addIndicator(100, "Speed", "", {"812"});
    Indicator::Range alert;
    alert.name_color = alert.value_color = alert.units_color = 2;
    defOf(100).alert_ranges.push_back(alert);
    addGroup({100});
    auto boxColour = [&] {
        std::map<uint32_t, int> seen;
        for (size_t i = 0; i < pixels.size(); i += 4) {
            uint32_t key;
            std::memcpy(&key, &pixels[i], 4);
            if (pixels[i + 3] != 0) ++seen[key];
        }
        auto box = seen.begin();
        for (auto it = seen.begin(); it != seen.end(); ++it)
            if (it->second > box->second) box = it;
        return box->first;
    };
    render();
    const uint32_t calm = boxColour();
    testrt::of(100).alert_range[0] = 0;
    render();
    EXPECT_EQ(boxColour(), calm);
    for (const int under : {0, 255}) {
        SCOPED_TRACE(testing::Message() << "over " << under);
        const std::vector<uint8_t> shown = over(pixels, under);
        uint8_t box[4];
        const uint32_t b = boxColour();
        std::memcpy(box, &b, 4);
        const std::vector<uint8_t> boxShown = over(std::vector<uint8_t>(box, box + 4), under);
        const double lb = relativeLuminance(boxShown.data());
        double best = 1.0;
        int red = 0;
        for (size_t i = 0; i < pixels.size(); i += 4) {
            const uint8_t* p = &shown[i];
            if (!(p[0] > p[1] + 60 && p[0] > p[2] + 60)) continue;
            ++red;
            best = std::max(best, contrast(relativeLuminance(p), lb));
        }
        EXPECT_GT(red, 20) << "the alert text is drawn";
        EXPECT_GE(best, 4.5) << "box " << int(box[0]) << "," << int(box[1]) << "," << int(box[2]) << " alpha "
                             << int(box[3]);
    }
}

namespace {

// Pixels within three of a text's fill (found in the drawn pixels) that
// stand out from the fill by at least `needed` as shown; the fill's own
// count goes to `fill`.
int ringAround(const std::vector<uint8_t>& drawn, const std::vector<uint8_t>& shown,
               const std::function<bool(const uint8_t*)>& isFill, double needed, int& fill) {
    std::vector<uint8_t> mask(shown.size() / 4);
    std::vector<double> fillLum;
    for (size_t i = 0; i < mask.size(); ++i)
        if (isFill(&drawn[4 * i])) {
            mask[i] = 1;
            fillLum.push_back(relativeLuminance(&shown[4 * i]));
        }
    fill = int(fillLum.size());
    if (fillLum.empty()) return 0;
    std::sort(fillLum.begin(), fillLum.end());
    const double lt = fillLum[fillLum.size() / 2];
    int ring = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            if (mask[size_t(y * kW + x)]) continue;
            bool near = false;
            for (int dy = -3; dy <= 3 && !near; ++dy)
                for (int dx = -3; dx <= 3 && !near; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    near = nx >= 0 && ny >= 0 && nx < kW && ny < kH && mask[size_t(ny * kW + nx)];
                }
            if (near && contrast(lt, relativeLuminance(&shown[size_t(y * kW + x) * 4])) >= needed) ++ring;
        }
    return ring;
}

}  // namespace

// A dark name beside light values: no box colour carries both, so a text
// the box cannot carry is ringed by a halo of the opposite tone; a dark
// text on the game itself takes a light halo. Each reads 4.5:1 against
// what rings it, over a black and over a white game.
TEST_F(OverlayPages, ADarkNameAndLightValuesAreReadableOnAndOffTheBox) {
    testsettings::write()->colors = Settings{}.colors;
    testsettings::write()->name_color = 7;  // purple
    testsettings::write()->value_color = 0;
    testsettings::write()->units_color = 1;
    addIndicator(100, "Speed", "", {"812"});
    addIndicator(101, "Speed", "", {"812"});
    struct Text {
        const char* what;
        std::function<bool(const uint8_t*)> isFill;
    };
    const Text texts[] = {
        {"purple name",
         [](const uint8_t* p) {
             return p[3] > 240 && std::abs(p[0] - 0x75) <= 20 && p[1] <= 30 && std::abs(p[2] - 0x87) <= 20;
         }},
        {"white value",
         [](const uint8_t* p) {
             return p[3] > 200 && p[0] > 200 && std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) <= 12;
         }},
    };
    for (const int frame : {1, 0, 2}) {
        indicatorSet().osdGroups.clear();
        Groups::Group& g = addGroup({100, 101});
        g.frame = frame;
        g.frameLineWidth = frame == 2 ? 1 : 0;
        render();
        for (const int under : {0, 255}) {
            const std::vector<uint8_t> shown = over(pixels, under);
            for (const Text& t : texts) {
                SCOPED_TRACE(testing::Message() << t.what << ", frame " << frame << ", over " << under);
                int fill = 0;
                const int ring = ringAround(pixels, shown, t.isFill, 4.5, fill);
                ASSERT_GT(fill, 20) << "text drawn";
                EXPECT_GT(ring, fill / 2) << fill << " text pixels";
            }
        }
    }
}

// A value the game did not send is drawn as the tree shows it: "N/A" with
// no units, the same pixels as a row whose text is "N/A".
TEST_F(OverlayPages, ValueTheGameDidNotSendIsDrawnAsNotAvailable) {
    testsettings::write()->show_units = true;
    Locale::text(Locale::SecMainWindow)[37] = "N/A";
    Locale::publish();
    addIndicator(100, "MXTR", "", {"N/A"});
    Groups::Group& g = addGroup({100});
    render();
    const std::vector<uint8_t> expected = pixels;
    const float w = g.w;

    IndicatorRuntime& missing = addIndicator(100, "MXTR", "%", {"0"});
    missing.available = 0;
    render();
    EXPECT_TRUE(pixels == expected);
    EXPECT_EQ(g.w, w);

    testsettings::write()->auto_hide_indc = true;
    render();
    EXPECT_EQ(g.w, 0.0f) << "left out where the settings say so";
}

// Groups and the status line the program placed (formulas "0", "0") keep
// below the items before them as those grow; a group the player placed
// stays where it was put.
TEST_F(OverlayPages, PlacedItemsKeepClearOfTheItemsAboveAsTheyGrow) {
    appState.screenWidth = kW;
    appState.screenHeight = kH;
    for (int32_t id = 100; id < 108; ++id) addIndicator(uint32_t(id), "Row", "m", {"1"});
    for (const std::vector<int32_t>& ids : {std::vector<int32_t>{100, 101}, {102}, {103}}) {
        Groups::Group& g = addGroup(ids);
        g.osdX = g.osdY = "0";
    }
    indicatorSet().osdGroups[2].osdX = "300";
    indicatorSet().osdGroups[2].osdY = "10";
    indicatorSet().osdGroups[2].x = 300;
    indicatorSet().osdGroups[2].y = 10;
    {
        testsettings::Write w;
        w->status_info.format_str = "%T";
        w->status_info.status_text = "12:00";
        w->status_info.show = 5;
    }

    struct Item {
        const char* what;
        float x0, y0, x1, y1;
    };
    auto expectClear = [&] {
        render();
        std::vector<Item> items;
        for (const Groups::Group& g : indicatorSet().osdGroups)
            items.push_back({g.osdX == "0" ? "placed group" : "moved group", float(g.x), float(g.y), g.x + g.w, g.y + g.h});
        const auto [sx, sy] = statusPlace();
        items.push_back({"status line", float(sx), float(sy), float(sx) + 40.0f, float(sy) + 22.5f});
        for (size_t i = 0; i < items.size(); ++i)
            for (size_t j = i + 1; j < items.size(); ++j) {
                const Item &a = items[i], &b = items[j];
                EXPECT_TRUE(a.x1 <= b.x0 || b.x1 <= a.x0 || a.y1 <= b.y0 || b.y1 <= a.y0)
                    << a.what << " " << i << " (" << a.x0 << "," << a.y0 << "-" << a.x1 << "," << a.y1 << ") over "
                    << b.what << " " << j << " (" << b.x0 << "," << b.y0 << "-" << b.x1 << "," << b.y1 << ")";
            }
        EXPECT_EQ(indicatorSet().osdGroups[2].x, 300);
        EXPECT_EQ(indicatorSet().osdGroups[2].y, 10);
        return indicatorSet().osdGroups[1].y;
    };
    const int32_t before = expectClear();
    EXPECT_EQ(indicatorSet().osdGroups[0].x, 0);
    EXPECT_EQ(indicatorSet().osdGroups[0].y, 0);
    EXPECT_GT(before, 0);
    indicatorSet().osdGroups[0].indicatorIds = {100, 101, 104, 105, 106, 107};
    EXPECT_GT(expectClear(), before) << "moved down as the first group grew";
    testsettings::write()->status_info = Settings::StatusInfo{};
    appState.screenWidth = appState.screenHeight = 0;
}

// A row the overlay leaves out takes no room: the status line the program
// placed follows right below the rows drawn, as if the row were not there.
TEST_F(OverlayPages, RowsLeftOutTakeNoRoomAboveThePlacedStatusLine) {
    appState.screenWidth = kW;
    appState.screenHeight = kH;
    {
        testsettings::Write w;
        w->status_info.format_str = "%T";
        w->status_info.status_text = "12:00";
        w->status_info.show = 5;
    }
    auto statusY = [&](const std::vector<int32_t>& ids) {
        indicatorSet().osdGroups.clear();
        Groups::Group& g = addGroup(ids);
        g.osdX = g.osdY = "0";
        render();
        return statusPlace().second;
    };
    for (int32_t id = 100; id < 103; ++id) addIndicator(uint32_t(id), "Row", "m", {"1"});
    const int32_t twoRows = statusY({100, 101});
    const int32_t threeRows = statusY({100, 101, 102});
    ASSERT_GT(threeRows, twoRows);

    struct Case {
        const char* what;
        std::function<void(Indicator&, IndicatorRuntime&)> leaveOut;
    };
    const Case cases[] = {
        {"hidden by hide-if", [](Indicator&, IndicatorRuntime& rt) { rt.hidden[0] = 1; }},
        {"not sent, hidden when unavailable",
         [](Indicator& ind, IndicatorRuntime& rt) {
             rt.available = 0;
             ind.hide_if_unavailable = 1;
         }},
        {"not sent, unavailable rows hidden", [](Indicator&, IndicatorRuntime& rt) {
             rt.available = 0;
             testsettings::write()->auto_hide_indc = true;
         }},
        {"drawn by a second procedure", [](Indicator& ind, IndicatorRuntime&) { ind.second_proc = [](ScriptHeld) {}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsettings::write()->auto_hide_indc = false;
        IndicatorRuntime& rt = addIndicator(101, "Row", "m", {"1"});
        c.leaveOut(defOf(101), rt);
        EXPECT_EQ(statusY({100, 101, 102}), twoRows);
    }
    // A group without indicators draws nothing but its name, if shown.
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "empty group with its name" : "empty group");
        indicatorSet().osdGroups.clear();
        Groups::Group& empty = addGroup({});
        empty.osdX = empty.osdY = "0";
        empty.showName = named;
        render();
        if (named)
            EXPECT_GT(statusPlace().second, 0);
        else
            EXPECT_EQ(statusPlace().second, 0) << "the status line floats under nothing";
    }
    testsettings::write()->status_info = Settings::StatusInfo{};
    appState.screenWidth = appState.screenHeight = 0;
}

TEST_F(OverlayPages, BenchmarkPageFitsAndLinesUpItsValues) {
    Locale::selectBuiltin(0);
    testsettings::write()->osd_font_size = 12.0f;
    testsettings::write()->mer_calculation = 1;
    appState.benchmarkMode = true;
    benchmarkLog.active = false;
    benchmarkLog.elapsed = 12.5f;
    benchmarkLog.startTas = 650.0f;
    benchmarkLog.startAltitude = 3200.0f;
    benchmarkLog.startEnergy = 49000.0f;
    benchmarkLog.endTas = 420.0f;
    benchmarkLog.endAltitude = 3100.0f;
    benchmarkLog.endEnergy = 38000.0f;
    for (uint32_t id = 100; id < 106; ++id) addIndicator(id, "Row", "", {"1"});

    // The page's texts: title, time, start, three entries, end, three
    // entries and the energy lost; labels and values are separate texts.
    constexpr int kPageTexts = 19;
    const int valueAt[] = {2, 5, 7, 9, 12, 14, 16, 18};
    struct Case {
        const char* what;
        int groupY;
        std::vector<int32_t> rows;
        bool russian;
    };
    const Case cases[] = {
        {"below a group at the top", 10, {100}, false},
        {"group near the bottom", kH - 60, {100, 101, 102}, false},
        {"tall group", 10, {100, 101, 102, 103, 104, 105}, false},
        {"no group", 0, {}, false},
        {"Russian", kH - 60, {100, 101, 102}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Locale::selectBuiltin(c.russian ? 1 : 0);
        indicatorSet().osdGroups.clear();
        if (!c.rows.empty()) addGroup(c.rows).y = c.groupY;
        gl.ClearColor(0, 0, 0, 0);
        gl.Clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        paintFrame();
        ASSERT_GE(painter.drawnAreas.count, kPageTexts);
        const ShapeRect* page = painter.drawnAreas.rects + painter.drawnAreas.count - kPageTexts;
        for (int i = 0; i < kPageTexts; ++i) {
            EXPECT_GE(page[i].x, 0) << i;
            EXPECT_GE(page[i].y, 0) << i;
            EXPECT_LE(page[i].x + page[i].width, kW) << i;
            EXPECT_LE(page[i].y + page[i].height, kH) << i;
        }
        for (int v : valueAt) EXPECT_NEAR(page[v].x, page[valueAt[0]].x, 2) << v;
        // Values stand right of every label.
        for (int i = 1; i < kPageTexts; ++i) {
            if (std::find(std::begin(valueAt), std::end(valueAt), i) == std::end(valueAt)) {
                EXPECT_LT(page[i].x + page[i].width, page[valueAt[0]].x) << i;
            }
        }
    }
    Locale::selectBuiltin(0);
    appState.benchmarkMode = false;
}

