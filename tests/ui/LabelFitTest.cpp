// Windows growing to their texts: what needs room gets it, what lies beyond
// moves along, and what fits (or shows no face) stays where it was.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/Fl_Tabs.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <functional>
#include <memory>
#include <string>

#include "GuiHarness.h"
#include "ui/MessageBox.h"
#include "ui/UiHelpers.h"
#include "ui/Widgets.h"

class LabelFit : public guitest::InProcessDisplay {};

namespace {

int textWidth(const char* text, int size = FL_NORMAL_SIZE) {
    fl_font(FL_HELVETICA, size);
    int w = 0, h = 0;
    fl_measure(text, w, h, 0);
    return w;
}

constexpr const char* kLong = "A label much longer than its box";

}  // namespace

TEST_F(LabelFit, WhatNeedsRoomGetsItAndWhatLiesBeyondMoves) {
    fl_open_display();
    struct Case {
        const char* name;
        // Builds inside a 300 x 200 window, the last widget 5 px from its
        // edge; returns the widget whose text must fit and the one expected
        // to move.
        std::function<std::pair<Fl_Widget*, Fl_Widget*>()> build;
        bool moves;   // the second widget moves right (or down)
        bool taller;  // the growth is downwards
    };
    const Case cases[] = {
        {"check button before a neighbour",
         [] {
             auto* c = new Fl_Check_Button(10, 10, 100, 25, kLong);
             return std::make_pair<Fl_Widget*, Fl_Widget*>(c, new Fl_Button(235, 10, 60, 25, "Go"));
         },
         true, false},
        {"input whose left label lacks room",
         [] {
             auto* in = new Fl_Input(60, 10, 235, 25, kLong);
             return std::make_pair<Fl_Widget*, Fl_Widget*>(in, in);
         },
         true, false},
        {"wrapped text above a button",
         [] {
             auto* b = new Fl_Box(10, 10, 120, 20, "Several words that wrap over more lines than the box holds");
             b->align(FL_ALIGN_INSIDE | FL_ALIGN_TOP_LEFT | FL_ALIGN_WRAP);
             return std::make_pair<Fl_Widget*, Fl_Widget*>(b, new Fl_Button(10, 170, 60, 25, "OK"));
         },
         true, true},
        {"text that fits",
         [] {
             auto* c = new Fl_Check_Button(10, 10, 200, 25, "Short");
             return std::make_pair<Fl_Widget*, Fl_Widget*>(c, new Fl_Button(215, 10, 60, 25, "Go"));
         },
         false, false},
        {"shortcut off the window and a popup anchor",
         [] {
             auto* off = new Fl_Button(-100, -100, 10, 10, kLong);
             auto* popup = new Fl_Menu_Button(5, 50, 1, 1, kLong);
             popup->type(Fl_Menu_Button::POPUP3);
             return std::make_pair<Fl_Widget*, Fl_Widget*>(off, new Fl_Button(20, 100, 60, 25, "Go"));
         },
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto win = std::make_unique<Fl_Double_Window>(300, 200);
        auto [target, other] = c.build();
        win->end();
        const int otherX = other->x(), otherY = other->y();
        fitLabels(win.get());
        if (!c.moves) {
            EXPECT_EQ(win->w(), 300);
            EXPECT_EQ(win->h(), 200);
            EXPECT_EQ(other->x(), otherX);
            continue;
        }
        if (c.taller) {
            EXPECT_GT(other->y(), otherY);
            EXPECT_EQ(win->h() - 200, other->y() - otherY) << "the window grows by the strip";
            int w = target->w() - 6, h = 0;
            fl_font(target->labelfont(), target->labelsize());
            fl_measure(target->label(), w, h, 0);
            EXPECT_GE(target->h(), h);
            continue;
        }
        EXPECT_GT(other->x(), otherX);
        EXPECT_EQ(win->w() - 300, other->x() - otherX) << "the window grows by the strip";
        const int need = textWidth(kLong);
        if (other == target)  // left label: room between the window edge and the input
            EXPECT_GE(target->x() - 3, need);
        else  // beside the check box
            EXPECT_GE(target->w() - 4 - target->labelsize(), need);
        const int w = win->w();
        fitLabels(win.get());
        EXPECT_EQ(win->w(), w) << "a second pass changes nothing";
    }
}

TEST_F(LabelFit, TabStripAndItsPagesWidenTogether) {
    fl_open_display();
    auto win = std::make_unique<Fl_Double_Window>(200, 150);
    auto* tabs = new Fl_Tabs(0, 0, 200, 150);
    Fl_Group* pages[3];
    const char* names[3] = {"General settings", "Overlay output", "Advanced options"};
    for (int i = 0; i < 3; ++i) {
        pages[i] = new Fl_Group(0, 25, 200, 125, names[i]);
        pages[i]->end();
    }
    tabs->end();
    win->end();
    fitLabels(win.get());
    int need = 0;
    for (const char* n : names) need += textWidth(n) + 12;
    EXPECT_GE(tabs->w(), need);
    EXPECT_EQ(win->w(), tabs->w());
    for (Fl_Group* p : pages) EXPECT_EQ(p->w(), tabs->w());
}

// Rows of different lengths in one frame: a text takes the free room of its
// own row first, so rows that need nothing keep their size and the window
// grows only where a row is full.
TEST_F(LabelFit, ATextTakesTheFreeRoomOfItsRowFirst) {
    fl_open_display();
    const int need = textWidth(kLong);
    auto fits = [need](Fl_Widget* c) { return c->w() - 4 - c->labelsize() >= need; };
    {
        auto win = std::make_unique<Fl_Double_Window>(500, 200);
        auto* frame = new Fl_Group(5, 5, 490, 190);
        auto* shorter = new Fl_Check_Button(10, 10, 120, 25, kLong);
        auto* longer = new Fl_Check_Button(10, 40, 170, 25, kLong);
        auto* across = new Fl_Input(100, 70, 380, 25);
        frame->end();
        win->end();
        fitLabels(win.get());
        EXPECT_TRUE(fits(shorter));
        EXPECT_TRUE(fits(longer));
        EXPECT_EQ(across->x(), 100);
        EXPECT_EQ(across->w(), 380) << "a row that needs nothing keeps its size";
        EXPECT_EQ(frame->w(), 490);
        EXPECT_EQ(win->w(), 500);
    }
    {
        // A neighbour in the row: the text grows up to the neighbour's label,
        // and only the rest moves it along.
        auto win = std::make_unique<Fl_Double_Window>(500, 200);
        auto* frame = new Fl_Group(5, 5, 490, 190);
        auto* check = new Fl_Check_Button(10, 10, 120, 25, kLong);
        auto* next = new Fl_Input(200, 10, 100, 25, "Go");
        frame->end();
        win->end();
        fitLabels(win.get());
        EXPECT_TRUE(fits(check));
        EXPECT_LE(check->x() + check->w(), next->x() - 3 - textWidth("Go")) << "the neighbour's label stays clear";
        EXPECT_EQ(next->w(), 100);
        const int shortfall = need + 4 + check->labelsize() - 120;
        EXPECT_GT(next->x(), 200);
        EXPECT_LT(next->x() - 200, shortfall) << "the free room was taken first";
    }
}

// A shown window grown for a text keeps what the window manager is told it
// may do: one built resizable stays resizable (at least its new size), a
// fixed one stays fixed, and one kept without maximising stays so. A note
// its owner places is no text to grow for.
TEST_F(LabelFit, GrownWindowKeepsItsResizingAndMaximising) {
    fl_open_display();
    const struct {
        const char* name;
        bool resizable, noMaximize;
    } cases[] = {{"resizable", true, false}, {"fixed", false, false}, {"resizable, no maximising", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto win = std::make_unique<CustomEventWindow>(300, 200);
        win->withoutMaximize = c.noMaximize;
        new Fl_Check_Button(10, 10, 100, 25, kLong);
        auto* note = new OwnerPlacedBox(10, 100, 60, 20, kLong);
        note->align(FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
        auto* rest = new Fl_Box(10, 130, 280, 60);
        win->end();
        if (c.resizable) {
            win->resizable(rest);
            win->size_range(300, 200);
        } else {
            win->size_range(300, 200, 300, 200);
        }
        win->show();
        Fl::flush();
        fitLabels(win.get());
        ASSERT_GT(win->w(), 300);
        EXPECT_EQ(win->h(), 200) << "the owner-placed note is left be";
        EXPECT_EQ(note->h(), 20);
        XSync(fl_display, False);

        XSizeHints hints{};
        long supplied = 0;
        ASSERT_TRUE(XGetWMNormalHints(fl_display, fl_xid(win.get()), &hints, &supplied));
        EXPECT_EQ(hints.min_width, win->w());
        const bool fixed = (hints.flags & PMaxSize) && hints.max_width == hints.min_width &&
                           hints.max_height == hints.min_height;
        EXPECT_EQ(fixed, !c.resizable);

        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const Atom motif = XInternAtom(fl_display, "_MOTIF_WM_HINTS", False);
        ASSERT_EQ(XGetWindowProperty(fl_display, fl_xid(win.get()), motif, 0, 5, False, AnyPropertyType, &type,
                                     &format, &count, &after, &data),
                  Success);
        ASSERT_TRUE(data && count >= 2);
        const long* mwm = reinterpret_cast<const long*>(data);
        // Functions: with bit 1 set the listed ones are taken away.
        const bool listedAreRemoved = (mwm[0] & 1) && (mwm[1] & 1);
        const bool maximizeListed = (mwm[0] & 1) && (mwm[1] & 16);
        const bool canMaximize = !(mwm[0] & 1) || (listedAreRemoved ? !maximizeListed : maximizeListed);
        XFree(data);
        EXPECT_EQ(canMaximize, c.resizable && !c.noMaximize);
        win->hide();
    }
}

// A resizable window the player sized keeps that size through language
// switches both ways: it grows only while a text needs more room, and
// returns to the player's size once it does not.
TEST_F(LabelFit, ASizedWindowKeepsItsSizeThroughLanguageSwitches) {
    fl_open_display();
    auto win = std::make_unique<Fl_Double_Window>(330, 180);
    auto* bar = new Fl_Box(0, 0, 330, 20, "Menu");
    auto* list = new Fl_Box(0, 20, 330, 160);
    win->resizable(list);
    win->size_range(330, 180);
    win->end();
    win->show();
    Fl::flush();
    // Fitted where it was built, then placed at the size the player gave it.
    fitLabels(win.get());
    win->size(480, 360);
    const std::string wide(60, 'W');
    ASSERT_GT(textWidth(wide.c_str()), 500);
    const struct {
        std::string text;
        bool grows;
    } steps[] = {{"Меню", false}, {"Menu", false}, {wide, true}, {"Menu", false}, {"Меню", false}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.text);
        bar->label(s.text.c_str());
        fitShownWindows();
        if (s.grows) {
            EXPECT_GE(bar->w(), textWidth(wide.c_str()));
            EXPECT_EQ(win->w(), bar->w());
        } else {
            EXPECT_EQ(win->w(), 480);
            EXPECT_EQ(list->w(), 480);
        }
        EXPECT_EQ(win->h(), 360);
        EXPECT_EQ(list->h(), 340);
    }
    win->hide();
}

// A notice whose lines are wider than its box shows every wrapped line.
TEST_F(LabelFit, ANoticeIsTallEnoughForItsWrappedLines) {
    fl_open_display();
    const std::string line(40, 'x');
    std::string text = "Head:\n";
    for (int i = 0; i < 3; ++i) text += line + " " + line + " " + line + "\n";
    showNotice("Wrapped notice", text.c_str());
    Fl_Window* win = nullptr;
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
        if (w->label() && std::string(w->label()) == "Wrapped notice") win = w;
    ASSERT_NE(win, nullptr);
    Fl_Widget* message = win->child(0);
    fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
    int w = message->w(), h = 0;
    fl_measure(text.c_str(), w, h, 0);
    int oneLine = 0, lineH = 0;
    fl_measure(text.c_str(), oneLine, lineH, 0);
    EXPECT_GT(h, lineH);  // the text does wrap in this box
    EXPECT_GE(message->h(), h);
    win->hide();
}
