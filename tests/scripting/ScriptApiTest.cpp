// The functions scripts call, checked from inside a value procedure: each
// case is Lua code that asserts what it gets.
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ScriptFixture.h"
#include "core/DerivedValues.h"
#include "core/StateMap.h"
#include "input/Hotkeys.h"
#include "input/Input.h"
#include "indicators/Option.h"
#include "vehicle/Vehicle.h"

namespace {

class ApiTest : public ScriptTest {
protected:
    // Runs `body` in a value procedure with these state entries besides the
    // indicator's own; returns what it logged (empty when every assert held).
    std::string run(const std::string& body, const std::vector<std::pair<std::string, std::string>>& state = {}) {
        const std::string error = load("function value_proc()\n" + body + "\nreturn 1 end");
        if (!error.empty()) return error;
        stateMap.clear();
        stateMap["in"] = "1";
        for (const auto& [k, v] : state) stateMap[k] = v;
        testing::internal::CaptureStderr();
        rt().update(live(), stateMap);
        return testing::internal::GetCapturedStderr();
    }
};

}  // namespace

TEST_F(ApiTest, StateValues) {
    const std::vector<std::pair<std::string, std::string>> state = {
        {"empty", ""}, {"text", "abc"}, {"exp", "1e3"}, {"spaced", "5 "}, {"comma", "1,5"}, {"num", "2.5"}};
    const char* cases[] = {
        "assert(getStateValue('empty') == 0)",
        "assert(getStateValue('text') == 'abc')",
        "assert(getStateValue('exp') == 1000)",
        "assert(getStateValue('spaced') == '5 ')",
        "assert(getStateValue('comma') == '1,5')",
        "assert(getStateValue('none') == nil and getStateValue(5) == nil)",
        "local v, ok = getStateValue('num', 7) assert(v == 2.5 and ok == true)",
        "local v, ok = getStateValue('none', 7) assert(v == 7 and ok == false)",
        "assert(not pcall(getStateValue))",
        "assert(not pcall(getStateValue, 'a', 1, 2))",
        // Additions never replace an entry, the game's or an earlier one.
        "assert(setStateValue('num', 1) == false and getStateValue('num') == 2.5)",
        "assert(setStateValue('mine', 'a') and not setStateValue('mine', 'b') and getStateValue('mine') == 'a')",
        "assert(setStateValue('third', 1/3) and getStateValue('third', 0) and getStateValue('third') ~= nil)",
        "assert(setStateValue(string.rep('n', 32), string.rep('t', 24)))",
        "assert(not setStateValue(string.rep('n', 33), 1))",
        "assert(not setStateValue('long', string.rep('t', 25)))",
        "assert(not pcall(setStateValue, 'x', {}))",
        "assert(not pcall(setStateValue, 1, 1))",
    };
    for (const char* c : cases) EXPECT_EQ(run(c, state), "") << c;

    run("setStateValue('third', 1/3) setStateValue('big', 1234567)");
    EXPECT_EQ(stateMap.at("third"), "0.333333");
    EXPECT_EQ(stateMap.at("big"), "1.23457e+06");
}

// While another thread owns the live map (the worker runs), a script run
// here (a load or an init on the GUI thread) neither reads nor writes it.
TEST_F(ApiTest, OnlyTheLiveMapsOwnerSeesTheState) {
    const std::vector<std::pair<std::string, std::string>> state = {{"num", "2.5"}};
    std::mutex m;
    std::condition_variable cv;
    bool claimed = false, release = false;
    std::thread owner([&] {
        {
            std::lock_guard lock(globalMutex);
            claimStateMap();
        }
        std::unique_lock lock(m);
        claimed = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
        std::lock_guard global(globalMutex);
        releaseStateMap();
    });
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return claimed; });
    }
    EXPECT_EQ(run("assert(getStateValue('num') == nil)\n"
                  "local v, ok = getStateValue('num', 7) assert(v == 7 and ok == false)\n"
                  "assert(setStateValue('mine', 'a') == false)\n"
                  "assert(not pcall(setStateValue, 'x', {}))",
                  state),
              "");
    EXPECT_EQ(stateMap.count("mine"), 0u);
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    owner.join();
    EXPECT_EQ(run("assert(getStateValue('num') == 2.5 and setStateValue('mine', 'a'))", state), "")
        << "with no owner, the thread holding the global lock may";
}

TEST_F(ApiTest, StateAdditionsStopAtTheLimit) {
    // The game's entries leave scripts their whole room: 128 additions fit
    // beside 200 game entries (a four-engine aircraft sends many).
    for (const int game : {0, 200}) {
        SCOPED_TRACE(game);
        std::vector<std::pair<std::string, std::string>> state;
        for (int i = 0; i < game; ++i) state.emplace_back("game " + std::to_string(i), "0");
        EXPECT_EQ(run("for i = 1, 128 do assert(setStateValue('s' .. i, i), i) end\n"
                      "assert(not setStateValue('one more', 1))",
                      state),
                  "");
    }
}

TEST_F(ApiTest, VehicleData) {
    {
        currentVehicle = CurrentVehicle{};
        currentVehicle.vehicleClass = ClassBomber;
        currentVehicle.typeName = "b_17g";
        currentVehicle.fmData.critSpeed = 700.0f;
        currentVehicle.fmData.combatFlaps = 20;
        currentVehicle.fmData.numEngines = 4;
        currentVehicle.fmData.critAoa = {10.0f, -5.0f};
        currentVehicle.fmInfo.critLandingFlapsSpeed = 250.0f;
        Vehicle::publishView();
    }
    const char* cases[] = {
        "assert(getVehicleData('type') == 'bomber')",
        "assert(getVehicleData('name') == 'b_17g')",
        "assert(getVehicleData('crit_spd') == 700)",
        "assert(math.abs(getVehicleData('combat_flaps_pos') - 0.2) < 1e-6)",
        "assert(getVehicleData('num_engines') == 4)",
        "assert(getVehicleData('crit_landing_flaps_spd') == 250)",
        "local a = getVehicleData('crit_aoa') assert(#a == 2 and a[1] == 10 and a[2] == -5)",
        "assert(#getVehicleData('rpm_range') == 0)",
        "assert(getVehicleData('wings') == nil and getVehicleData(5) == nil)",
    };
    for (const char* c : cases) EXPECT_EQ(run(c), "") << c;
    currentVehicle = CurrentVehicle{};
    Vehicle::publishView();
}

TEST_F(ApiTest, ClockAndHotkeyObjects) {
    appState.runTime = 12.5;
    appState.updateTime = 0.05f;
    const char* cases[] = {
        "assert(getTime() == 12.5)",
        "assert(math.abs(getUpdateTime() - 0.05) < 1e-6)",
        "assert(hotkeyIsDown(nil) == false)",
        "assert(not pcall(hotkeyIsDown, 5) and not pcall(hotkeyIsDown, {}))",
        "assert(not pcall(createHotkey, 5))",
        "assert(not pcall(keyIsDown, 5))",
        "assert(keyIsDown('NoSuchKey') == false)",
        "assert(getJoystickButton(15, 0) == false and getJoystickAxis(-1, 0) == 0)",
        "assert(type(getJoysticksNum()) == 'number')",
        "assert(type(createHotkey('NoSuchKey')) == 'userdata')",
    };
    for (const char* c : cases) EXPECT_EQ(run(c), "") << c;

    // The key group holds only the keys named by the first three arguments:
    // with Q down and W up the hotkey is down.
    {
        std::lock_guard lock(inputMutex);
        keyStateTable.clear();
        keyStateTable['Q'] = true;
    }
    EXPECT_EQ(run("assert(keyIsDown('Q') and not keyIsDown('W'))\n"
                  "assert(hotkeyIsDown(createHotkey('Q', 5, 'NoSuchKey', 'W')))\n"
                  "assert(not hotkeyIsDown(createHotkey('Q', 'W')))"),
              "");
    std::lock_guard lock(inputMutex);
    keyStateTable.clear();
}

// Hotkeys a script makes live in C++ and are charged to its account as
// they are made: holding them counts against its cap as its tables do, and
// what it holds goes back when its state closes. An option's hotkey is the
// option's, not the script's.
TEST_F(ApiTest, HotkeysAreChargedToTheScriptThatMakesThem) {
    ASSERT_EQ(load("__OPTIONS = {{key='h', name='H', type='hotkey'}}\n"
                   "keys = {}\n"
                   "function value_proc()\n"
                   "  for i = 1, 1000 do keys[#keys + 1] = createHotkey('Q', 'W', 'E') end\n"
                   "  for i = 1, 1000 do local h = getOptionValue('h') end\n"
                   "  return #keys\n"
                   "end"),
              "");
    const size_t before = scriptMemoryUsed();
    update();
    EXPECT_EQ(text(), "1000.0") << log;
    // Each keeps its record, a list of one group and the group's three keys.
    const size_t records = 1000 * (sizeof(HotKey) + sizeof(KeyGroup) + 3 * sizeof(uint32_t));
    EXPECT_GE(scriptMemoryUsed() - before, records);
    EXPECT_GE(scriptAccountMemory(live().script->account), records);

    // Given back with the state.
    ASSERT_EQ(load("function value_proc() return 1 end"), "");
    EXPECT_LT(scriptMemoryUsed(), before + records / 4);

    // Past what one script may hold (a run makes some 3 MB of them): the
    // script is dropped for its memory, which goes back.
    ASSERT_EQ(load("keys = {}\n"
                   "function value_proc() for i = 1, 10000 do keys[#keys + 1] = createHotkey('Q') end return #keys end"),
              "");
    std::string logs;
    for (int i = 0; i < 5; ++i) {
        update();
        logs += log;
    }
    EXPECT_NE(logs.find("not enough memory"), std::string::npos) << logs;
    EXPECT_LT(scriptMemoryUsed(), before + records / 4);
}

TEST_F(ApiTest, OptionValues) {
    ASSERT_EQ(load("__OPTIONS = {\n"
                   "  {key='i', name='I', value=3}, {key='f', name='F', value=0.5},\n"
                   "  {key='s', name='S', value='x'}, {key='b', name='B', value=false},\n"
                   "  {key='c', name='C', type='combo', options={'a','b','c'}},\n"
                   "  {key='h', name='H', type='hotkey'},\n"
                   "}\n"
                   "function value_proc() return 1 end"),
              "");
    const char* cases[] = {
        "assert(getOptionValue('i') == 3 and getOptionValue('f') == 0.5 and getOptionValue('s') == 'x')",
        "assert(getOptionValue('b') == false and getOptionValue('c') == 0)",
        "assert(type(getOptionValue('h')) == 'userdata' and hotkeyIsDown(getOptionValue('h')) == false)",
        "assert(getOptionValue('none') == nil and getOptionValue('none', 7) == 7)",
        "assert(not pcall(getOptionValue, 'i', nil) and not pcall(getOptionValue, 5))",
        "assert(setOptionValue('i', 2.5) == false and getOptionValue('i') == 3)",
        "assert(setOptionValue('i', 2) and getOptionValue('i') == 2)",
        "assert(setOptionValue('c', 2) and not setOptionValue('c', 3) and not setOptionValue('c', -1))",
        "assert(setOptionValue('s', string.rep('z', 300)) and #getOptionValue('s') == 256)",
        "assert(not setOptionValue('b', 1) and setOptionValue('b', true))",
        "assert(setOptionValue('f', 7) and not setOptionValue('h', 1) and not setOptionValue('none', 1))",
    };
    const std::string keep = "__OPTIONS = {{key='i', name='I', value=3}, {key='f', name='F', value=0.5},"
                             "{key='s', name='S', value='x'}, {key='b', name='B', value=false},"
                             "{key='c', name='C', type='combo', options={'a','b','c'}},"
                             "{key='h', name='H', type='hotkey'}}\n";
    for (const char* c : cases) {
        live().options.reset();
        ASSERT_EQ(load(keep + "function value_proc()\n" + c + "\nreturn 1 end"), "");
        update();
        EXPECT_EQ(log, "") << c;
    }
    EXPECT_EQ(std::get<float>(live().options->scriptOptions[1].value), 7.0f);

    // The top level runs before the script knows its indicator.
    EXPECT_NE(load("local v = getOptionValue('i')").find("not attached"), std::string::npos);
}

TEST_F(ApiTest, DerivedValuesReadLikeGameValues) {
    // The game's entry wins over a derived value of the same name; a derived
    // name is taken as a game key is.
    derivedValues.set(DerivedKey::Tas, 200.0);
    derivedValues.set(DerivedKey::Ias, 150.0);
    const char* cases[] = {
        "assert(getStateValue('TAS, m/s') == 200)",
        "local v, ok = getStateValue('TAS, m/s', 7) assert(v == 200 and ok == true)",
        "assert(getStateValue('IAS, m/s') == 1.5)",
        "assert(getStateValue('SEP, m/s') == nil)",
        "assert(setStateValue('TAS, m/s', 1) == false and getStateValue('TAS, m/s') == 200)",
    };
    for (const char* c : cases) EXPECT_EQ(run(c, {{"IAS, m/s", "1.5"}}), "") << c;
    derivedValues.clear();
}
