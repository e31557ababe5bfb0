// Events of a registered window reach that window's GUI context, whatever
// context is current, and the current one is left as it was.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <thread>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>

#include "plot/PlotContexts.h"

namespace {

// One window and two contexts: own is registered first and has the GLFW backend, other is merely
// current when the events come. A character sent to the current context instead of the window's
// would show up in other's queue.
TEST(PlotContexts, EventsGoToTheWindowsOwnContext) {
    const char* display = std::getenv("DISPLAY");
    // The order of the tests matters: without a DISPLAY, glfwInit is not even called and the test
    // is skipped.
    if (!display || !*display || !glfwInit()) GTEST_SKIP() << "needs a display";
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    GLFWwindow* window = glfwCreateWindow(200, 100, "contexts", nullptr, nullptr);
    ASSERT_NE(window, nullptr);

    ImGuiContext* own = ImGui::CreateContext();
    ImGui::SetCurrentContext(own);
    // The backend attaches to the current context, so own has to be current here. With false it
    // installs no GLFW callbacks, and the events are the direct calls below.
    ImGui_ImplGlfw_InitForOther(window, false);
    plotctx::registerWindow(window, own);
    // CreateContext makes the new context current only when there was none, so own is still
    // current after this line.
    ImGuiContext* other = ImGui::CreateContext();
    plotctx::registerWindow(window, other);
    EXPECT_EQ(plotctx::contextOf(window), own) << "the first registration stays";

    ImGui::SetCurrentContext(other);
    plotctx::onChar(window, 'x');
    plotctx::onScroll(window, 0.0, 2.0);
    EXPECT_EQ(ImGui::GetCurrentContext(), other);
    EXPECT_EQ(ImGui::GetIO().InputQueueCharacters.Size, 0);
    ImGui::SetCurrentContext(own);
    // An assertion, because the next line indexes the queue and an empty one has no element 0.
    ASSERT_EQ(ImGui::GetIO().InputQueueCharacters.Size, 1);
    EXPECT_EQ(ImGui::GetIO().InputQueueCharacters[0], 'x');
    EXPECT_EQ(ImGui::GetIO().MouseWheel, 2.0f);

    ImGui::SetCurrentContext(nullptr);
    plotctx::onChar(window, 'y');
    EXPECT_EQ(ImGui::GetCurrentContext(), own) << "with none current, the window's stays";

    // Shutdown works on the current context. That is own, left current by the onChar call above.
    ImGui_ImplGlfw_Shutdown();
    plotctx::unregisterWindow(window);
    EXPECT_EQ(plotctx::contextOf(window), nullptr);
    ImGui::DestroyContext(other);
    ImGui::DestroyContext(own);
    glfwDestroyWindow(window);
}

}  // namespace

namespace {

// A frame starts from what the window's events told, on any thread: sizes,
// pointer, a click shorter than a frame, focus, close and minimise.
TEST(PlotContexts, AFrameStartsFromTheRecordedEvents) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display || !glfwInit()) GTEST_SKIP() << "needs a display";
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    GLFWwindow* window = glfwCreateWindow(200, 100, "frames", nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    ImGuiContext* context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    plotctx::registerWindow(window, context);
    plotctx::readWindowState(window);
    plotctx::WindowInput in;
    ASSERT_TRUE(plotctx::inputOf(window, in));
    EXPECT_EQ(in.width, 200);
    EXPECT_EQ(in.height, 100);
    EXPECT_FALSE(in.closeRequested);

    plotctx::onWindowSize(window, 640, 480);
    // 1280 framebuffer pixels over 640 window units give the scale of 2 that the first frame is
    // checked for.
    plotctx::onFramebufferSize(window, 1280, 960);
    plotctx::onCursorEnter(window, 1);
    plotctx::onCursorPos(window, 12.0, 34.0);
    plotctx::onMouseButton(window, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    // The release comes before any frame has run, so the button is already up when the first frame
    // starts. That frame must still report it down, and the second one up.
    plotctx::onMouseButton(window, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
    bool frameSeen[3] = {};
    std::thread render([&] {
        // Depending on how ImGui is built, the current context may be kept per thread, so the
        // thread sets it for itself.
        ImGui::SetCurrentContext(context);
        plotctx::newFrame(window);
        const ImGuiIO& io = ImGui::GetIO();
        frameSeen[0] = io.DisplaySize.x == 640.0f && io.DisplaySize.y == 480.0f && io.DisplayFramebufferScale.x == 2.0f;
        frameSeen[1] = io.MousePos.x == 12.0f && io.MousePos.y == 34.0f && io.MouseDown[0];
        plotctx::newFrame(window);
        frameSeen[2] = !io.MouseDown[0] && io.DeltaTime > 0.0f;
    });
    // The results are read only after the join, which makes the thread's writes visible here.
    render.join();
    EXPECT_TRUE(frameSeen[0]) << "sizes";
    EXPECT_TRUE(frameSeen[1]) << "the click shorter than a frame is seen once";
    EXPECT_TRUE(frameSeen[2]) << "and then released";

    plotctx::onCursorEnter(window, 0);
    plotctx::onClose(window);
    plotctx::onIconify(window, 1);
    ASSERT_TRUE(plotctx::inputOf(window, in));
    EXPECT_TRUE(in.closeRequested);
    EXPECT_TRUE(in.iconified);
    plotctx::clearCloseRequest(window);
    // The struct is filled by each call and does not follow the window, so it is read again after
    // the request is cleared.
    ASSERT_TRUE(plotctx::inputOf(window, in));
    EXPECT_FALSE(in.closeRequested);
    ImGui::SetCurrentContext(context);
    plotctx::newFrame(window);
    // ImGui's mark for no mouse position is -FLT_MAX, not the last place of 12, 34.
    EXPECT_EQ(ImGui::GetIO().MousePos.x, -FLT_MAX) << "the pointer left";

    plotctx::unregisterWindow(window);
    EXPECT_FALSE(plotctx::inputOf(window, in));
    ImGui::DestroyContext(context);
    glfwDestroyWindow(window);
}

}  // namespace
