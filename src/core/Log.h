#pragma once
#include <cstdarg>
#include <cstdio>

// Writes one printf-style line to the log target (standard error until the
// log file is open). Callers write the whole line, level prefix and "\n"
// included. Safe from any thread and with any other lock held.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void logPrintf(const char* fmt, ...);
// The same with the arguments already taken.
void logVPrintf(const char* fmt, va_list ap);

// Opens the log file: a new empty file in the name's place (the file that
// was there is never emptied); on failure lines keep going to stderr.
bool logOpenFile(const char* path);
// Closes the log file; later lines go to standard error.
void logCloseFile();
// True while the log file is the target.
bool logFileOpen();
// Descriptor of the open log file, -1 when there is none.
int logFileDescriptor();
