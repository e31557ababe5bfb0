// CPU cost of one overlay-sized frame through the vector engine and the text
// renderer: 3 group boxes (background and outline) and 30 rows of outlined
// text at 1920 x 1080. The GL calls are recorded, not executed. Allocations
// per steady frame are counted (malloc family and operator new; not in
// sanitizer builds, which own the allocator).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/Resources.h"
#include "overlay/FontRenderer.h"
#include "overlay/vecgfx/VectorGL3.h"
#include "platform/GLRecorder.h"

namespace {
std::atomic<long> allocations{0};
std::atomic<bool> counting{false};
}  // namespace

#if !defined(__SANITIZE_ADDRESS__)
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* malloc(size_t n) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t s) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, s);
}
void* realloc(void* p, size_t n) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}
void free(void* p) { __libc_free(p); }
}
constexpr bool kCounts = true;
#else
constexpr bool kCounts = false;
#endif

namespace {

struct Frame {
    vg::VectorContext* vg = nullptr;
    fons::FontRendererOGL text;
    char rows[30][48];

    bool setUp() {
        gl = glRecordingFunctions();
        vg = vg::createVectorContextGL3(vg::VECTOR_ANTIALIAS);
        if (!vg) return false;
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
        for (int i = 0; i < 30; ++i)
            std::snprintf(rows[i], sizeof(rows[i]), "Indicator %02d   %8.1f km/h", i, 1234.5 + i * 7.25);
        return text.fontId >= 0;
    }
    void tearDown() {
        text.releaseDeviceObjects();
        fontDeleteContext(text.atlas);
        vg::deleteVectorContextGL3(vg);
        gl = glSystemFunctions();
    }
    void draw() {
        vg::beginFrame(vg, 1920, 1080, 1.0f);
        for (int g = 0; g < 3; ++g) {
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
            vg::lineTo(vg, x, y);
            vg::strokeColor(vg, vg::colorRgba(255, 200, 0, 255));
            vg::strokeWidth(vg, 2.0f);
            vg::stroke(vg);
        }
        vg::endFrame(vg);
        text.setRenderState(1920, 1080);
        fontClearState(text.atlas);
        fontSetFont(text.atlas, text.fontId);
        fontSetSize(text.atlas, 18);
        fontSetSpacing(text.atlas, 1.0f);
        text.vertexCount = 0;
        text.drawCount = 0;
        for (int g = 0; g < 3; ++g) {
            text.currentColor = fons::toVertexColor(0xffffffff);
            for (int i = 0; i < 10; ++i) {
                const char* row = rows[g * 10 + i];
                text.addText(28.0f + g * 400.0f, 62.0f + i * 22.0f, std::strlen(row), row);
            }
            text.flush();
        }
    }
};

void BM_OverlayFrame(benchmark::State& state) {
    Frame f;
    if (!f.setUp()) {
        state.SkipWithError("set-up failed");
        return;
    }
    for (int i = 0; i < 3; ++i) f.draw();  // glyphs rasterised, arrays grown
    allocations = 0;
    counting = true;
    uint64_t calls = glRecord().calls;
    long frames = 0;
    for (auto _ : state) {
        f.draw();
        ++frames;
    }
    counting = false;
    state.counters["gl_calls_per_frame"] = double(glRecord().calls - calls) / double(frames ? frames : 1);
    state.counters["allocs_per_frame"] = kCounts ? double(allocations.load()) / double(frames ? frames : 1) : -1.0;
    f.tearDown();
}
BENCHMARK(BM_OverlayFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
