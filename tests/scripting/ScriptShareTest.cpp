// What scripts share beside a pack: memory of scripts that can no longer
// run, state entries, state keys, cycle time; and what reaches the shown
// text and the error texts.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "StderrCapture.h"
#include "ScriptFixture.h"
#include "scripting/ScriptDoor.h"
#include "scripting/LuaBind.h"

namespace {

struct Rows {
    std::vector<std::unique_ptr<Indicator>> rows;
    std::vector<std::unique_ptr<IndicatorRuntime>> runtimes;
    std::vector<std::string> paths;

    // Registers `text` as a script of its own; the row's index.
    size_t add(ScriptTest* test, const std::string& text, const std::string& name,
               const std::function<std::string(const std::string&, const std::string&)>& write) {
        (void)test;
        rows.push_back(std::make_unique<Indicator>("in", 0, 1, nullptr));
        runtimes.push_back(std::make_unique<IndicatorRuntime>());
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
            const bool ok = ind.value_proc(scriptdoor::Hold(), &value, 1, 0);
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

// A script that can no longer run or draw gives back what it holds at
// once: its top level failed, its value and text procedures failed for
// good (whatever init_proc does), or it registered none. One with a value
// or text procedure left keeps its state.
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
        {"a working init_proc is left", build + "function init_proc() if getStateValue('fail') then error('x') end end\n"
                                                "function value_proc(v) error('no') end",
         true, 1, false, true},
        {"a text procedure is left", build + "function value_proc(v) error('no') end\n"
                                             "function value_str_proc(v) return 'x' end",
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
            stateMap["fail"] = "1";
            rt().init(live());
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

// At the memory total the script furthest above its share (the total
// divided among the scripts that hold memory) is closed at once, not at its
// next run, and named with the figures, whatever order the scripts grew
// in; one under its share is never named. A script that wants more than
// its share beside many is the one closed.
TEST_F(ScriptTest, MemoryTotalClosesTheScriptFurthestAboveItsShare) {
    struct Case {
        const char* name;
        int pack;
        int packChunks;  // 16 KiB each
        int honestChunks;
        bool honestFirst;
        bool honestClosed;
        const char* figures;  // in the closed script's line
    };
    const Case cases[] = {
        {"a pack that grew first and sits", 8, 490, 192, false, false, "a share is 7.1 MiB; it holds 7."},
        {"a pack that grows after", 8, 490, 192, true, false, "a share is 7.1 MiB; it holds 7."},
        {"more than a share beside many", 16, 240, 480, true, true, "a share is 3.8 MiB; it holds 7."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto writer = [this](const std::string& text, const std::string& name) { return write(text, name); };
        Rows rows;
        std::vector<size_t> pack;
        size_t honest = SIZE_MAX;
        // Grows each of `scripts` a chunk a round, outside any cycle, each
        // round after a check that the total holds. Every run gives its
        // value unless the total closed its script: memory alone decides.
        auto grow = [&](const std::vector<size_t>& scripts, int chunks) {
            for (int round = 0; round < chunks + 5; ++round)
                for (size_t k : scripts) {
                    if (!rows.rows[k]->value_proc) continue;
                    if (!rows.run(k)) {
                        EXPECT_FALSE(scriptAccountState(rows.account(k))) << rows.paths[k];
                    }
                    EXPECT_LE(scriptMemoryUsed(), kScriptMemoryTotal + (size_t(1) << 20));
                }
            idleCycles(120);
        };
        testing::internal::CaptureStderr();
        if (c.honestFirst) {
            honest = rows.add(this, grower(c.honestChunks), "honest", writer);
            grow({honest}, c.honestChunks);
        }
        for (int k = 0; k < c.pack; ++k)
            pack.push_back(rows.add(this, grower(c.packChunks), "pack" + std::to_string(k), writer));
        grow(pack, c.packChunks);
        if (!c.honestFirst) {
            honest = rows.add(this, grower(c.honestChunks), "honest", writer);
            grow({honest}, c.honestChunks);
        }
        const std::string log = testing::internal::GetCapturedStderr();
        std::vector<size_t> closed;
        for (size_t k = 0; k < rows.rows.size(); ++k)
            if (!scriptAccountState(rows.account(k))) closed.push_back(k);
        ASSERT_FALSE(closed.empty()) << log;
        EXPECT_LE(scriptMemoryUsed(), kScriptMemoryTotal);
        EXPECT_EQ(!scriptAccountState(rows.account(honest)), c.honestClosed) << log;
        for (size_t k : closed) {
            EXPECT_EQ(rows.rows[k]->script->stopNote, kScriptOverShareText);
            EXPECT_EQ(k == honest, c.honestClosed);
        }
        const std::string named = "ERROR: LUA: " + rows.paths[closed[0]] + ": " + kScriptOverShareText;
        const size_t at = log.find(named);
        ASSERT_NE(at, std::string::npos) << log;
        EXPECT_NE(log.find(c.figures, at), std::string::npos) << log.substr(at, 400);
        if (!c.honestClosed) {
            EXPECT_EQ(log.find("LUA: " + rows.paths[honest] + ":"), std::string::npos) << log;
            EXPECT_GE(scriptAccountMemory(rows.account(honest)), static_cast<size_t>(c.honestChunks) * 16000);
            EXPECT_TRUE(rows.run(honest));
        }
        EXPECT_FALSE(rows.run(closed[0]));
    }
}

// A pack that builds up to the total and then fails on purpose gives it all
// back, whatever its init_proc does; a script that builds 2 MiB afterwards
// keeps running.
TEST_F(ScriptTest, AFailedPackLeavesRoomForHonestScripts) {
    constexpr int kPack = 32;
    constexpr int kChunks = 130;  // 2 MiB each: 64 MiB together
    const std::string failing = "t = {}\nfunction value_proc(v)\n"
                                "  if #t < " + std::to_string(kChunks) + " then t[#t + 1] = ('p'):rep(16350) .. #t return v end\n"
                                "  error('done on purpose')\nend\n";
    const struct {
        const char* name;
        std::string pack;
    } cases[] = {
        {"every procedure fails", failing},
        {"a working init_proc", failing + "function init_proc() inits = (inits or 0) + 1 end\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto writer = [this](const std::string& text, const std::string& name) { return write(text, name); };
        Rows rows;
        const size_t start = scriptMemoryUsed();
        for (int k = 0; k < kPack; ++k) rows.add(this, c.pack, "pack" + std::to_string(k), writer);
        testing::internal::CaptureStderr();
        size_t peak = 0;
        for (int round = 0; round < 2 * kChunks; ++round) {
            for (int k = 0; k < kPack; ++k) {
                rows.run(static_cast<size_t>(k));
                if (round % 8 == 0) rows.runtimes[k]->init(*rows.rows[k]);
            }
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
        testsupport::StderrCapture stderrCapture;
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
        stderrCapture.text();
    }
}

// No order of scripts and no start makes one script's value pass for
// another's: a key two scripts write is contested from the second's first
// write on while both write it (both refused, the key shows nothing, one
// line names the key and both); a full owner table still has room for the
// key of a script that owns less than an even share of it, taken from the
// one that owns the most. The game's keys stay the game's, even in a cycle
// the game leaves them out; a closed script's keys are free again.
TEST_F(ScriptTest, NoOrderOfScriptsForgesAStateKey) {
    // Writes its key from cycle `from` on: 999 for a forger, else its count.
    auto script = [](const char* key, int from, bool forger) {
        return "n = 0\nfunction value_proc(v) n = n + 1\n  if n >= " + std::to_string(from) +
               " then return setStateValue('" + key + "', " + (forger ? "999" : "n") + ") and 1 or 0 end\n"
               "  return 2\nend";
    };
    // Owns keys of its own, a few more each cycle as entries allow.
    auto filler = [](int k) {
        return "i = 0\nfunction value_proc(v)\n  for j = 1, 128 do i = i % 128 + 1\n"
               "    if not setStateValue('f" + std::to_string(k) + "_' .. i, i) then break end end\n  return v\nend";
    };
    struct Case {
        const char* name;
        int fillers;  // each owns kScriptOwnedKeys keys before the others start
        bool forgerFirst;
        int forgerFrom, honestFrom;
        bool full;  // the owner table is full when the honest one starts; nobody forges
    };
    const int kFillers = static_cast<int>(StateKeyOwners::kCapacity / kScriptOwnedKeys);
    const Case cases[] = {
        {"forger first, both from the first cycle", 0, true, 1, 1, false},
        {"forger after, both from the first cycle", 0, false, 1, 1, false},
        {"forger after, the honest one publishes late", 0, false, 1, 5, false},
        {"forger first, forging late", 0, true, 5, 1, false},
        {"a full owner table", kFillers, false, 1000, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto writer = [this](const std::string& text, const std::string& name) { return write(text, name); };
        Rows rows;
        auto cycle = [&] {
            stateMap.clear();
            scriptCycleStart();
            for (size_t k = 0; k < rows.rows.size(); ++k) rows.run(k);
            scriptCycleEnd();
        };
        testing::internal::CaptureStderr();
        for (int k = 0; k < c.fillers; ++k) rows.add(this, filler(k), "filler" + std::to_string(k), writer);
        for (int n = 0; c.fillers && n < 400; ++n) cycle();
        size_t forger = 0, honest = 0;
        if (c.forgerFirst) forger = rows.add(this, script("honest", c.forgerFrom, true), "forger", writer);
        honest = rows.add(this, script("honest", c.honestFrom, false), "honest", writer);
        if (!c.forgerFirst) forger = rows.add(this, script("honest", c.forgerFrom, true), "forger", writer);
        const int both = std::max(c.forgerFrom, c.honestFrom);
        for (int n = 1; n <= (c.full ? 10 : both + 6); ++n) {
            cycle();
            auto it = stateMap.find(std::string_view("honest"));
            const std::string shown = it == stateMap.end() ? "" : it->second;
            if (c.full)
                EXPECT_EQ(shown, std::to_string(n)) << n;
            else if (n >= both)
                EXPECT_EQ(shown, "") << n;  // a row reading it shows no value
            else
                EXPECT_EQ(shown, n < c.honestFrom ? "999" : std::to_string(n)) << n;
        }
        const std::string log = testing::internal::GetCapturedStderr();
        auto count = [&](const std::string& line) {
            size_t times = 0;
            for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++times;
            return times;
        };
        if (c.full) {
            EXPECT_EQ(count(rows.paths[honest] + ": value_proc: state key"), 0u) << log;
            EXPECT_EQ(count("state key 'honest'"), 0u) << log;
        } else {
            const bool honestOwned = c.honestFrom < c.forgerFrom || (c.honestFrom == c.forgerFrom && !c.forgerFirst);
            const std::string first = rows.paths[honestOwned ? honest : forger];
            const std::string second = rows.paths[honestOwned ? forger : honest];
            EXPECT_EQ(count("state key 'honest' is written by both " + first + " and " + second), 1u) << log;
            EXPECT_EQ(count("state key 'honest'"), 1u) << log;
        }
        EXPECT_TRUE(rows.rows[honest]->value_proc);
    }

    // The game's key, left out after the first cycle; then a closed
    // script's key goes to the next writer.
    auto writer = [this](const std::string& text, const std::string& name) { return write(text, name); };
    Rows rows;
    const size_t gameForger = rows.add(this, script("H, m", 2, true), "gameforger", writer);
    const size_t first = rows.add(this, script("mine", 1, false), "first", writer);
    const size_t next = rows.add(this, script("mine", 1, true), "next", writer);  // runs at the end
    testing::internal::CaptureStderr();
    for (int n = 1; n <= 4; ++n) {
        stateMap.clear();
        if (n == 1) stateMap["H, m"] = "100";
        scriptCycleStart();
        float gameForged = 0;
        rows.run(gameForger, &gameForged);
        rows.run(first);
        scriptCycleEnd();
        if (n >= 2) {
            EXPECT_EQ(gameForged, 0.0f) << n;
            EXPECT_EQ(stateMap.count(std::string_view("H, m")), 0u);
        }
        EXPECT_EQ(stateMap.find(std::string_view("mine"))->second, std::to_string(n));
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(rows.paths[gameForger] + ": value_proc: state key 'H, m' belongs to the game"), std::string::npos)
        << log;
    scriptDropState(rows.account(first));
    stateMap.clear();
    scriptCycleStart();
    float written = 0;
    rows.run(next, &written);
    scriptCycleEnd();
    EXPECT_EQ(written, 1.0f);
    EXPECT_EQ(stateMap.find(std::string_view("mine"))->second, "999");
}

// A contest lasts while both sides write the key: after the forger's last
// write the key shows nothing for at most kScriptKeyQuietCycles, then the
// honest script's values again, and the forger (the script that lost it)
// carries the note "contested with" the honest one for the indicator list.
// One line names the key and both scripts; a forger of eight keys is named
// with each of them.
TEST_F(ScriptTest, AKeyContestEndsWhenOneSideStops) {
    // Writes `keys` keys (honest0, honest1, ...) in runs [from, to).
    auto forger = [](int from, int to, int keys) {
        return "n = 0\nfunction value_proc(v) n = n + 1\n  if n >= " + std::to_string(from) + " and n < " +
               std::to_string(to) + " then for k = 0, " + std::to_string(keys - 1) +
               " do setStateValue('honest' .. k, 999) end end\n  return v\nend";
    };
    auto honestScript = [](int k) {
        return "n = 0\nfunction value_proc(v) n = n + 1 setStateValue('honest" + std::to_string(k) +
               "', n) return n end";
    };
    struct Case {
        const char* name;
        int keys;
        int from, to;  // forged runs
        bool forgerFirst;
    };
    constexpr int kFrom = 20;
    const Case cases[] = {
        {"one write, forger first", 1, kFrom, kFrom + 1, true},
        {"one write, forger after", 1, kFrom, kFrom + 1, false},
        {"one write of eight keys", 8, kFrom, kFrom + 1, true},
        {"writes that stop", 1, kFrom, kFrom + 40, false},
        {"writes that go on", 1, kFrom, 100000, true},
    };
    const int quiet = static_cast<int>(kScriptKeyQuietCycles);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto writer = [this](const std::string& t, const std::string& name) { return write(t, name); };
        Rows rows;
        size_t forged = 0;
        if (c.forgerFirst) forged = rows.add(this, forger(c.from, c.to, c.keys), "forger", writer);
        std::vector<size_t> honest;
        for (int k = 0; k < c.keys; ++k) honest.push_back(rows.add(this, honestScript(k), "honest" + std::to_string(k), writer));
        if (!c.forgerFirst) forged = rows.add(this, forger(c.from, c.to, c.keys), "forger", writer);
        const bool goesOn = c.to > 1000;
        const int cycles = (goesOn ? c.from : c.to) + quiet + 20;
        std::string blank;  // cycles a key showed nothing in
        testing::internal::CaptureStderr();
        for (int n = 1; n <= cycles; ++n) {
            stateMap.clear();
            scriptCycleStart();
            for (size_t k = 0; k < rows.rows.size(); ++k) rows.run(k);
            scriptCycleEnd();
            for (int k = 0; k < c.keys; ++k) {
                auto it = stateMap.find(std::string_view("honest" + std::to_string(k)));
                const std::string shown = it == stateMap.end() ? "" : it->second;
                EXPECT_NE(shown, "999") << n;
                const bool contested = n >= c.from && (goesOn || n < c.to + quiet);
                if (!contested) {
                    EXPECT_EQ(shown, std::to_string(n)) << n << " key " << k;
                }
                if (shown.empty() && k == 0) blank += std::to_string(n) + " ";
                if (n == c.from) {
                    EXPECT_EQ(shown, "") << "key " << k;
                }
            }
        }
        const std::string log = testing::internal::GetCapturedStderr();
        auto count = [&](const std::string& line) {
            size_t times = 0;
            for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++times;
            return times;
        };
        for (int k = 0; k < c.keys; ++k) {
            const std::string key = "state key 'honest" + std::to_string(k) + "'";
            EXPECT_EQ(count(key), 1u) << log;
            EXPECT_EQ(count(key + " is written by both " + rows.paths[honest[k]] + " and " + rows.paths[forged]), 1u)
                << log;
            EXPECT_TRUE(rows.rows[honest[k]]->value_proc);
            EXPECT_EQ(rows.rows[honest[k]]->script->contestNote,
                      goesOn ? "contested with " + rows.paths[forged] : "") << "blank in " << blank;
        }
        // As the indicator list reads it.
        std::string stopped, contested;
        scriptNotes(rows.rows[forged]->script.get(), stopped, contested);
        EXPECT_EQ(contested, "contested with " + rows.paths[honest.back()]);
        EXPECT_EQ(stopped, "");
    }
}

// Idle indicators keep only what they use: a script of a few tenths of a
// millisecond first before 128 of them runs every cycle and is never
// stopped.
TEST_F(ScriptTest, IdleIndicatorsCostAWorkingScriptNothing) {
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

namespace {

// Takes `ms` of the thread's CPU time, checking its run's time as library
// work does: a script's need in CPU time, whatever the machine's speed.
int spinCpu(lua_State* L) {
    const double until = threadCpuMs() + luaL_checknumber(L, 1);
    while (threadCpuMs() < until) scriptCheckTime(L);
    return 0;
}

// Gives every row's script `spin`.
void giveSpin(const Rows& rows) {
    for (const auto& row : rows.rows) {
        lua_State* L = scriptAccountState(row->script->account);
        lua_rawgeti(L, LUA_REGISTRYINDEX, row->script->env);
        lua_pushcfunction(L, spinCpu);
        lua_setfield(L, -2, "spin");
        lua_pop(L, 1);
    }
}

// Returns its run count; from run `idle` + 1 on it first spins `ms`.
std::string spinAfter(int idle, double ms) {
    return "n = 0\nfunction value_proc(v) n = n + 1\n  if n > " + std::to_string(idle) + " then spin(" +
           std::to_string(ms) + ") end\n  return n\nend";
}

}  // namespace

// An honest script whose need jumps after an idle spell has it met:
// - time one script leaves unused is not lost to another: idle for 20
//   runs (the busy ones' reserves have settled by then), then 3 ms a run
//   beside 32 or 48 busy scripts of 0.2 ms, first or last;
// - a pack whose runs alternate a quick return and a run into its time
//   cannot shelter behind the rule that a stop at a limit cut for the
//   others is no strike: such a stop adds nothing to the pack's reserves,
//   so the script first in line has its whole limit and is struck for its
//   stops. First before the pack the honest script gives its value in
//   every cycle; after the pack, with a need of at most an even share of
//   the budget, it is never dropped and gives its value beside the pack,
//   whose stops cost it its turns.
// Needs are CPU time, which is what the budget counts; limits and needs
// are four times the program's, so the host's own part of a run weighs
// little. A loaded machine may still stall a run (its CPU clock runs on).
// So a cycle is judged only when the engine's own bills left the honest
// script its need at its turn, and not while it pays back a run of its own
// that took its need and gave nothing; cycles are run until ten were judged
// (VORKA_STRESS_ROUNDS for the long form), however many that takes on a
// busy machine: only a hang meets the test's time limit.
TEST_F(ScriptTest, ASuddenNeedIsMetBesideBusyScriptsAndPacks) {
    constexpr int kScale = 4;
    // Runs into its time in every `period`-th run from its first on.
    auto stopping = [](int period) {
        return "n = 0\nfunction value_proc(v) n = n + 1\n  if (n - 1) % " + std::to_string(period) +
               " == 0 then spin(1e9) end\n  return v\nend";
    };
    const std::string busy = spinAfter(0, 0.2 * kScale);
    const double budgetMs = std::chrono::duration<double, std::milli>(kScriptCycleBudget).count();
    struct Case {
        const char* name;
        int pack;
        std::string packScript;
        bool honestFirst;
        int idle;          // runs before its need jumps
        double needMs;     // at the program's limits
        bool packGoes;     // judged once the whole pack is dropped
    };
    const Case cases[] = {
        {"32 busy after it", 32, busy, true, 20, 3.0, false},
        {"48 busy after it", 48, busy, true, 20, 3.0, false},
        {"48 busy before it", 48, busy, false, 20, 3.0, false},
        {"three that alternate, after it", 3, stopping(2), true, 10, 3.0, false},
        {"ten that alternate, after it", 10, stopping(2), true, 10, 3.0, false},
        {"ten always stopped, after it", 10, stopping(1), true, 10, 3.0, false},
        {"ten that alternate, before it, an even share", 10, stopping(2), false, 10, budgetMs / 11, false},
        {"four always stopped, before it, an even share", 4, stopping(1), false, 10, budgetMs / 5, false},
    };
    const int judgedWanted = testsupport::stressRounds(10);
    auto ms = [](std::chrono::nanoseconds t) { return std::chrono::duration<double, std::milli>(t).count(); };
    const auto hangAt = std::chrono::steady_clock::now() + std::chrono::minutes(15);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto writer = [this](const std::string& t, const std::string& name) { return write(t, name); };
        Rows rows;
        size_t honest = 0;
        const double needMs = c.needMs * kScale;
        if (c.honestFirst) honest = rows.add(this, spinAfter(c.idle, needMs), "honest", writer);
        for (int k = 0; k < c.pack; ++k) rows.add(this, c.packScript, "pack" + std::to_string(k), writer);
        if (!c.honestFirst) honest = rows.add(this, spinAfter(c.idle, needMs), "honest", writer);
        giveSpin(rows);
        const ProgramScriptLimits limits(kScale);
        auto packLeft = [&] {
            for (size_t k = 0; k < rows.rows.size(); ++k)
                if (k != honest && rows.rows[k]->value_proc) return true;
            return false;
        };
        int cycle = 0, judged = 0, stalled = 0;
        bool paying = false;  // for a stall of its own
        std::string misses;
        testing::internal::CaptureStderr();
        while (judged < judgedWanted && std::chrono::steady_clock::now() < hangAt) {
            ++cycle;
            stateMap.clear();
            const auto owed = scriptCycleDebt();
            scriptCycleStart();
            const double repaidMs = ms(owed - scriptCycleDebt());
            for (size_t k = 0; k < rows.rows.size(); ++k) {
                const double billedMs = ms(scriptCycleUsed());
                const double start = threadCpuMs();
                const bool ran = rows.run(k);
                if (k != honest || cycle <= c.idle) continue;
                const bool stall = !ran && threadCpuMs() - start >= needMs;
                stalled += stall;
                // A run cut short beside the pack is paid back too.
                const bool packThere = c.packGoes && packLeft();
                paying = stall || (packThere && !ran) || (paying && !ran);
                const bool room = budgetMs * kScale - billedMs - repaidMs >= needMs;
                if (paying || !room || packThere) continue;
                ++judged;
                if (!ran) misses += std::to_string(cycle) + " ";
            }
            scriptCycleEnd();
        }
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(rows.rows[honest]->value_proc) << log;
        EXPECT_EQ(log.find("ERROR: LUA: " + rows.paths[honest]), std::string::npos) << log;
        EXPECT_EQ(judged, judgedWanted) << cycle << " cycles, " << stalled << " runs stalled\n" << log;
        EXPECT_EQ(misses, "") << "missed in cycles " << misses << "\n" << log;
        std::printf("%s: %d judged in %d cycles, %d runs stalled\n", c.name, judged, cycle, stalled);
    }
}

namespace {

// CPU time a stalled run takes, as the host may stall a run (page faults,
// the allocator): with no check of the run's time, so the run returns by
// itself however long it took.
double stallMs = 0;
int stallCpu(lua_State* L) {
    const double until = threadCpuMs() + stallMs;
    while (threadCpuMs() < until) {
    }
    lua_pushnumber(L, 1);
    return 1;
}

}  // namespace

// A run that returned by itself past its limit is forgiven once in twenty
// cycles of its script: the next such overrun within them is a debt the
// script pays back, and each overrun starts the twenty again.
TEST_F(ScriptTest, AnOverrunThatReturnedIsForgivenOnceInTwentyCycles) {
    Rows rows;
    // A tail call: nothing of the script runs after the stall.
    rows.add(this, "function value_proc(v) return stall() end", "stalled",
             [this](const std::string& t, const std::string& name) { return write(t, name); });
    lua_State* L = scriptAccountState(rows.account(0));
    lua_rawgeti(L, LUA_REGISTRYINDEX, rows.rows[0]->script->env);
    lua_pushcfunction(L, stallCpu);
    lua_setfield(L, -2, "stall");
    lua_pop(L, 1);
    const ProgramScriptLimits limits;
    const double limitMs = std::chrono::duration<double, std::milli>(kScriptTimeLimit).count();
    auto ms = [](std::chrono::nanoseconds t) { return std::chrono::duration<double, std::milli>(t).count(); };
    // One cycle whose run takes `need`; what it added to the forgiven time
    // and to the debt.
    struct Bill {
        double forgiven, owed;
    };
    auto cycle = [&](double need) {
        stallMs = need;
        const auto forgiven = scriptCycleForgiven();
        scriptCycleStart();
        const auto owed = scriptCycleDebt();
        rows.run(0);
        const Bill bill{ms(scriptCycleForgiven() - forgiven), ms(scriptCycleDebt() - owed)};
        scriptCycleEnd();
        return bill;
    };
    const double over = limitMs + 3.0;
    // Quick cycles up to the overrun `n` cycles after the last; the script
    // has paid its debt by then.
    auto after = [&](int n) {
        for (int i = 1; i < n; ++i) cycle(0.0);
        EXPECT_EQ(ms(scriptCycleDebt()), 0.0) << "paid back before the next overrun";
        return cycle(over);
    };
    testing::internal::CaptureStderr();
    const Bill first = cycle(over);
    EXPECT_GT(first.forgiven, 0.0);
    EXPECT_EQ(first.owed, 0.0);
    const Bill next = cycle(over);
    EXPECT_EQ(next.forgiven, 0.0) << "the next cycle's overrun is not forgiven";
    EXPECT_GT(next.owed, 0.0);
    const Bill twentieth = after(20);
    EXPECT_GT(twentieth.forgiven, 0.0) << "twenty cycles after the last overrun";
    EXPECT_EQ(twentieth.owed, 0.0);
    const Bill nineteenth = after(19);
    EXPECT_EQ(nineteenth.forgiven, 0.0) << "nineteen cycles after the last overrun";
    EXPECT_GT(nineteenth.owed, 0.0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(rows.rows[0]->value_proc) << log;
    stallMs = 0;
}

// Characters that are not drawn (or unassigned in the tables' version)
// become U+FFFD by their Unicode properties, not by a hand-made list, and
// so do glyphs several letters wide; a
// letter keeps at most four combining marks, counted across replaced
// characters; marks with no letter before them are left out.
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
        {"format character newer than the tables", "a\xF0\x93\x90\xB9" "b", "a" + r + "b"},
        {"stacked marks", "a" + stack + "b", "a" + acute + acute + acute + acute + "b"},
        {"leading marks", acute + acute + "x", "x"},
        {"marks after a replaced one only", "\xC2\xAD" + stack, r},
        {"a replaced joiner keeps the count", "a" + stack.substr(0, 8) + "\xE2\x80\x8D" + stack,
         "a" + acute + acute + acute + acute + r},
        {"a letter with its accents", "e" + acute + "\xCC\x82" "z", "e" + acute + "\xCC\x82" "z"},
        {"glyphs many letters wide", "a\xEF\xB7\xBD\xF0\x92\x88\x99\xE2\xB8\xBB" "b", "a" + r + r + r + "b"},
        {"the rial sign is a letter wide", "\xEF\xB7\xBC", "\xEF\xB7\xBC"},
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
        // Huge ranges cost what the library does with them, not their length.
        {"table.concat({'a', 'b'}, '', 1, 2^31 - 1)", "invalid value (nil) at index 3 in table for 'concat'"},
        {"table.concat({'a', [5] = 'b'}, '', 5, 2^31 - 1)", "invalid value (nil) at index 6 in table for 'concat'"},
        {"unpack({}, 1, 1e6)", "too many results to unpack"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        const std::string error = load(std::string("local x = 1\n") + c.call + "\n");
        const size_t at = error.find("\"]:2: ");
        EXPECT_NE(at, std::string::npos) << error;
        EXPECT_EQ(error.find(c.error, at), at + 6) << error;
    }
}

// Four scripts whose init_proc runs into its time, listed before an honest
// one: at each vehicle change (the init_procs run in the worker's cycle, in
// display order) the honest init_proc runs too, and the honest value after
// it still has the cycle's budget: each init_proc has a limit of its own.
TEST_F(ScriptTest, EveryInitProcRunsAtAVehicleChange) {
    constexpr int kScale = 4;
    Rows rows;
    auto writer = [this](const std::string& t, const std::string& name) { return write(t, name); };
    for (int k = 0; k < 4; ++k)
        rows.add(this, "function init_proc() spin(1e9) end\nfunction value_proc(v) return v end",
                 "burner" + std::to_string(k), writer);
    const size_t honest =
        rows.add(this, "inits = 0\nfunction init_proc() inits = inits + 1 end\nfunction value_proc(v) return inits end",
                 "honest", writer);
    giveSpin(rows);
    const ProgramScriptLimits limits(kScale);
    testing::internal::CaptureStderr();
    for (int change = 1; change <= 3; ++change) {
        SCOPED_TRACE(change);
        scriptCycleStart();
        for (const auto& row : rows.rows) {
            try {
                if (row->init_proc) row->init_proc(scriptdoor::Hold());
            } catch (const script::error&) {
            }
        }
        float inits = 0;
        EXPECT_TRUE(rows.run(honest, &inits));
        scriptCycleEnd();
        EXPECT_EQ(inits, static_cast<float>(change));
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(rows.paths[0] + ": init_proc stopped"), std::string::npos) << log;
}

namespace {

// The log lines that name `path`.
std::string honestLines(const std::string& log, const std::string& path) {
    std::string lines;
    for (size_t at = log.find(path); at != std::string::npos; at = log.find(path, at + 1)) {
        const size_t from = log.rfind('\n', at) + 1;
        const size_t to = log.find('\n', at);
        lines += log.substr(from, to - from) + "\n";
        if (lines.size() > 4000 || to == std::string::npos) break;
        at = to;
    }
    return lines;
}

}  // namespace

// A pack whose members each run into their time once in 21 runs, taking
// turns: a member pays for its stop over the probation that follows (its
// runs may take only what it used lately), and the probation lasts through
// the cycles it spends paying its debt, so after the first turns (20 s of
// cycles) the cycles cost about what the honest runs cost, and the honest
// row advances in every cycle. With one member a turn (beside quiet
// scripts, so that a debt takes longer to pay than a probation of 100
// cycles) no later stop of a member takes its whole run limit again.
TEST_F(ScriptTest, APackCannotKeepTheBudgetByTurns) {
    constexpr int kPeriod = 21, kWarm = 400, kMeasured = 100;
    const struct {
        const char* name;
        int members;
        int quiet;        // scripts that only return their value
        bool eachAlone;   // one member a turn: checks the most a cycle takes
    } cases[] = {
        {"64 members", 64, 0, false},
        {"16 members beside 48 quiet scripts", 16, 48, true},
    };
    auto ms = [](std::chrono::nanoseconds t) { return std::chrono::duration<double, std::milli>(t).count(); };
    auto writer = [this](const std::string& t, const std::string& name) { return write(t, name); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rows rows;
        for (int k = 0; k < c.members; ++k)
            rows.add(this,
                     "n = 0\nfunction value_proc(v) n = n + 1\n  if n % " + std::to_string(kPeriod) + " == " +
                         std::to_string(k % kPeriod) + " then spin(1e9) end\n  return v\nend",
                     "member" + std::to_string(k), writer);
        for (int k = 0; k < c.quiet; ++k)
            rows.add(this, "function value_proc(v) return v end", "quiet" + std::to_string(k), writer);
        const size_t honest = rows.add(this, spinAfter(0, 0.0), "honest", writer);
        giveSpin(rows);
        const ProgramScriptLimits limits;
        double billedMs = 0, mostMs = 0;
        float last = 0;
        int advanced = 0;
        testing::internal::CaptureStderr();
        for (int cycle = 1; cycle <= kWarm + kMeasured; ++cycle) {
            scriptCycleStart();
            float value = 0;
            for (size_t k = 0; k < rows.rows.size(); ++k)
                if (k != honest) rows.run(k);
            const bool ran = rows.run(honest, &value);
            if (cycle > kWarm) {
                billedMs += ms(scriptCycleUsed());
                mostMs = std::max(mostMs, ms(scriptCycleUsed()));
                advanced += ran && value > last;
            }
            if (ran) last = value;
            scriptCycleEnd();
        }
        const std::string log = testing::internal::GetCapturedStderr();
        std::printf("%s: %.2f ms billed a cycle after %d cycles, %.2f ms at most; the honest row advanced in %d "
                    "of %d\n",
                    c.name, billedMs / kMeasured, kWarm, mostMs, advanced, kMeasured);
        EXPECT_LE(billedMs / kMeasured, 8.0) << log.substr(0, 4000);
        // A stop on probation costs about the member's share, not the run
        // limit it had before its first stop.
        if (c.eachAlone) {
            EXPECT_LT(mostMs, ms(kScriptTimeLimit) / 2) << log.substr(0, 4000);
        }
        EXPECT_EQ(advanced, kMeasured) << honestLines(log, rows.paths[honest]);
        EXPECT_TRUE(rows.rows[honest]->value_proc);
    }
}
