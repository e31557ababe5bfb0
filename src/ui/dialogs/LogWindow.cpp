/*
 * Builds and drives a list window with its settings window, and carries the stored placement and
 * settings into window state and back. makeListWindow has to run before the methods that use
 * `window` or `list`. beginSettingsWindow and endSettingsWindow bracket the settings widgets,
 * which fillSettings loads and applySettings reads back. The two applied flags remember what
 * updateStacking has set on the current native window, so code that replaces or drops that window
 * clears them to have the states set again.
 */
#include "ui/dialogs/LogWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Slider.H>
#include <FL/Fl_Spinner.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <cstdio>

#include "core/FileDoor.h"
#include "core/AppState.h"
#include "core/Log.h"
#include "core/Status.h"
#include "core/Util.h"
#include "locale/BoxTexts.h"
#include "locale/Locale.h"
#include "platform/X11WindowStack.h"
#include "platform/X11WindowStyle.h"
#include "ui/FileDialog.h"
#include "ui/MainWindow.h"
#include "ui/dialogs/BattleLogWindow.h"
#include "ui/dialogs/GameChatWindow.h"
#include "ui/Widgets.h"

namespace {
// A list window, known among the shown windows by its class, so a first
// placement can keep clear of the others.
class ListWindow : public Fl_Double_Window {
public:
    using Fl_Double_Window::Fl_Double_Window;
};

// The strict comparisons let windows touch: a 330 wide window at x 0 and another at x 330 do not
// overlap, since 330 < 330 is false.
bool overlaps(const WindowGeometry& g, const Fl_Window* w) {
    return g.x < w->x() + w->w() && w->x() < g.x + g.w && g.y < w->y() + w->h() && w->y() < g.y + g.h;
}

// A window never placed by the player goes beside a shown list window it
// would cover: to its right, else its left, else below it.
void keepClearOfListWindows(WindowGeometry& g, const Fl_Window* self) {
    const int screenW = static_cast<int>(appState.screenWidth), screenH = static_cast<int>(appState.screenHeight);
    for (Fl_Window* other = Fl::first_window(); other; other = Fl::next_window(other)) {
        // The test uses g as moved so far, so a later window in the list can move it again.
        if (other == self || !dynamic_cast<ListWindow*>(other) || !other->shown() || !overlaps(g, other)) continue;
        constexpr int kGap = 10;
        // With the other window at x 100, both 330 wide and a 1920 wide screen, 100 + 330 + 10 +
        // 330 = 770 fits, so g.x becomes 440. The last branch caps g.y to keep the bottom edge on
        // the screen, even where some overlap remains.
        if (other->x() + other->w() + kGap + g.w <= screenW)
            g.x = other->x() + other->w() + kGap;
        else if (other->x() - kGap - g.w >= 0)
            g.x = other->x() - kGap - g.w;
        else
            g.y = std::min(other->y() + other->h() + kGap, std::max(0, screenH - g.h));
    }
}
}  // namespace

bool LogWindow::shown() const {
    return window && window->shown();
}

// FLTK puts widgets created between a window's constructor and its end() into that window, which
// is how the browser from makeList becomes a child.
void LogWindow::makeListWindow(const char* label, Fl_Browser* (*makeList)(int, int, int, int), int hidden) {
    window = new ListWindow(330, 180, label);
    window->size_range(330, 180);
    window->user_data(this);
    menu = new Fl_Menu_Bar(0, 0, 330, 20);
    list = makeList(0, 20, 330, 160);
    list->type(FL_HOLD_BROWSER);
    window->resizable(list);
    // A button outside the visible area still receives its shortcut, which a hidden one would not.
    // Without visible focus, Tab does not stop on it.
    borderlessKey = new Fl_Button(hidden, hidden, 69, 20);
    borderlessKey->shortcut(FL_F + 11);
    borderlessKey->visible_focus(0);
    window->end();
}

// Leaves the settings window as FLTK's current group, so widgets the caller creates next join it
// until endSettingsWindow. Positions count from the window, not the group: the text size row ends
// at 201 + 25 = 226, inside the group's 115 + 115 = 230.
void LogWindow::beginSettingsWindow(int settingsH) {
    settingsWindow = new Fl_Double_Window(335, settingsH, "Sett");
    settingsWindow->set_modal();
    generalGroup = framedGroup(5, 25, 325, 65, "General");
    openAtStartupCheck = new Fl_Check_Button(10, 30, 250, 25, "Open at startup");
    loggingCheck = new Fl_Check_Button(10, 60, 250, 25, "Logging");
    generalGroup->end();
    windowGroup = framedGroup(5, 115, 325, 115, "Window");
    topmostCheck = new Fl_Check_Button(10, 121, 140, 25, "Topmost");
    ignoreCursorCheck = new Fl_Check_Button(155, 121, 160, 25, "Ignore cursor");
    borderlessCheck = new Fl_Check_Button(10, 146, 140, 25, "Borderless");
    opacityLabel = new Fl_Box(10, 171, 145, 25, "Opacity");
    opacitySlider = new Fl_Slider(165, 171, 160, 25);
    opacitySlider->type(FL_HOR_NICE_SLIDER);
    opacitySlider->bounds(25, 100);
    opacitySlider->step(1);
    textSizeLabel = new Fl_Box(10, 201, 145, 25, "Text Size");
    textSizeSpinner = new Fl_Spinner(165, 201, 160, 25);
    textSizeSpinner->range(7, 32);
    textSizeSpinner->step(1);
    windowGroup->end();
}

void LogWindow::endSettingsWindow(int okY) {
    okButton = new Fl_Button(95, okY, 70, 25, "OK");
    cancelButton = new Fl_Button(170, okY, 70, 25, "Cancel");
    // Cancel only hides the window; the controls keep their edited values until fillSettings loads
    // them again.
    cancelButton->callback([](Fl_Widget*, void* w) { static_cast<Fl_Window*>(w)->hide(); }, settingsWindow);
    settingsWindow->end();
}

void LogWindow::placeAndShow(bool borderless) {
    WindowGeometry g{placement_.left, placement_.top, placement_.width, placement_.height};
    // Has to be read before placement_ takes the final geometry below, which replaces the -1 pair.
    const bool neverPlaced = placement_.left == -1 && placement_.top == -1;
    placeMainWindow(window, g);
    if (neverPlaced) {
        keepClearOfListWindows(g, window);
        window->position(g.x, g.y);
    }
    placement_.left = g.x;
    placement_.top = g.y;
    placement_.width = g.w;
    placement_.height = g.h;
    window->redraw();
    window->show();
    // Opacity comes after the border, as in toggleBorderless, because a border change can bring a
    // new native window.
    if (borderless) setWindowBorderless(window, true);
    setWindowOpacity(window, placement_.opacity);
}

// Can be called repeatedly: the flags limit the X11 requests to real changes. While active it only
// adds states; an option switched off meanwhile is undone by applySettings.
void LogWindow::updateStacking(bool active, bool ignoreCursor) {
    if (!shown()) return;
    const Window xid = fl_xid(window);
    if (active) {
        if (!topmostApplied && placement_.onTop) {
            x11SetKeepAbove(fl_display, xid, true);
            topmostApplied = true;
        }
        if (!clickThroughApplied && ignoreCursor) {
            x11SetInputPassThrough(fl_display, xid, true);
            clickThroughApplied = true;
        }
        return;
    }
    if (topmostApplied) {
        x11SetKeepAbove(fl_display, xid, false);
        // A window that holds the keyboard focus is not lowered, so it stays in front of the
        // player who is using it.
        if (!window->contains(Fl::focus())) x11LowerToBottom(fl_display, xid);
        topmostApplied = false;
    }
    if (clickThroughApplied) {
        x11SetInputPassThrough(fl_display, xid, false);
        clickThroughApplied = false;
    }
}

void LogWindow::fillSettings(const LogWindowSettings& s) {
    openAtStartupCheck->value(s.openAtStartup);
    loggingCheck->value(s.logging);
    topmostCheck->value(placement_.onTop != 0);
    ignoreCursorCheck->value(s.ignoreCursor);
    borderlessCheck->value(s.borderless);
    opacitySlider->bounds(25, 100);
    opacitySlider->step(1);
    opacitySlider->value(placement_.opacity);
    textSizeSpinner->value(s.textSize);
}

bool LogWindow::applySettings(LogWindowSettings& s) {
    // Runs before any control is read, so the reads below see what it commits.
    commitTypedInput();
    s.openAtStartup = openAtStartupCheck->value() != 0;
    s.logging = loggingCheck->value() != 0;
    // With the flag cleared, the next active updateStacking sets topmost again if it is still
    // wanted. Removal has to happen here, because updateStacking does not undo a state whose flag
    // is false.
    topmostApplied = false;
    placement_.onTop = topmostCheck->value() ? 1 : 0;
    const bool visible = shown();
    if (!placement_.onTop && visible) x11SetKeepAbove(fl_display, fl_xid(window), false);
    // Ignoring the cursor counts only together with topmost: with "Topmost" unticked it is stored
    // as false even if its own box is ticked.
    s.ignoreCursor = ignoreCursorCheck->value() && topmostCheck->value();
    if (!s.ignoreCursor) {
        if (visible) x11SetInputPassThrough(fl_display, fl_xid(window), false);
        clickThroughApplied = false;
    }
    if ((borderlessCheck->value() != 0) != s.borderless) {
        s.borderless = borderlessCheck->value() != 0;
        if (visible) {
            setWindowBorderless(window, s.borderless);
            clickThroughApplied = false;  // a new native window
        }
    }
    placement_.opacity = static_cast<int>(opacitySlider->value());
    setWindowOpacity(window, placement_.opacity);
    const int size = static_cast<int>(textSizeSpinner->value());
    if (size != 0) {
        s.textSize = size;
        setListTextSize(size);
        list->redraw();
    }
    // Reports the state, not a change, so it is also true when logging was off before.
    return !s.logging;
}

// Copies up to the first 0, so {50, 80, 0} fills three entries; the 0 in the fourth ends a list
// that uses all three widths.
void LogWindow::useColumns(const int* widths) {
    for (int i = 0; i < 3; ++i) {
        columns_[i] = widths[i];
        if (widths[i] == 0) break;
    }
    columns_[3] = 0;
    // The browser keeps this pointer instead of copying the widths, so columns_ must outlive its
    // use by the list, and setListTextSize can change the first width in place.
    list->column_widths(columns_);
}

void LogWindow::setListTextSize(int size) {
    list->textsize(size);
    if (columns_[0] == 0) return;
    // Room for the longest usual time ("000:00") and the gap before the next column.
    fl_font(list->textfont(), size);
    // A text 36 wide gives 44 and is raised to 50, while one 60 wide gives 68.
    columns_[0] = std::max(50, static_cast<int>(fl_width("000:00")) + 8);
}

// Clearing both flags makes the next active updateStacking set its states on the window again. The
// caller has to store the returned state, as no setting is changed here.
bool LogWindow::toggleBorderless(bool wasBorderless) {
    const bool borderless = !wasBorderless;
    setWindowBorderless(window, borderless);
    setWindowOpacity(window, placement_.opacity);
    topmostApplied = false;
    clickThroughApplied = false;
    logPrintf("INFO: %s: Borderless mode: %d\n", component_, borderless ? 1 : 0);
    return borderless;
}

void LogWindow::closeWindow(void (*stopPoller)(), Fl_Timeout_Handler refresh) {
    placement_.left = window->x();
    placement_.top = window->y();
    placement_.width = window->w();
    placement_.height = window->h();
    // FLTK matches both handler and argument, so this removes only timers that were added with
    // this object as their argument.
    Fl::remove_timeout(refresh, this);
    window->hide();
    stopPoller();
    topmostApplied = false;
    clickThroughApplied = false;
}

// Changes `path` only when it returns true. A result of -1 is logged as an error; other nonzero
// results end the save silently.
bool LogWindow::chooseSaveFile(const char* prefix, std::string& path) {
    FileDialog dialog;
    dialog.mode = 1;
    dialog.title = Locale::text(Locale::SecMainWindow).at(61);
    dialog.filters = "Text\t*.txt";
    dialog.path = std::string(prefix) + "-" + getLocalTimeString('_') + ".txt";
    dialog.folder = logsDir;
    const int result = runFileDialog(dialog);
    if (result == -1) logPrintf("ERROR: FileDialog: ERROR\n");
    if (result != 0) return false;
    path = dialog.path;
    if (path.find(".txt") == std::string::npos) path += ".txt";
    return true;
}

void LogWindow::appendToFile(const std::string& path, const std::string& text, const char* savedFormat) {
    if (text.empty()) return;
    std::FILE* f = FileDoor::openLog(path, false);
    bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // Buffered text may reach the disk only on closing, so a failed fclose counts as a failed
    // write too.
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok) {
        logPrintf("ERROR: %s: Cannot save to %s\n", component_, path.c_str());
        const std::string message = Locale::boxFill(Locale::boxText(Locale::Box::CannotWriteFile), {path});
        Util::errorMessage(message.c_str());
        return;
    }
    logPrintf(savedFormat, path.c_str());
}

void LogWindow::scrollAfterAppend(int previousCount) {
    if (previousCount == 0 || list->displayed(previousCount)) list->bottomline(list->size());
}

// With 120 lines in the list and a shownCount of 100, the top 20 are stale; a negative shownCount
// counts as 0, making every line stale.
int LogWindow::staleLines(int shownCount) const {
    return std::max(0, list->size() - std::max(0, shownCount));
}

void LogWindow::dropStaleLines(int shownCount) {
    for (int n = staleLines(shownCount); n > 0; --n) list->remove(1);
}
