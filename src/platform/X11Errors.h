#pragma once
// The process's one X error handler. An X error never ends the program: it
// is logged and the program runs on. Parts that expect errors on their own
// connection (a window that vanished, a context the driver refuses) put a
// filter on that connection, which takes its errors instead of the log.
//
// Xlib keeps one handler for the whole process, and libraries the toolkit
// loads (its file dialog) put in their own; install() puts ours back.
#include <X11/Xlib.h>

namespace X11Errors {

// Makes the handler current; cheap, called again after anything that may
// have replaced it.
void install();

// Errors of this connection go to the filter while it is set; a filter that
// returns false passes the error on to the log. One filter per connection;
// at most 16 connections.
using Filter = bool (*)(Display*, XErrorEvent*);
bool setFilter(Display* display, Filter filter);
void clearFilter(Display* display);

// The log line's text for an error: "BadWindow (request 18.0, resource 0x1)".
void describe(Display* display, const XErrorEvent& event, char* out, int size);

}  // namespace X11Errors
