/*
 * Edits one indicator's settings through a private draft, so nothing reaches the indicator set
 * until OK or Apply. Opening copies the indicator into the draft and the controls; list edits
 * change the draft at once, while the other controls are read back when it is committed. The
 * commit looks the indicator up again by id, copies the edited fields under one edit, then updates
 * the settings' modified state and saves. Alert ranges are held apart from the draft, paired with
 * newly chosen sounds, so the sound table changes only on a commit. A single window is made by the
 * first show and reused; the outer functions do nothing before that, or return null.
 */
#include "ui/dialogs/IndicatorSettingsWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Float_Input.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Spinner.H>
#include <FL/Fl_Tabs.H>
#include <FL/fl_ask.H>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "core/Log.h"
#include "indicators/IndicatorOptions.h"
#include "indicators/IndicatorRegistry.h"
#include "locale/Locale.h"
#include "profiles/Profiles.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"
#include "sound/Sound.h"
#include "ui/MainWindow.h"
#include "ui/MessageBox.h"
#include "ui/UiHelpers.h"
#include "ui/dialogs/AlertWindow.h"
#include "ui/dialogs/ColorMenu.h"
#include "ui/dialogs/IndicatorDialogs.h"
#include "ui/dialogs/ScriptOptionRows.h"
#include "ui/Widgets.h"

namespace {

// Column widths in pixels, ended by 0; the last column takes the remaining width. The browser
// keeps a pointer to the array, so it has to outlive the widget. Here: 20 for the operator, then
// the values.
const int alertColumns[] = {20, 0};
// Operator, values, then the name of the indicator the condition depends on.
const int hideIfColumns[] = {25, 110, 0};

// The position of an item is the operator code stored in HideIf::op, so the order is fixed: item
// 3, "NA", is the one that takes no values. The entry with the null text ends the menu.
const Fl_Menu_Item hideOperatorItems[] = {
    {"=", 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    {"<", 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    {">", 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    {"NA", 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
};

// The text in the live language, or a static empty string, so that the returned reference is valid
// for a missing id as well.
const std::string& tableText(Locale::SectionId section, uint32_t id) {
    static const std::string empty;
    const TextTable& t = Locale::text(section);
    auto it = t.find(id);
    return it == t.end() ? empty : it->second;
}

// The same lookup in a table passed in directly, used for the fixed English overlay texts.
const std::string& englishText(const TextTable& table, uint32_t id) {
    static const std::string empty;
    auto it = table.find(id);
    return it == table.end() ? empty : it->second;
}

// One row of the alert list, the tab separating its two columns. Operator 1 between 10 and 20
// gives ">", a tab, then "10 and < 20": both halves get the same flag, because the sign in the
// first column changes with it.
std::string alertLine(const Indicator::Range& r) {
    return std::string(conditionOperatorText(r.op, r.between)) + "\t" +
           conditionValuesText(r.op, r.value1, r.value2, r.between);
}

// One row of the hide-if list. Both tabs are written even when a part is empty, which keeps the
// indicator name in the third column: operator 3 without a dep_id gives "NA" followed by two tabs.
std::string hideIfLine(const Indicator::HideIf& c) {
    return std::string(conditionOperatorText(c.op, c.range)) + "\t" +
           (c.op == 3 ? std::string() : conditionValuesText(c.op, c.value1, c.value2, c.range)) + "\t" +
           (c.dep_id ? indicatorDisplayName(c.dep_id) : std::string());
}

// Six significant digits, for the smoothing and multiplier fields.
std::string printG(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// Greys a widget out or makes it usable again; the value it holds stays as it is.
void enableIf(Fl_Widget* w, bool on) {
    if (on)
        w->activate();
    else
        w->deactivate();
}

// The check and choice callbacks mark themselves only while the window is
// shown, so a fill never marks anything.
void markIfShown(Fl_Widget* w) {
    // fill() runs these callbacks through do_callback() while the window is still hidden, so they
    // set the enabled state of the fields without leaving a mark.
    if (w->top_window() && w->top_window()->shown()) markWidgetChanged(w);
}

// Shared by the check buttons that own an input field; the callback's user data is that field.
// Clearing the check disables the field but leaves its text, so checking it again brings the text
// back.
void onToggleInput(Fl_Widget* w, void* input) {
    enableIf(static_cast<Fl_Widget*>(input), static_cast<Fl_Check_Button*>(w)->value() != 0);
    markIfShown(w);
}

// An integer spinner. updateTexts lists these controls under the same text id as the box beside
// them, and FL_NO_LABEL keeps such a label from being drawn a second time.
Fl_Spinner* spinner(int x, int y, int w, int h) {
    auto* s = new Fl_Spinner(x, y, w, h);
    s->type(FL_INT_INPUT);
    s->step(1);
    s->labeltype(FL_NO_LABEL);
    // Reports a change while it is being typed, not just when the field loses focus.
    s->when(FL_WHEN_CHANGED);
    return s;
}

// A choice without a drawn label; the box next to or above it carries the text.
Fl_Choice* plainChoice(int x, int y, int w, int h) {
    auto* c = new Fl_Choice(x, y, w, h);
    c->labeltype(FL_NO_LABEL);
    return c;
}

template <class Input>
Input* input(int x, int y, int w, int h, int maxChars = 0) {
    // The new widget joins the group that is open at the time of the call, so the calls in make()
    // have to stay between a group's creation and its end().
    auto* i = new Input(x, y, w, h);
    i->labeltype(FL_NO_LABEL);
    i->when(FL_WHEN_CHANGED);
    // With 0 the field keeps FLTK's own length limit.
    if (maxChars > 0) i->maximum_size(maxChars);
    return i;
}

// The callers bring `value` into lo..hi themselves before passing it.
void setSpinner(Fl_Spinner* s, double lo, double hi, double value) {
    s->range(lo, hi);
    s->step(1);
    s->value(value);
}

// The name the overlay shows without an override.
std::string defaultOverlayName(const Indicator& k, uint32_t id, int osdType) {
    // A custom indicator uses the live table whatever the overlay type is.
    if (k.custom) return tableText(Locale::SecOsdIndicators, id);
    // Overlay type 0 takes the English names, not those of the live language.
    if (osdType == 0) return englishText(Locale::osdLabelsEnglish, id);
    return tableText(Locale::SecOsdIndicators, id);
}

// The units the overlay shows without an override. A custom indicator with units code 0 has its
// text stored under its own id; otherwise the units code is the key, and overlay type 0 again
// means the English table.
std::string defaultOverlayUnits(const Indicator& k, uint32_t id, int osdType) {
    if (k.custom && k.units == 0) return tableText(Locale::SecOsdUnits, id);
    if (osdType == 0) return englishText(Locale::osdUnitsEnglish, k.units);
    return tableText(Locale::SecOsdUnits, k.units);
}

// The indicator settings window: the draft of one indicator's definition
// (its alert ranges with the sounds chosen for them) and the controls showing
// it. OK and Apply commit the draft as one edit; Cancel and the close box
// drop it.
class IndicatorWindow {
public:
    // The order matters: make() creates the widgets, updateTexts() then fills the style and
    // operator choices that fill() later selects from, and change tracking is added last, to
    // groups that already have their children.
    IndicatorWindow() {
        make();
        updateTexts();
        ui.tabs->value(ui.generalTab);
        Fl_Group* const* groups = controlGroups();
        // The count has to match the array in controlGroups().
        for (int i = 0; i < 7; ++i) trackChildChanges(groups[i]);
    }

    void show(uint32_t id) {
        // A window already open is just raised. Its draft and controls stay as they are and `id`
        // is not looked at, so unsaved edits survive a second call.
        if (ui.window->shown()) {
            ui.window->show();
            logPrintf("INFO: Indic Window: Shown\n");
            return;
        }
        // The controls are filled before the window is shown, which markIfShown relies on. An id
        // that is not in the set leaves the window closed.
        if (!fill(id)) return;
        showDialog(ui.window, ui.geometry, nullptr);
    }

    // The two editor windows are hidden even when the main window is not shown; the full close,
    // which stores the position and drops the apply button, runs just for a shown window.
    void hide() {
        alertWindow_.hide();
        ui.hideWindow->hide();
        if (ui.window->shown()) onWindowClose();
    }

    void apply();
    void updateTexts();
    Fl_Window* window() const { return ui.window; }
    AlertWindow& alertWindow() { return alertWindow_; }

    // Opens the alert editor on range `index`, counted from 0; an index outside the list is
    // ignored. The result comes back through alertDone when the editor is confirmed, so the draft
    // is unchanged until then.
    void openAlert(int index) {
        if (index < 0 || static_cast<size_t>(index) >= alerts_.size()) return;
        alertWindow_.open(alerts_[static_cast<size_t>(index)], index, id_, draft_.multi_value != 0, ui.window,
                          [this](int at, const AlertDraft& a) { alertDone(at, a); });
    }

private:
    // The widgets of both windows and the state that belongs to them. FLTK groups own their
    // children, so these are plain pointers and nothing here deletes them one by one.
    struct Widgets {
        CustomEventWindow* window = nullptr;
        Fl_Tabs* tabs = nullptr;
    
        Fl_Group* generalTab = nullptr;
        Fl_Group* generalGroup = nullptr;
        Fl_Check_Button* inLog = nullptr;
        Fl_Check_Button* absolute = nullptr;
        Fl_Check_Button* multiplier = nullptr;
        Fl_Float_Input* multiplierValue = nullptr;
        Fl_Box* precisionLabel = nullptr;
        Fl_Spinner* precision = nullptr;
        Fl_Box* styleLabel = nullptr;
        Fl_Choice* style = nullptr;
        Fl_Box* conditionLabel = nullptr;
        Fl_Spinner* condition = nullptr;
        Fl_Group* alertGroup = nullptr;
        DoubleClickBrowser* alertList = nullptr;
        Fl_Button* alertAdd = nullptr;
        Fl_Button* alertDelete = nullptr;
        Fl_Button* alertUp = nullptr;
        Fl_Button* alertDown = nullptr;
        Fl_Button* alertEdit = nullptr;
        Fl_Box* delayLabel = nullptr;
        Fl_Spinner* delay = nullptr;
    
        Fl_Group* osdTab = nullptr;
        Fl_Group* namesGroup = nullptr;
        Fl_Check_Button* overrideName = nullptr;
        Fl_Input* nameInput = nullptr;
        Fl_Check_Button* overrideUnits = nullptr;
        Fl_Input* unitsInput = nullptr;
        Fl_Group* visibilityGroup = nullptr;
        Fl_Check_Button* showInOsd = nullptr;
        Fl_Check_Button* hideUnavailable = nullptr;
        DoubleClickBrowser* hideIfList = nullptr;
        Fl_Button* hideAdd = nullptr;
        Fl_Button* hideDelete = nullptr;
        Fl_Button* hideEdit = nullptr;
        Fl_Box* operatorLabel = nullptr;
        Fl_Choice* multiOperator = nullptr;
        Fl_Group* colorGroup = nullptr;
        Fl_Box* nameColorLabel = nullptr;
        Fl_Box* valueColorLabel = nullptr;
        Fl_Box* unitsColorLabel = nullptr;
        Fl_Choice* nameColor = nullptr;
        Fl_Choice* valueColor = nullptr;
        Fl_Choice* unitsColor = nullptr;
    
        Fl_Group* advancedTab = nullptr;
        Fl_Group* stateGroup = nullptr;
        Fl_Check_Button* inState = nullptr;
        Fl_Input* stateName = nullptr;
        Fl_Group* filterGroup = nullptr;
        Fl_Check_Button* filtering = nullptr;
        Fl_Float_Input* smoothing = nullptr;
    
        // Taken out of the tabs while the indicator has no script options; fillScriptTab puts it
        // in and takes it out.
        Fl_Group* scriptTab = nullptr;
        Fl_Scroll* scriptArea = nullptr;
    
        Fl_Button* ok = nullptr;
        Fl_Button* cancel = nullptr;
        Fl_Button* apply = nullptr;
    
        // The hide-if editor, a separate window built by makeConditionWindow.
        Fl_Double_Window* hideWindow = nullptr;
        Fl_Choice* hideSource = nullptr;
        Fl_Choice* hideOperator = nullptr;
        Fl_Input* hideFirst = nullptr;
        Fl_Input* hideSecond = nullptr;
        Fl_Check_Button* hideRange = nullptr;
        Fl_Button* hideOk = nullptr;
        Fl_Button* hideCancel = nullptr;
    
        // Lets the window reopen on the tab last used when the same indicator is shown again;
        // another indicator starts on the General tab.
        uint32_t lastShownId = 0;
        // Needed besides lastShownId because the initial 0 there could equal a requested id.
        bool filledOnce = false;
        // The option controls of the script tab, which are children of scriptArea. They are
        // destroyed with its contents, so this list has to be emptied whenever the area is
        // cleared.
        std::vector<Fl_Widget*> optionWidgets;
        WindowGeometry geometry;
        WindowGeometry hideGeometry;
        // The hide-if condition being edited: its row minus 1; -1 for a new one.
        int hideIndex = -1;
        // The indicator of each item of the hide-if indicator choice after the first.
        std::vector<uint32_t> sourceIds;
    };
    Widgets ui;

    // The indicator being edited. apply() finds the record by this id again instead of keeping a
    // pointer to it.
    uint32_t id_ = 0;
    // The definition as the window shows it; its alert ranges are alerts_.
    Indicator draft_;
    // Kept in step with the alert list: row r of the browser, counted from 1, is alerts_[r - 1].
    // An element also carries the sound chosen in the editor, which has no id in the sound table
    // before the commit.
    std::vector<AlertDraft> alerts_;
    // An alert or hide-if row was added, changed, moved or deleted.
    bool listsChanged_ = false;
    // The editor for one range; it hands its result back through the callback given to open().
    AlertWindow alertWindow_;

    // Turns a member function into a plain FLTK callback. The user data must be the
    // IndicatorWindow itself.
    template <void (IndicatorWindow::*F)()>
    static void call(Fl_Widget*, void* self) {
        (static_cast<IndicatorWindow*>(self)->*F)();
    }

    // A list of the draft changed: Apply has something to apply.
    void listChanged() {
        // List edits leave no mark on a control, so this flag is how apply() learns of them. It
        // also decides whether the sound table is touched at all.
        listsChanged_ = true;
        ui.apply->activate();
    }

    void onStyle() {
        updateConditionState();
        markIfShown(ui.style);
    }

    void updateConditionState() {
        // active() is tested because fill() disables the style choice for an indicator without
        // multiple values; the condition then has to be off whatever style is stored. For that
        // reason fill() sets the style's enabled state before it runs the style callback.
        const bool on = ui.style->active() && (ui.style->value() == 1 || ui.style->value() == 5);
        enableIf(ui.condition, on);
        enableIf(ui.conditionLabel, on);
    }

    // Cancel and the close box: the draft is dropped.
    void onWindowClose() {
        // The pointer is shared between windows and was set by fill(); it must not go on naming
        // the button of a closed window.
        currentApplyButton = nullptr;
        // The position is kept for the next showDialog call.
        ui.geometry.x = ui.window->x();
        ui.geometry.y = ui.window->y();
        // Both editors work on the draft of this window, so they may not stay open after it.
        alertWindow_.hide();
        ui.hideWindow->hide();
        ui.window->hide();
    }

    // The window closes even when apply() finds the indicator gone from the set and commits
    // nothing.
    void onOk() {
        apply();
        onWindowClose();
    }

    void onCancel() { onWindowClose(); }

    void onApply() { apply(); }

    // --- alert list

    // The alert window's OK: the range into the draft, a new one appended.
    void alertDone(int index, const AlertDraft& a) {
        if (index < 0) {
            // The limit is tested again here, when the range is really added, besides the test
            // made before the editor was opened.
            if (alerts_.size() >= kMaxIndicatorConditions) return;
            alerts_.push_back(a);
            ui.alertList->add(alertLine(a.range).c_str());
        } else if (static_cast<size_t>(index) < alerts_.size()) {
            alerts_[static_cast<size_t>(index)] = a;
            // Browser rows count from 1, draft indexes from 0: index 2 is row 3.
            ui.alertList->text(index + 1, alertLine(a.range).c_str());
        } else {
            // An index past the end of the list changes nothing and does not enable Apply.
            return;
        }
        ui.alertList->redraw();
        listChanged();
    }

    // Add opens the alert window on a fresh range; its OK appends it.
    void onAlertAdd() {
        if (alerts_.size() >= kMaxIndicatorConditions) return;
        AlertDraft fresh;
        // A new range starts with operator 0 for an indicator with no_key set, and with operator 1
        // otherwise.
        fresh.range.op = draft_.no_key ? 0 : 1;
        // Index -1 travels through the editor and tells alertDone to append.
        alertWindow_.open(fresh, -1, id_, draft_.multi_value != 0, ui.window,
                          [this](int at, const AlertDraft& a) { alertDone(at, a); });
    }

    void onAlertDelete() {
        const int row = ui.alertList->value();
        // value() is 0 when no row is selected.
        if (row <= 0) return;
        centerMessageBox();
        const std::string& question = Locale::text(Locale::SecIndicatorSettingsWindowHints).at(38);
        // Answer 0 is the first button, Yes; any other answer keeps the range.
        if (askChoice(question.c_str(), fl_yes, fl_no) != 0) return;
        // Tested after the question, so the erase is checked against the list as it is once the
        // message box has closed.
        if (static_cast<size_t>(row) > alerts_.size()) return;
        // The range's sound stays in the sound table for now. takeAlerts removes it on a commit,
        // so Cancel still leaves the indicator with its sound.
        alerts_.erase(alerts_.begin() + (row - 1));
        ui.alertList->remove(row);
        listChanged();
    }

    void moveAlert(int from, int to) {
        // Both rows must exist, counted from 1. Moving row 3 to row 2 swaps alerts_[2] and
        // alerts_[1], then the same two browser rows.
        if (from < 1 || to < 1 || static_cast<size_t>(std::max(from, to)) > alerts_.size()) return;
        std::swap(alerts_[static_cast<size_t>(from - 1)], alerts_[static_cast<size_t>(to - 1)]);
        ui.alertList->swap(from, to);
        // The selection follows the moved range, so pressing the button again moves the same one
        // further.
        ui.alertList->select(to);
        listChanged();
    }

    void onAlertUp() {
        const int row = ui.alertList->value();
        // The first row has nowhere to go, and neither has "no selection", which is 0.
        if (row > 1) moveAlert(row, row - 1);
    }

    void onAlertDown() {
        const int row = ui.alertList->value();
        // The last row cannot move down; row 0 means that nothing is selected.
        if (row > 0 && row < ui.alertList->size()) moveAlert(row, row + 1);
    }

    void onAlertEdit() {
        const int row = ui.alertList->value();
        if (row > 0) openAlert(row - 1);
    }

    void onAlertList() {
        // The callback also runs for a plain selection, which must not open the editor.
        if (ui.alertList->doubleClicked()) onAlertEdit();
    }

    // --- hide-if list and editor

    void onHideRange() { enableIf(ui.hideSecond, ui.hideRange->value() != 0); }

    void onHideOperator() {
        // "NA" compares with no number, so the range check and both fields are disabled. The other
        // operators enable the first field and leave the second to the range check.
        if (ui.hideOperator->value() == 3) {
            ui.hideRange->deactivate();
            ui.hideFirst->deactivate();
            ui.hideSecond->deactivate();
            return;
        }
        ui.hideRange->activate();
        ui.hideFirst->activate();
        onHideRange();
    }

    void onHideWindowClose() {
        // onHideOk has to copy the index before it calls this.
        ui.hideIndex = -1;
        ui.hideGeometry.x = ui.hideWindow->x();
        ui.hideGeometry.y = ui.hideWindow->y();
        ui.hideWindow->hide();
    }

    // The editor on condition `index` of the draft; -1: a new one.
    void openHideIfEditor(int index) {
        Indicator::HideIf c;
        // A new condition starts with "<"; an existing one overwrites this below.
        c.op = 1;
        if (index >= 0) {
            // A row that no longer has a condition opens nothing.
            if (static_cast<size_t>(index) >= draft_.hide_if.size()) return;
            c = draft_.hide_if[static_cast<size_t>(index)];
        }
        ui.hideIndex = index;
        // The menu has four items, so a larger stored code is shown as "NA".
        ui.hideOperator->value(std::min<int>(c.op, 3));
        showConditionValue(ui.hideFirst, c.value1);
        showConditionValue(ui.hideSecond, c.value2);
        ui.hideRange->value(c.range ? 1 : 0);
        // Setting values in code does not run FLTK callbacks, so the fields are enabled or
        // disabled by hand here. The operator and the range check must be set by now.
        onHideOperator();
        // The fixed first item has to be in place before fillIndicatorChoice appends the
        // indicators after it, which is why `first` is 1 below.
        ui.hideSource->clear();
        ui.hideSource->add(escapeMenuLabel(tableText(Locale::SecIndicatorSettingsWindow, 19)).c_str(), 0, nullptr,
                           nullptr, 0);
        // Without a dependency, or with one that is not listed, the first item is selected.
        // Pressing OK then stores a dep_id of 0.
        if (!fillIndicatorChoice(ui.hideSource, ui.sourceIds, 1, id_, c.dep_id)) ui.hideSource->value(0);
        showDialog(ui.hideWindow, ui.hideGeometry, ui.window);
    }

    void onHideAdd() {
        // At the limit the button does nothing.
        if (draft_.hide_if.size() < kMaxIndicatorConditions) openHideIfEditor(-1);
    }

    void onHideEdit() {
        const int row = ui.hideIfList->value();
        if (row > 0) openHideIfEditor(row - 1);
    }

    void onHideIfList() {
        if (ui.hideIfList->doubleClicked()) onHideEdit();
    }

    void onHideDelete() {
        const int row = ui.hideIfList->value();
        // The condition and its row go at once, without a question; the indicator in the set keeps
        // its own copy until the draft is committed.
        if (row <= 0 || static_cast<size_t>(row) > draft_.hide_if.size()) return;
        draft_.hide_if.erase(draft_.hide_if.begin() + (row - 1));
        ui.hideIfList->remove(row);
        listChanged();
    }

    void onHideOk() {
        // Comes before the fields are read, so that text still being typed is taken into account.
        commitTypedInput();
        const int index = ui.hideIndex;
        // -1 adds a condition, a valid index replaces one. Any other index changes nothing, and
        // the editor just closes.
        if (index < 0 || static_cast<size_t>(index) < draft_.hide_if.size()) {
            Indicator::HideIf c;
            // value() is -1 when no item is selected; that is stored as operator 0.
            c.op = static_cast<uint8_t>(std::max(ui.hideOperator->value(), 0));
            c.range = ui.hideRange->value() ? 1 : 0;
            c.value1 = conditionValue(ui.hideFirst);
            // Without a range the second value is stored as 0, whatever its disabled field still
            // shows.
            c.value2 = c.range ? conditionValue(ui.hideSecond) : 0.0f;
            const int item = ui.hideSource->value();
            // Item 0 is the fixed first entry, so item 1 maps to sourceIds[0]. No selection or an
            // item past the list gives 0, meaning no dependency.
            c.dep_id = item <= 0 || static_cast<size_t>(item) > ui.sourceIds.size()
                           ? 0
                           : ui.sourceIds[static_cast<size_t>(item - 1)];
            const std::string line = hideIfLine(c);
            if (index < 0) {
                draft_.hide_if.push_back(c);
                ui.hideIfList->add(line.c_str());
            } else {
                // The draft and the list row are changed together, so that row numbers keep
                // matching draft indexes.
                draft_.hide_if[static_cast<size_t>(index)] = c;
                ui.hideIfList->text(index + 1, line.c_str());
            }
            ui.hideIfList->redraw();
            listChanged();
        }
        onHideWindowClose();
    }

    void onHideCancel() { onHideWindowClose(); }

    // --- building

    void makeHideIfWindow() {
        // The pointers are matched to the members of ConditionWindowParts by position: window,
        // source, operator, first and second value, range, OK, Cancel.
        makeConditionWindow("Hide If", {ui.hideWindow, ui.hideSource, ui.hideOperator, ui.hideFirst, ui.hideSecond,
                                        ui.hideRange, ui.hideOk, ui.hideCancel});
        ui.hideOperator->menu(hideOperatorItems);
    }

    // Builds both windows once, with English labels that updateTexts replaces. FLTK adds a new
    // widget to the group that is still open, so the placement of each end() call decides which
    // tab, frame or window a widget belongs to.
    void make() {
        ui.window = new CustomEventWindow(389, 460, "Indicator");
        ui.window->set_modal();
        ui.tabs = new Fl_Tabs(0, 0, 400, 425);
    
        ui.generalTab = new Fl_Group(0, 20, 390, 400, "General");
        ui.generalGroup = framedGroup(5, 30, 380, 195);
        ui.precisionLabel = labelBox(10, 130, 240, 25, "Precision");
        ui.precision = spinner(260, 130, 120, 25);
        ui.multiplier = new Fl_Check_Button(10, 100, 180, 25, "Multiplier");
        ui.multiplierValue = input<Fl_Float_Input>(260, 100, 120, 25);
        ui.styleLabel = labelBox(10, 165, 240, 25, "Multi-value style");
        ui.style = plainChoice(260, 165, 120, 25);
        ui.conditionLabel = labelBox(10, 195, 240, 25, "Condition");
        ui.condition = spinner(260, 195, 120, 25);
        ui.inLog = new Fl_Check_Button(10, 35, 180, 25, "In log");
        ui.absolute = new Fl_Check_Button(10, 70, 180, 25, "Absolute");
        ui.generalGroup->end();
        ui.alertGroup = framedGroup(5, 250, 380, 165, "Alert");
        ui.alertList = new DoubleClickBrowser(10, 255, 245, 115);
        ui.alertList->labeltype(FL_NO_LABEL);
        ui.alertAdd = new Fl_Button(260, 255, 120, 25, "Add");
        ui.alertDelete = new Fl_Button(260, 285, 120, 25, "Delete");
        ui.alertUp = new Fl_Button(260, 315, 55, 25, "UP");
        ui.alertDown = new Fl_Button(325, 315, 55, 25, "DW");
        ui.alertEdit = new Fl_Button(260, 345, 120, 25, "Edit");
        ui.delayLabel = labelBox(10, 383, 240, 25, "Delay");
        ui.delay = spinner(260, 383, 120, 25);
        ui.alertGroup->end();
        ui.generalTab->end();
    
        ui.osdTab = new Fl_Group(0, 20, 390, 400, "OSD");
        ui.namesGroup = framedGroup(5, 30, 380, 65);
        ui.overrideName = new Fl_Check_Button(10, 35, 225, 25, "Override Name");
        // At most 32 for the name and 5 for the units below.
        ui.nameInput = input<Fl_Input>(260, 35, 120, 25, 32);
        ui.overrideUnits = new Fl_Check_Button(10, 65, 225, 25, "Override Units");
        ui.unitsInput = input<Fl_Input>(260, 65, 120, 25, 5);
        ui.namesGroup->end();
        ui.visibilityGroup = framedGroup(5, 120, 380, 210, "Visibilty");
        ui.showInOsd = new Fl_Check_Button(10, 125, 245, 25, "Show in OSD");
        ui.hideUnavailable = new Fl_Check_Button(10, 155, 245, 25, "Hide unavailable");
        ui.hideIfList = new DoubleClickBrowser(10, 205, 245, 85, "Hide IF");
        ui.hideIfList->align(FL_ALIGN_TOP_LEFT);
        ui.hideAdd = new Fl_Button(260, 205, 120, 25, "Add");
        ui.hideDelete = new Fl_Button(260, 235, 120, 25, "Delete");
        ui.hideEdit = new Fl_Button(260, 265, 120, 25, "Edit");
        ui.operatorLabel = labelBox(10, 300, 240, 25, "Multi-condition operator");
        ui.multiOperator = plainChoice(260, 300, 120, 25);
        ui.visibilityGroup->end();
        ui.colorGroup = framedGroup(5, 355, 380, 55, "Color");
        ui.nameColorLabel = labelBox(10, 360, 122, 20, "Name");
        ui.valueColorLabel = labelBox(135, 360, 122, 20, "Value");
        ui.unitsColorLabel = labelBox(260, 360, 120, 20, "Units");
        ui.nameColor = plainChoice(10, 380, 120, 25);
        ui.valueColor = plainChoice(135, 380, 120, 25);
        ui.unitsColor = plainChoice(260, 380, 120, 25);
        ui.colorGroup->end();
        ui.osdTab->end();
    
        ui.advancedTab = new Fl_Group(0, 20, 390, 400, "Advanced");
        ui.stateGroup = framedGroup(5, 30, 380, 35);
        ui.inState = new Fl_Check_Button(10, 35, 180, 25, "In State");
        // fill() cuts the stored name to the same 64 before showing it.
        ui.stateName = input<Fl_Input>(210, 35, 170, 25, 64);
        ui.stateGroup->end();
        ui.filterGroup = framedGroup(5, 75, 380, 35);
        ui.filtering = new Fl_Check_Button(10, 80, 180, 25, "Filtering");
        ui.smoothing = input<Fl_Float_Input>(255, 80, 125, 25);
        ui.filterGroup->end();
        ui.advancedTab->end();
    
        ui.scriptTab = new Fl_Group(0, 20, 390, 405, "Script");
        ui.scriptArea = new Fl_Scroll(5, 25, 380, 395);
        ui.scriptArea->type(Fl_Scroll::VERTICAL);
        ui.scriptArea->end();
        ui.scriptTab->end();
        ui.tabs->end();
    
        ui.ok = new Fl_Button(55, 430, 90, 25, "OK");
        ui.cancel = new Fl_Button(150, 430, 85, 25, "Cancel");
        ui.apply = new Fl_Button(240, 430, 85, 25, "Apply");
        ui.window->end();
        // Called after the main window's end(); before it, the editor would become a child of this
        // window instead of a window of its own.
        makeHideIfWindow();
    
        for (int i = 0; i < ui.tabs->children(); ++i) ui.tabs->child(i)->selection_color(29);
        // Removing takes the tab out of the group without destroying it, so fillScriptTab can add
        // the same tab again later.
        ui.tabs->remove(ui.scriptTab);
    
        // The close box does the same as Cancel. FLTK's default would merely hide the window and
        // leave the editors and the apply button pointer behind.
        ui.window->callback(call<&IndicatorWindow::onWindowClose>, this);
        ui.style->callback(call<&IndicatorWindow::onStyle>, this);
        // These five pass the field to be enabled as user data, not the window, because
        // onToggleInput needs nothing else.
        ui.overrideName->callback(onToggleInput, ui.nameInput);
        ui.overrideUnits->callback(onToggleInput, ui.unitsInput);
        ui.inState->callback(onToggleInput, ui.stateName);
        ui.filtering->callback(onToggleInput, ui.smoothing);
        ui.multiplier->callback(onToggleInput, ui.multiplierValue);
        ui.alertList->callback(call<&IndicatorWindow::onAlertList>, this);
        ui.alertAdd->callback(call<&IndicatorWindow::onAlertAdd>, this);
        ui.alertDelete->callback(call<&IndicatorWindow::onAlertDelete>, this);
        ui.alertEdit->callback(call<&IndicatorWindow::onAlertEdit>, this);
        ui.alertUp->callback(call<&IndicatorWindow::onAlertUp>, this);
        ui.alertDown->callback(call<&IndicatorWindow::onAlertDown>, this);
        ui.hideIfList->callback(call<&IndicatorWindow::onHideIfList>, this);
        ui.hideAdd->callback(call<&IndicatorWindow::onHideAdd>, this);
        ui.hideDelete->callback(call<&IndicatorWindow::onHideDelete>, this);
        ui.hideEdit->callback(call<&IndicatorWindow::onHideEdit>, this);
        ui.ok->callback(call<&IndicatorWindow::onOk>, this);
        ui.cancel->callback(call<&IndicatorWindow::onCancel>, this);
        ui.apply->callback(call<&IndicatorWindow::onApply>, this);
        ui.apply->shortcut(FL_CTRL + 's');
        // Must be the character that alertLine puts between its columns; the hide-if list below
        // relies on the same one from hideIfLine.
        ui.alertList->column_char('\t');
        ui.alertList->column_widths(alertColumns);
        ui.hideIfList->column_char('\t');
        ui.hideIfList->column_widths(hideIfColumns);
    
        ui.hideWindow->callback(call<&IndicatorWindow::onHideWindowClose>, this);
        ui.hideOperator->callback(call<&IndicatorWindow::onHideOperator>, this);
        ui.hideRange->callback(call<&IndicatorWindow::onHideRange>, this);
        ui.hideOk->callback(call<&IndicatorWindow::onHideOk>, this);
        ui.hideCancel->callback(call<&IndicatorWindow::onHideCancel>, this);
    
        setPngIcon(ui.alertUp, "up");
        setPngIcon(ui.alertDown, "down");
    }

    // The groups whose controls are tracked for changes. readControls takes the marks of the same
    // seven, so a new group has to be added there as well, and the count of 7 adjusted in the
    // constructor.
    Fl_Group* const* controlGroups() {
        // Static, so the returned array outlives the call; it is filled again on each one.
        static Fl_Group* groups[7];
        groups[0] = ui.generalGroup;
        groups[1] = ui.alertGroup;
        groups[2] = ui.namesGroup;
        groups[3] = ui.visibilityGroup;
        groups[4] = ui.colorGroup;
        groups[5] = ui.stateGroup;
        groups[6] = ui.filterGroup;
        return groups;
    }

    void fillScriptTab(const Indicator& k) {
        // Destroys the option controls of the indicator shown before. The pointers in
        // optionWidgets are dead from here until that list is cleared.
        ui.scriptArea->clear();
        ui.scriptArea->scroll_to(0, 0);
        ui.optionWidgets.clear();
        const bool hasOptions = k.options && !k.options->scriptOptions.empty();
        if (!hasOptions) {
            // The tab is deselected before it is removed, so that the tabs are not left showing a
            // group that is gone.
            if (ui.tabs->value() == ui.scriptTab) ui.tabs->value(ui.generalTab);
            // find() returns the number of children for a widget that is not among them, so this
            // removes the tab when it is there, and the test further down adds it when it is not.
            if (ui.tabs->find(ui.scriptTab) < ui.tabs->children()) ui.tabs->remove(ui.scriptTab);
            return;
        }
        if (ui.tabs->find(ui.scriptTab) >= ui.tabs->children()) ui.tabs->add(ui.scriptTab);
        // Opens the area so that the rows built next become its children.
        ui.scriptArea->begin();
        int x = 5, y = 25;
        buildScriptOptionRows(ui.scriptArea, *k.options, k.options->layout, x, y, ui.optionWidgets);
        ui.scriptArea->end();
        // The callback is attached after the rows are built, so creating them cannot mark anything
        // as changed.
        for (Fl_Widget* w : ui.optionWidgets) w->callback(markWidgetChanged);
    }

    // The draft of indicator `id` from the set, into the controls; false when
    // the set lacks it.
    bool fill(uint32_t id) {
        const auto it = readIndicatorSet().liveIndicators.find(id);
        if (it == readIndicatorSet().liveIndicators.end()) {
            logPrintf("ERROR: Indic Window: Indicator %u is not registered\n", id);
            return false;
        }
        id_ = id;
        // A full copy: later changes in the set do not show up in the open window, and edits here
        // do not reach the set.
        draft_ = it->second;
        alerts_.clear();
        // The sound part starts empty, which means that no new sound is chosen and the range keeps
        // its sound_id.
        for (const Indicator::Range& r : draft_.alert_ranges) alerts_.push_back(AlertDraft{r, {}});
        // Leaves alerts_ as the one place that holds the ranges while the window is open.
        draft_.alert_ranges.clear();
        listsChanged_ = false;
        const Indicator& k = draft_;
        // The tab stays as it was when the same indicator is opened again.
        if (!ui.filledOnce || id != ui.lastShownId) ui.tabs->value(ui.generalTab);
        ui.filledOnce = true;
        ui.lastShownId = id;
    
        ui.showInOsd->value(k.in_osd ? 1 : 0);
        ui.inLog->value(k.in_log ? 1 : 0);
        // The check is not stored by itself: a non-empty state name means that it is on. The
        // callback run next enables or disables the name field to match.
        ui.inState->value(k.state_name.empty() ? 0 : 1);
        ui.inState->do_callback();
        ui.stateName->value(k.state_name.substr(0, 64).c_str());
        ui.filtering->value(k.value_filtering == 1 ? 1 : 0);
        ui.filtering->do_callback();
        ui.smoothing->value(printG(k.value_filter_alpha).c_str());
        ui.absolute->value(k.abs_value ? 1 : 0);
        ui.multiplierValue->value(printG(k.value_mul).c_str());
        ui.multiplier->value(k.value_mul_enabled ? 1 : 0);
        ui.multiplier->do_callback();
    
        // A precision of -1 (integer text) shows as 0.
        setSpinner(ui.precision, 0, 5, std::clamp(k.precision, 0, 5));
        // Precision applies to indicators that round; for the others the field is disabled and
        // readControls leaves the stored value alone.
        enableIf(ui.precision, k.rounding != 0);
        enableIf(ui.precisionLabel, k.rounding != 0);
        // A stored value of 150 is shown as 99, the upper end of the spinner.
        setSpinner(ui.condition, 0, 99, std::min<uint32_t>(k.value_perc_cond, 99));
        // Has to come before the style callback below, which disables the condition when this
        // choice is inactive.
        enableIf(ui.style, k.multi_value != 0);
        enableIf(ui.styleLabel, k.multi_value != 0);
        // The choice has eight items, 0 to 7; a larger stored type selects the last one.
        ui.style->value(std::min<int>(static_cast<int>(k.multiple_value_type), 7));
        ui.style->do_callback();
        setSpinner(ui.delay, 0, 99, std::min<uint32_t>(k.alert_delay, 99));
    
        ui.alertList->clear();
        for (const AlertDraft& a : alerts_) ui.alertList->add(alertLine(a.range).c_str());
    
        const int osdType = settings().osd_type;
        ui.overrideName->value(k.has_osd_name ? 1 : 0);
        ui.overrideName->do_callback();
        // Without an override the field shows the name the overlay uses anyway, so a user who
        // checks the box starts from that text.
        ui.nameInput->value((k.has_osd_name ? k.osd_name : defaultOverlayName(k, id, osdType)).c_str());
        // With units code 0 and no custom definition there are no units to replace, so the check
        // is disabled.
        enableIf(ui.overrideUnits, k.units != 0 || k.custom);
        ui.overrideUnits->value(k.has_osd_units ? 1 : 0);
        ui.overrideUnits->do_callback();
        ui.unitsInput->value((k.has_osd_units ? k.osd_units : defaultOverlayUnits(k, id, osdType)).c_str());
    
        ui.hideUnavailable->value(k.hide_if_unavailable ? 1 : 0);
        ui.multiOperator->value(k.hide_if_multi_cond_operator ? 1 : 0);
        ui.hideIfList->clear();
        for (const Indicator::HideIf& c : k.hide_if) ui.hideIfList->add(hideIfLine(c).c_str());
        ui.hideIfList->redraw();
    
        // Filled again on each opening, from the colors in the settings at that moment; the stored
        // color numbers are positions in this list, so they are selected afterwards.
        for (Fl_Choice* c : {ui.nameColor, ui.valueColor, ui.unitsColor}) fillColorChoice(c, settings().colors);
        ui.nameColor->value(static_cast<int>(k.name_color));
        ui.valueColor->value(static_cast<int>(k.value_color));
        ui.unitsColor->value(static_cast<int>(k.units_color));
    
        fillScriptTab(k);
    
        // Names this window's button as the current Apply button, until onWindowClose resets the
        // pointer.
        currentApplyButton = ui.apply;
        // Nothing differs from the set yet. List edits enable the button again through
        // listChanged.
        ui.apply->deactivate();
        // The window takes a copy of the title, so it does not depend on the locale table keeping
        // that string.
        ui.window->copy_label(indicatorDisplayName(id).c_str());
        return true;
    }

    bool readControls();
    void commitDraft();
};

// The controls into the draft; true when a control group was marked changed.
bool IndicatorWindow::readControls() {
    Indicator& k = draft_;
    bool marked = false;
    // Goes through each group's marks even when an earlier group already had one, so no mark is
    // left behind for the next Apply.
    auto takeMarks = [&marked](Fl_Group* g) {
        if (takeChangeMarks(g)) marked = true;
    };
    // Read before the marks of its group are taken; afterwards the spinner's own mark could no
    // longer be relied on.
    const bool precisionChanged = ui.precision->argument() == 1;
    takeMarks(ui.generalGroup);
    takeMarks(ui.alertGroup);
    k.in_log = ui.inLog->value() ? 1 : 0;
    k.abs_value = ui.absolute->value() ? 1 : 0;

    takeMarks(ui.stateGroup);
    // An unchecked box clears the name, since an empty name is what switches the state entry off.
    // With the box checked, the field is written back to show the name as setStateName stored it.
    if (ui.inState->value()) {
        k.setStateName(ui.stateName->value());
        ui.stateName->value(k.state_name.c_str());
    } else if (!k.state_name.empty()) {
        k.setStateName(std::string());
        ui.stateName->value("");
    }

    takeMarks(ui.filterGroup);
    // Text that is not a number reads as 0. The field is then rewritten with the value the
    // indicator holds after the call.
    k.setFiltering(ui.filtering->value() != 0, static_cast<float>(std::strtod(ui.smoothing->value(), nullptr)));
    ui.smoothing->value(printG(k.value_filter_alpha).c_str());

    // Switched off, the factor is reset to 1 and not kept. The field goes on showing the typed
    // number until the next fill.
    if (ui.multiplier->value())
        k.setMultiplier(static_cast<float>(std::strtod(ui.multiplierValue->value(), nullptr)), true);
    else
        k.setMultiplier(1.0f, false);

    // Only a rounding indicator takes a precision, and only when the user
    // changed it: an integer indicator keeps its -1.
    if (k.rounding && precisionChanged)
        k.setPrecision(static_cast<unsigned>(std::clamp(static_cast<int>(ui.precision->value()), 0, 5)));
    // Without multiple values both controls are disabled and the stored values are kept. The style
    // is limited to 0 and up because value() is -1 when nothing is selected.
    if (k.multi_value) {
        k.multiple_value_type = static_cast<uint32_t>(std::max(ui.style->value(), 0));
        k.value_perc_cond = static_cast<uint32_t>(std::clamp(static_cast<int>(ui.condition->value()), 0, 99));
    }
    // Limited to what a uint8_t can hold before the cast; the spinner itself is set to 0..99.
    k.alert_delay = static_cast<uint8_t>(std::clamp(static_cast<int>(ui.delay->value()), 0, 255));

    takeMarks(ui.namesGroup);
    takeMarks(ui.visibilityGroup);
    takeMarks(ui.colorGroup);
    k.in_osd = ui.showInOsd->value() ? 1 : 0;
    // Without the override the stored text is empty, although the field may still show the default
    // name. The units below work in the same way.
    k.osd_name = ui.overrideName->value() ? ui.nameInput->value() : "";
    k.has_osd_name = ui.overrideName->value() ? 1 : 0;
    k.osd_units = ui.overrideUnits->value() ? ui.unitsInput->value() : "";
    k.has_osd_units = ui.overrideUnits->value() ? 1 : 0;
    k.hide_if_unavailable = ui.hideUnavailable->value() ? 1 : 0;
    k.hide_if_multi_cond_operator = ui.multiOperator->value() == 1 ? 1 : 0;
    // No selection, -1, is stored as color 0; otherwise the item number is the color number.
    k.name_color = static_cast<uint32_t>(std::max(ui.nameColor->value(), 0));
    k.units_color = static_cast<uint32_t>(std::max(ui.unitsColor->value(), 0));
    k.value_color = static_cast<uint32_t>(std::max(ui.valueColor->value(), 0));
    return marked;
}

// What the indicator window edits, from the draft into the set's record.
void takeEditedFields(const Indicator& from, Indicator& to) {
    // A field missing from this list keeps the value the set's record has at the moment of the
    // commit. So a new control needs its field here as well as in readControls and fill.
    to.in_log = from.in_log;
    to.abs_value = from.abs_value;
    to.state_name = from.state_name;
    to.state_name_indexed = from.state_name_indexed;
    // Goes through the setter, like the multiplier and the alert delay below, instead of assigning
    // the fields directly.
    to.setFiltering(from.value_filtering != 0, from.value_filter_alpha);
    to.setMultiplier(from.value_mul, from.value_mul_enabled != 0);
    // Precision, scale and step are copied together so that the three stay consistent with each
    // other.
    to.precision = from.precision;
    to.round_scale = from.round_scale;
    to.round_step = from.round_step;
    to.multiple_value_type = from.multiple_value_type;
    to.value_perc_cond = from.value_perc_cond;
    to.setAlertDelay(static_cast<uint8_t>(from.alert_delay));
    to.in_osd = from.in_osd;
    to.osd_name = from.osd_name;
    to.has_osd_name = from.has_osd_name;
    to.osd_units = from.osd_units;
    to.has_osd_units = from.has_osd_units;
    // The hide-if conditions are copied on each commit; the alert ranges are left to takeAlerts,
    // as they also involve the sound table.
    to.hide_if = from.hide_if;
    to.hide_if_unavailable = from.hide_if_unavailable;
    to.hide_if_multi_cond_operator = from.hide_if_multi_cond_operator;
    to.name_color = from.name_color;
    to.units_color = from.units_color;
    to.value_color = from.value_color;
}

// The drafted alert ranges into `k`: the sound table drops the sounds of the
// ranges gone or given another sound, then takes the sounds chosen.
void takeAlerts(const std::vector<AlertDraft>& alerts, Indicator& k) {
    // Sound ids that a drafted range still uses unchanged. Example: the old ranges have sounds 4
    // and 7, and the draft picks a new file for the second. Then kept is {4}, 7 is removed, and
    // the new file is added afterwards.
    std::vector<uint32_t> kept;
    for (const AlertDraft& a : alerts)
        if (!a.sound.chosen && a.range.sound_id != Sound::kNoSound) kept.push_back(a.range.sound_id);
    // Runs before any sound is added: if adding a file gave back an id already in use by an old
    // range, a later removal would drop the sound just chosen.
    for (const Indicator::Range& old : k.alert_ranges)
        if (old.sound_id != Sound::kNoSound && std::find(kept.begin(), kept.end(), old.sound_id) == kept.end())
            Sound::removeSound(old.sound_id);
    k.alert_ranges.clear();
    for (const AlertDraft& a : alerts) {
        Indicator::Range r = a.range;
        if (a.sound.chosen) {
            // A choice with an empty path means that the user picked "no sound".
            r.sound_id = a.sound.path.empty() ? Sound::kNoSound : Sound::addSound(a.sound.path);
            // Repeat count, interval and volume are set just for a newly chosen sound; a range
            // that keeps its sound is left as it was. A negative volume setting counts as 0.
            if (r.sound_id != Sound::kNoSound)
                Sound::prepareEntry(r.sound_id, a.sound.repeat, a.sound.interval,
                                    static_cast<uint32_t>(std::max(settings().alert_audio_volume, 0)));
        }
        // A range without a sound cannot ask for one to be played, whether none was chosen or
        // adding the file gave no id.
        if (r.sound_id == Sound::kNoSound) {
            r.play_sound = 0;
            r.queue_mode = 0;
        }
        k.alert_ranges.push_back(std::move(r));
    }
    Sound::setChanged();
}

// OK and Apply: the draft committed as one edit. Benchmark mode ends, with
// its note, only when the logged columns changed.
void IndicatorWindow::apply() {
    // First, so that readControls sees text that is still being typed.
    commitTypedInput();
    const bool marked = readControls();
    // Taken before the edit, to be compared with the order after it.
    const std::vector<uint32_t> loggedBefore = loggedIndicatorOrder();
    {
        // The edit lives in its own block, so it has ended before the order is read again and the
        // settings are saved.
        indicatorset::Edit edit;
        // Looked up afresh, as the indicator may have left the set since the window was filled. In
        // that case nothing is committed or saved.
        const auto it = edit.set().liveIndicators.find(id_);
        if (it == edit.set().liveIndicators.end()) {
            logPrintf("ERROR: Indic Window: Indicator %u is not registered\n", id_);
            return;
        }
        Indicator& k = it->second;
        // Has to be compared before takeEditedFields overwrites the old name.
        const bool stateChanged = k.state_name != draft_.state_name;
        takeEditedFields(draft_, k);
        // With untouched lists the ranges and the sound table are left exactly as they are.
        if (listsChanged_) takeAlerts(alerts_, k);
        // Script options have no copy in the draft; they go from their controls straight into the
        // record.
        writeScriptOptions(k, ui.optionWidgets);
        if (stateChanged) rebuildIndicatorOrder();
        // The draft goes on from what was committed (the sounds now have ids).
        alerts_.clear();
        // The sound part is emptied again. If it stayed marked as chosen, the next Apply with a
        // list change would add the same file to the sound table once more.
        for (const Indicator::Range& r : k.alert_ranges) alerts_.push_back(AlertDraft{r, {}});
    }
    // A changed set or order of logged indicators takes the stronger call. Other edits, whether
    // marked controls or list changes, go through markSettingsModified, and without edits neither
    // is called.
    if (loggedIndicatorOrder() != loggedBefore)
        setSettingsModified();
    else if (marked || listsChanged_)
        markSettingsModified();
    // Reset after both uses above, so that the next Apply starts without list changes.
    listsChanged_ = false;
    // The main window shows the profile name again, now flagged as modified.
    if (settings().modified) MainWindow::setProfileName(settings().profile_name, true);
    CFG::save();
    // The controls and the set agree again, so there is nothing left to apply.
    ui.apply->deactivate();
}

void IndicatorWindow::updateTexts() {
        // One id per widget serves two tables, the labels and the hints. A control and the box
        // beside it share an id, so the hint is available on both.
        const WidgetTextTable table = makeWidgetTextTable({
            {ui.generalTab, 2},      {ui.precisionLabel, 22}, {ui.precision, 22},       {ui.multiplier, 21},
            {ui.styleLabel, 24},     {ui.style, 24},          {ui.conditionLabel, 25},  {ui.condition, 25},
            {ui.inLog, 5},           {ui.absolute, 44},       {ui.alertGroup, 27},      {ui.alertList, 30},
            {ui.alertAdd, 33},       {ui.alertDelete, 34},    {ui.alertEdit, 35},       {ui.delayLabel, 28},
            {ui.delay, 28},          {ui.osdTab, 6},          {ui.overrideName, 7},     {ui.nameInput, 7},
            {ui.overrideUnits, 9},   {ui.unitsInput, 9},      {ui.visibilityGroup, 47}, {ui.showInOsd, 1},
            {ui.hideUnavailable, 11}, {ui.hideIfList, 12},    {ui.hideAdd, 33},         {ui.hideDelete, 34},
            {ui.hideEdit, 35},       {ui.operatorLabel, 18},  {ui.multiOperator, 18},   {ui.colorGroup, 4},
            {ui.nameColorLabel, 39}, {ui.valueColorLabel, 40}, {ui.unitsColorLabel, 41}, {ui.advancedTab, 42},
            {ui.inState, 43},        {ui.filtering, 45},      {ui.smoothing, 46},       {ui.ok, 48},
            {ui.cancel, 49},         {ui.apply, 50},          {ui.hideRange, 17},       {ui.hideOk, 48},
            {ui.hideCancel, 49},
        });
        applyLabels(table, Locale::text(Locale::SecIndicatorSettingsWindow));
        applyTooltips(table, Locale::text(Locale::SecIndicatorSettingsWindowHints));
    
        const TextTable& styles = Locale::text(Locale::SecIndicatorMultiValueStyle);
        // Clearing the choice loses its selection, so the item number is saved and set again after
        // the refill. It is -1 on the first run, when there is nothing to restore.
        const int style = ui.style->value();
        ui.style->clear();
        // Added in the order of the style codes, because fill and readControls use the item number
        // as multiple_value_type.
        for (uint32_t i = 0; i < 8; ++i) {
            auto it = styles.find(i);
            ui.style->add(escapeMenuLabel(it == styles.end() ? std::string() : it->second).c_str(), 0, nullptr, nullptr,
                          0);
        }
        if (style >= 0) ui.style->value(style);
        const TextTable& alertTexts = Locale::text(Locale::SecIndicatorAlertSettingsWindow);
        const int op = ui.multiOperator->value();
        // Item 1 sets hide_if_multi_cond_operator and item 0 clears it, so the order of the two
        // texts matters.
        ui.multiOperator->clear();
        ui.multiOperator->add(escapeMenuLabel(alertTexts.at(42)).c_str(), 0, nullptr, nullptr, 0);
        ui.multiOperator->add(escapeMenuLabel(alertTexts.at(43)).c_str(), 0, nullptr, nullptr, 0);
        if (op >= 0) ui.multiOperator->value(op);
        // label() keeps the pointer and not a copy, so the title refers to the string inside the
        // locale table and has to be set again when the texts are replaced.
        ui.hideWindow->label(Locale::text(Locale::SecIndicatorSettingsWindow).at(12).c_str());
        ui.window->redraw();
    // The alert editor has its own widgets and texts, and this is the place where it is kept in
    // the same language.
    alertWindow_.updateTexts();
}

// Made by the first show; lives as long as the program.
IndicatorWindow* theWindow(bool make = false) {
    static IndicatorWindow* window = nullptr;
    // Just show() passes true. The other entry points see null before the first show, and so never
    // build the window merely to hide it or translate it.
    if (!window && make) window = new IndicatorWindow();
    return window;
}

}  // namespace

// Must run before the other functions have any effect, since it creates the window.
void IndicatorSettingsWindow::show(uint32_t id) { theWindow(true)->show(id); }

void IndicatorSettingsWindow::hide() {
    if (IndicatorWindow* w = theWindow()) w->hide();
}

// Nothing is lost when the window does not exist yet: its constructor loads the texts that are
// current then.
void IndicatorSettingsWindow::updateTexts() {
    if (IndicatorWindow* w = theWindow()) w->updateTexts();
}

// Commits the draft and leaves the window open, like its Apply button.
void IndicatorSettingsWindow::apply() {
    if (IndicatorWindow* w = theWindow()) w->apply();
}

// Null before the first show. Afterwards the same pointer is returned for the rest of the run,
// whether the window is visible or not.
Fl_Window* IndicatorSettingsWindow::window() { return theWindow() ? theWindow()->window() : nullptr; }

// Works on the ranges now in the draft, so show() has to fill the window first; an index without a
// range is ignored.
void IndicatorSettingsWindow::openAlert(int index) {
    if (IndicatorWindow* w = theWindow()) w->openAlert(index);
}

// The alert window is a member of the settings window, so the pointer stays valid once that has
// been made.
AlertWindow* IndicatorSettingsWindow::alertWindow() { return theWindow() ? &theWindow()->alertWindow() : nullptr; }
