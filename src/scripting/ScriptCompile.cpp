// Compiling a script's source: on a state of its own, without the script
// lock, fed to the parser in pieces so its CPU time is checked between them
// (a legal source can make the parser's work grow with the square of its
// length). What it made goes to the script's state as bytecode.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "scripting/LuaBind.h"
#include "scripting/ScriptClock.h"
#include "scripting/ScriptEngine.h"

using namespace scriptclock;

namespace {

// Source bytes the parser gets at a time: what it does with one piece is
// small whatever the piece holds.
constexpr size_t kPieceBytes = 4096;
// Memory the compile may hold: the parser's tables for the largest source.
constexpr size_t kCompileMemory = kScriptMemoryLimit * 4;

struct Source {
    const std::string* text;
    size_t at = 0;
    Nanos deadline = 0;
    bool late = false;
};

const char* readPiece(lua_State* L, void* data, size_t* size) {
    auto* src = static_cast<Source*>(data);
    if (src->at >= src->text->size()) {
        *size = 0;
        return nullptr;
    }
    if (threadCpuNow() > src->deadline) {
        src->late = true;
        luaL_error(L, "%s", kScriptCompileTooLong);
    }
    const size_t n = std::min(kPieceBytes, src->text->size() - src->at);
    const char* piece = src->text->data() + src->at;
    src->at += n;
    *size = n;
    return piece;
}

struct CappedHeap {
    size_t bytes = 0;
};

void* cappedAlloc(void* ud, void* ptr, size_t oldSize, size_t newSize) {
    auto* heap = static_cast<CappedHeap*>(ud);
    if (newSize == 0) {
        std::free(ptr);
        heap->bytes -= ptr ? oldSize : 0;
        return nullptr;
    }
    const size_t held = heap->bytes - (ptr ? oldSize : 0);
    if (held + newSize > kCompileMemory) return nullptr;
    void* grown = std::realloc(ptr, newSize);
    if (grown) heap->bytes = held + newSize;
    return grown;
}

int appendBytes(lua_State*, const void* p, size_t size, void* data) {
    static_cast<std::string*>(data)->append(static_cast<const char*>(p), size);
    return 0;
}

}  // namespace

int scriptCompile(const std::string& text, const std::string& name, std::chrono::nanoseconds limit,
                  std::string& bytecode, std::string& error) {
    bytecode.clear();
    error.clear();
    CappedHeap heap;
    lua_State* C = lua_newstate(cappedAlloc, &heap);
    if (!C) {
        error = "not enough memory";
        return LUA_ERRMEM;
    }
    Source src{&text};
    src.deadline = threadCpuNow() + (limit.count() > 0 ? limit.count() : limits.compile);
    int status = lua_load(C, readPiece, &src, name.c_str());
    if (status == 0) {
        status = lua_dump(C, appendBytes, &bytecode) == 0 ? 0 : LUA_ERRMEM;
        if (status != 0) error = "not enough memory";
    } else if (src.late) {
        status = kScriptCompileSpent;
        error = kScriptCompileTooLong;
    } else {
        error = lua_type(C, -1) == LUA_TSTRING ? std::string(lua::crossing(C, -1, kScriptErrorTextSize))
                                               : std::string("not enough memory");
    }
    lua_close(C);
    return status;
}
