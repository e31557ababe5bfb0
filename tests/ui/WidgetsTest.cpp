// The program windows' focus counting, the change marks of dialogs and the
// indicator tree's drops.
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Tooltip.H>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "GuiHarness.h"
#include "input/Hotkeys.h"
#include "ui/UiHelpers.h"
#include "ui/Widgets.h"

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

class TreeDrops : public guitest::InProcessDisplay {};

// The indicator tree drops an item only where the left press of the same
// gesture took it from its label: a release with no such press (the second
// click of a double click in a dialog that closed on the press lands on the
// tree) drops nothing, though the items of an earlier press were freed.
TEST_F(TreeDrops, OnlyThePressOfTheSameGestureDrops) {
    Fl_Double_Window win(240, 200);
    IndcDragTree tree(0, 0, 240, 200);
    win.end();
    tree.showroot(0);
    tree.selectmode(FL_TREE_SELECT_SINGLE_DRAGGABLE);
    std::vector<std::pair<std::string, int>> reports;
    tree.callback(
        [](Fl_Widget* w, void* out) {
            auto* t = static_cast<Fl_Tree*>(w);
            if (t->callback_reason() == FL_TREE_REASON_DRAGGED && t->callback_item())
                static_cast<std::vector<std::pair<std::string, int>>*>(out)->push_back(
                    {t->callback_item()->label(), t->callback_reason()});
        },
        &reports);
    tree.when(FL_WHEN_CHANGED);
    auto fill = [&](std::initializer_list<const char*> names) {
        for (const char* n : names) tree.add(tree.root(), n)->user_data(reinterpret_cast<void*>(uintptr_t{1}));
    };
    fill({"A", "B", "C"});
    win.show();
    auto drawn = [&] {
        win.redraw();
        guitest::waitFor([&] {
            Fl::wait(0.05);
            return win.visible() && win.damage() == 0;
        }, std::chrono::seconds(5));
    };
    drawn();
    // Left button events at the middle of a row's label.
    auto at = [&](int event, const char* name) {
        const Fl_Tree_Item* item = tree.find_item(name);
        EXPECT_NE(item, nullptr) << name;
        if (!item) return;
        Fl::e_x = Fl::e_x_root = item->label_x() + 4;
        Fl::e_y = Fl::e_y_root = item->label_y() + item->label_h() / 2;
        Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
        Fl::e_clicks = 0;
        Fl::e_state = event == FL_PUSH ? FL_BUTTON1 : 0;
        tree.handle(event);
    };

    // A drag from A to C still drops A.
    at(FL_PUSH, "A");
    at(FL_DRAG, "C");
    at(FL_RELEASE, "C");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, "A");

    // A press on B and its release, then a release with no press of its
    // own: nothing is dropped (the toolkit still names B) and the order
    // stays, while B is there and once every item was freed and made again.
    auto order = [&] {
        std::string names;
        for (int k = 0; k < tree.root()->children(); ++k) names += tree.root()->child(k)->label();
        return names;
    };
    reports.clear();
    at(FL_PUSH, "B");
    at(FL_RELEASE, "B");
    const std::string before = order();
    at(FL_RELEASE, "C");
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(order(), before);
    at(FL_RELEASE, "A");
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(order(), before);
    tree.forgetItems(tree.root(), false);
    tree.clear_children(tree.root());
    fill({"D", "E", "F"});
    drawn();
    at(FL_RELEASE, "F");
    EXPECT_TRUE(reports.empty());
    // Pressed again, the new items drag as before.
    at(FL_PUSH, "D");
    at(FL_RELEASE, "F");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, "D");
    win.hide();
}
