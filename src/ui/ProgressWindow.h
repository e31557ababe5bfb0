#pragma once
// The one progress window that background tasks share, one at a time. The
// tasks run on worker threads: they post handlers (postToMainThread) that
// call these on the main thread, and read `open` from their threads.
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

    // Opens the window for a task; false without a window or when it is
    // already visible.
    static bool show();
    // The close box: hides, clears open, logs.
    static void onClose(Fl_Widget* = nullptr, void* = nullptr);
    // A task's own close; with onlyWhenOpen it does nothing once the user
    // has closed the window.
    static void close(bool onlyWhenOpen);
    // Bar range and value, the status text and the title; then shows the
    // window unless it is visible already.
    static void openTask(const char* windowTitle, int minimum, int maximum, int value, const char* text);
    static void setTitle(const std::string& text);
    static void setText(const std::string& text);
    static void setBar(int minimum, int maximum, int value);
    static void setValue(int value);
};

// Percent of a download for the bar: 0..100; with no known total (0) the
// last percent stays.
int progressPercent(uint64_t received, uint64_t total, int lastPercent);
