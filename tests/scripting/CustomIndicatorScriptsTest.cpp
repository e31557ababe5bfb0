// Custom indicators with an update script: the indicators bind and reload
// their scripts through the ports, filled here with the real script engine.
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CustomScriptsFixture.h"
#include "IndicatorRuntimes.h"
#include "TestSupport.h"
#include "core/Util.h"
#include "indicators/Catalogue.h"
#include "indicators/IndicatorSetOwner.h"
#include "indicators/CustomIndicators.h"
#include "indicators/CustomIndicatorFixture.h"
#include "indicators/IndicatorOptions.h"
#include "indicators/IndicatorPorts.h"
#include "indicators/Option.h"
#include "scripting/CustomUpdate.h"
#include "scripting/ScriptEngine.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"
#include "indicators/IndicatorSet.h"

namespace fs = std::filesystem;

namespace {

// Follows one custom indicator through three saves. Id 0 creates a new one and an existing id
// updates it; the script file is created when absent, and the precision is taken over depending on
// whether the indicator is shown.
TEST_F(CustomScripts, ScriptTemplateAndPrecisionOnSave) {
    IndicatorInfo rec = info("Scripted", true);
    ASSERT_TRUE(saveCustomIndicator(0, rec, nullptr));
    // The save reports just success or failure, so the new id has to be found through the hash it
    // left in the record.
    const uint32_t id = findIndicatorIdByHash(rec.hash);
    const std::string script = folder("Scripted") + "/update.lua";
    EXPECT_EQ(testsupport::readText(script), customScriptTemplate);
    ASSERT_TRUE(indicatorAt(id).script);
    // The script object carries the id of its indicator, so it must be bound after the id has been
    // assigned.
    EXPECT_EQ(indicatorAt(id).script->indicator_id, id);
    // Shown is set before the restart and taken back after it, because the precision check below
    // needs an indicator that is not shown.
    indicatorAt(id).shown = 1;
    EXPECT_EQ(testrt::restart(id).texts[0].size, 24u);  // room for script texts
    indicatorAt(id).shown = 0;

    // Replaces the template by a user's text; the next save must leave that text alone.
    testsupport::writeText(script, "-- mine\n");
    rec.value_prec = 3;
    ASSERT_TRUE(saveCustomIndicator(id, rec, nullptr));
    EXPECT_EQ(testsupport::readText(script), "-- mine\n");
    EXPECT_EQ(indicatorAt(id).precision, 3);  // not shown: the editor's precision

    indicatorAt(id).shown = 1;
    rec.value_prec = 5;
    ASSERT_TRUE(saveCustomIndicator(id, rec, nullptr));
    EXPECT_EQ(indicatorAt(id).precision, 3);  // shown: the profile's precision stays
}

TEST_F(CustomScripts, ReloadAndOptionBlocks) {
    IndicatorInfo rec = info("Hot", true);
    ASSERT_TRUE(saveCustomIndicator(0, rec, nullptr));
    const uint32_t id = findIndicatorIdByHash(rec.hash);
    EXPECT_FALSE(reloadCustomScripts(true));  // unchanged file

    const std::string script = folder("Hot") + "/update.lua";
    const auto before = indicatorSet().customIndicatorDefs.at(id).script;
    // Moves the file time forward explicitly, since two writes in quick succession can carry the
    // same time. The text is unchanged, so the newer time alone is enough to trigger the reload.
    fs::last_write_time(script, fs::last_write_time(script) + std::chrono::seconds(5));
    EXPECT_TRUE(reloadCustomScripts(false));
    EXPECT_NE(indicatorSet().customIndicatorDefs.at(id).script, before);
    // The definition and the live indicator must end up with the same script. If just one were
    // replaced, the indicator would go on running the old one.
    EXPECT_EQ(indicatorAt(id).script, indicatorSet().customIndicatorDefs.at(id).script);

    auto block = std::make_shared<Indicator::Options>();
    script::Option opt;
    opt.key = "k";
    opt.value = 1;
    block->scriptOptions.push_back(opt);
    indicatorSet().customIndicatorDefs.at(id).options = block;
    // Definition and indicator share one block at first, which is the state the reset has to
    // separate.
    indicatorAt(id).options = block;
    EXPECT_TRUE(resetCustomIndicatorOptions(id));
    ASSERT_TRUE(indicatorAt(id).options);
    // The indicator now has a block of its own. Writing 9 into it must leave the 1 in the
    // definition's block; with a shared block, a changed option would overwrite the values a later
    // reset goes back to.
    EXPECT_NE(indicatorAt(id).options, block);
    std::get<int32_t>(indicatorAt(id).options->scriptOptions[0].value) = 9;
    EXPECT_EQ(std::get<int32_t>(block->scriptOptions[0].value), 1);
    // Reports success for an id that is no custom indicator, so the return value does not tell
    // whether anything was reset.
    EXPECT_TRUE(resetCustomIndicatorOptions(3));  // not custom: nothing changes
}

// What a reload pass's clock reads: each loaded top level costs
// `loadCost`; and whether the set was free each time it was read.
int64_t passNow = 0;
// In nanoseconds, like passNow.
int64_t loadCost = 0;
// Counts the clock readings at which another thread could not take the lock; it has to stay 0
// during the passes.
int setHeldAtClock = 0;

// Takes the place of the real function behind the port, calls it, and moves the fake clock forward
// by loadCost when the load succeeds. The test thus measures passes without waiting and does not
// depend on the speed of the machine.
bool countingRegister(Indicator& target, const std::string& path, std::string* error, ScriptLoadTime* time) {
    const bool loaded = registerCustomUpdate(target, path, error, time);
    if (loaded) passNow += loadCost;
    return loaded;
}

int64_t passClock() {
    // The set is free between scripts: another thread can take it.
    bool free = false;
    // The attempt needs a thread of its own: trying a lock the calling thread already holds would
    // succeed on a recursive mutex and is undefined on a plain one.
    std::thread([&free] {
        free = globalMutex.try_lock();
        if (free) globalMutex.unlock();
    }).join();
    setHeldAtClock += free ? 0 : 1;
    return passNow;
}

// A reload pass loads one script at a time with the set free between them,
// and ends once its top levels took kScriptLoadPassTotalNs; the next passes
// load the rest, so every changed script loads and the set is never held
// for more than one top level.
TEST_F(CustomScripts, ReloadPassesShareATotal) {
    // perPass is the number of loads expected in each pass but the last, which may find fewer
    // scripts left.
    struct Case {
        const char* name;
        int scripts;
        int64_t costMs;
        int perPass;
    };
    // A pass ends with the load that uses up the total. At 80 ms, three loads make 240 ms and the
    // pass goes on; the fourth brings it to 320 ms and ends it, so 16 scripts need four passes.
    // One load of 400 ms ends a pass by itself, and 20 loads of 1 ms fit into one.
    const Case cases[] = {
        {"80 ms top levels", 16, 80, 4},
        {"top levels past the total", 3, 400, 1},
        {"cheap top levels", 20, 1, 20},
    };
    // The port and the clock are program-wide, so both are put back at the end of the test; other
    // tests would otherwise run on the fake clock.
    indicatorPorts.registerCustomUpdate = &countingRegister;
    const LoadPassClock before = setLoadPassClockForTests(passClock);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> scripts;
        for (int k = 0; k < c.scripts; ++k) {
            IndicatorInfo rec = info(("Pass" + std::to_string(k)).c_str(), true);
            ASSERT_TRUE(saveCustomIndicator(0, rec, nullptr));
            scripts.push_back(folder(rec.name) + "/update.lua");
        }
        // Converted from milliseconds to nanoseconds. Set after the indicators were created, so it
        // is the new cost that applies to the reloads counted below.
        loadCost = c.costMs * 1000000;
        // Cleared after the saves, so that only clock readings from the reload passes count.
        setHeldAtClock = 0;
        for (const std::string& path : scripts) {
            testsupport::writeText(path, "function value_proc(v) return v * 2 end\n");
            fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
        }
        std::vector<int> passes;
        int loaded = 0;
        // The first pass runs before anything is asked, since it is the pass that discovers the
        // changed files. The limit of 100 ends the loop if scripts were to stay waiting.
        do {
            const int64_t start = passNow;
            EXPECT_TRUE(reloadCustomScripts(false));
            // Time advances by loadCost per successful load, so the quotient is the number of
            // scripts loaded: 320 ms at 80 ms each gives 4.
            passes.push_back(static_cast<int>((passNow - start) / loadCost));
            loaded += passes.back();
        } while (customScriptsWaiting() && passes.size() < 100);
        EXPECT_EQ(loaded, c.scripts);
        // Leaves out the last pass. Writing p + 1 < size instead of p < size - 1 avoids wrapping
        // around when the list is empty.
        for (size_t p = 0; p + 1 < passes.size(); ++p) EXPECT_EQ(passes[p], c.perPass) << p;
        EXPECT_EQ(setHeldAtClock, 0);
        EXPECT_FALSE(reloadCustomScripts(false));  // nothing left
        for (const auto& [id, def] : indicatorSet().customIndicatorDefs) {
            // Loading in parts must still leave each definition and its live indicator with the
            // same script, and with a value function in place.
            const Indicator& live = indicatorAt(id);
            EXPECT_EQ(live.script, def.script);
            EXPECT_TRUE(live.value_proc);
        }
        while (!indicatorSet().customIndicatorDefs.empty()) ASSERT_TRUE(removeCustomIndicator(indicatorSet().customIndicatorDefs.begin()->first));
    }
    setLoadPassClockForTests(before);
    indicatorPorts.registerCustomUpdate = &registerCustomUpdate;
}

// What the message handlers were handed, and how.
struct Told {
    Util::AlertKind kind;
    std::string text;
    // Tells which of the two handlers received the message: false for the first, true for the
    // posting one.
    bool posted;
};
// At namespace scope because the handlers capture nothing and need a place they can reach without
// a capture. Each test clears it before use.
std::vector<Told> told;

// Eight scripts that fail to load, listed before honest ones: the pass
// goes on through them without a box to close, the honest rows load, and
// the failures are told once, in one notice naming every script and why.
TEST_F(CustomScripts, LoadErrorsAreToldOnceWithoutStoppingThePass) {
    // reason is a fragment expected in the script's line of the notice. The cases cover syntax
    // errors, an error raised at the top level, a wrong type for value_proc, an endless loop and a
    // compiled chunk.
    const struct {
        const char* name;
        const char* code;
        const char* reason;
    } failing[] = {
        {"A0", "function value_proc(v) return v *\n", "unexpected symbol"},
        {"A1", "error('refused at the top')\n", "refused at the top"},
        {"A2", "value_proc = 5\n", "value_proc: function expected"},
        {"A3", "while true do end\n", kScriptTooLong},
        {"A4", "local x = = 1\n", "unexpected symbol"},
        {"A5", "function value_proc(v) end end\n", "'<eof>' expected"},
        {"A6", "\x1bLua", "precompiled chunks are not accepted"},
        {"A7", "goto nowhere\n", "undefined label 'nowhere'"},
    };
    // Writes the indicator folders straight to disk instead of saving them through the editor
    // path, so that the scripts are first loaded in the passes. The hash is set by hand to let the
    // checks find the indicator by name.
    auto addFolder = [&](const std::string& name, const std::string& code) {
        IndicatorInfo i = info(name.c_str(), true);
        i.hash = "Indc-" + name;
        fs::create_directories(folder(name));
        ASSERT_TRUE(writeIndicatorDescription(i, folder(name) + "/Description"));
        testsupport::writeText(folder(name) + "/update.lua", code);
    };
    for (const auto& f : failing) addFolder(f.name, f.code);
    for (const char* name : {"Honest0", "Honest1"}) addFolder(name, "function value_proc(v) return v * 2 end\n");
    // Reads the folders and leaves the scripts waiting; the reload passes below do the loading.
    loadCustomIndicators();

    told.clear();
    Util::setAlertHandlers([](Util::AlertKind kind, const char* text, const char*) { told.push_back({kind, text, false}); },
                           [](Util::AlertKind kind, const char* text, const char*) { told.push_back({kind, text, true}); });
    testing::internal::CaptureStderr();
    // Loops until nothing is waiting. The cap lets the test fail instead of hanging if a broken
    // script were queued again after each failure.
    for (int pass = 0; customScriptsWaiting() && pass < 1000; ++pass) reloadCustomScripts(false);
    const std::string log = testing::internal::GetCapturedStderr();
    // Removed before the checks, since a failing ASSERT leaves the test at once and would keep the
    // handlers installed.
    Util::clearAlertHandlers();

    EXPECT_FALSE(customScriptsWaiting());
    for (const char* name : {"Honest0", "Honest1"}) EXPECT_TRUE(indicatorAt(findIndicatorIdByHash(std::string("Indc-") + name)).value_proc) << name;
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].kind, Util::AlertKind::Notice);
    // The notice must arrive through the posting handler, so the pass does not wait for someone to
    // close a box.
    EXPECT_TRUE(told[0].posted);
    for (const auto& f : failing) {
        const std::string line = folder(f.name) + "/update.lua: ";
        const size_t at = told[0].text.find(line);
        ASSERT_NE(at, std::string::npos) << f.name << "\n" << told[0].text;
        // Cuts the notice at the end of this script's line, so a reason given for another script
        // cannot satisfy the check.
        EXPECT_NE(told[0].text.substr(at, told[0].text.find('\n', at) - at).find(f.reason), std::string::npos)
            << told[0].text;
        // The log carries the same path for each script, with the error prefix in front.
        EXPECT_NE(log.find("ERROR: LUA: " + line), std::string::npos) << log;
        EXPECT_FALSE(indicatorAt(findIndicatorIdByHash(std::string("Indc-") + f.name)).value_proc);
    }
    // Takes the first entry anew in each round, because removal changes the map and an iterator
    // kept from before would be invalid.
    while (!indicatorSet().customIndicatorDefs.empty())
        ASSERT_TRUE(removeCustomIndicator(indicatorSet().customIndicatorDefs.begin()->first));
}

// In a Russian run the notice is Russian: its head, its title and the reasons
// this program gives; what the script engine says stays as it is.
TEST_F(CustomScripts, LoadErrorsAreToldInTheChosenLanguage) {
    // Restores the language in its destructor, which also runs when an ASSERT leaves the test
    // early. Later tests would otherwise get Russian texts.
    struct Russian {
        Russian() { settingsdoor::commit(&Settings::language, 1, settingsdoor::Mark::Quiet); }
        ~Russian() { settingsdoor::commit(&Settings::language, 0, settingsdoor::Mark::Quiet); }
    } russian;
    // One reason comes from this program and is translated; the other comes from the Lua parser
    // and stays English.
    for (const auto& [name, code] : {std::pair{"R0", "\x1bLua"}, std::pair{"R1", "local x = = 1\n"}}) {
        IndicatorInfo i = info(name, true);
        i.hash = std::string("Indc-") + name;
        fs::create_directories(folder(name));
        ASSERT_TRUE(writeIndicatorDescription(i, folder(name) + "/Description"));
        testsupport::writeText(folder(name) + "/update.lua", code);
    }
    loadCustomIndicators();
    told.clear();
    // Static so that the handler, which captures nothing, can still store the caption for the
    // check below.
    static std::string title;
    Util::setAlertHandlers([](Util::AlertKind kind, const char* text, const char*) { told.push_back({kind, text, false}); },
                           [](Util::AlertKind kind, const char* text, const char* caption) {
                               told.push_back({kind, text, true});
                               title = caption;
                           });
    testing::internal::CaptureStderr();
    for (int pass = 0; customScriptsWaiting() && pass < 1000; ++pass) reloadCustomScripts(false);
    // Ends the capture and drops the text; the log is not checked in this test.
    testing::internal::GetCapturedStderr();
    Util::clearAlertHandlers();

    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(title, "ОШИБКА");
    const std::string& text = told[0].text;
    // The heading must open the notice, with the script lines after it.
    EXPECT_EQ(text.rfind("Скрипты не загружены:\n", 0), 0u) << text;
    EXPECT_NE(text.find(folder("R0") + "/update.lua: заранее скомпилированный код не принимается\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find(folder("R1") + "/update.lua"), std::string::npos) << text;
    EXPECT_NE(text.find("unexpected symbol"), std::string::npos) << text;
    // Removes the indicators so that their folders and definitions do not carry over into another
    // test.
    while (!indicatorSet().customIndicatorDefs.empty())
        ASSERT_TRUE(removeCustomIndicator(indicatorSet().customIndicatorDefs.begin()->first));
}

}  // namespace
