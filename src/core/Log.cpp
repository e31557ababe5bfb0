#include "core/Log.h"

#include <cstdarg>
#include <mutex>

#include <stb/stb_sprintf.h>

namespace {
std::mutex& logMutex() {
    static std::mutex m;
    return m;
}
FILE* logFile = nullptr;  // null: standard error
char logBuffer[4096];
}  // namespace

void logPrintf(const char* fmt, ...) {
    std::lock_guard<std::mutex> lock(logMutex());
    va_list ap;
    va_start(ap, fmt);
    stbsp_vsnprintf(logBuffer, sizeof logBuffer, fmt, ap);
    va_end(ap);
    FILE* out = logFile ? logFile : stderr;
    std::fputs(logBuffer, out);
    std::fflush(out);
}

bool logOpenFile(const char* path) {
    // "e": the descriptor is not inherited by programs we start.
    FILE* f = std::fopen(path, "wb+e");
    std::lock_guard<std::mutex> lock(logMutex());
    if (logFile) std::fclose(logFile);
    logFile = f;
    return f != nullptr;
}

void logCloseFile() {
    std::lock_guard<std::mutex> lock(logMutex());
    if (logFile) std::fclose(logFile);
    logFile = nullptr;
}

bool logFileOpen() {
    std::lock_guard<std::mutex> lock(logMutex());
    return logFile != nullptr;
}

int logFileDescriptor() {
    std::lock_guard<std::mutex> lock(logMutex());
    return logFile ? fileno(logFile) : -1;
}
