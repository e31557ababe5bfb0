// The Color tab: the colour slots (changed at once) and the indicator colour
// scheme (changed on Apply).
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Color_Chooser.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Value_Slider.H>

#include <cstdio>
#include <mutex>
#include <string>

#include "core/AppState.h"
#include "core/Status.h"
#include "indicators/Indicator.h"
#include "indicators/IndicatorRegistry.h"
#include "indicators/Group.h"
#include "overlay/rtss/RTSS.h"
#include "profiles/Profiles.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"
#include "ui/UiHelpers.h"
#include "ui/dialogs/ColorMenu.h"
#include "ui/dialogs/SettingsTabs.h"
#include "ui/dialogs/SettingsWindow.h"

namespace SettingsTabs {

// Widgets and editing state that the functions below share through c(). buildColorTab creates the
// widgets, so it must run before wiring, filling or setting texts. editorColor is a working copy:
// picking a colour changes it alone, and a slot in the settings takes it only through onAdd or
// onSet.
struct ColorTab {
    Fl_Group* editor = nullptr;
    Fl_Choice* slot = nullptr;
    Fl_Button *add = nullptr, *remove = nullptr, *set = nullptr;
    Fl_Input* name = nullptr;
    Fl_Button* swatch = nullptr;
    Fl_Value_Slider* opacity = nullptr;
    Fl_Group* scheme = nullptr;
    Fl_Choice *nameColor = nullptr, *valueColor = nullptr, *unitsColor = nullptr;
    Fl_Round_Button *all = nullptr, *separate = nullptr;
    // The group tab's frame colour choice, refreshed with the slot list.
    Fl_Choice* frameChoice = nullptr;
    // The colour being edited (0xAARRGGBB).
    uint32_t editorColor = 0xFFFFFFFF;
};
ColorTab* newColorTab() { return new ColorTab; }

namespace {

constexpr size_t kMaxSlots = 32;

ColorTab& c() { return colorTab(); }

// Drops the alpha byte, so the swatch shows the colour opaque: 0x80FF8000 becomes 255, 128, 0. A
// raw Fl_Color of 0 is FLTK's foreground palette entry, hence the named constant for black.
Fl_Color toFl(uint32_t color) {
    const uint32_t rgb = color & 0xffffff;
    return rgb == 0 ? FL_BLACK : fl_rgb_color((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
}

void showEditorColor() {
    c().swatch->color(toFl(c().editorColor));
    c().swatch->redraw();
}

void setSchemeActive(bool all) {
    for (Fl_Choice* ch : {c().nameColor, c().valueColor, c().unitsColor}) {
        if (all)
            ch->activate();
        else
            ch->deactivate();
    }
}

// Selects by index, so the menus must already hold the slots; fillColorTab and onDelete call
// refreshDependents first.
void showSchemeIndexes() {
    c().nameColor->value(static_cast<int>(settings().name_color));
    c().valueColor->value(static_cast<int>(settings().value_color));
    c().unitsColor->value(static_cast<int>(settings().units_color));
}

// The scheme and frame choices take the slot choice's items, keeping their
// selections.
void refreshDependents() {
    // frameChoice stays null until setFrameColorChoice has been called, hence the test.
    for (Fl_Choice* ch : {c().nameColor, c().valueColor, c().unitsColor, c().frameChoice})
        if (ch) fillColorChoice(ch, settings().colors);
}

// Called last by add, set and delete, after their quiet commits, so one call marks the whole
// change.
void afterSlotChange() {
    if (settings().osd_type == 0) RTSS::buildColorPrologue();
    setSettingsModified();
}

// Loads the selected slot into the editor, replacing whatever was being edited there. An index
// outside the slots, such as -1 for no selection, leaves the editor as it is.
void onSlot(Fl_Widget*, void*) {
    const int k = c().slot->value();
    if (k < 0 || k >= static_cast<int>(settings().colors.size())) return;
    const ColorSlot& slot = settings().colors[static_cast<size_t>(k)];
    c().editorColor = slot.color;
    c().name->value(slot.name.c_str());
    showEditorColor();
    c().opacity->value(alphaToOpacity(slot.color >> 24));
    // Setting a slider's value does not run its callback, so it is run here to bring the tooltip
    // up to date.
    c().opacity->do_callback();
}

void onOpacity(Fl_Widget*, void*) {
    // FLTK keeps the tooltip pointer without copying the text, so the string has to outlive this
    // call.
    static std::string tip;
    tip = sectionText(Locale::SecSettingsWindow, 17) + ": " + std::to_string(static_cast<int>(c().opacity->value())) +
          "%";
    c().opacity->tooltip(tip.c_str());
}

void onPickColor(Fl_Widget*, void*) {
    const uint32_t color = c().editorColor;
    uchar r = (color >> 16) & 0xff, g = (color >> 8) & 0xff, b = color & 0xff;
    // On cancel the chooser returns 0 and editorColor keeps its value.
    if (!fl_color_chooser(sectionText(Locale::SecSettingsWindow, 15).c_str(), r, g, b, 2)) return;
    // Only the RGB part is replaced: 0x80112233 with FF8000 picked becomes 0x80FF8000. The slot
    // itself waits for onSet or onAdd.
    c().editorColor = (color & 0xff000000u) | (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
    showEditorColor();
}

uint32_t editorColorWithOpacity() {
    // Moving the slider does not touch editorColor, so its top byte may be out of date and is
    // replaced here. With 0xFF336699 and an alpha of 0x80 the result is 0x80336699.
    return (c().editorColor & 0xffffffu) | (opacityToAlpha(c().opacity->value()) << 24);
}

void onAdd(Fl_Widget*, void*) {
    if (settings().colors.size() >= kMaxSlots) return;
    c().editorColor = editorColorWithOpacity();
    ColorSlot slot{c().editorColor, sanitizeName(c().name->value())};
    // The list is copied, changed and committed whole; the settings are not edited in place.
    std::vector<ColorSlot> colors = settings().colors;
    colors.push_back(slot);
    settingsdoor::commit(&Settings::colors, std::move(colors), settingsdoor::Mark::Quiet);
    c().slot->value(addColorMenuItem(c().slot, -1, slot));
    // Shows the name as stored, which sanitizeName may have altered from what was typed.
    c().name->value(slot.name.c_str());
    refreshDependents();
    afterSlotChange();
}

void onSet(Fl_Widget*, void*) {
    const int k = c().slot->value();
    if (k < 0 || k >= static_cast<int>(settings().colors.size())) return;
    c().editorColor = editorColorWithOpacity();
    std::vector<ColorSlot> colors = settings().colors;
    ColorSlot& slot = colors[static_cast<size_t>(k)];
    slot.color = c().editorColor;
    slot.name = sanitizeName(c().name->value());
    // slot refers into the local vector, so its name has to be read before the vector is moved
    // away below.
    c().name->value(slot.name.c_str());
    settingsdoor::commit(&Settings::colors, std::move(colors), settingsdoor::Mark::Quiet);
    fillColorChoice(c().slot, settings().colors);
    c().slot->value(k);
    refreshDependents();
    afterSlotChange();
}

// Slot k goes; holders of k fall back to 0, holders of later slots move down.
template <typename T>
void remapIndex(T& index, uint32_t k) {
    // With k = 2, an index of 2 becomes 0, 3 becomes 2 and 1 stays 1.
    if (index == k)
        index = 0;
    else if (index > k)
        index = static_cast<T>(index - 1);
}

void onDelete(Fl_Widget*, void*) {
    const int selected = c().slot->value();
    // The last slot cannot be deleted, so index 0, the fallback for holders of the deleted slot,
    // still exists afterwards.
    if (settings().colors.size() < 2 || selected < 0 || selected >= static_cast<int>(settings().colors.size())) return;
    const uint32_t k = static_cast<uint32_t>(selected);
    indicatorset::Edit edit;
    IndicatorSet& set = edit.set();
    // Stored indexes must be remapped along with the erase below. A holder left out would point at
    // the following slot's colour, or past the end of the list.
    for (uint32_t id : set.displayOrder) {
        auto it = set.liveIndicators.find(id);
        if (it == set.liveIndicators.end()) continue;
        Indicator& ind = it->second;
        remapIndex(ind.name_color, k);
        remapIndex(ind.value_color, k);
        remapIndex(ind.units_color, k);
        for (Indicator::Range& range : ind.alert_ranges) {
            remapIndex(range.name_color, k);
            remapIndex(range.value_color, k);
            remapIndex(range.units_color, k);
        }
    }
    for (Groups::Group& group : set.osdGroups) {
        uint32_t index = static_cast<uint32_t>(group.color);
        remapIndex(index, k);
        group.color = static_cast<int32_t>(index);
    }
    // The scheme indexes are remapped in either scheme style, since they stay stored while
    // separate colours are in use.
    for (uint32_t Settings::*scheme : {&Settings::name_color, &Settings::value_color, &Settings::units_color}) {
        uint32_t index = settings().*scheme;
        remapIndex(index, k);
        settingsdoor::commit(scheme, index, settingsdoor::Mark::Quiet);
    }
    std::vector<ColorSlot> colors = settings().colors;
    colors.erase(colors.begin() + selected);
    settingsdoor::commit(&Settings::colors, std::move(colors), settingsdoor::Mark::Quiet);
    fillColorChoice(c().slot, settings().colors);
    // Selects the slot before the deleted one, or the new first slot when slot 0 went; the
    // callback then loads it into the editor.
    c().slot->value(selected > 0 ? selected - 1 : 0);
    c().slot->do_callback();
    refreshDependents();
    // refreshDependents keeps the old selections, which may now be one too high, so the remapped
    // indexes are shown after it.
    showSchemeIndexes();
    afterSlotChange();
}

void onAll(Fl_Widget* w, void*) {
    setSchemeActive(c().all->value() != 0);
    markIfShown(w);
}

void onSeparate(Fl_Widget* w, void*) {
    setSchemeActive(c().separate->value() == 0);
    markIfShown(w);
}

}  // namespace

void buildColorTab(Fl_Group*) {
    // An Fl_Group becomes the current group when constructed, so widgets created from here until
    // end() become its children.
    c().editor = new Fl_Group(5, 45, 410, 70);
    c().editor->box(FL_THIN_DOWN_FRAME);
    c().editor->align(FL_ALIGN_TOP_LEFT);
    c().slot = new Fl_Choice(10, 50, 140, 25);
    c().add = new Fl_Button(155, 50, 80, 25);
    c().remove = new Fl_Button(240, 50, 80, 25);
    c().set = new Fl_Button(325, 50, 85, 25);
    c().name = new Fl_Input(10, 80, 140, 25);
    c().name->maximum_size(8);
    c().swatch = new Fl_Button(160, 80, 100, 25);
    c().swatch->box(FL_BORDER_BOX);
    c().opacity = new Fl_Value_Slider(270, 80, 140, 25);
    c().opacity->type(FL_HOR_NICE_SLIDER);
    c().opacity->bounds(0, 100);
    c().opacity->step(1);
    c().opacity->value(100);
    c().editor->end();

    c().scheme = new Fl_Group(5, 135, 410, 95);
    c().scheme->box(FL_THIN_DOWN_FRAME);
    c().scheme->align(FL_ALIGN_TOP_LEFT);
    c().nameColor = new Fl_Choice(10, 140, 140, 25);
    c().valueColor = new Fl_Choice(10, 170, 140, 25);
    c().unitsColor = new Fl_Choice(10, 200, 140, 25);
    for (Fl_Choice* ch : {c().nameColor, c().valueColor, c().unitsColor}) ch->align(FL_ALIGN_RIGHT);
    c().all = new Fl_Round_Button(260, 140, 150, 25);
    c().separate = new Fl_Round_Button(260, 170, 150, 25);
    // Radio buttons exclude each other only within one parent, so both have to stay in the scheme
    // group.
    c().all->type(FL_RADIO_BUTTON);
    c().separate->type(FL_RADIO_BUTTON);
    c().scheme->end();
}

void wireColorTab() {
    c().slot->callback(onSlot);
    c().opacity->callback(onOpacity);
    c().swatch->callback(onPickColor);
    c().add->callback(onAdd);
    c().set->callback(onSet);
    c().remove->callback(onDelete);
    c().all->callback(onAll);
    c().separate->callback(onSeparate);
}

void setFrameColorChoice(Fl_Choice* choice) { c().frameChoice = choice; }

Fl_Group* colorSchemeGroup() { return c().scheme; }

void fillColorTab() {
    clearColorChoice(c().slot);
    for (const ColorSlot& slot : settings().colors) addColorMenuItem(c().slot, -1, slot);
    c().slot->value(0);
    // Selecting by value does not run the callback; this loads slot 0 into the editor.
    c().slot->do_callback();
    refreshDependents();
    showSchemeIndexes();
    const bool all = settings().color_scheme_style == 0;
    // Setting a radio button from code does not clear its sibling, so both are set.
    c().all->value(all);
    c().separate->value(!all);
    (all ? c().all : c().separate)->do_callback();
}

// Main thread.
void applyColorScheme() {
    using settingsdoor::commit;
    using settingsdoor::Mark;
    const auto index = [](Fl_Choice* choice) {
        // A choice with nothing selected returns -1, which the cast would turn into 4294967295;
        // slot 0 is stored instead.
        return static_cast<uint32_t>(choice->value() < 0 ? 0 : choice->value());
    };
    if (c().all->value()) {
        commit(&Settings::color_scheme_style, 0, Mark::Quiet);
        commit(&Settings::name_color, index(c().nameColor), Mark::Quiet);
        commit(&Settings::value_color, index(c().valueColor), Mark::Quiet);
        commit(&Settings::units_color, index(c().unitsColor), Mark::Quiet);
    } else {
        // The three colour indexes are left as stored, so switching back to one scheme finds them
        // again.
        commit(&Settings::color_scheme_style, 1, Mark::Quiet);
    }
    // The commits above are quiet and run whether or not anything was edited, so the marks decide
    // if the settings count as changed.
    if (takeChangeMarks(c().scheme)) settingsdoor::setChanged(true);
}

void updateColorTexts() {
    // Built once, on the first call, from the widget pointers of that moment, so the tab must be
    // built before and its widgets kept afterwards.
    static const WidgetTextTable table = makeWidgetTextTable({
        {c().editor, 15}, {c().add, 12}, {c().remove, 13}, {c().set, 11}, {c().name, 19}, {c().scheme, 14},
        {c().nameColor, 8}, {c().valueColor, 9}, {c().unitsColor, 10}, {c().all, 21}, {c().separate, 22},
    });
    static const WidgetTextTable labels = [] {
        WidgetTextTable t = table;
        // The name field gets a tooltip but no label.
        t.erase(c().name);
        return t;
    }();
    applyLabels(labels, Locale::text(Locale::SecSettingsWindow));
    applyTooltips(table, Locale::text(Locale::SecSettingsWindowHints));
    // The opacity tooltip contains translated text, so it is rebuilt with the new language.
    c().opacity->do_callback();
}

}  // namespace SettingsTabs
