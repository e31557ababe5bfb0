// The program windows' focus counting and the change marks of dialogs.
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Tooltip.H>
#include <gtest/gtest.h>

#include "GuiHarness.h"
#include "input/Hotkeys.h"
#include "ui/UiHelpers.h"
#include "ui/dialogs/Widgets.h"

class FocusCounting : public guitest::InProcessDisplay {};
class ChangeMarks : public guitest::InProcessDisplay {};
class CutNames : public guitest::InProcessDisplay {};

TEST_F(FocusCounting, ProgramWindowsCountTheFocusOnce) {
    CustomEventWindow a(100, 100), b(100, 100);
    a.begin();
    Fl_Input inA(10, 10, 50, 20);
    a.end();
    b.begin();
    Fl_Input inB(10, 10, 50, 20);
    b.end();
    // A window an earlier test focused and hid got no focus-out (no window
    // manager): another application taking the focus gives its count back.
    Fl::focus(nullptr);
    a.handle(FL_UNFOCUS);
    const int32_t base = inputUsers.load();

    a.handle(FL_FOCUS);
    EXPECT_EQ(inputUsers.load(), base + 1);
    a.handle(FL_FOCUS);
    EXPECT_EQ(inputUsers.load(), base + 1) << "counted once";

    // The focus moves inside the window: nothing changes.
    Fl::focus(&inA);
    a.handle(FL_UNFOCUS);
    EXPECT_EQ(inputUsers.load(), base + 1);

    // From one program window to the other: one down, one up.
    Fl::focus(&inB);
    a.handle(FL_UNFOCUS);
    EXPECT_EQ(inputUsers.load(), base);
    b.handle(FL_FOCUS);
    EXPECT_EQ(inputUsers.load(), base + 1);

    // Another application takes the focus.
    Fl::focus(nullptr);
    b.handle(FL_UNFOCUS);
    EXPECT_EQ(inputUsers.load(), base);
    if (base == 0) {
        b.handle(FL_UNFOCUS);
        EXPECT_EQ(inputUsers.load(), 0) << "never below zero";
    }
}

TEST_F(ChangeMarks, ATrackedChangeEnablesApplyAndApplyResetsTheMarks) {
    Fl_Group group(0, 0, 200, 100);
    Fl_Input name(10, 10, 80, 20);
    Fl_Input own(10, 40, 80, 20);
    own.callback([](Fl_Widget*, void*) {});
    Fl_Button other(100, 10, 50, 20);
    other.user_data(reinterpret_cast<void*>(7));  // not a mark
    group.end();
    Fl_Button apply(0, 0, 10, 10);
    trackChildChanges(&group);
    currentApplyButton = &apply;
    apply.deactivate();

    EXPECT_FALSE(takeChangeMarks(&group));
    name.do_callback();
    EXPECT_TRUE(apply.active());
    other.do_callback();
    EXPECT_EQ(other.argument(), 7) << "user data above 1 is left alone";
    EXPECT_TRUE(takeChangeMarks(&group));
    EXPECT_FALSE(takeChangeMarks(&group)) << "apply without changes";
    EXPECT_EQ(other.argument(), 7);
    currentApplyButton = nullptr;
}

// A name wider than its list shows in a tooltip while the pointer is on it;
// a name that fits gives the list's own (here none).
TEST_F(CutNames, ALongNameGetsATooltip) {
    const char* longName = "A vehicle name far too long for the narrow list it stands in";
    Fl_Double_Window win(200, 120);
    DoubleClickBrowser list(0, 0, 200, 60);
    list.textsize(14);
    list.add("Short");
    list.add(longName);
    NameTree tree(0, 60, 200, 60);
    tree.showroot(0);
    tree.add("Short");
    tree.add("Another vehicle name far too long for the narrow list");
    win.end();
    win.show();
    guitest::waitFor([&] {
        Fl::wait(0.05);
        return win.visible() && win.damage() == 0;
    }, std::chrono::seconds(5));
    auto moveTo = [](Fl_Widget& w, int x, int y) {
        Fl::e_x = x;
        Fl::e_y = y;
        Fl::e_x_root = x;
        Fl::e_y_root = y;
        w.handle(FL_MOVE);
        return Fl_Tooltip::current();
    };
    const int row = list.textsize() + 4;
    struct Case {
        Fl_Widget* widget;
        int y;
        bool tip;
    };
    Fl_Tree_Item* shortItem = tree.first_visible_item();
    ASSERT_NE(shortItem, nullptr);
    const int treeRow = shortItem->h() > 0 ? shortItem->h() : row;
    const Case cases[] = {
        {&list, 2 + row / 2, false},
        {&list, 2 + row + row / 2, true},
        {&tree, shortItem->y() + treeRow / 2, false},
        {&tree, shortItem->y() + treeRow + treeRow / 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.y));
        EXPECT_EQ(moveTo(*c.widget, 40, c.y), c.tip ? c.widget : nullptr);
    }
    win.hide();
}
