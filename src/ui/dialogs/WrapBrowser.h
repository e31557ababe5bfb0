#pragma once
#include <FL/Fl_Browser.H>

// A browser whose last column wraps at word boundaries when its text is
// wider than the list, so the line grows downwards instead of running past
// the window's edge. The columns before it are drawn as Fl_Browser draws them.
class WrapBrowser : public Fl_Browser {
public:
    WrapBrowser(int x, int y, int w, int h, const char* label = nullptr) : Fl_Browser(x, y, w, h, label) {}

protected:
    int item_height(void* item) const override;
    int item_width(void* item) const override;
    void item_draw(void* item, int X, int Y, int W, int H) const override;
    // Heights change with the width, so they are summed afresh.
    int full_height() const override;

private:
    // Where the last column starts in the item's text and how wide it may
    // be; false when the text has no such column or it fits.
    bool wrapped(void* item, const char*& text, int& left, int& width) const;
};
