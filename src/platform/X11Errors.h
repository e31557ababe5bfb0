#pragma once
// The process's one X error handler. An X error never ends the program: it
// is logged and the program runs on. Losing the display ends the run the
// orderly way (watchConnection). Parts that expect errors on their own
// connection (a window that vanished, a context the driver refuses) put a
// filter on that connection, which takes its errors instead of the log.
//
// Xlib keeps one handler for the whole process, and libraries the toolkit
// loads (its file dialog) put in their own; install() puts ours back.
#include <X11/Xlib.h>

namespace X11Errors {

// Makes the handlers current; cheap, called again after anything that may
// have replaced them.
void install();

// Losing the display is not an error to log and run on: it asks for the end
// of the run (requestRunEnd), and the shutdown saves as for a signal. Every
// connection the program opens is watched, so losing it never exits the
// process from inside Xlib; its later calls fail.
void watchConnection(Display* display);
// XOpenDisplay(nullptr) with the connection watched; null when it failed or
// the display was lost already.
Display* openDisplay();
// True once a connection to the display was lost.
bool lost();

// Errors of this connection go to the filter while it is set; a filter that
// returns false passes the error on to the log. One filter per connection;
// at most 16 connections.
using Filter = bool (*)(Display*, XErrorEvent*);
bool setFilter(Display* display, Filter filter);
void clearFilter(Display* display);

// The log line's text for an error: "BadWindow (request 18.0, resource 0x1)".
void describe(Display* display, const XErrorEvent& event, char* out, int size);

}  // namespace X11Errors
