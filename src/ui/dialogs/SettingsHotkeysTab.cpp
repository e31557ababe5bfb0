// The Hotkeys tab: keys of the built-in actions and of the five profile
// slots.
#include <FL/Fl_Box.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Group.H>

#include <mutex>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "core/Files.h"
#include "input/HotkeyInput.h"
#include "input/Hotkeys.h"
#include "profiles/Profiles.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"
#include "ui/UiHelpers.h"
#include "ui/dialogs/SettingsTabs.h"

namespace SettingsTabs {
namespace {

// Builds key inputs for six actions and five profile slots, then carries key groups between those
// inputs and the stored hotkeys. The widget pointers live in one shared HotkeysTab object, so
// building comes before filling, applying and change tracking, which use them directly. Filling
// loads keys and rebuilds the profile lists; applying writes back just the inputs marked as
// changed, then commits the slots' profile names as one vector. The first slot's list is also lent
// out by index to the Default profiles window.
struct ActionRow {
    uint32_t hotkey;
    int y;
    uint32_t labelId;
    bool hold;
    Fl_Box* label = nullptr;
    Fl_Box* mode = nullptr;
    HotkeyInput* input = nullptr;
};

struct SlotRow {
    Fl_Box* number = nullptr;
    Fl_Choice* profile = nullptr;
    HotkeyInput* input = nullptr;
};

}  // namespace

struct HotkeysTab {
    // Filled and applied in this order.
    ActionRow actions[6] = {
        {HotkeyPlaySoundsToggle, 50, 6, false},  {HotkeyShowOsdToggle, 110, 8, false},
        {HotkeyHideOsdHold, 137, 9, true},       {HotkeyShowVehInfoHold, 280, 14, true},
        {HotkeyBenchmarkMode, 195, 11, false},   {HotkeyLoggingToggle, 222, 12, false},
    };
    // Slot i goes with hotkey id HotkeyLoadProfile1 + i and with entry i of
    // settings().profile_slots, so the order here must not change alone.
    SlotRow slots[5];
    Fl_Group* groups[5] = {};
    // FLTK's label() keeps the pointer it gets, so the mode texts are held here instead of in
    // temporaries.
    std::string modeTexts[2];
};
HotkeysTab* newHotkeysTab() { return new HotkeysTab; }

namespace {

HotkeysTab& h() { return hotkeysTab(); }

// A new Fl_Group becomes the current group, so the widgets created next turn into its children
// until the caller calls end(). Without that end(), the next frame would nest inside this one.
Fl_Group* frame(int x, int y, int w, int h) {
    auto* g = new Fl_Group(x, y, w, h);
    g->box(FL_THIN_DOWN_FRAME);
    g->align(FL_ALIGN_TOP_LEFT);
    return g;
}

void addActionRow(ActionRow& row) {
    // Ends where the mode text begins, so a long name pushes it aside.
    row.label = new Fl_Box(10, row.y, 145, 25);
    row.label->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT);
    row.mode = new Fl_Box(155, row.y, 90, 25);
    row.mode->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT);
    row.input = new HotkeyInput(250, row.y, 160, 25);
}

ActionRow& action(uint32_t hotkey) {
    for (ActionRow& row : h().actions)
        if (row.hotkey == hotkey) return row;
    // An id without a row falls back to the first row, so the returned reference is valid for
    // whatever id is passed.
    return h().actions[0];
}

}  // namespace

// The parent argument is unused: the frames attach to the group that is current in FLTK, so the
// caller must have the tab's group open.
void buildHotkeysTab(Fl_Group*) {
    h().groups[0] = frame(5, 45, 410, 35);
    addActionRow(action(HotkeyPlaySoundsToggle));
    h().groups[0]->end();
    h().groups[1] = frame(5, 105, 410, 60);
    addActionRow(action(HotkeyShowOsdToggle));
    addActionRow(action(HotkeyHideOsdHold));
    h().groups[1]->end();
    h().groups[2] = frame(5, 190, 410, 60);
    addActionRow(action(HotkeyBenchmarkMode));
    addActionRow(action(HotkeyLoggingToggle));
    h().groups[2]->end();
    h().groups[3] = frame(5, 275, 410, 35);
    addActionRow(action(HotkeyShowVehInfoHold));
    h().groups[3]->end();
    h().groups[4] = frame(5, 335, 410, 145);
    const int ys[5] = {340, 367, 395, 422, 450};
    static const char* const numbers[5] = {"1", "2", "3", "4", "5"};
    for (int i = 0; i < 5; ++i) {
        h().slots[i].number = new Fl_Box(10, ys[i], 20, 25, numbers[i]);
        h().slots[i].number->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT);
        h().slots[i].profile = new Fl_Choice(30, ys[i], 214, 25);
        h().slots[i].input = new HotkeyInput(250, ys[i], 160, 25);
    }
    h().groups[4]->end();
}

void trackHotkeysChanges() {
    for (Fl_Group* g : h().groups) trackChildChanges(g);
}

void clearHotkeysMarks() {
    for (Fl_Group* g : h().groups) takeChangeMarks(g);
}

void updateHotkeysTexts() {
    // This exit must stay ahead of the static tables. They are filled once, on the first run that
    // gets past it, and would otherwise keep null widget pointers for good.
    if (!h().groups[0]) return;
    static const WidgetTextTable labels = [] {
        WidgetTextTable t = makeWidgetTextTable(
            {{h().groups[0], 5}, {h().groups[1], 7}, {h().groups[2], 10}, {h().groups[3], 13}, {h().groups[4], 15}});
        for (ActionRow& row : h().actions) t[row.label] = row.labelId;
        return t;
    }();
    static const WidgetTextTable hints = makeWidgetTextTable(
        {{action(HotkeyBenchmarkMode).input, 11}, {action(HotkeyLoggingToggle).input, 12}});
    applyLabels(labels, Locale::text(Locale::SecHotkeySettingsWindow));
    applyTooltips(hints, Locale::text(Locale::SecHotkeySettingsWindowHints));
    // Assigning can move a string's buffer, so each mode box gets its label again below. A row
    // with hold set, such as HotkeyHideOsdHold, shows modeTexts[1]; the others show modeTexts[0].
    h().modeTexts[0] = "(" + sectionText(Locale::SecHotkeySettingsWindow, 3) + ")";
    h().modeTexts[1] = "(" + sectionText(Locale::SecHotkeySettingsWindow, 4) + ")";
    for (ActionRow& row : h().actions) row.mode->label(h().modeTexts[row.hold ? 1 : 0].c_str());
}

void fillHotkeysTab() {
    for (ActionRow& row : h().actions) row.input->setKeys(hotkeyKeyGroups(row.hotkey));
    std::vector<std::string> files;
    listProfileFiles(files);
    for (SlotRow& slot : h().slots) {
        slot.profile->clear();
        for (const std::string& file : files) slot.profile->add(escapeMenuLabel(getFileStem(file)).c_str());
    }
    for (int i = 0; i < 5; ++i) {
        // The index is not checked, so profile_slots must hold at least five entries by now.
        const std::string& name = settings().profile_slots[static_cast<size_t>(i)].name;
        Fl_Choice* choice = h().slots[i].profile;
        int found = -1;
        for (int k = 0; !name.empty() && k < choice->size() - 1 && found < 0; ++k)
            if (const char* t = choice->text(k); t && name == t) found = k;
        // An empty name, or one that matches no listed profile, leaves found at -1, which shows
        // the choice with nothing selected.
        choice->value(found);
        h().slots[i].input->setKeys(hotkeyKeyGroups(HotkeyLoadProfile1 + static_cast<uint32_t>(i)));
    }
}

void applyHotkeysTab() {
    for (ActionRow& row : h().actions) {
        // An argument of 1 marks an input as changed. It is set back to 0 after storing, so a
        // second apply does not write the same keys again.
        if (row.input->argument() != 1) continue;
        setHotkeyKeyGroups(row.hotkey, row.input->keyGroups());
        row.input->argument(0);
    }
    // The names are edited in a copy and committed together after the loop.
    std::vector<ProfileSlot> profileSlots = settings().profile_slots;
    for (int i = 0; i < 5; ++i) {
        SlotRow& slot = h().slots[i];
        if (slot.input->argument() == 1) {
            setHotkeyKeyGroups(HotkeyLoadProfile1 + static_cast<uint32_t>(i), slot.input->keyGroups());
            slot.input->argument(0);
        }
        // A slot without a hotkey has no profile.
        if (slot.input->combinations().empty()) slot.profile->value(-1);
        // Read after the line above has dropped the selection of a slot without keys, so that such
        // a slot also stores an empty name.
        const char* chosen = slot.profile->value() >= 0 ? slot.profile->text() : nullptr;
        profileSlots[static_cast<size_t>(i)].name = chosen ? chosen : "";
        if (!chosen) {
            slot.profile->value(-1);
            slot.profile->redraw();
        }
    }
    settingsdoor::commit(&Settings::profile_slots, std::move(profileSlots), settingsdoor::Mark::Quiet);
}

// FLTK's size() counts the terminating item as well: three profiles give a size of 4 and a count
// of 3.
int profileChoiceCount() { return h().slots[0].profile ? h().slots[0].profile->size() - 1 : 0; }

// All slots are filled from the same file list, so slot 0 can answer for them. Before the tab is
// built, or for an index out of range, the result is nullptr.
const char* profileChoiceText(int index) {
    return h().slots[0].profile && index >= 0 && index < profileChoiceCount() ? h().slots[0].profile->text(index) : nullptr;
}

}  // namespace SettingsTabs
