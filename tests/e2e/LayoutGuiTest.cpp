// Every window in both languages and every theme, as the program itself
// lays them out: each label's text stays in its room and clear of its
// neighbours, and reads at a contrast of at least 4.5:1.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "GuiHarness.h"

using namespace guitest;

namespace {

// One indicator with an alert, so its windows can open.
std::string config(int language) {
    return "[Settings]\nosd_type=-1\nauto_update_check=0\nwt_server=127.0.0.1:9\nlanguage=" +
           std::to_string(language) +
           "\nindicators=Altitude, m|Mach number\n[Group0]\nname=Flight\n"
           "[Altitude, m]\ngroup_id=0\nalert_exprs=1\nalert_values=100\n[Mach number]\ngroup_id=0\n";
}

}  // namespace

TEST(WindowLayout, LabelsFitAndReadInEveryLanguageAndTheme) {
    for (int language : {0, 1}) {
        SCOPED_TRACE(language == 0 ? "started in English" : "started in Russian");
        TestDisplay d;
        ASSERT_TRUE(d.start(false, "1920x1080x24"));
        Program p("layout");
        p.writeConfig(config(language));
        const std::string report = p.root + "/layout.txt";
        auto env = p.env(d);
        env.push_back("VORKA_LAYOUT_REPORT=" + report);
        std::vector<std::string> argv = {p.exe};
        p.proc = spawn(argv, env, p.root + "/out.txt", p.errPath, p.root);
        ASSERT_EQ(p.proc.wait(std::chrono::seconds(120)), 0) << p.err();
        expectCleanRun(p);
        const std::string text = testsupport::readText(report);
        ASSERT_NE(text.find("DONE\n"), std::string::npos) << text;
        // Main, Welcome, State, About, progress, settings and its three
        // sub-windows, add-indicator and editor, indicator, hide-if, alert,
        // dependency, vehicle and its settings, VR, battle log with settings
        // and highlight, chat with settings.
        EXPECT_NE(text.find("WINDOWS 23 "), std::string::npos) << text.substr(text.rfind("WINDOWS"));
        std::istringstream lines(text);
        std::string line;
        int shown = 0;
        std::set<std::string> texts;
        while (std::getline(lines, line)) {
            if (line.rfind("TEXT ", 0) == 0)
                texts.insert(line.substr(5));
            else if (line.rfind("WINDOWS", 0) != 0 && line != "DONE" && ++shown <= 400)
                ADD_FAILURE() << line;
        }
        EXPECT_EQ(shown, 0) << "findings in all";
        // Texts that stayed English in Russian, each with its Russian form.
        const struct {
            const char *english, *russian;
        } translated[] = {
            {"Dark Grey", "Тёмно-серая"},
            {"Classic", "Классическая"},
            {"Use \"speed\" value", "Использовать значение «speed»"},
            {"About VORKA", "О программе VORKA"},
            {"ver. " VORKA_VERSION_TEXT, "версия " VORKA_VERSION_TEXT},
            {"Game telemetry overlay and tools", "Телеметрия игры: оверлей и инструменты"},
            {"Thanks to everyone who helps VORKA along:", "Спасибо всем, кто помогает VORKA:"},
            {"Side by Side", "Бок о бок"},
            {"Disabled", "Выключено"},
            {"Crossed", "Накрест"},
        };
        for (const auto& t : translated) {
            EXPECT_TRUE(texts.count(std::string("en ") + t.english)) << t.english;
            EXPECT_FALSE(texts.count(std::string("ru ") + t.english)) << t.english;
            EXPECT_TRUE(texts.count(std::string("ru ") + t.russian)) << t.russian;
        }
    }
}
