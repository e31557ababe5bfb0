/*
 * Moves the main window into the notification area and back. Raw X events reach onTrayEvent, where
 * trayIcon turns them into actions that open the menu, time the tooltip or restore the window; a
 * change of the window's WM_STATE is checked there too, so that a minimise can become a hide. The
 * flags hiddenInTray, menuOpen and restoreAfterMenu keep these paths from running into each other.
 * createTrayIcon has to run before hideToTray, which refuses to hide while no owner is set.
 */
#include "ui/Tray.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Menu_Window.H>
#include <FL/Fl_PNG_Image.H>
#include <FL/Fl_Tooltip.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <string>

#include <mutex>
#include <vector>

#include "core/AppState.h"
#include "core/Log.h"
#include "core/Resources.h"
#include "locale/Locale.h"
#include "platform/X11Tray.h"
#include "platform/X11WindowStyle.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"
#include "ui/MainWindow.h"
#include "ui/UiHelpers.h"

namespace {

X11TrayIcon trayIcon;
Fl_Window* trayOwner = nullptr;
bool hiddenInTray = false;
bool menuOpen = false;
// Set when the icon is activated while its menu is up. showTrayMenu acts on it after the popup has
// returned, so the window is not restored from inside the menu's own event loop.
bool restoreAfterMenu = false;
const std::string trayTip = "VORKA v" VORKA_VERSION_TEXT;

void onTrayShow(Fl_Widget*, void*) { restoreFromTray(); }
void onTrayClose(Fl_Widget*, void*) { MainWindow::close(); }

// The icon's tooltip: a borderless popup above the pointer, inside the work area.
Fl_Menu_Window* tipWindow = nullptr;  // made once, kept
Fl_Box* tipText = nullptr;
int tipX = 0, tipY = 0;

void showTip(void*) {
    if (menuOpen || !trayIcon.added()) return;
    fl_font(FL_HELVETICA, Fl_Tooltip::size());
    int tw = 0, th = 0;
    fl_measure(trayTip.c_str(), tw, th, 0);
    const int w = tw + 8, h = th + 6;
    if (!tipWindow) {
        // A widget made while a group is current becomes its child, so the current group is set
        // aside to make the tip a top-level window.
        Fl_Group* current = Fl_Group::current();
        Fl_Group::current(nullptr);
        tipWindow = new Fl_Menu_Window(0, 0, w, h);
        tipWindow->set_override();
        tipText = new Fl_Box(0, 0, w, h, trayTip.c_str());
        tipText->box(FL_BORDER_BOX);
        tipWindow->resizable(tipText);
        tipWindow->end();
        Fl_Group::current(current);
    }
    tipText->labelsize(Fl_Tooltip::size());
    tipText->labelcolor(Fl_Tooltip::textcolor());
    tipText->color(Fl_Tooltip::color());
    const ScreenRect area = workArea(tipX, tipY);
    // The upper bound is raised to area.x because std::clamp needs ordered bounds, which a tip
    // wider than the work area would break.
    const int x = std::clamp(tipX - w / 2, area.x, std::max(area.x, area.x + area.w - w));
    // With tipY 10, h 20 and area.y 0 this gives -22, so the tip goes below the pointer instead,
    // at 30.
    int y = tipY - h - 12;
    if (y < area.y) y = tipY + 20;
    tipWindow->resize(x, std::clamp(y, area.y, std::max(area.y, area.y + area.h - h)), w, h);
    tipWindow->show();
}

void scheduleTip(int rootX, int rootY) {
    tipX = rootX;
    tipY = rootY;
    // Each call restarts the delay, so one timeout at most is pending however often the pointer
    // enters.
    Fl::remove_timeout(showTip);
    Fl::add_timeout(std::max(0.1f, Fl_Tooltip::delay()), showTip);
}

void cancelTip() {
    Fl::remove_timeout(showTip);
    if (tipWindow) tipWindow->hide();
}

bool minimizeToTrayWanted() { return settings().minimize_to_notif_area; }

void showTrayMenu(int rootX, int rootY, unsigned long eventTime) {
    const TextTable& texts = Locale::text(Locale::SecTrayIcon);
    Fl_Menu_Item items[] = {
        {texts.at(701).c_str(), 0, onTrayShow, nullptr, FL_MENU_DIVIDER, 0, 0, 0, 0},
        {texts.at(703).c_str(), 0, onTrayClose, nullptr, 0, 0, 0, 0, 0},
        {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    };
    cancelTip();
    // The toolkit's menu takes pointer and keyboard through its first
    // window; with the main window withdrawn that grab fails, and the menu
    // would see neither Escape nor a click elsewhere. A mapped one-pixel
    // popup off the screen takes the grab instead.
    Fl_Group* current = Fl_Group::current();
    Fl_Group::current(nullptr);
    Fl_Menu_Window anchor(-10, -10, 1, 1);
    anchor.set_override();
    anchor.end();
    Fl_Group::current(current);
    anchor.show();
    // Waits until the server has handled the map request; a grab on a window that is not yet
    // viewable fails.
    XSync(fl_display, False);
    // The grab is dated by the last event the toolkit saw; the icon's
    // click is later, and an older date would make the pointer grab fail.
    fl_event_time = eventTime;
    menuOpen = true;
    restoreAfterMenu = false;
    const Fl_Menu_Item* picked = popupMenu(items, rootX, rootY);
    menuOpen = false;
    anchor.hide();
    if (restoreAfterMenu) {
        restoreAfterMenu = false;
        restoreFromTray();
        return;
    }
    // The picked item points into the local array, so its callback runs before this function
    // returns. Both callbacks ignore the null widget.
    if (picked && picked->callback()) picked->do_callback(nullptr);
}

// Closes an open tray menu as Escape would.
void closeTrayMenu() {
    // The grab alone could belong to another popup, so menuOpen is tested as well. The menu reads
    // its key from Fl::e_keysym, which is put back afterwards for the event being handled.
    Fl_Window* menu = Fl::grab();
    if (!menuOpen || !menu) return;
    const int key = Fl::e_keysym;
    Fl::e_keysym = FL_Escape;
    menu->handle(FL_KEYBOARD);
    Fl::e_keysym = key;
}

// Returning 1 ends the event here; 0 lets the toolkit process it as usual, as also happens after a
// minimise was turned into a hide.
int onTrayEvent(void* event, void*) {
    int rootX = 0, rootY = 0;
    switch (trayIcon.handleEvent(event, rootX, rootY)) {
    case X11TrayIcon::Action::Activate:
        cancelTip();
        if (menuOpen) {
            // Restored while the menu is open: the menu goes first.
            restoreAfterMenu = true;
            closeTrayMenu();
        } else {
            restoreFromTray();
        }
        return 1;
    case X11TrayIcon::Action::Menu:
        if (!menuOpen) showTrayMenu(rootX, rootY, static_cast<const XEvent*>(event)->xbutton.time);
        return 1;
    case X11TrayIcon::Action::Lost:
        cancelTip();
        closeTrayMenu();
        // The tray host went away: never leave the window unreachable.
        if (hiddenInTray) restoreFromTray();
        return 1;
    case X11TrayIcon::Action::Enter:
        if (!menuOpen) scheduleTip(rootX, rootY);
        return 1;
    case X11TrayIcon::Action::Leave: cancelTip(); return 1;
    case X11TrayIcon::Action::Ignored: break;
    }
    const XEvent* ev = static_cast<const XEvent*>(event);
    if (ev->type == PropertyNotify && trayOwner && trayOwner->shown() && !hiddenInTray &&
        ev->xproperty.window == fl_xid(trayOwner) &&
        ev->xproperty.atom == XInternAtom(fl_display, "WM_STATE", False) &&
        x11IsIconic(fl_display, fl_xid(trayOwner)) && minimizeToTrayWanted()) {
        hideToTray();
    }
    return 0;
}

}  // namespace

void installTrayHandler() { Fl::add_system_handler(onTrayEvent, nullptr); }

void createTrayIcon(Fl_Window* main) {
    trayOwner = main;
    // A window has no X id before it is shown, so property changes are requested only if the main
    // window is already up.
    if (main && main->shown()) x11WatchProperties(fl_display, fl_xid(main));
    trayIcon.setTip(trayTip);
    const Resource* res = findResource("icons/vorka.png");
    if (!res) return;
    Fl_PNG_Image png("icons/vorka.png", res->data, static_cast<int>(res->size));
    if (png.fail() != 0 || png.d() < 3 || !png.data() || !png.data()[0]) return;
    const int w = png.w(), h = png.h(), depth = png.d();
    // A line size of 0 means rows without padding: 22 pixels of depth 4 take 88 bytes.
    const int stride = png.ld() ? png.ld() : w * depth;
    const auto* bytes = reinterpret_cast<const unsigned char*>(png.data()[0]);
    std::vector<uint32_t> argb(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = bytes + y * stride + x * depth;
            const uint32_t a = depth == 4 ? p[3] : 255;
            // Alpha goes in the top byte: an opaque pixel 16, 32, 48 becomes 0xFF102030.
            argb[static_cast<size_t>(y * w + x)] = (a << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        }
    trayIcon.setImage(std::move(argb), w, h);
}

bool hideToTray() {
    if (!trayOwner || !trayOwner->shown()) return false;
    if (!trayIcon.add(fl_display)) {
        logPrintf("INFO: Tray: No notification area, minimising normally\n");
        return false;
    }
    // Set before the window is withdrawn, so that onTrayEvent does not take the resulting WM_STATE
    // change for a new minimise.
    hiddenInTray = true;
    x11WithdrawWindow(fl_display, fl_xid(trayOwner));
    Fl::focus(nullptr);
    return true;
}

void restoreFromTray() {
    cancelTip();
    closeTrayMenu();
    if (!trayOwner) return;
    // Started iconic, the window would otherwise come back iconic, and the
    // iconic state hide it in the tray again.
    if (trayOwner->shown()) x11MapNormal(fl_display, fl_xid(trayOwner));
    trayOwner->show();
    if (trayOwner->shown()) x11ActivateWindow(fl_display, fl_xid(trayOwner));
    hiddenInTray = false;
    trayIcon.remove();
}

// Drops the icon without showing the window again; restoreFromTray is the call that does both.
void removeTrayIcon() {
    cancelTip();
    closeTrayMenu();
    trayIcon.remove();
    hiddenInTray = false;
}

bool trayIconShown() { return trayIcon.added(); }
