/*
 * Carries input from GLFW windows to ImGui and pointer shapes back, with one entry per window
 * guarded by plotMutex. Callbacks either store a change in the entry or pass the event to ImGui's
 * GLFW backend in the window's context, then ask for frames; newFrame copies the stored state into
 * ImGuiIO. In the other direction wantCursor notes the shape a frame asks for and applyCursor sets
 * it on the window. Overloads taking PlotHeld expect the mutex to be held already, while the plain
 * ones lock it and must not be called under it.
 */
#include "plot/PlotContexts.h"

#include <cfloat>
#include <map>
#include <mutex>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>

#include "core/Util.h"
#include "plot/PlotWindow.h"

namespace plotctx {
namespace {

// Owns the cursors, which unregisterWindow destroys, but not the context, which it leaves alone.
struct Entry {
    ImGuiContext* context = nullptr;
    WindowInput input;
    // Zero means that no frame has been drawn yet.
    double lastFrameTime = 0.0;
    // Pointer shapes: asked for by the last frame, and given to the window.
    int wantedCursor = ImGuiMouseCursor_Arrow;
    // What the window was last given, so GLFW is called on a change and not on each frame.
    int appliedCursor = ImGuiMouseCursor_Arrow;
    GLFWcursor* cursors[ImGuiMouseCursor_COUNT] = {};
};

// Filled on the main thread only; entries live until their window goes.
std::map<GLFWwindow*, Entry> entries;

// Needs plotMutex for as long as the result is used. Adding windows does not move a map's entries,
// but unregistering the window ends its entry.
Entry* find(GLFWwindow* window) {
    auto it = entries.find(window);
    return it == entries.end() ? nullptr : &it->second;
}

template <class Fn>
void inWindowContext(GLFWwindow* window, Fn&& fn) {
    // The lock covers the switch of the current context as well, so a frame drawn under plotMutex
    // does not find another window's context in its place.
    std::lock_guard lock(plotMutex);
    ImGuiContext* saved = nullptr;
    if (Entry* e = find(window)) {
        saved = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(e->context);
    }
    fn();
    if (saved) ImGui::SetCurrentContext(saved);
    PlotWindow::requestFrames();
}

// Records a change of the window's state and asks for frames.
template <class Fn>
void record(GLFWwindow* window, Fn&& fn) {
    {
        std::lock_guard lock(plotMutex);
        if (Entry* e = find(window)) fn(e->input);
    }
    PlotWindow::requestFrames();
}

void onRefresh(GLFWwindow*) { PlotWindow::requestFrames(); }
void onMaximize(GLFWwindow*, int) { PlotWindow::requestFrames(); }

// The shapes this version of the library has; the rest show the arrow.
int standardShape(int imguiCursor) {
    switch (imguiCursor) {
    case ImGuiMouseCursor_TextInput: return GLFW_IBEAM_CURSOR;
    case ImGuiMouseCursor_ResizeNS: return GLFW_VRESIZE_CURSOR;
    case ImGuiMouseCursor_ResizeEW: return GLFW_HRESIZE_CURSOR;
    case ImGuiMouseCursor_Hand: return GLFW_HAND_CURSOR;
    default: return GLFW_ARROW_CURSOR;
    }
}

}  // namespace

void registerWindow(GLFWwindow* window, ImGuiContext* context) {
    const Hold<LockRank::Plot> hold(plotMutex);
    registerWindow(hold, window, context);
}

void registerWindow(PlotHeld, GLFWwindow* window, ImGuiContext* context) {
    // A second registration is ignored and the first context stays.
    if (find(window)) return;
    entries[window].context = context;
}

ImGuiContext* contextOf(GLFWwindow* window) {
    std::lock_guard lock(plotMutex);
    const Entry* e = find(window);
    return e ? e->context : nullptr;
}

void unregisterWindow(GLFWwindow* window) {
    const Hold<LockRank::Plot> hold(plotMutex);
    unregisterWindow(hold, window);
}

void unregisterWindow(PlotHeld, GLFWwindow* window) {
    if (Entry* e = find(window)) {
        // Erasing the entry drops just the pointers, so the cursors are destroyed first, while
        // GLFW is still running.
        for (GLFWcursor* c : e->cursors)
            if (c) glfwDestroyCursor(c);
    }
    entries.erase(window);
}

// GLFW keeps one callback of each kind per window. These replace earlier ones, and callbacks
// installed later by the ImGui backend would cut this state off.
void installCallbacks(GLFWwindow* window) {
    glfwSetKeyCallback(window, onKey);
    glfwSetCharCallback(window, onChar);
    glfwSetWindowFocusCallback(window, onFocus);
    glfwSetScrollCallback(window, onScroll);
    glfwSetMouseButtonCallback(window, onMouseButton);
    glfwSetCursorEnterCallback(window, onCursorEnter);
    glfwSetCursorPosCallback(window, onCursorPos);
    glfwSetWindowSizeCallback(window, onWindowSize);
    glfwSetFramebufferSizeCallback(window, onFramebufferSize);
    glfwSetWindowRefreshCallback(window, onRefresh);
    glfwSetWindowCloseCallback(window, onClose);
    glfwSetWindowIconifyCallback(window, onIconify);
    glfwSetWindowMaximizeCallback(window, onMaximize);
}

// Callbacks report changes, not the state a window starts with, so it is asked for here. The
// window must be registered first, or record drops the result.
void readWindowState(GLFWwindow* window) {
    WindowInput in;
    glfwGetWindowSize(window, &in.width, &in.height);
    glfwGetFramebufferSize(window, &in.framebufferWidth, &in.framebufferHeight);
    glfwGetCursorPos(window, &in.cursorX, &in.cursorY);
    in.cursorInside = glfwGetWindowAttrib(window, GLFW_HOVERED) != 0;
    in.focused = glfwGetWindowAttrib(window, GLFW_FOCUSED) != 0;
    in.iconified = glfwGetWindowAttrib(window, GLFW_ICONIFIED) != 0;
    in.closeRequested = glfwWindowShouldClose(window) != 0;
    for (int i = 0; i < 5; ++i) in.buttonDown[i] = glfwGetMouseButton(window, i) == GLFW_PRESS;
    record(window, [&](WindowInput& input) { input = in; });
}

bool inputOf(GLFWwindow* window, WindowInput& out) {
    const Hold<LockRank::Plot> hold(plotMutex);
    return inputOf(hold, window, out);
}

bool inputOf(PlotHeld, GLFWwindow* window, WindowInput& out) {
    const Entry* e = find(window);
    // For an unknown window out keeps its old content and the result is false.
    if (e) out = e->input;
    return e != nullptr;
}

void clearCloseRequest(GLFWwindow* window) {
    record(window, [](WindowInput& input) { input.closeRequested = false; });
}

void newFrame(GLFWwindow* window) {
    const Hold<LockRank::Plot> hold(plotMutex);
    newFrame(hold, window);
}

void newFrame(PlotHeld, GLFWwindow* window) {
    Entry* e = find(window);
    if (!e) return;
    WindowInput& in = e->input;
    // GetIO belongs to the current context, so the caller must have made the window's context
    // current.
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(in.width), static_cast<float>(in.height));
    // A minimised window can have size 0; the old scale then stays and nothing is divided by zero.
    // A framebuffer 2560 wide on a window 1280 wide gives 2.
    if (in.width > 0 && in.height > 0)
        io.DisplayFramebufferScale = ImVec2(static_cast<float>(in.framebufferWidth) / static_cast<float>(in.width),
                                            static_cast<float>(in.framebufferHeight) / static_cast<float>(in.height));
    const double now = Util::getTimeSeconds();
    const float dt = e->lastFrameTime > 0.0 ? static_cast<float>(now - e->lastFrameTime) : 1.0f / 60.0f;
    e->lastFrameTime = now;
    // ImGui needs a positive time step, so a clock that stood still or went back counts as 1e-5
    // seconds.
    io.DeltaTime = dt > 1e-5f ? dt : 1e-5f;
    for (int i = 0; i < 5; ++i) {
        // A press and release between two frames leaves buttonDown false, but buttonPressed still
        // gives one frame with the button down. It is then cleared, and the next frame sees the
        // release.
        io.MouseDown[i] = in.buttonPressed[i] || in.buttonDown[i];
        in.buttonPressed[i] = false;
    }
    // With focus the position counts outside the window too, so a drag may cross the edge.
    // Otherwise -FLT_MAX tells ImGui that there is no mouse.
    io.MousePos = in.cursorInside || in.focused
                      ? ImVec2(static_cast<float>(in.cursorX), static_cast<float>(in.cursorY))
                      : ImVec2(-FLT_MAX, -FLT_MAX);
}

bool wantCursor(GLFWwindow* window, int imguiCursor) {
    const Hold<LockRank::Plot> hold(plotMutex);
    return wantCursor(hold, window, imguiCursor);
}

bool wantCursor(PlotHeld, GLFWwindow* window, int imguiCursor) {
    Entry* e = find(window);
    if (!e) return false;
    e->wantedCursor = imguiCursor;
    // True tells the caller that applyCursor has something to do. Asking for a hand and then for
    // the arrow again before it ran gives false.
    return e->wantedCursor != e->appliedCursor;
}

void applyCursor(GLFWwindow* window) {
    const Hold<LockRank::Plot> hold(plotMutex);
    applyCursor(hold, window);
}

void applyCursor(PlotHeld, GLFWwindow* window) {
    Entry* e = find(window);
    if (!e || e->wantedCursor == e->appliedCursor) return;
    const int wanted = e->wantedCursor;
    e->appliedCursor = wanted;
    // ImGui's "no cursor" is -1, which must not reach the array index below; it hides the pointer.
    if (wanted < 0 || wanted >= ImGuiMouseCursor_COUNT) {
        glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_HIDDEN);
        return;
    }
    GLFWcursor*& cursor = e->cursors[wanted];
    // Made at first use and kept for later. If creation fails, GLFW takes the null as its default
    // arrow.
    if (!cursor) cursor = glfwCreateStandardCursor(standardShape(wanted));
    glfwSetCursor(window, cursor);
    // Brings the pointer back after an earlier frame has hidden it.
    glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
}

void onKey(GLFWwindow* window, int key, int scancode, int action, int mods) {
    inWindowContext(window, [&] { ImGui_ImplGlfw_KeyCallback(window, key, scancode, action, mods); });
}

void onChar(GLFWwindow* window, unsigned int c) {
    inWindowContext(window, [&] { ImGui_ImplGlfw_CharCallback(window, c); });
}

void onFocus(GLFWwindow* window, int focused) {
    // The three steps lock one after another and not nested; focusChanged is called after both
    // locks are released.
    record(window, [&](WindowInput& input) { input.focused = focused != 0; });
    inWindowContext(window, [&] { ImGui_ImplGlfw_WindowFocusCallback(window, focused); });
    PlotWindow::focusChanged(focused != 0);
}

void onScroll(GLFWwindow* window, double dx, double dy) {
    inWindowContext(window, [&] { ImGui_ImplGlfw_ScrollCallback(window, dx, dy); });
}

void onMouseButton(GLFWwindow* window, int button, int action, int) {
    // The button arrays have five places, and further mouse buttons are ignored.
    if (button < 0 || button >= 5) return;
    record(window, [&](WindowInput& input) {
        input.buttonDown[button] = action == GLFW_PRESS;
        // A release does not clear this; newFrame does, once a frame has seen the press.
        if (action == GLFW_PRESS) input.buttonPressed[button] = true;
    });
}

void onCursorEnter(GLFWwindow* window, int entered) {
    record(window, [&](WindowInput& input) { input.cursorInside = entered != 0; });
}

void onCursorPos(GLFWwindow* window, double x, double y) {
    // Moves between two frames overwrite each other, so a frame sees the latest position.
    record(window, [&](WindowInput& input) {
        input.cursorX = x;
        input.cursorY = y;
    });
}

void onWindowSize(GLFWwindow* window, int width, int height) {
    record(window, [&](WindowInput& input) {
        input.width = width;
        input.height = height;
    });
}

void onFramebufferSize(GLFWwindow* window, int width, int height) {
    record(window, [&](WindowInput& input) {
        input.framebufferWidth = width;
        input.framebufferHeight = height;
    });
}

void onClose(GLFWwindow* window) {
    // The window is not closed here; the request waits in the entry for whoever reads inputOf,
    // until clearCloseRequest.
    record(window, [](WindowInput& input) { input.closeRequested = true; });
}

void onIconify(GLFWwindow* window, int iconified) {
    record(window, [&](WindowInput& input) { input.iconified = iconified != 0; });
}

}  // namespace plotctx
