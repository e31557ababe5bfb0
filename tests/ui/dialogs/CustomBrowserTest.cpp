// Format codes inside a column of the battle log's list: coloured segments
// exactly as wide as their text, nothing from codes on a selected line or
// with the format character off.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>

#include "GuiHarness.h"
#include "ui/dialogs/CustomBrowser.h"

namespace {

using namespace std::chrono_literals;

class CustomBrowserDraw : public guitest::InProcessDisplay {
protected:
    // Pixels of colour c in the fullest row of line 1 (a row above or below
    // its letters holds the whole background).
    int rowCount(Fl_Window& win, Fl_Color c) {
        for (int i = 0; i < 5; ++i) Fl::wait(0.05);
        XSync(fl_display, False);
        unsigned char r, g, b;
        Fl::get_color(c, r, g, b);
        XImage* img = XGetImage(fl_display, fl_xid(&win), 0, 0, win.w(), 20, AllPlanes, ZPixmap);
        if (!img) return -1;
        int most = 0;
        for (int y = 0; y < 20; ++y) {
            int n = 0;
            for (int x = 0; x < win.w(); ++x) {
                const unsigned long p = XGetPixel(img, x, y);
                if (((p >> 16) & 0xFF) == r && ((p >> 8) & 0xFF) == g && (p & 0xFF) == b) ++n;
            }
            most = std::max(most, n);
        }
        XDestroyImage(img);
        return most;
    }
};

TEST_F(CustomBrowserDraw, CodesInsideAColumn) {
    Fl_Double_Window win(400, 60);
    CustomBrowser list(0, 0, 400, 60);
    list.box(FL_NO_BOX);
    list.color(FL_WHITE);
    list.textsize(14);
    static const int widths[] = {50, 0};
    list.column_widths(widths);
    list.column_char('\t');
    list.type(FL_HOLD_BROWSER);
    win.end();
    win.show();
    guitest::waitFor([&] {
        Fl::wait(0.05);
        return win.visible() && win.damage() == 0;
    }, 60s);

    fl_font(list.textfont(), list.textsize());
    const int hitWidth = static_cast<int>(fl_width("hit"));

    struct Case {
        const char* line;
        int yellowInRow;  // -1: any positive count
    };
    const Case cases[] = {
        {"1:5\t@C1@B3hit@. rest", hitWidth},
        {"1:5\tbefore @B3hit@. after", hitWidth},
        {"1:5\ttext@Qabc", 0},
        {"1:5\tend@", 0},
    };
    for (const Case& c : cases) {
        list.clear();
        list.add(c.line);
        list.redraw();
        EXPECT_EQ(rowCount(win, FL_YELLOW), c.yellowInRow) << c.line;
    }

    // Selected: no background from the codes.
    list.clear();
    list.add("1:5\t@B3hit@. rest");
    list.select(1);
    list.redraw();
    EXPECT_EQ(rowCount(win, FL_YELLOW), 0);

    // Without a format character the codes are text.
    list.deselect();
    list.format_char(0);
    list.redraw();
    EXPECT_EQ(rowCount(win, FL_YELLOW), 0);
    win.hide();
}

}  // namespace
