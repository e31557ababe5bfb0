// Custom indicators with an update script: the indicators bind and reload
// their scripts through the ports, filled here with the real script engine.
#include <chrono>
#include <filesystem>

#include "TestSupport.h"
#include "indicators/Catalogue.h"
#include "indicators/CustomIndicators.h"
#include "indicators/CustomIndicatorFixture.h"
#include "indicators/IndicatorOptions.h"
#include "indicators/IndicatorPorts.h"
#include "indicators/Option.h"
#include "scripting/CustomUpdate.h"
#include "scripting/ScriptEngine.h"

namespace fs = std::filesystem;

namespace {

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

TEST_F(CustomScripts, ScriptTemplateAndPrecisionOnSave) {
    IndicatorInfo rec = info("Scripted", true);
    ASSERT_TRUE(saveCustomIndicator(0, rec, nullptr));
    const uint32_t id = findIndicatorIdByHash(rec.hash);
    const std::string script = folder("Scripted") + "/update.lua";
    EXPECT_EQ(testsupport::readText(script), customScriptTemplate);
    ASSERT_TRUE(indicatorAt(id).script);
    EXPECT_EQ(indicatorAt(id).script->indicator_id, id);
    indicatorAt(id).shown = 1;
    indicatorAt(id).init();
    EXPECT_EQ(indicatorAt(id).texts[0].size, 24u);  // room for script texts
    indicatorAt(id).shown = 0;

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
    const auto before = customIndicatorDefs.at(id).script;
    fs::last_write_time(script, fs::last_write_time(script) + std::chrono::seconds(5));
    EXPECT_TRUE(reloadCustomScripts(false));
    EXPECT_NE(customIndicatorDefs.at(id).script, before);
    EXPECT_EQ(indicatorAt(id).script, customIndicatorDefs.at(id).script);

    auto block = std::make_shared<Indicator::Options>();
    script::Option opt;
    opt.key = "k";
    opt.value = 1;
    block->scriptOptions.push_back(opt);
    customIndicatorDefs.at(id).options = block;
    indicatorAt(id).options = block;
    EXPECT_TRUE(resetCustomIndicatorOptions(id));
    ASSERT_TRUE(indicatorAt(id).options);
    EXPECT_NE(indicatorAt(id).options, block);
    std::get<int32_t>(indicatorAt(id).options->scriptOptions[0].value) = 9;
    EXPECT_EQ(std::get<int32_t>(block->scriptOptions[0].value), 1);
    EXPECT_TRUE(resetCustomIndicatorOptions(3));  // not custom: nothing changes
}

}  // namespace
