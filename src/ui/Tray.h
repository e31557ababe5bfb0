#pragma once
// The notification-area icon of the main window and the hiding of the main
// window into it. Main thread only; without a tray host nothing is hidden.
class Fl_Window;

// Watches the main window's minimise and the icon's clicks.
void installTrayHandler();
// Prepares the icon for the main window (not shown yet).
void createTrayIcon(Fl_Window* main);
// Adds the icon and takes the main window off the screen and the taskbar;
// false (window left alone) when there is no tray host.
bool hideToTray();
// Shows the main window again, in front, and removes the icon.
void restoreFromTray();
void removeTrayIcon();
bool trayIconShown();
