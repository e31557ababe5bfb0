// Cost of one frame of the own overlay window: 3 boxed groups of 10
// indicators at 1920x1080, drawn through OpenGL 3.3 (Mesa llvmpipe without a
// GPU) into an offscreen target and finished, so the rasteriser's threads
// count too (process CPU time). Frames whose value texts stay the same and
// frames where every value changes, each drawn unconditionally (reference)
// and through the window's gate that skips a frame equal to the last one
// shown; allocations per steady frame (target 0).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "AllocationCount.h"
#include "OverlayGroups.h"
#include "overlay/OSD.h"
#include "overlay/OverlayPage.h"
#include "overlay/OverlayRender.h"
#include "overlay/vecgfx/VectorGL3.h"
#include "platform/EglOffscreen.h"
#include "platform/GL.h"
#include "indicators/IndicatorSet.h"
#include "indicators/IndicatorSetOwner.h"

namespace {

constexpr int kW = 1920, kH = 1080;
EglOffscreen target;
OSD::Painter painter;

bool setUp() {
    static bool ready = false;
    if (ready) return true;
    if (!target.create(kW, kH)) return false;
    bench::setUpOverlayGroups(600);
    for (Groups::Group& group : indicatorSet().osdGroups) {
        group.x += 40;
        group.frame = 1;
        group.color = 4;
    }
    painter.surfaceWidth = kW;
    painter.surfaceHeight = kH;
    painter.vectorContext = vg::createVectorContextGL3(vg::VECTOR_ANTIALIAS);
    painter.textRenderer = std::make_unique<fons::FontRendererOGL>();
    painter.textRenderer->ready = painter.textRenderer->createDeviceObjects();
    painter.loadFonts("Default");
    if (!painter.vectorContext || !painter.textRenderer->ready) return false;
    ready = true;
    return true;
}

// Like the window: the page is composed once a frame, and the stencil is
// cleared with the first frame only.
void frame(bool gated) {
    static bool first = true;
    const OSD::Page* page = OSD::composeFrame();
    if (gated && !painter.frameChanged(page ? *page : OSD::latestFrame(OSD::Wording::Live), false)) return;
    gl.ClearColor(0, 0, 0, 0);
    gl.Clear(first ? GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT : GL_COLOR_BUFFER_BIT);
    first = false;
    painter.paint(page);
    gl.Finish();
}

void changeValues(int step) {
    for (auto& [id, ind] : indicatorSet().liveIndicators)
        std::snprintf(indicatorset::live(id).rt->texts[0].text, 16, "%d", 1000 + int(id) * 7 + step);
}

void run(benchmark::State& state, bool changing, bool gated) {
    if (!setUp()) {
        state.SkipWithError("EGL surfaceless OpenGL 3.3 is needed");
        return;
    }
    // Warm-up: glyphs of every digit in the atlas, buffers sized.
    for (int i = 0; i < 10; ++i) {
        changeValues(i);
        frame(false);
    }
    const size_t before = bench::allocations.load();
    int step = 0;
    for (auto _ : state) {
        if (changing) changeValues(++step);
        frame(gated);
    }
    state.counters["allocs/frame"] =
        benchmark::Counter(double(bench::allocations.load() - before) / double(state.iterations()));
}

void BM_OverlayWindowFrameSameText(benchmark::State& state) { run(state, false, false); }
void BM_OverlayWindowFrameChangedText(benchmark::State& state) { run(state, true, false); }
void BM_OverlayWindowFrameSameTextGated(benchmark::State& state) { run(state, false, true); }
void BM_OverlayWindowFrameChangedTextGated(benchmark::State& state) { run(state, true, true); }

BENCHMARK(BM_OverlayWindowFrameSameText)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OverlayWindowFrameChangedText)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OverlayWindowFrameSameTextGated)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OverlayWindowFrameChangedTextGated)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

void tearDown() {
    painter.releaseTextRenderer();
    if (painter.vectorContext) vg::deleteVectorContextGL3(painter.vectorContext);
    painter.vectorContext = nullptr;
    target.destroy();
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    tearDown();
    benchmark::Shutdown();
    return 0;
}
