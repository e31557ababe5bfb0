// One hostile script first and three well-behaved ones after it, cycle
// after cycle: what the hostile one does is charged to it alone.
#include <algorithm>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "StderrCapture.h"
#include "ScriptFixture.h"
#include "scripting/ScriptDoor.h"
#include "scripting/ScriptErrors.h"

namespace {

// At least kCycles; a hostile script that is to be dropped runs on until
// it is, and every good script is judged in kJudged cycles, up to
// kMaxCycles: a loaded machine may stall a stopped run far past its time,
// and the script sits out the cycles that pay that back.
constexpr int kCycles = 40;
constexpr int kJudged = kCycles / 2;
constexpr int kMaxCycles = 1000;
constexpr int kGoodScripts = 3;
// A call that took this much CPU time without giving a value was started
// and stopped past its limit (a refused one takes a few microseconds):
// the script owes what it took, which the machine may have made long.
constexpr double kStartedMs = 0.1;

// Counts its runs; fails (and so is logged) when its state entry is refused.
std::string goodScript(int k) {
    return "n = 0\nfunction value_proc(v)\n  n = n + 1\n"
           "  if not setStateValue('good" + std::to_string(k) + "', n) then error('state entry refused') end\n"
           "  local s = ('g'):rep(100) .. n\n  return n\nend\n";
}

struct Attack {
    const char* name;
    std::string script;
    unsigned values;     // values of the hostile indicator read per cycle
    const char* logged;  // in the log line that names the hostile script
    bool dropped;        // its value procedure is gone by the end
    bool freed;          // and its memory with it
    // Logged instead when a busy machine makes its runs slow before its
    // memory is full: it is then stopped for time, pays for it and keeps
    // its data (dropped or not).
    const char* slowLogged = nullptr;
};

}  // namespace

TEST_F(ScriptTest, OneHostileScriptHarmsOnlyItself) {
    const char* const tooLong = kScriptTooLong;
    // Hostile data is made by the first runs: a run that touches new
    // memory may be slowed by the machine, and that only counts against
    // the hostile script.
    const Attack attacks[] = {
        // Default comparison of long strings works in C, unseen by the hook
        // but priced: dropped for that work, unless a busy machine made it
        // dearer than its price first (then stopped at its time, which it
        // pays for).
        {"costly sort",
         "function value_proc(v)\n"
         "  if not t then local s, l = ('x'):rep(2^14), {} for i = 1, 1000 do l[i] = s end t = l end\n"
         "  table.sort(t) return v\nend",
         1, "value_proc stopped (1 of 3", true, false, "value_proc stopped (not counted: its CPU time"},
        // A few instructions, each comparing many bytes: stopped at its CPU
        // time, which it pays for; only counted work drops a script.
        {"costly single instruction",
         "function value_proc(v)\n  a = a or ('x'):rep(2^16) .. 'a' b = b or ('x'):rep(2^16) .. 'b'\n"
         "  for i = 1, 3000 do end for i = 1, 5000 do local _ = a < b end return v\nend",
         1, tooLong, false, false},
        // Keeps ever more live objects until its share is full.
        {"collector hoarder",
         "t = {}\nfunction value_proc(v) for i = 1, 50 do t[#t + 1] = ('x'):rep(5000) .. #t end return v end", 1,
         "not enough memory", true, true, tooLong},
        // Holds some, then asks for more than its share inside pcall.
        {"memory hoarder inside pcall",
         "keep = {}\n"
         "function value_proc(v) keep[#keep + 1] = ('k'):rep(2^12) .. #keep while true do pcall(string.rep, 'x', 2^24) end end",
         1, "not enough memory", true, true},
        // Good first values, then one that spends the cycle.
        {"budget hog in a multi-value indicator",
         "function value_proc(v, i) if i >= 1 then while true do end end return v end", 4, tooLong, true, false},
        {"state entry hog", "function value_proc(v) for i = 1, 200 do setStateValue('hog' .. i, i) end return v end",
         1, "state entries past the script's share are refused", false, false},
    };
    for (const Attack& attack : attacks) {
        SCOPED_TRACE(attack.name);
        initScriptEngine();
        std::string error;
        Indicator hostile("in", 0, 1, nullptr);
        const std::string hostilePath = write(attack.script, "hostile.lua");
        ASSERT_TRUE(registerCustomUpdate(hostile, hostilePath, &error)) << error;
        std::vector<std::unique_ptr<Indicator>> good;
        for (int k = 0; k < kGoodScripts; ++k) {
            good.push_back(std::make_unique<Indicator>("in", 0, 1, nullptr));
            ASSERT_TRUE(registerCustomUpdate(*good.back(), write(goodScript(k), "good" + std::to_string(k) + ".lua"),
                                             &error))
                << error;
        }

        const size_t before = scriptMemoryUsed();
        float lastOut[kGoodScripts] = {};
        // A good script is judged from its first value on, in the cycles it
        // owes nothing of its own: a call of it that took CPU time without a
        // value makes it pay until it gives one again.
        int judged[kGoodScripts] = {};
        bool paying[kGoodScripts];
        std::fill(std::begin(paying), std::end(paying), true);
        std::string misses[kGoodScripts];
        const auto fewestJudged = [&] { return *std::min_element(std::begin(judged), std::end(judged)); };
        const ProgramScriptLimits limits;
        testsupport::StderrCapture stderrCapture;
        int cycles = 0;
        for (; cycles < kMaxCycles &&
               (cycles < kCycles || (attack.dropped && hostile.value_proc) || fewestJudged() < kJudged);
             ++cycles) {
            stateMap.clear();
            scriptCycleStart();
            float out = 0;
            for (unsigned i = 0; i < attack.values && hostile.value_proc; ++i) {
                try {
                    hostile.value_proc(scriptdoor::Hold(), &out, 1, i);
                } catch (const script::error&) {
                    hostile.value_proc = nullptr;
                }
            }
            for (int k = 0; k < kGoodScripts; ++k) {
                ASSERT_TRUE(good[k]->value_proc) << k;
                try {
                    const double start = threadCpuMs();
                    const bool ran = good[k]->value_proc(scriptdoor::Hold(), &out, 1, 0);
                    const bool owes = !ran && threadCpuMs() - start >= kStartedMs;
                    if (ran) {
                        // A run the first cycle cut short still counted itself.
                        EXPECT_GT(out, lastOut[k]);
                        EXPECT_LE(out, static_cast<float>(cycles + 1));
                        lastOut[k] = out;
                    }
                    paying[k] = owes || (paying[k] && !ran);
                    if (!paying[k]) {
                        ++judged[k];
                        if (!ran) misses[k] += std::to_string(cycles + 1) + " ";
                    }
                } catch (const script::error&) {
                    ADD_FAILURE() << "good script " << k << " dropped";
                }
            }
        }
        const std::string log = stderrCapture.text();

        // Never dropped and a value in every cycle it was judged in (the
        // first has no shares yet: the hostile one may take it). A busy
        // machine may slow a run past its small reserve, which is CPU time
        // too: a good script may be named for a stop, for nothing else.
        for (int k = 0; k < kGoodScripts; ++k) {
            EXPECT_GE(judged[k], kJudged) << k << ": " << cycles << " cycles\n" << log;
            EXPECT_EQ(misses[k], "") << k << " missed in cycles " << misses[k] << "\n" << log;
        }
        std::istringstream lines(log);
        for (std::string line; std::getline(lines, line);)
            if (line.find("good") != std::string::npos) {
                EXPECT_NE(line.find(kScriptTooLong), std::string::npos) << log;
            }
        const size_t named = log.find(hostilePath + ": ");
        ASSERT_NE(named, std::string::npos) << log;
        const bool asLogged = log.find(attack.logged, named) != std::string::npos;
        const bool slow = !asLogged && attack.slowLogged && log.find(attack.slowLogged, named) != std::string::npos;
        EXPECT_TRUE(asLogged || slow) << log;
        if (!slow) {
            EXPECT_EQ(!hostile.value_proc, attack.dropped) << cycles << " cycles\n" << log;
        }
        if (attack.freed && !slow) {
            EXPECT_LT(scriptMemoryUsed(), before + (size_t(1) << 19));
        }
    }
}

// Stops are counted once per cycle, over the last six cycles a procedure ran
// in: stopped in three of them it is dropped, in one of three never. Only
// the first stop and the drop are logged.
TEST_F(ScriptTest, StopsAreCountedOverTheLastCycles) {
    // Values 1 and 2 are stopped in the cycles the state marks slow.
    const std::string path = write("function value_proc(v, i)\n"
                                   "  if i >= 1 and getStateValue('slow') == 1 then while true do end end\n"
                                   "  return v\nend\n",
                                   "stops.lua");
    struct Case {
        const char* name;
        std::vector<int> slow;  // cycles from 1
        int cycles;
        int droppedAt;  // 0: never
    };
    const Case cases[] = {
        {"two of three", {1, 2, 4, 5, 7, 8}, 9, 4},
        {"every other", {2, 4, 6, 8, 10}, 11, 6},
        {"one of three", {1, 4, 7, 10, 13, 16}, 18, 0},
        {"an old stop leaves the window", {1, 7, 8, 10}, 12, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Indicator ind("in", 0, 1, nullptr);
        std::string error;
        ASSERT_TRUE(registerCustomUpdate(ind, path, &error)) << error;
        int dropped = 0;
        bool stopLogged = false;
        for (int cycle = 1; cycle <= c.cycles && !dropped; ++cycle) {
            const bool slow = std::find(c.slow.begin(), c.slow.end(), cycle) != c.slow.end();
            stateMap.clear();
            stateMap["slow"] = slow ? "1" : "0";
            scriptCycleStart();
            testing::internal::CaptureStderr();
            float out = 0;
            unsigned good = 0;
            for (unsigned i = 0; i < 3 && ind.value_proc; ++i) {
                try {
                    good += ind.value_proc(scriptdoor::Hold(), &out, 1, i) ? 1 : 0;
                } catch (const script::error&) {
                    ind.value_proc = nullptr;
                    dropped = cycle;
                }
            }
            const std::string log = testing::internal::GetCapturedStderr();
            EXPECT_EQ(good, slow ? 1u : 3u) << cycle;
            if (dropped) {
                EXPECT_NE(log.find("ERROR: LUA: " + path + ": " + kScriptTooLong), std::string::npos) << log;
            } else if (slow && !stopLogged) {
                EXPECT_NE(log.find("value_proc stopped (1 of 3 in 6 cycles)"), std::string::npos) << log;
                stopLogged = true;
            } else {
                EXPECT_EQ(log, "") << cycle;
            }
        }
        EXPECT_EQ(dropped, c.droppedAt);
    }
}
