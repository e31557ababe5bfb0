// CPU cost of one overlay-sized frame through the vector engine and the text
// renderer: 3 group boxes (background and outline) and 30 rows of outlined
// text at 1920 x 1080. The GL calls are recorded, not executed; the software
// Direct3D 11 renderer draws every pixel and presents into memory. Allocations
// per steady frame are counted (malloc family and operator new; not in
// sanitizer builds, which own the allocator).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "core/Resources.h"
#include "overlay/FontRenderer.h"
#include "overlay/vecgfx/VectorD3D11.h"
#include "overlay/vecgfx/VectorGL3.h"
#include "platform/D3D11.h"
#include "platform/GLRecorder.h"

namespace {
std::atomic<long> allocations{0};
// Set only around the measured loop, so that set-up, warm-up frames and tear-down add nothing to
// the count.
std::atomic<bool> counting{false};
}  // namespace

#if !defined(__SANITIZE_ADDRESS__)
extern "C" {
// glibc's own entry points to the allocator. The replacements below must call these, since calling
// malloc from inside malloc would recurse without end.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
// The standard library's operator new allocates through malloc, so C++ allocations are counted
// here as well.
void* malloc(size_t n) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t s) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, s);
}
// Counted as one allocation per call, even when the block grows in place.
void* realloc(void* p, size_t n) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}
// Replaced only to keep the whole family on one allocator; frees are not counted.
void free(void* p) { __libc_free(p); }
}
constexpr bool kCounts = true;
#else
// With the replacements left out, measure reports -1 rather than a misleading 0 allocations.
constexpr bool kCounts = false;
#endif

namespace {

// The frame both renderers draw: the vector engine's boxes, then the rows.
struct Frame {
    // Set by the derived struct before it calls setUpText; draw needs both pointers.
    vg::VectorContext* vg = nullptr;
    fons::FontRenderer* text = nullptr;
    // Formatted once during set-up, so the timed frames contain no snprintf. A row takes 28
    // characters and its terminator, well within 48.
    char rows[30][48];

    bool setUpText(fons::FontRenderer& renderer) {
        text = &renderer;
        FontContextParams p;
        p.width = p.height = 512;
        p.flags = FONT_ZERO_TOPLEFT;
        text->atlas = fontCreateContext(&p);
        fontSetErrorCallback(text->atlas, fons::FontRenderer::onError, text);
        text->ready = text->createDeviceObjects();
        const Resource* r = findResource("fonts/DejaVuSansMono.ttf");
        if (!r || !text->ready) return false;
        // The font is read from the embedded resource in memory. The cast only satisfies the
        // parameter's type.
        text->fontId = fontAddFontMemSdf(text->atlas, "font", const_cast<uint8_t*>(r->data), int(r->size), 0, 0,
                                         FontSdfSettings{1, 127, 10, 8.0f});
        for (int i = 0; i < 30; ++i)
            std::snprintf(rows[i], sizeof(rows[i]), "Indicator %02d   %8.1f km/h", i, 1234.5 + i * 7.25);
        return text->fontId >= 0;
    }
    void tearDownText() {
        // Device objects go before the atlas, and both before the derived struct deletes its
        // vector context.
        text->releaseDeviceObjects();
        fontDeleteContext(text->atlas);
    }
    void draw() {
        vg::beginFrame(vg, 1920, 1080, 1.0f);
        for (int g = 0; g < 3; ++g) {
            // The boxes start at x = 20, 420 and 820 and are 360 wide, which leaves gaps of 40.
            // Ten rows of 22 and a margin of 12 make the height 232, so they reach from y = 40 to
            // 272.
            float x = 20.0f + g * 400.0f, y = 40.0f, w = 360.0f, h = 10 * 22.0f + 12.0f;
            vg::beginPath(vg);
            vg::rect(vg, x, y, w, h);
            vg::fillColor(vg, vg::colorRgba(20, 20, 20, 160));
            vg::fill(vg);
            vg::beginPath(vg);
            vg::moveTo(vg, x, y);
            vg::lineTo(vg, x + w, y);
            vg::lineTo(vg, x + w, y + h);
            vg::lineTo(vg, x, y + h);
            // The outline is closed by a line back to its first point, not by a close-path call.
            vg::lineTo(vg, x, y);
            vg::strokeColor(vg, vg::colorRgba(255, 200, 0, 255));
            vg::strokeWidth(vg, 2.0f);
            vg::stroke(vg);
        }
        vg::endFrame(vg);
        // The text state is set only after endFrame, so the vector engine's work for the frame is
        // finished before the text renderer takes over.
        text->setRenderState(1920, 1080);
        fontClearState(text->atlas);
        fontSetFont(text->atlas, text->fontId);
        fontSetSize(text->atlas, 18);
        fontSetSpacing(text->atlas, 1.0f);
        // The vertex and draw counts start from zero in each frame, so frames do not add up in the
        // arrays.
        text->vertexCount = 0;
        text->drawCount = 0;
        for (int g = 0; g < 3; ++g) {
            text->currentColor = fons::toVertexColor(0xffffffff);
            for (int i = 0; i < 10; ++i) {
                const char* row = rows[g * 10 + i];
                // Text starts 8 pixels inside its box, and the rows sit at y = 62, 84 and so on to
                // 260, all within the box's 40 to 272.
                text->addText(28.0f + g * 400.0f, 62.0f + i * 22.0f, std::strlen(row), row);
            }
            // One flush for each group, so the text goes out in three batches a frame.
            text->flush();
        }
    }
};

struct FrameGL : Frame {
    fons::FontRendererOGL renderer;

    bool setUp() {
        // The recording table goes in first, so that GL calls made while the context and the text
        // objects are created reach the recorder and need no real GL context.
        gl = glRecordingFunctions();
        vg = vg::createVectorContextGL3(vg::VECTOR_ANTIALIAS);
        return vg && setUpText(renderer);
    }
    void tearDown() {
        tearDownText();
        vg::deleteVectorContextGL3(vg);
        // Restored last, because releasing the text objects and the vector context still goes
        // through the recording table.
        gl = glSystemFunctions();
    }
};

// The software Direct3D 11 renderer: clear, the frame, present into memory.
struct FrameD3D11 : Frame {
    d3d11::Ref<d3d11::Device> device;
    d3d11::Ref<d3d11::DeviceContext> context;
    d3d11::Ref<d3d11::SwapChain> chain;
    d3d11::Ref<d3d11::RenderTargetView> rtv;
    d3d11::Ref<d3d11::Texture2D> depth;
    d3d11::Ref<d3d11::DepthStencilView> dsv;
    // Declared last and so destroyed first, while the device and context it was built with are
    // still held.
    std::unique_ptr<fons::FontRendererD3D11> renderer;

    bool setUp() {
        using namespace d3d11;
        if (failed(createDevice(nullptr, 0, &device, nullptr, &context))) return false;
        SwapChainDesc sd;
        sd.width = 1920;
        sd.height = 1080;
        Ref<Texture2D> back;
        if (failed(createSwapChain(device, sd, &chain)) || failed(chain->getBuffer(0, &back)) ||
            failed(device->createRenderTargetView(back, nullptr, &rtv)))
            return false;
        Texture2DDesc td;
        td.width = 1920;
        td.height = 1080;
        td.format = Format::D32_FLOAT_S8X24_UINT;
        td.bindFlags = BIND_DEPTH_STENCIL;
        if (failed(device->createTexture2D(td, nullptr, &depth)) ||
            failed(device->createDepthStencilView(depth, nullptr, &dsv)))
            return false;
        vg = vg::createVectorContextD3D11(device, vg::VECTOR_ANTIALIAS);
        renderer = std::make_unique<fons::FontRendererD3D11>(device, context);
        return vg && setUpText(*renderer);
    }
    void tearDown() {
        tearDownText();
        vg::deleteVectorContextD3D11(vg);
    }
    void drawAndPresent() {
        const float clear[4] = {0, 0, 0, 0};
        context->clearRenderTargetView(rtv, clear);
        // Only the stencil part is cleared; the flag leaves depth alone, so the 1.0 has no effect.
        context->clearDepthStencilView(dsv, d3d11::CLEAR_STENCIL, 1.0f, 0);
        context->omSetRenderTargets(1, &rtv, dsv);
        const d3d11::Viewport vp{0, 0, 1920, 1080, 0, 1};
        context->rsSetViewports(1, &vp);
        draw();
        chain->present(0, 0);
    }
};

template <class F, class Draw>
void measure(benchmark::State& state, F& f, Draw draw) {
    // These untimed draws leave the steady state for the loop, and a caller that counts its own
    // draws sees them too.
    for (int i = 0; i < 3; ++i) draw();  // glyphs rasterised, arrays grown
    allocations = 0;
    counting = true;
    long frames = 0;
    for (auto _ : state) {
        draw();
        ++frames;
    }
    counting = false;
    state.counters["allocs_per_frame"] = kCounts ? double(allocations.load()) / double(frames ? frames : 1) : -1.0;
    // The frame is torn down here, so a caller must not do it again or draw afterwards.
    f.tearDown();
}

void BM_OverlayFrame(benchmark::State& state) {
    FrameGL f;
    if (!f.setUp()) {
        state.SkipWithError("set-up failed");
        return;
    }
    // Taken before the warm-up draws. The lambda counts those frames as well, so 100 timed frames
    // give a divisor of 103.
    const uint64_t calls = glRecord().calls;
    long frames = 0;
    measure(state, f, [&] {
        f.draw();
        ++frames;
    });
    state.counters["gl_calls_per_frame"] = double(glRecord().calls - calls) / double(frames ? frames : 1);
}
BENCHMARK(BM_OverlayFrame)->Unit(benchmark::kMicrosecond);

// 1920 x 1080 through the software renderer, presented into a memory image.
void BM_OverlayFrameSoftwareD3D11(benchmark::State& state) {
    FrameD3D11 f;
    if (!f.setUp()) {
        state.SkipWithError("set-up failed");
        return;
    }
    measure(state, f, [&] { f.drawAndPresent(); });
}
// Process time is used so that work done on any other thread of the process is included.
BENCHMARK(BM_OverlayFrameSoftwareD3D11)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
