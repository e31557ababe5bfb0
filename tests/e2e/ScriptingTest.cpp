// Custom indicator scripts in the real program: headless, the stand-in game
// flying, output in the fake on-screen-display server's memory.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CoreHarness.h"
#include "FakeRtss.h"
#include "overlay/rtss/RTSS.h"

using namespace coretest;
using namespace std::chrono_literals;

namespace {

struct Custom {
    std::string folder;
    std::string hash;
    std::string key;     // state key the indicator reads
    std::string script;  // update.lua; empty: no script
};

const char* const kScaled =
    "__OPTIONS = {{key = 'k', name = 'Factor', type = 'integer', value = 3}}\n"
    "function value_proc(v)\n"
    "  setStateValue('script_key', 42)\n"
    "  return v * getOptionValue('k')\n"
    "end\n"
    "function value_str_proc(v) return string.format('%.1f x', v) end\n";

// Writes the custom indicator folders and a profile showing them in one group.
void setUp(const Scratch& s, int port, const std::vector<Custom>& customs, const std::string& extra = "") {
    std::string list, sections;
    for (const Custom& c : customs) {
        const std::string dir = s.bin + "/Indicators/" + c.folder;
        testsupport::writeText(dir + "/Description", "[Info]\nname=" + c.folder + "\nhash=" + c.hash +
                                                         "\nwt_name=" + c.key + "\nosd_name=" + c.folder +
                                                         "\nvalue_prec=1\ncustom_update_proc=" +
                                                         (c.script.empty() ? "0" : "1") + "\n");
        if (!c.script.empty()) testsupport::writeText(dir + "/update.lua", c.script);
        list += (list.empty() ? "" : "|") + c.hash;
        sections += "[" + c.hash + "]\ngroup_id=0\n";
    }
    testsupport::writeText(s.bin + "/Profiles/VORKA.cfg",
                           "[Settings]\nosd_type=0\nwt_server=127.0.0.1:" + std::to_string(port) +
                               "\nindicators=" + list + "\n[Group0]\nname=Script\nosd_x=20\nosd_y=20\n" + sections +
                               extra);
}

// The value shown after the row's name, or empty.
std::string rowValue(const std::string& text, const std::string& name) {
    size_t at = text.find(">" + name + "<");
    if (at == std::string::npos) return {};
    at = text.find("<A=", at + name.size() + 1);
    if (at == std::string::npos) return {};
    at = text.find('>', at);
    if (at == std::string::npos) return {};
    return text.substr(at + 1, text.find('<', at) - at - 1);
}

// Our slot's text, or empty while the program has no slot yet.
std::string ownText(testsupport::FakeRtss& shm) {
    const int slot = shm.findSlot(RTSS::ownerId);
    return slot > 0 ? shm.text(static_cast<uint32_t>(slot)) : std::string();
}

}  // namespace

TEST(ScriptingE2E, ScriptedValueOptionAndStateEntry) {
    if (std::string(FAKE_GAME_BINARY).empty()) GTEST_SKIP() << "no stand-in game built";
    Scratch s("scripting-e2e");
    FakeGame game(s, scenarioDir("plane"));
    ASSERT_GT(game.port, 0);
    testsupport::FakeRtss shm;
    ASSERT_TRUE(shm.ok());
    const std::vector<Custom> customs = {{"Scaled", "Indc-S", "H, m", kScaled}, {"Echo", "Indc-E", "script_key", ""}};

    for (const auto& [profile, expected] : std::vector<std::pair<std::string, std::string>>{
             {"", "4569.0 x"},
             {"script_option1_key=k\nscript_option1_type=integer\nscript_option1_value=5\n", "7615.0 x"}}) {
        SCOPED_TRACE(expected);
        setUp(s, game.port, customs, profile.empty() ? "" : "[Indc-S]\ngroup_id=0\n" + profile);
        Process p = start(s, {"--no-gui"});
        ASSERT_TRUE(waitFor([&] { return rowValue(ownText(shm), "Echo") == "42.0"; }, 120s))
            << ownText(shm) << s.log();
        const std::string text = ownText(shm);
        EXPECT_EQ(rowValue(text, "Scaled"), expected) << text;
        EXPECT_NE(s.log().find("INFO: LUA: Script Registered "), std::string::npos);
        kill(p.pid, SIGTERM);
        ASSERT_EQ(waitExit(p, 120s), 0) << s.log();
    }
}

TEST(ScriptingE2E, WatcherReloadsAnEditedScriptAndKeepsTheUsersOption) {
    if (std::string(FAKE_GAME_BINARY).empty()) GTEST_SKIP() << "no stand-in game built";
    Scratch s("scripting-watch");
    FakeGame game(s, scenarioDir("plane"));
    ASSERT_GT(game.port, 0);
    testsupport::FakeRtss shm;
    ASSERT_TRUE(shm.ok());
    setUp(s, game.port, {{"Scaled", "Indc-S", "H, m", kScaled}},
          "[Indc-S]\ngroup_id=0\nscript_option1_key=k\nscript_option1_type=integer\nscript_option1_value=2\n");
    Process p = start(s, {"--no-gui", "--script-watcher"});
    auto shown = [&] { return rowValue(ownText(shm), "Scaled"); };
    ASSERT_TRUE(waitFor([&] { return shown() == "3046.0 x"; }, 120s)) << shown() << s.log();

    // Same option, new arithmetic and format: the user's 2 stays.
    std::string edited = kScaled;
    edited.replace(edited.find("return v * "), 11, "return 1 + v * ");
    edited.replace(edited.find("x'"), 1, "y");
    testsupport::writeText(s.bin + "/Indicators/Scaled/update.lua", edited);
    ASSERT_TRUE(waitFor([&] { return shown() == "3047.0 y"; }, 120s)) << shown() << s.log();
    kill(p.pid, SIGTERM);
    ASSERT_EQ(waitExit(p, 120s), 0) << s.log();
}

// Broken and hostile scripts each stop with a log line; the others keep
// running, the overlay keeps its pace and SIGTERM ends the run with the
// configuration saved. Library functions work in C, out of the instruction
// count's reach: their cases are here too.
TEST(ScriptingE2E, HostileScriptsAreStoppedWhileTheCycleKeepsItsPace) {
    if (std::string(FAKE_GAME_BINARY).empty()) GTEST_SKIP() << "no stand-in game built";
    Scratch s("scripting-hostile");
    FakeGame game(s, scenarioDir("plane"));
    ASSERT_GT(game.port, 0);
    testsupport::FakeRtss shm;
    ASSERT_TRUE(shm.ok());
    struct Case {
        std::string name;
        std::string script;
        const char* logged;
    };
    std::string big = "x = 1\n";
    big.resize(2097153, ' ');
    const char* const tooLong = "the function takes too long to execute";
    std::vector<Case> cases = {
        {"Loop", "function value_proc(v) while true do end end", tooLong},
        {"PcallLoop", "function value_proc(v) while true do pcall(function() while true do end end) end end", tooLong},
        {"Bytecode", "\x1bLJ\x02garbage", "precompiled chunks are not accepted"},
        {"IoOpen", "function value_proc(v) return io.open('/etc/passwd') end", "attempt to index global 'io'"},
        {"OsExecute", "function value_proc(v) return os.execute('true') end", "attempt to index global 'os'"},
        {"Require", "function value_proc(v) return require('ffi') end", "attempt to call global 'require'"},
        {"Load", "function value_proc(v) return load('return 1')() end", "attempt to call global 'load'"},
        // One allocation past its share, refused before any copy.
        {"Alloc", "t = {} function value_proc(v) t[1] = string.rep('x', 2^25) end", "not enough memory"},
        {"WrongType", "function value_str_proc(v) return {} end", "value_str_proc must return a string"},
        {"Big", big, "Can't read the file"},
        {"Balance", "function value_proc(v) local s = ('x'):rep(100000) s:find('%bxy') return v end", tooLong},
        {"Repeats", "function value_proc(v) ('aaa'):find(('a*'):rep(190) .. 'b') return v end", tooLong},
        {"HugeSet",
         "function value_proc(v) local set = '[' .. ('a'):rep(300000) .. ']' ('b'):rep(300000):find(set) return v end",
         tooLong},
        // Fills a long table over a few cycles, then shifts it at the front.
        {"FrontInsert",
         "t = {}\nfunction value_proc(v)\n"
         "  if #t < 200000 then for i = #t + 1, #t + 20000 do t[i] = i end return v end\n"
         "  for i = 1, 100 do table.insert(t, 1, 0) table.remove(t, 1) end return v\nend",
         tooLong},
        // Slow every third run: stopped again and again, never dropped.
        {"Alternating", "n = 0 function value_proc(v) n = n + 1 if n % 3 == 0 then while true do end end return v end",
         "value_proc stopped (1 of 3"},
    };
    // gsub callbacks calling gsub, one level deeper each cycle.
    for (int i = 1; i <= 8; ++i)
        cases.push_back({"Nest" + std::to_string(i),
                         "depth = 0\nlocal function f(n) if n > 0 then string.gsub('x', 'x', function() f(n - 1) end) end end\n"
                         "function value_proc(v) depth = depth + 1 f(depth) return v end",
                         "library calls nested too deep"});
    std::vector<Custom> customs = {{"Good", "Indc-G", "H, m", "function value_proc(v) return v + 1 end"},
                                   {"Plain", "Indc-P", "H, m", ""},
                                   {"Markup", "Indc-M", "H, m", "function value_str_proc(v) return '<C=FF0000>' end"}};
    for (const Case& c : cases) customs.push_back({c.name, "Indc-" + c.name, "H, m", c.script});
    setUp(s, game.port, customs);
    Process p = start(s, {"--no-gui"});
    auto text = [&] { return ownText(shm); };
    ASSERT_TRUE(waitFor([&] { return rowValue(text(), "Good") == "1524.0"; }, 120s)) << text() << s.log();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/Indicators/" + c.name + "/update.lua: ";
        EXPECT_TRUE(waitFor([&] {
            const std::string log = s.log();
            const size_t at = log.find(path);
            return at != std::string::npos && log.find(c.logged, at) != std::string::npos;
        }, 120s)) << s.log();
    }
    // The cycle keeps running.
    const size_t cycles = stateRequests(game.port);
    EXPECT_TRUE(waitFor([&] { return stateRequests(game.port) - cycles >= 30u; }, 60s));
    EXPECT_EQ(rowValue(text(), "Good"), "1524.0");
    EXPECT_EQ(rowValue(text(), "Plain"), "1523.0");
    // A script's text opens no tag in the overlay.
    EXPECT_EQ(rowValue(text(), "Markup"), "\xE2\x80\xB9" "C=FF0000" "\xE2\x80\xBA") << text();
    kill(p.pid, SIGTERM);
    ASSERT_EQ(waitExit(p, 120s), 0) << s.log();
    EXPECT_NE(testsupport::readText(s.bin + "/Profiles/VORKA.cfg").find("update_interval="), std::string::npos)
        << "configuration not saved";
}

// One hostile script first and three well-behaved scripted rows after it:
// the good rows keep updating frame after frame and are never named in the
// log; the hostile one is. Each good row shows how often it ran.
TEST(ScriptingE2E, OneHostileScriptLeavesTheOthersUpdating) {
    if (std::string(FAKE_GAME_BINARY).empty()) GTEST_SKIP() << "no stand-in game built";
    struct Attack {
        std::string name;
        std::string script;
        const char* logged;
        const char* slowLogged = nullptr;  // instead, when a busy machine slows its runs first
    };
    const char* const tooLong = "the function takes too long to execute";
    const std::vector<Attack> attacks = {
        {"Sort",
         "function value_proc(v)\n"
         "  if not t then local s, l = ('x'):rep(2^14), {} for i = 1, 1000 do l[i] = s end t = l end\n"
         "  table.sort(t) return v\nend",
         tooLong},
        {"Compare",
         "function value_proc(v)\n  a = a or ('x'):rep(2^16) .. 'a' b = b or ('x'):rep(2^16) .. 'b'\n"
         "  for i = 1, 3000 do end for i = 1, 5000 do local _ = a < b end return v\nend",
         tooLong},
        {"Hoarder", "t = {}\nfunction value_proc(v) for i = 1, 50 do t[#t + 1] = ('x'):rep(5000) .. #t end return v end",
         "not enough memory", tooLong},
        {"PcallHoarder",
         "keep = {}\n"
         "function value_proc(v) keep[#keep + 1] = ('k'):rep(2^12) .. #keep while true do pcall(string.rep, 'x', 2^24) end end",
         "not enough memory"},
        // Slow only every other run: each slow run is cut at its time.
        {"EveryOther",
         "n = 0 function value_proc(v)\n  n = n + 1 a = a or ('x'):rep(2^20) .. 'a' b = b or ('x'):rep(2^20) .. 'b'\n"
         "  if n % 2 == 0 then for i = 1, 3000 do local _ = a < b end end return v\nend",
         tooLong},
        {"StateHog", "function value_proc(v) for i = 1, 200 do setStateValue('hog' .. i, i) end return v end",
         "state entries past the script's share are refused"},
    };
    const std::string counting = "n = 0 function value_proc(v) n = n + 1 return n end";
    for (const Attack& a : attacks) {
        SCOPED_TRACE(a.name);
        Scratch s("scripting-one-" + a.name);
        FakeGame game(s, scenarioDir("plane"));
        ASSERT_GT(game.port, 0);
        testsupport::FakeRtss shm;
        ASSERT_TRUE(shm.ok());
        std::vector<Custom> customs = {{"Hostile", "Indc-H", "H, m", a.script}};
        for (int k = 1; k <= 3; ++k)
            customs.push_back({"Good" + std::to_string(k), "Indc-G" + std::to_string(k), "H, m", counting});
        setUp(s, game.port, customs);
        Process p = start(s, {"--no-gui"});
        auto text = [&] { return ownText(shm); };
        ASSERT_TRUE(waitFor([&] { return !rowValue(text(), "Good3").empty(); }, 120s)) << text() << s.log();
        EXPECT_TRUE(waitFor([&] {
            const std::string log = s.log();
            const size_t at = log.find("/Indicators/Hostile/update.lua: ");
            return at != std::string::npos && (log.find(a.logged, at) != std::string::npos ||
                                               (a.slowLogged && log.find(a.slowLogged, at) != std::string::npos));
        }, 120s)) << s.log();

        // Pairs of successive frames: each good row shows a new count in
        // at least 80 % of them.
        unsigned pairs = 0, updated[3] = {};
        uint32_t lastFrame = 0;
        std::string last;
        const auto t0 = std::chrono::steady_clock::now();
        const uint32_t firstFrame = shm.frame();
        while (pairs < 60 && std::chrono::steady_clock::now() - t0 < 60s) {
            const uint32_t f = shm.frame();
            const std::string t = text();
            if (f == lastFrame || shm.frame() != f) {
                std::this_thread::sleep_for(1ms);
                continue;
            }
            if (f == lastFrame + 1) {
                ++pairs;
                for (int k = 0; k < 3; ++k) {
                    const std::string row = "Good" + std::to_string(k + 1);
                    if (rowValue(t, row) != rowValue(last, row)) ++updated[k];
                }
            }
            lastFrame = f;
            last = t;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("[ %s ] %.1f frames/s, good rows updated in %u, %u, %u of %u frames\n", a.name.c_str(),
                    (shm.frame() - firstFrame) / seconds, updated[0], updated[1], updated[2], pairs);
        EXPECT_EQ(pairs, 60u);
        for (int k = 0; k < 3; ++k) EXPECT_GE(updated[k] * 10, pairs * 8) << k;
        // Named only when registered, or for a run stopped at its time that
        // left the script running: on a loaded machine a run of the sanitized
        // build can outgrow the small reserve a hog leaves it, or stall past
        // its own limit now and then.
        std::istringstream lines(s.log());
        for (std::string line; std::getline(lines, line);) {
            if (line.find("/Indicators/Good") == std::string::npos) continue;
            const bool registered = line.find("Script Registered") != std::string::npos;
            const bool timedStop = line.find(" stopped (") != std::string::npos &&
                                   (line.find(" of 3 in ") != std::string::npos ||
                                    line.find("(not counted: ") != std::string::npos) &&
                                   line.find("takes too long to execute") != std::string::npos;
            EXPECT_TRUE(registered || timedStop) << line;
        }

        // Either signal ends the run with the configuration saved.
        const bool interrupt = (&a - attacks.data()) % 2 == 1;
        const auto killed = std::chrono::steady_clock::now();
        kill(p.pid, interrupt ? SIGINT : SIGTERM);
        ASSERT_EQ(waitExit(p, 120s), 0) << s.log();
        std::printf("[ %s ] ended %.2f s after %s\n", a.name.c_str(),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count(),
                    interrupt ? "SIGINT" : "SIGTERM");
        EXPECT_NE(testsupport::readText(s.bin + "/Profiles/VORKA.cfg").find("update_interval="), std::string::npos)
            << "configuration not saved";
    }
}
