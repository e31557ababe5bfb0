// Chart window costs: reading a large benchmark CSV log, and one chart frame
// of five long series drawn with OpenGL (needs a display; llvmpipe under Xvfb).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include "plot/Chart.h"
#include "plot/LogData.h"

namespace {

// 100,000 rows of 20 columns in the benchmark logger's own form.
const std::string& csvFile() {
    // The static path makes this write the file once per process, on the first call; later calls
    // return at once. An existing file of that name is overwritten.
    static std::string path;
    if (!path.empty()) return path;
    path = (std::filesystem::temp_directory_path() / "vorka-bench-100k.csv").string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    // A UTF-8 byte order mark comes first, and the time header is quoted because it contains a
    // comma.
    std::fputs("\xEF\xBB\xBF\"Time, s\",", f);
    // Column 0 is the time, so c starts at 1 and gives 19 value columns; the last, c = 19, ends
    // the line instead of adding a comma.
    for (int c = 1; c < 20; ++c) std::fprintf(f, "Value %d%s", c, c + 1 < 20 ? "," : "\r\n");
    for (int r = 0; r < 100000; ++r) {
        std::fprintf(f, "%.1f,", r * 0.1);
        // The factor c gives each column its own range: column 19 stays within -1900 to 1900, and
        // column 1 of row 0 is sin(1) * 100 = 84.15.
        for (int c = 1; c < 20; ++c) std::fprintf(f, "%.2f%s", std::sin(r * 0.01 + c) * 100.0 * c, c + 1 < 20 ? "," : "\r\n");
    }
    std::fclose(f);
    return path;
}

void BM_ReadCsv100kRows20Columns(benchmark::State& state) {
    // The file is made here, before the loop, so writing it is not timed.
    const std::string& path = csvFile();
    for (auto _ : state) {
        LogData data;
        if (!data.loadCSV(path)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(data.columns.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_ReadCsv100kRows20Columns)->Unit(benchmark::kMillisecond);

// Opens a hidden OpenGL 3.3 core window and sets up ImGui on it. ok turns true only at the end of
// the constructor, so a caller must test it before drawing.
struct GlWindow {
    GLFWwindow* window = nullptr;
    bool ok = false;
    GlWindow() {
        if (!glfwInit()) return;
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        window = glfwCreateWindow(1280, 720, "bench", nullptr, nullptr);
        if (!window) return;
        glfwMakeContextCurrent(window);
        ImGui::CreateContext();
        // Without a file name ImGui neither loads nor saves its layout, so one run does not affect
        // the next.
        ImGui::GetIO().IniFilename = nullptr;
        ImGui_ImplGlfw_InitForOpenGL(window, false);
        ImGui_ImplOpenGL3_Init("#version 150");
        ok = true;
    }
};

// One frame of the chart with five series of state.range(0) points each.
void BM_ChartFrameFiveSeries(benchmark::State& state) {
    // Built on the first call and reused for each point count.
    static GlWindow gl;
    if (!gl.ok) {
        state.SkipWithError("no display");
        return;
    }
    const int n = static_cast<int>(state.range(0));
    std::vector<float> xs(static_cast<size_t>(n));
    std::vector<std::vector<float>> ys(5, std::vector<float>(static_cast<size_t>(n)));
    for (int i = 0; i < n; ++i) {
        xs[static_cast<size_t>(i)] = static_cast<float>(i) * 0.1f;
        for (int s = 0; s < 5; ++s)
            ys[static_cast<size_t>(s)][static_cast<size_t>(i)] = std::sin(i * 0.001f * (s + 1)) * 100.0f + std::sin(i * 0.37f) * 5.0f;
    }
    const char* labels[] = {"a##0", "b##1", "c##2", "d##3", "e##4"};
    int vertices = 0;
    for (auto _ : state) {
        ImGui_ImplGlfw_NewFrame();
        ImGui_ImplOpenGL3_NewFrame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration);
        // Both calls apply to the next plot, so they must come before beginPlot.
        chart::setNextAxisToFit(chart::AxisX);
        chart::setNextAxisToFit(chart::AxisY);
        if (chart::beginPlot("##bench", ImVec2(0, 0), 0)) {
            for (int s = 0; s < 5; ++s)
                chart::plotLine(labels[s], xs.data(), ys[static_cast<size_t>(s)].data(), n, chart::colormapColor(0, s));
            chart::endPlot();
        }
        ImGui::End();
        ImGui::Render();
        glViewport(0, 0, 1280, 720);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        // Waits until drawing is done, so the rasteriser's work falls within the iteration. No
        // buffers are swapped, so the display's refresh rate does not limit the loop.
        glFinish();
        vertices = ImGui::GetDrawData()->TotalVtxCount;
    }
    state.counters["points"] = 5.0 * n;
    state.counters["vertices"] = vertices;
}
BENCHMARK(BM_ChartFrameFiveSeries)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
