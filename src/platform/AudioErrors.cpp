// Routes the error messages of libasound (loaded by SDL's audio driver) away
// from standard error. The library is opened by its run-time name only to
// find its handler hook; nothing is linked against it.
#include "core/Lock.h"
#include "platform/AudioErrors.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "core/Log.h"

namespace AudioErrors {

namespace {

using Handler = void (*)(const char* file, int line, const char* function, int err, const char* fmt, ...);
using SetHandler = int (*)(Handler);

Mutex<LockRank::AudioErrors> mutex;
bool collecting = false;
int collected = 0;
std::string firstMessage;
std::string lastLogged;
bool installed = false;

void route(const char* file, int line, const char* function, int err, const char* fmt, ...) {
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt ? fmt : "", ap);
    va_end(ap);
    char message[640];
    std::snprintf(message, sizeof message, "%s: %s", function ? function : "?", text);
    std::lock_guard lock(mutex);
    if (collecting) {
        if (collected++ == 0) firstMessage = message;
        return;
    }
    if (lastLogged == message) return;
    lastLogged = message;
    logPrintf("WARNING: Sound: ALSA: %s\n", message);
}

}  // namespace

void install() {
    if (installed) return;
    installed = true;
    void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;  // no such library: nothing to route
    // The handle stays open: the hook must outlive every caller of the library.
    auto set = reinterpret_cast<SetHandler>(dlsym(lib, "snd_lib_error_set_handler"));
    if (set) set(route);
}

void beginCollect() {
    std::lock_guard lock(mutex);
    collecting = true;
    collected = 0;
    firstMessage.clear();
}

int endCollect(std::string& first) {
    std::lock_guard lock(mutex);
    collecting = false;
    first = firstMessage;
    return collected;
}

}  // namespace AudioErrors
