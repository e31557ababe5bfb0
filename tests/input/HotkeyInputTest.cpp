// The capture field's key tables and its capture rules, driven through its
// own operations (no display needed).
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include <FL/Enumerations.H>
#include <FL/Fl.H>

#include "input/HotkeyInput.h"
#include "input/Input.h"
#include "locale/Locale.h"

namespace {

// Joystick number in the top byte and button number in the low bits, both counted from 1.
constexpr uint32_t kJs1Button1 = (1u << 24) | 1;

// Plays one capture: the keys go down one after another, then commit() ends it. Returns the newest
// combination in the field. If commit() rejects the capture, that is an earlier combination, or an
// empty vector when there is none.
std::vector<uint32_t> capture(HotkeyInput& in, std::initializer_list<uint32_t> codes) {
    for (uint32_t c : codes) in.addKey(c);
    in.commit();
    return in.combinations().empty() ? std::vector<uint32_t>{} : in.combinations().back();
}

}  // namespace

TEST(HotkeyKeyTables, StoredCodesRoundTripThroughTheField) {
    // Each row pairs a stored code with FLTK's key code and the name shown. It is checked in both
    // directions, so a key added to one table only is caught here.
    const struct {
        uint32_t vk, fl;
        const char* name;
    } cases[] = {
        {65, 'a', "A"},           {49, '1', "1"},           {1, 1, "MButton_L"},      {2, 3, "MButton_R"},
        {4, 2, "MButton_M"},      {188, ',', ","},          {186, ';', ";"},          {222, '\'', "'"},
        {112, 0xffbe, "F1"},      {123, 0xffc9, "F12"},     {96, 0xffb0, "KP_0"},     {106, 0xffaa, "KP_*"},
        {16, FL_Shift_L, "Shift_L"}, {161, FL_Shift_R, "Shift_R"}, {17, FL_Control_L, "Ctrl_L"},
        {163, FL_Control_R, "Ctrl_R"}, {18, FL_Alt_L, "Alt_L"}, {165, FL_Alt_R, "Alt_R"},
        {36, FL_Home, "Home"},    {33, FL_Page_Up, "PageUp"}, {45, FL_Insert, "Insert"}, {32, ' ', "Space"},
        {44, FL_Print, "Print"},  {35, FL_End, "End"},      {kJs1Button1, kJs1Button1, "JS1_1"},
        {5, 8, "MButton_B"},      {6, 9, "MButton_F"},      {8, FL_BackSpace, "BackSpace"},
        {9, FL_Tab, "Tab"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vkToFlKey(c.vk), c.fl) << c.vk;
        EXPECT_EQ(flKeyToVk(c.fl), c.vk) << c.name;
        EXPECT_EQ(keyCodeName(c.fl), c.name) << c.vk;
    }
    // Sided codes read back as the left key; '+' is the plus key's code.
    EXPECT_EQ(vkToFlKey(160), static_cast<uint32_t>(FL_Shift_L));
    EXPECT_EQ(flKeyToVk('+'), 187u);
    // Escape and Enter have no stored code; 0 means no key.
    EXPECT_EQ(flKeyToVk(FL_Escape), 0u);
    EXPECT_EQ(flKeyToVk(FL_Enter), 0u);
    EXPECT_EQ(keyCodeName(((3u) << 24) | 5), "JS3_5");
}

TEST(HotkeyInputCapture, CombinationRules) {
    HotkeyInput in(0, 0, 100, 25);
    // Sorted by code; shown joined by " + ".
    EXPECT_EQ(capture(in, {FL_Control_L, FL_Alt_L, 'k'}),
              (std::vector<uint32_t>{'k', FL_Control_L, FL_Alt_L}));
    EXPECT_EQ(in.shownText(), "K + Ctrl_L + Alt_L");
    EXPECT_EQ(in.position(), 0) << "a capture shows from its start";
    // The stored codes follow the field's order, not their own: 75 comes before 17 and 18.
    EXPECT_EQ(in.keyGroups(), (std::vector<KeyGroup>{{75, 17, 18}}));

    HotkeyInput limit(0, 0, 100, 25);
    // addKey() returns 1 when it takes a key and 0 when it refuses it. A refused key leaves those
    // already taken in place, so the commit below still yields X with two modifiers.
    EXPECT_EQ(limit.addKey(FL_Control_L), 1);
    EXPECT_EQ(limit.addKey(FL_Shift_L), 1);
    EXPECT_EQ(limit.addKey(FL_Alt_L), 0) << "two modifiers at most";
    EXPECT_EQ(limit.addKey('x'), 1);
    EXPECT_EQ(limit.addKey('y'), 0) << "one plain key";
    limit.commit();
    EXPECT_EQ(limit.shownText(), "X + Shift_L + Ctrl_L");

    HotkeyInput alone(0, 0, 100, 25);
    capture(alone, {FL_Control_L, FL_Alt_L});
    // Home does not count as a plain key here: with Shift alone it is dropped like a capture made
    // of modifiers.
    capture(alone, {FL_Shift_L, FL_Home});
    EXPECT_TRUE(alone.combinations().empty()) << "modifiers without a key are dropped";
    EXPECT_EQ(alone.shownText(), "");

    HotkeyInput reset(0, 0, 100, 25);
    reset.addKey('q');
    reset.addKey(FL_Escape);  // a reset key drops the capture in progress
    reset.commit();
    EXPECT_TRUE(reset.combinations().empty());

    HotkeyInput three(0, 0, 100, 25);
    // The second 'a' is a duplicate, and 'd' would be the fourth combination; both are dropped.
    for (uint32_t k : {'a', 'b', 'a', 'c', 'd'}) capture(three, {k});
    EXPECT_EQ(three.shownText(), "A, B, C") << "no duplicate, at most three";
}

TEST(HotkeyInputCapture, JoystickButtonsStandAlone) {
    HotkeyInput in(0, 0, 100, 25);
    // The rule holds both ways: a pending key keeps the button out, and a pending button keeps
    // modifiers and plain keys out. The commit in between ends the first capture, so the button
    // can start one of its own.
    in.addKey('a');
    EXPECT_EQ(in.addKey(kJs1Button1), 0);
    in.commit();
    EXPECT_EQ(in.addKey(kJs1Button1), 1);
    EXPECT_EQ(in.addKey(FL_Control_L), 0);
    EXPECT_EQ(in.addKey('b'), 0);
    in.commit();
    EXPECT_EQ(in.keyGroups(), (std::vector<KeyGroup>{{65}, {kJs1Button1}}));

    // A stored group mixing them keeps the joystick button alone.
    HotkeyInput stored(0, 0, 100, 25);
    stored.setKeys({{kJs1Button1, 65}});
    EXPECT_EQ(stored.keyGroups(), (std::vector<KeyGroup>{{kJs1Button1}}));
}

TEST(HotkeyInputCapture, StoredGroupsSurviveShowingAndTakingBack) {
    // The tooltip is searched for an English word below, so the language is fixed before the field
    // is built.
    Locale::selectBuiltin(0);
    HotkeyInput in(0, 0, 100, 25);
    // Four groups are kept although a capture stops at three: that limit does not apply to
    // setKeys(). Right Ctrl (163) also stays itself and is not folded into 17.
    const std::vector<KeyGroup> stored = {{18, 44}, {17, 18, 123}, {163, 75}, {kJs1Button1}};
    in.setKeys(stored);
    EXPECT_EQ(in.shownText(), "Print + Alt_L, F12 + Ctrl_L + Alt_L, K + Ctrl_R, JS1_1");
    EXPECT_EQ(in.position(), 0) << "a text wider than the field shows from its start";
    EXPECT_EQ(in.keyGroups(), (std::vector<KeyGroup>{{44, 18}, {123, 17, 18}, {75, 163}, {kJs1Button1}}));
    EXPECT_NE(std::string(in.tooltip()).find("Delete"), std::string::npos) << in.tooltip();
    // Side-button codes are shown by their names and kept as stored.
    in.setKeys({{5}, {6, 17}});
    EXPECT_EQ(in.shownText(), "MButton_B, MButton_F + Ctrl_L");
    EXPECT_EQ(in.keyGroups(), (std::vector<KeyGroup>{{5}, {6, 17}}));
    in.setKeys({});
    EXPECT_EQ(in.shownText(), "");
}

// A click on the focused field takes the button by its X number: the side
// buttons become codes 5 and 6, a button without a stored code is no key.
TEST(HotkeyInputCapture, ClickedButtonsAreStoredByTheirCodes) {
    Locale::selectBuiltin(0);
    const struct {
        int button;
        std::vector<KeyGroup> stored;
        const char* shown;
    } cases[] = {
        {1, {{1}}, "MButton_L"}, {2, {{4}}, "MButton_M"}, {3, {{2}}, "MButton_R"},
        {8, {{5}}, "MButton_B"}, {9, {{6}}, "MButton_F"}, {10, {}, ""}, {13, {}, ""},
    };
    // The key symbol is global FLTK state that handle() reads, so it is put back after the loop.
    const int savedKey = Fl::e_keysym;
    for (const auto& c : cases) {
        HotkeyInput in(0, 0, 100, 25);
        in.handle(FL_PUSH);  // the first click focuses the field
        ASSERT_EQ(Fl::focus(), &in);
        // FLTK reports a mouse button as FL_Button plus its number. X counts middle as 2 and right
        // as 3, while the stored codes are 4 and 2, so the number cannot be stored as it is.
        Fl::e_keysym = FL_Button + c.button;
        in.handle(FL_PUSH);
        EXPECT_EQ(in.keyGroups(), c.stored) << c.button;
        EXPECT_EQ(in.shownText(), c.shown) << c.button;
        // Focus is given up before the field goes out of scope, so the next round starts with no
        // focused widget.
        Fl::focus(nullptr);
    }
    Fl::e_keysym = savedKey;
}

namespace {
// At namespace scope, so that the backend's captureless lambda can reach it and the test can
// change it between polls.
uint8_t fakeButtons[4];
}

TEST(HotkeyInputCapture, JoystickPressIsCapturedAfterTheBaseline) {
    InputBackend backend;
    backend.joystickButtons = [](int, int* n) -> const unsigned char* {
        *n = 4;
        return fakeButtons;
    };
    // Puts the backend back however the test ends.
    struct Restore {
        // The guard is declared before the field, so the field is destroyed first, while the fake
        // backend is still in place.
        ~Restore() {
            glfwReady = false;
            joystickCount = 0;
            setInputBackend(defaultInputBackend());
        }
    } restore;
    setInputBackend(backend);
    glfwReady = true;
    joystickCount = 1;
    std::fill(std::begin(fakeButtons), std::end(fakeButtons), 0);
    fakeButtons[2] = 1;  // held when the field was clicked: not captured
    HotkeyInput in(0, 0, 100, 25);
    // Button index 2 is down in all six polls and still yields nothing: the field takes what is
    // held at the start as its baseline.
    for (int i = 0; i < 6; ++i) HotkeyInput::pollJoysticks(&in);
    EXPECT_TRUE(in.combinations().empty());
    fakeButtons[1] = 1;
    HotkeyInput::pollJoysticks(&in);
    // Index 1 in the array is button 2 in the code, as buttons are counted from 1. No commit() is
    // needed, because a joystick press completes its combination within the poll.
    EXPECT_EQ(in.keyGroups(), (std::vector<KeyGroup>{{(1u << 24) | 2}}));
}
