#pragma once
// The one progress window that background tasks share, one at a time. The
// tasks run on worker threads: they post handlers (postToMainThread) that
// call these on the main thread. Opening the window gives the task a token;
// a task changes and closes the window only while its token holds it, and
// reads holds(token) from its thread to learn that the user closed it.
#include <atomic>
#include <cstdint>
#include <string>

#include "ui/UiHelpers.h"

struct MainWindowUI;

struct ProgressWindow {
    static MainWindowUI* ui;
    static WindowGeometry geometry;
    static std::string title;
    // A task opened the window and it has not been closed since.
    static std::atomic<bool> open;

    // Opens the window for a new task: its token, or 0 (nothing changed)
    // without a window or while another task holds it.
    static unsigned show();
    // The close box: hides, clears open, logs.
    static void onClose(Fl_Widget* = nullptr, void* = nullptr);
    // A task's own close; nothing unless its token still holds the window.
    static void close(unsigned token);
    // The window is open for the task of this token (never for 0). Any thread.
    static bool holds(unsigned token);
    // Bar range and value, the status text and the title, then show(): the
    // token, or 0 with nothing changed while another task holds the window.
    static unsigned openTask(const char* windowTitle, int minimum, int maximum, int value, const char* text);
    // The window's parts; callers check holds() first.
    static void setTitle(const std::string& text);
    static void setText(const std::string& text);
    static void setBar(int minimum, int maximum, int value);
    static void setValue(int value);
};

// Percent of a download for the bar: 0..100; with no known total (0) the
// last percent stays.
int progressPercent(uint64_t received, uint64_t total, int lastPercent);
