// Events of a registered window reach that window's GUI context, whatever
// context is current, and the current one is left as it was.
#include <gtest/gtest.h>

#include <cstdlib>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>

#include "plot/PlotContexts.h"

namespace {

TEST(PlotContexts, EventsGoToTheWindowsOwnContext) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display || !glfwInit()) GTEST_SKIP() << "needs a display";
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    GLFWwindow* window = glfwCreateWindow(200, 100, "contexts", nullptr, nullptr);
    ASSERT_NE(window, nullptr);

    ImGuiContext* own = ImGui::CreateContext();
    ImGui::SetCurrentContext(own);
    ImGui_ImplGlfw_InitForOther(window, false);
    plotctx::registerWindow(window, own);
    ImGuiContext* other = ImGui::CreateContext();
    plotctx::registerWindow(window, other);
    EXPECT_EQ(plotctx::contextOf(window), own) << "the first registration stays";

    ImGui::SetCurrentContext(other);
    plotctx::onChar(window, 'x');
    plotctx::onScroll(window, 0.0, 2.0);
    EXPECT_EQ(ImGui::GetCurrentContext(), other);
    EXPECT_EQ(ImGui::GetIO().InputQueueCharacters.Size, 0);
    ImGui::SetCurrentContext(own);
    ASSERT_EQ(ImGui::GetIO().InputQueueCharacters.Size, 1);
    EXPECT_EQ(ImGui::GetIO().InputQueueCharacters[0], 'x');
    EXPECT_EQ(ImGui::GetIO().MouseWheel, 2.0f);

    ImGui::SetCurrentContext(nullptr);
    plotctx::onChar(window, 'y');
    EXPECT_EQ(ImGui::GetCurrentContext(), own) << "with none current, the window's stays";

    ImGui_ImplGlfw_Shutdown();
    plotctx::unregisterWindow(window);
    EXPECT_EQ(plotctx::contextOf(window), nullptr);
    ImGui::DestroyContext(other);
    ImGui::DestroyContext(own);
    glfwDestroyWindow(window);
}

}  // namespace
