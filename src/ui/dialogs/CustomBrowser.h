#pragma once
#include <FL/Fl_Browser.H>

// A browser whose format codes work anywhere in a column, not only at its
// start: the text is drawn in segments, each starting at a format character
// with its own font, size, colours and alignment; "@." returns to the
// browser's default style. Used for highlighted words inside a line.
class CustomBrowser : public Fl_Browser {
public:
    CustomBrowser(int x, int y, int w, int h, const char* label = nullptr) : Fl_Browser(x, y, w, h, label) {}

protected:
    void item_draw(void* item, int X, int Y, int W, int H) const override;

private:
    void drawColumn(const char* text, const char* end, int X, int Y, int width, int H, bool clip,
                    bool selected) const;
};
