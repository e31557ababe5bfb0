// Registration of update.lua and the calling contracts of its procedures.
#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "ScriptFixture.h"
#include "scripting/ScriptDoor.h"
#include "scripting/LuaBind.h"
#include "indicators/Option.h"
#include "core/Util.h"
#include "scripting/ScriptErrors.h"

namespace {

// CPU time of the calling thread: what a script's limits count.
std::chrono::nanoseconds threadCpu() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

}  // namespace

TEST_F(ScriptTest, UnchangedFileIsNotRunAgainUntilItChanges) {
    const std::string path = write("calls = (calls or 0) + 1\nfunction value_proc(v) return v * 2 end\n");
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
// within little CPU time, and the engine keeps working for the next one.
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
        // One allocation past the script's share: refused before any copy.
        {"allocation past the cap", "local s = string.rep('x', 2^25)", "not enough memory"},
        {"allocation inside pcall", "while true do pcall(string.rep, 'y', 2^25) end", "not enough memory"},
        {"pattern backtracking", bomb, kScriptTooLong},
        {"errors in a loop", "while true do pcall(error) end", kScriptTooLong},
        {"huge sort", "local t = {} for i = 1, 20000 do t[i] = -i end table.sort(t)", kScriptTooLong},
        // Library functions work in C, where the instruction hook never runs.
        {"callbacks calling gsub", "local function f(s) return (string.gsub(s, '.', f)) end f('ab')",
         "library calls nested too deep"},
        {"sort comparators sorting", "local function c(a, b) table.sort({3, 2, 1}, c) return a < b end table.sort({2, 1}, c)",
         "library calls nested too deep"},
        {"balance over a long subject", "local s = ('x'):rep(300000) s:find('%bxy')", kScriptTooLong},
        {"repeat items backtracking", "local p = ('a*'):rep(190) .. 'b' ('aaa'):find(p)", kScriptTooLong},
        {"huge character set", "local set = '[' .. ('a'):rep(300000) .. ']' ('b'):rep(300000):find(set)",
         kScriptTooLong},
        {"deep pattern", "('a'):rep(300):find(('a?'):rep(300))", "pattern too complex"},
        {"plain search", "local s = ('a'):rep(3e6) for i = 1, 100 do s:find(('a'):rep(1e6) .. 'b', 1, true) end",
         kScriptTooLong},
        {"gmatch over a long subject", "local s = ('x'):rep(300000) for w in s:gmatch('%bxy') do end", kScriptTooLong},
        {"gsub over a long subject", "local s = ('ab'):rep(5e5) for i = 1, 100 do s:gsub('a', 'c') end", kScriptTooLong},
        {"rep past the memory cap", "local s = ('x'):rep(2^30)", "resulting string too large"},
        // Read as INT32_MIN, 2^31 moves in one C loop: refused, catchably.
        {"insert past the int range", "table.insert({}, 1e10, 1)", "position out of bounds"},
        {"insert at infinity", "if pcall(table.insert, {}, 1/0, 1) then error('inserted') end table.insert({}, 0/0, 1)",
         "position out of bounds"},
        {"insert 2^31 below the end", "table.insert({}, -2^31, 1)", kScriptTooLong},
        {"copies charged as they allocate", "local s = ('x'):rep(1e6) while true do local t = s .. s end",
         kScriptTooLong},
        {"front inserts", "local t = {} for i = 1, 20000 do t[i] = i end for i = 1, 100 do table.insert(t, 1, 0) end",
         kScriptTooLong},
        {"maxn over a big table", "local t = {} for i = 1, 20000 do t[-i] = i end for i = 1, 100 do table.maxn(t) end",
         kScriptTooLong},
        {"concat of a big table", "local t = {} for i = 1, 20000 do t[i] = 'x' end for i = 1, 100 do table.concat(t) end",
         kScriptTooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the cases judged on the time limit run under the program's;
        // the others must fail for their own reason however slow the run.
        std::optional<ProgramScriptLimits> limits;
        if (std::string(c.error) == kScriptTooLong) limits.emplace();
        const auto cpu = threadCpu();
        bool ok = true;
        const std::string error = load(c.text, &ok);
        EXPECT_FALSE(ok);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        // Stopped at its work or its time (a top level has 100 ms), not
        // after a C call ran on: each call here would take many seconds
        // unstopped. The rest is the host's own work (freeing large
        // strings, the sanitizers), which a loaded machine slows several
        // times over.
        EXPECT_LT(threadCpu() - cpu, std::chrono::seconds(1));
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
        EXPECT_EQ(rt().available != 0, c.available);
        if (c.available) {
            EXPECT_EQ(text(), c.shown);
        }
    }
    // A text that holds a number stays text.
    load("function value_proc(v) return '7' end");
    update();
    EXPECT_TRUE(rt().is_text[0]);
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

    // A text procedure that returns a number fails for good, once: the
    // script can no longer draw, so its row shows no value from then on,
    // not the key's.
    ASSERT_EQ(load("function value_str_proc(v) return v end"), "");
    update("2");
    EXPECT_FALSE(rt().available);
    EXPECT_NE(log.find("ERROR: LUA: " + root + "/update.lua: value_str_proc must return a string"),
              std::string::npos)
        << log;
    update("2");
    EXPECT_FALSE(rt().available);
    EXPECT_NE(text(), "2.0");
    EXPECT_EQ(log, "");

    // Beside a value procedure, the indicator's own format takes over.
    ASSERT_EQ(load("function value_proc(v) return v * 2 end\nfunction value_str_proc(v) return v end"), "");
    update("2");
    EXPECT_FALSE(rt().available);
    update("2");
    EXPECT_TRUE(rt().available);
    EXPECT_EQ(text(), "4.0");
}

TEST_F(ScriptTest, FailingProceduresAreDroppedAndTheFirstErrorIsKept) {
    ASSERT_EQ(load("function init_proc() error('init broke') end\n"
                   "function value_proc(v) while true do end end"),
              "");
    EXPECT_TRUE(rt().gave_up & IndicatorRuntime::kGaveUpInit);  // its start ran it
    EXPECT_NE(firstScriptError.find("init broke"), std::string::npos) << firstScriptError;

    // Stopped for its time: it runs again, until it is stopped three times.
    // Only the first stop is logged.
    for (unsigned i = 1; i < kScriptStopsBeforeDrop; ++i) {
        update();
        EXPECT_TRUE(rt().hasValueProc(live()));
        EXPECT_FALSE(rt().available);
        if (i == 1) {
            EXPECT_NE(log.find("WARNING: LUA: " + root + "/update.lua: value_proc stopped (1 of 3 in 6 cycles)"),
                      std::string::npos)
                << log;
        } else {
            EXPECT_EQ(log, "");
        }
    }
    update();
    EXPECT_FALSE(rt().hasValueProc(live()));
    EXPECT_FALSE(rt().available);
    EXPECT_NE(log.find(std::string("ERROR: LUA: ") + root + "/update.lua: " + kScriptTooLong), std::string::npos)
        << log;
    EXPECT_NE(log.find("stack traceback:"), std::string::npos) << log;
    EXPECT_NE(firstScriptError.find("init broke"), std::string::npos);  // the first one stays
    EXPECT_EQ(pendingScriptError, firstScriptError);                      // what the main window shows

    std::string taken;
    {
        EXPECT_TRUE(takeFirstScriptError(taken));
        EXPECT_FALSE(takeFirstScriptError(taken));
    }
    EXPECT_NE(taken.find("init broke"), std::string::npos);

    // Its row shows no value from then on, not the value of its key.
    update("4");
    EXPECT_FALSE(rt().available);
    EXPECT_NE(text(), "4.0");
}

// A script dropped or closed, whatever the reason, leaves its rows with no
// value (as a value the game did not send), never the raw value of the key
// it reads, until a script loads again. A script with no value or text
// procedure never gave the value: its row shows the key's.
TEST_F(ScriptTest, ADroppedScriptsRowsShowNoValue) {
    struct Case {
        const char* name;
        const char* script;
        bool restart;  // the engine is closed and opened again
        bool lost;
    };
    const Case cases[] = {
        {"stopped for its time", "function value_proc(v) while true do end end", false, true},
        {"out of memory", "t = {} function value_proc(v) t[#t + 1] = string.rep('x', 2^25) return 7 end", false, true},
        {"an error", "function value_proc(v) error('broke') end", false, true},
        {"a text procedure's error", "function value_str_proc(v) error('broke') end", false, true},
        {"the engine restarted", "function value_proc(v) return 7 end", true, true},
        {"only an init procedure", "function init_proc() end", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(load(c.script), "");
        if (c.restart) {
            initScriptEngine();
        }
        for (unsigned i = 0; i < kScriptStopsBeforeDrop + 1; ++i) update("3194");
        for (int i = 0; i < 2; ++i) {
            update("3227");
            EXPECT_EQ(rt().available != 0, !c.lost);
            if (c.lost)
                EXPECT_NE(text(), "3227.0");
            else
                EXPECT_EQ(text(), "3227.0");
        }
        ASSERT_EQ(load("function value_proc(v) return v + 1 end"), "");
        update("3227");
        EXPECT_TRUE(rt().available);
        EXPECT_EQ(text(), "3228.0");
    }
}

// A procedure that asks for more than the script's memory share is
// dropped with everything its script holds, so the others get room again.
TEST_F(ScriptTest, OutOfMemoryProcedureReleasesItsData) {
    constexpr size_t kHeld = size_t(1) << 14;
    ASSERT_EQ(load("t = {('k'):rep(2^14)}\nfunction value_proc(v) t[2] = string.rep('x', 2^25) end"), "");
    const size_t before = scriptMemoryUsed();
    update();
    EXPECT_NE(log.find("ERROR: LUA: " + root + "/update.lua: not enough memory"), std::string::npos) << log;
    EXPECT_FALSE(rt().hasValueProc(live()));
    EXPECT_LT(scriptMemoryUsed() + kHeld, before);
    EXPECT_EQ(load("function value_proc(v) return #string.rep('y', 1e3) end"), "");
    update();
    EXPECT_EQ(text(), "1000.0");
}

TEST_F(ScriptTest, ScriptsKeepTheirGlobalsApart) {
    Indicator a("in", 0, 0, nullptr), b("in", 0, 0, nullptr);
    std::string error;
    ASSERT_TRUE(registerCustomUpdate(a, write("shared = 1 math.pi = 1 function value_proc() return shared + math.pi end", "a.lua"), &error));
    ASSERT_TRUE(registerCustomUpdate(b, write("shared = 2 function value_proc() return shared + math.pi end", "b.lua"), &error));
    float out = 0;
    ASSERT_TRUE(a.value_proc(scriptdoor::Hold(), &out, 0, 0));
    EXPECT_EQ(out, 2.0f);
    ASSERT_TRUE(b.value_proc(scriptdoor::Hold(), &out, 0, 0));
    EXPECT_FLOAT_EQ(out, 2.0f + 3.14159265f);
}

TEST_F(ScriptTest, EngineLifecycle) {
    ASSERT_EQ(load("function value_proc(v) return v end"), "");
    shutdownScriptEngine();
    shutdownScriptEngine();
    // Procedures bound under the closed state fail cleanly.
    update();
    EXPECT_FALSE(rt().hasValueProc(live()));
    {
        std::string error;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(registerCustomUpdate(live(), write("x = 1"), &error));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: LUA: Not initialized\n");
    }
    initScriptEngine();
    EXPECT_EQ(load("function value_proc(v) return v end"), "");
}

// A stop in every third run never drops a procedure. Only the first stop
// is logged.
TEST_F(ScriptTest, OccasionalStopsKeepTheProcedure) {
    ASSERT_EQ(load("n = 0\nfunction value_proc(v) n = n + 1 if n % 3 == 2 then while true do end end return v * 2 end"), "");
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        update("2");
        ASSERT_TRUE(live().value_proc);
        EXPECT_EQ(rt().available != 0, i % 3 != 1);
        if (i % 3 != 1) {
            EXPECT_EQ(text(), "4.0");
            EXPECT_EQ(log, "");
        } else if (i == 1) {
            EXPECT_NE(log.find("value_proc stopped (1 of 3"), std::string::npos) << log;
        } else {
            EXPECT_EQ(log, "");
        }
    }
}

// The procedure runs of one cycle share a CPU budget. Without shares yet
// (the first cycle) the runs after the budget is spent are skipped, not
// stopped; from then on each script that ran keeps a reserve of the cycle,
// so the quick one runs however many slow ones go first. Each slow run is
// stopped once per cycle; a script's first stop is logged. The limits are
// five times the program's, so a CPU clock that moves in steps of a few
// milliseconds (a loaded or virtual machine) cannot change who is stopped.
TEST_F(ScriptTest, CycleBudgetIsSharedByAllScripts) {
    // Cheap in instructions, dear in CPU: each run ends on its time limit.
    const std::string slow = write("function value_proc(v)\n"
                                   "  a = a or ('x'):rep(2^16) .. 'a' b = b or ('x'):rep(2^16) .. 'b'\n"
                                   "  while true do local _ = a < b end\nend",
                                   "slow.lua");
    const std::string fast = write("function value_proc(v) return v + 1 end", "fast.lua");
    std::vector<Indicator> slows(6, Indicator("in", 0, 1, nullptr));
    Indicator quick("in", 0, 1, nullptr);
    std::string error;
    for (Indicator& ind : slows) ASSERT_TRUE(registerCustomUpdate(ind, slow, &error)) << error;
    ASSERT_TRUE(registerCustomUpdate(quick, fast, &error)) << error;
    float out = 0;
    const ProgramScriptLimits limits(5);
    for (int cycle = 0; cycle < 2; ++cycle) {
        SCOPED_TRACE(cycle);
        testing::internal::CaptureStderr();
        scriptCycleStart();
        unsigned ran = 0;
        for (Indicator& ind : slows) ran += ind.value_proc(scriptdoor::Hold(), &out, 1, 0) ? 1 : 0;
        const bool quickRan = quick.value_proc(scriptdoor::Hold(), &out, 1, 0);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ran, 0u);
        size_t stops = 0;
        for (size_t at = log.find("stopped ("); at != std::string::npos; at = log.find("stopped (", at + 1)) ++stops;
        if (cycle == 0) {
            // Each run may take 50 ms of the 100: two are stopped, the rest skipped.
            EXPECT_EQ(stops, 2u) << log;
            EXPECT_FALSE(quickRan);
        } else {
            EXPECT_EQ(stops, 4u) << log;
            EXPECT_TRUE(quickRan);
            EXPECT_EQ(out, 2.0f);
        }
    }
}

// Script texts reach the overlay: no markup tag, no control character, no
// malformed UTF-8, no heap address.
TEST_F(ScriptTest, ShownTextsCarryNoMarkupNorAddresses) {
    const struct {
        const char* returns;
        const char* shown;
    } cases[] = {
        {"'<C=FF0000>x<P=0,0>'", "\xE2\x80\xB9" "C=FF0000" "\xE2\x80\xBA" "x" "\xE2\x80\xB9" "P=0,0"},
        {"tostring({}) .. tostring(tostring)", "tablefunction"},
        {"string.format('%s %s', {}, tostring)", "table function"},
        {"('%s'):format(createHotkey('Q'))", "userdata"},
        {"string.rep('\xD0\x96', 20)", "\xD0\x96\xD0\x96\xD0\x96\xD0\x96\xD0\x96\xD0\x96\xD0\x96\xD0\x96\xD0\x96\xD0\x96\xD0\x96"},
        // No second row, no control character, well-formed UTF-8 only.
        {"'1\\nIAS  9999 km/h'", "1" "\xEF\xBF\xBD" "IAS  9999 km/h"},
        {"'a\\tb\\rc\\0d'", "a" "\xEF\xBF\xBD" "b" "\xEF\xBF\xBD" "c" "\xEF\xBF\xBD" "d"},
        {"'\\27[2J\\127'", "\xEF\xBF\xBD" "[2J" "\xEF\xBF\xBD"},
        {"'x\\194\\133y'", "x" "\xEF\xBF\xBD" "y"},
        {"'\\255\\192\\188'", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"'\\237\\160\\128!'", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD!"},
        {"'ab\\226\\130'", "ab" "\xEF\xBF\xBD"},
        // Direction overrides, separators and invisible characters; their
        // neighbours U+200A, U+202F, U+205F and U+FEFC stay (U+206A does not).
        {"'a\\226\\128\\174b\\226\\128\\168c\\226\\128\\169d'", "a" "\xEF\xBF\xBD" "b" "\xEF\xBF\xBD" "c" "\xEF\xBF\xBD" "d"},
        {"'\\226\\128\\139\\226\\128\\143\\226\\128\\170\\226\\129\\160\\226\\129\\169\\239\\187\\191'",
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"'\\226\\128\\138\\226\\128\\175\\226\\129\\159\\226\\129\\170\\239\\187\\188'",
         "\xE2\x80\x8A\xE2\x80\xAF\xE2\x81\x9F\xEF\xBF\xBD\xEF\xBB\xBC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.returns);
        ASSERT_EQ(load(std::string("function value_proc(v) return ") + c.returns + " end"), "");
        update();
        EXPECT_EQ(text(), c.shown);
        ASSERT_EQ(load(std::string("function value_str_proc(v) return ") + c.returns + " end"), "");
        update();
        EXPECT_EQ(text(), c.shown);
    }
    EXPECT_NE(load("function value_proc(v) return string.format('%p', {}) end\nvalue_proc()").find("invalid option"),
              std::string::npos);
}

// The bounded pattern functions give what the library's own did.
TEST_F(ScriptTest, PatternFunctionResults) {
    const struct {
        const char* expr;  // its results, joined with ','
        const char* result;
    } cases[] = {
        {"string.find('hello world', 'o w')", "5,7"},
        {"string.find('hello', 'l+')", "3,4"},
        {"string.find('hello', 'xyz')", ""},
        {"string.find('a.b', '.', 1, true)", "2,2"},
        {"string.find('a+b', '+', 1, true)", "2,2"},
        {"string.find('abc', '', 10)", "4,3"},
        {"string.find('abc', 'c', -1)", "3,3"},
        {"string.find('abc', '^b')", ""},
        {"string.find('abc', '^a')", "1,1"},
        {"string.find('key = value', '(%w+) = (%w+)')", "1,11,key,value"},
        {"string.find('abc', '()b()')", "2,2,2,3"},
        {"string.match('2024-05-06', '(%d+)-(%d+)-(%d+)')", "2024,05,06"},
        {"string.match('  trim  ', '^%s*(.-)%s*$')", "trim"},
        {"string.match('f(a(b)c)d', '%b()')", "(a(b)c)"},
        {"string.match('THE (quick) fox', '%f[%a]%a+', 5)", "quick"},
        {"string.match('hello hello', '(h%a+) %1')", "hello"},
        {"string.match('x = [[a]]', '%[(%[?)')", "["},
        {"string.match('a]b', '[]]')", "]"},
        {"string.match('a-b', '[a%-]+')", "a-"},
        {"string.match('A1b2', '[^%d]+')", "A"},
        {"string.match('abc', '[b-c]+')", "bc"},
        {"string.match('abc', '.-b')", "ab"},
        {"string.match('aaab', 'a-b')", "aaab"},
        {"string.match('ab', 'a?b?c?')", "ab"},
        {"string.byte(string.match('x\\0y', '%z'))", "0"},
        {"string.match('ab12', '%W*(%d)')", "1"},
        {"string.match('abc', 'b$')", ""},
        {"string.match('abc', 'c$')", "c"},
        {"string.match('a$c', 'a$c')", "a$c"},
        {"string.gsub('hello world', 'o', '0')", "hell0 w0rld,2"},
        {"string.gsub('hello world', '(%w+)', '<%1>')", "<hello> <world>,2"},
        {"string.gsub('hello', '', '-')", "-h-e-l-l-o-,6"},
        {"string.gsub('abc', '%w', '%0%0')", "aabbcc,3"},
        {"string.gsub('abc', '%w', '%%')", "%%%,3"},
        {"string.gsub('abc', 'b', {b = 'B'})", "aBc,1"},
        {"string.gsub('abc', '%w', {a = 1, b = false})", "1bc,3"},
        {"string.gsub('abc', '%w', function(c) return c:upper() end)", "ABC,3"},
        {"string.gsub('abc', '%w', function(c) if c == 'b' then return nil end return 'x' end)", "xbx,3"},
        {"string.gsub('aaa', 'a', 'b', 2)", "bba,2"},
        {"string.gsub('aaa', '^a', 'b')", "baa,1"},
        {"string.gsub('hello world', '%w+', '%0 %0', 1)", "hello hello world,1"},
        {"(function() local t = {} for k, v in string.gmatch('a=1, b=2', '(%w+)=(%w+)') do t[#t + 1] = k .. v end return table.concat(t, ';') end)()", "a1;b2"},
        {"(function() local n = 0 for w in ('one two  three'):gmatch('%a+') do n = n + 1 end return n end)()", "3"},
        {"(function() local t = {} for w in ('abc'):gmatch('') do t[#t + 1] = '.' end return #t end)()", "4"},
        {"select('#', pcall(string.find, 'a', '[a'))", "2"},
        {"select(2, pcall(string.find, 'a', '%')):match('malformed pattern %(ends with .%%.%)')", "malformed pattern (ends with '%')"},
        {"select(2, pcall(string.match, 'a', '(')):match('unfinished capture')", "unfinished capture"},
        {"select(2, pcall(string.match, 'a', '%1')):match('invalid capture index')", "invalid capture index"},
        {"select(2, pcall(string.gsub, 'a', 'a', true)):match('string/function/table expected')", "string/function/table expected"},
        {"string.rep(123, 2)", "123123"},
        {"string.rep('ab', 3, ',')", "ab,ab,ab"},
        {"string.byte('abc', 1, -1)", "97,98,99"},
        {"table.concat({1, 2, 3}, '-')", "1-2-3"},
        {"(function() local t = {3, 1, 2} table.sort(t, function(a, b) return a > b end) return table.concat(t) end)()", "321"},
        {"(function() local t = {1, 2} table.insert(t, 1, 0) table.remove(t) return table.concat(t) end)()", "01"},
        {"(function() local t = {1, 2} table.remove(t, -1e9) table.remove(t, 1e9) return #t end)()", "2"},
        {"table.maxn({1, 2, [10] = 3, [-5] = 4})", "10"},
        {"unpack({1, 2, 3}, 2)", "2,3"},
        {"tonumber('0x10'), tonumber('z', 36), tostring(1.5), tostring(nil)", "16,35,1.5,nil"},
    };
    lua_State* L = scriptLuaState();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expr);
        const std::string code = std::string("local r = {") + c.expr +
                                 "} for i = 1, select('#', unpack(r)) do r[i] = tostring(r[i]) end return table.concat(r, ',')";
        ASSERT_EQ(luaL_loadstring(L, code.c_str()), 0) << lua_tostring(L, -1);
        std::string error;
        ASSERT_EQ(scriptProtectedCall(L, 0, 1, &error), 0) << error;
        size_t len = 0;
        const char* result = lua_tolstring(L, -1, &len);
        std::string got(result ? result : "(none)", len);
        EXPECT_EQ(got, c.result);
        lua_pop(L, 1);
    }
}

// The bounded pattern functions against the library's own on the same
// call: same results, or the same error. None may be stopped.
TEST_F(ScriptTest, PatternFunctionsAgreeWithTheLibrary) {
    const char* const cases[] = {
        // %g and %G: printable except space, ASCII only.
        "('a b\\t~\\127\\128'):find('%g+', 2)",
        "('a b\\t~\\127\\128'):gsub('%G', '_')",
        "(' x!Y '):match('[%g]+')",
        "('ab cd'):match('%f[%g]%g+', 2)",
        "('\\200\\233A1.'):gsub('[%a%p]', '#')",
        "('\\200'):find('%W')",
        // Start positions past either end, and as the library reads them.
        "('abc'):find('', 10)",
        "('abc'):find('c', 10)",
        "('abc'):match('()', 4)",
        "('abc'):find('', 10, true)",
        "('abc'):find('b', -1)",
        "('abc'):find('a', -3)",
        "('abc'):match('()', -10)",
        "('abcb'):find('b', 2^31)",
        "('abcb'):find('b', -2^31 - 1)",
        "('abcb'):find('b', 2^32 + 4)",
        "('abc'):find('b', 0/0)",
        "('abc'):find('c', 2.9)",
        "('abc'):find('c', '3')",
        // Back-references, to a position capture too.
        "('ab'):find('()%1')",
        "('ab'):match('()a%1')",
        "('ab'):gsub('()%1', 'x')",
        "('xaay'):find('(a)%1')",
        "('a'):find('%1')",
        // A pattern ends at a zero byte; a plain search does not.
        "('a\\0b'):match('a\\0%a')",
        "('a\\0%b'):find('\\0%')",
        "('xa\\0b'):find('a\\0b')",
        // Replacement texts and counts.
        "('abc'):gsub('b', 'x%')",
        "('abc'):gsub('(b)', '%2')",
        "('aaa'):gsub('a', 'b', 2^31)",
        "('aaa'):gsub('a', 'b', 2^32 + 2)",
        "('aaa'):gsub('a', 'b', -1)",
        "('aaa'):gsub('a', 'b', 1.5)",
        "('a'):gsub('(', 'x')",
    };
    // The results as one text, errors included.
    const char* const wrap =
        "local function show(ok, ...)\n"
        "  local r = {ok and 'ok' or 'error'}\n"
        "  for i = 1, select('#', ...) do\n"
        "    local v = select(i, ...)\n"
        "    r[#r + 1] = type(v) == 'string' and string.format('%q', v) or tostring(v)\n"
        "  end\n"
        "  return table.concat(r, ',')\n"
        "end\n"
        "return show(pcall(function() return ";
    lua_State* library = luaL_newstate();
    luaL_openlibs(library);
    for (const char* expr : cases) {
        SCOPED_TRACE(expr);
        expectSameAsLibrary(library, std::string(wrap) + expr + " end))");
    }
    lua_close(library);
}

// Every cut of an error text ends on a whole character: the text of the
// error (cut to the error size, then inside the line that names the
// script) and the start of the source the runtime names the chunk by.
TEST_F(ScriptTest, ErrorTextsAreCutOnWholeCharacters) {
    auto whole = [](const std::string& text) {
        for (size_t at = 0; at < text.size();) {
            size_t bad = 0;
            const size_t n = Util::utf8SequenceLength(reinterpret_cast<const unsigned char*>(text.data()) + at,
                                                      text.size() - at, &bad);
            if (bad != 0 || n == 0) return false;
            at += n;
        }
        return true;
    };
    std::string wide;
    for (int k = 0; k < 700; ++k) wide += "\xD0\xB6";  // 1400 bytes of two-byte characters
    const struct {
        const char* name;
        std::string code;
    } cases[] = {
        {"a long error of two-byte characters", "error('" + wide + "x')\n"},
        {"one byte before it", "error('x" + wide + "')\n"},
        {"a syntax error in a long first line", "local s = '" + wide + "' +\n"},
        {"the first line cut by the runtime", "x = '" + wide.substr(0, 90) + "' + + 1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(c.code);
        bumpTime(path);
        std::string error;
        EXPECT_FALSE(registerCustomUpdate(live(), path, &error));
        ASSERT_FALSE(error.empty());
        EXPECT_TRUE(whole(error)) << error;
        EXPECT_EQ(error.back(), '\n');
        EXPECT_LT(error.size(), kScriptErrorTextSize);
    }
}
