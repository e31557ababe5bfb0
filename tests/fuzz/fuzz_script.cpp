// Script loader on arbitrary input: the first byte chooses raw script text
// (even) or an __OPTIONS table built from the remaining bytes (odd). The
// script is registered and its procedures run once; the option records must
// keep their limits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>

#include "core/AppState.h"
#include "indicators/Indicator.h"
#include "indicators/IndicatorOptions.h"
#include "scripting/CustomUpdate.h"
#include "scripting/ScriptDoor.h"
#include "scripting/ScriptEngine.h"

namespace {

// Turns input bytes into a script file, registers it on a new indicator and calls whichever
// procedures that set. In odd mode the generators draw from one shared Bytes, so each choice
// depends on all draws before it. Past the end a draw gives 0, which lets a half-built value still
// finish as valid Lua.
struct Bytes {
    const uint8_t* p;
    size_t n;
    uint8_t next() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
};

// Replaces quotes, backslashes and unprintable bytes with k, so the literal can't end early or
// hold an escape. Bytes 3, 97, 39, 10 give 'akk'.
std::string luaString(Bytes& b) {
    std::string s = "'";
    for (uint8_t len = b.next() % 12; len > 0; --len) {
        const uint8_t c = b.next();
        s += (c >= 32 && c < 127 && c != '\'' && c != '\\') ? static_cast<char>(c) : 'k';
    }
    return s + "'";
}

std::string luaValue(Bytes& b, int depth);

std::string luaTable(Bytes& b, int depth) {
    std::string t = "{";
    // Stops early once the bytes run out, instead of filling the table with values made from
    // zeros.
    for (uint8_t count = b.next() % 8; count > 0 && b.n > 0; --count) {
        switch (b.next() % 6) {
        case 0: t += "key=" + luaValue(b, depth + 1) + ","; break;
        case 1: t += "name=" + luaValue(b, depth + 1) + ","; break;
        case 2: t += "type=" + luaValue(b, depth + 1) + ","; break;
        case 3: t += "value=" + luaValue(b, depth + 1) + ","; break;
        case 4: t += "options=" + luaValue(b, depth + 1) + ","; break;
        default: t += luaValue(b, depth + 1) + ","; break;
        }
    }
    return t + "}";
}

std::string luaValue(Bytes& b, int depth) {
    static const char* const types[] = {"'boolean'", "'integer'", "'float'", "'string'",
                                        "'radio'",   "'hotkey'",  "'combo'", "'COMBO'"};
    switch (b.next() % 8) {
    // Bounds the recursion between luaValue and luaTable: the outer table has depth 0, tables open
    // down to depth 4, and one below that is written as {}.
    case 0: return depth < 5 ? luaTable(b, depth) : "{}";
    case 1: return luaString(b);
    // Gives -64 to 191, so negative integers occur too: byte 10 becomes -54.
    case 2: return std::to_string(static_cast<int>(b.next()) - 64);
    case 3: return std::to_string(b.next()) + ".5";
    case 4: return b.next() % 2 ? "true" : "false";
    case 5: return types[b.next() % 8];
    case 6: return "nil";
    default: return "1e300";
    }
}

const std::string& scriptPath() {
    static const std::string path = [] {
        char dir[] = "/tmp/vorka-fuzz-script-XXXXXX";
        const char* made = mkdtemp(dir);
        static std::string folder = made ? made : "";
        // Registered after folder is constructed, so it runs before folder is destroyed. The file
        // goes first because rmdir removes only an empty folder.
        std::atexit([] {
            if (folder.empty()) return;
            std::remove((folder + "/update.lua").c_str());
            rmdir(folder.c_str());
        });
        return (made ? folder : std::string("/tmp")) + "/update.lua";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool engine = initScriptEngine();
    (void)engine;
    if (size == 0) return 0;
    Bytes b{data + 1, size - 1};
    std::string text;
    if (data[0] % 2 == 0) {
        text.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    } else {
        // The procedures are fixed text, so only the options table varies in this mode.
        text = "__OPTIONS = " + luaTable(b, 0) +
               "\nfunction value_proc(v, i) return getStateValue('x', v) end"
               "\nfunction value_str_proc(v, p) return tostring(v) end";
    }
    FILE* f = std::fopen(scriptPath().c_str(), "wb");
    if (!f) return 0;
    std::fwrite(text.data(), 1, text.size(), f);
    // Closing flushes the text to disk before registration reads the path.
    std::fclose(f);

    Indicator ind("in", 0, 1, nullptr);
    std::string error;
    if (registerCustomUpdate(ind, scriptPath(), &error)) {
        float out = 0.0f;
        char buf[24];
        try {
            if (ind.init_proc) ind.init_proc(scriptdoor::Hold());
            if (ind.value_proc) ind.value_proc(scriptdoor::Hold(), &out, 1.0f, 0);
            if (ind.format_proc) ind.format_proc(scriptdoor::Hold(), buf, sizeof buf, 1.0f, 1);
        } catch (const std::exception&) {
        }
    } else if (error.empty()) {
        std::abort();  // a new file is never "unchanged"
    }
    // Checked after a failed registration too, whenever options are present.
    if (ind.options) {
        const auto& o = *ind.options;
        if (o.scriptOptions.size() > 16 || o.keyIndex.size() != o.scriptOptions.size()) std::abort();
        // With equal sizes, two options sharing a key would leave keyIndex short. A key missing
        // from it makes at() throw outside the try above, which also ends the run.
        for (const auto& opt : o.scriptOptions)
            if (opt.key.empty() || opt.key.size() > 256 || o.keyIndex.at(opt.key) >= o.scriptOptions.size())
                std::abort();
    }
    return 0;
}
