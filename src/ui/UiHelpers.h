#pragma once
// Shared machinery of every FLTK window: text binding, path escaping,
// placement, window styles, icons, change marks and the hand-off of work to
// the main thread. Main thread only unless a line says otherwise.
#include <FL/Fl.H>

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/WindowPlacement.h"
#include "locale/TextTable.h"

class Fl_Widget;
class Fl_Group;
class Fl_Window;
class Fl_Button;
class Fl_Menu_;
class Fl_Menu_Button;
struct Fl_Menu_Item;

// Widget -> text id of one section. Built once from a constant list; the
// widgets are never destroyed, so the pointers stay valid.
using WidgetTextTable = std::unordered_map<Fl_Widget*, uint32_t>;
struct WidgetTextId {
    Fl_Widget* widget;
    uint32_t id;
};
WidgetTextTable makeWidgetTextTable(std::initializer_list<WidgetTextId> list);

// Labels and tooltips point into the section's strings; ids the section
// lacks leave the widget as it was.
void applyLabels(const WidgetTextTable& table, const TextTable& section);
void applyTooltips(const WidgetTextTable& table, const TextTable& section);

// One component of a menu or tree path: '/' gets a backslash, a lone
// backslash is doubled, a leading '_' gets a backslash.
std::string escapeMenuLabel(std::string_view text);

// A window's geometry record; -1 is unset.
using WindowGeometry = MainWindowGeometry;

struct ScreenRect {
    int x = 0, y = 0, w = 0, h = 0;
};

// The bounding box of every screen.
ScreenRect virtualScreen();
// True (and a warning logged) when (x, y) lies outside the virtual screen.
bool isOffscreen(int x, int y);
// Main and State windows: the record's size when set, else `builtW` x
// `builtH`; its position unless unset or off the screen, else centred on
// a screen of screenW x screenH. Returns the final geometry.
WindowGeometry mainWindowRule(const WindowGeometry& record, int builtW, int builtH, int screenW, int screenH,
                              bool offscreen);
// Dialogs: the position for a window of w x h against the reference
// rectangle; centred when unset, or when modal and outside the reference.
void dialogRule(int& x, int& y, int w, int h, const ScreenRect& reference, bool modal);
// A window that stays open beside the main window: the first place inside
// the work area where the window, its frame included, covers none of the
// `clear` rectangles: right of `main`, left of it, below, above, then left
// of the rectangles. False, x and y untouched, when no such place is free.
bool clearPlaceRule(int& x, int& y, int w, int h, const ScreenRect& main, const std::vector<ScreenRect>& clear,
                    const ScreenRect& area);

// Gives every label of the window the room its measured text needs in the
// current language: widgets grow, and what lies beyond them moves, the
// window growing with them. Within one language windows only grow; after a
// language change a fixed-size window starts again from its built layout.
void fitLabels(Fl_Window* window);
// The same for every shown window, after a language change.
void fitShownWindows();
// A row of widgets (a window's bottom buttons) that every fitting of the
// window centres again in its width.
void keepRowCentred(Fl_Window* window, std::initializer_list<Fl_Widget*> row);
// A shown window that is to be offered no maximising (CustomEventWindow's
// withoutMaximize) is told so again: the toolkit rewrites the window
// manager's hints whenever it shows or sizes a window.
void applyWindowFunctions(Fl_Window* window);

// Resizes and stores per the main-window rule (not shown).
void placeMainWindow(Fl_Window* window, WindowGeometry& record);
// Places per the dialog rule against `reference` (else the main window,
// else the screen centre) and shows the window with the popup style, owned
// by `reference` (else by the window the player works in).
void showDialog(Fl_Window* window, WindowGeometry& record, Fl_Window* reference);
// The window the player works in, which a box or sub-dialog opened now
// belongs to: the modal dialog running, else the window holding the focus,
// else the main window; null when none is shown.
Fl_Window* activeDialog();
// The next window the toolkit makes is owned by (transient for) `owner`, so
// that the window manager puts it above that window and leaves the others
// where they are. No effect for a null or hidden owner.
void ownNextWindow(Fl_Window* owner);

// Window-manager styles of a shown window.
void setWindowOpacity(Fl_Window* window, int percent);
void setWindowBorderless(Fl_Window* window, bool borderless);
void setPopupWindowStyle(Fl_Window* window);

// Popup menus. The top of a menu h high asked for at y: below y when it
// fits above areaBottom, else ending at y, and never outside the area.
int popupTop(int y, int h, int areaTop, int areaBottom);
// The work area (the screen less the desktop's panels) of the screen that
// holds root position (x, y).
ScreenRect workArea(int x, int y);
// Pops the menu up at root position (x, y), moved to lie inside the work
// area; the picked item or null. `button` gives the items' look; a title
// stands above the menu.
const Fl_Menu_Item* popupMenu(const Fl_Menu_Item* menu, int rootX, int rootY, const Fl_Menu_* button = nullptr,
                              const char* title = nullptr);
// A menu button's popup (at the pointer, titled with the button's label,
// for a popup type; else below the button) inside the work area; the picked
// item's callback runs.
const Fl_Menu_Item* popupMenuButton(Fl_Menu_Button* button);

// Opens the address in the desktop's browser; when no opener can be started,
// or it fails, the player is told so and shown the address.
void openWebPage(const std::string& url);

// Replaces the widget's label by the embedded PNG icon (resources/icons/),
// blended to the theme's icon colour.
bool setPngIcon(Fl_Widget* widget, const char* iconName);
// The program's icon for every window.
void setDefaultWindowIcon();

// Hands text typed into the focused input to its widget now: a spinner
// takes typed text only on Enter or when the focus leaves, which an OK or
// Apply reached by its shortcut never makes happen. Every OK and Apply
// calls this first.
void commitTypedInput();

// Change marks: user data 0 unchanged, 1 changed; above 1 is not a mark.
extern Fl_Button* currentApplyButton;
void trackChildChanges(Fl_Group* group);
void markWidgetChanged(Fl_Widget* widget, void* = nullptr);
bool takeChangeMarks(Fl_Group* group);

// Queues a handler for the main thread's loop. From any thread; a full
// queue is retried, so no handler is lost.
bool postToMainThread(Fl_Awake_Handler handler, void* data);

// The first pending script error, shown once with the script watcher on.
extern std::atomic<bool> scriptErrorBoxShown;
void showScriptErrorBox(void* = nullptr);
