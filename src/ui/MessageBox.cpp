/*
 * Builds modal question, alert and message boxes and runs a nested event loop until one is
 * answered; a separate notice window is shown without waiting. Placement and title sit in
 * file-level variables that the next box consumes, so their setters must run before the box call.
 * askChoice, showAlert and showMessage put their labels in a three-slot array and go through
 * runMessageBox to showMessageWindow. There the button and close callbacks write the answer into a
 * BoxState on that function's stack and hide the window, which ends the loop.
 */
#include "ui/MessageBox.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Return_Button.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/AppState.h"
#include "ui/UiHelpers.h"

namespace {

// Blue where it reads on the theme's field colour, else the theme's text
// colour (the dark themes remap the toolkit's black and white).
Fl_Color iconMarkColor() {
    auto luminance = [](Fl_Color c) {
        uchar r, g, b;
        Fl::get_color(c, r, g, b);
        return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const double field = luminance(FL_BACKGROUND2_COLOR);
    // Blue at 0,0,255 has a luminance of about 18, so a white field (255) differs by about 237 and
    // keeps blue, while a dark field of 40 differs by only 22 and takes the text colour.
    return std::abs(luminance(FL_BLUE) - field) >= 100 ? FL_BLUE : FL_FOREGROUND_COLOR;
}
bool centreSet = false;
int centreX = 0;
int centreY = 0;
// The window the next box belongs to, when one was named; null: the
// active dialog.
Fl_Window* centreOwner = nullptr;
std::string nextTitle;

// The answer of one box. It starts at -1, so a box hidden without a button press reads as closed.
struct BoxState {
    int pressed = -1;
};

// data carries the button's slot index packed into the pointer. The answer is stored before
// hide(), because hiding ends the loop that returns it.
void onButton(Fl_Widget* w, void* data) {
    auto* state = static_cast<BoxState*>(w->window()->user_data());
    state->pressed = static_cast<int>(reinterpret_cast<long>(data));
    w->window()->hide();
}

// A box button that Return presses too while it holds the focus (a plain
// button answers only Space).
class BoxButton : public Fl_Button {
public:
    using Fl_Button::Fl_Button;
    int handle(int event) override {
        // Return with a modifier held is left to Fl_Button, and returning 1 tells the toolkit the
        // key is used up.
        if (event == FL_KEYBOARD && Fl::focus() == this &&
            (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter) &&
            !(Fl::event_state() & (FL_SHIFT | FL_CTRL | FL_ALT | FL_META))) {
            do_callback();
            return 1;
        }
        return Fl_Button::handle(event);
    }
};

// Runs for the title bar's close button and for Escape.
void onClose(Fl_Widget* w, void* data) {
    static_cast<BoxState*>(data)->pressed = -1;
    static_cast<Fl_Window*>(w)->hide();
}
}  // namespace

void centerMessageBox() {
    centreOwner = nullptr;
    if (Fl_Window* over = activeDialog()) {
        centreX = over->x() + over->w() / 2;
        centreY = over->y() + over->h() / 2;
    } else {
        centreX = static_cast<int>(appState.screenWidth) / 2;
        centreY = static_cast<int>(appState.screenHeight) / 2;
    }
    centreSet = true;
}

// The pointer is kept, not owned: the window must stay alive until the next box opens, which calls
// shown() on it.
void centerMessageBoxOver(Fl_Window* window) {
    if (!window || !window->shown()) {
        centerMessageBox();
        return;
    }
    centreX = window->x() + window->w() / 2;
    centreY = window->y() + window->h() / 2;
    centreOwner = window;
    centreSet = true;
}

void setMessageTitle(const char* title) { nextTitle = title ? title : ""; }

int askChoice(const char* text, const char* b0, const char* b1, const char* b2) {
    const char* const buttons[3] = {b0, b1, b2};
    // The title is taken before the box runs, so a box opened from inside its event loop does not
    // inherit it. The explicit clear is needed because a moved-from string has unspecified
    // content.
    const std::string title = std::move(nextTitle);
    nextTitle.clear();
    return runMessageBox(MessageBoxKind::Choice, title.c_str(), text, buttons);
}

void showAlert(const char* text) {
    const char* const buttons[3] = {fl_ok, nullptr, nullptr};
    const std::string title = std::move(nextTitle);
    nextTitle.clear();
    runMessageBox(MessageBoxKind::Alert, title.c_str(), text, buttons);
}

int showMessage(const char* text) {
    const char* const buttons[3] = {fl_close, nullptr, nullptr};
    const std::string title = std::move(nextTitle);
    nextTitle.clear();
    return runMessageBox(MessageBoxKind::Message, title.c_str(), text, buttons);
}

int showMessageWindow(MessageBoxKind kind, const char* title, const char* text, const char* const buttons[3]) {
    // The placement is consumed up front for the same reason: callbacks running in the loop below
    // may open another box.
    const bool centred = centreSet;
    centreSet = false;
    Fl_Window* const owner = centreOwner && centreOwner->shown() ? centreOwner : activeDialog();
    centreOwner = nullptr;
    constexpr int kMargin = 10, kIcon = 50, kButtonH = 25;
    // fl_measure works with the current font, so the font must be set first.
    fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
    int textW = 0, textH = 0;
    // Width 0 measures without wrapping. A text 700 wide is clamped to 560, and the second measure
    // wraps it at 552 to find the real height.
    fl_measure(text ? text : "", textW, textH, 0);
    textW = std::clamp(textW + 8, 200, 560);
    int wrapW = textW - 8;
    fl_measure(text ? text : "", wrapW, textH, 0);
    textH = std::max(textH, kIcon);
    if (textH > 400) textH = 400;
    int buttonW[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        if (!buttons[i]) continue;
        int bw = 0, bh = 0;
        fl_measure(buttons[i], bw, bh, 0);
        buttonW[i] = std::max(80, bw + 20);
    }
    const int width = kMargin * 3 + kIcon + textW;
    const int height = kMargin * 3 + textH + kButtonH;

    BoxState state;
    // Widgets created from here to end() become children of win. The icon and message are declared
    // after it, so they are destroyed first and leave the group; the buttons made with new are
    // deleted by the window.
    Fl_Double_Window win(width, height, title && *title ? title : "VORKA");
    win.user_data(&state);
    Fl_Box icon(kMargin, kMargin, kIcon, kIcon, kind == MessageBoxKind::Choice ? "?" : "!");
    icon.box(FL_THIN_UP_BOX);
    icon.labelfont(FL_TIMES_BOLD);
    icon.labelsize(34);
    icon.color(FL_BACKGROUND2_COLOR);
    icon.labelcolor(iconMarkColor());
    Fl_Box message(kMargin * 2 + kIcon, kMargin, textW, textH, text);
    message.align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP | FL_ALIGN_TOP);
    int x = width - kMargin;
    Fl_Button* made[3] = {nullptr, nullptr, nullptr};
    // Laid out from the right edge, so the slots read left to right. With width 280 and two
    // 80-pixel buttons, slot 1 lands at x 190 and slot 0 at 100.
    for (int i = 2; i >= 0; --i) {
        if (!buttons[i]) continue;
        x -= buttonW[i];
        made[i] = new BoxButton(x, height - kMargin - kButtonH, buttonW[i], kButtonH, buttons[i]);
        made[i]->callback(onButton, reinterpret_cast<void*>(static_cast<long>(i)));
        x -= kMargin;
    }
    win.end();
    // This also sets the window's user_data, which onButton reads, so it must stay the same state
    // pointer.
    win.callback(onClose, &state);
    win.set_modal();
    if (centred) {
        win.position(centreX - width / 2, centreY - height / 2);
    } else {
        win.position((static_cast<int>(appState.screenWidth) - width) / 2,
                     (static_cast<int>(appState.screenHeight) - height) / 2);
    }
    // The last button takes the focus, so Return (or Space) answers it.
    for (int i = 2; i >= 0; --i)
        if (made[i]) {
            made[i]->take_focus();
            break;
        }
    ownNextWindow(owner);
    win.show();
    setPopupWindowStyle(&win);
    while (win.shown()) Fl::wait();
    return state.pressed;
}

namespace {

// The notice window: made at its first notice, hidden when closed; a later
// notice takes its place.
struct NoticeWindow {
    Fl_Double_Window* win = nullptr;
    Fl_Box* message = nullptr;
    // Widget labels keep only the pointer, so both strings live here as long as the window does.
    std::string title;
    std::string text;
};
NoticeWindow notice;

void onNoticeClose(Fl_Widget*, void*) { notice.win->hide(); }

}  // namespace

void showNotice(const char* title, const char* text) {
    constexpr int kMargin = 10, kButtonH = 25, kButtonW = 80;
    notice.title = title && *title ? title : "VORKA";
    notice.text = text ? text : "";
    fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
    int textW = 0, textH = 0;
    fl_measure(notice.text.c_str(), textW, textH, 0);
    textW = std::clamp(textW + 8, 200, 640);
    // Lines longer than the box wrap: the height is that of the wrapped text.
    int wrapW = textW - 8;
    fl_measure(notice.text.c_str(), wrapW, textH, 0);
    textH = std::clamp(textH, 40, 400);
    const int width = kMargin * 2 + textW;
    const int height = kMargin * 3 + textH + kButtonH;
    // Built once and reused; closing only hides it.
    if (!notice.win) {
        notice.win = new Fl_Double_Window(width, height);
        notice.message = new Fl_Box(kMargin, kMargin, textW, textH);
        notice.message->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP | FL_ALIGN_TOP | FL_ALIGN_CLIP);
        auto* close = new BoxButton(width - kMargin - kButtonW, height - kMargin - kButtonH, kButtonW, kButtonH,
                                    fl_close);
        close->callback(onNoticeClose);
        notice.win->end();
        notice.win->callback(onNoticeClose);
    }
    // Assigning the strings above may have moved their buffers, so the labels are set again for
    // each notice.
    notice.win->label(notice.title.c_str());
    notice.message->label(notice.text.c_str());
    // Resizing the window also scales its children, so their places are set explicitly afterwards.
    // Child 1 is the Close button, created after the message.
    notice.win->size(width, height);
    notice.message->resize(kMargin, kMargin, textW, textH);
    notice.win->child(1)->resize(width - kMargin - kButtonW, height - kMargin - kButtonH, kButtonW, kButtonH);
    notice.win->position((static_cast<int>(appState.screenWidth) - width) / 2,
                         (static_cast<int>(appState.screenHeight) - height) / 2);
    notice.win->show();
    setPopupWindowStyle(notice.win);
    notice.win->redraw();
}
