// Key names of scripts, and the keysym table behind the keyboard sampling.
#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "TestSupport.h"
#include "XTestButtons.h"
#include "XvfbDisplay.h"
#include "core/Log.h"
#include "input/KeyNames.h"
#include "platform/X11Input.h"

namespace {

// Opens the display layer on the given display, leaving DISPLAY as it was.
bool openOn(const testsupport::XvfbDisplay& x, bool (*openIt)()) {
    // setenv may overwrite the storage getenv points into, so the old value is copied first. An
    // unset and an empty DISPLAY both end up as an empty string, and both are put back by
    // unsetting the variable.
    const char* old = std::getenv("DISPLAY");
    const std::string saved = old ? old : "";
    setenv("DISPLAY", x.name().c_str(), 1);
    // The opener takes no argument, so the display can be chosen only through the environment.
    // Later sampling runs with the old DISPLAY already back in place.
    const bool opened = openIt();
    if (saved.empty())
        unsetenv("DISPLAY");
    else
        setenv("DISPLAY", saved.c_str(), 1);
    return opened;
}

TEST(KeyNames, NamesAndCharacters) {
    struct Case {
        const char* name;
        uint32_t vk;
    };
    // 0 is the answer for a name that is not known: a lone UTF-8 lead byte, "F13", or "shift" in
    // the wrong case. Letters give one code for both cases, 65 for "a" and "A". The name "=" gives
    // 61, while the keysym table below gives 187 for XK_equal, so the two tables cannot stand in
    // for each other.
    const Case cases[] = {
        {"a", 65},          {"A", 65},        {"7", 55},          {";", 186},        {"+", 187},
        {"=", 61},          {":", 58},        {"'", 222},         {"`", 192},        {"[", 219},
        {"\\", 220},        {" ", 0},         {"*", 0},           {"\xC3", 0},       {"Shift_L", 16},
        {"Shift_R", 161},   {"shift", 0},     {"F12", 123},       {"F13", 0},        {"MButton_F", 5},
        {"MButton_B", 5},   {"MButton_M", 4}, {"KP_Multiply", 106}, {"KP_Plus", 107}, {"Alt_R", 165},
        {"Space", 32},      {"PageDown", 34},
    };
    for (const Case& c : cases) EXPECT_EQ(keyNameToVk(std::strlen(c.name), c.name), c.vk) << c.name;
    EXPECT_EQ(keyNameToVk(0, ""), 0u);
    EXPECT_EQ(keyNames().size(), 56u);
    // Code 6 is the forward button, yet "MButton_F" and "MButton_B" both give 5, so no script name
    // leads to 6.
    for (const auto& [name, vk] : keyNames()) EXPECT_NE(vk, 6u) << name;
}

TEST(X11Keys, KeysymToVirtualKey) {
    struct Case {
        unsigned long keysym;
        uint32_t vk;
    };
    // Keysyms of either side collapse into the generic code: XK_Shift_R gives 16 here, while the
    // name "Shift_R" gives 161. A keysym without a code, such as XK_eacute, gives 0.
    const Case cases[] = {
        {XK_a, 65},           {XK_Z, 90},           {XK_0, 48},          {XK_Shift_L, 16},
        {XK_Shift_R, 16},     {XK_Control_R, 17},   {XK_Alt_L, 18},      {XK_ISO_Level3_Shift, 18},
        {XK_Return, 13},      {XK_KP_Enter, 13},    {XK_F12, 123},       {XK_F24, 135},
        {XK_Print, 44},       {XK_Prior, 33},       {XK_KP_Add, 107},    {XK_KP_Multiply, 106},
        {XK_semicolon, 186},  {XK_equal, 187},      {XK_grave, 192},     {XK_apostrophe, 222},
        {XK_Super_L, 91},     {XF86XK_AudioMute, 173}, {XK_KP_0, 96},    {XK_Escape, 27},
        {XK_eacute, 0},       {0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(X11Input::keysymToVk(c.keysym), c.vk) << std::hex << c.keysym;
}

TEST(X11Keys, VirtualKeyToKeysyms) {
    unsigned long out[4];
    // The count is asserted before the array is read, because out starts uninitialised and only
    // the reported entries may be looked at.
    ASSERT_EQ(X11Input::vkToKeysyms(16, out, 4), 2u);
    EXPECT_EQ(out[0], static_cast<unsigned long>(XK_Shift_L));
    EXPECT_EQ(out[1], static_cast<unsigned long>(XK_Shift_R));
    ASSERT_EQ(X11Input::vkToKeysyms(163, out, 4), 1u);
    EXPECT_EQ(out[0], static_cast<unsigned long>(XK_Control_R));
    ASSERT_EQ(X11Input::vkToKeysyms(66, out, 4), 1u);
    EXPECT_EQ(out[0], static_cast<unsigned long>(XK_B));
    EXPECT_EQ(X11Input::vkToKeysyms(1, out, 4), 0u) << "mouse buttons have no keysym";
    EXPECT_EQ(X11Input::vkToKeysyms(0, out, 4), 0u);
    // With room for 1, the call still reports all 3 keysyms of code 18. A caller that loops up to
    // the result must pass a large enough array or cap the count itself.
    EXPECT_EQ(X11Input::vkToKeysyms(18, out, 1), 3u) << "the count, also beyond the capacity";

    // Both directions agree: every keysym of a code leads back to it, or to
    // the generic code of a sided modifier.
    for (uint32_t vk = 1; vk < 256; ++vk) {
        unsigned long syms[8];
        const size_t n = X11Input::vkToKeysyms(vk, syms, 8);
        for (size_t i = 0; i < n; ++i) {
            const uint32_t back = X11Input::keysymToVk(syms[i]);
            // Codes 160 to 165 are left and right pairs, so halving the offset finds the generic
            // code: 163 gives 16 + 3 / 2 = 17, and 165 gives 16 + 5 / 2 = 18. Other codes must
            // come back unchanged.
            const uint32_t generic = vk >= 160 && vk <= 165 ? 16 + (vk - 160) / 2 : vk;
            EXPECT_EQ(back, generic) << vk;
        }
    }
}

// The real display layer against a private display, keys sent through XTest.
TEST(X11Keys, SamplesKeysButtonsAndCursorOfTheDisplay) {
    testsupport::XvfbDisplay x;
    if (!x.ok()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(openOn(x, X11Input::open));

    ASSERT_TRUE(x.keyDown("ctrl+alt+F12"));
    ASSERT_TRUE(x.xdotool({"mousemove", "100", "200"}));
    ASSERT_TRUE(x.xdotool({"mousedown", "3"}));
    // The keys and the button are still held at this point; the checks below read the state this
    // sample took.
    ASSERT_TRUE(X11Input::sample(true));
    // A held left Ctrl reads down under both its generic code 17 and its sided code 162. X button
    // 3 reads as code 2.
    for (uint32_t vk : {17u, 18u, 123u, 162u, 164u, 2u}) EXPECT_TRUE(X11Input::isVkDown(vk)) << vk;
    // The right-hand codes 163 and 165 stay up, since only the left keys are held. 0 and 300 lie
    // outside the usable codes and must simply read as up.
    for (uint32_t vk : {163u, 165u, 122u, 1u, 4u, 16u, 0u, 300u}) EXPECT_FALSE(X11Input::isVkDown(vk)) << vk;
    float cx = 0, cy = 0;
    ASSERT_TRUE(X11Input::cursor(cx, cy));
    EXPECT_EQ(cx, 100.0f);
    EXPECT_EQ(cy, 200.0f);

    ASSERT_TRUE(x.keyUp("ctrl+alt+F12"));
    ASSERT_TRUE(x.xdotool({"mouseup", "3"}));
    ASSERT_TRUE(x.keyDown("shift+Prior+semicolon"));
    // A second sample has to clear what was released as well as set what is newly held, so codes
    // 17, 18, 123 and 2 are checked again below.
    ASSERT_TRUE(X11Input::sample(true));
    for (uint32_t vk : {16u, 160u, 33u, 186u}) EXPECT_TRUE(X11Input::isVkDown(vk)) << vk;
    for (uint32_t vk : {17u, 18u, 123u, 2u}) EXPECT_FALSE(X11Input::isVkDown(vk)) << vk;
    x.keyUp("shift+Prior+semicolon");
    X11Input::close();
    // Once closed, sampling reports failure until the layer is opened again.
    EXPECT_FALSE(X11Input::sample(true));
}

// X buttons 8 and 9 are back (5) and forward (6) through XInput 2. The core
// query that stands in without it carries buttons 1 to 5 only: left, right
// and middle still read, the side buttons read up, and the log says so once.
TEST(X11Keys, SideButtonsThroughXInput2AndTheCoreFallback) {
    testsupport::XvfbDisplay x;
    if (!x.ok()) GTEST_SKIP() << "no Xvfb";
    testsupport::XTestButtons hold(x.name());
    ASSERT_TRUE(hold.ok());
    const std::string logPath = testsupport::makeTempDir("x11-buttons") + "/log.txt";
    // The log file is opened before the first mode, so that the message written on falling back
    // lands in it.
    ASSERT_TRUE(logOpenFile(logPath.c_str()));

    struct Mode {
        bool (*open)();
        bool sideButtons;
    };
    // The core mode is opened twice on purpose: only a second fallback in the same process can
    // show that the message is not repeated.
    for (const Mode& mode : {Mode{X11Input::open, true}, Mode{X11Input::openCorePointerOnly, false},
                             Mode{X11Input::openCorePointerOnly, false}}) {
        SCOPED_TRACE(mode.sideButtons ? "XInput 2" : "core query");
        ASSERT_TRUE(openOn(x, mode.open));
        struct Step {
            int button;
            uint32_t vk;
            bool side;
        };
        for (const Step& step : {Step{8, 5, true}, Step{9, 6, true}, Step{1, 1, false}, Step{3, 2, false},
                                 Step{2, 4, false}}) {
            SCOPED_TRACE(step.button);
            ASSERT_TRUE(hold.press(step.button));
            ASSERT_TRUE(X11Input::sample(true));
            // Just the pressed button's code may read down. In core mode, button 8 is a side
            // button, so all five codes must read up while it is held.
            for (uint32_t vk : {1u, 2u, 4u, 5u, 6u})
                EXPECT_EQ(X11Input::isVkDown(vk), vk == step.vk && (mode.sideButtons || !step.side)) << vk;
            ASSERT_TRUE(hold.release(step.button));
            // Sampling after the release shows that the code goes up again, and lets the next
            // button start from a clean state.
            ASSERT_TRUE(X11Input::sample(true));
            EXPECT_FALSE(X11Input::isVkDown(step.vk));
        }
        X11Input::close();
    }
    logCloseFile();
    const std::string log = testsupport::readText(logPath);
    const std::string line = "INFO: X11Input: No XInput 2 pointer: the mouse's side buttons are not read\n";
    const size_t at = log.find(line);
    EXPECT_NE(at, std::string::npos) << log;
    // The search resumes one character after the first hit, so a second copy would be found. If
    // there was no first hit, npos + 1 wraps to 0 and the whole log is searched again, finding
    // nothing.
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "logged once: " << log;
}

}  // namespace
