#include "scripting/CustomUpdate.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

#include "core/Log.h"
#include "indicators/Indicator.h"
#include "scripting/ScriptEngine.h"

namespace {

void setError(std::string* error, const char* format, const std::string& path) {
    if (!error) return;
    char buf[1024];
    std::snprintf(buf, sizeof buf, format, path.c_str());
    *error = buf;
}

void clearProcedures(Indicator& target) {
    target.init_proc = nullptr;
    target.second_proc = nullptr;
    target.value_proc = nullptr;
    target.format_proc = nullptr;
}

}  // namespace

// No interpreter is hosted yet: a readable script is recorded on the
// indicator (so slots, reload and ids behave as with a script) and binds no
// procedures.
bool registerCustomUpdate(Indicator& target, const std::string& path, std::string* error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path p(path);
    const bool exists = fs::is_regular_file(p, ec);
    int64_t fileTime = 0;
    if (exists) {
        const auto t = fs::last_write_time(p, ec);
        if (!ec) fileTime = static_cast<int64_t>(t.time_since_epoch().count());
    }
    if (exists && target.script && target.script->path == path && target.script->fileTime == fileTime)
        return false;
    if (!scriptEngineRunning()) {
        logPrintf("ERROR: LUA: Not initialized\n");
        return false;
    }
    if (!exists) {
        clearProcedures(target);
        setError(error, "LUA: %s: Script file not exist\n", path);
        return false;
    }
    std::ifstream in(p, std::ios::binary);
    if (!in) {
        clearProcedures(target);
        setError(error, "LUA: %s: Can't read the file\n", path);
        return false;
    }
    auto script = std::make_shared<lua_script_t>();
    script->path = path;
    script->fileTime = fileTime;
    clearProcedures(target);
    target.options.reset();
    target.script = std::move(script);
    return true;
}

void setScriptIndicatorId(lua_script_t* script, uint32_t id) {
    if (script) script->indicatorId = id;
}
