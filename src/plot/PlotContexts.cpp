#include "plot/PlotContexts.h"

#include <map>
#include <mutex>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>

#include "plot/PlotWindow.h"

namespace plotctx {
namespace {

// Filled on the main thread only; entries live for the whole run.
std::map<GLFWwindow*, ImGuiContext*> contexts;

template <class Fn>
void inWindowContext(GLFWwindow* window, Fn&& fn) {
    std::lock_guard<std::recursive_mutex> lock(plotMutex);
    ImGuiContext* saved = nullptr;
    auto it = contexts.find(window);
    if (it != contexts.end()) {
        saved = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(it->second);
    }
    fn();
    if (saved) ImGui::SetCurrentContext(saved);
    PlotWindow::requestFrames();
}

// Events the GUI back end does not take but that change what the window
// shows: they only ask for frames.
void onPointerMove(GLFWwindow*, double, double) { PlotWindow::requestFrames(); }
void onResize(GLFWwindow*, int, int) { PlotWindow::requestFrames(); }
void onWindowEvent(GLFWwindow*) { PlotWindow::requestFrames(); }
void onWindowState(GLFWwindow*, int) { PlotWindow::requestFrames(); }

}  // namespace

void registerWindow(GLFWwindow* window, ImGuiContext* context) {
    std::lock_guard<std::recursive_mutex> lock(plotMutex);
    contexts.emplace(window, context);
}

ImGuiContext* contextOf(GLFWwindow* window) {
    std::lock_guard<std::recursive_mutex> lock(plotMutex);
    auto it = contexts.find(window);
    return it == contexts.end() ? nullptr : it->second;
}

void unregisterWindow(GLFWwindow* window) {
    std::lock_guard<std::recursive_mutex> lock(plotMutex);
    contexts.erase(window);
}

void installCallbacks(GLFWwindow* window) {
    glfwSetKeyCallback(window, onKey);
    glfwSetCharCallback(window, onChar);
    glfwSetWindowFocusCallback(window, onFocus);
    glfwSetScrollCallback(window, onScroll);
    glfwSetMouseButtonCallback(window, onMouseButton);
    glfwSetCursorEnterCallback(window, onCursorEnter);
    glfwSetCursorPosCallback(window, onPointerMove);
    glfwSetWindowSizeCallback(window, onResize);
    glfwSetFramebufferSizeCallback(window, onResize);
    glfwSetWindowRefreshCallback(window, onWindowEvent);
    glfwSetWindowCloseCallback(window, onWindowEvent);
    glfwSetWindowIconifyCallback(window, onWindowState);
    glfwSetWindowMaximizeCallback(window, onWindowState);
}

void onKey(GLFWwindow* window, int key, int scancode, int action, int mods) {
    inWindowContext(window, [&] { ImGui_ImplGlfw_KeyCallback(window, key, scancode, action, mods); });
}

void onChar(GLFWwindow* window, unsigned int c) {
    inWindowContext(window, [&] { ImGui_ImplGlfw_CharCallback(window, c); });
}

void onFocus(GLFWwindow* window, int focused) {
    inWindowContext(window, [&] { ImGui_ImplGlfw_WindowFocusCallback(window, focused); });
}

void onScroll(GLFWwindow* window, double dx, double dy) {
    inWindowContext(window, [&] { ImGui_ImplGlfw_ScrollCallback(window, dx, dy); });
}

void onMouseButton(GLFWwindow* window, int button, int action, int mods) {
    inWindowContext(window, [&] { ImGui_ImplGlfw_MouseButtonCallback(window, button, action, mods); });
}

void onCursorEnter(GLFWwindow* window, int entered) {
    inWindowContext(window, [&] { ImGui_ImplGlfw_CursorEnterCallback(window, entered); });
}

}  // namespace plotctx
