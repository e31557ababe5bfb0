/*
 * Runs two modal windows: one lists indicators by filter and puts the picked one into a group, the
 * other edits the definition of a user-made one. Both are built together on the first show() or
 * openEditor() and then kept; hide() and updateTexts() do nothing before that. A filter box
 * changes the filter word in the settings, from which composedMask() makes the mask that refills
 * the list. The list's lines and the id vector beside it must stay in step, since a selection is
 * turned into an id by its line number alone.
 */
#include "ui/dialogs/AddIndicatorWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Spinner.H>
#include <FL/fl_ask.H>

#include <algorithm>
#include <mutex>
#include <string>

#include "core/AppState.h"
#include "core/Files.h"
#include "core/Log.h"
#include "core/Util.h"
#include "indicators/CustomIndicators.h"
#include "indicators/IndicatorRegistry.h"
#include "indicators/IndicatorSet.h"
#include "indicators/Group.h"
#include "locale/BoxTexts.h"
#include "locale/Locale.h"
#include "profiles/Profiles.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"
#include "sound/Sound.h"
#include "ui/MainWindow.h"
#include "ui/MessageBox.h"
#include "ui/UiHelpers.h"
#include "ui/Widgets.h"

namespace {

// Separates the unit choice from the category bits, which share one filter word; the unit values
// written are 3, 5 and 7.
constexpr uint32_t kUnitBits = kUnitsBoth | kUnitsSI | kUnitsUS;
// The bits of the category boxes, in their order.
constexpr uint32_t kCategoryBits[] = {kCategoryFlight, kCategoryControls, kCategoryEngine,
                                      kCategoryFuel,   kCategoryFM,       kCategoryUser};

// Indexes into Widgets::menuItems, so the order here must match that array.
enum MenuItem { kNew, kEdit, kDelete };

uint32_t filterBits() { return static_cast<uint32_t>(settings().add_filter); }
// The setting is signed; the casts here and in filterBits() carry the bit pattern across
// unchanged, even with the top bit set.
void setFilterBits(uint32_t bits) {
    settingsdoor::commit(&Settings::add_filter, static_cast<int32_t>(bits), settingsdoor::Mark::Quiet);
}

// The new group becomes the toolkit's current one, so widgets made after this call become its
// children until the caller calls end().
Fl_Group* frame(int x, int y, int w, int h, const char* text) {
    auto* g = new Fl_Group(x, y, w, h, text);
    g->box(FL_THIN_DOWN_FRAME);
    g->align(FL_ALIGN_TOP_LEFT);
    return g;
}

// An id the table lacks gives one shared empty string, so the returned reference is valid in
// either case. A found text is not copied and lives only as long as its table entry.
const std::string& textOr(const TextTable& table, uint32_t id) {
    static const std::string empty;
    auto it = table.find(id);
    return it == table.end() ? empty : it->second;
}

void trim(std::string& s) {
    Util::ltrim(s);
    Util::rtrim(s);
}

// The add-indicator window and its custom indicator editor: the filters,
// the ids the list shows and the indicator the editor works on. The editor's
// fields are its draft: OK saves them, Cancel and the close box drop them.
class AddWindow {
public:
    // Category bits left from an earlier run are dropped, because the category boxes start
    // unticked; a filter of 0 becomes 7. This comes before make(), which picks the unit button
    // from the stored bits.
    AddWindow() {
        setFilterBits(filterBits() == 0 ? 7 : (filterBits() & kUnitBits));
        make();
        updateTexts();
    }

    
    // No ticked category means no restriction, not an empty list. With filter 7 and fallback
    // 0xFFFFFFF8 the AND is 0, so the mask becomes 0xFFFFFFFF; once a category bit is set, the
    // filter is used as it is.
    uint32_t composedMask() const {
        const uint32_t filter = filterBits();
        return (filter & ui.fallbackMask) ? filter : (filter | ui.fallbackMask);
    }

    // A window already open is only raised, so its selection and scroll place survive.
    void show() {
        if (ui.window->shown()) {
            ui.window->show();
            return;
        }
        // Without "fm_mode" the FM bit has to leave both the filter and the fallback: left in the
        // fallback, composedMask() would bring it back whenever no box is ticked. Both are settled
        // before the list is refilled from them.
        if (settings().fm_mode) {
            ui.fm->value((filterBits() & kCategoryFM) ? 1 : 0);
            ui.fm->activate();
            ui.fallbackMask |= kCategoryFM;
        } else {
            ui.fm->value(0);
            ui.fm->deactivate();
            setFilterBits(filterBits() & ~kCategoryFM);
            ui.fallbackMask &= ~kCategoryFM;
        }
        refillList(composedMask());
        // A fresh pick each time: the list starts at its top, nothing chosen.
        ui.list->deselect();
        ui.list->topline(1);
        // Deselecting from code runs no callback, so Edit and Delete are switched off by hand
        // here.
        updateMenuStates();
        showDialog(ui.window, ui.windowGeometry, nullptr);
    }

    // The editor goes first because it was opened on top of the window. Positions are not recorded
    // on this path.
    void hide() {
        ui.editor->hide();
        ui.window->hide();
    }

    // Runs at construction and again after a language change: labels and tooltips point into the
    // text tables, so they must be set anew when the texts change.
    void updateTexts() {
        const WidgetTextTable labels = makeWidgetTextTable({
            {ui.ok, 1},         {ui.cancel, 2},     {ui.unitsFrame, 5}, {ui.si, 6},           {ui.us, 7},
            {ui.all, 8},        {ui.fm, 9},         {ui.flight, 10},    {ui.controls, 11},    {ui.engine, 12},
            {ui.fuel, 13},      {ui.user, 15},      {ui.filterFrame, 16},
        });
        const WidgetTextTable hints = makeWidgetTextTable({{ui.list, 3}});
        applyLabels(labels, Locale::text(Locale::SecAddIndicatorWindow));
        applyTooltips(hints, Locale::text(Locale::SecAddIndicatorWindowHints));
        const TextTable& texts = Locale::text(Locale::SecAddIndicatorWindow);
        // A menu item keeps the pointer it is given, so the text must come from the table and not
        // from a temporary. Unlike applyLabels(), at() throws when the id is absent.
        ui.menuItems[kNew].label(texts.at(20).c_str());
        ui.menuItems[kEdit].label(texts.at(22).c_str());
        ui.menuItems[kDelete].label(texts.at(21).c_str());
        ui.window->label(Locale::text(Locale::SecMainWindow).at(1).c_str());

        const WidgetTextTable editorLabels = makeWidgetTextTable({
            {ui.editorOk, 14},      {ui.editorCancel, 15}, {ui.generalFrame, 12}, {ui.nameLabel, 11},
            {ui.stateKeyLabel, 3},  {ui.precisionLabel, 5}, {ui.script, 7},        {ui.osdFrame, 13},
            {ui.custom, 6},         {ui.osdNameLabel, 11},  {ui.unitsLabel, 10},
        });
        const WidgetTextTable editorHints = makeWidgetTextTable({{ui.stateKey, 3}, {ui.script, 7}});
        applyLabels(editorLabels, Locale::text(Locale::SecUserIndicatorEditorWindow));
        applyTooltips(editorHints, Locale::text(Locale::SecUserIndicatorEditorWindowHints));
        // Must follow applyTooltips(), which sets the raw hint. The expanded text is a temporary
        // string, hence the copying setter.
        if (ui.script->tooltip()) ui.script->copy_tooltip(scriptHintText(ui.script->tooltip(), baseDir).c_str());
        // Only the title for a new indicator is translated; an existing one has its own name as
        // the title.
        if (ui.editor->shown() && !ui.editedId) ui.editor->copy_label(texts.at(17).c_str());
        ui.window->redraw();
    }

    // Line n shows selectable[n - 1]. An id without a name still gets a line, an empty one,
    // because leaving it out would shift every id after it.
    void refillList(uint32_t mask) {
        ui.list->clear();
        ui.selectable = selectableIndicators(mask);
        const TextTable& names = Locale::text(Locale::SecIndicators);
        for (uint32_t id : ui.selectable) ui.list->add(textOr(names, id).c_str());
        ui.list->redraw();
    }

    // The list's selection decides what is edited: a user-made indicator is opened, anything else,
    // or no selection, starts a new one with editedId 0.
    void openEditor() {
        const IndicatorSet& set = readIndicatorSet();
        ui.editedId = selectedId();
        if (!isUserMade(ui.editedId)) ui.editedId = 0;
        {
            // A new indicator starts from an empty definition.
            const Indicator fresh(std::string(), 0, 0, nullptr);
            auto it = set.customIndicatorDefs.find(ui.editedId);
            const Indicator& def = it != set.customIndicatorDefs.end() ? it->second : fresh;
            ui.name->value(def.name.c_str());
            ui.stateKey->value(def.key.c_str());
            // A stored precision outside the spinner's range is pulled into it: 9 shows as 5, -1
            // as 0.
            ui.precision->value(std::clamp(def.precision, 0, 5));
            ui.script->value(def.script ? 1 : 0);
            const std::string& osdName =
                ui.editedId ? textOr(Locale::text(Locale::SecOsdIndicators), ui.editedId) : std::string();
            const std::string& units = ui.editedId ? textOr(Locale::text(Locale::SecOsdUnits), ui.editedId) : std::string();
            ui.osdName->value(osdName.c_str());
            ui.customUnits->value(units.c_str());
            // Units text stored under the indicator's own id means custom units; without it the
            // choice of common units applies.
            ui.custom->value(units.empty() ? 0 : 1);
            ui.units->clear();
            // The blank entry takes index 0, which stands for no unit; codes 1 to 32 follow in
            // order, and saveEditor() stores the chosen index as the code.
            ui.units->add("", 0, nullptr, nullptr, 0);
            const TextTable& unitNames = Locale::text(Locale::SecOsdUnits);
            // The toolkit reads '/' in an added label as a submenu separator: unescaped, "m/s"
            // would become an item "s" inside a submenu "m".
            for (uint32_t code = 1; code < 33; ++code)
                ui.units->add(escapeMenuLabel(textOr(unitNames, code)).c_str(), 0, nullptr, nullptr, 0);
            // A code above 32 has no entry in the list and shows as the blank one.
            ui.units->value(def.units <= 32 ? static_cast<int>(def.units) : 0);
            // A copy: the texts it comes from change with the language.
            ui.editor->copy_label(ui.editedId ? def.name.c_str()
                                           : Locale::text(Locale::SecAddIndicatorWindow).at(17).c_str());
        }
        // Setting the check box from code runs no callback, so the matching units field is enabled
        // here.
        onCustomUnits();
        showDialog(ui.editor, ui.editorGeometry, ui.window);
    }

    // Collects the fields, saves them and then narrows the list to user-made indicators so that
    // the result is in view. Whether the editor closes depends on the error text alone: with a
    // text it stays open, the draft intact, and the message is shown. A name that is empty after
    // trimming saves nothing and closes the editor.
    void saveEditor() {
        commitTypedInput();
        IndicatorInfo info;
        info.custom_update_proc = ui.script->value() != 0;
        info.name = ui.name->value();
        trim(info.name);
        if (ui.custom->value()) {
            info.value_units_str = ui.customUnits->value();
            trim(info.value_units_str);
        }
        // Custom text wins and sets the code to 0; a ticked box with blank text falls back to the
        // choice, so entry 3 gives code 3. The lower bound of 0 is for a choice with nothing
        // selected, whose value is -1.
        info.value_units =
            (ui.custom->value() && !info.value_units_str.empty()) ? 0u : static_cast<uint32_t>(std::max(ui.units->value(), 0));
        info.value_prec = static_cast<int32_t>(ui.precision->value());
        info.wt_name = ui.stateKey->value();
        trim(info.wt_name);
        info.osd_name = ui.osdName->value();

        std::string error;
        if (!info.name.empty()) {
            bool taken = false;
            // Only a new indicator is checked against existing folders; an edited one could meet
            // its own folder and be refused.
            if (ui.editedId == 0) {
                const std::string folder = baseDir + "/Indicators/" + makeIndicatorFolderName(info.name);
                if (fileExists(folder)) {
                    logPrintf("ERROR: Indicator with the name: %s already exist.\n", info.name.c_str());
                    error = Locale::text(Locale::SecAddIndicatorWindowHints).at(18);
                    taken = true;
                }
            }
            // The tree is rebuilt and the list refilled only after a successful save, as both show
            // indicator names.
            if (!taken && saveCustomIndicator(ui.editedId, info, &error)) {
                MainWindow::rebuildIndicatorTree();
                // The unit bits stay and every category but the user-made one is cleared. The
                // boxes are then set to match by hand, since setting a value runs no callback.
                setFilterBits((filterBits() & kUnitBits) | kCategoryUser);
                for (Fl_Check_Button* box : ui.categoryBoxes) box->value(0);
                ui.user->value(1);
                refillList(filterBits());
                updateMenuStates();
            }
        }
        if (error.empty()) {
            ui.editor->hide();
            return;
        }
        centerMessageBox();
        Util::errorMessage(Locale::boxPhrase(error, Locale::builtinRussian()).c_str(), info.name.c_str());
    }

private:
    // The window and the editor: their widgets and state.
    struct Widgets {
        // Every category bit; the FM bit follows "fm_mode".
        uint32_t fallbackMask = 0xFFFFFFF8u;
        // The menu bar and the popup both point at this array, so it must not move once make() has
        // run; a label or state changed here shows in both. The English labels stand only until
        // updateTexts(), and the entry with null text ends the menu.
        Fl_Menu_Item menuItems[4] = {
            {"New", 0, nullptr, nullptr, 0, 0, 0, 14, 0},
            {"Edit", 0, nullptr, nullptr, 0, 0, 0, 14, 0},
            {"Delete", 0, nullptr, nullptr, 0, 0, 0, 14, 0},
            {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
        };

        // Each child widget belongs to the group that was current when it was made; the two
        // windows are top-level and kept for the life of the program.
        Fl_Double_Window* window = nullptr;
        Fl_Menu_Bar* menuBar = nullptr;
        Fl_Menu_Button* popup = nullptr;
        DoubleClickBrowser* list = nullptr;
        Fl_Button* ok = nullptr;
        Fl_Button* cancel = nullptr;
        Fl_Group* unitsFrame = nullptr;
        Fl_Round_Button* all = nullptr;
        Fl_Round_Button* si = nullptr;
        Fl_Round_Button* us = nullptr;
        Fl_Group* filterFrame = nullptr;
        Fl_Check_Button* flight = nullptr;
        Fl_Check_Button* controls = nullptr;
        Fl_Check_Button* engine = nullptr;
        Fl_Check_Button* fuel = nullptr;
        Fl_Check_Button* fm = nullptr;
        Fl_Check_Button* user = nullptr;

        Fl_Double_Window* editor = nullptr;
        Fl_Button* editorOk = nullptr;
        Fl_Button* editorCancel = nullptr;
        Fl_Group* generalFrame = nullptr;
        Fl_Input* name = nullptr;
        Fl_Input* stateKey = nullptr;
        Fl_Spinner* precision = nullptr;
        Fl_Box* nameLabel = nullptr;
        Fl_Box* stateKeyLabel = nullptr;
        Fl_Box* precisionLabel = nullptr;
        Fl_Check_Button* script = nullptr;
        Fl_Group* osdFrame = nullptr;
        Fl_Input* osdName = nullptr;
        Fl_Input* customUnits = nullptr;
        Fl_Choice* units = nullptr;
        Fl_Check_Button* custom = nullptr;
        Fl_Box* osdNameLabel = nullptr;
        Fl_Box* unitsLabel = nullptr;

        // Places for showDialog(); the close-box handlers write the last position here, so that
        // reopening can return to it.
        WindowGeometry windowGeometry;
        WindowGeometry editorGeometry;
        // The custom indicator the editor works on; 0 for a new one.
        uint32_t editedId = 0;
        // The ids the list shows, line by line.
        std::vector<uint32_t> selectable;

        // Same order as kCategoryBits: onCategory() finds a box's bit by its index here.
        Fl_Check_Button* categoryBoxes[6] = {};
    };
    Widgets ui;

    // Adapts a member function to the toolkit's plain callback. The user data must be the
    // AddWindow itself, which is why each registration passes `this`.
    template <void (AddWindow::*F)()>
    static void call(Fl_Widget*, void* self) {
        (static_cast<AddWindow*>(self)->*F)();
    }
    // The same for handlers shared by several widgets, which need to know which one was used.
    template <void (AddWindow::*F)(Fl_Widget*)>
    static void callWith(Fl_Widget* w, void* self) {
        (static_cast<AddWindow*>(self)->*F)(w);
    }

    // Id of the selected line, 0 when none is selected or the line is stale.
    uint32_t selectedId() const {
        const int line = ui.list->value();
        if (line <= 0 || static_cast<size_t>(line) > ui.selectable.size()) return 0;
        const uint32_t id = ui.selectable[static_cast<size_t>(line) - 1];
        // The vector is a snapshot from the last refill, so the id is checked against the live set
        // before anyone uses it.
        return readIndicatorSet().liveIndicators.count(id) ? id : 0;
    }

    static bool isUserMade(uint32_t id) {
        return id != 0 && readIndicatorSet().customIndicatorDefs.count(id) != 0;
    }

    // Both menus read these items, but only the bar is permanently on screen and needs a redraw;
    // the popup reads the states when it opens.
    void updateMenuStates() {
        if (isUserMade(selectedId())) {
            ui.menuItems[kEdit].activate();
            ui.menuItems[kDelete].activate();
        } else {
            ui.menuItems[kEdit].deactivate();
            ui.menuItems[kDelete].deactivate();
        }
        ui.menuBar->redraw();
    }

    // Adds the indicator to the main list; false when it is shown already.
    // Main thread.
    bool addShown(uint32_t id) {
        // The edit object lives until the function returns, so the indicator, its group and the
        // order all change within one edit.
        indicatorset::Edit edit;
        IndicatorSet& set = edit.set();
        // Throws for an id that is not live; selectedId() has already ruled that out.
        Indicator& ind = set.liveIndicators.at(id);
        if (ind.shown) return false;
        // True although nothing was added: false would make the caller report the indicator as
        // already shown.
        if (set.osdGroups.empty()) {
            logPrintf("ERROR: Add Indicator: There is no group to add to\n");
            return true;
        }
        // Into the group selected in the main window's tree.
        const int32_t selected = MainWindow::selectedGroup;
        // With three groups, a selected 2 gives group 2, while -1 or 5 falls back to group 0. The
        // group list is not empty here, so index 0 exists.
        const size_t group = selected > 0 && static_cast<size_t>(selected) < set.osdGroups.size()
                                 ? static_cast<size_t>(selected)
                                 : 0;
        // The indicator's shown flag and group number and the group's id list describe the same
        // membership and must change together.
        ind.shown = 1;
        ind.group_id = static_cast<uint32_t>(group);
        set.osdGroups[group].indicatorIds.push_back(static_cast<int32_t>(id));
        MainWindow::addIndicatorItem(group, id);
        rebuildIndicatorOrder();
        setSettingsModified();
        return true;
    }

    // Shared by OK and the double click. With nothing selected it just closes the window; for an
    // indicator already shown it raises an alert and leaves the window open for another pick.
    void addSelected() {
        const uint32_t id = selectedId();
        if (id == 0) {
            ui.window->hide();
            return;
        }
        if (!addShown(id)) {
            // A user-made indicator stays listed once shown, for Edit and Delete.
            centerMessageBox();
            showAlert(Locale::text(Locale::SecAddIndicatorWindowHints).at(27).c_str());
            return;
        }
        ui.window->hide();
    }

    // By the time a right press gets here the list has already selected the line under the
    // pointer, so the menu acts on that line. A double click is reported in an extra call with
    // doubleClicked() set, so the addition runs once.
    void onList() {
        updateMenuStates();
        if (Fl::event() == FL_PUSH && Fl::event_button() == FL_RIGHT_MOUSE) {
            ui.popup->position(Fl::event_x(), Fl::event_y());
            popupMenuButton(ui.popup);
        } else if (ui.list->doubleClicked()) {
            addSelected();
        }
    }

    void onOk() { addSelected(); }

    void onCancel() { ui.window->hide(); }

    // Setting a callback replaces the toolkit's default of hiding the window, so the hide has to
    // be done here. The position is noted first.
    void onClose() {
        ui.windowGeometry.x = ui.window->x();
        ui.windowGeometry.y = ui.window->y();
        ui.window->hide();
    }

    // Changes only this box's bit. Unticking the last box leaves just the unit bits, and
    // composedMask() then lists every category again.
    void onCategory(Fl_Widget* w) {
        uint32_t b = 0;
        for (size_t i = 0; i < std::size(kCategoryBits); ++i)
            if (ui.categoryBoxes[i] == w) b = kCategoryBits[i];
        auto* box = static_cast<Fl_Check_Button*>(w);
        setFilterBits(box->value() ? (filterBits() | b) : (filterBits() & ~b));
        refillList(composedMask());
    }

    void onUnits(Fl_Widget* w) {
        // Only the button being switched on counts; a call for one that is off must not overwrite
        // the choice.
        if (!static_cast<Fl_Round_Button*>(w)->value()) return;
        // 3 for SI, 5 for US, 7 for All; make() reads the same values back to pick the starting
        // button.
        const uint32_t units = w == ui.si ? 3u : w == ui.us ? 5u : 7u;
        setFilterBits((filterBits() & ~kUnitBits) | units);
        refillList(composedMask());
    }

    void onNew() {
        size_t count;
        {
            count = readIndicatorSet().liveIndicators.size();
        }
        // The limit counts every live indicator, not just the user-made ones.
        if (count < kMaxIndicators) {
            // openEditor() goes by the selection: with a user-made line still selected it would
            // edit that indicator instead of starting a new one.
            ui.list->deselect();
            openEditor();
            return;
        }
        centerMessageBox();
        Util::errorMessage(Locale::boxText(Locale::Box::MaxIndicators), Locale::boxText(Locale::Box::ErrorCapsTitle));
    }

    // Tests the selection itself, since openEditor() would start a new indicator for anything not
    // user-made.
    void onEdit() {
        if (isUserMade(selectedId())) openEditor();
    }

    // Asks first, then removes the sounds, the group membership and the definition, and finally
    // the list line.
    void onDelete() {
        const int line = ui.list->value();
        const uint32_t id = selectedId();
        if (!isUserMade(id)) return;
        centerMessageBox();
        const std::string& question = Locale::text(Locale::SecAddIndicatorWindowHints).at(26);
        // 0 is the first button, Yes; any other answer leaves everything as it was.
        if (askChoice(question.c_str(), fl_yes, fl_no) != 0) return;
        // Looked up again because time passes while the question is open, and at() below would
        // throw for an id that has gone. The sound ids are read from the live entry, so this must
        // come before the removal.
        if (!readIndicatorSet().customIndicatorDefs.count(id)) return;
        // Its alert sounds leave the sound table with it.
        for (const Indicator::Range& r : readIndicatorSet().liveIndicators.at(id).alert_ranges) Sound::removeSound(r.sound_id);
        {
            // The indicator leaves its group before its definition goes, and the tree is rebuilt
            // only if it was in one. The block ends the edit before the ids are read again.
            indicatorset::Edit edit;
            if (removeIndicatorFromGroup(id)) MainWindow::rebuildIndicatorTree();
            removeCustomIndicator(id);
        }
        // The ids are asked for anew while only the deleted line leaves the browser, which avoids
        // a full refill and keeps the scroll place.
        ui.selectable = selectableIndicators(composedMask());
        ui.list->remove(line);
        ui.list->redraw();
        updateMenuStates();
    }

    // Keeps just one of the two units fields usable. It runs as the box's callback and from
    // openEditor().
    void onCustomUnits() {
        if (ui.custom->value()) {
            ui.customUnits->activate();
            ui.units->deactivate();
        } else {
            ui.customUnits->deactivate();
            ui.units->activate();
        }
    }

    void onEditorOk() { saveEditor(); }

    // The draft needs no clearing, as openEditor() sets every field again.
    void onEditorCancel() { ui.editor->hide(); }

    void onEditorClose() {
        ui.editorGeometry.x = ui.editor->x();
        ui.editorGeometry.y = ui.editor->y();
        ui.editor->hide();
    }

    void makeEditor() {
        ui.editor = new Fl_Double_Window(320, 305, "Custom");
        ui.editor->set_modal();
        ui.editorOk = new Fl_Button(130, 270, 85, 25, "OK");
        ui.editorCancel = new Fl_Button(225, 270, 85, 25, "Cancel");
        // Child coordinates count from the window, not from the frame: the name field at y 30 lies
        // 5 below the frame's top at 25.
        ui.generalFrame = frame(10, 25, 300, 95, "General");
        ui.name = new Fl_Input(110, 30, 195, 25);
        ui.stateKey = new Fl_Input(110, 60, 195, 25);
        ui.precision = new Fl_Spinner(110, 90, 70, 25);
        ui.nameLabel = labelBox(15, 30, 90, 25, "Name");
        ui.stateKeyLabel = labelBox(15, 60, 90, 25, "WT name");
        ui.precisionLabel = labelBox(15, 90, 90, 25, "Precision");
        ui.script = new Fl_Check_Button(190, 90, 115, 25, "Custom value procedure");
        ui.generalFrame->end();
        ui.osdFrame = frame(10, 145, 300, 95, "OSD");
        ui.osdName = new Fl_Input(110, 150, 195, 25);
        ui.customUnits = new Fl_Input(110, 210, 70, 25);
        ui.units = new Fl_Choice(110, 180, 195, 25);
        ui.custom = new Fl_Check_Button(15, 210, 90, 25, "Custom");
        ui.osdNameLabel = labelBox(15, 150, 90, 25, "Name");
        ui.unitsLabel = labelBox(15, 180, 90, 25, "Units");
        ui.osdFrame->end();
        ui.editor->end();

        ui.precision->type(FL_INT_INPUT);
        // The same limits as the clamp in openEditor().
        ui.precision->range(0, 5);
        ui.precision->step(1);
        ui.name->maximum_size(32);
        ui.stateKey->maximum_size(32);
        ui.osdName->maximum_size(32);
        ui.customUnits->maximum_size(5);
        ui.custom->callback(call<&AddWindow::onCustomUnits>, this);
        ui.editorOk->callback(call<&AddWindow::onEditorOk>, this);
        ui.editorCancel->callback(call<&AddWindow::onEditorCancel>, this);
        // The toolkit runs this callback for Escape as well as for the close box.
        ui.editor->callback(call<&AddWindow::onEditorClose>, this);
    }

    void make() {
        ui.window = new Fl_Double_Window(410, 410, "Add");
        ui.window->set_modal();
        ui.menuBar = new Fl_Menu_Bar(0, 0, 410, 25);
        ui.popup = new Fl_Menu_Button(0, 0, 1, 1, "menu");
        ui.popup->type(Fl_Menu_Button::POPUP3);
        // Hidden so that it neither draws nor takes clicks; onList() moves it to the pointer and
        // opens its menu itself.
        ui.popup->hide();
        ui.list = new DoubleClickBrowser(135, 30, 270, 340);
        ui.ok = new Fl_Button(225, 378, 85, 25, "OK");
        ui.cancel = new Fl_Button(320, 378, 85, 25, "Cancel");
        ui.unitsFrame = frame(5, 50, 125, 85, "Units");
        ui.all = new Fl_Round_Button(10, 55, 115, 25, "All");
        ui.si = new Fl_Round_Button(10, 80, 115, 25, "SI");
        ui.us = new Fl_Round_Button(10, 105, 115, 25, "US");
        ui.unitsFrame->end();
        ui.filterFrame = frame(5, 160, 125, 160, "Filter");
        ui.flight = new Fl_Check_Button(10, 165, 115, 25, "Flight");
        ui.controls = new Fl_Check_Button(10, 190, 115, 25, "Controls");
        ui.engine = new Fl_Check_Button(10, 215, 115, 25, "Engine");
        ui.fuel = new Fl_Check_Button(10, 240, 115, 25, "Fuel");
        ui.fm = new Fl_Check_Button(10, 265, 115, 25, "FM");
        ui.user = new Fl_Check_Button(10, 290, 115, 25, "User made");
        ui.filterFrame->end();
        // Must come before makeEditor(): while this window is the current group, the editor would
        // become its child instead of a window of its own.
        ui.window->end();
        makeEditor();

        // Radio buttons exclude each other within their parent group, so these three must stay the
        // only ones in the units frame.
        for (Fl_Round_Button* b : {ui.all, ui.si, ui.us}) b->type(FL_RADIO_BUTTON);
        for (Fl_Round_Button* b : {ui.all, ui.si, ui.us}) b->callback(callWith<&AddWindow::onUnits>, this);
        // In the order of kCategoryBits.
        size_t n = 0;
        for (Fl_Check_Button* box : {ui.flight, ui.controls, ui.engine, ui.fuel, ui.fm, ui.user}) {
            box->callback(callWith<&AddWindow::onCategory>, this);
            ui.categoryBoxes[n++] = box;
        }
        ui.menuItems[kNew].callback(call<&AddWindow::onNew>, this);
        ui.menuItems[kEdit].callback(call<&AddWindow::onEdit>, this);
        ui.menuItems[kDelete].callback(call<&AddWindow::onDelete>, this);
        ui.list->callback(call<&AddWindow::onList>, this);
        ui.ok->callback(call<&AddWindow::onOk>, this);
        ui.cancel->callback(call<&AddWindow::onCancel>, this);
        ui.window->callback(call<&AddWindow::onClose>, this);
        // The toolkit keeps the pointer and does not copy the items.
        ui.menuBar->menu(ui.menuItems);
        ui.popup->menu(ui.menuItems);

        // Shows the stored choice without running onUnits(): 3 selects SI, 5 US, and any other
        // value All.
        const uint32_t units = filterBits() & kUnitBits;
        (units == 3 ? ui.si : units == 5 ? ui.us : ui.all)->setonly();
    }
};

// Made by the first use; lives as long as the program.
AddWindow* theWindow(bool make = false) {
    // Without `make` the result may be null. That lets hiding and text updates skip a window
    // nobody has opened yet.
    static AddWindow* window = nullptr;
    if (!window && make) window = new AddWindow();
    return window;
}

}  // namespace

void AddIndicatorWindow::show() { theWindow(true)->show(); }

void AddIndicatorWindow::hide() {
    if (AddWindow* w = theWindow()) w->hide();
}

// Nothing is lost when there is no window yet: its constructor takes the texts current at that
// time.
void AddIndicatorWindow::updateTexts() {
    if (AddWindow* w = theWindow()) w->updateTexts();
}

// Works even if the add window was never opened; a window made by this call has an empty list, so
// the editor starts a new indicator.
void AddIndicatorWindow::openEditor() { theWindow(true)->openEditor(); }

// Replaces the example path in a hint, from "Indicators\" through "update.lua", by the real one
// under `base`, with forward slashes and broken into lines at the slashes. A hint without both
// markers comes back unchanged.
std::string scriptHintText(const std::string& hint, const std::string& base, size_t lineLength) {
    const size_t start = hint.find("Indicators\\");
    const size_t end = start == std::string::npos ? start : hint.find("update.lua", start);
    if (end == std::string::npos) return hint;
    // Adds a slash only when the base lacks one; an empty base leaves the path relative instead of
    // making it start at the root.
    std::string path = base.empty() ? std::string() : base + (base.back() == '/' ? "" : "/");
    // 10 is the length of "update.lua", so the file name is included; the return below skips the
    // same span.
    path += hint.substr(start, end + 10 - start);
    std::replace(path.begin(), path.end(), '\\', '/');
    // The indent of the path's line goes before every piece of it.
    const size_t lineStart = hint.rfind('\n', start);
    // For "Folder:\n  Indicators\..." the line break is at 7 and the path at 10, so the indent is
    // the two characters from 8 on.
    const std::string indent = hint.substr(lineStart == std::string::npos ? 0 : lineStart + 1,
                                           start - (lineStart == std::string::npos ? 0 : lineStart + 1));
    std::string lines, line;
    size_t at = 0;
    // Each piece ends with its slash. With a limit of 12, "/opt/app/Indicators/x/update.lua"
    // becomes "/opt/app/", "Indicators/" and "x/update.lua", the last exactly 12 long.
    while (at < path.size()) {
        size_t slash = path.find('/', at);
        slash = slash == std::string::npos ? path.size() : slash + 1;
        const std::string piece = path.substr(at, slash - at);
        // The indent is not counted in the length, and a single piece longer than the limit gets a
        // line to itself, uncut.
        if (!line.empty() && line.size() + piece.size() > lineLength) {
            lines += line + "\n" + indent;
            line.clear();
        }
        line += piece;
        at = slash;
    }
    lines += line;
    return hint.substr(0, start) + lines + hint.substr(end + 10);
}
