// The toolkit's window list (Fl_X) is read to choose a new window's owner.
#define FL_INTERNALS
#include "ui/UiHelpers.h"

#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input_.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_PNG_Image.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <algorithm>
#include <memory>
#include <thread>

#include "core/AppState.h"
#include "core/Log.h"
#include "core/Resources.h"
#include "core/Util.h"
#include "locale/BoxTexts.h"
#include "locale/Locale.h"
#include "platform/Spawn.h"
#include "platform/X11WindowStyle.h"
#include "scripting/ScriptEngine.h"
#include "ui/MainWindow.h"
#include "ui/MessageBox.h"
#include "ui/Themes.h"

// The button markWidgetChanged enables on a change; while it is null, changes are still marked but
// no button reacts.
Fl_Button* currentApplyButton = nullptr;
// True from just before showScriptErrorBox takes the error until its alert returns. It is atomic,
// so other threads may read it.
std::atomic<bool> scriptErrorBoxShown{false};

WidgetTextTable makeWidgetTextTable(std::initializer_list<WidgetTextId> list) {
    WidgetTextTable table;
    for (const WidgetTextId& e : list)
        if (e.widget) table.emplace(e.widget, e.id);
    return table;
}

// label() stores the pointer and not the text, so the section must outlive the widgets' use of it
// and its strings must not change meanwhile. A widget whose id is not in the section keeps its
// present label.
void applyLabels(const WidgetTextTable& table, const TextTable& section) {
    for (const auto& [widget, id] : table) {
        auto it = section.find(id);
        if (it != section.end()) widget->label(it->second.c_str());
    }
}

// As with labels, the widget keeps only a pointer into the section's string.
void applyTooltips(const WidgetTextTable& table, const TextTable& section) {
    for (const auto& [widget, id] : table) {
        auto it = section.find(id);
        if (it != section.end()) widget->tooltip(it->second.c_str());
    }
}

// Makes a text usable as one item in a menu path, where a slash would start a submenu. The first
// pass puts a backslash before each slash; the second doubles the backslashes that do not stand
// before a slash. So a/b\c first becomes a\/b\c and then a\/b\\c. A leading underscore would be
// read as a divider mark, so it is escaped last, after the doubling that would otherwise hit its
// backslash.
std::string escapeMenuLabel(std::string_view text) {
    std::string slashes;
    slashes.reserve(text.size() + 4);
    for (char c : text) {
        if (c == '/') slashes += '\\';
        slashes += c;
    }
    std::string out;
    out.reserve(slashes.size() + 4);
    for (size_t i = 0; i < slashes.size(); ++i) {
        out += slashes[i];
        if (slashes[i] == '\\' && (i + 1 >= slashes.size() || slashes[i + 1] != '/')) out += '\\';
    }
    if (!out.empty() && out[0] == '_') out.insert(out.begin(), '\\');
    return out;
}

// Opens downwards if the menu fits, else upwards from y. With an area of 0 to 1000, y 900 and h
// 200 give 700. The top bound is applied last, so a menu taller than the area loses its bottom and
// not its first items.
int popupTop(int y, int h, int areaTop, int areaBottom) {
    int top = y + h <= areaBottom ? y : y - h;
    top = std::min(top, areaBottom - h);
    return std::max(top, areaTop);
}

ScreenRect workArea(int x, int y) {
    ScreenRect screen;
    Fl::screen_xywh(screen.x, screen.y, screen.w, screen.h, x, y);
    ScreenRect area;
    if (!fl_display || !x11WorkArea(fl_display, area.x, area.y, area.w, area.h)) return screen;
    // The property spans every screen; keep the part on this one.
    const int left = std::max(screen.x, area.x), top = std::max(screen.y, area.y);
    const int right = std::min(screen.x + screen.w, area.x + area.w);
    const int bottom = std::min(screen.y + screen.h, area.y + area.h);
    // An empty overlap means the work area says nothing about this screen, so the whole screen is
    // used. For a screen at 1920,0 of 1920x1080 and a work area at 0,0 of 3840x1040, the result is
    // 1920,0 with 1920x1040.
    if (right <= left || bottom <= top) return screen;
    return {left, top, right - left, bottom - top};
}

const Fl_Menu_Item* popupMenu(const Fl_Menu_Item* menu, int rootX, int rootY, const Fl_Menu_* button,
                              const char* title) {
    if (!menu) return nullptr;
    // The toolkit's menu height: items of the tallest label plus 4, less 4,
    // with the frame of its box and 3 more.
    constexpr int kLeading = 4;
    int itemH = 1, count = 0;
    // first() and next() pass over hidden items and the contents of submenus, so only the rows of
    // the top level are counted.
    for (const Fl_Menu_Item* m = menu->first(); m && m->text; m = m->next()) {
        int h = 0;
        m->measure(&h, button);
        itemH = std::max(itemH, h + kLeading);
        ++count;
    }
    int frame = Fl::box_dy(FL_UP_BOX);
    if (button) frame = std::max(frame, Fl::box_dy(button->box()));
    // Three items measuring 16 with a frame of 2 give rows of 20 and a height of 60 - 4 + 4 + 3 =
    // 63.
    const int height = (count ? itemH * count - kLeading : 0) + 2 * frame + 3;
    const ScreenRect area = workArea(rootX, rootY);
    // Only the left edge is bounded here, as the menu's width is not measured.
    const int x = std::max(rootX, area.x);
    const int y = popupTop(rootY, height, area.y, area.y + area.h);
    // The toolkit adds the button's window position, else the last event
    // window's; take it off again.
    int offsetX = Fl::event_x_root() - Fl::event_x(), offsetY = Fl::event_y_root() - Fl::event_y();
    if (button && button->window()) {
        offsetX = offsetY = 0;
        // window() gives the enclosing window, so the loop sums the offsets up to the screen: a
        // subwindow at 10,20 in a window at 100,50 gives 110,70.
        for (Fl_Window* w = button->window(); w; w = w->window()) {
            offsetX += w->x();
            offsetY += w->y();
        }
    }
    return menu->popup(x - offsetX, y - offsetY, title, nullptr, button);
}

const Fl_Menu_Item* popupMenuButton(Fl_Menu_Button* button) {
    int rootX = Fl::event_x_root(), rootY = Fl::event_y_root();
    // Buttons without a box, or with a popup type, open at the pointer and show their label as the
    // menu's title.
    const bool atPointer = !button->box() || button->type();
    if (!atPointer) {
        // A plain menu button opens below itself.
        rootX = button->x();
        rootY = button->y() + button->h();
        for (Fl_Window* w = button->window(); w; w = w->window()) {
            rootX += w->x();
            rootY += w->y();
        }
    }
    const Fl_Menu_Item* picked = popupMenu(button->menu(), rootX, rootY, button, atPointer ? button->label() : nullptr);
    // Stores the choice in the button and runs the callback, as the button's own popup would.
    button->picked(picked);
    return picked;
}

namespace {

// Takes ownership of the string, which must come from new. It serves both as a posted handler and
// as a direct call.
void showOpenFailed(void* data) {
    const std::unique_ptr<std::string> url(static_cast<std::string*>(data));
    logPrintf("ERROR: No browser could open %s\n", url->c_str());
    const TextTable& hints = Locale::text(Locale::SecMainWindowHints);
    const auto it = hints.find(80);
    const std::string text = (it != hints.end() ? it->second : std::string()) + "\n" + *url;
    centerMessageBox();
    showAlert(text.c_str());
}

}  // namespace

void openWebPage(const std::string& url) {
    if (url.empty()) return;
    // The callback captures the address by value because it can run after this function has
    // returned. If the post is refused, the handler never runs and the copy has to be freed here.
    const bool started = openUrl(url.c_str(), [url] {
        auto* copy = new std::string(url);
        if (!postToMainThread(showOpenFailed, copy)) delete copy;
    });
    if (!started) showOpenFailed(new std::string(url));
}

// Runs the callback of the focused input early when its text has changed, for actions that do not
// move the focus and so would not trigger it. The default callback only queues the widget, so
// there is nothing to commit with it.
void commitTypedInput() {
    auto* input = dynamic_cast<Fl_Input_*>(Fl::focus());
    if (input && input->changed() && input->callback() != Fl_Widget::default_callback) input->do_callback();
}

ScreenRect virtualScreen() {
    const int count = Fl::screen_count();
    int left = 0, top = 0, right = 0, bottom = 0;
    for (int i = 0; i < count; ++i) {
        int x, y, w, h;
        Fl::screen_xywh(x, y, w, h, i);
        // The first screen seeds the bounds; starting from zero would pull the origin into a
        // layout that does not touch it.
        if (i == 0) {
            left = x, top = y, right = x + w, bottom = y + h;
        } else {
            left = std::min(left, x);
            top = std::min(top, y);
            right = std::max(right, x + w);
            bottom = std::max(bottom, y + h);
        }
    }
    return {left, top, right - left, bottom - top};
}

// Tests one point, not a window's whole area, against the box around all screens. With screens of
// unequal height, a spot in the gap beside them still counts as on screen.
bool isOffscreen(int x, int y) {
    const ScreenRect v = virtualScreen();
    if (x >= v.x && x <= v.x + v.w && y >= v.y && y <= v.y + v.h) return false;
    logPrintf("WARNING: Offscreen Position: %d %d!\n", x, y);
    return true;
}

// The saved size counts only if both parts are non-negative. The place counts as unset only if
// both coordinates are -1, so a single -1 is a real position here. On a 1920 wide screen a window
// of 800 is centred at x 560.
WindowGeometry mainWindowRule(const WindowGeometry& record, int builtW, int builtH, int screenW, int screenH,
                              bool offscreen) {
    WindowGeometry g;
    const bool sized = record.w >= 0 && record.h >= 0;
    g.w = sized ? record.w : builtW;
    g.h = sized ? record.h : builtH;
    if ((record.x == -1 && record.y == -1) || offscreen) {
        g.x = (screenW - g.w) / 2;
        g.y = (screenH - g.h) / 2;
    } else {
        g.x = record.x;
        g.y = record.y;
    }
    return g;
}

// Unlike mainWindowRule, one coordinate of -1 is enough to centre. A modal dialog is also centred
// if its corner lies outside r, while others keep their saved place. For r at 100,100 of 800x600,
// a 400x200 dialog goes to 300,300.
void dialogRule(int& x, int& y, int w, int h, const ScreenRect& r, bool modal) {
    const bool outside = x < r.x || y < r.y || x >= r.x + r.w || y >= r.y + r.h;
    if (x == -1 || y == -1 || (modal && outside)) {
        x = r.x + (r.w - w) / 2;
        y = r.y + (r.h - h) / 2;
    }
}

// Tries right, left, below and above the main window, then left of everything, and takes the first
// place that overlaps nothing in clear. The main window itself is avoided only if it is listed
// there. On false, x and y are unchanged.
bool clearPlaceRule(int& x, int& y, int w, int h, const ScreenRect& main, const std::vector<ScreenRect>& clear,
                    const ScreenRect& area) {
    // Room for a window manager's frame: borders and a title bar.
    constexpr int kBorder = 8, kTitle = 32;
    auto covers = [&](int cx, int cy) {
        const int left = cx - kBorder, top = cy - kTitle, right = cx + w + kBorder, bottom = cy + h + kBorder;
        for (const ScreenRect& r : clear)
            if (left < r.x + r.w && r.x < right && top < r.y + r.h && r.y < bottom) return true;
        return false;
    };
    int clearLeft = main.x + main.w;
    for (const ScreenRect& r : clear) clearLeft = std::min(clearLeft, r.x);
    const int candidates[][2] = {
        {main.x + main.w + 2 * kBorder, main.y},
        {main.x - w - 2 * kBorder, main.y},
        {main.x, main.y + main.h + kBorder + kTitle},
        {main.x, main.y - h - kBorder - kTitle},
        {clearLeft - w - kBorder, main.y},
    };
    for (const auto& c : candidates) {
        // The lower bound wins if the window does not fit the area. Clamping can push a candidate
        // back over a listed rectangle, so the overlap test comes after it.
        const int cx = std::max(area.x + kBorder, std::min(c[0], area.x + area.w - w - kBorder));
        const int cy = std::max(area.y + kTitle, std::min(c[1], area.y + area.h - h - kBorder));
        if (covers(cx, cy)) continue;
        x = cx;
        y = cy;
        return true;
    }
    return false;
}

void placeMainWindow(Fl_Window* window, WindowGeometry& record) {
    fitLabels(window);
    // Tested first so that an unset place is not logged as an offscreen position.
    const bool unset = record.x == -1 && record.y == -1;
    const bool offscreen = !unset && isOffscreen(record.x, record.y);
    record = mainWindowRule(record, window->w(), window->h(), static_cast<int>(appState.screenWidth),
                            static_cast<int>(appState.screenHeight), offscreen);
    window->resize(record.x, record.y, record.w, record.h);
}

Fl_Window* activeDialog() {
    auto usable = [](Fl_Window* w) { return w && w->shown() && w->visible() ? w : nullptr; };
    if (Fl_Window* modal = usable(Fl::modal())) return modal;
    if (Fl_Widget* focus = Fl::focus())
        if (Fl_Window* top = usable(focus->top_window())) return top;
    return usable(MainWindow::window());
}

void ownNextWindow(Fl_Window* owner) {
    if (!owner || !owner->shown() || !owner->visible()) return;
    while (owner->parent()) owner = owner->window();
    // The toolkit makes a new window transient for the first window of its
    // list; the owner is put there.
    Fl_X* x = Fl_X::i(owner);
    // Walks the links rather than the nodes, so removing the first entry needs no special case.
    // For a list A, B, C and owner C the result is C, A, B.
    for (Fl_X** at = &Fl_X::first; *at; at = &(*at)->next) {
        if (*at != x) continue;
        *at = x->next;
        x->next = Fl_X::first;
        Fl_X::first = x;
        return;
    }
}

void showDialog(Fl_Window* window, WindowGeometry& record, Fl_Window* reference) {
    fitLabels(window);
    // Without a reference window the dialog is centred on this empty rectangle: a 400 wide dialog
    // on a 1920 screen gets x 960 - 200 = 760.
    ScreenRect r{static_cast<int>(appState.screenWidth) / 2, static_cast<int>(appState.screenHeight) / 2, 0, 0};
    if (!reference) reference = MainWindow::window();
    if (reference) r = {reference->x(), reference->y(), reference->w(), reference->h()};
    const bool sized = record.w >= 0 && record.h >= 0;
    const int w = sized ? record.w : window->w();
    const int h = sized ? record.h : window->h();
    int x = record.x, y = record.y;
    dialogRule(x, y, w, h, r, window->modal());
    record.x = x;
    record.y = y;
    window->resize(x, y, window->w(), window->h());
    // Must come before show(), which creates the X window and picks its owner; a window already
    // shown keeps the one it has.
    if (!window->shown()) ownNextWindow(reference && reference->shown() ? reference : activeDialog());
    window->show();
    setPopupWindowStyle(window);
}

void setWindowOpacity(Fl_Window* window, int percent) {
    if (!window || !window->shown()) return;
    percent = std::clamp(percent, 0, 100);
    x11SetWindowOpacity(fl_display, fl_xid(window), percent * 255 / 100);
}

// hide() destroys the X window and show() makes a new one, which is how the border change takes
// effect. X properties set on the old window are lost, so the taskbar hint is set afterwards.
void setWindowBorderless(Fl_Window* window, bool borderless) {
    if (!window) return;
    window->hide();
    window->border(borderless ? 0 : 1);
    window->show();
    // A borderless window keeps its taskbar entry.
    if (borderless) x11SetSkipTaskbar(fl_display, fl_xid(window), false);
}

void setPopupWindowStyle(Fl_Window* window) {
    if (!window || !window->shown()) return;
    x11SetDialogType(fl_display, fl_xid(window));
}

namespace {
// The caller owns the returned copy; the decoder object is freed here.
Fl_RGB_Image* decodePng(const char* resourceName) {
    const Resource* res = findResource(resourceName);
    if (!res) {
        logPrintf("ERROR: UI: Missing icon: %s\n", resourceName);
        return nullptr;
    }
    auto png = std::make_unique<Fl_PNG_Image>(resourceName, res->data, static_cast<int>(res->size));
    if (png->fail() != 0 || png->w() <= 0) {
        logPrintf("ERROR: UI: Broken icon: %s\n", resourceName);
        return nullptr;
    }
    return static_cast<Fl_RGB_Image*>(png->copy());
}
}  // namespace

bool setPngIcon(Fl_Widget* widget, const char* iconName) {
    if (!widget) return false;
    const std::string name = std::string("icons/") + iconName + ".png";
    Fl_RGB_Image* original = decodePng(name.c_str());
    if (!original) return false;
    widget->image(original);
    widget->label("");
    widget->align(FL_ALIGN_INSIDE | FL_ALIGN_CENTER | FL_ALIGN_IMAGE_BACKDROP);
    // The image must be set before this, as a widget without one is not registered. The decoded
    // picture is not freed, since later blends start from it, and the next call puts a blended
    // copy on the widget.
    registerThemedIcon(widget);
    applyIconColor(iconColor());
    return true;
}

void setDefaultWindowIcon() {
    Fl_RGB_Image* icon = decodePng("icons/vorka.png");
    if (!icon) return;
    Fl_Window::default_icon(icon);
    // The toolkit keeps its own copy of the default icon.
    delete icon;
}

// Switches only direct children that still share the group's callback; a child with a callback of
// its own keeps it and is not marked automatically.
void trackChildChanges(Fl_Group* group) {
    if (!group) return;
    for (int i = 0; i < group->children(); ++i) {
        Fl_Widget* child = group->child(i);
        if (child->callback() == group->callback()) child->callback(markWidgetChanged);
    }
}

// The widget's argument serves as the mark, 0 for unchanged and 1 for changed. Any other value is
// the widget's own data and is left alone, here and in takeChangeMarks.
void markWidgetChanged(Fl_Widget* widget, void*) {
    const long mark = widget->argument();
    if (mark != 0 && mark != 1) return;
    widget->argument(1);
    if (currentApplyButton) currentApplyButton->activate();
}

// Reading clears the marks, so a second call returns false until something changes again.
bool takeChangeMarks(Fl_Group* group) {
    bool changed = false;
    if (!group) return false;
    for (int i = 0; i < group->children(); ++i) {
        Fl_Widget* child = group->child(i);
        const long mark = child->argument();
        if (mark != 0 && mark != 1) continue;
        changed = changed || mark == 1;
        child->argument(0);
    }
    return changed;
}

namespace {
// Taken during static initialisation, so the toolkit's loop has to run on the thread that started
// the program.
std::thread::id uiThreadId = std::this_thread::get_id();
}  // namespace

// On true, the handler will receive data; on false it never runs and data still belongs to the
// caller. From another thread, a full queue is retried 500 times with 10 ms between, so the call
// can block for about 5 seconds.
bool postToMainThread(Fl_Awake_Handler handler, void* data) {
    if (std::this_thread::get_id() == uiThreadId) {
        // The loop runs a zero timeout at its next turn; no queue to fill.
        Fl::add_timeout(0.0, handler, data);
        return true;
    }
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (Fl::awake(handler, data) == 0) return true;
        Util::sleepMs(10);
    }
    logPrintf("ERROR: UI: Main thread does not take work\n");
    return false;
}

void showScriptErrorBox(void*) {
    std::string text;
    scriptErrorBoxShown = true;
    takeFirstScriptError(text);
    centerMessageBox();
    setMessageTitle(Locale::boxText(Locale::Box::ErrorTitle));
    showAlert(text.c_str());
    scriptErrorBoxShown = false;
}
