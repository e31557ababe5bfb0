// The indicator dialogs driven like a user: the add-indicator window with its
// filters and custom indicator editor.
#include <gtest/gtest.h>

#include "ChartRecording.h"
#include "GuiHarness.h"
#include "SettingsGuiSession.h"

using namespace guitest;

namespace {

// The text ends inside [Settings], so keys appended before the next header still belong to that
// section. A test can add add_filter=7 that way, and twoGroups() and threeIndicators() rely on it
// because they begin with a bare indicators= key. They must therefore come before text that opens
// another section.
std::string settingsHead() {
    return "[Settings]\nosd_type=-1\nwelcome_banner_is_shown2=1\nauto_update_check=0\nwt_server=127.0.0.1:9\n";
}

// Flight: Altitude, m; Forces: Mach number.
std::string twoGroups() {
    // The group_id in an indicator's section is the number in the [GroupN] header: 0 puts
    // Altitude, m under Flight and 1 puts Mach number under Forces.
    return "indicators=Altitude, m|Mach number\n[Group0]\nname=Flight\n[Group1]\nname=Forces\n"
           "[Altitude, m]\ngroup_id=0\n[Mach number]\ngroup_id=1\n";
}

// Returns the text from the header up to and including the newline before the next header, or to
// the end of the file for the last section. The final newline is kept so that a check for
// "group_id=1\n" also matches the section's last line. From "[A]\nx=1\n[B]\n" the section A gives
// "[A]\nx=1\n". A missing section gives an empty string, so a check that a key is absent passes
// for it too.
std::string section(const std::string& cfg, const std::string& name) {
    const size_t at = cfg.find("[" + name + "]\n");
    if (at == std::string::npos) return {};
    const size_t next = cfg.find("\n[", at + 1);
    return cfg.substr(at, next == std::string::npos ? std::string::npos : next + 1 - at);
}

// Returns the bar-separated names after indicators=, or an empty string when the key is missing.
// The searched text is 12 characters long with its leading newline, hence the two twelves. That
// newline keeps a longer key ending in "indicators" from matching, and it means the key can't be
// the first line of the file.
std::string indicatorList(const std::string& cfg) {
    const size_t at = cfg.find("\nindicators=");
    if (at == std::string::npos) return {};
    return cfg.substr(at + 12, cfg.find('\n', at + 1) - at - 12);
}

// Add window (window coordinates).
constexpr int kSiX = 40, kSiY = 92, kUsX = 40, kUsY = 117;
constexpr int kFlightX = 40, kFlightY = 177, kEngineX = 40, kEngineY = 227, kUserX = 40, kUserY = 302;
constexpr int kLineX = 200, kFirstLineY = 39, kLinePitch = 17;
constexpr int kAddCancelX = 362, kAddButtonsY = 390;
constexpr int kNewX = 23, kEditX = 68, kDeleteX = 121, kMenuY = 12;
// Editor.
constexpr int kNameX = 200, kNameY = 42, kKeyX = 200, kKeyY = 72, kLuaX = 200, kLuaY = 102;
constexpr int kEditorOkX = 170, kEditorCancelX = 267, kEditorButtonsY = 282;

// The shortcut goes to the main window, so openAdd() needs a session that is already running. The
// tests compare its result with 0, which means that no Add window appeared.
struct Session : MainWindowSession {
    unsigned long openAdd() {
        d.key(main, "ctrl+a");
        return d.waitWindow("^Add$");
    }
};

}  // namespace

// The filters carry over from one Add window to the next, so the steps build on each other and
// can't be reordered. Flight is ticked in the first step and unticked in the third, where Engine
// replaces it; the fourth unticks Engine and leaves no category.
TEST(AddIndicatorGui, FiltersNarrowTheListAndADoubleClickAddsToTheFirstGroup) {
    Session s;
    ASSERT_TRUE(s.start("add-filter", settingsHead() + "add_filter=7\n" + twoGroups()));

    // The expected names pass over what the profile already holds. Altitude, m is there from the
    // start, so the first step gets Radar altitude, m. Altitude, ft is added in the second step,
    // so the fourth gets Radar altitude, ft.
    struct Step {
        std::vector<std::pair<int, int>> clicks;  // filter controls, in order
        const char* added;
    };
    // Units and category narrow together; unchecking the last category lists
    // every category again.
    const Step steps[] = {
        {{{kSiX, kSiY}, {kFlightX, kFlightY}}, "Radar altitude, m"},
        {{{kUsX, kUsY}}, "Altitude, ft"},
        {{{kFlightX, kFlightY}, {kEngineX, kEngineY}}, "Throttle, %"},
        {{{kEngineX, kEngineY}}, "Radar altitude, ft"},
    };
    for (const Step& step : steps) {
        const unsigned long add = s.openAdd();
        ASSERT_NE(add, 0u);
        for (const auto& [x, y] : step.clicks) s.d.click(add, x, y);
        s.d.click(add, kLineX, kFirstLineY, 1, 2);
        // The old window has to be gone before the next step, or openAdd() could find it again by
        // its title and the clicks would go to a closing window.
        ASSERT_TRUE(s.d.waitGone("^Add$")) << step.added;
    }
    // The last one added is the selected tree item, and the profile is marked:
    // opening another asks to save it first.
    s.p->answer("box 1");  // keep it
    s.d.key(s.main, "ctrl+d");
    EXPECT_TRUE(s.boxAsked("TEST-BOX: Radar altitude, ft | The selected Indicator")) << s.p->err();
    // One click brings up two dialogs in a row, so both answers are given beforehand and in the
    // order of the dialogs: the first is for the save question, the second cancels the file
    // dialog.
    s.p->answer("box 0");  // do not save
    s.p->answer("cancel");
    s.click(307, 437);     // open a profile
    EXPECT_TRUE(s.boxAsked("TEST-BOX:  | The current profile has been changed")) << s.p->err();
    EXPECT_TRUE(s.boxAsked("TEST-FILE: Open"));
    const std::string cfg = s.closeAndReadConfig();
    // The four additions stand between Altitude, m and Mach number, in the order they were made.
    // They joined the end of Flight, the first group, and the saved list has that group's
    // indicators before those of Forces.
    EXPECT_EQ(indicatorList(cfg),
              "Altitude, m|Radar altitude, m|Altitude, ft|Throttle, %|Radar altitude, ft|Mach number");
    for (const char* name : {"Radar altitude, m", "Altitude, ft", "Throttle, %", "Radar altitude, ft"})
        EXPECT_NE(section(cfg, name).find("group_id=0"), std::string::npos) << name;
    // The units choice outlives the run; the categories do not.
    EXPECT_NE(cfg.find("add_filter=5\n"), std::string::npos);
}

// Rows count from 0, so Forces is row 2 at y = 18 + 2 * 19 = 56 and Altitude, m is row 1 at y =
// 37. Forces goes first because its new indicator appears below both rows. An addition to Flight
// would push the Forces row down and the second click would miss it.
TEST(AddIndicatorGui, AnIndicatorGoesIntoTheGroupSelectedInTheTree) {
    Session s;
    ASSERT_TRUE(s.start("add-group", settingsHead() + twoGroups()));
    // Tree rows: Flight, Altitude, m, Forces, Mach number.
    constexpr int kRowX = 90, kFirstRowY = 18, kRowPitch = 19;
    for (int row : {2, 1}) {  // the group row "Forces", then an indicator of "Flight"
        s.click(kRowX, kFirstRowY + row * kRowPitch);
        const unsigned long add = s.openAdd();
        ASSERT_NE(add, 0u);
        s.d.click(add, kLineX, kFirstLineY, 1, 2);
        ASSERT_TRUE(s.d.waitGone("^Add$"));
    }
    const std::string cfg = s.closeAndReadConfig();
    // The extra bar ends the last name like the others, so the loop, which stops when it finds no
    // further bar, still counts it.
    const std::string list = indicatorList(cfg) + "|";
    int inGroup[2] = {0, 0};
    for (size_t at = 0, bar; (bar = list.find('|', at)) != std::string::npos; at = bar + 1) {
        const std::string name = list.substr(at, bar - at);
        const std::string sec = section(cfg, name);
        // A name counts for group 0 unless its section says group_id=1. Each group began with one
        // indicator and was given one more, so both counts must be 2.
        ++inGroup[sec.find("group_id=1\n") != std::string::npos ? 1 : 0];
    }
    EXPECT_EQ(inGroup[0], 2) << cfg;
    EXPECT_EQ(inGroup[1], 2) << cfg;
}

TEST(AddIndicatorGui, CustomIndicatorsAreCreatedRefusedAndDeleted) {
    Session s;
    // The session is put together by hand here, because the Indicators folder with Mine in it has
    // to exist before the program starts. relaunch() then does the first launch.
    ASSERT_TRUE(s.d.start(false));
    s.p = std::make_unique<Program>("add-custom");
    s.p->writeConfig(settingsHead() + twoGroups());
    const std::string indicators = s.p->bin + "/Indicators";
    fs::create_directories(indicators + "/Mine");
    // The hash given here is what the log line about the deletion names further down, so the two
    // have to be changed together.
    testsupport::writeText(indicators + "/Mine/Description",
                           "[Info]\nname=Mine\nhash=Indc-1\nwt_name=RPM 1\nvalue_prec=1\n");
    ASSERT_TRUE(s.relaunch());

    unsigned long add = s.openAdd();
    ASSERT_NE(add, 0u);
    s.d.click(add, kNewX, kMenuY);
    unsigned long editor = s.d.waitWindow("^New indicator$");
    ASSERT_NE(editor, 0u);
    s.type(editor, kNameX, kNameY, "Boost");
    s.type(editor, kKeyX, kKeyY, "  RPM %d  ");
    s.d.click(editor, kLuaX, kLuaY);
    s.d.click(editor, kEditorOkX, kEditorButtonsY);
    ASSERT_TRUE(s.d.waitGone("^New indicator$"));
    const std::string description = testsupport::readText(indicators + "/Boost/Description");
    EXPECT_NE(description.find("name=Boost\n"), std::string::npos) << description;
    // The key was typed with two spaces on either side. Matching it right after the equals sign
    // and right before the newline shows that both ends were trimmed, while the space inside
    // stayed.
    EXPECT_NE(description.find("wt_name=RPM %d\n"), std::string::npos) << description;
    // Ticking the Lua box has two results that belong together: this flag in the description and
    // an update.lua file in the indicator's folder.
    EXPECT_NE(description.find("custom_update_proc=1\n"), std::string::npos) << description;
    EXPECT_TRUE(fs::exists(indicators + "/Boost/update.lua"));

    // A taken folder name and a name no folder can carry are refused; the
    // editor stays open for a correction.
    const std::pair<const char*, const char*> refused[] = {
        {"Boost", "Boost | ERROR: Indicator with kind of Name already exist."},
        {"Bad.", "Bad. | Invalid indicator name: Bad."},
    };
    s.d.click(add, kNewX, kMenuY);
    editor = s.d.waitWindow("^New indicator$");
    ASSERT_NE(editor, 0u);
    // Both names are typed into the same editor window, whose id is fetched once before the loop.
    // The answer is given before OK is pressed, as the message box comes up in response to that
    // click.
    for (const auto& [name, box] : refused) {
        s.p->answer("box 0");
        s.type(editor, kNameX, kNameY, name);
        s.d.click(editor, kEditorOkX, kEditorButtonsY);
        EXPECT_TRUE(s.boxAsked(box)) << s.p->err();
        EXPECT_NE(s.d.waitWindow("^New indicator$", 60s), 0u) << name;
    }
    // The refusal has to come before anything is written to disk, so no folder may be left behind
    // for the bad name.
    EXPECT_FALSE(fs::exists(indicators + "/Bad."));
    s.d.click(editor, kEditorCancelX, kEditorButtonsY);
    ASSERT_TRUE(s.d.waitGone("^New indicator$"));

    // After a save only user-made indicators are listed: Mine, then Boost.
    // "No" keeps the indicator, "Yes" removes it with its folder.
    s.d.click(add, kLineX, kFirstLineY);
    s.p->answer("box 1");
    s.d.click(add, kDeleteX, kMenuY);
    ASSERT_TRUE(s.boxAsked("The selected Indicator will be deleted. Are you sure?"));
    EXPECT_TRUE(fs::exists(indicators + "/Mine/Description"));
    // The answer "No" leaves the row selected, so Delete is pressed again without another click on
    // the list.
    s.p->answer("box 0");
    s.d.click(add, kDeleteX, kMenuY);
    // The log line tells that the deletion has run. The folders are looked at after it, and Boost
    // is checked as well to show that just the selected indicator went.
    EXPECT_TRUE(s.p->waitLog("INFO: Indicator: Deleted: Indc-1 :"));
    EXPECT_FALSE(fs::exists(indicators + "/Mine"));
    EXPECT_TRUE(fs::exists(indicators + "/Boost"));

    // Edit shows the remaining one under its own name.
    s.d.click(add, kLineX, kFirstLineY);
    s.d.click(add, kEditX, kMenuY);
    // Mine used to be in the first row and Boost has moved up into it. The editor's title is the
    // indicator's name here, while for a new one it is "New indicator".
    editor = s.d.waitWindow("^Boost$");
    ASSERT_NE(editor, 0u);
    s.d.click(editor, kEditorCancelX, kEditorButtonsY);
    ASSERT_TRUE(s.d.waitGone("^Boost$"));
    s.d.click(add, kAddCancelX, kAddButtonsY);
    ASSERT_TRUE(s.d.waitGone("^Add$"));
    s.closeAndReadConfig();
}

namespace {

// Main window tree rows and the indicator settings window (window coordinates).
constexpr int kTreeX = 90;
// Rows count from 0 and include the group rows. With threeIndicators() the group Flight is row 0,
// Altitude, m is row 1 at y = 37 and Throttle, % is row 2 at y = 56.
int treeRowY(int row) { return 18 + row * 19; }
constexpr int kGeneralTabX = 33, kOsdTabX = 90, kAdvancedTabX = 153, kTabY = 10;
constexpr int kCheckX = 40, kFieldX = 320;
// The tabs share these rows, so the open tab decides what a click does. The box at kRow1Y is "In
// log" on General, "Override Name" on the OSD tab and "In State" on Advanced.
constexpr int kRow1Y = 47, kRow2Y = 82, kRow3Y = 112, kPrecisionY = 142, kDelayY = 395;
constexpr int kAlertRowX = 60, kAlertFirstRowY = 265, kAlertRowPitch = 17;
constexpr int kAlertAddY = 267, kAlertDeleteY = 297, kAlertMoveY = 327, kAlertEditY = 357;
constexpr int kUpX = 287, kDownX = 352;
constexpr int kHideUnavailableY = 167, kFilteringY = 92, kStateX = 295, kSmoothingX = 317;
constexpr int kIndicatorCancelX = 192, kIndicatorOkX = 100, kIndicatorButtonsY = 442;
// The alert window's buttons.
constexpr int kAlertOkX = 148, kAlertCancelX = 245, kAlertButtonsY = 563;

// The alert lines are parallel lists: the entries at the same position in each line make up one
// alert. Here these are "< 100" and "> 200", as operator 1 stands for "<" and 2 for ">".
std::string threeIndicators() {
    return "indicators=Altitude, m|Throttle, %|Mach number\n[Group0]\nname=Flight\n"
           "[Altitude, m]\ngroup_id=0\nalert_exprs=1|2\nalert_values=100|200\n"
           "[Throttle, %]\ngroup_id=0\n[Mach number]\ngroup_id=0\n";
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The title goes into a search pattern, so a name with characters special to regular expressions
// would need escaping first. The names used here have none.
struct IndicatorSession : MainWindowSession {
    unsigned long openIndicator(int row, const std::string& title) {
        d.click(main, kTreeX, treeRowY(row), 1, 2);
        return d.waitWindow("^" + title + "$");
    }
    // Counts the saves logged so far. A test takes the count before an action and waits for it to
    // grow, so an earlier save isn't mistaken for the new one.
    size_t saves() const {
        const std::string log = p->log();
        size_t n = 0;
        for (size_t at = log.find("INFO: CFG: Saved"); at != std::string::npos; at = log.find("INFO: CFG: Saved", at + 1))
            ++n;
        return n;
    }
};

}  // namespace

TEST(IndicatorSettingsGui, FieldsAreAppliedAndSavedAndTheTabIsKeptForTheSameIndicator) {
    IndicatorSession s;
    ASSERT_TRUE(s.start("ind-fields", settingsHead() + threeIndicators()));
    unsigned long w = s.openIndicator(1, "Altitude, m");
    ASSERT_NE(w, 0u);
    s.d.click(w, kCheckX, kRow2Y);  // Absolute
    s.d.click(w, kCheckX, kRow3Y);  // Multiplier
    s.type(w, kFieldX, kRow3Y, "2.5");
    s.type(w, kFieldX - 10, kPrecisionY, "3");
    s.type(w, kFieldX - 10, kDelayY, "4");
    s.d.click(w, kOsdTabX, kTabY);
    s.d.click(w, kCheckX, kRow1Y);  // Override Name
    s.type(w, kFieldX, kRow1Y, "ALTX");
    s.d.click(w, kCheckX, kHideUnavailableY);
    s.d.click(w, kAdvancedTabX, kTabY);
    s.d.click(w, kCheckX, kRow1Y);  // In State
    s.type(w, kStateX, kRow1Y, "alt_state");
    s.d.click(w, kCheckX, kFilteringY);
    s.type(w, kSmoothingX, kFilteringY, "7");  // clamped to 1
    const size_t before = s.saves();
    // Ctrl+S applies and saves with the window still open. The Cancel that follows therefore has
    // nothing to take back, and the values checked below stay in the profile.
    s.d.key(w, "ctrl+s");
    ASSERT_TRUE(waitFor([&] { return s.saves() > before; }));
    const std::string applied = section(s.p->config(), "Altitude, m");
    for (const char* line : {"abs_value=1\n", "value_mul=2.5\n", "precision=3\n", "alert_delay=4\n", "osd_name=ALTX\n",
                             "hide_if_unavailable=1\n", "state_name=alt_state\n", "value_filtering=1\n",
                             "value_filter_alpha=1\n"})
        EXPECT_TRUE(has(applied, line)) << line << applied;

    // Reopened, the same indicator shows the Advanced tab: the click lands on
    // "Filtering", not on the General tab's "Absolute".
    s.d.click(w, kIndicatorCancelX, kIndicatorButtonsY);
    ASSERT_TRUE(s.d.waitGone("^Altitude, m$"));
    w = s.openIndicator(1, "Altitude, m");
    ASSERT_NE(w, 0u);
    s.d.click(w, kCheckX, kFilteringY);
    s.d.click(w, kIndicatorOkX, kIndicatorButtonsY);
    ASSERT_TRUE(s.d.waitGone("^Altitude, m$"));
    // Another indicator opens on General; its integer format survives Apply.
    w = s.openIndicator(2, "Throttle, %");
    ASSERT_NE(w, 0u);
    s.d.click(w, kCheckX, kRow2Y);  // Absolute
    s.d.click(w, kIndicatorOkX, kIndicatorButtonsY);
    ASSERT_TRUE(s.d.waitGone("^Throttle, %$"));

    const std::string cfg = s.closeAndReadConfig();
    const std::string altitude = section(cfg, "Altitude, m");
    // Ctrl+S had stored both Absolute and Filtering as on. The one click after reopening must turn
    // off Filtering and leave Absolute alone, and a setting that is off shows as a missing key. On
    // the General tab the same click would have cleared abs_value instead.
    EXPECT_TRUE(has(altitude, "abs_value=1\n")) << altitude;
    EXPECT_FALSE(has(altitude, "value_filtering=")) << altitude;
    const std::string throttle = section(cfg, "Throttle, %");
    EXPECT_TRUE(has(throttle, "abs_value=1\n")) << throttle;
    // The precision field wasn't touched for this indicator, so Apply must not write a precision
    // key for it.
    EXPECT_FALSE(has(throttle, "precision=")) << throttle;
}

// The alert list edits the window's draft: Add opens the alert window and
// adds nothing when that is cancelled; the indicator window's Cancel drops
// every edit and OK commits them.
TEST(IndicatorSettingsGui, AlertListEditsReachTheSetAtOkOnly) {
    // The same edits run twice, first dropped by Cancel and then kept by OK. If the first round
    // leaked, the second would start with three alerts and end with four, and the exact lists at
    // the end would not match.
    IndicatorSession s;
    ASSERT_TRUE(s.start("ind-alerts", settingsHead() + threeIndicators()));
    for (const bool ok : {false, true}) {
        const unsigned long w = s.openIndicator(1, "Altitude, m");
        ASSERT_NE(w, 0u);
        // The second row is at y = 265 + 17 = 282. Up makes the order "> 200", "< 100", and the
        // Down at the end of the round restores it, so both buttons must work for the final order
        // to be right.
        s.d.click(w, kAlertRowX, kAlertFirstRowY + kAlertRowPitch);  // "> 200"
        s.d.click(w, kUpX, kAlertMoveY);
        // Add, then the alert window's OK or Cancel.
        auto add = [&](int buttonX) {
            s.d.click(w, kFieldX, kAlertAddY);
            const unsigned long a = s.d.waitWindow("^Alert$");
            ASSERT_NE(a, 0u) << "Add opens the alert window";
            s.d.click(a, buttonX, kAlertButtonsY);
            ASSERT_TRUE(waitFor([&] { return s.d.find("--name", "^Alert$").empty(); }));
        };
        add(kAlertOkX);      // a third: "< 0"
        add(kAlertCancelX);  // none
        add(kAlertOkX);      // a fourth
        // The fourth row, at y = 265 + 3 * 17 = 316, exists because two of the three Add calls
        // ended with OK. If the cancelled one had added an alert too, a fifth would remain after
        // the deletion.
        s.d.click(w, kAlertRowX, kAlertFirstRowY + 3 * kAlertRowPitch);
        // The error output keeps the boxes of the earlier round, so the waits compare with a count
        // taken here: one more box for "No", two more for "Yes".
        const size_t asked = countOf(s.p->err(), "TEST-BOX");
        s.p->answer("box 1");  // No: kept
        s.d.click(w, kFieldX, kAlertDeleteY);
        ASSERT_TRUE(waitFor([&] { return countOf(s.p->err(), "TEST-BOX") > asked; }));
        s.p->answer("box 0");  // Yes
        s.d.click(w, kFieldX, kAlertDeleteY);
        ASSERT_TRUE(waitFor([&] { return countOf(s.p->err(), "TEST-BOX") > asked + 1; }));
        s.d.click(w, kAlertRowX, kAlertFirstRowY);  // "> 200", now first
        s.d.click(w, kDownX, kAlertMoveY);
        s.d.click(w, ok ? kIndicatorOkX : kIndicatorCancelX, kIndicatorButtonsY);
        ASSERT_TRUE(s.d.waitGone("^Altitude, m$"));
    }
    const std::string altitude = section(s.closeAndReadConfig(), "Altitude, m");
    // Down has put "< 100" back in front of "> 200", and the one addition that was not deleted, "<
    // 0", comes last.
    EXPECT_TRUE(has(altitude, "alert_exprs=1|2|1\n")) << altitude;
    EXPECT_TRUE(has(altitude, "alert_values=100|200|0\n")) << altitude;
}

namespace {

// Alert window.
constexpr int kAlertOpX = 225, kAlertFirstX = 320, kAlertFirstY = 22, kAlertRangeX = 170, kAlertSecondY = 50;
constexpr int kDepRowX = 100, kDepFirstRowY = 130, kDepButtonsX = 337, kDepAddY = 132, kDepDeleteY = 162;
constexpr int kDepUpX = 315, kDepMoveY = 192;
constexpr int kNameColorX = 72, kColorY = 332, kBlinkX = 310, kBlinkY = 372, kBlinkUnitsX = 300, kBlinkChecksY = 397;
constexpr int kPlayX = 40, kPlayY = 437, kFileX = 22, kSoundY = 462, kRepeatX = 170, kIntervalX = 310,
              kRepeatY = 492, kQueueX = 40, kPriorityX = 300, kQueueY = 527;
// Dependency editor.
constexpr int kDepChoiceX = 120, kDepValueX = 335, kDepFieldY = 22, kDepOkX = 150, kDepButtonY = 87;

// A short silent sound file.
void writeWav(const std::string& path) {
    std::string data(16, '\0');
    // Writes the n lowest bytes of v, lowest first: le(8000, 4) gives 40 1F 00 00 in hex. The
    // result is a std::string because it can hold zero bytes, which would end a C string.
    auto le = [](uint32_t v, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        return s;
    };
    const std::string wav = "RIFF" + le(36 + 16, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(8000, 4) +
                            le(16000, 4) + le(2, 2) + le(16, 2) + "data" + le(16, 4) + data;
    testsupport::writeText(path, wav);
}

// Picks an item of a choice with the keyboard: `moves` steps down (up when
// negative) from the item shown, then Return.
void pick(TestDisplay& d, unsigned long w, int x, int y, int moves) {
    ASSERT_TRUE(d.pickFromMenu(w, x, y, moves)) << "no menu at " << x << "," << y;
}

}  // namespace

// Just the first of the two alerts is edited. The second serves as a control: its place in each
// saved line must keep its old or default value.
TEST(AlertWindowGui, ARangeAndItsDependenciesAreStoredExactly) {
    IndicatorSession s;
    ASSERT_TRUE(s.d.start(false));
    s.p = std::make_unique<Program>("alert-window");
    s.p->writeConfig(settingsHead() + threeIndicators());
    fs::create_directories(s.p->bin + "/Sounds");
    writeWav(s.p->bin + "/Sounds/beep.wav");
    ASSERT_TRUE(s.relaunch());
    const unsigned long w = s.openIndicator(1, "Altitude, m");
    ASSERT_NE(w, 0u);
    s.d.click(w, kAlertRowX, kAlertFirstRowY, 1, 2);
    const unsigned long a = s.d.waitWindow("^Alert$");
    ASSERT_NE(a, 0u);

    pick(s.d, a, kAlertOpX, kAlertFirstY, -1);  // "<" to "="
    s.type(a, kAlertFirstX, kAlertFirstY, "10");
    s.d.click(a, kAlertRangeX, kAlertSecondY);
    s.type(a, kAlertFirstX, kAlertSecondY, "20");
    pick(s.d, a, kNameColorX, kColorY, 2);
    s.type(a, kBlinkX, kBlinkY, "5");
    // This click unticks one of the blink parts. The stored sum for this alert goes from 7 to 3,
    // while the untouched alert keeps 7.
    s.d.click(a, kBlinkUnitsX, kBlinkChecksY);
    s.d.click(a, kPlayX, kPlayY);
    // The dialog is answered with a full path, but the profile must store it relative to the
    // program's folder, as Sounds/beep.wav.
    s.p->answer("file " + s.p->bin + "/Sounds/beep.wav");
    s.d.click(a, kFileX, kSoundY);
    ASSERT_TRUE(s.boxAsked("TEST-FILE: Open | " + s.p->bin + "/Sounds"));
    s.d.click(a, kRepeatX, kRepeatY);
    s.type(a, kIntervalX, kRepeatY, "7");
    s.d.click(a, kQueueX, kQueueY);  // "Normal"
    // Ticking the queue box shows "Normal", and one step up from there is "Low", which is saved as
    // 1. An alert without the queue has 0 in that place.
    pick(s.d, a, kPriorityX, kQueueY, -1);  // "Low"

    // Dependencies: Throttle, then Mach number moved above it, and a third
    // one deleted again.
    auto addDependency = [&](int moves, const char* value) {
        s.d.click(a, kDepButtonsX, kDepAddY);
        // Both windows carry the title "Alert".
        unsigned long dep = 0;
        // The id of the first alert window is known, so the other window with the same title must
        // be the dependency editor. At the end, one remaining window means that the editor has
        // closed.
        ASSERT_TRUE(waitFor([&] {
            for (unsigned long id : s.d.find("--name", "^Alert$"))
                if (id != a) dep = id;
            return dep != 0;
        }));
        pick(s.d, dep, kDepChoiceX, kDepFieldY, moves);
        s.type(dep, kDepValueX, kDepFieldY, value);
        s.d.click(dep, kDepOkX, kDepButtonY);
        ASSERT_TRUE(waitFor([&] { return s.d.find("--name", "^Alert$").size() == 1; }));
    };
    addDependency(1, "1");
    addDependency(2, "2");
    addDependency(1, "3");
    // The third row is at y = 130 + 2 * 17 = 164. Deleting it leaves Throttle with 1 and Mach
    // number with 2. The second row is then selected and moved up, which gives Mach number with 2
    // before Throttle with 1.
    s.d.click(a, kDepRowX, kDepFirstRowY + 2 * kAlertRowPitch);
    s.d.click(a, kDepButtonsX, kDepDeleteY);
    s.d.click(a, kDepRowX, kDepFirstRowY + kAlertRowPitch);
    s.d.click(a, kDepUpX, kDepMoveY);
    s.d.click(a, kAlertOkX, kAlertButtonsY);
    ASSERT_TRUE(waitFor([&] { return s.d.find("--name", "^Alert$").empty(); }));
    // The alert window's OK hands its values to the indicator window, whose own OK commits them to
    // the profile. Both are needed, in this order.
    s.d.click(w, kIndicatorOkX, kIndicatorButtonsY);
    ASSERT_TRUE(s.d.waitGone("^Altitude, m$"));

    const std::string altitude = section(s.closeAndReadConfig(), "Altitude, m");
    // Three separators are nested here: a bar between alerts, a semicolon between the dependencies
    // of one alert and a comma between the two ends of a range. So "10,20|200" is a range for the
    // first alert and a single value for the second.
    for (const char* line :
         {"alert_exprs=0|2\n", "alert_values=10,20|200\n", "alert_dep_indcs=Mach number;Throttle, %|0\n",
          "alert_dep_values=2;1|0\n", "alert_blinks=5|0\n", "alert_blinks_parts=3|7\n", "alert_name_colors=2|0\n",
          "alert_play_sound=Sounds/beep.wav|0\n", "alert_repeat_sound=1|0\n", "alert_repeat_sound_interval=7|0\n",
          "alert_play_sound_in_queue=1|0\n"})
        EXPECT_TRUE(has(altitude, line)) << line << altitude;
}

// With the chart recording (benchmark mode and its logging) while the game
// flies, the indicator window's edits reach the recording only at OK: an alert
// added and then cancelled, or added and committed, leaves it running; OK ends
// it, with a log line and a note, only when the logged columns change.
TEST(IndicatorSettingsGui, TheRecordingEndsOnlyWhenOkChangesTheLoggedColumns) {
    // The chart window starts at x = 1200 and is 640 wide, so it reaches x = 1840 and needs this
    // wider screen for clicks to land on it.
    TestDisplay d;
    ASSERT_TRUE(d.start(false, "1920x1080x24"));
    Program p("ind-benchmark");
    // Adds a leak suppression for libLLVM to the file the program's folder already has. The old
    // text is read and written back with it so that the entries there stay, and this happens
    // before the launch.
    testsupport::writeText(p.root + "/lsan.supp", testsupport::readText(p.root + "/lsan.supp") + "leak:libLLVM\n");
    StandInGame game(p.root, "plane");
    ASSERT_GT(game.port, 0);
    p.writeConfig("[Settings]\nosd_type=-1\nwelcome_banner_is_shown2=1\nauto_update_check=0\nwt_server=127.0.0.1:" +
                  std::to_string(game.port) +
                  "\nindicators=Altitude, m|IAS, km/h\n[Group0]\nname=Flight\n"
                  "[Altitude, m]\ngroup_id=0\n[IAS, km/h]\ngroup_id=0\n"
                  "[Plot Window]\nwin_x=1200\nwin_y=100\nwin_w=640\nwin_h=480\n");
    p.launch(d);
    const unsigned long main = d.waitWindow("^VORKA \\| In battle", 120s);
    ASSERT_NE(main, 0u) << p.log() << p.err();
    ChartRecording chart{d, p};
    // A fatal failure inside a helper ends just that helper, so this macro is needed to stop the
    // test when the recording can't be started.
    ASSERT_NO_FATAL_FAILURE(chart.start(main));
    const unsigned long plot = chart.plot;
    const std::string off = "INFO: Benchmark: Benchmark mode off";
    const std::string note = "TEST-BOX: VORKA | Benchmark mode is off";
    // Looks at the recording from four sides: no log line about its end, no note, a title that
    // still says it is logging, and a chart that keeps growing. The last check shows that data is
    // still coming in, which a title alone would not.
    auto stillLogging = [&](const char* step) {
        EXPECT_EQ(p.log().find(off), std::string::npos) << step << p.log();
        EXPECT_EQ(countOf(p.err(), note), 0u) << step;
        EXPECT_NE(d.title(plot).find("Benchmark mode: enabled | Logging..."), std::string::npos) << d.title(plot);
        EXPECT_TRUE(chart.grows()) << step << ": logging goes on";
    };
    auto openAltitude = [&] {
        d.click(main, kTreeX, treeRowY(1), 1, 2);
        return d.waitWindow("^Altitude, m$");
    };
    auto addAlert = [&](unsigned long w) {
        d.click(w, kFieldX, kAlertAddY);
        const unsigned long a = d.waitWindow("^Alert$");
        ASSERT_NE(a, 0u);
        d.click(a, kAlertOkX, kAlertButtonsY);
        ASSERT_TRUE(waitFor([&] { return d.find("--name", "^Alert$").empty(); }));
    };

    // Cancel goes first, then OK, each with a newly added alert. The check before the button shows
    // that the draft alone changes nothing, and the one after it shows that a committed alert
    // doesn't change the logged columns.
    for (const int button : {kIndicatorCancelX, kIndicatorOkX}) {
        const unsigned long w = openAltitude();
        ASSERT_NE(w, 0u);
        addAlert(w);
        stillLogging("alert added");
        d.click(w, button, kIndicatorButtonsY);
        ASSERT_TRUE(d.waitGone("^Altitude, m$"));
        stillLogging(button == kIndicatorOkX ? "OK" : "Cancel");
    }
    // "In log" off: a column goes, at OK.
    const unsigned long w = openAltitude();
    ASSERT_NE(w, 0u);
    d.click(w, kCheckX, kRow1Y);
    // The box is already unticked here, but the change is still in the window's draft, so the
    // recording must go on until OK is clicked.
    stillLogging("In log unchecked");
    d.click(w, kIndicatorOkX, kIndicatorButtonsY);
    ASSERT_TRUE(d.waitGone("^Altitude, m$"));
    ASSERT_TRUE(p.waitLog(off + ": a setting of the profile changed\n", 120s)) << p.log();
    // The count must be exactly one, so a note shown twice for the same change would fail as well.
    EXPECT_TRUE(waitFor([&] { return countOf(p.err(), note) == 1; }, 120s)) << p.err();
    EXPECT_TRUE(waitFor([&] { return d.title(plot).find("Benchmark mode: disabled") != std::string::npos; }, 120s))
        << d.title(plot);
    d.closeWindow(main);
    // The config is read after the program has exited, so what it saves on closing is included.
    EXPECT_EQ(p.proc.wait(120s), 0);
    const std::string altitude = section(p.config(), "Altitude, m");
    // A single "1" means one alert, the one added in the round that ended with OK. The cancelled
    // round would have made it "1|1".
    EXPECT_TRUE(has(altitude, "alert_exprs=1\n")) << altitude;
    EXPECT_TRUE(has(altitude, "in_log=0\n")) << altitude;
}
