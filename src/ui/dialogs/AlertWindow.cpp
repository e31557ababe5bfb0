/*
 * Edits one alert range of an indicator in a modal FLTK dialog, with a second window for the
 * conditions on other indicators that the range depends on. open() copies the caller's draft,
 * fill() turns it into widget states, and ok() reads the widgets back and passes the draft to the
 * caller's callback; closing without OK drops that callback uncalled. Dependency edits go into the
 * draft at once and are mirrored in the browser, so vector and rows must keep the same order.
 * Setting a value from code does not run a widget's callback, so fill() calls the toggle handlers
 * itself.
 */
#include "ui/dialogs/AlertWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Spinner.H>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "core/Log.h"
#include "indicators/IndicatorRegistry.h"
#include "indicators/IndicatorSet.h"
#include "locale/Locale.h"
#include "settings/Settings.h"
#include "sound/Sound.h"
#include "ui/FileDialog.h"
#include "ui/UiHelpers.h"
#include "ui/dialogs/ColorMenu.h"
#include "ui/dialogs/IndicatorDialogs.h"
#include "ui/Widgets.h"

namespace {

// Widths of the first two columns, ended by the 0; the third column takes the rest. FLTK keeps the
// pointer and does not copy the array, so it has to outlive the browser.
const int depColumns[] = {20, 110, 0};

// The item position is the stored operator: 0 is "=", 1 is "<" and 2 is ">". Both operator choices
// use this array directly, so it must outlive them and keep its null-label terminator.
const Fl_Menu_Item operatorItems[] = {
    {"=", 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    {"<", 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    {">", 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
};

// Builds one browser row as operator, values and indicator name, split by tabs to match the column
// character set in make(). The row is plain text and does not follow later changes to the
// dependency, so an edit has to build it again.
std::string dependencyLine(const Indicator::RangeDep& d) {
    return std::string(conditionOperatorText(d.op, d.between)) + "\t" +
           conditionValuesText(d.op, d.value1, d.value2, d.between) +
           "\t" + indicatorDisplayName(d.dep_id);
}

void enableIf(Fl_Widget* w, bool on) {
    if (on)
        w->activate();
    else
        w->deactivate();
}

// Range and Repeat: their user data is the field they switch.
void onToggleField(Fl_Widget* w, void*) {
    // Reads the user data from the widget instead of the second parameter, so the handler also
    // works when called by hand with nullptr.
    if (auto* field = static_cast<Fl_Widget*>(w->user_data()))
        enableIf(field, static_cast<Fl_Check_Button*>(w)->value() != 0);
}

Fl_Spinner* spinner(int x, int y, int w, int h) {
    auto* s = new Fl_Spinner(x, y, w, h);
    s->type(FL_INT_INPUT);
    s->labeltype(FL_NO_LABEL);
    return s;
}

}  // namespace

// The widgets and the editing state behind the public class. Widget callbacks hold this object's
// address, so it must not be moved or copied; the owner keeps it behind a pointer.
struct AlertWindow::Parts {
    struct Widgets {
        Fl_Double_Window* window = nullptr;
        Fl_Group* conditionFrame = nullptr;
        Fl_Box* ifLabel = nullptr;
        Fl_Choice* op = nullptr;
        Fl_Input* first = nullptr;
        Fl_Check_Button* range = nullptr;
        Fl_Input* second = nullptr;
        Fl_Box* indexLabel = nullptr;
        Fl_Choice* valueIndex = nullptr;
        Fl_Box* depsLabel = nullptr;
        DoubleClickBrowser* deps = nullptr;
        Fl_Button* depAdd = nullptr;
        Fl_Button* depDelete = nullptr;
        Fl_Button* depUp = nullptr;
        Fl_Button* depDown = nullptr;
        Fl_Button* depEdit = nullptr;
        Fl_Box* depOperatorLabel = nullptr;
        Fl_Choice* depOperator = nullptr;
        Fl_Group* colorGroup = nullptr;
        Fl_Box* nameLabel = nullptr;
        Fl_Box* valueLabel = nullptr;
        Fl_Box* unitsLabel = nullptr;
        Fl_Choice* nameColor = nullptr;
        Fl_Choice* valueColor = nullptr;
        Fl_Choice* unitsColor = nullptr;
        Fl_Box* blinkLabel = nullptr;
        Fl_Spinner* blink = nullptr;
        Fl_Check_Button* blinkName = nullptr;
        Fl_Check_Button* blinkValue = nullptr;
        Fl_Check_Button* blinkUnits = nullptr;
        Fl_Group* soundFrame = nullptr;
        Fl_Check_Button* play = nullptr;
        Fl_Group* soundGroup = nullptr;
        Fl_Choice* sound = nullptr;
        Fl_Button* file = nullptr;
        Fl_Check_Button* repeat = nullptr;
        Fl_Spinner* interval = nullptr;
        Fl_Check_Button* inQueue = nullptr;
        Fl_Choice* priority = nullptr;
        Fl_Button* ok = nullptr;
        Fl_Button* cancel = nullptr;

        Fl_Double_Window* depWindow = nullptr;
        Fl_Choice* depIndicator = nullptr;
        Fl_Choice* depOp = nullptr;
        Fl_Input* depFirst = nullptr;
        Fl_Input* depSecond = nullptr;
        Fl_Check_Button* depRange = nullptr;
        Fl_Button* depOk = nullptr;
        Fl_Button* depCancel = nullptr;

        WindowGeometry geometry;
        WindowGeometry depGeometry;
        // A new dependency is being added; the one being edited otherwise.
        bool depAddMode = false;
        // Zero-based position in draft.range.deps, whereas browser rows count from 1. It is taken
        // when the editor opens, so OK writes to that entry whatever is selected by then. Add mode
        // ignores it.
        int depIndex = -1;
        // The sound list as the sound choice shows it, item by item.
        std::vector<std::string> soundPaths;
        // The indicator of each item of the dependency's indicator choice.
        std::vector<uint32_t> sourceIds;
    };
    Widgets ui;

    // What is edited: the range, its place in the indicator window's list
    // (-1: a new one) and the indicator it belongs to.
    AlertDraft draft;
    int index = -1;
    // Passed to fillIndicatorChoice when the dependency's indicator choice is filled.
    uint32_t ownId = 0;
    Done done;

    // Adapts a member function without arguments to the FLTK callback signature. The user data
    // must be the Parts object, as make() registers it.
    template <void (Parts::*F)()>
    static void call(Fl_Widget*, void* self) {
        (static_cast<Parts*>(self)->*F)();
    }

    Parts() { make(); }

    // Deactivating the group disables everything in it, while each child keeps its own state. The
    // interval field therefore stays off after sound is switched on again if Repeat is not ticked.
    void onPlay() { enableIf(ui.soundGroup, ui.play->value() != 0); }

    // Ticking selects the second priority item, replacing any earlier choice. A stored priority
    // must therefore be set after this call, as fill() does.
    void onInQueue() {
        if (ui.inQueue->value()) {
            ui.priority->activate();
            ui.priority->value(1);
        } else {
            ui.priority->deactivate();
        }
    }

    // Shows the whole path as a tooltip, since a long one may not fit the field. The text is
    // copied because the item's label is freed when the choice is refilled; with nothing selected
    // the tooltip is removed.
    void onSound() {
        const Fl_Menu_Item* item = ui.sound->mvalue();
        ui.sound->copy_tooltip(item && item->label() ? item->label() : nullptr);
    }

    // Refills the sound choice from the sound list and selects `path`.
    void fillSounds(const std::string& path) {
        ui.sound->clear();
        ui.soundPaths.clear();
        int pick = -1;
        for (const std::string& p : Sound::getSoundPaths()) {
            // The size before the push is the index this path is about to get, in the vector and
            // in the choice alike.
            if (p == path) pick = static_cast<int>(ui.soundPaths.size());
            ui.soundPaths.push_back(p);
            // An unescaped '/' would make FLTK build submenus from the path, and the item numbers
            // would no longer match soundPaths.
            ui.sound->add(escapeMenuLabel(p).c_str(), 0, nullptr, nullptr, 0);
        }
        // A path that is not in the list leaves the choice without a selection, and ok() then
        // stores no sound.
        if (pick >= 0) ui.sound->value(pick);
        onSound();
    }

    // Registers the picked file just long enough to get its entry and list it. The draft holds a
    // path and not an id, so the id taken here is given back at the end.
    void onFile() {
        FileDialog dialog = makeFileDialog(0, Locale::text(Locale::SecMainWindow).at(60),
                                           "Sounds\t*.mp3;*.ogg;*.wav\nMP3\t*.mp3\nOGG\t*.ogg\nWAV\t*.wav",
                                           baseDir + "/Sounds");
        if (runFileDialog(dialog) != 0) return;
        const uint32_t id = Sound::addSoundFile(dialog.path);
        if (id == Sound::kNoSound) return;
        const Sound::EntryInfo entry = Sound::entryInfo(id);
        // Selects the path as the entry spells it, because fillSounds() compares the text exactly.
        if (entry.exists) fillSounds(entry.path);
        Sound::removeSound(id);
    }

    // Cancel and the close box: the draft is dropped.
    void onWindowClose() {
        // The position is kept for the next showDialog() call.
        ui.geometry.x = ui.window->x();
        ui.geometry.y = ui.window->y();
        ui.depWindow->hide();
        ui.window->hide();
        // Releases whatever the callback has captured. ok() has to move it out before it closes
        // the window, or nothing would be handed back.
        done = nullptr;
    }

    void onOk() { ok(); }

    void onCancel() { onWindowClose(); }

    // --- dependency list and editor

    void onDepWindowClose() {
        // Back to edit mode, so that the next Edit or double click opens the selected row and does
        // not add a new one.
        ui.depAddMode = false;
        ui.depIndex = -1;
        ui.deps->deselect();
        ui.depWindow->hide();
    }

    // Serves both adding and editing; depAddMode must be set before the call. Editing without a
    // valid selected row does nothing. The editor works on a copy, so the draft stays as it is
    // until onDepOk().
    void openDependencyEditor() {
        const int row = ui.deps->value() - 1;
        Indicator::RangeDep d;
        // A new dependency starts with "<", item 1 of operatorItems.
        d.op = 1;
        const std::vector<Indicator::RangeDep>& deps = draft.range.deps;
        if (!ui.depAddMode) {
            if (row < 0 || static_cast<size_t>(row) >= deps.size()) return;
            d = deps[static_cast<size_t>(row)];
        }
        ui.depIndex = row;
        ui.depIndicator->clear();
        ui.depOp->value(std::min<int>(d.op, 2));
        showConditionValue(ui.depFirst, d.value1);
        showConditionValue(ui.depSecond, d.value2);
        ui.depRange->value(d.between ? 1 : 0);
        // Brings the second value field in line with the check box just set from code.
        onToggleField(ui.depRange, nullptr);
        // Fills sourceIds along with the choice, so that an item number can be turned back into an
        // indicator id. A new dependency passes 0, the id that ok() treats as no indicator.
        fillIndicatorChoice(ui.depIndicator, ui.sourceIds, 0, ownId, ui.depAddMode ? 0 : d.dep_id);
        showDialog(ui.depWindow, ui.depGeometry, ui.window);
    }

    void onDepAdd() {
        // The limit is checked before the editor opens; onDepOk() adds without checking again.
        if (draft.range.deps.size() >= kMaxIndicatorConditions) return;
        ui.depAddMode = true;
        openDependencyEditor();
    }

    void onDepEdit() { openDependencyEditor(); }

    void onDepList() {
        if (ui.deps->doubleClicked()) openDependencyEditor();
    }

    // Rows count from 1 and 0 means no selection, so row 3 is deps[2]. The entry and its row are
    // removed together to keep both lists in step.
    void onDepDelete() {
        const int row = ui.deps->value();
        std::vector<Indicator::RangeDep>& deps = draft.range.deps;
        if (row <= 0 || static_cast<size_t>(row) > deps.size()) return;
        deps.erase(deps.begin() + (row - 1));
        ui.deps->remove(row);
    }

    // Takes two browser rows, counted from 1, and swaps them in the draft and in the list. Moving
    // row 3 up gives from 3 and to 2, which swaps deps[2] with deps[1]. Rows outside the list
    // change nothing.
    void moveDependency(int from, int to) {
        std::vector<Indicator::RangeDep>& deps = draft.range.deps;
        if (from < 1 || to < 1 || static_cast<size_t>(std::max(from, to)) > deps.size()) return;
        std::swap(deps[static_cast<size_t>(from - 1)], deps[static_cast<size_t>(to - 1)]);
        ui.deps->swap(from, to);
        // The selection follows the moved entry, so repeated clicks carry it further.
        ui.deps->select(to);
    }

    void onDepUp() {
        const int row = ui.deps->value();
        if (row > 1) moveDependency(row, row - 1);
    }

    void onDepDown() {
        const int row = ui.deps->value();
        // The last row has nothing below it to swap with.
        if (row > 0 && row < ui.deps->size()) moveDependency(row, row + 1);
    }

    // Writes the editor's fields to a new or existing dependency, in the draft and in the browser.
    // If no indicator is selected nothing is stored, but the editor closes all the same.
    void onDepOk() {
        commitTypedInput();
        std::vector<Indicator::RangeDep>& deps = draft.range.deps;
        if (ui.depAddMode || (ui.depIndex >= 0 && static_cast<size_t>(ui.depIndex) < deps.size())) {
            Indicator::RangeDep d;
            d.op = 1;
            // Starts from the stored entry, so a field that the editor does not show keeps its
            // value.
            if (!ui.depAddMode) d = deps[static_cast<size_t>(ui.depIndex)];
            d.op = static_cast<uint8_t>(std::max(ui.depOp->value(), 0));
            d.between = ui.depRange->value() ? 1 : 0;
            d.value1 = conditionValue(ui.depFirst);
            // Without a range the second value is stored as 0, whatever the disabled field still
            // contains.
            d.value2 = d.between ? conditionValue(ui.depSecond) : 0.0f;
            const int item = ui.depIndicator->value();
            if (item >= 0 && static_cast<size_t>(item) < ui.sourceIds.size()) {
                d.dep_id = ui.sourceIds[static_cast<size_t>(item)];
                const std::string line = dependencyLine(d);
                if (ui.depAddMode) {
                    ui.deps->add(line.c_str());
                    deps.push_back(d);
                } else {
                    // Browser rows count from 1, so entry 0 is row 1.
                    ui.deps->text(ui.depIndex + 1, line.c_str());
                    deps[static_cast<size_t>(ui.depIndex)] = d;
                }
                ui.deps->redraw();
            }
        }
        onDepWindowClose();
    }

    void onDepCancel() { onDepWindowClose(); }

    // --- building

    void makeDependencyWindow() {
        // Sets the ui.dep pointers, which make() uses right afterwards to register the callbacks.
        makeConditionWindow("Dep", {ui.depWindow, ui.depIndicator, ui.depOp, ui.depFirst, ui.depSecond, ui.depRange,
                                    ui.depOk, ui.depCancel});
    }

    // Builds both windows once, without texts in the current language and without data. FLTK adds
    // each new widget to the group that is open, so the order of the constructors and end() calls
    // decides who contains whom.
    void make() {
        ui.window = new Fl_Double_Window(390, 580, "Indicator");
        ui.window->set_modal();
        ui.conditionFrame = framedGroup(5, 5, 380, 265);
        ui.ifLabel = labelBox(10, 10, 180, 25, "IF Value");
        ui.op = new Fl_Choice(200, 10, 50, 25);
        ui.first = new Fl_Input(260, 10, 120, 25);
        ui.range = new Fl_Check_Button(156, 38, 100, 25, "Range");
        ui.second = new Fl_Input(260, 38, 120, 25);
        ui.indexLabel = labelBox(10, 70, 240, 25, "Condition for");
        ui.valueIndex = new Fl_Choice(260, 70, 120, 25);
        ui.valueIndex->labeltype(FL_NO_LABEL);
        ui.depsLabel = labelBox(10, 95, 240, 25, "AND depends on");
        ui.deps = new DoubleClickBrowser(10, 120, 280, 115);
        ui.depAdd = new Fl_Button(295, 120, 85, 25, "Add");
        ui.depDelete = new Fl_Button(295, 150, 85, 25, "Delete");
        ui.depUp = new Fl_Button(295, 180, 40, 25, "UP");
        ui.depDown = new Fl_Button(340, 180, 40, 25, "DW");
        ui.depEdit = new Fl_Button(295, 210, 85, 25, "Edit");
        ui.depOperatorLabel = labelBox(10, 240, 200, 25, "Multi-dep Operator");
        ui.depOperator = new Fl_Choice(220, 240, 70, 25);
        ui.depOperator->labeltype(FL_NO_LABEL);
        ui.conditionFrame->end();
        ui.colorGroup = framedGroup(5, 295, 380, 115, "Color");
        ui.nameLabel = labelBox(10, 300, 122, 20, "Name");
        ui.valueLabel = labelBox(135, 300, 122, 20, "Value");
        ui.unitsLabel = labelBox(259, 300, 122, 20, "Units");
        ui.nameColor = new Fl_Choice(12, 320, 120, 25);
        ui.valueColor = new Fl_Choice(137, 320, 120, 25);
        ui.unitsColor = new Fl_Choice(261, 320, 120, 25);
        ui.blinkLabel = labelBox(10, 360, 240, 25, "Blink interval");
        ui.blink = spinner(259, 360, 120, 25);
        ui.blinkName = new Fl_Check_Button(30, 385, 100, 25, "Name");
        ui.blinkValue = new Fl_Check_Button(144, 385, 100, 25, "Value");
        ui.blinkUnits = new Fl_Check_Button(259, 385, 100, 25, "Units");
        ui.colorGroup->end();
        ui.soundFrame = framedGroup(5, 420, 380, 125);
        ui.play = new Fl_Check_Button(10, 425, 250, 25, "Play Sound");
        // A group of its own inside the frame, so that onPlay() can disable the sound controls
        // without disabling the Play check box.
        ui.soundGroup = new Fl_Group(10, 450, 370, 90);
        ui.sound = new Fl_Choice(40, 450, 340, 25);
        ui.file = new Fl_Button(10, 450, 25, 25, "...");
        ui.repeat = new Fl_Check_Button(156, 480, 100, 25, "Repeat");
        ui.interval = spinner(260, 480, 120, 25);
        ui.inQueue = new Fl_Check_Button(10, 515, 210, 25, "In Queue");
        ui.priority = new Fl_Choice(224, 515, 156, 25, "Priority");
        ui.priority->labeltype(FL_NO_LABEL);
        ui.soundGroup->end();
        ui.soundFrame->end();
        ui.ok = new Fl_Button(103, 551, 90, 24, "OK");
        ui.cancel = new Fl_Button(203, 551, 85, 24, "Cancel");
        ui.window->end();
        // Comes after the main window's end(); while that window was still open, the new one would
        // become a child inside it.
        makeDependencyWindow();

        ui.window->callback(call<&Parts::onWindowClose>, this);
        // The user data is the field to switch and not this object, as onToggleField() expects.
        ui.range->callback(onToggleField, ui.second);
        ui.repeat->callback(onToggleField, ui.interval);
        ui.inQueue->callback(call<&Parts::onInQueue>, this);
        ui.sound->callback(call<&Parts::onSound>, this);
        ui.play->callback(call<&Parts::onPlay>, this);
        ui.file->callback(call<&Parts::onFile>, this);
        ui.deps->callback(call<&Parts::onDepList>, this);
        ui.depAdd->callback(call<&Parts::onDepAdd>, this);
        ui.depDelete->callback(call<&Parts::onDepDelete>, this);
        ui.depUp->callback(call<&Parts::onDepUp>, this);
        ui.depDown->callback(call<&Parts::onDepDown>, this);
        ui.depEdit->callback(call<&Parts::onDepEdit>, this);
        ui.ok->callback(call<&Parts::onOk>, this);
        ui.cancel->callback(call<&Parts::onCancel>, this);
        ui.deps->column_char('\t');
        ui.deps->column_widths(depColumns);
        ui.depWindow->callback(call<&Parts::onDepWindowClose>, this);
        ui.depRange->callback(onToggleField, ui.depSecond);
        ui.depOk->callback(call<&Parts::onDepOk>, this);
        ui.depCancel->callback(call<&Parts::onDepCancel>, this);

        ui.op->menu(operatorItems);
        ui.depOp->menu(operatorItems);
        // "Any" must stay item 0: updateTexts() replaces the text of that item, and fill() and
        // ok() rely on the numbers being shifted by one.
        ui.valueIndex->add("Any", 0, nullptr, nullptr, 0);
        for (const char* n : {"1", "2", "3", "4", "5", "6", "7", "8"}) ui.valueIndex->add(n, 0, nullptr, nullptr, 0);
        setPngIcon(ui.depUp, "up");
        setPngIcon(ui.depDown, "down");
    }

    // Shows draft.range in the widgets, so open() must set the draft first. Out-of-range stored
    // numbers are limited to what the widgets offer; multiValue only decides whether the value
    // index can be changed.
    void fill(bool multiValue) {
        const Indicator::Range& r = draft.range;
        ui.op->value(std::min<int>(r.op, 2));
        showConditionValue(ui.first, r.value1);
        showConditionValue(ui.second, r.value2);
        ui.range->value(r.between ? 1 : 0);
        onToggleField(ui.range, nullptr);
        // The stored index counts from 0 with -1 for "Any", so -1 selects item 0 and 2 selects
        // item 3, labelled "3".
        ui.valueIndex->value(std::clamp(r.value_index + 1, 0, 8));
        enableIf(ui.valueIndex, multiValue);
        enableIf(ui.indexLabel, multiValue);

        // Refilled on each opening so that the choices follow the current colour settings. This
        // has to come before the values are set, because they are positions in these lists.
        for (Fl_Choice* c : {ui.nameColor, ui.valueColor, ui.unitsColor}) fillColorChoice(c, settings().colors);
        ui.nameColor->value(r.name_color);
        ui.valueColor->value(r.value_color);
        ui.unitsColor->value(r.units_color);

        ui.blink->range(0, 32);
        ui.blink->step(1);
        ui.blink->value(std::min<int>(r.blink, 32));
        // Bit 0 is the name, bit 1 the value and bit 2 the units. A stored 5 ticks Name and Units
        // and leaves Value clear.
        ui.blinkName->value(r.blink_parts & 1);
        ui.blinkValue->value((r.blink_parts >> 1) & 1);
        ui.blinkUnits->value((r.blink_parts >> 2) & 1);

        // A sound chosen earlier in this draft, else the range's entry.
        AlertSound shown = draft.sound;
        // An earlier choice counts even when its path is empty, since that means no sound was
        // wanted. Only an untouched draft takes its sound from the registered entry, and the local
        // copy keeps the draft unmarked.
        if (!shown.chosen) {
            const Sound::EntryInfo entry = Sound::entryInfo(r.sound_id);
            if (r.sound_id != Sound::kNoSound && entry.exists) {
                shown.path = entry.path;
                shown.repeat = entry.repeat;
                shown.interval = static_cast<uint32_t>(entry.repeatInterval);
            }
        }
        ui.play->value(shown.path.empty() ? 0 : 1);
        onPlay();
        fillSounds(shown.path);
        ui.repeat->value(shown.repeat ? 1 : 0);
        onToggleField(ui.repeat, nullptr);
        ui.interval->range(0, 200);
        ui.interval->step(1);
        ui.interval->value(std::min<uint32_t>(shown.interval, 200));
        ui.inQueue->value(r.queue_mode != 0 ? 1 : 0);
        onInQueue();
        // Modes 1 and 2 are priority items 0 and 1. This must follow onInQueue(), which has just
        // selected item 1.
        if (r.queue_mode == 1 || r.queue_mode == 2) ui.priority->value(r.queue_mode - 1);

        ui.deps->clear();
        for (const Indicator::RangeDep& d : r.deps) ui.deps->add(dependencyLine(d).c_str());
        ui.deps->redraw();
        ui.depOperator->value(r.dep_operator ? 1 : 0);
    }

    // Reads the widgets into the draft, closes the window and hands the draft back. When no
    // callback is waiting, for example after a cancel, the result goes nowhere.
    void ok() {
        commitTypedInput();
        Indicator::Range& r = draft.range;
        // A choice without a selection returns -1, which would become 255 in the unsigned byte;
        // max() turns it into item 0.
        r.op = static_cast<uint8_t>(std::max(ui.op->value(), 0));
        r.between = ui.range->value() ? 1 : 0;
        r.value1 = conditionValue(ui.first);
        r.value2 = r.between ? conditionValue(ui.second) : 0.0f;
        // Undoes the shift made in fill(): item 0 becomes -1 for "Any" and item 3 becomes 2. No
        // selection also ends up as -1.
        r.value_index = std::max(ui.valueIndex->value(), 0) - 1;
        r.dep_operator = ui.depOperator->value() == 1 ? 1 : 0;
        r.name_color = static_cast<uint8_t>(std::max(ui.nameColor->value(), 0));
        r.value_color = static_cast<uint8_t>(std::max(ui.valueColor->value(), 0));
        r.units_color = static_cast<uint8_t>(std::max(ui.unitsColor->value(), 0));
        r.blink = static_cast<uint8_t>(std::clamp(static_cast<int>(ui.blink->value()), 0, 32));
        r.blink_parts = static_cast<uint8_t>((ui.blinkName->value() ? 1 : 0) | (ui.blinkValue->value() ? 2 : 0) |
                                             (ui.blinkUnits->value() ? 4 : 0));
        // With no part ticked there is nothing to blink, so the interval is cleared too.
        if (r.blink_parts == 0) r.blink = 0;
        AlertSound& sound = draft.sound;
        // Starts from an empty sound, so switching sound off also drops an earlier path, repeat
        // and interval. chosen is set even then, which stops fill() from bringing the old entry
        // back. The range's sound_id is left unchanged; the new choice travels as a path in
        // draft.sound.
        sound = AlertSound{};
        sound.chosen = true;
        const int item = ui.sound->value();
        if (ui.play->value() && item >= 0 && static_cast<size_t>(item) < ui.soundPaths.size()) {
            sound.path = ui.soundPaths[static_cast<size_t>(item)];
            sound.repeat = ui.repeat->value() != 0;
            sound.interval = static_cast<uint32_t>(std::clamp(static_cast<int>(ui.interval->value()), 0, 200));
        }
        r.play_sound = sound.path.empty() ? 0 : 1;
        // 0 means not queued, otherwise the priority item plus 1, so the second item gives 2.
        // Without a sound the mode is 0 even if In Queue is ticked.
        r.queue_mode = !sound.path.empty() && ui.inQueue->value() ? std::max(ui.priority->value(), 0) + 1 : 0;
        // Drops dependencies without an indicator and those whose indicator is no longer live, for
        // instance because it went away while the dialog was open.
        std::erase_if(r.deps, [](const Indicator::RangeDep& d) {
            return d.dep_id == 0 || readIndicatorSet().liveIndicators.count(d.dep_id) == 0;
        });
        // Taken out before closing, because onWindowClose() clears done. The callback then runs
        // with the window already hidden and done empty.
        Done handBack = std::move(done);
        onWindowClose();
        if (handBack) handBack(index, draft);
    }

    // Applies the current language and can be called again at any time. Choices whose items are
    // texts are rebuilt, with the selection carried over by item number.
    void updateTexts() {
        const WidgetTextTable alertTable = makeWidgetTextTable({
            {ui.colorGroup, 4},    {ui.nameLabel, 1},        {ui.valueLabel, 2},   {ui.unitsLabel, 3},
            {ui.blinkName, 1},     {ui.blinkValue, 2},       {ui.blinkUnits, 3},   {ui.ifLabel, 7},
            {ui.range, 6},         {ui.indexLabel, 11},      {ui.valueIndex, 11},  {ui.depAdd, 15},
            {ui.depDelete, 16},    {ui.depEdit, 17},         {ui.depsLabel, 21},   {ui.depOperatorLabel, 20},
            {ui.depOperator, 20},  {ui.blinkLabel, 26},      {ui.blink, 26},       {ui.play, 31},
            {ui.repeat, 34},       {ui.interval, 35},        {ui.inQueue, 37},     {ui.priority, 38},
            {ui.ok, 44},           {ui.cancel, 45},
        });
        const WidgetTextTable depTable =
            makeWidgetTextTable({{ui.depRange, 4}, {ui.depOk, 7}, {ui.depCancel, 8}});
        applyLabels(alertTable, Locale::text(Locale::SecIndicatorAlertSettingsWindow));
        applyTooltips(alertTable, Locale::text(Locale::SecIndicatorAlertSettingsWindowHints));
        applyLabels(depTable, Locale::text(Locale::SecIndicatorAlertDependenceWindow));
        applyTooltips(depTable, Locale::text(Locale::SecIndicatorAlertDependenceWindowHints));

        const TextTable& texts = Locale::text(Locale::SecIndicatorAlertSettingsWindow);
        const int depOperator = ui.depOperator->value();
        // The item position is what ok() stores as dep_operator, so the order of these two items
        // must not change. The same holds for the priority items below, stored as queue_mode minus
        // 1.
        ui.depOperator->clear();
        ui.depOperator->add(escapeMenuLabel(texts.at(42)).c_str(), 0, nullptr, nullptr, 0);
        ui.depOperator->add(escapeMenuLabel(texts.at(43)).c_str(), 0, nullptr, nullptr, 0);
        // On the first call nothing is selected yet and the value is -1, which must not be set as
        // an item.
        if (depOperator >= 0) ui.depOperator->value(depOperator);
        const int priority = ui.priority->value();
        ui.priority->clear();
        ui.priority->add(escapeMenuLabel(texts.at(41)).c_str(), 0, nullptr, nullptr, 0);
        ui.priority->add(escapeMenuLabel(texts.at(40)).c_str(), 0, nullptr, nullptr, 0);
        if (priority >= 0) ui.priority->value(priority);
        // "Any" is the first item of the value-index choice.
        ui.valueIndex->replace(0, texts.at(10).c_str());
        // label() keeps this pointer and makes no copy, so the string in the text table has to
        // stay alive until the labels are set again.
        const char* title = Locale::text(Locale::SecIndicatorSettingsWindow).at(27).c_str();
        ui.window->label(title);
        ui.depWindow->label(title);
    }
};

// The texts are applied right away because the operator and priority choices get their items only
// there, and fill() needs those items to select from.
AlertWindow::AlertWindow() : p_(std::make_unique<Parts>()) { updateTexts(); }

// Defaulted here, where Parts is complete, because the unique_ptr has to be able to delete it.
AlertWindow::~AlertWindow() = default;

// Starts editing a copy of the draft; index is returned unchanged to the callback. If the window
// is already open it is only raised: the new arguments are ignored, the edit in progress goes on,
// and this done is not called.
void AlertWindow::open(const AlertDraft& draft, int index, uint32_t ownId, bool multiValue, Fl_Window* parent,
                       Done done) {
    Parts& p = *p_;
    if (p.ui.window->shown()) {
        p.ui.window->show();
        logPrintf("INFO: Alert Window: Shown\n");
        return;
    }
    p.draft = draft;
    p.index = index;
    p.ownId = ownId;
    p.done = std::move(done);
    p.fill(multiValue);
    showDialog(p.ui.window, p.ui.geometry, parent);
}

// Ends an open edit like Cancel, so the caller's callback is not run.
void AlertWindow::hide() {
    p_->ui.depWindow->hide();
    if (p_->ui.window->shown()) p_->onWindowClose();
}

void AlertWindow::updateTexts() { p_->updateTexts(); }

// Does the same as the OK button, so code can confirm the dialog too.
void AlertWindow::ok() { p_->ok(); }

Fl_Window* AlertWindow::window() const { return p_->ui.window; }
