// The chat list's last column wraps inside the list: a long text takes
// more rows, the next line starts below them, and nothing runs past the
// right edge.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include "GuiHarness.h"
#include "ui/dialogs/WrapBrowser.h"

namespace {

using namespace std::chrono_literals;

class WrapBrowserDraw : public guitest::InProcessDisplay {};

TEST_F(WrapBrowserDraw, LongTextWrapsAndTheNextLineMovesDown) {
    Fl_Double_Window win(330, 200);
    WrapBrowser list(0, 0, 330, 200);
    list.box(FL_NO_BOX);
    list.color(FL_WHITE);
    list.textcolor(FL_BLACK);
    list.textsize(14);
    static const int widths[] = {50, 120, 0};
    list.column_widths(widths);
    list.column_char('\t');
    list.type(FL_HOLD_BROWSER);
    list.add("0:5\t@B238@.ally\t@.short");
    list.add("0:6\t@B238@.ally\t@.a message  (translation failed: 127.0.0.1:1 did not answer)");
    list.add("0:7\t@B9@.enemy\t@.last");
    win.end();
    win.show();
    guitest::waitFor([&] {
        Fl::wait(0.05);
        return win.visible() && win.damage() == 0;
    }, 60s);
    XSync(fl_display, False);

    XImage* img = XGetImage(fl_display, fl_xid(&win), 0, 0, win.w(), win.h(), AllPlanes, ZPixmap);
    ASSERT_NE(img, nullptr);
    auto is = [&](int x, int y, Fl_Color c) {
        unsigned char r, g, b;
        Fl::get_color(c, r, g, b);
        const unsigned long p = XGetPixel(img, x, y);
        return ((p >> 16) & 0xFF) == r && ((p >> 8) & 0xFF) == g && (p & 0xFF) == b;
    };
    // Rows (from the top) holding dark text in the text column, and the
    // first row of the enemy's sender background.
    std::vector<int> textRows;
    int enemyTop = -1;
    for (int y = 0; y < win.h(); ++y) {
        bool text = false;
        for (int x = 173; x < win.w(); ++x) {
            const unsigned long p = XGetPixel(img, x, y);
            text |= ((p >> 16) & 0xFF) < 100 && ((p >> 8) & 0xFF) < 100 && (p & 0xFF) < 100;
        }
        if (text) textRows.push_back(y);
        if (enemyTop < 0 && is(60, y, 9)) enemyTop = y;
    }
    XDestroyImage(img);
    fl_font(FL_HELVETICA, 14);
    const int row = fl_height();
    ASSERT_FALSE(textRows.empty());
    // Three lines unwrapped span three rows; the long one adds at least one.
    EXPECT_GE(textRows.back() - textRows.front(), 3 * row) << "the long text wraps";
    EXPECT_GE(enemyTop, 3 * row) << "the line after it starts below its rows";
    EXPECT_FALSE(list.hscrollbar.visible()) << "nothing reaches past the right edge";
    win.hide();
}

}  // namespace
