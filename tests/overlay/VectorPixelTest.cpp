// The vector engine and the text renderer drawn through OpenGL 3.3 into an
// offscreen EGL target, checked pixel by pixel.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "core/Resources.h"
#include "overlay/FontRenderer.h"
#include "overlay/vecgfx/GLShader.h"
#include "overlay/vecgfx/VectorGL3.h"
#include "platform/EglOffscreen.h"
#include "platform/GL.h"

using namespace vg;

namespace {

// Side of the square target in pixels. Every coordinate handed to px() must lie in 0..199, as
// nothing checks it.
constexpr int kSize = 200;

using Rgba = std::array<int, 4>;

// Each test gets its own target and vector context. Most draw through frame(), which leaves the
// result in pixels, and then look at single points or count pixels in a box.
class VectorPixelTest : public ::testing::Test {
protected:
    // The thresholds are for Mesa's software rasteriser: a machine's other
    // EGL vendors (a GPU driver's) are kept out before EGL first loads.
    static void SetUpTestSuite() {
        const char* mesa = "/usr/share/glvnd/egl_vendor.d/50_mesa.json";
        // A vendor list already in the environment wins, and a machine without a readable Mesa
        // file keeps its own choice of EGL vendor.
        setVendor_ = !getenv("__EGL_VENDOR_LIBRARY_FILENAMES") && access(mesa, R_OK) == 0;
        if (setVendor_) setenv("__EGL_VENDOR_LIBRARY_FILENAMES", mesa, 1);
        setSoftware_ = !getenv("LIBGL_ALWAYS_SOFTWARE");
        if (setSoftware_) setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    }
    static void TearDownTestSuite() {
        // Only what this suite set is removed, so values that came from outside stay in place for
        // the suites that run after it.
        if (setVendor_) unsetenv("__EGL_VENDOR_LIBRARY_FILENAMES");
        if (setSoftware_) unsetenv("LIBGL_ALWAYS_SOFTWARE");
    }
    static inline bool setVendor_ = false, setSoftware_ = false;
    void SetUp() override {
        ASSERT_TRUE(target.create(kSize, kSize)) << "EGL surfaceless OpenGL 3.3 is needed";
        std::fprintf(stderr, "GL renderer: %s\n", target.renderer().c_str());  // shown with a failure
        // The vector context makes OpenGL objects, so it comes after the target that supplies the
        // OpenGL context.
        ctx = createVectorContextGL3(VECTOR_ANTIALIAS);
        ASSERT_NE(ctx, nullptr);
        const Resource* r = findResource("fonts/DejaVuSansMono.ttf");
        ASSERT_NE(r, nullptr);
        // The pointer leads to the resource's own bytes, not to a copy. The cast is there only
        // because the font functions take a non-const pointer.
        font = const_cast<uint8_t*>(r->data);
        fontSize_ = int(r->size);
    }
    void TearDown() override {
        // Goes before target.destroy(), while the OpenGL context that holds its objects still
        // exists. GoogleTest calls TearDown after a failed SetUp too, so ctx may still be null
        // here.
        deleteVectorContextGL3(ctx);
        target.destroy();
    }
    // Clears to transparent, runs the drawing inside one frame, reads back.
    void frame(const std::function<void()>& draw) {
        gl.ClearColor(0, 0, 0, 0);
        // The stencil is cleared along with the colour, so a test that uses frame() cannot notice
        // what an earlier frame left in it.
        gl.Clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        beginFrame(ctx, kSize, kSize, 1.0f);
        draw();
        endFrame(ctx);
        // Read after endFrame, so that everything the lambda drew is in the copy. pixels holds
        // this frame alone until the next read.
        pixels = target.readPixels();
    }
    Rgba px(int x, int y) const {
        // Four bytes a pixel, rows in the same direction as the drawing's y: px(70, 50) starts at
        // byte (50 * 200 + 70) * 4 = 40280.
        const uint8_t* p = &pixels[(size_t(y) * kSize + size_t(x)) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    // Compares each channel by itself. The default tolerance absorbs rounding, while a tolerance
    // of 0 asks for a pixel that was not touched at all.
    void expectNear(int x, int y, Rgba want, int tol = 12) const {
        Rgba got = px(x, y);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(got[i], want[i], tol) << "pixel " << x << "," << y << " channel " << i;
    }
    int alpha(int x, int y) const { return px(x, y)[3]; }
    // The right and lower bounds are left out: 0, 0, 100, 100 looks at 100 * 100 pixels, and 200
    // is a valid upper bound.
    int countIn(int x0, int y0, int x1, int y1, const std::function<bool(Rgba)>& pred) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += pred(px(x, y)) ? 1 : 0;
        return n;
    }

    EglOffscreen target;
    VectorContext* ctx = nullptr;
    std::vector<uint8_t> pixels;
    uint8_t* font = nullptr;
    int fontSize_ = 0;
};

TEST_F(VectorPixelTest, FilledRoundedRectangle) {
    frame([&] {
        beginPath(ctx);
        // The left edge at 20.5 halves column 20, so alpha there should be near 128. The corner's
        // circle has its centre at (35.5, 35) and radius 15; the centre of pixel (21, 21) is about
        // 19.4 away from it and so stays empty.
        roundedRect(ctx, 20.5f, 20, 100, 60, 15);
        fillColor(ctx, colorRgba(255, 0, 0, 255));
        fill(ctx);
    });
    expectNear(70, 50, {255, 0, 0, 255});
    expectNear(5, 5, {0, 0, 0, 0}, 0);
    expectNear(21, 21, {0, 0, 0, 0}, 8);  // cut off by the corner radius
    int edge = alpha(20, 50);             // the edge runs through this pixel's centre
    EXPECT_GT(edge, 60);
    EXPECT_LT(edge, 200);
}

TEST_F(VectorPixelTest, StrokeCapsAndJoins) {
    // Each line runs from x 40 to 160. With a width of 10 the round and square caps reach 5 px
    // further, to x 35, and the butt cap stops at 40.
    auto line = [&](float y, int cap) {
        beginPath(ctx);
        moveTo(ctx, 40, y);
        lineTo(ctx, 160, y);
        lineCap(ctx, cap);
        stroke(ctx);
    };
    // Both arms run at 45 degrees, so they meet at a right angle with the corner at (x, 150).
    auto vee = [&](float x, int join) {
        beginPath(ctx);
        moveTo(ctx, x - 30, 120);
        lineTo(ctx, x, 150);
        lineTo(ctx, x + 30, 120);
        lineJoin(ctx, join);
        stroke(ctx);
    };
    frame([&] {
        // Colour and width hold for all five strokes; the cap or the join is chosen again for each
        // one.
        strokeColor(ctx, colorRgba(0, 255, 0, 255));
        strokeWidth(ctx, 10);
        line(20, LINE_BUTT);
        line(45, LINE_ROUND);
        line(70, LINE_SQUARE);
        vee(50, LINE_MITER);
        vee(140, LINE_BEVEL);
    });
    expectNear(100, 20, {0, 255, 0, 255});
    EXPECT_LT(alpha(36, 20), 20);   // butt: nothing beyond the end
    EXPECT_GT(alpha(37, 45), 200);  // round: half a disc beyond the end
    // The centre of this pixel is 4.5 px from the line's end both ways, about 6.4 in all, which is
    // outside the cap's radius of 5.
    EXPECT_LT(alpha(35, 40), 60);   // ... but not its corner
    EXPECT_GT(alpha(35, 66), 200);  // square: the corner too
    // A right angle: the miter tip reaches 7 px below the corner, the bevel 3.5.
    EXPECT_GT(alpha(49, 154), 200);
    // The miter tip ends near y 157.1 and the bevel near 153.5, so row 154 is covered by the first
    // and not by the second. Row 150 below checks that the bevelled corner itself is there.
    EXPECT_LT(alpha(139, 154), 60);
    EXPECT_GT(alpha(139, 150), 200);
}

TEST_F(VectorPixelTest, ConvexAndNonConvexFills) {
    frame([&] {
        fillColor(ctx, colorRgba(0, 0, 255, 255));
        beginPath(ctx);  // convex: drawn without the stencil
        moveTo(ctx, 10, 10);
        lineTo(ctx, 90, 10);
        lineTo(ctx, 50, 90);
        fill(ctx);
        beginPath(ctx);  // a U: the notch must stay empty
        // The U fills 110 to 190 both ways, less a notch from x 130.5 to 170 that is open at y 110
        // and ends at 170.
        moveTo(ctx, 110, 110);
        lineTo(ctx, 130.5f, 110);
        lineTo(ctx, 130.5f, 170);
        lineTo(ctx, 170, 170);
        lineTo(ctx, 170, 110);
        lineTo(ctx, 190, 110);
        lineTo(ctx, 190, 190);
        lineTo(ctx, 110, 190);
        fill(ctx);
    });
    expectNear(50, 30, {0, 0, 255, 255});
    // Inside the triangle's bounds but not the triangle: at y 80 its left side has already moved
    // in to x 45.
    expectNear(15, 80, {0, 0, 0, 0}, 0);
    expectNear(120, 150, {0, 0, 255, 255});
    expectNear(180, 150, {0, 0, 255, 255});
    expectNear(150, 180, {0, 0, 255, 255});
    expectNear(150, 140, {0, 0, 0, 0}, 0);
    int edge = alpha(130, 140);  // the notch's left wall runs through its centre
    EXPECT_GT(edge, 40);
    EXPECT_LT(edge, 220);
}

// The overlay clears the stencil only on a new surface: every fill must
// leave it at zero, or the next frame's cover quads paint outside their shapes.
TEST_F(VectorPixelTest, FillsLeaveTheStencilClearForTheNextFrame) {
    auto notched = [&](float x0, float y0, float x1, float y1) {  // non-convex: drawn through the stencil
        beginPath(ctx);
        moveTo(ctx, x0, y0);
        lineTo(ctx, x1, y0);
        lineTo(ctx, x1, y1);
        // This vertex pulls the lower side up to 10 px below the top. For 20, 60, 100, 140 it is
        // (60, 70), which leaves two legs with a wedge cut out between them.
        lineTo(ctx, (x0 + x1) / 2, y0 + 10);
        lineTo(ctx, x0, y1);
        fill(ctx);
    };
    frame([&] {
        fillColor(ctx, colorRgba(0, 0, 255, 255));
        notched(20, 60, 100, 140);
    });
    expectNear(30, 70, {0, 0, 255, 255});
    gl.ClearColor(0, 0, 0, 0);
    // Colour only, and the frame is written out by hand, because frame() would clear the stencil
    // and hide what the first fill left there.
    gl.Clear(GL_COLOR_BUFFER_BIT);
    beginFrame(ctx, kSize, kSize, 1.0f);
    fillColor(ctx, colorRgba(0, 255, 0, 255));
    beginPath(ctx);  // an L whose bounds hold the first shape
    moveTo(ctx, 10, 10);
    lineTo(ctx, 190, 10);
    lineTo(ctx, 190, 30);
    lineTo(ctx, 30, 30);
    lineTo(ctx, 30, 190);
    lineTo(ctx, 10, 190);
    fill(ctx);
    endFrame(ctx);
    pixels = target.readPixels();
    expectNear(20, 100, {0, 255, 0, 255});
    expectNear(60, 70, {0, 0, 0, 0}, 0);
    // This point lay in the first shape's right leg and is inside the L's bounds but not in the L.
    // Stencil values left over from the first frame would let the cover quad paint it green.
    expectNear(90, 120, {0, 0, 0, 0}, 0);
}

TEST_F(VectorPixelTest, LinearAndBoxGradients) {
    frame([&] {
        beginPath(ctx);
        rect(ctx, 0, 0, 200, 100);
        // The blend runs from x 20 to 180 and holds the end colours beyond that, which is why x 10
        // is pure red and x 190 pure blue. Halfway, at x 100, both channels are near 128.
        fillPaint(ctx, linearGradient(ctx, 20, 0, 180, 0, colorRgba(255, 0, 0, 255), colorRgba(0, 0, 255, 255)));
        fill(ctx);
        beginPath(ctx);
        rect(ctx, 0, 100, 200, 100);
        // The box spans 50 to 150 across and 120 to 180 down. The rectangle filled is larger, so
        // the fade outside the box can be seen as well.
        fillPaint(ctx, boxGradient(ctx, 50, 120, 100, 60, 10, 20, colorRgba(255, 255, 255, 255),
                                   colorRgba(0, 0, 0, 0)));
        fill(ctx);
    });
    expectNear(10, 50, {255, 0, 0, 255});
    expectNear(190, 50, {0, 0, 255, 255});
    expectNear(100, 50, {128, 0, 128, 255}, 16);
    Rgba left = px(60, 50), right = px(140, 50);
    // Guards the direction of the blend: red should be about 190 at x 60 and about 63 at x 140.
    EXPECT_GT(left[0], right[0]);
    expectNear(100, 150, {255, 255, 255, 255});
    expectNear(5, 195, {0, 0, 0, 0}, 4);
    int rim = alpha(50, 150);  // on the box edge the feather is half way
    EXPECT_GT(rim, 90);
    EXPECT_LT(rim, 170);
}

TEST_F(VectorPixelTest, OutlinedSdfTextAndCoverageText) {
    FontSdfSettings sdf{1, 127, 10, 8.0f};
    int sdfFont = createFontMemSdf(ctx, "Main", font, fontSize_, 0, &sdf);
    // The same font bytes are registered a second time under another name, without the distance
    // field, so both kinds of text come from one context.
    int plainFont = createFontMem(ctx, "plain", font, fontSize_, 0);
    ASSERT_GE(sdfFont, 0);
    ASSERT_GE(plainFont, 0);
    frame([&] {
        fillColor(ctx, colorRgba(255, 255, 255, 255));
        fontSize(ctx, 48);
        fontFaceId(ctx, sdfFont);
        // The outline stays set while the plain font is drawn below, and must have no effect on
        // it.
        sdfTextOutlineEdge(ctx, 0.1f);
        drawText(ctx, 10, 60, "HI", nullptr);
        fontFaceId(ctx, plainFont);
        drawText(ctx, 10, 160, "HI", nullptr);
    });
    auto white = [](Rgba p) { return p[0] > 220 && p[3] > 220; };
    // Opaque but dark. A partly covered edge pixel of white text does not count, since its red
    // does not drop below 60 while alpha is above 150.
    auto outline = [](Rgba p) { return p[3] > 150 && p[0] < 60; };
    auto partial = [](Rgba p) { return p[3] > 20 && p[3] < 230; };
    auto any = [](Rgba p) { return p[3] > 0; };
    EXPECT_GT(countIn(0, 0, 100, 100, white), 40);
    EXPECT_GT(countIn(0, 0, 100, 100, outline), 40);
    // At size 48 a glyph advances about 28.9 px, so "HI" ends near x 68. Anything from x 120 on
    // would be a stray quad.
    EXPECT_EQ(countIn(120, 0, 200, 100, any), 0);
    EXPECT_GT(countIn(0, 100, 100, 200, white), 40);
    EXPECT_EQ(countIn(0, 100, 100, 200, outline), 0);  // coverage text has no outline
    EXPECT_GT(countIn(0, 100, 100, 200, partial), 10);
    EXPECT_EQ(countIn(120, 100, 200, 200, any), 0);
}

TEST_F(VectorPixelTest, TextRendererDrawsOutlinedGlyphs) {
    fons::FontRendererOGL text;
    FontContextParams p;
    p.width = p.height = 512;
    p.flags = FONT_ZERO_TOPLEFT;
    text.atlas = fontCreateContext(&p);
    ASSERT_NE(text.atlas, nullptr);
    // Set before the font is added, so errors from loading it reach the renderer too.
    fontSetErrorCallback(text.atlas, fons::FontRenderer::onError, &text);
    ASSERT_TRUE(text.createDeviceObjects());
    text.ready = true;
    text.fontId = fontAddFontMemSdf(text.atlas, "font", font, fontSize_, 0, 0, FontSdfSettings{1, 127, 10, 8.0f});
    // The first font of a fresh atlas gets id 0.
    ASSERT_EQ(text.fontId, 0);
    text.outerEdge = 0.47f;
    text.outlineWidth = 0.1f;
    text.outlineIntensity = 100;
    // Cleared by hand: this renderer draws without the vector context, so frame() is not used.
    gl.ClearColor(0, 0, 0, 0);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    text.setRenderState(kSize, kSize);
    fontClearState(text.atlas);
    fontSetFont(text.atlas, text.fontId);
    fontSetSize(text.atlas, 48);
    // The bytes read alpha, red, green, blue: ff, ff, ff, 00 is opaque yellow.
    text.currentColor = fons::toVertexColor(0xffffff00);  // yellow
    text.addText(10, 60, 2, "HI");
    text.flush();
    pixels = target.readPixels();
    // Both glyphs and their outline go out in a single draw.
    EXPECT_EQ(text.drawCount, 1);
    auto yellow = [](Rgba p) { return p[0] > 220 && p[1] > 220 && p[2] < 40 && p[3] > 220; };
    auto outline = [](Rgba p) { return p[3] > 150 && p[0] < 60 && p[1] < 60; };
    EXPECT_GT(countIn(0, 0, 100, 100, yellow), 40);
    EXPECT_GT(countIn(0, 0, 100, 100, outline), 40);
    EXPECT_EQ(countIn(120, 0, 200, 200, [](Rgba q) { return q[3] > 0; }), 0);
    // Done in the test, while the target's OpenGL context still exists; TearDown destroys it.
    text.releaseDeviceObjects();
    fontDeleteContext(text.atlas);
}

TEST_F(VectorPixelTest, ShaderThatDoesNotCompileIsReportedNotFatal) {
    // The call to an undefined function makes the GLSL compiler refuse the source, and
    // createProgram answers with 0 instead of ending the process. The fixture is needed for its
    // OpenGL context.
    EXPECT_EQ(GL::createProgram("#version 330 core\nvoid main() { undefined_call(); }\n", nullptr), 0u);
    EXPECT_EQ(GL::createProgram("", "void main() {}"), GL::kNoShader);
    EXPECT_EQ(GL::compileShader(nullptr, GL_VERTEX_SHADER), GL::kNoShader);
}

}  // namespace
