/*
 * Shows the battle messages in a list window, copies or saves them, and edits the settings and
 * keyword highlights that go with them. A one-second FLTK timeout, refresh, moves new lines from
 * BattleLog::Data into the list; shownCount, read and written under BattleLog::mutex, says how far
 * it has got. Edits work on a copy of the settings, which settingsdoor::commit takes over. A
 * highlight change then sets shownCount back to 0, so that a later refresh draws the lines again
 * in the new colours. The widgets are built on the first show, and updateTexts does nothing before
 * that.
 */
#include "ui/dialogs/BattleLogWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Slider.H>
#include <FL/Fl_Spinner.H>
#include <FL/Fl_Tree.H>
#include <FL/fl_show_colormap.H>

#include <algorithm>

#include "chat/BattleLog.h"
#include "chat/LineText.h"
#include "core/AppState.h"
#include "core/Log.h"
#include "core/Status.h"
#include "locale/Locale.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"
#include "ui/dialogs/CustomBrowser.h"

namespace {

// Checked both when the dialog opens for a new keyword and when OK adds it; an edit of an existing
// one passes at the full count.
constexpr size_t kMaxHighlights = 16;

// A flat list that reports a second click on its selected item.
class HighlightTree : public Fl_Tree {
public:
    using Fl_Tree::Fl_Tree;
    // The selection is read before the base class handles the push, because that push may move it.
    // Only a repeated click on the item that was already selected opens the editor; a quick click
    // from one item to another just selects.
    int handle(int event) override {
        Fl_Tree_Item* before = first_selected_item();
        const int result = Fl_Tree::handle(event);
        if (event == FL_PUSH && Fl::event_button() == FL_LEFT_MOUSE && Fl::event_clicks() > 0 && before &&
            find_clicked() == before) {
            // Zeroing the click count keeps a third quick click from counting as another double
            // click.
            Fl::event_clicks(0);
            // Must be set before the call, since editHighlight reads it to choose between editing
            // and adding.
            BattleLogWindow::instance().editMode = true;
            BattleLogWindow::instance().editHighlight();
        }
        return result;
    }
};

Fl_Browser* makeLogList(int x, int y, int w, int h) {
    auto* list = new CustomBrowser(x, y, w, h);
    list->box(FL_NO_BOX);
    list->color(7);
    list->selection_color(15);
    return list;
}

// The child position under the hidden root doubles as the index into
// settings().battle_log.highlights, which holds because fillHighlightList adds the items in that
// order. Gives -1 when nothing is selected.
int selectedHighlight(Fl_Tree* tree) {
    Fl_Tree_Item* item = tree->first_selected_item();
    return item ? tree->root()->find_child(item) : -1;
}

LogWindowSettings currentSettings() {
    const Settings::BattleLog& b = settings().battle_log;
    return {b.open_at_startup, b.logging, b.win_on_top_transparent_input, b.win_borderless, b.win_text_size};
}

// The button's own background colour is the stored choice: applyHighlight reads it back from
// there. Closing the colour map without a pick returns the colour passed in, so nothing changes.
void pickColour(Fl_Widget* button, void*) {
    button->color(fl_show_colormap(button->color()));
    button->redraw();
}

// The colour button travels as the callback's user data, so one function serves both the
// foreground and the background pair.
void syncColourButton(Fl_Widget* check, void* button) {
    auto* b = static_cast<Fl_Button*>(button);
    if (static_cast<Fl_Check_Button*>(check)->value()) b->activate();
    else b->deactivate();
}

// Widths in the Fl_Browser form, where 0 ends the array: 50 pixels up to the first tab, the rest
// for the text after it. Static storage matters because Fl_Browser keeps a pointer to the widths,
// not a copy.
const int kColumns[] = {50, 0};

}  // namespace

BattleLogWindow::BattleLogWindow() : LogWindow(battleLogPlacement, "BattleLog") {
    settingsGeometry = {-1, -1, 300, 270};
}

// Allocated on first use and never deleted, so no destructor touches the widgets while the program
// exits.
BattleLogWindow& BattleLogWindow::instance() {
    static BattleLogWindow* w = new BattleLogWindow;
    return *w;
}

// Runs once, from the first show. Widgets join the group that is open when they are created, so
// the order of the begin, end and new calls decides which window owns what.
void BattleLogWindow::make() {
    makeListWindow("Battle log", makeLogList, -100);
    window->callback([](Fl_Widget*, void*) {
        BattleLogWindow& w = instance();
        w.closeWindow(stopPoller, refresh);
    });
    list->callback([](Fl_Widget*, void*) { instance().copyLine(); });
    // FL_WHEN_NOT_CHANGED is needed so that a click on the line already selected still reaches
    // copyLine.
    list->when(FL_WHEN_CHANGED | FL_WHEN_NOT_CHANGED);
    borderlessKey->callback([](Fl_Widget*, void*) { instance().toggleBorderless(); });

    beginSettingsWindow(440);
    highlightsGroup = new Fl_Group(5, 256, 325, 150, "Highlights");
    highlightsGroup->box(FL_BORDER_FRAME);
    highlightsGroup->color(40);
    highlightsGroup->align(FL_ALIGN_TOP_LEFT);
    addButton = new Fl_Button(10, 261, 20, 20, "+");
    addButton->callback([](Fl_Widget*, void*) {
        // Clears the mode first, otherwise a selected keyword could be opened for editing instead
        // of a blank form.
        instance().editMode = false;
        instance().editHighlight();
    });
    removeButton = new Fl_Button(35, 261, 20, 20, "-");
    removeButton->callback([](Fl_Widget*, void*) { instance().removeHighlight(); });
    highlightList = new HighlightTree(10, 286, 315, 115);
    highlightList->showroot(0);
    highlightList->connectorstyle(FL_TREE_CONNECTOR_NONE);
    highlightList->showcollapse(0);
    highlightList->selectmode(FL_TREE_SELECT_SINGLE);
    highlightsGroup->end();
    endSettingsWindow(410);
    okButton->callback([](Fl_Widget*, void*) { instance().applySettings(); });

    highlightWindow = new Fl_Double_Window(310, 135, "Highlight");
    // Modal, so the selection in the highlight list can't change while the dialog is open;
    // applyHighlight looks up the selected index again on OK.
    highlightWindow->set_modal();
    keywordLabel = new Fl_Box(5, 5, 160, 25, "Keyword");
    keywordInput = new Fl_Input(180, 5, 125, 25);
    keywordInput->maximum_size(32);
    foregroundCheck = new Fl_Check_Button(5, 40, 160, 25, "Foreground");
    foregroundButton = new Fl_Button(180, 40, 125, 25);
    backgroundCheck = new Fl_Check_Button(5, 70, 160, 25, "Background");
    backgroundButton = new Fl_Button(180, 70, 125, 25);
    for (Fl_Button* b : {foregroundButton, backgroundButton}) {
        b->box(FL_BORDER_BOX);
        b->callback(pickColour);
    }
    foregroundCheck->callback(syncColourButton, foregroundButton);
    backgroundCheck->callback(syncColourButton, backgroundButton);
    highlightOk = new Fl_Button(80, 105, 70, 25, "OK");
    highlightOk->callback([](Fl_Widget*, void*) { instance().applyHighlight(); });
    highlightCancel = new Fl_Button(155, 105, 70, 25, "Cancel");
    highlightCancel->callback([](Fl_Widget*, void*) { instance().onHighlightClose(); });
    highlightWindow->callback([](Fl_Widget*, void*) { instance().onHighlightClose(); });
    highlightWindow->end();
}

void BattleLogWindow::show() {
    BattleLogWindow& w = instance();
    if (!w.built()) {
        w.make();
        updateTexts();
    }
    // An open window is only raised. Going further would start a second refresh timeout beside the
    // running one.
    if (w.shown()) {
        w.window->show();
        logPrintf("INFO: BattleLog: shown\n");
        return;
    }
    Fl_Browser* list = w.list;
    list->clear();
    list->column_char('\t');
    w.useColumns(kColumns);
    w.setListTextSize(settings().battle_log.win_text_size);
    BattleLog::start();
    // The first lines appear after a second; from then on refresh rearms itself.
    Fl::add_timeout(1.0, refresh, &w);
    w.placeAndShow(settings().battle_log.win_borderless);
}

void BattleLogWindow::updateTexts() {
    BattleLogWindow& w = instance();
    if (!w.built()) return;
    // Built once and kept, with the widget pointers of that moment. The built() check above must
    // come first, or the table would hold null pointers for good.
    static const WidgetTextTable table = makeWidgetTextTable({
        {w.generalGroup, 2}, {w.openAtStartupCheck, 3}, {w.loggingCheck, 4}, {w.windowGroup, 5},
        {w.topmostCheck, 6}, {w.ignoreCursorCheck, 7}, {w.borderlessCheck, 8}, {w.opacityLabel, 9},
        {w.textSizeLabel, 10}, {w.highlightsGroup, 11}, {w.keywordLabel, 12}, {w.foregroundCheck, 13},
        {w.backgroundCheck, 14}, {w.okButton, 15}, {w.highlightOk, 15}, {w.cancelButton, 16},
        {w.highlightCancel, 16}});
    applyLabels(table, Locale::text(Locale::SecBattleLogSettingsWindow));
    applyTooltips(table, Locale::text(Locale::SecBattleLogSettingsWindowHints));
    const TextTable& hints = Locale::text(Locale::SecBattleLogWindowHints);
    // A missing hint leaves the tooltip as it was. FLTK stores the pointer for tooltips and window
    // labels, so the Locale strings must outlive their use here.
    if (auto it = hints.find(2); it != hints.end()) w.list->tooltip(it->second.c_str());
    const TextTable& texts = Locale::text(Locale::SecBattleLogWindow);
    w.settingsWindow->label(texts.at(7).c_str());
    w.highlightWindow->label(Locale::text(Locale::SecBattleLogSettingsWindow).at(11).c_str());
    w.window->label(Locale::text(Locale::SecMainWindow).at(19).c_str());
    // Menu items hold copies of their text, so a language change has to rebuild the menu.
    w.menu->clear();
    w.menu->add(escapeMenuLabel(texts.at(6)).c_str(), 0, [](Fl_Widget*, void*) { instance().saveLog(); });
    w.menu->add(escapeMenuLabel(texts.at(7)).c_str(), 0, [](Fl_Widget*, void*) { instance().openSettings(); });
    // size() also counts the terminating item, whose label is null; the label check skips it.
    for (int i = 0; i < w.menu->size(); ++i)
        if (const Fl_Menu_Item* item = w.menu->menu() + i; item->label()) const_cast<Fl_Menu_Item*>(item)->labelsize(14);
}

void BattleLogWindow::closeIfShown() {
    BattleLogWindow& w = instance();
    if (w.shown()) w.closeWindow(stopPoller, refresh);
}

void BattleLogWindow::stopPoller() {
    BattleLog::stop();
}

// Timeout callback on the FLTK thread. The stacking is updated on each tick, even when the poller
// isn't running; lines are taken over only while it runs. The lock is held through the whole
// append, so lines and shownCount can't change halfway.
void BattleLogWindow::refresh(void* self) {
    auto* w = static_cast<BattleLogWindow*>(self);
    w->updateStacking(BattleLog::Data.connected.load() && appState.osdVisible.load(),
                      settings().battle_log.win_on_top_transparent_input);
    if (BattleLog::Data.running.load()) {
        std::lock_guard lock(BattleLog::mutex);
        const auto& lines = BattleLog::Data.lines;
        const int n = static_cast<int>(lines.size());
        int s = BattleLog::Data.shownCount;
        if (n < s || n == 0) {
            // The poller emptied its list: a new battle or the game is gone.
            w->list->clear();
            s = BattleLog::Data.shownCount = 0;
        }
        w->dropStaleLines(s);
        // Appends only what is new: with 12 lines and 10 shown, indexes 10 and 11 are added.
        if (s < n) {
            for (int i = s; i < n; ++i)
                w->list->add(LineText::battleLine(lines[static_cast<size_t>(i)], settings().battle_log.highlights).c_str());
            w->scrollAfterAppend(s);
            // Takes the browser's real row count rather than n, so the next tick starts from what
            // the list holds.
            BattleLog::Data.shownCount = w->list->size();
        }
    }
    Fl::repeat_timeout(1.0, refresh, self);
}

void BattleLogWindow::copyLine() {
    if (Fl::event_button() != FL_RIGHT_MOUSE) return;
    {
        std::lock_guard lock(BattleLog::mutex);
        const auto& lines = BattleLog::Data.lines;
        // Browser rows count from 1 and value() is 0 without a selection. With 3 stale rows on
        // top, row 5 gives k = 2, which is lines[1]; a stale row gives k below 1 and copies
        // nothing.
        const int k = list->value() - staleLines(BattleLog::Data.shownCount);
        if (k >= 1 && static_cast<size_t>(k) <= lines.size()) {
            const std::string& text = lines[static_cast<size_t>(k - 1)].message;
            // The last argument, 1, selects the clipboard rather than the X11 selection. Only the
            // message is copied, without the other columns.
            Fl::copy(text.c_str(), static_cast<int>(text.size()), 1);
        }
    }
    list->deselect(0);
    Fl::event_clicks(0);
}

void BattleLogWindow::toggleBorderless() {
    const bool borderless = LogWindow::toggleBorderless(settings().battle_log.win_borderless);
    settingsdoor::commit(&Settings::battle_log, &Settings::BattleLog::win_borderless, borderless, settingsdoor::Mark::Quiet);
}

void BattleLogWindow::openSettings() {
    fillSettings(currentSettings());
    fillHighlightList();
    showDialog(settingsWindow, settingsGeometry, window);
}

void BattleLogWindow::applySettings() {
    {
        // Starts from the stored values, which the base class then updates from the controls. A
        // true result asks the log for a new file.
        LogWindowSettings s = currentSettings();
        if (LogWindow::applySettings(s)) BattleLog::Data.log.newFileWanted = true;
        // Copies the whole section and changes five fields, so the highlights and anything else in
        // it go back unchanged in a single commit.
        Settings::BattleLog b = settings().battle_log;
        b.open_at_startup = s.openAtStartup;
        b.logging = s.logging;
        b.win_on_top_transparent_input = s.ignoreCursor;
        b.win_borderless = s.borderless;
        b.win_text_size = s.textSize;
        settingsdoor::commit(&Settings::battle_log, std::move(b), settingsdoor::Mark::Quiet);
    }
    settingsWindow->hide();
}

void BattleLogWindow::fillHighlightList() {
    highlightList->clear_children(highlightList->root());
    // Each keyword in the colours it is drawn in, the theme's where it has none.
    for (const Highlight& h : settings().battle_log.highlights) {
        // This overload takes the keyword as a plain name; the one that takes a path would split
        // it at each slash.
        Fl_Tree_Item* item = highlightList->add(highlightList->root(), h.keyword.c_str());
        if (!item) continue;
        item->labelfgcolor(h.fg_color != -1 ? static_cast<Fl_Color>(h.fg_color) : FL_FOREGROUND_COLOR);
        if (h.bg_color != -1) item->labelbgcolor(static_cast<Fl_Color>(h.bg_color));
    }
    highlightList->redraw();
}

// Edits the selected keyword if editMode is set and the index is valid. Otherwise it falls back to
// adding and clears editMode, so that applyHighlight makes the same choice. A colour of -1 means
// none and shows as an unticked box.
void BattleLogWindow::editHighlight() {
    const auto& list = settings().battle_log.highlights;
    const int index = selectedHighlight(highlightList);
    if (editMode && index >= 0 && static_cast<size_t>(index) < list.size()) {
        const Highlight& h = list[static_cast<size_t>(index)];
        keywordInput->value(h.keyword.c_str());
        foregroundCheck->value(h.fg_color != -1);
        foregroundButton->color(h.fg_color != -1 ? static_cast<Fl_Color>(h.fg_color) : 0);
        backgroundCheck->value(h.bg_color != -1);
        backgroundButton->color(h.bg_color != -1 ? static_cast<Fl_Color>(h.bg_color) : 7);
    } else {
        editMode = false;
        if (list.size() >= kMaxHighlights) return;
        keywordInput->value("");
        foregroundCheck->value(0);
        backgroundCheck->value(0);
        foregroundButton->color(0);
        backgroundButton->color(7);
    }
    // Setting a check button's value doesn't fire its callback, so it is called by hand to enable
    // or disable the colour button.
    foregroundCheck->do_callback();
    backgroundCheck->do_callback();
    showDialog(highlightWindow, highlightGeometry, window);
}

void BattleLogWindow::applyHighlight() {
    std::string keyword = sanitizeName(keywordInput->value());
    // Fl_Browser reads '@' as the start of a format code by default. The length check comes after
    // the removal: "A@" shrinks to "A" and is refused, leaving the dialog open.
    std::erase(keyword, '@');
    if (keyword.size() < 2) return;
    {
        // Works on a copy, so an early return leaves the settings untouched. Adding refuses a
        // keyword that is already listed.
        std::vector<Highlight> list = settings().battle_log.highlights;
        const int index = selectedHighlight(highlightList);
        const bool editing = editMode && index >= 0 && static_cast<size_t>(index) < list.size();
        if (!editing) {
            if (std::any_of(list.begin(), list.end(), [&](const Highlight& h) { return h.keyword == keyword; })) return;
            if (list.size() >= kMaxHighlights) return;
            list.emplace_back();
        }
        // Taken after emplace_back, which may move the elements, and not used once the list has
        // been moved into the commit.
        Highlight& h = editing ? list[static_cast<size_t>(index)] : list.back();
        h.keyword = keyword;
        h.fg_color = foregroundCheck->value() ? static_cast<int32_t>(foregroundButton->color()) : -1;
        h.bg_color = backgroundCheck->value() ? static_cast<int32_t>(backgroundButton->color()) : -1;
        settingsdoor::commit(&Settings::battle_log, &Settings::BattleLog::highlights, std::move(list), settingsdoor::Mark::Quiet);
    }
    fillHighlightList();
    redrawAllLines();
    onHighlightClose();
}

void BattleLogWindow::removeHighlight() {
    const int index = selectedHighlight(highlightList);
    if (index < 0) return;
    {
        std::vector<Highlight> list = settings().battle_log.highlights;
        if (static_cast<size_t>(index) < list.size()) list.erase(list.begin() + index);
        settingsdoor::commit(&Settings::battle_log, &Settings::BattleLog::highlights, std::move(list), settingsdoor::Mark::Quiet);
    }
    fillHighlightList();
    redrawAllLines();
}

// Only resets the state; the next refresh with the poller running finds shownCount at 0 and adds
// the lines again from the first.
void BattleLogWindow::redrawAllLines() {
    {
        std::lock_guard lock(BattleLog::mutex);
        BattleLog::Data.shownCount = 0;
    }
    list->clear();
}

// Shared by OK, Cancel and the close box. The position is saved before hiding so the dialog can
// reopen where it was.
void BattleLogWindow::onHighlightClose() {
    editMode = false;
    highlightGeometry.x = highlightWindow->x();
    highlightGeometry.y = highlightWindow->y();
    highlightWindow->hide();
}

void BattleLogWindow::saveLog() {
    // The lambda reads the lines without locking; the mutex is handed to saveLines along with it.
    saveLines("battle_log", BattleLog::Data.connected, BattleLog::mutex, [] {
        std::string text;
        for (const BattleLog::Line& line : BattleLog::Data.lines) text += BattleLog::logLine(line);
        return text;
    }, "INFO: BattleLog: Saved to File: %s\n");
}
