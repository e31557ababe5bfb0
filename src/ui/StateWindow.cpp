// The State window: the live game state as key and value lines, refreshed
// every second, with copy of a key and a CSV snapshot.
#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Select_Browser.H>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/FileDoor.h"
#include "core/AppState.h"
#include "core/Log.h"
#include "core/StateSnapshot.h"
#include "core/Status.h"
#include "locale/Locale.h"
#include "ui/FileDialog.h"
#include "ui/MainWindow.h"
#include "ui/MainWindowParts.h"
#include "ui/MainWindowUI.h"
#include "ui/UiHelpers.h"

namespace {

// Declared early because the menu table below needs it.
void onSaveMenu(Fl_Widget*, void*);

// The label is replaced by updateStateWindowTexts; the entry with a null text ends the menu.
Fl_Menu_Item menuItems[] = {
    {"Save", 0, onSaveMenu, nullptr, 0, 0, 0, 0, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
};

// Widths end with 0: 200 pixels for the key, the rest for the value. The browser keeps the
// pointer, so the array must be static.
const int kColumnWidths[] = {200, 0};
// Number of lines filled in by the last refresh, 0 when the list is empty.
size_t stateLineCount = 0;

Fl_Select_Browser* stateList() { return MainWindow::ui ? MainWindow::ui->stateList : nullptr; }

// Timer callback that arms itself again at the end. Without an active vehicle it empties the list
// once and keeps ticking.
void refreshStateWindow(void*) {
    Fl_Select_Browser* list = stateList();
    if (!list) return;
    if (MainWindow::lastVehicleActive) {
        std::vector<std::string> lines;
        {
            // The lines are copied out under the lock and the widget is updated after its release,
            // so drawing work does not hold up other users of the snapshot.
            std::lock_guard lock(stateSnapshotMutex);
            lines.reserve(stateSnapshot.size());
            char line[512];
            for (const auto& [key, value] : stateSnapshot) {
                // Longer entries are cut to 511 characters.
                std::snprintf(line, sizeof line, "%s\t%s", key.c_str(), value.c_str());
                lines.emplace_back(line);
            }
        }
        if (!lines.empty()) {
            std::sort(lines.begin(), lines.end());
            list->deselect();
            // With an unchanged number of lines the texts are replaced in place, which keeps the
            // scroll position. When the number differs, say 41 after 40, the list is emptied and
            // filled anew. Browser lines count from 1, hence n + 1.
            if (lines.size() != stateLineCount) list->clear();
            const bool replace = list->size() > 0;
            for (size_t n = 0; n < lines.size(); ++n) {
                if (replace)
                    list->text(static_cast<int>(n + 1), lines[n].c_str());
                else
                    list->add(lines[n].c_str());
            }
            stateLineCount = lines.size();
        }
    } else if (stateLineCount != 0) {
        list->clear();
        stateLineCount = 0;
    }
    Fl::repeat_timeout(1.0, refreshStateWindow);
}

void onStateListClick(Fl_Widget* w, void*) {
    auto* list = static_cast<Fl_Select_Browser*>(w);
    if (Fl::event_button() != FL_RIGHT_MOUSE) return;
    const int line = list->value();
    if (line <= 0) return;
    const char* text = list->text(line);
    if (!text) return;
    const char* tab = std::strchr(text, '\t');
    const size_t length = tab ? static_cast<size_t>(tab - text) : std::strlen(text);
    Fl::copy(text, static_cast<int>(length), 1);
}

void onStateWindowClose(Fl_Widget* w, void*) {
    auto* window = static_cast<Fl_Window*>(w);
    stateWindowPlacement.left = window->x();
    stateWindowPlacement.top = window->y();
    stateWindowPlacement.width = window->w();
    stateWindowPlacement.height = window->h();
    // Without this the timer would outlive the window, and the next opening would start a second
    // one beside it.
    Fl::remove_timeout(refreshStateWindow);
    stateWindowOpen = false;
    stateLineCount = 0;
    window->hide();
}

void saveStateSnapshot() {
    std::string type;
    {
        // The lock is held only to read the type for the proposed name, not while the dialog waits
        // for the user. The snapshot may change meanwhile, so it is checked again below, and the
        // file gets the state as it is after the dialog.
        std::lock_guard lock(stateSnapshotMutex);
        if (stateSnapshot.empty()) return;
        auto it = stateSnapshot.find(std::string_view("type"));
        if (it != stateSnapshot.end()) type = it->second;
    }
    char name[256];
    std::snprintf(name, sizeof name, "state_%s-%s.csv", type.c_str(), getLocalTimeString('_').c_str());
    const std::string proposed = name;
    FileDialog dialog = makeFileDialog(1, Locale::text(Locale::SecMainWindow).at(61), "CSV\t*.csv", logsDir, proposed);
    if (runFileDialog(dialog) != 0) return;
    std::string path = dialog.path;
    std::string text;
    {
        std::lock_guard lock(stateSnapshotMutex);
        if (stateSnapshot.empty()) return;
        if (path.find(".csv") == std::string::npos) path += ".csv";
        // Pointers into the map, valid only while the lock is held, so the whole text is built
        // inside this block.
        std::vector<const StateMap::value_type*> entries;
        entries.reserve(stateSnapshot.size());
        for (const auto& entry : stateSnapshot) entries.push_back(&entry);
        std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
        // Starts with the UTF-8 byte order mark, which lets spreadsheet programs recognise the
        // encoding.
        text = "\xEF\xBB\xBFName;Value\r\n";
        for (const auto* e : entries) text += e->first + ";" + e->second + "\r\n";
    }
    std::FILE* file = text.empty() ? nullptr : FileDoor::openLog(path, false);
    bool written = false;
    if (file) {
        written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
        // Closing flushes the buffered data, so its failure counts as a failed save. fclose stands
        // first in the condition so that the file is closed even after a short write.
        written = std::fclose(file) == 0 && written;
    }
    if (written)
        logPrintf("INFO: State: Saved to File: %s\n", path.c_str());
    else
        logPrintf("ERROR: State: Failed to save the State File: %s\n", path.c_str());
}

void onSaveMenu(Fl_Widget*, void*) { saveStateSnapshot(); }

}  // namespace

Fl_Menu_Item* stateMenuItems() { return menuItems; }

void wireStateWindow(MainWindowUI& ui) {
    ui.stateWindow->callback(onStateWindowClose);
    ui.stateList->callback(onStateListClick);
    // With NOT_CHANGED, a click on the line already selected still reaches the callback.
    ui.stateList->when(FL_WHEN_CHANGED | FL_WHEN_NOT_CHANGED);
    // Keys are shown as they are: no '@' formatting.
    ui.stateList->format_char(0);
}

void updateStateWindowTexts(MainWindowUI& ui) {
    // The menu item keeps only the pointer, so this must run again whenever the locale's texts are
    // replaced.
    menuItems[0].text = Locale::text(Locale::SecStateWindow).at(3).c_str();
    ui.stateList->tooltip(Locale::text(Locale::SecStateWindowHints).at(2).c_str());
    ui.stateMenu->redraw();
}

void showStateWindow(Fl_Widget*, void*) {
    MainWindowUI* ui = MainWindow::ui;
    if (!ui) return;
    // An open window is only raised; going on would add a second refresh timer.
    if (ui->stateWindow->shown()) {
        ui->stateWindow->show();
        return;
    }
    ui->stateList->clear();
    ui->stateList->column_char('\t');
    ui->stateList->column_widths(kColumnWidths);
    stateLineCount = 0;
    stateWindowOpen = true;
    // The list starts empty and gets its first lines after a second.
    Fl::add_timeout(1.0, refreshStateWindow);
    WindowGeometry g{stateWindowPlacement.left, stateWindowPlacement.top, stateWindowPlacement.width,
                     stateWindowPlacement.height};
    placeMainWindow(ui->stateWindow, g);
    stateWindowPlacement.left = g.x;
    stateWindowPlacement.top = g.y;
    stateWindowPlacement.width = g.w;
    stateWindowPlacement.height = g.h;
    ui->stateWindow->show();
}
