/*
 * Wraps the last column of a browser line by overriding how Fl_Browser measures and draws it.
 * wrapped() decides for each item whether wrapping applies, and the height, width and draw
 * overrides all ask it, so they agree on the same lines. Its outputs may be used only when it
 * returns true; otherwise the base class does the work.
 */
#include "ui/dialogs/WrapBrowser.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <cstring>

bool WrapBrowser::wrapped(void* item, const char*& text, int& left, int& width) const {
    const char* line = item_text(item);
    const int* widths = column_widths();
    const char sep = column_char();
    if (!line || !widths || !sep) return false;
    left = 0;
    const char* p = line;
    // Each width steps over one separator: widths 50 and 80 with three cells give left 130 and p
    // at the third cell.
    for (; *widths; ++widths) {
        const char* next = std::strchr(p, sep);
        if (!next) return false;
        left += *widths;
        p = next + 1;
    }
    // The chat text starts with a reset code and carries no other.
    if (p[0] == format_char() && p[1] == '.') p += 2;
    int X, Y, W, H;
    bbox(X, Y, W, H);
    // The 6 is a margin of 3 on both sides, matching the offset of 3 in item_draw.
    width = W - left - 6;
    if (width < 20) return false;
    // fl_width measures with the current font, and item_height relies on this font staying set for
    // fl_measure and fl_height.
    fl_font(textfont(), textsize());
    if (fl_width(p) <= width) return false;
    text = p;
    return true;
}

int WrapBrowser::item_height(void* item) const {
    const int one = Fl_Browser::item_height(item);
    const char* text;
    int left, width;
    if (!wrapped(item, text, left, width)) return one;
    int w = width, h = 0;
    fl_measure(text, w, h, 0);
    // Adds only the rows beyond the first: text 48 high in a font 16 high adds 32.
    return one + (h > fl_height() ? h - fl_height() : 0);
}

int WrapBrowser::item_width(void* item) const {
    const char* text;
    int left, width;
    return wrapped(item, text, left, width) ? left + width + 6 : Fl_Browser::item_width(item);
}

int WrapBrowser::full_height() const {
    int h = 0;
    for (void* item = item_first(); item; item = item_next(item)) h += item_height(item);
    return h;
}

void WrapBrowser::item_draw(void* item, int X, int Y, int W, int H) const {
    const char* text;
    int left, width;
    if (!wrapped(item, text, left, width)) {
        Fl_Browser::item_draw(item, X, Y, W, H);
        return;
    }
    // The columns before the text, on the first row as on any other line;
    // the text column, cut off here, draws nothing of its own.
    Fl_Browser::item_draw(item, X, Y, left, Fl_Browser::item_height(item));
    fl_font(textfont(), textsize());
    Fl_Color color = textcolor();
    if (item_selected(item)) color = fl_contrast(color, selection_color());
    if (!active_r()) color = fl_inactive(color);
    fl_color(color);
    fl_draw(text, X + left + 3, Y, width, H, Fl_Align(FL_ALIGN_TOP_LEFT | FL_ALIGN_WRAP | FL_ALIGN_INSIDE), nullptr,
            0);
}
