#pragma once
// Custom indicators whose update scripts bind and reload through the ports,
// filled with the real script engine, which runs for each test.
#include "indicators/CustomIndicatorFixture.h"
#include "indicators/IndicatorPorts.h"
#include "scripting/CustomUpdate.h"
#include "scripting/ScriptEngine.h"

class CustomScripts : public CustomIndicatorTest {
protected:
    void SetUp() override {
        CustomIndicatorTest::SetUp();
        indicatorPorts.registerCustomUpdate = &registerCustomUpdate;
        indicatorPorts.setScriptIndicatorId = &setScriptIndicatorId;
        initScriptEngine();
    }
    void TearDown() override {
        shutdownScriptEngine();
        CustomIndicatorTest::TearDown();
    }
};
