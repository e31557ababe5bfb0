/*
 * Gives each test an empty "Indicators" folder by pointing baseDir at a new temporary root, and
 * undoes this and the registry entries afterwards. Setup runs the base fixture first and teardown
 * runs it last, so the cleanup here still works on the state the test left.
 */
#pragma once
// Custom indicators in a temporary program folder; the records they add are
// taken out of the registry afterwards.
#include <filesystem>
#include <string>

#include "IndicatorFixture.h"
#include "TestSupport.h"
#include "indicators/Catalogue.h"
#include "indicators/IndicatorSetOwner.h"
#include "indicators/CustomIndicators.h"
#include "indicators/IndicatorSet.h"

class CustomIndicatorTest : public IndicatorTest {
protected:
    void SetUp() override {
        IndicatorTest::SetUp();
        savedBase = baseDir;
        root = testsupport::makeTempDir("custom-indicators");
        baseDir = root;
        std::filesystem::create_directories(root + "/Indicators");
    }
    void TearDown() override {
        // The hash to erase is read from the definition, so this must run while
        // customIndicatorDefs still holds the test's records.
        for (const auto& [id, def] : indicatorSet().customIndicatorDefs) {
            indicatorSet().indicatorHashToId.erase(def.hash);
            indicatorSet().indicatorIdToHash.erase(id);
            indicatorCategoryMask.erase(id);
        }
        baseDir = savedBase;
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
        IndicatorTest::TearDown();
    }
    std::string folder(const std::string& name) const { return root + "/Indicators/" + name; }
    // The hash stays empty; a successful save fills it in.
    static IndicatorInfo info(const char* name, bool script = false) {
        IndicatorInfo i;
        i.name = name;
        i.wt_name = "custom key";
        i.value_prec = 1;
        i.custom_update_proc = script;
        return i;
    }
    std::string savedBase;
    std::string root;
};
