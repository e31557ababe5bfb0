// Script option rows in the real program: a custom indicator with one option
// of each type, its rows changed in the settings window, the new values seen
// by the script on the overlay and kept across a restart.
#include <gtest/gtest.h>

#include "FakeRtss.h"
#include "overlay/rtss/RTSS.h"
#include "GuiHarness.h"

using namespace guitest;

namespace {

// Main window tree and the indicator window's Script tab (window coordinates).
constexpr int kTreeX = 90, kIndicatorRowY = 37, kScriptTabX = 220, kTabY = 10;
// Window coordinates of the option rows: the first four are 30 apart, from 37 to 127. They hold
// for the option order in kScript, so adding or reordering an option there means measuring these
// again.
constexpr int kCheckX = 15, kFieldX = 280, kBoolY = 37, kIntY = 67, kFloatY = 97, kTextY = 127;
constexpr int kRadioX = 20, kRadioThirdY = 227, kHotkeyY = 292, kComboY = 322;
constexpr int kIndicatorOkX = 100, kIndicatorButtonsY = 442;

// The function prints all seven options in one line, so one comparison covers every row. The
// hotkey shows as h when its value is userdata and as a dash otherwise. Radio and combo print a
// zero-based index: z is 2 and q is 1.
const char* const kScript =
    "__OPTIONS = {\n"
    "  {key='b', name='On', type='boolean', value=false},\n"
    "  {key='i', name='Count', type='integer', value=3},\n"
    "  {key='f', name='Gain', type='float', value=0.5},\n"
    "  {key='s', name='Label', type='string', value='abc'},\n"
    "  {key='r', name='Mode', type='radio', options={'x','y','z'}},\n"
    "  {key='h', name='Key', type='hotkey'},\n"
    "  {key='c', name='Pick', type='combo', options={'p','q'}},\n"
    "}\n"
    "function value_str_proc(v)\n"
    "  local h = type(getOptionValue('h')) == 'userdata' and 'h' or '-'\n"
    "  return string.format('%s %d %.2f %s %d %s %d', getOptionValue('b') and 'T' or 'F', getOptionValue('i'),\n"
    "    getOptionValue('f'), getOptionValue('s'), getOptionValue('r'), h, getOptionValue('c'))\n"
    "end\n";

// The value shown after the row's name, or empty.
std::string rowValue(const std::string& text, const std::string& name) {
    size_t at = text.find(">" + name + "<");
    if (at == std::string::npos) return {};
    // The search starts at the < that closes the name: at is the > before it, and the name's
    // length plus one steps over both.
    at = text.find("<A=", at + name.size() + 1);
    if (at == std::string::npos) return {};
    at = text.find('>', at);
    if (at == std::string::npos) return {};
    // Takes the characters between > and the next <. With no further <, the length wraps to a huge
    // number and substr stops at the end of the text.
    return text.substr(at + 1, text.find('<', at) - at - 1);
}

// Returns the section from its header up to the next header, or to the end for the last one, and
// empty when it is missing.
std::string section(const std::string& cfg, const std::string& name) {
    const size_t at = cfg.find("[" + name + "]\n");
    if (at == std::string::npos) return {};
    const size_t next = cfg.find("\n[", at + 1);
    // next points at the newline before the following header, and the + 1 keeps that newline. In
    // "[A]\nk=1\n[B]\n" it is 7, so section A is the first 8 characters.
    return cfg.substr(at, next == std::string::npos ? std::string::npos : next + 1 - at);
}

// Replaces a field's text: the click gives it the focus, then select-all and BackSpace empty it.
// Without these the new text would join the old, 3 and 7 giving 37 or 73.
void type(TestDisplay& d, unsigned long w, int x, int y, const std::string& text) {
    d.click(w, x, y);
    d.xdo({"key", "--clearmodifiers", "ctrl+a"});
    d.xdo({"key", "--clearmodifiers", "BackSpace"});
    d.xdo({"type", "--delay", "30", text});
}

}  // namespace

TEST(ScriptOptionRowsGui, ChangedRowsReachTheScriptAndSurviveARestart) {
    if (std::string(FAKE_GAME_BINARY).empty()) GTEST_SKIP() << "no stand-in game built";
    TestDisplay d;
    ASSERT_TRUE(d.start(false));
    Program p("script-rows", VORKA_BINARY);
    StandInGame game(p.root, "plane");
    ASSERT_GT(game.port, 0);
    testsupport::FakeRtss shm;
    ASSERT_TRUE(shm.ok());
    const std::string dir = p.bin + "/Indicators/Opts";
    testsupport::writeText(dir + "/Description",
                           "[Info]\nname=Opts\nhash=Indc-O\nwt_name=H, m\nosd_name=Opts\ncustom_update_proc=1\n");
    testsupport::writeText(dir + "/update.lua", kScript);
    // The hash Indc-O ties the pieces together: the Description declares it, the indicators list
    // shows it and its section puts it in Group0.
    p.writeConfig("[Settings]\nosd_type=0\nwelcome_banner_is_shown2=1\nauto_update_check=0\nwt_server=127.0.0.1:" +
                  std::to_string(game.port) +
                  "\nindicators=Indc-O\n[Group0]\nname=Script\nosd_x=20\nosd_y=20\n[Indc-O]\ngroup_id=0\n");
    // Empty while the program has no slot or the row isn't drawn yet, so the waits below simply
    // try again.
    auto shown = [&] {
        const int slot = shm.findSlot(RTSS::ownerId);
        return slot > 0 ? rowValue(shm.text(static_cast<uint32_t>(slot)), "Opts") : std::string();
    };
    // Uses EXPECT because ASSERT can't be used in a lambda that returns a value. Callers therefore
    // check the returned window id themselves.
    auto openRows = [&] {
        const unsigned long main = d.waitWindow("^VORKA \\| ");
        EXPECT_NE(main, 0u);
        d.click(main, kTreeX, kIndicatorRowY, 1, 2);
        const unsigned long w = d.waitWindow("^\\[U\\] Opts$");
        EXPECT_NE(w, 0u);
        d.click(w, kScriptTabX, kTabY);
        return std::make_pair(main, w);
    };

    p.launch(d);
    // These are the script's own defaults, as the profile stores no option yet. Mode and Pick
    // declare no value and start at index 0.
    ASSERT_TRUE(waitFor([&] { return shown() == "F 3 0.50 abc 0 h 0"; }, 120s)) << shown() << p.log();
    auto [main, w] = openRows();
    ASSERT_NE(w, 0u);
    d.click(w, kCheckX, kBoolY);
    type(d, w, kFieldX, kIntY, "7");
    type(d, w, kFieldX, kFloatY, "2.25");
    type(d, w, kFieldX, kTextY, "zed");
    d.click(w, kRadioX, kRadioThirdY);
    d.click(w, kFieldX, kHotkeyY);
    d.xdo({"key", "--clearmodifiers", "F7"});
    ASSERT_TRUE(d.pickFromMenu(w, kFieldX, kComboY, 1));
    d.click(w, kIndicatorOkX, kIndicatorButtonsY);
    ASSERT_TRUE(d.waitGone("^\\[U\\] Opts$"));
    // All seven rows were changed before the one OK, so this text shows them applied together.
    EXPECT_TRUE(waitFor([&] { return shown() == "T 7 2.25 zed 2 h 1"; }, 60s)) << shown();
    // Read while the program still runs, so the values must already be stored by OK and not only
    // by the exit save. It is also the reference for the last check.
    const std::string applied = section(p.config(), "Indc-O");
    // Each entry is matched as a block, so key, type and value must stand together under the same
    // number. The hotkey's value is left open here and only checked below not to be 0x0.
    const char* const stored[] = {"script_option1_key=b\nscript_option1_type=boolean\nscript_option1_value=1\n",
                                  "script_option2_key=i\nscript_option2_type=integer\nscript_option2_value=7\n",
                                  "script_option3_key=f\nscript_option3_type=float\nscript_option3_value=2.25\n",
                                  "script_option4_key=s\nscript_option4_type=string\nscript_option4_value=zed\n",
                                  "script_option5_key=r\nscript_option5_type=radio\nscript_option5_value=2\n",
                                  "script_option6_key=h\nscript_option6_type=hotkey\nscript_option6_value=",
                                  "script_option7_key=c\nscript_option7_type=combo\nscript_option7_value=1\n"};
    for (const char* line : stored) EXPECT_NE(applied.find(line), std::string::npos) << line << applied;
    EXPECT_EQ(applied.find("script_option6_value=0x0\n"), std::string::npos) << applied;

    d.closeWindow(main);
    ASSERT_EQ(p.proc.wait(120s), 0);
    expectCleanRun(p);

    // After a restart the script starts from the stored values. Apply writes
    // every row back, so one changed row leaves the others as they were
    // shown: the stored values.
    p.launch(d);
    ASSERT_TRUE(waitFor([&] { return shown() == "T 7 2.25 zed 2 h 1"; }, 120s)) << shown() << p.log();
    // The restarted program has new windows, so both ids are replaced. The ones from the first run
    // are no longer valid.
    std::tie(main, w) = openRows();
    ASSERT_NE(w, 0u);
    type(d, w, kFieldX, kIntY, "8");
    d.click(w, kIndicatorOkX, kIndicatorButtonsY);
    ASSERT_TRUE(d.waitGone("^\\[U\\] Opts$"));
    EXPECT_TRUE(waitFor([&] { return shown() == "T 8 2.25 zed 2 h 1"; }, 60s)) << shown();
    d.closeWindow(main);
    EXPECT_EQ(p.proc.wait(120s), 0);
    expectCleanRun(p);
    std::string expected = applied;
    // 22 is the length of "script_option2_value=7", so exactly the old entry is swapped for the
    // new one.
    expected.replace(expected.find("script_option2_value=7"), 22, "script_option2_value=8");
    // Comparing the whole section shows that only Count changed: a lost hotkey, a reordered key or
    // an extra line would fail here.
    EXPECT_EQ(section(p.config(), "Indc-O"), expected);
}
