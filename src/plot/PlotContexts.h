#pragma once
// One Dear ImGui context per GLFW window: the input callbacks installed on a
// registered window make its context current, hand the event to the GLFW
// back end and then make the previous context current again (when there
// was one). Callbacks run on the thread that pumps window events (the main
// thread) and take plotMutex, which the render thread holds for each frame.
//
// The windowing library is called on the main thread only: the callbacks
// also record what a frame needs of the window (sizes, pointer, buttons,
// focus, close and minimise), and the render thread starts its frames from
// that record instead of asking the library.
#include "core/Lock.h"

struct GLFWwindow;
struct ImGuiContext;

namespace plotctx {

// What the window's events told; written on the main thread, read by frames.
struct WindowInput {
    int width = 0, height = 0;
    int framebufferWidth = 0, framebufferHeight = 0;
    double cursorX = 0.0, cursorY = 0.0;
    bool cursorInside = false;
    bool focused = false;
    bool iconified = false;
    bool closeRequested = false;
    bool buttonDown[5] = {};
    // Pressed since the last frame: a click shorter than a frame still counts.
    bool buttonPressed[5] = {};
};

// Each function that takes plotMutex has a form for callers that hold it.
using PlotHeld = Held<LockRank::Plot>;

// Records the window's context; a window already recorded keeps its first.
void registerWindow(GLFWwindow* window, ImGuiContext* context);
void registerWindow(PlotHeld, GLFWwindow* window, ImGuiContext* context);
ImGuiContext* contextOf(GLFWwindow* window);
// Forgets a window that is being destroyed (its address may come back).
void unregisterWindow(GLFWwindow* window);
void unregisterWindow(PlotHeld, GLFWwindow* window);
// Installs the callbacks below on the window.
void installCallbacks(GLFWwindow* window);

// Main thread: reads the window's present state into its record (after it
// is made or shown, before events tell of changes).
void readWindowState(GLFWwindow* window);
// A copy of the record; false for a window not registered.
bool inputOf(GLFWwindow* window, WindowInput& out);
bool inputOf(PlotHeld, GLFWwindow* window, WindowInput& out);
// Main thread: a new close request is waited for (the window is shown again).
void clearCloseRequest(GLFWwindow* window);

// Render thread, the window's context current and plotMutex held: the
// frame's display size, time step, pointer and buttons, from the record.
void newFrame(GLFWwindow* window);
void newFrame(PlotHeld, GLFWwindow* window);

// Render thread: the pointer shape the last frame asked for (an ImGui
// cursor). True when it differs from the one the window has, so the main
// thread must apply it.
bool wantCursor(GLFWwindow* window, int imguiCursor);
bool wantCursor(PlotHeld, GLFWwindow* window, int imguiCursor);
// Main thread: gives the window the pointer shape asked for.
void applyCursor(GLFWwindow* window);
void applyCursor(PlotHeld, GLFWwindow* window);

void onKey(GLFWwindow* window, int key, int scancode, int action, int mods);
void onChar(GLFWwindow* window, unsigned int c);
void onFocus(GLFWwindow* window, int focused);
void onScroll(GLFWwindow* window, double dx, double dy);
void onMouseButton(GLFWwindow* window, int button, int action, int mods);
void onCursorEnter(GLFWwindow* window, int entered);
void onCursorPos(GLFWwindow* window, double x, double y);
void onWindowSize(GLFWwindow* window, int width, int height);
void onFramebufferSize(GLFWwindow* window, int width, int height);
void onClose(GLFWwindow* window);
void onIconify(GLFWwindow* window, int iconified);

}  // namespace plotctx
