// A pack of shared scripts (8 to 64) first and three well-behaved ones after
// it: what the pack does together is charged to the pack alone.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "ScopedThread.h"
#include "ScriptFixture.h"
#include "StderrCapture.h"

namespace {

// A label, a format and a count: fails (and so is logged) when its state
// entry is refused.
std::string goodScript(int k) {
    return "n = 0\nfunction value_proc(v)\n  n = n + 1\n"
           "  if not setStateValue('good" + std::to_string(k) + "', n) then error('state entry refused') end\n"
           "  local label = 'ALT ' .. v .. string.format('%5.1f', v)\n  return n\nend\n";
}

// A script that builds a working set of `chunks` strings of 16 KiB, one a
// run (a busy machine may take milliseconds for each), and makes a little
// garbage every run.
constexpr int kChunksPerMiB = 64;
std::string workingSet(int chunks) {
    return "t = {}\nfunction value_proc(v)\n"
           "  if #t < " + std::to_string(chunks) + " then t[#t + 1] = ('w'):rep(16350) .. #t end\n"
           "  local s = 'ALT ' .. v .. #t\n  return v\nend\n";
}

// True when every log line naming `name` tells of a stopped run.
bool onlyStopsOf(const std::string& log, const std::string& name) {
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.find(name) != std::string::npos && line.find(kScriptTooLong) == std::string::npos) return false;
    return true;
}

struct Pack {
    std::vector<std::unique_ptr<Indicator>> rows;
    std::vector<std::string> paths;
    bool registered = true;  // every script so far

    // Registers `text` as a script of its own named `name`.
    void add(const std::string& text, const std::string& name,
             const std::function<std::string(const std::string&, const std::string&)>& write) {
        rows.push_back(std::make_unique<Indicator>("in", 0, 1, nullptr));
        paths.push_back(write(text, name + ".lua"));
        std::string error;
        const bool ok = registerCustomUpdate(*rows.back(), paths.back(), &error);
        EXPECT_TRUE(ok) << name << ": " << error;
        registered = registered && ok;
    }
};

// Runs the value procedure of rows [from, to), and of all without `to`;
// `ran` counts the rows whose run gave a value. A row whose procedure
// fails for good loses it.
void runRows(std::vector<std::unique_ptr<Indicator>>& rows, std::vector<unsigned>& ran, size_t from = 0,
             size_t to = SIZE_MAX) {
    for (size_t k = from; k < std::min(to, rows.size()); ++k) {
        Indicator& ind = *rows[k];
        if (!ind.value_proc) continue;
        float out = 0;
        try {
            if (ind.value_proc(&out, 1, 0)) ++ran[k];
        } catch (const script::error&) {
            ind.value_proc = nullptr;
        }
    }
}

// One telemetry cycle over every row.
void runCycle(std::vector<std::unique_ptr<Indicator>>& rows, std::vector<unsigned>& ran) {
    scriptCycleStart();
    runRows(rows, ran);
    scriptCycleEnd();
}

}  // namespace

// Each script may hold its own amount whatever its neighbours hold: a
// working set of a few MiB beside a pack of idle scripts, in either order,
// is never dropped; many short strings interned by others are not billed
// to anyone else.
TEST_F(ScriptTest, MemoryIsChargedToItsOwnScriptWhateverThePack) {
    const std::string idle = "function value_proc(v) return v end";
    // 7,600 short strings each, over the first runs; then idle.
    const std::string strings =
        "keep = {}\nfunction value_proc(v)\n"
        "  if #keep < 7600 then for i = #keep + 1, #keep + 760 do keep[i] = 'k' .. i end end\n  return v\nend";
    struct Case {
        const char* name;
        std::string pack;
        int packSize;
        int mib;  // the honest script's working set; 0: a label script
        bool honestFirst;
    };
    const Case cases[] = {
        {"3 MiB beside 8 idle", idle, 8, 3, false},     {"4 MiB beside 9 idle", idle, 9, 4, true},
        {"2 MiB beside 16 idle", idle, 16, 2, false},   {"1 MiB beside 32 idle", idle, 32, 1, true},
        {"7 MiB beside 64 idle", idle, 64, 7, false},   {"labels beside 17 string hoarders", strings, 17, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto writer = [this](const std::string& text, const std::string& name) { return write(text, name); };
        Pack pack;
        const std::string honest = c.mib ? workingSet(c.mib * kChunksPerMiB) : goodScript(9);
        if (c.honestFirst) pack.add(honest, "honest", writer);
        for (int k = 0; k < c.packSize; ++k) pack.add(c.pack, "pack" + std::to_string(k), writer);
        if (!c.honestFirst) pack.add(honest, "honest", writer);
        for (int k = 0; k < 3; ++k) pack.add(goodScript(k), "good" + std::to_string(k), writer);
        ASSERT_TRUE(pack.registered);

        // Runs outside a cycle, with the tests' wide time limits: memory is
        // what counts here.
        std::vector<unsigned> ran(pack.rows.size());
        testing::internal::CaptureStderr();
        const int rounds = std::max(c.mib * kChunksPerMiB, 10) + 10;
        for (int round = 0; round < rounds; ++round) {
            stateMap.clear();
            runRows(pack.rows, ran);
        }
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.find("memory"), std::string::npos) << log;
        EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
        for (size_t k = 0; k < pack.rows.size(); ++k) EXPECT_TRUE(pack.rows[k]->value_proc) << pack.paths[k];
        // Each is billed for what it holds itself, and only for that.
        const size_t row = c.honestFirst ? 0 : pack.rows.size() - 4;
        EXPECT_GE(scriptAccountMemory(pack.rows[row]->script->account), (static_cast<size_t>(c.mib) << 20) / 10 * 9);
        EXPECT_LT(scriptAccountMemory(pack.rows.back()->script->account), size_t(1) << 20);
    }
}

// All scripts' memory together is bounded: when it is full the script that
// holds the most is dropped, not the one that allocated next.
TEST_F(ScriptTest, FullMemoryDropsTheScriptThatHoldsTheMost) {
    auto writer = [this](const std::string& text, const std::string& name) { return write(text, name); };
    Pack pack;
    // The hog builds 7.5 MiB first, then 60 MiB of 15 others pass the total.
    constexpr int kHogChunks = 480;
    pack.add(workingSet(kHogChunks), "hog", writer);
    constexpr int kHonest = 15;
    for (int k = 0; k < kHonest; ++k) pack.add(workingSet(4 * kChunksPerMiB), "honest" + std::to_string(k), writer);
    ASSERT_TRUE(pack.registered);

    std::vector<unsigned> ran(pack.rows.size());
    testing::internal::CaptureStderr();
    for (int round = 0; round < kHogChunks + 20; ++round) runRows(pack.rows, ran, 0, 1);
    EXPECT_TRUE(pack.rows[0]->value_proc);
    for (int round = 0; round < 4 * kChunksPerMiB + 20; ++round) runRows(pack.rows, ran, 1);
    // Closed when the total was reached, before any run of its own.
    EXPECT_FALSE(scriptAccountState(pack.rows[0]->script->account));
    runRows(pack.rows, ran);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(pack.rows[0]->value_proc);
    EXPECT_NE(log.find("ERROR: LUA: " + pack.paths[0] + ": " + kScriptOverShareText), std::string::npos) << log;
    // The others are neither refused memory nor dropped (the hog's line may
    // name them). A run stopped at its time on a loaded host is no verdict on
    // memory.
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("LUA: " + root + "/honest") == std::string::npos) continue;
        if (line.rfind("ERROR: LUA: " + pack.paths[0] + ": ", 0) == 0) continue;
        EXPECT_NE(line.find(kScriptTooLong), std::string::npos) << line;
    }
    for (size_t k = 1; k < pack.rows.size(); ++k) EXPECT_TRUE(pack.rows[k]->value_proc) << pack.paths[k];
    EXPECT_LT(scriptMemoryUsed(), kScriptMemoryTotal);
}

// Script work stays within the cycle budget whatever a pack does: dear
// library calls, or a busy collector in every script. A run past its time
// pays it back out of a later cycle, so over the cycles together the CPU
// time billed passes the budget by no more than is still owed.
// Well-behaved scripts after the pack keep running: never dropped, a value
// in most cycles, and named in the log at most for a stop (a busy machine
// may slow a run past a small reserve, which is CPU time too); each pack
// script is named at most twice in the log (its first stop, its drop).
TEST_F(ScriptTest, APackCannotStretchTheCycle) {
    struct Case {
        const char* name;
        int packSize;
        const char* script;
    };
    const Case cases[] = {
        {"dear library calls in two cycles of three", 16,
         "S = '' n = 0\n"
         "function value_proc(v)\n"
         "  if #S < 260 * 1024 then S = S .. ('x'):rep(65 * 1024) return v end\n  n = n + 1\n"
         "  if n % 3 ~= 0 then for i = 1, 12 do local u = S:upper() end end\n  return v\nend"},
        {"busy collectors", 16,
         "keep = {}\nfunction value_proc(v)\n"
         "  if #keep < 2000 then for i = #keep + 1, #keep + 200 do keep[i] = {i} end end\n"
         "  for i = 1, 300 do local t = {v, i} end\n  return v\nend"},
        {"pure Lua loops", 8, "function value_proc(v) local x = 0 for i = 1, 1e6 do x = x + i end return x end"},
    };
    const double budgetMs = std::chrono::duration<double, std::milli>(kScriptCycleBudget).count();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto writer = [this](const std::string& text, const std::string& name) { return write(text, name); };
        Pack pack;
        for (int k = 0; k < c.packSize; ++k) pack.add(c.script, "pack" + std::to_string(k), writer);
        for (int k = 0; k < 3; ++k) pack.add(goodScript(k), "good" + std::to_string(k), writer);
        ASSERT_TRUE(pack.registered);

        std::vector<unsigned> ran(pack.rows.size());
        constexpr unsigned kCycles = 16;
        double totalMs = 0;
        std::string cycleMs;
        const ProgramScriptLimits limits;
        const auto forgivenBefore = scriptCycleForgiven();
        testing::internal::CaptureStderr();
        for (unsigned cycle = 0; cycle < kCycles; ++cycle) {
            stateMap.clear();
            runCycle(pack.rows, ran);
            const double ms = std::chrono::duration<double, std::milli>(scriptCycleUsed()).count();
            cycleMs += std::to_string(static_cast<int>(ms)) + " ";
            totalMs += ms;
        }
        const std::string log = testing::internal::GetCapturedStderr();
        // The CPU time the runs took, as the engine billed it. What runs took
        // past their limits (a loaded machine runs library work slower than
        // its price) is paid back out of later cycles, or forgiven for a run
        // that returned by itself, so only what is still owed at the end and
        // what was forgiven may pass the budget.
        const double owedMs = std::chrono::duration<double, std::milli>(scriptCycleDebt()).count();
        const double forgivenMs =
            std::chrono::duration<double, std::milli>(scriptCycleForgiven() - forgivenBefore).count();
        EXPECT_LE(totalMs, kCycles * budgetMs + owedMs + forgivenMs)
            << "ms a cycle: " << cycleMs << "; owed " << owedMs << "; forgiven " << forgivenMs;
        for (size_t k = c.packSize; k < pack.rows.size(); ++k) {
            EXPECT_TRUE(pack.rows[k]->value_proc) << pack.paths[k];
            EXPECT_GE(ran[k], kCycles / 2) << pack.paths[k];
        }
        EXPECT_TRUE(onlyStopsOf(log, "good")) << log;
        for (int k = 0; k < c.packSize; ++k) {
            size_t named = 0;
            for (size_t at = log.find(pack.paths[k] + ":"); at != std::string::npos;
                 at = log.find(pack.paths[k] + ":", at + 1))
                ++named;
            EXPECT_LE(named, 2u) << pack.paths[k];
        }
    }
}

namespace {

// Takes `ms` of the thread's CPU time and stops at the run's time: what a
// busy machine makes of a run's counted work, at its worst.
int slowCpu(lua_State* L) {
    const double until = threadCpuMs() + luaL_checknumber(L, 1);
    while (threadCpuMs() < until) scriptCheckTime(L);
    return 0;
}

// A working set of about 3 MiB of small tables, 5,000 of them new each run.
std::string smallTables(const char* after) {
    return std::string("ring, pos = {}, 0\nfunction value_proc(v)\n") +
           "  for i = 1, 5000 do pos = pos % 32000 + 1 ring[pos] = {v, i} end\n  " + after + "\n  return v\nend\n";
}

// Every core busy writing at random into 16 MiB of its own, far past the
// caches, for the life of the object.
class BusyMachine {
public:
    BusyMachine() {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < cores; ++i)
            threads_.push_back(std::make_unique<testsupport::ScopedThread>([this] { stop_ = true; }, [this] {
                std::vector<uint64_t> buffer(size_t(2) << 20);
                uint64_t x = 1;
                while (!stop_.load(std::memory_order_relaxed))
                    for (size_t k = 0; k < buffer.size() && !stop_.load(std::memory_order_relaxed); k += 8) {
                        x = x * 6364136223846793005u + 1442695040888963407u;
                        buffer[(x >> 20) % buffer.size()] += k;
                    }
            }));
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::unique_ptr<testsupport::ScopedThread>> threads_;
};

}  // namespace

// Only counted work is a verdict on a script: a run the machine makes slow
// is stopped at its CPU time and pays for it, but is never counted towards
// a drop, so the same script gets the same verdict on a quiet or a busy
// machine. Beside nine small scripts, with the program's limits: a 3 MiB
// working set of small tables while every core walks memory, which gives
// values (its work fits its instructions, so its runs get the time); the same
// with every run slowed past its time; a runaway, which is dropped at its
// third cycle whatever the machine does.
TEST_F(ScriptTest, OnlyCountedWorkDropsAScript) {
    struct Case {
        const char* name;
        std::string script;
        bool busy;      // every core busy beside it
        int cycles;
        int droppedAt;  // cycle it is dropped in; 0: never
    };
    const Case cases[] = {
        {"3 MiB of small tables on a busy machine", smallTables(""), true, 300, 0},
        {"3 MiB of small tables, every run slowed past its time", smallTables("slow(15)"), false, 100, 0},
        {"a runaway", "function value_proc(v) while true do end end", false, 100, 3},
        {"a runaway on a busy machine", "function value_proc(v) while true do end end", true, 100, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto writer = [this](const std::string& text, const std::string& name) { return write(text, name); };
        Pack pack;
        pack.add(c.script, "judged", writer);
        for (int k = 0; k < 9; ++k) pack.add(goodScript(k), "small" + std::to_string(k), writer);
        ASSERT_TRUE(pack.registered);
        lua_State* L = scriptAccountState(pack.rows[0]->script->account);
        lua_rawgeti(L, LUA_REGISTRYINDEX, pack.rows[0]->script->env);
        lua_pushcfunction(L, slowCpu);
        lua_setfield(L, -2, "slow");
        lua_pop(L, 1);
        std::vector<unsigned> ran(pack.rows.size());
        int droppedAt = 0;
        const ProgramScriptLimits limits;
        testsupport::StderrCapture stderrCapture;
        {
            std::unique_ptr<BusyMachine> busy;
            if (c.busy) busy = std::make_unique<BusyMachine>();
            for (int cycle = 1; cycle <= c.cycles && !droppedAt; ++cycle) {
                stateMap.clear();
                runCycle(pack.rows, ran);
                if (!pack.rows[0]->value_proc) droppedAt = cycle;
            }
        }
        const std::string log = stderrCapture.text();
        EXPECT_EQ(droppedAt, c.droppedAt) << log.substr(0, 4000);
        if (c.droppedAt == 0) {
            EXPECT_EQ(log.find("ERROR: LUA: " + pack.paths[0]), std::string::npos) << log.substr(0, 4000);
            if (!c.busy) {
                EXPECT_NE(log.find(pack.paths[0] + ": value_proc stopped (not counted: its CPU time"),
                          std::string::npos)
                    << log.substr(0, 4000);
            }
        }
        // The busy machine's case did its work: the whole working set, and
        // its runs complete (they fit their instructions): values, where a
        // stop at every run gives none. How many depends on the machine's
        // load (13 to 275 in 300 cycles seen).
        if (c.busy && c.droppedAt == 0) {
            EXPECT_GE(scriptAccountMemory(pack.rows[0]->script->account), size_t(3) << 20);
            EXPECT_GT(ran[0], 0u) << log.substr(0, 4000);
        }
        for (size_t k = 1; k < pack.rows.size(); ++k) EXPECT_TRUE(pack.rows[k]->value_proc) << pack.paths[k];
        std::printf("%s: %u values in %d cycles\n", c.name, ran[0], c.cycles);
    }
}
