// What scripts share beside a pack: memory of scripts that can no longer
// run, state entries, state keys, cycle time; and what reaches the shown
// text and the error texts.
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "ScriptFixture.h"

namespace {

struct Rows {
    std::vector<std::unique_ptr<Indicator>> rows;
    std::vector<std::string> paths;

    // Registers `text` as a script of its own; the row's index.
    size_t add(ScriptTest* test, const std::string& text, const std::string& name,
               const std::function<std::string(const std::string&, const std::string&)>& write) {
        (void)test;
        rows.push_back(std::make_unique<Indicator>("in", 0, 1, nullptr));
        paths.push_back(write(text, name + ".lua"));
        std::string error;
        EXPECT_TRUE(registerCustomUpdate(*rows.back(), paths.back(), &error)) << name << ": " << error;
        return rows.size() - 1;
    }
    ScriptAccount* account(size_t k) const { return rows[k]->script->account; }

    // Runs the value procedure of row k; false when it gave no value. A
    // procedure that fails for good is taken off its row.
    bool run(size_t k, float* out = nullptr) {
        Indicator& ind = *rows[k];
        if (!ind.value_proc) return false;
        float value = 0;
        try {
            const bool ok = ind.value_proc(&value, 1, 0);
            if (out) *out = value;
            return ok;
        } catch (const script::error&) {
            ind.value_proc = nullptr;
            return false;
        }
    }
};

// A script that keeps `chunks` strings of 16 KiB, one more a run.
std::string grower(int chunks) {
    return "t = {}\nfunction value_proc(v)\n"
           "  if #t < " + std::to_string(chunks) + " then t[#t + 1] = ('g'):rep(16350) .. #t end\n  return v\nend\n";
}

// Starts and ends `n` cycles in which nothing runs: time passes for the
// scripts' growth marks.
void idleCycles(int n) {
    for (int i = 0; i < n; ++i) {
        scriptCycleStart();
        scriptCycleEnd();
    }
}

}  // namespace

// A script that can no longer run gives back what it holds at once: its
// top level failed, every procedure it registered failed for good, or it
// registered none. One with a procedure left keeps its state.
TEST_F(ScriptTest, ScriptsThatCannotRunGiveBackTheirMemory) {
    // A little: what counts is that the state goes, whatever it held.
    const std::string build = "t = {} for i = 1, 16 do t[i] = ('x'):rep(1000) .. i end\n";
    struct Case {
        const char* name;
        std::string text;
        bool registers;
        int updates;  // with value 1
        bool init;    // then init() once more, with state "fail" set
        bool closed;
    };
    const Case cases[] = {
        {"top level fails", build + "error('broken on purpose')", false, 0, false, true},
        {"no procedure", build, true, 0, false, true},
        {"its only procedure fails", build + "function value_proc(v) error('no') end", true, 1, false, true},
        {"a format procedure that returns a number", build + "function value_str_proc(v) return 5 end", true, 1,
         false, true},
        {"init_proc is left", build + "function init_proc() if getStateValue('fail') then error('x') end end\n"
                                      "function value_proc(v) error('no') end",
         true, 1, false, false},
        {"then init_proc fails too", build + "function init_proc() if getStateValue('fail') then error('x') end end\n"
                                             "function value_proc(v) error('no') end",
         true, 1, true, true},
        {"a working procedure", build + "function value_proc(v) return v end", true, 3, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = scriptMemoryUsed();
        bool ok = false;
        const std::string error = load(c.text, &ok);
        ASSERT_EQ(ok, c.registers) << error << log;
        ASSERT_TRUE(live().script);
        for (int i = 0; i < c.updates; ++i) update();
        if (c.init) {
            std::lock_guard<std::recursive_mutex> lock(globalMutex);
            stateMap["fail"] = "1";
            live().init();
            stateMap.clear();
        }
        ScriptAccount* account = live().script->account;
        EXPECT_EQ(scriptAccountState(account) == nullptr, c.closed);
        if (c.closed)
            EXPECT_LE(scriptMemoryUsed(), before);
        else
            EXPECT_GT(scriptAccountMemory(account), size_t(16) << 10);
        live().script.reset();
        live().value_proc = nullptr;
        live().init_proc = nullptr;
        live().format_proc = nullptr;
    }
}

// At the memory total the script that grew the most lately is closed at
// once, not at its next run, and named with the reason and the largest
// holders besides it; a working set that stood for seconds is kept even
// when it is the largest.
TEST_F(ScriptTest, MemoryTotalClosesTheScriptThatGrewMostAtOnce) {
    std::lock_guard<std::recursive_mutex> lock(globalMutex);
    auto writer = [this](const std::string& text, const std::string& name) { return write(text, name); };
    Rows rows;
    // 7.5 MiB built first and kept, then 16 scripts grow to 3.9 MiB each.
    constexpr int kHonestChunks = 480;
    constexpr int kPackChunks = 250;
    constexpr int kPack = 16;
    const size_t honest = rows.add(this, grower(kHonestChunks), "honest", writer);
    for (int round = 0; round < kHonestChunks + 5; ++round) rows.run(honest);
    idleCycles(120);
    std::vector<size_t> pack;
    for (int k = 0; k < kPack; ++k) pack.push_back(rows.add(this, grower(kPackChunks), "pack" + std::to_string(k), writer));

    // Right after the run that passed the total, one pack script is closed.
    testing::internal::CaptureStderr();
    size_t closed = SIZE_MAX;
    size_t usedThen = 0;
    for (int round = 0; round < 3 * kPackChunks && closed == SIZE_MAX; ++round) {
        scriptCycleStart();
        for (size_t k : pack) {
            rows.run(k);
            // A busy machine may stop a run for its time; only a close for
            // the total counts here.
            for (size_t j : pack)
                if (closed == SIZE_MAX && !scriptAccountState(rows.account(j)) &&
                    rows.rows[j]->script->stopNote == kScriptOverShareText)
                    closed = j;
            if (closed != SIZE_MAX) break;
            EXPECT_LE(scriptMemoryUsed(), kScriptMemoryTotal + (size_t(1) << 20));
        }
        scriptCycleEnd();
    }
    usedThen = scriptMemoryUsed();
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_NE(closed, SIZE_MAX) << log << scriptMemoryUsed() << " " << scriptAccountMemory(rows.account(honest));
    EXPECT_TRUE(scriptAccountState(rows.account(honest)));
    EXPECT_LE(usedThen, kScriptMemoryTotal);
    const std::string named = "ERROR: LUA: " + rows.paths[closed] + ": " + kScriptOverShareText;
    const size_t at = log.find(named);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_NE(log.find(rows.paths[honest] + " 7.", at), std::string::npos) << log;  // the largest besides it
    EXPECT_EQ(rows.rows[closed]->script->stopNote, kScriptOverShareText);
    scriptCycleStart();
    EXPECT_FALSE(rows.run(closed));
    EXPECT_TRUE(rows.run(honest));
    scriptCycleEnd();
}

// A pack that builds up to the total and then fails on purpose gives it all
// back; a script that builds 2 MiB afterwards keeps running.
TEST_F(ScriptTest, AFailedPackLeavesRoomForHonestScripts) {
    std::lock_guard<std::recursive_mutex> lock(globalMutex);
    auto writer = [this](const std::string& text, const std::string& name) { return write(text, name); };
    Rows rows;
    const size_t start = scriptMemoryUsed();
    constexpr int kPack = 32;
    constexpr int kChunks = 130;  // 2 MiB each: 64 MiB together
    const std::string failing = "t = {}\nfunction value_proc(v)\n"
                                "  if #t < " + std::to_string(kChunks) + " then t[#t + 1] = ('p'):rep(16350) .. #t return v end\n"
                                "  error('done on purpose')\nend\n";
    for (int k = 0; k < kPack; ++k) rows.add(this, failing, "pack" + std::to_string(k), writer);
    testing::internal::CaptureStderr();
    size_t peak = 0;
    for (int round = 0; round < 2 * kChunks; ++round) {
        for (int k = 0; k < kPack; ++k) rows.run(static_cast<size_t>(k));
        peak = std::max(peak, scriptMemoryUsed());
    }
    EXPECT_GT(peak, kScriptMemoryTotal - (size_t(8) << 20));
    EXPECT_LT(scriptMemoryUsed(), start + (size_t(2) << 20));
    const size_t honest = rows.add(this, grower(128), "honest", writer);
    // A busy machine may stop a run for its time now and then.
    for (int round = 0; round < 400 && scriptAccountMemory(rows.account(honest)) < (size_t(2) << 20); ++round)
        rows.run(honest);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_GE(scriptAccountMemory(rows.account(honest)), size_t(2) << 20);
    EXPECT_TRUE(rows.rows[honest]->value_proc);
    EXPECT_EQ(log.find("ERROR: LUA: " + rows.paths[honest]), std::string::npos) << log;
}

// Each script that writes state keeps its share of the cycle's entries
// until it has run, so a pack of any size before it takes only the rest.
TEST_F(ScriptTest, StateEntriesAreKeptForEachWriter) {
    struct Case {
        int pack;
        int entries;  // a pack script tries each run
    };
    const Case cases[] = {{16, 8}, {16, 200}, {40, 8}, {127, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pack) + " scripts of " + std::to_string(c.entries));
        std::lock_guard<std::recursive_mutex> lock(globalMutex);
        auto writer = [this](const std::string& text, const std::string& name) { return write(text, name); };
        Rows rows;
        for (int k = 0; k < c.pack; ++k)
            rows.add(this, "function value_proc(v) for i = 1, " + std::to_string(c.entries) +
                               " do setStateValue('p" + std::to_string(k) + "_' .. i, i) end return v end",
                     "pack" + std::to_string(k), writer);
        const size_t honest =
            rows.add(this, "n = 0\nfunction value_proc(v) n = n + 1 return setStateValue('honest', n) and n or -1 end",
                     "honest", writer);
        constexpr int kCycles = 6;
        testing::internal::CaptureStderr();
        for (int cycle = 1; cycle <= kCycles; ++cycle) {
            stateMap.clear();
            stateMap["H, m"] = "100";
            scriptCycleStart();
            for (size_t k = 0; k < rows.rows.size(); ++k) {
                float out = 0;
                const bool ran = rows.run(k, &out);
                if (k == honest) {
                    EXPECT_TRUE(ran) << cycle;
                    EXPECT_EQ(out, static_cast<float>(cycle));
                    auto it = stateMap.find(std::string_view("honest"));
                    ASSERT_NE(it, stateMap.end());
                    EXPECT_EQ(it->second, std::to_string(cycle));
                }
            }
            scriptCycleEnd();
            EXPECT_LE(stateMap.scriptEntries(), kStateMapScriptLimit);
        }
        testing::internal::GetCapturedStderr();
    }
}

// A state key belongs to the first script that wrote it in the run: a later
// writer, wherever it stands, is refused and named once; the game's keys
// stay the game's, even in a cycle the game leaves them out; a closed
// owner's keys are free again.
TEST_F(ScriptTest, StateKeysBelongToTheirFirstWriter) {
    std::lock_guard<std::recursive_mutex> lock(globalMutex);
    auto writer = [this](const std::string& text, const std::string& name) { return write(text, name); };
    Rows rows;
    // Writes its key from cycle `from` on; 999 unless it is the honest one.
    auto script = [](const char* key, int from, int value) {
        return "n = 0\nfunction value_proc(v) n = n + 1\n  if n >= " + std::to_string(from) +
               " then return setStateValue('" + key + "', " + (value ? std::to_string(value) : std::string("n")) +
               ") and 1 or 0 end\n  return 2\nend";
    };
    const size_t forger = rows.add(this, script("honest", 3, 999), "forger", writer);
    const size_t gameForger = rows.add(this, script("H, m", 2, 999), "gameforger", writer);
    const size_t honest = rows.add(this, script("honest", 1, 0), "honest", writer);

    testing::internal::CaptureStderr();
    constexpr int kCycles = 8;
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
        stateMap.clear();
        if (cycle == 1) stateMap["H, m"] = "100";  // then the game leaves it out
        scriptCycleStart();
        float forged = 0, gameForged = 0, published = 0;
        rows.run(forger, &forged);
        rows.run(gameForger, &gameForged);
        rows.run(honest, &published);
        scriptCycleEnd();
        EXPECT_EQ(published, 1.0f) << cycle;
        EXPECT_EQ(stateMap.find(std::string_view("honest"))->second, std::to_string(cycle));
        if (cycle >= 3) {
            EXPECT_EQ(forged, 0.0f) << cycle;
        }
        if (cycle >= 2) {
            EXPECT_EQ(gameForged, 0.0f) << cycle;
            EXPECT_EQ(stateMap.count(std::string_view("H, m")), 0u);
        }
    }
    const std::string log = testing::internal::GetCapturedStderr();
    const std::string line = "WARNING: LUA: " + rows.paths[forger] + ": value_proc: state key 'honest' belongs to " +
                             rows.paths[honest];
    const size_t at = log.find(line);
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << log;
    EXPECT_NE(log.find(rows.paths[gameForger] + ": value_proc: state key 'H, m' belongs to the game"), std::string::npos)
        << log;
    EXPECT_TRUE(rows.rows[forger]->value_proc);

    // The honest one's state goes: its key is free for the next writer.
    scriptDropState(rows.account(honest));
    stateMap.clear();
    scriptCycleStart();
    float forged = 0;
    rows.run(forger, &forged);
    scriptCycleEnd();
    EXPECT_EQ(forged, 1.0f);
    EXPECT_EQ(stateMap.find(std::string_view("honest"))->second, "999");
}

// Idle indicators keep only what they use: a script of a few tenths of a
// millisecond first before 128 of them runs every cycle and is never
// stopped.
TEST_F(ScriptTest, IdleIndicatorsCostAWorkingScriptNothing) {
    std::lock_guard<std::recursive_mutex> lock(globalMutex);
    auto writer = [this](const std::string& text, const std::string& name) { return write(text, name); };
    Rows rows;
    const size_t honest = rows.add(
        this, "function value_proc(v) local x = 0 for i = 1, 15000 do x = x + i % 7 end return x end", "honest", writer);
    for (int k = 0; k < 128; ++k) rows.add(this, "function value_proc(v) return v end", "idle" + std::to_string(k), writer);
    constexpr int kCycles = 30;
    int honestRuns = 0;
    testing::internal::CaptureStderr();
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        stateMap.clear();
        scriptCycleStart();
        for (size_t k = 0; k < rows.rows.size(); ++k) {
            const bool ran = rows.run(k);
            if (k == honest && ran) ++honestRuns;
        }
        scriptCycleEnd();
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(honestRuns, kCycles);
    EXPECT_EQ(log.find(rows.paths[honest]), std::string::npos) << log;
    EXPECT_TRUE(rows.rows[honest]->value_proc);
}

// Characters that are not drawn become U+FFFD by their Unicode properties,
// not by a hand-made list; a letter keeps at most four combining marks.
TEST_F(ScriptTest, ShownTextsDropInvisibleCharactersAndMarkStacks) {
    const std::string r = "\xEF\xBF\xBD";  // U+FFFD
    const std::string acute = "\xCC\x81";  // U+0301
    std::string stack;
    for (int i = 0; i < 10; ++i) stack += acute;
    const struct {
        const char* name;
        std::string returns;  // bytes of the returned text
        std::string shown;
    } cases[] = {
        {"arabic letter mark", "a\xD8\x9C" "b", "a" + r + "b"},
        {"soft hyphen", "a\xC2\xAD" "b", "a" + r + "b"},
        {"mongolian vowel separator", "a\xE1\xA0\x8E", "a" + r},
        {"deprecated format characters", "\xE2\x81\xAA\xE2\x81\xAF", r + r},
        {"annotation anchors", "\xEF\xBF\xB9\xEF\xBF\xBB", r + r},
        {"tag characters", "\xF3\xA0\x80\x81\xF3\xA0\x81\x81", r + r},
        {"hangul filler", "\xE3\x85\xA4", r},
        {"variation selector", "x\xEF\xB8\x8F", "x" + r},
        {"musical formatting", "\xF0\x9D\x85\xB3", r},
        {"grapheme joiner", "e\xCD\x8F", "e" + r},
        {"stacked marks", "a" + stack + "b", "a" + acute + acute + acute + acute + "b"},
        {"marks after a replaced one", "\xC2\xAD" + stack, r + acute + acute + acute + acute},
        {"a letter with its accents", "e" + acute + "\xCC\x82" "z", "e" + acute + "\xCC\x82" "z"},
        {"visible neighbours stay", "\xE2\x80\x8A\xE2\x80\xAF\xE2\x81\x9F", "\xE2\x80\x8A\xE2\x80\xAF\xE2\x81\x9F"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string literal;
        for (unsigned char ch : c.returns) literal += "\\" + std::to_string(ch);
        ASSERT_EQ(load("function value_proc(v) return '" + literal + "' end"), "");
        update();
        EXPECT_EQ(text(), c.shown);
    }
}

// An argument error raised inside a wrapped library function names the
// script's line and the function, as the library's own functions do.
TEST_F(ScriptTest, LibraryErrorsCarryTheCallersPosition) {
    const struct {
        const char* call;
        const char* error;
    } cases[] = {
        {"string.format('%d', 'x')", "bad argument #2 to 'format' (number expected, got string)"},
        {"string.upper()", "bad argument #1 to 'upper'"},
        {"string.byte({})", "bad argument #1 to 'byte'"},
        {"table.concat({{}})", "invalid value (table) at index 1 in table for 'concat'"},
        {"table.insert({}, 1, 2, 3)", "wrong number of arguments to 'insert'"},
        {"string.rep('x', 2, {})", "bad argument #3 to 'rep'"},
        {"table.sort({3, 2, 1}, function(a, b) error('in the comparator') end)", "in the comparator"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        const std::string error = load(std::string("local x = 1\n") + c.call + "\n");
        const size_t at = error.find("\"]:2: ");
        EXPECT_NE(at, std::string::npos) << error;
        EXPECT_EQ(error.find(c.error, at), at + 6) << error;
    }
}
