#include "ui/Tray.h"

#include <FL/Fl.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_PNG_Image.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <mutex>
#include <vector>

#include "core/AppState.h"
#include "core/Log.h"
#include "core/Resources.h"
#include "locale/Locale.h"
#include "platform/X11Tray.h"
#include "platform/X11WindowStyle.h"
#include "settings/Settings.h"
#include "ui/MainWindow.h"
#include "ui/UiHelpers.h"

namespace {

X11TrayIcon trayIcon;
Fl_Window* trayOwner = nullptr;
bool hiddenInTray = false;

void onTrayShow(Fl_Widget*, void*) { restoreFromTray(); }
void onTrayClose(Fl_Widget*, void*) { MainWindow::close(); }

bool minimizeToTrayWanted() {
    std::lock_guard<std::recursive_mutex> lock(globalMutex);
    return settings.minimize_to_notif_area;
}

void showTrayMenu(int rootX, int rootY) {
    const TextTable& texts = Locale::text(Locale::SecTrayIcon);
    Fl_Menu_Item items[] = {
        {texts.at(701).c_str(), 0, onTrayShow, nullptr, FL_MENU_DIVIDER, 0, 0, 0, 0},
        {texts.at(703).c_str(), 0, onTrayClose, nullptr, 0, 0, 0, 0, 0},
        {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    };
    const Fl_Menu_Item* picked = popupMenu(items, rootX, rootY);
    if (picked && picked->callback()) picked->do_callback(nullptr);
}

int onTrayEvent(void* event, void*) {
    int rootX = 0, rootY = 0;
    switch (trayIcon.handleEvent(event, rootX, rootY)) {
    case X11TrayIcon::Action::Activate: restoreFromTray(); return 1;
    case X11TrayIcon::Action::Menu: showTrayMenu(rootX, rootY); return 1;
    case X11TrayIcon::Action::Lost:
        // The tray host went away: never leave the window unreachable.
        if (hiddenInTray) restoreFromTray();
        return 1;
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
    if (main && main->shown()) x11WatchProperties(fl_display, fl_xid(main));
    trayIcon.setTip("VORKA v" VORKA_VERSION_TEXT);
    const Resource* res = findResource("icons/vorka.png");
    if (!res) return;
    Fl_PNG_Image png("icons/vorka.png", res->data, static_cast<int>(res->size));
    if (png.fail() != 0 || png.d() < 3 || !png.data() || !png.data()[0]) return;
    const int w = png.w(), h = png.h(), depth = png.d();
    const int stride = png.ld() ? png.ld() : w * depth;
    const auto* bytes = reinterpret_cast<const unsigned char*>(png.data()[0]);
    std::vector<uint32_t> argb(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = bytes + y * stride + x * depth;
            const uint32_t a = depth == 4 ? p[3] : 255;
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
    hiddenInTray = true;
    x11WithdrawWindow(fl_display, fl_xid(trayOwner));
    Fl::focus(nullptr);
    return true;
}

void restoreFromTray() {
    if (!trayOwner) return;
    trayOwner->show();
    if (trayOwner->shown()) x11ActivateWindow(fl_display, fl_xid(trayOwner));
    hiddenInTray = false;
    trayIcon.remove();
}

void removeTrayIcon() {
    trayIcon.remove();
    hiddenInTray = false;
}

bool trayIconShown() { return trayIcon.added(); }
