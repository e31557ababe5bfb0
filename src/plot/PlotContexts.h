#pragma once
// One Dear ImGui context per GLFW window: the input callbacks installed on a
// registered window make its context current, hand the event to the GLFW
// back end and then make the previous context current again (when there
// was one). Callbacks run on the thread that pumps window events and take
// plotMutex, which the render thread holds for each frame.
struct GLFWwindow;
struct ImGuiContext;

namespace plotctx {

// Records the window's context; a window already recorded keeps its first.
void registerWindow(GLFWwindow* window, ImGuiContext* context);
ImGuiContext* contextOf(GLFWwindow* window);
// Forgets a window that is being destroyed (its address may come back).
void unregisterWindow(GLFWwindow* window);
// Installs the callbacks below on the window.
void installCallbacks(GLFWwindow* window);

void onKey(GLFWwindow* window, int key, int scancode, int action, int mods);
void onChar(GLFWwindow* window, unsigned int c);
void onFocus(GLFWwindow* window, int focused);
void onScroll(GLFWwindow* window, double dx, double dy);
void onMouseButton(GLFWwindow* window, int button, int action, int mods);
void onCursorEnter(GLFWwindow* window, int entered);

}  // namespace plotctx
