// The same overlay frame (a group box, outlined text rows) drawn by the
// OpenGL renderer and by the software Direct3D 11 renderer agrees within a
// tolerance.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "core/Resources.h"
#include "overlay/FontRenderer.h"
#include "overlay/vecgfx/VectorD3D11.h"
#include "overlay/vecgfx/VectorGL3.h"
#include "platform/D3D11.h"
#include "platform/EglOffscreen.h"
#include "platform/GL.h"
#include "SoftwareTarget.h"

namespace {

constexpr int kW = 320, kH = 200;

// One frame as the overlay pages draw it: the box through the vector
// engine, then text rows through the text renderer.
void drawFrame(vg::VectorContext* ctx, fons::FontRenderer& text) {
    vg::beginFrame(ctx, kW, kH, 1.0f);
    vg::beginPath(ctx);
    vg::roundedRect(ctx, 20.5f, 15.0f, 260.0f, 150.0f, 6.0f);
    vg::fillColor(ctx, vg::colorRgba(0x36, 0xB3, 0x7E, 200));
    vg::fill(ctx);
    vg::strokeColor(ctx, vg::colorRgba(255, 200, 0, 255));
    vg::strokeWidth(ctx, 2.0f);
    vg::stroke(ctx);
    vg::beginPath(ctx);  // a concave shape: the stencil fill
    vg::moveTo(ctx, 290, 20);
    vg::lineTo(ctx, 315, 60);
    vg::lineTo(ctx, 300, 40);
    vg::lineTo(ctx, 290, 60);
    vg::closePath(ctx);
    vg::fillColor(ctx, vg::colorRgba(255, 255, 255, 255));
    vg::fill(ctx);
    vg::endFrame(ctx);

    text.setRenderState(kW, kH);
    fontClearState(text.atlas);
    fontSetFont(text.atlas, text.fontId);
    fontSetSize(text.atlas, 19);
    fontSetSpacing(text.atlas, 1.0f);
    // These outline fields belong to the renderer, not to a row, so the rows added below share
    // them until the next change.
    text.outerEdge = 0.484f;
    text.outlineWidth = 0.025f;
    text.outlineIntensity = 75.0f;
    text.vertexCount = 0;
    const char* rows[] = {"IAS       412 km/h", "Altitude 2310 m", "G-load    3.4", "Fuel      61 %"};
    for (int i = 0; i < 4; ++i) {
        text.currentColor = fons::toVertexColor(i == 2 ? 0xffffd040u : 0xffffffffu);
        text.addText(30.0f, 40.0f + float(i) * 30.0f, std::strlen(rows[i]), rows[i]);
    }
    // Draws the four rows while the first outline settings still stand; the halo settings below
    // would otherwise reach them too.
    text.flush();
    // A dark text on a white halo.
    text.outlineWidth = 0.1f;
    text.outlineOpacity = 1.0f;
    text.outlineTone = 1.0f;
    text.setRenderState(kW, kH);
    text.currentColor = fons::toVertexColor(0xff750787u);
    text.addText(30.0f, 190.0f, 9, "Mixture %");
    text.flush();
}

// Creates the atlas, then the device objects, then loads the font. False leaves the atlas in
// place, so both callers run stopText after a failed start as well.
bool startText(fons::FontRenderer& text) {
    FontContextParams p;
    p.width = p.height = 512;
    p.flags = FONT_ZERO_TOPLEFT;
    text.atlas = fontCreateContext(&p);
    fontSetErrorCallback(text.atlas, fons::FontRenderer::onError, &text);
    text.ready = text.createDeviceObjects();
    const Resource* r = findResource("fonts/DejaVuSansMono.ttf");
    if (!r || !text.ready) return false;
    text.fontId = fontAddFontMemSdf(text.atlas, "font", const_cast<uint8_t*>(r->data), int(r->size), 0, 0,
                                    FontSdfSettings{1, 127, 10, 8.0f});
    return text.fontId >= 0;
}

void stopText(fons::FontRenderer& text) {
    text.releaseDeviceObjects();
    fontDeleteContext(text.atlas);
}

// RGBA rows from the top.
std::vector<uint8_t> renderOpenGL() {
    EglOffscreen target;
    // An empty vector stands for failure; the test compares the size with 320 * 200 * 4 = 256000
    // bytes before it reads any pixel.
    if (!target.create(kW, kH)) return {};
    vg::VectorContext* ctx = vg::createVectorContextGL3(vg::VECTOR_ANTIALIAS);
    fons::FontRendererOGL text;
    std::vector<uint8_t> pixels;
    if (ctx && startText(text)) {
        gl.Viewport(0, 0, kW, kH);
        // Alpha starts at 0, so whatever the frame paints can be told from the background; the
        // stencil is cleared too because the concave shape is filled through it.
        gl.ClearColor(0, 0, 0, 0);
        gl.Clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        drawFrame(ctx, text);
        pixels = target.readPixels();
    }
    // The text renderer and the vector context are deleted while the OpenGL context still exists;
    // target.destroy() comes last.
    stopText(text);
    if (ctx) vg::deleteVectorContextGL3(ctx);
    target.destroy();
    return pixels;
}

std::vector<uint8_t> renderSoftware() {
    // Declared before the text renderer, which is built from its device and context, so it is
    // destroyed after it.
    SoftwareTarget target;
    if (!target.make(kW, kH)) return {};
    target.clearAndBind();
    vg::VectorContext* ctx = vg::createVectorContextD3D11(target.device, vg::VECTOR_ANTIALIAS);
    fons::FontRendererD3D11 text(target.device, target.context);
    std::vector<uint8_t> pixels;
    if (ctx && startText(text)) {
        drawFrame(ctx, text);
        pixels = target.pixels();
    }
    stopText(text);
    if (ctx) vg::deleteVectorContextD3D11(ctx);
    return pixels;
}

}  // namespace

TEST(RendererParity, OpenGLAndSoftwareDirect3DDrawTheSameFrame) {
    const std::vector<uint8_t> a = renderOpenGL();
    ASSERT_EQ(a.size(), size_t(kW * kH * 4)) << "EGL surfaceless OpenGL 3.3 is needed";
    const std::vector<uint8_t> b = renderSoftware();
    ASSERT_EQ(b.size(), a.size());
    long sum = 0, far = 0, drawn = 0, worst = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const int d = std::abs(int(a[i]) - int(b[i]));
        sum += d;
        worst = std::max<long>(worst, d);
        // Counts channel values, not pixels: with 256000 of them, fewer than 256 may differ by
        // more than 40.
        if (d > 40) ++far;
        // Every fourth byte is alpha, so this counts the covered pixels of the software frame. The
        // box alone covers about 260 * 150 = 39000, well over the required 21333.
        if (i % 4 == 3 && b[i] > 0) ++drawn;
    }
    EXPECT_GT(drawn, kW * kH / 3) << "the frame drew something";
    EXPECT_LT(double(sum) / double(a.size()), 1.5) << "mean difference per channel";
    // Anti-aliased edges may differ by a few steps; whole pixels may not.
    EXPECT_LT(far, long(a.size() / 1000)) << "worst " << worst;
    // Inside the box, on a text row and outside everything.
    for (const auto& [x, y] : {std::pair{150, 150}, std::pair{5, 5}, std::pair{305, 50}}) {
        // (305, 50) lies in the notch of the concave shape: at y = 50 its right arm spans only x
        // 307.5 to 308.75. A renderer that filled the notch would differ here.
        for (int c = 0; c < 4; ++c) {
            // Rows are stored from the top without padding: (5, 5) starts at (5 * 320 + 5) * 4 =
            // 6420.
            const size_t at = (size_t(y) * kW + size_t(x)) * 4 + size_t(c);
            EXPECT_NEAR(a[at], b[at], 3) << x << "," << y << " channel " << c;
        }
    }
}
