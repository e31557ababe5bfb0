// The chart window's texts in both built-in languages; a loaded locale
// keeps them English.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "locale/Locale.h"
#include "plot/PlotProfiles.h"
#include "plot/PlotTexts.h"
#include "settings/Settings.h"

namespace {

bool cyrillic(const char* s) {
    for (; *s; ++s) {
        const unsigned char c = static_cast<unsigned char>(*s);
        if (c == 0xD0 || c == 0xD1) return true;
    }
    return false;
}

TEST(PlotTexts, RussianWhenTheBuiltinRussianIsChosen) {
    settings = Settings{};
    struct Case {
        const char* what;
        int language;
        const char* localeName;
        bool russian;
    };
    const Case cases[] = {
        {"English", 0, "", false},
        {"Russian", 1, "", true},
        {"a loaded locale", -1, "Deutsch", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings.language = c.language;
        settings.language_name = c.localeName;
        for (int i = 0; i < plottext::Count; ++i) {
            const auto id = static_cast<plottext::Id>(i);
            const char* shown = plottext::get(id);
            ASSERT_NE(shown, nullptr);
            EXPECT_GT(std::strlen(shown), 0u) << i;
            if (!c.russian) {
                EXPECT_STREQ(shown, plottext::english(id)) << i;
            }
            // Every text but "OK", written alike in both languages.
            if (c.russian && id != plottext::Ok) {
                EXPECT_TRUE(cyrillic(shown)) << i << " " << shown;
            }
        }
        // A label keeps its identity in every language.
        EXPECT_EQ(ImHashStr(plottext::label(plottext::LoadCsv, "LoadCSVData")), ImHashStr("###LoadCSVData"));
        const std::string title = plotprofiles::buildTitle("Plot", false, "", true, true);
        EXPECT_EQ(title == "Plot | <none> | Benchmark mode:  enabled | Logging...", !c.russian) << title;
    }
    settings = Settings{};
}

}  // namespace
