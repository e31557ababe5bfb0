#include "platform/X11Errors.h"

#include <atomic>
#include <cstdio>

#include "core/Log.h"
#include "platform/Signals.h"

namespace X11Errors {

namespace {

constexpr int kMaxFilters = 16;
std::atomic<Display*> filterDisplays[kMaxFilters];
std::atomic<Filter> filters[kMaxFilters];

int onError(Display* display, XErrorEvent* event) {
    for (int i = 0; i < kMaxFilters; ++i) {
        if (filterDisplays[i].load() != display) continue;
        const Filter filter = filters[i].load();
        if (filter && filter(display, event)) return 0;
        break;
    }
    char text[256];
    describe(display, *event, text, sizeof text);
    logPrintf("ERROR: X: %s\n", text);
    return 0;
}

std::atomic<bool> displayLost{false};

// The server went away (a logout, the display stopped): the run ends the
// orderly way. Returning is safe only on a watched connection, whose exit
// handler returns too; Xlib then fails every later call on it.
int onIOError(Display*) {
    // Each connection meets the loss: one ask to end.
    if (displayLost.exchange(true)) return 0;
    logPrintf("WARNING: X: The display went away; the run ends\n");
    requestRunEnd();
    return 0;
}

void onIOErrorExit(Display*, void*) {}

}  // namespace

void install() {
    XSetErrorHandler(onError);
    XSetIOErrorHandler(onIOError);
}

void watchConnection(Display* display) {
    if (display) XSetIOErrorExitHandler(display, onIOErrorExit, nullptr);
}

Display* openDisplay() {
    // A connection meets a loss during its opening before it can be
    // watched, and Xlib then exits the process: a lost display is not
    // opened again.
    if (displayLost.load()) return nullptr;
    Display* display = XOpenDisplay(nullptr);
    watchConnection(display);
    return display;
}

bool lost() { return displayLost.load(); }

bool setFilter(Display* display, Filter filter) {
    if (!display) return false;
    install();
    for (int i = 0; i < kMaxFilters; ++i) {
        if (filterDisplays[i].load() == display) {
            filters[i].store(filter);
            return true;
        }
    }
    for (int i = 0; i < kMaxFilters; ++i) {
        Display* expected = nullptr;
        if (filterDisplays[i].compare_exchange_strong(expected, display)) {
            filters[i].store(filter);
            return true;
        }
    }
    logPrintf("ERROR: X: No room to watch the errors of one more connection\n");
    return false;
}

void clearFilter(Display* display) {
    for (int i = 0; i < kMaxFilters; ++i) {
        if (filterDisplays[i].load() != display) continue;
        filters[i].store(nullptr);
        filterDisplays[i].store(nullptr);
    }
}

void describe(Display* display, const XErrorEvent& event, char* out, int size) {
    char name[128] = "";
    if (display) XGetErrorText(display, event.error_code, name, sizeof name);
    if (!name[0]) std::snprintf(name, sizeof name, "error %d", int(event.error_code));
    std::snprintf(out, size_t(size), "%s (request %d.%d, resource 0x%lx)", name, int(event.request_code),
                  int(event.minor_code), event.resourceid);
}

}  // namespace X11Errors
