// A value wider than its column is cut to it by both renderers of the own
// window: nothing of it over its row's name nor outside the group's box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "OverlayIndicators.h"
#include "core/AppState.h"
#include "indicators/Group.h"
#include "indicators/IndicatorSetOwner.h"
#include "overlay/OSD.h"
#include "overlay/OverlayRender.h"
#include "overlay/vecgfx/VectorD3D11.h"
#include "overlay/vecgfx/VectorGL3.h"
#include "platform/D3D11.h"
#include "platform/EglOffscreen.h"
#include "platform/GL.h"
#include "settings/Settings.h"
#include "SettingsWrite.h"
#include "SoftwareTarget.h"
#include "settings/SettingsDoor.h"

namespace {

constexpr int kW = 320, kH = 60;

// Paints a composed frame and returns its pixels (RGBA rows from the top).
using Render = std::function<std::vector<uint8_t>()>;

void startPainter(OSD::Painter& painter, std::unique_ptr<fons::FontRenderer> text) {
    painter.surfaceWidth = kW;
    painter.surfaceHeight = kH;
    painter.textRenderer = std::move(text);
    painter.textRenderer->ready = painter.textRenderer->createDeviceObjects();
    painter.loadFonts("Default");
}

void withOpenGL(const std::function<void(const Render&)>& use) {
    EglOffscreen target;
    ASSERT_TRUE(target.create(kW, kH)) << "EGL surfaceless OpenGL 3.3 is needed";
    OSD::Painter painter;
    painter.vectorContext = vg::createVectorContextGL3(vg::VECTOR_ANTIALIAS);
    startPainter(painter, std::make_unique<fons::FontRendererOGL>());
    if (painter.vectorContext && painter.textRenderer->ready)
        use([&] {
            gl.Viewport(0, 0, kW, kH);
            gl.ClearColor(0, 0, 0, 0);
            gl.Clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
            painter.paint(OSD::composeFrame());
            return target.readPixels();
        });
    else
        ADD_FAILURE() << "the OpenGL renderer did not start";
    painter.releaseTextRenderer();
    if (painter.vectorContext) vg::deleteVectorContextGL3(painter.vectorContext);
    target.destroy();
}

void withSoftware(const std::function<void(const Render&)>& use) {
    SoftwareTarget target;
    ASSERT_TRUE(target.make(kW, kH));
    OSD::Painter painter;
    painter.vectorContext = vg::createVectorContextD3D11(target.device, vg::VECTOR_ANTIALIAS);
    startPainter(painter, std::make_unique<fons::FontRendererD3D11>(target.device, target.context));
    if (painter.vectorContext && painter.textRenderer->ready)
        use([&] {
            target.clearAndBind();
            painter.paint(OSD::composeFrame());
            return target.pixels();
        });
    else
        ADD_FAILURE() << "the software renderer did not start";
    painter.releaseTextRenderer();
    if (painter.vectorContext) vg::deleteVectorContextD3D11(painter.vectorContext);
}

bool isName(const uint8_t* p) { return p[1] > 150 && p[0] < 100; }   // green
bool isValue(const uint8_t* p) { return p[0] > 150 && p[1] < 100; }  // red

// Both renderers, each named, drawing through `use`.
void withEachRenderer(const std::function<void(const char*, const Render&)>& use) {
    withOpenGL([&](const Render& render) { use("OpenGL", render); });
    withSoftware([&](const Render& render) { use("software", render); });
}

// Green names and red values, units yellow or green; one empty group framed
// in the box colour at (20, 5), alone in the set.
Groups::Group& oneGroup(bool yellowUnits) {
    {
        testsettings::Write w;
        *w = Settings{};
        w->colors = {{0xFF00FF00, "green"}, {0xFFFF0000, "red"}, {0xFF3050A0, "box"}, {0xFFFFFF00, "yellow"}};
        w->name_color = 0;
        w->value_color = 1;
        w->units_color = yellowUnits ? 3 : 0;
    }
    indicatorSet().osdGroups.clear();
    indicatorSet().liveIndicators.clear();
    testrt::clear();
    appState.valuesReady = true;
    Groups::Group& g = indicatorSet().osdGroups.emplace_back();
    g.x = 20;
    g.y = 5;
    g.frame = 1;
    g.color = 2;
    return g;
}

}  // namespace

// One row, its name green and its value red, in a filled box: first with a
// short value, then with one far wider than its column. The side of the
// name (and the box's edge beyond it) keeps every pixel of the short frame,
// and the long value is drawn in its column.
TEST(RowClip, AValueWiderThanItsColumnStaysInIt) {
    Groups::Group& g = oneGroup(false);
    g.indicatorIds = {100};

    const struct {
        const char* what;
        int32_t valueGap;
        bool nameFirst;
    } forms[] = {{"name, then the value", 9, true}, {"value, then the name", -1, false}};
    withEachRenderer([&](const char* renderer, const Render& render) {
        for (const auto& f : forms) {
            SCOPED_TRACE(testing::Message() << renderer << ", " << f.what);
            g.valueGap = f.valueGap;
            addIndicator(100, "Speed", "", {"7"});
            const std::vector<uint8_t> narrow = render();
            IndicatorRuntime& wide = testrt::of(100);
            wide.texts.resize(1, 64);
            std::strcpy(wide.texts[0].text, "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW");
            const std::vector<uint8_t> shown = render();
            ASSERT_EQ(narrow.size(), size_t(kW * kH * 4));
            ASSERT_EQ(shown.size(), narrow.size());

            int nameLeft = kW, nameRight = -1, narrowValue = 0, wideValue = 0;
            for (int i = 0; i < kW * kH; ++i) {
                const int x = i % kW;
                if (isName(&narrow[size_t(i) * 4])) {
                    nameLeft = std::min(nameLeft, x);
                    nameRight = std::max(nameRight, x);
                }
                narrowValue += isValue(&narrow[size_t(i) * 4]);
                wideValue += isValue(&shown[size_t(i) * 4]);
            }
            ASSERT_GE(nameRight, 0) << "the name is drawn";
            ASSERT_GT(narrowValue, 10) << "the value is drawn";
            EXPECT_GT(wideValue, 3 * narrowValue) << "the wide value fills its column";
            int changed = 0;
            for (int i = 0; i < kW * kH; ++i) {
                const int x = i % kW;
                const bool nameSide = f.nameFirst ? x <= nameRight + 1 : x >= nameLeft - 1;
                if (nameSide && std::memcmp(&narrow[size_t(i) * 4], &shown[size_t(i) * 4], 4) != 0) ++changed;
            }
            EXPECT_EQ(changed, 0) << "pixels changed on the name's side of the row";
        }
    });
    indicatorSet().osdGroups.clear();
    indicatorSet().liveIndicators.clear();
    testrt::clear();
    appState.valuesReady = false;
}

namespace {

bool isUnits(const uint8_t* p) { return p[0] > 150 && p[1] > 150 && p[2] < 100; }  // yellow

}  // namespace

// Units far wider than the room left for them, drawn by both renderers:
// before the row's own name (the value first) and before the name of the
// next column's row. The value and everything from that name on keep
// every pixel of the frame with short units; the wide units fill the room
// between.
TEST(RowClip, UnitsWiderThanTheirRoomStayInIt) {
    Groups::Group& g = oneGroup(true);

    const struct {
        const char* what;
        int32_t valueGap;
        int32_t columns;
    } forms[] = {{"value, units, then the name", -1, 1}, {"two columns, name first", 2, 2}};
    withEachRenderer([&](const char* renderer, const Render& render) {
        for (const auto& f : forms) {
            SCOPED_TRACE(testing::Message() << renderer << ", " << f.what);
            g.valueGap = f.valueGap;
            g.numColumns = f.columns;
            g.indicatorIds = {100};
            if (f.columns > 1) {
                // The next column's row: its name alone.
                g.indicatorIds.push_back(101);
                addIndicator(101, "Alt", "", {""});
            }
            addIndicator(100, "Speed", "u", {"7"});
            const std::vector<uint8_t> narrow = render();
            indicatorSet().liveIndicators[100].osd_units = std::string(40, 'W');
            const std::vector<uint8_t> shown = render();
            ASSERT_EQ(narrow.size(), size_t(kW * kH * 4));
            ASSERT_EQ(shown.size(), narrow.size());
            // The name to keep: the row's own, or the one right of the
            // first row's value.
            int valueRight = -1;
            for (int i = 0; i < kW * kH; ++i)
                if (isValue(&narrow[size_t(i) * 4])) valueRight = std::max(valueRight, i % kW);
            int nameLeft = kW, narrowUnits = 0, wideUnits = 0, valueMoved = 0;
            for (int i = 0; i < kW * kH; ++i) {
                const int x = i % kW;
                valueMoved += isValue(&narrow[size_t(i) * 4]) != isValue(&shown[size_t(i) * 4]);
                if (isName(&narrow[size_t(i) * 4]) && (f.columns == 1 || x > valueRight))
                    nameLeft = std::min(nameLeft, x);
                narrowUnits += isUnits(&narrow[size_t(i) * 4]);
                wideUnits += isUnits(&shown[size_t(i) * 4]);
            }
            ASSERT_GE(valueRight, 0) << "the value is drawn";
            ASSERT_LT(nameLeft, kW) << "the name is drawn";
            ASSERT_GT(narrowUnits, 3) << "the units are drawn";
            EXPECT_GT(wideUnits, 3 * narrowUnits) << "the wide units fill their room";
            EXPECT_EQ(valueMoved, 0) << "the value is drawn as with short units";
            int changed = 0;
            for (int i = 0; i < kW * kH; ++i)
                if (i % kW >= nameLeft - 1 && std::memcmp(&narrow[size_t(i) * 4], &shown[size_t(i) * 4], 4) != 0)
                    ++changed;
            EXPECT_EQ(changed, 0) << "pixels changed from the name on";
            indicatorSet().liveIndicators.clear();
            testrt::clear();
        }
    });
    indicatorSet().osdGroups.clear();
    indicatorSet().liveIndicators.clear();
    testrt::clear();
    appState.valuesReady = false;
}
