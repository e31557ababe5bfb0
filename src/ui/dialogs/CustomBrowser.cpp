/*
 * Draws one list line in two steps: item_draw cuts the text into columns at the column character
 * and places the icon, and drawColumn cuts a column into segments at the format character and
 * draws each one. Both walk pointer ranges inside the item's own text, so only the segment being
 * drawn is copied to get a terminating null. Every segment starts again from the browser's default
 * style, so codes carry over to no later segment.
 */
#include "ui/dialogs/CustomBrowser.h"

#include <FL/Fl.H>
#include <FL/Fl_Image.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cstring>

namespace {

// Segment text is copied here for drawing; longer text is cut (it would lie
// far outside any window).
constexpr int kSegmentBytes = 1024;

// Decimal digits at *p (advanced past them), saturated.
unsigned long readNumber(const char*& p, const char* end) {
    unsigned long v = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        // "@S14Hi" gives 14 and leaves p at 'H'; without digits the result is 0 and p does not
        // move.
        v = std::min<unsigned long>(v * 10 + static_cast<unsigned long>(*p - '0'), 0xFFFFFFFFul);
        ++p;
    }
    return v;
}

const char* findChar(const char* p, const char* end, char c) {
    // Callers compare the result with end, since a miss gives end and not null.
    const void* hit = std::memchr(p, c, static_cast<size_t>(end - p));
    return hit ? static_cast<const char*>(hit) : end;
}

}  // namespace

void CustomBrowser::item_draw(void* item, int X, int Y, int W, int H) const {
    if (W <= 6) return;
    const char* text = item_text(item);
    if (!text) return;
    const bool selected = item_selected(item) != 0;
    const int* widths = column_widths();
    const char columnChar = column_char();
    bool first = true;
    for (;;) {
        const char* textEnd = text + std::strlen(text);
        const char* end = textEnd;
        int w1 = W;
        bool more = false;
        // A 0 width ends the table; the rest of the text, further column characters included, is
        // then one last column.
        if (widths && *widths && columnChar) {
            const char* next = findChar(text, textEnd, columnChar);
            if (next != textEnd) {
                end = next;
                w1 = *widths++;
                more = true;
            }
        }
        if (first) {
            first = false;
            if (Fl_Image* img = icon(lineno(item))) {
                img->draw(X + 2, Y + 1);
                const int iw = img->w() + 2;
                X += iw;
                W -= iw;
                // The icon's room comes out of the first column alone, so the next column still
                // starts at its usual X.
                w1 -= iw;
            }
        }
        drawColumn(text, end, X, Y, w1, H, more, selected);
        X += w1;
        W -= w1;
        if (!more || W <= 6) return;
        text = end + 1;
    }
}

void CustomBrowser::drawColumn(const char* p, const char* end, int X, int Y, int width, int H, bool clip,
                               bool selected) const {
    const char fmt = format_char();
    char buffer[kSegmentBytes];
    while (p < end && width > 0) {
        Fl_Font font = textfont();
        int size = textsize();
        Fl_Color color = textcolor();
        Fl_Align align = FL_ALIGN_LEFT;
        bool background = false;
        Fl_Color bg = 0;
        // The rules drawn by "@-" and "@_" run from here to the end of the column, not just under
        // the segment.
        const int w1 = width;
        if (fmt && *p == fmt) {
            while (p < end && *p == fmt) {
                // A doubled format character stands for itself: "@@x" draws "@x", because the
                // search for the next segment begins one character later.
                if (p + 1 >= end || p[1] == fmt) {
                    ++p;  // the text starts at that character
                    break;
                }
                const char code = p[1];
                p += 2;
                bool done = false;
                switch (code) {
                case 'l': case 'L': size = 24; break;
                case 'm': case 'M': size = 18; break;
                case 's': size = 11; break;
                // A missing number reads as 0 and becomes size 1.
                case 'S': size = static_cast<int>(std::clamp<unsigned long>(readNumber(p, end), 1, 256)); break;
                case 'b': font |= FL_BOLD; break;
                case 'i': font |= FL_ITALIC; break;
                // This replaces the font, so bold or italic must come after it: "@f@b" is bold
                // Courier, "@b@f" is plain.
                case 'f': case 't': font = FL_COURIER; break;
                case 'F': font = static_cast<Fl_Font>(std::min<unsigned long>(readNumber(p, end), FL_ZAPF_DINGBATS)); break;
                case 'c': align = FL_ALIGN_CENTER; break;
                case 'r': align = FL_ALIGN_RIGHT; break;
                case 'C': color = static_cast<Fl_Color>(readNumber(p, end)); break;
                case 'N': color = FL_INACTIVE_COLOR; break;
                case 'B': {
                    // The digits are read for a selected line too, or they would be drawn as text.
                    const unsigned long n = readNumber(p, end);
                    if (!selected) {
                        background = true;
                        bg = static_cast<Fl_Color>(n);
                    }
                    break;
                }
                case '-':
                    fl_color(FL_DARK3);
                    fl_line(X + 3, Y + H / 2, X + w1 - 3, Y + H / 2);
                    fl_color(FL_LIGHT3);
                    fl_line(X + 3, Y + H / 2 + 1, X + w1 - 3, Y + H / 2 + 1);
                    break;
                case 'u': case '_':
                    // Uses the colour known so far, so "@C" has to stand before "@_".
                    fl_color(color);
                    fl_line(X + 3, Y + H - 1, X + w1 - 3, Y + H - 1);
                    break;
                case '.': done = true; break;
                default: break;
                }
                if (done) break;
            }
        }
        // The segment runs to the next format character after its start.
        const char* segEnd = end;
        if (fmt && p < end) segEnd = findChar(p + 1, end, fmt);
        const bool last = segEnd == end;
        const int n = static_cast<int>(segEnd - p);

        // fl_width measures with the current font, so this comes first.
        fl_font(font, size);
        // The last segment gets all the width that is left, which gives centring and right
        // alignment room to work.
        const int w = last ? width : static_cast<int>(fl_width(p, n));
        if (selected) {
            color = fl_contrast(color, selection_color());
        } else if (background) {
            fl_color(bg);
            fl_rectf(X + 3, Y, w, H);
        }
        if (!active_r()) color = fl_inactive(color);
        fl_color(color);
        const int copy = std::min(n, kSegmentBytes - 1);
        std::memcpy(buffer, p, static_cast<size_t>(copy));
        buffer[copy] = 0;
        if (last) {
            // The final 0 keeps FLTK from reading '@' in the text as a symbol.
            fl_draw(buffer, X + 3, Y, w - 6, H, clip ? Fl_Align(align | FL_ALIGN_CLIP) : align, nullptr, 0);
        } else {
            // Inside a column a segment keeps its whole width.
            fl_draw(buffer, X + 3, Y, w, H, align, nullptr, 0);
        }
        X += w;
        width -= w;
        p = segEnd;
    }
}
