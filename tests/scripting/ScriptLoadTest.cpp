// Registration of update.lua and the calling contracts of its procedures.
#include <chrono>
#include <string>

#include "ScriptFixture.h"
#include "scripting/LuaBind.h"
#include "scripting/Option.h"
#include "scripting/ScriptErrors.h"

using Clock = std::chrono::steady_clock;

TEST_F(ScriptTest, UnchangedFileIsNotRunAgainUntilItChanges) {
    const std::string path = write("calls = (calls or 0) + 1\nfunction value_proc(v) return v * 2 end\n");
    std::lock_guard<std::recursive_mutex> lock(globalMutex);
    std::string error;
    ASSERT_TRUE(registerCustomUpdate(live(), path, &error)) << error;
    const auto first = live().script;
    EXPECT_FALSE(registerCustomUpdate(live(), path, &error));
    EXPECT_STREQ(scriptErrorText, "");
    EXPECT_EQ(live().script, first);
    EXPECT_TRUE(live().value_proc);

    // A syntax error empties the slots; the broken file is not retried until
    // it changes again.
    write("function value_proc(v) return v *\n");
    bumpTime(path);
    EXPECT_FALSE(registerCustomUpdate(live(), path, &error));
    EXPECT_EQ(error.rfind("LUA: " + path + ": [string \"function value_proc", 0), 0u) << error;
    EXPECT_FALSE(live().init_proc || live().value_proc || live().format_proc);
    error.clear();
    EXPECT_FALSE(registerCustomUpdate(live(), path, &error));
    EXPECT_TRUE(error.empty());
    write("function value_proc(v) return v * 3 end\n");
    bumpTime(path);
    EXPECT_TRUE(registerCustomUpdate(live(), path, &error));
}

TEST_F(ScriptTest, MissingAndOversizedFiles) {
    std::lock_guard<std::recursive_mutex> lock(globalMutex);
    std::string error;
    EXPECT_FALSE(registerCustomUpdate(live(), root + "/none.lua", &error));
    EXPECT_EQ(error, "LUA: " + root + "/none.lua: Script file not exist\n");

    // Exactly 2 MiB is read; one byte more is refused.
    std::string text = "x = 1\n";
    text.resize(kMaxScriptBytes, ' ');
    const std::string path = write(text);
    EXPECT_TRUE(registerCustomUpdate(live(), path, &error)) << error;
    text.push_back(' ');
    write(text);
    bumpTime(path);
    EXPECT_FALSE(registerCustomUpdate(live(), path, &error));
    EXPECT_EQ(error, "LUA: " + path + ": Can't read the file\n");
}

// Hostile or broken scripts: each is refused or stopped with its reason,
// quickly, and the engine keeps working for the next one.
TEST_F(ScriptTest, HostileScriptsAreRefusedOrStopped) {
    const std::string bomb = "string.find(string.rep('a', 5000), string.rep('a-', 6) .. 'b')";
    struct Case {
        const char* name;
        std::string text;
        const char* error;  // part of the registration error
    };
    const Case cases[] = {
        {"endless loop", "while true do end", kScriptTooLong},
        {"loop inside pcall", "while true do pcall(function() while true do end end) end", kScriptTooLong},
        {"xpcall handler loops", "xpcall(function() while true do end end, function() while true do end end)",
         kScriptTooLong},
        {"bytecode", "\x1bLJ\x02\x00garbage", "precompiled chunks are not accepted"},
        {"io.open", "io.open('/etc/passwd')", "attempt to index global 'io'"},
        {"os.execute", "os.execute('true')", "attempt to index global 'os'"},
        {"require", "require('ffi')", "attempt to call global 'require'"},
        {"load of a string", "load('return 1')()", "attempt to call global 'load'"},
        {"loadstring", "loadstring('return 1')()", "attempt to call global 'loadstring'"},
        {"string metatable", "getmetatable('').__index.x = 1", "attempt to call global 'getmetatable'"},
        {"bytecode dump", "local f = string.dump(print)", "attempt to call field 'dump'"},
        {"dump through a string", "local f = (''):dump()", "attempt to call method 'dump'"},
        {"environment swap", "setfenv(1, {})", "attempt to call global 'setfenv'"},
        {"collector", "collectgarbage('stop')", "attempt to call global 'collectgarbage'"},
        {"coroutines", "coroutine.wrap(function() end)()", "attempt to index global 'coroutine'"},
        {"jit and ffi", "jit.on()", "attempt to index global 'jit'"},
        {"unbounded allocation", "local t = {} while true do t[#t + 1] = string.rep('x', 1e6) .. #t end",
         "not enough memory"},
        {"allocation inside pcall", "local t = {} while true do pcall(function() t[#t + 1] = string.rep('y', 1e6) .. #t end) end",
         kScriptTooLong},
        {"pattern backtracking", bomb, kScriptTooLong},
        {"errors in a loop", "while true do pcall(error) end", kScriptTooLong},
        {"huge sort", "local t = {} for i = 1, 20000 do t[i] = -i end table.sort(t)", kScriptTooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = Clock::now();
        bool ok = true;
        const std::string error = load(c.text, &ok);
        EXPECT_FALSE(ok);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));  // sanitizer build
        EXPECT_FALSE(live().value_proc);
    }
    // Memory the refused scripts took is given back.
    std::string error = load("function value_proc(v) return v + 1 end\n");
    EXPECT_TRUE(error.empty()) << error;
    lua_gc(scriptLuaState(), LUA_GCCOLLECT, 0);
    EXPECT_LT(scriptMemoryUsed(), size_t(4) << 20);
}

TEST_F(ScriptTest, ValueProcedureResults) {
    struct Case {
        const char* returns;
        bool available;
        const char* shown;  // text slot after the update
    };
    const Case cases[] = {
        {"5, false", false, "5.0"}, {"5", true, "5.0"},         {"5, nil", true, "5.0"},
        {"5, 'x'", true, "5.0"},    {"'12.5'", true, "12.5"},    {"nil", false, ""},
        {"", false, ""},            {"{}", false, ""},           {"true", false, ""},
        {"string.rep('abcdef', 10)", true, "abcdefabcdefabcdefabcde"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.returns);
        ASSERT_EQ(load(std::string("function value_proc(v, i) return ") + c.returns + " end"), "");
        update();
        EXPECT_EQ(live().available != 0, c.available);
        if (c.available) {
            EXPECT_EQ(text(), c.shown);
        }
    }
    // A text that holds a number stays text.
    load("function value_proc(v) return '7' end");
    update();
    EXPECT_TRUE(live().is_text[0]);
}

TEST_F(ScriptTest, FormatProcedureAndItsFailure) {
    ASSERT_EQ(load("function value_proc(v) return v * 2 end\n"
                   "function value_str_proc(v, p) return string.format('%.' .. p .. 'f x', v) end"),
              "");
    update("1.5");
    EXPECT_EQ(text(), "3.0 x");

    // Only a value procedure: numbers in the indicator's own format.
    ASSERT_EQ(load("function value_proc(v) return v * 2 end"), "");
    EXPECT_FALSE(live().format_proc);
    update("1.5");
    EXPECT_EQ(text(), "3.0");

    // A text procedure that returns a number fails once and is replaced.
    ASSERT_EQ(load("function value_str_proc(v) return v end"), "");
    update("2");
    EXPECT_FALSE(live().available);
    EXPECT_NE(log.find("ERROR: LUA: " + root + "/update.lua: value_str_proc must return a string"),
              std::string::npos)
        << log;
    update("2");
    EXPECT_TRUE(live().available);
    EXPECT_EQ(text(), "2.0");
    EXPECT_EQ(log, "");
}

TEST_F(ScriptTest, FailingProceduresAreDroppedAndTheFirstErrorIsKept) {
    ASSERT_EQ(load("function init_proc() error('init broke') end\n"
                   "function value_proc(v) while true do end end"),
              "");
    EXPECT_FALSE(live().init_proc);  // init() ran it at registration
    EXPECT_NE(firstScriptError.find("init broke"), std::string::npos) << firstScriptError;

    const auto start = Clock::now();
    update();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_FALSE(live().value_proc);
    EXPECT_FALSE(live().available);
    EXPECT_NE(log.find(std::string("ERROR: LUA: ") + root + "/update.lua: " + kScriptTooLong), std::string::npos)
        << log;
    EXPECT_NE(log.find("stack traceback:"), std::string::npos) << log;
    EXPECT_NE(firstScriptError.find("init broke"), std::string::npos);  // the first one stays
    EXPECT_EQ(pendingScriptError, firstScriptError);                      // what the main window shows

    std::string taken;
    {
        std::lock_guard<std::recursive_mutex> lock(globalMutex);
        EXPECT_TRUE(takeFirstScriptError(taken));
        EXPECT_FALSE(takeFirstScriptError(taken));
    }
    EXPECT_NE(taken.find("init broke"), std::string::npos);

    // The indicator keeps updating from the state without its procedure.
    update("4");
    EXPECT_TRUE(live().available);
    EXPECT_EQ(text(), "4.0");
}

// A script that fills the memory cap from a procedure loses its globals,
// so the others get room again.
TEST_F(ScriptTest, OutOfMemoryProcedureReleasesItsData) {
    ASSERT_EQ(load("t = {}\nfunction value_proc(v) while true do t[#t + 1] = string.rep('x', 1e6) .. #t end end"), "");
    update();
    EXPECT_NE(log.find("not enough memory"), std::string::npos) << log;
    EXPECT_LT(scriptMemoryUsed(), size_t(8) << 20);
    EXPECT_EQ(load("function value_proc(v) return #string.rep('y', 1e6) end"), "");
    update();
    EXPECT_EQ(text(), "1000000.0");
}

TEST_F(ScriptTest, ScriptsKeepTheirGlobalsApart) {
    std::lock_guard<std::recursive_mutex> lock(globalMutex);
    Indicator a("in", 0, 0, nullptr), b("in", 0, 0, nullptr);
    std::string error;
    ASSERT_TRUE(registerCustomUpdate(a, write("shared = 1 math.pi = 1 function value_proc() return shared + math.pi end", "a.lua"), &error));
    ASSERT_TRUE(registerCustomUpdate(b, write("shared = 2 function value_proc() return shared + math.pi end", "b.lua"), &error));
    float out = 0;
    ASSERT_TRUE(a.value_proc(&out, 0, 0));
    EXPECT_EQ(out, 2.0f);
    ASSERT_TRUE(b.value_proc(&out, 0, 0));
    EXPECT_FLOAT_EQ(out, 2.0f + 3.14159265f);
}

TEST_F(ScriptTest, EngineLifecycle) {
    ASSERT_EQ(load("function value_proc(v) return v end"), "");
    shutdownScriptEngine();
    shutdownScriptEngine();
    // Procedures bound under the closed state fail cleanly.
    update();
    EXPECT_FALSE(live().value_proc);
    {
        std::lock_guard<std::recursive_mutex> lock(globalMutex);
        std::string error;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(registerCustomUpdate(live(), write("x = 1"), &error));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: LUA: Not initialized\n");
    }
    initScriptEngine();
    EXPECT_EQ(load("function value_proc(v) return v end"), "");
}
