/*
 * Builds the modal settings window on its first show and moves values between its widgets and the
 * program's settings. show() copies the settings into the widgets while the window is still
 * hidden; apply() commits the widgets back, lets the owners of the settings react, then displays
 * and saves what took effect. One static Ui holds the widgets and the parts kept for the other
 * tabs, and a null ui.window means that nothing is built yet. The first show needs the order make,
 * updateTexts, wire, fill. Filling runs the same callbacks as a click, and those mark a change
 * only while the window is shown.
 */
#include "ui/dialogs/SettingsWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Spinner.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Value_Slider.H>

#include <cmath>
#include <mutex>
#include <string>

#include "core/AppState.h"
#include "core/Log.h"
#include "core/Util.h"
#include "indicators/IndicatorSet.h"
#include "locale/BoxTexts.h"
#include "locale/Locale.h"
#include "overlay/OSD.h"
#include "overlay/vr/VR.h"
#include "plot/PlotWindow.h"
#include "profiles/Profiles.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"
#include "profiles/Config.h"
#include "telemetry/TcpListener.h"
#include "telemetry/Telemetry.h"
#include "vehicle/Vehicle.h"
#include "ui/MainWindow.h"
#include "ui/MainWindowUI.h"
#include "ui/MessageBox.h"
#include "ui/UiHelpers.h"
#include "ui/dialogs/AddIndicatorWindow.h"
#include "ui/dialogs/AlertWindow.h"
#include "ui/dialogs/DialogPorts.h"
#include "ui/dialogs/BattleLogWindow.h"
#include "ui/dialogs/GameChatWindow.h"
#include "ui/dialogs/IndicatorSettingsWindow.h"
#include "ui/dialogs/SettingsTabs.h"
#include "ui/Themes.h"
#include "ui/dialogs/VRSettingsWindow.h"
#include "ui/dialogs/VehInfoWindow.h"
#include "ui/Widgets.h"

namespace {

using Check = Fl_Check_Button;

// The widget pointers stay null until make() runs, after which FLTK parents own the widgets and
// the pointers stay valid, as nothing here deletes the window. Code that can run before the first
// show has to test `window` first.
struct Ui {
    CustomEventWindow* window = nullptr;
    Fl_Tabs* tabs = nullptr;
    Fl_Group *tabGeneral = nullptr, *tabOsd = nullptr, *tabGroup = nullptr, *tabColor = nullptr,
             *tabHotkeys = nullptr, *tabAdvanced = nullptr;
    Fl_Button *ok = nullptr, *cancel = nullptr, *apply = nullptr;

    Fl_Scroll* generalArea = nullptr;
    Fl_Group *gProgram = nullptr, *gAudio = nullptr, *gNetwork = nullptr, *gBenchmark = nullptr;
    Check *startMinimized = nullptr, *toTray = nullptr, *closeWithGame = nullptr, *showValues = nullptr,
          *autoLoad = nullptr, *autoUpdate = nullptr;
    Fl_Button *defaultProfiles = nullptr, *checkUpdates = nullptr;
    Fl_Choice *language = nullptr, *theme = nullptr, *device = nullptr;
    Fl_Value_Slider* volume = nullptr;
    Fl_Spinner *updateInterval = nullptr, *tcpPort = nullptr, *loggingInterval = nullptr;
    Fl_Input* address = nullptr;
    Check *tcp = nullptr, *mer = nullptr;

    Fl_Group* gOsd = nullptr;
    Fl_Choice *osdType = nullptr, *renderer = nullptr, *winMode = nullptr;
    Fl_Button* fontButton = nullptr;
    Check *showOsd = nullptr, *showUnits = nullptr, *autoHide = nullptr;
    Fl_Box* statusBox = nullptr;
    Fl_Button* statusButton = nullptr;

    Fl_Group *gAdvanced = nullptr, *gCrash = nullptr, *gShortcut = nullptr;
    Check *fmMode = nullptr, *vrMode = nullptr, *flapsAlways = nullptr, *gearAlways = nullptr, *flapsBroken = nullptr,
          *gearBroken = nullptr, *stopSounds = nullptr, *soundsHidden = nullptr, *everyMode = nullptr,
          *useSpeed = nullptr, *crashCheck = nullptr, *hideCrashed = nullptr;
    Fl_Box* shortcutBox = nullptr;
    Fl_Button* shortcutButton = nullptr;

    // The position is kept between shows: show() hands it to showDialog and stores the place the
    // window got, and the close box stores where the user left it.
    WindowGeometry geometry;
    // -1 means no group was asked for. A value of 0 or more, set through selectGroup(), makes
    // show() open on the Group tab; the close box resets it.
    int selectedGroup = -1;
    // The parts the other files keep, made on first use.
    SettingsTabs::GroupTab* groupTab = nullptr;
    SettingsTabs::ColorTab* colorTab = nullptr;
    SettingsTabs::HotkeysTab* hotkeysTab = nullptr;
    SettingsTabs::SubWindows* subWindows = nullptr;
};

Ui ui;

// Check buttons that copy one flag each way.
struct FlagBinding {
    // Member pointers, not widget pointers: the table is a compile-time constant, while the
    // buttons exist only after make(). The button is looked up in `ui` at each use.
    Check* Ui::*button;
    bool Settings::*flag;
};
// fill() and apply() both walk this table, so a plain on/off setting needs one row here, besides
// its widget and its text id. The VR, broken flaps, broken gear and TCP checks are not listed;
// fill() and apply() copy them by hand, and a row for one of them would commit it twice.
constexpr FlagBinding kFlags[] = {
    {&Ui::startMinimized, &Settings::start_minimized},
    {&Ui::toTray, &Settings::minimize_to_notif_area},
    {&Ui::closeWithGame, &Settings::close_with_game},
    {&Ui::autoLoad, &Settings::auto_load_prof},
    {&Ui::showValues, &Settings::show_values},
    {&Ui::autoUpdate, &Settings::auto_update_check},
    {&Ui::mer, &Settings::mer_calculation},
    {&Ui::showOsd, &Settings::show_osd},
    {&Ui::showUnits, &Settings::show_units},
    {&Ui::autoHide, &Settings::auto_hide_indc},
    {&Ui::fmMode, &Settings::fm_mode},
    {&Ui::flapsAlways, &Settings::flaps_flutter_always_on},
    {&Ui::gearAlways, &Settings::gear_flutter_always_on},
    {&Ui::stopSounds, &Settings::stop_play_sounds_when_engine_off},
    {&Ui::soundsHidden, &Settings::play_sounds_when_hidden},
    {&Ui::everyMode, &Settings::handle_data_in_every_mode},
    {&Ui::useSpeed, &Settings::use_speed_value},
    {&Ui::crashCheck, &Settings::crash_check_system},
    {&Ui::hideCrashed, &Settings::hide_osd_when_crashed},
};

using SettingsTabs::markIfShown;
using SettingsTabs::defaultChoiceText;
using SettingsTabs::sectionText;

const std::string& text(uint32_t id) { return sectionText(Locale::SecSettingsWindow, id); }

// The new group becomes FLTK's current group, so widgets made next land inside it until the caller
// calls end(). The label is drawn above the frame, outside the group's height, which is why
// restack() leaves a wider gap before a labelled group.
Fl_Group* frameGroup(int x, int y, int w, int h) {
    auto* g = new Fl_Group(x, y, w, h);
    g->box(FL_THIN_DOWN_FRAME);
    g->align(FL_ALIGN_TOP_LEFT);
    return g;
}

Check* check(int x, int y, int w) { return new Check(x, y, w, 25); }

// Replaces a choice's items, keeping the selected index.
void refillChoice(Fl_Choice* choice, std::initializer_list<const char*> items) {
    // Read before clear(), which drops the selection. A language change thus keeps the fourth
    // theme (index 3) chosen under its new name; a choice with nothing selected yet, index -1,
    // starts on its first item.
    const int selected = choice->value();
    choice->clear();
    for (const char* item : items) choice->add(escapeMenuLabel(item).c_str());
    choice->value(selected < 0 ? 0 : selected);
}

// Runs on a click and also from fill(), so the "..." button matches the check from the start. In
// the second case the window is hidden and markIfShown does nothing.
void onAutoLoad(Fl_Widget* w, void*) {
    if (ui.autoLoad->value())
        ui.defaultProfiles->activate();
    else
        ui.defaultProfiles->deactivate();
    markIfShown(w);
}

// The port can be edited only while the server is checked. Its value is still committed by apply()
// when the spinner is inactive.
void onTcp(Fl_Widget* w, void*) {
    if (ui.tcp->value())
        ui.tcpPort->activate();
    else
        ui.tcpPort->deactivate();
    markIfShown(w);
}

void onVolume(Fl_Widget* w, void*) {
    // Static because tooltip() keeps the pointer and does not copy the text. The slider runs from
    // 0 to 100, so the longest text is "100%", well within the 16 bytes.
    static char tip[16];
    std::snprintf(tip, sizeof tip, "%d%%", static_cast<int>(ui.volume->value()));
    ui.volume->tooltip(tip);
    markIfShown(w);
}

void onOsdType(Fl_Widget* w, void*) {
    for (Fl_Widget* c : {static_cast<Fl_Widget*>(ui.fontButton), static_cast<Fl_Widget*>(ui.renderer),
                         static_cast<Fl_Widget*>(ui.winMode)}) {
        // Index 2 is "VORKA OSD", stored as osd_type 1. The font, renderer and window mode
        // controls are usable for that type alone and inactive for the first two items.
        if (ui.osdType->value() == 2)
            c->activate();
        else
            c->deactivate();
    }
    markIfShown(w);
}

void onLanguage(Fl_Widget* w, void*) {
    // Static for the same reason as the volume tip: the widget keeps a pointer to these
    // characters, so they must live on after the callback returns.
    static std::string tip;
    tip.clear();
    const int index = ui.language->value();
    // Items 0 and 1 are the built-in languages and have no locale entry, so they get no tooltip.
    // From 2 on the item's text is the key into the locale table.
    if (index >= 2) {
        const char* name = ui.language->text(index);
        Locale::Entry& entry = Locale::locales[name ? name : ""];
        if (!entry.creator.empty()) tip += text(104) + ": " + entry.creator + "\n";
        if (!entry.creator_email.empty()) {
            tip += "Email: ";
            for (char c : entry.creator_email) {
                tip += c;
                // FLTK treats a single '@' as the start of a symbol when it draws the text, so it
                // is doubled: name@host is stored as name@@host and shown with one '@'.
                if (c == '@') tip += '@';
            }
        }
    }
    ui.language->tooltip(tip.empty() ? nullptr : tip.c_str());
    markIfShown(w);
}

void onCheckUpdates(Fl_Widget*, void*) { dialogPorts.runUpdateCheck(true); }

void onDefaultProfiles(Fl_Widget*, void*) { SettingsTabs::showDefaultProfiles(); }
void onStatusBar(Fl_Widget*, void*) { SettingsTabs::showStatusBar(); }
void onFont(Fl_Widget*, void*) { SettingsTabs::showFont(); }
void onShortcut(Fl_Widget*, void*) { SettingsTabs::chooseGameShortcut(); }

// The close box drops group edits like Cancel, and also forgets the requested group, so that the
// next plain show() does not jump to the Group tab.
void onClose(Fl_Widget*, void*) {
    SettingsTabs::cancelGroupEdits();
    currentApplyButton = nullptr;
    ui.geometry.x = ui.window->x();
    ui.geometry.y = ui.window->y();
    ui.selectedGroup = -1;
    ui.window->hide();
}

void onApply(Fl_Widget*, void*) { SettingsWindow::apply(); }
void onOk(Fl_Widget*, void*) {
    // do_callback() runs onApply directly, even when the Apply button is inactive, so OK always
    // commits the widgets. The draft is dropped after that, because the apply step comes first in
    // using the group edits.
    ui.apply->do_callback();
    SettingsTabs::dropGroupDraft();
    ui.window->hide();
}
void onCancel(Fl_Widget*, void*) {
    SettingsTabs::cancelGroupEdits();
    ui.window->hide();
}

// Widgets belong to the group that is open when they are made, so the order of the constructors
// and end() calls sets the nesting: tab, scroll area, frames, controls. The scroll area lets the
// frames go past the tab's height.
void buildGeneral() {
    ui.tabGeneral = new Fl_Group(0, 25, 420, 465);
    ui.generalArea = new Fl_Scroll(0, 30, 420, 460);
    ui.generalArea->type(Fl_Scroll::VERTICAL);

    ui.gProgram = frameGroup(5, 30, 395, 135);
    ui.startMinimized = check(10, 35, 190);
    ui.toTray = check(200, 35, 195);
    ui.closeWithGame = check(10, 60, 190);
    ui.showValues = check(200, 60, 195);
    ui.autoLoad = check(10, 85, 160);
    ui.defaultProfiles = new Fl_Button(170, 87, 25, 20, "...");
    ui.autoUpdate = check(200, 85, 195);
    ui.checkUpdates = new Fl_Button(200, 110, 150, 22);
    ui.language = new DropDownChoice(90, 110, 105, 22);
    ui.theme = new DropDownChoice(90, 137, 105, 22);
    ui.gProgram->end();

    ui.gAudio = frameGroup(5, 190, 395, 60);
    ui.device = new Fl_Choice(130, 195, 260, 22);
    ui.volume = new Fl_Value_Slider(130, 222, 260, 22);
    ui.volume->type(FL_HOR_NICE_SLIDER);
    ui.volume->bounds(0, 100);
    ui.volume->step(5);
    ui.gAudio->end();

    ui.gNetwork = frameGroup(5, 275, 395, 85);
    ui.updateInterval = new Fl_Spinner(180, 280, 90, 22);
    ui.address = new Fl_Input(180, 305, 150, 22);
    // Apply lights up with the first key typed, not when the field is left.
    ui.address->when(FL_WHEN_CHANGED);
    ui.tcp = check(10, 330, 165);
    ui.tcpPort = new Fl_Spinner(180, 332, 90, 22);
    ui.tcpPort->range(1, 65535);
    ui.tcpPort->step(1);
    ui.gNetwork->end();

    ui.gBenchmark = frameGroup(5, 385, 395, 60);
    ui.loggingInterval = new Fl_Spinner(180, 390, 90, 22);
    ui.mer = check(10, 415, 250);
    ui.gBenchmark->end();

    // Puts the labels to the left of their controls, in the space the x offsets leave free. FLTK
    // would otherwise centre a slider's label below it.
    for (Fl_Widget* w : {static_cast<Fl_Widget*>(ui.language), static_cast<Fl_Widget*>(ui.theme),
                         static_cast<Fl_Widget*>(ui.device), static_cast<Fl_Widget*>(ui.updateInterval),
                         static_cast<Fl_Widget*>(ui.address), static_cast<Fl_Widget*>(ui.tcpPort),
                         static_cast<Fl_Widget*>(ui.loggingInterval), static_cast<Fl_Widget*>(ui.volume)})
        w->align(FL_ALIGN_LEFT);
    ui.generalArea->end();
    ui.tabGeneral->end();
}

void buildOsd() {
    ui.tabOsd = new Fl_Group(0, 25, 420, 465);
    ui.gOsd = frameGroup(5, 50, 410, 185);
    ui.osdType = new Fl_Choice(100, 55, 150, 22);
    ui.fontButton = new Fl_Button(255, 55, 30, 22, "Aa");
    ui.renderer = new Fl_Choice(100, 80, 150, 22);
    ui.winMode = new Fl_Choice(100, 105, 150, 22);
    ui.showOsd = check(10, 130, 300);
    ui.showUnits = check(10, 155, 300);
    ui.autoHide = check(10, 180, 300);
    ui.statusBox = new Fl_Box(10, 205, 150, 25);
    ui.statusBox->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT);
    ui.statusButton = new Fl_Button(165, 207, 25, 20, "...");
    for (Fl_Widget* w : {static_cast<Fl_Widget*>(ui.osdType), static_cast<Fl_Widget*>(ui.renderer),
                         static_cast<Fl_Widget*>(ui.winMode)})
        w->align(FL_ALIGN_LEFT);
    ui.gOsd->end();
    ui.tabOsd->end();
}

void buildAdvanced() {
    ui.tabAdvanced = new Fl_Group(0, 25, 420, 465);
    ui.gAdvanced = frameGroup(5, 35, 410, 260);
    // Pointers to the Ui fields, so the loop can both create the checks and store them. The array
    // order is the order on screen.
    Check** column[] = {&ui.fmMode,     &ui.vrMode,      &ui.flapsAlways, &ui.gearAlways, &ui.flapsBroken,
                        &ui.gearBroken, &ui.stopSounds, &ui.soundsHidden, &ui.everyMode,  &ui.useSpeed};
    int y = 40;
    for (Check** c : column) {
        *c = check(10, y, 400);
        // Ten rows of 25 pixels from y 40 end at 290, inside the frame, which ends at 35 + 260 =
        // 295. One more row needs a taller frame; restack() then moves the groups below it.
        y += 25;
    }
    ui.gAdvanced->end();
    ui.gCrash = frameGroup(5, 310, 410, 55);
    ui.crashCheck = check(10, 315, 400);
    ui.hideCrashed = check(10, 338, 400);
    ui.gCrash->end();
    ui.gShortcut = frameGroup(5, 380, 410, 35);
    ui.shortcutBox = new Fl_Box(10, 385, 200, 25);
    ui.shortcutBox->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT);
    ui.shortcutButton = new Fl_Button(215, 387, 25, 20, "...");
    ui.gShortcut->end();
    ui.tabAdvanced->end();
}

// Each group keeps its height; the next one starts `gap` below (10 for a
// group without a label); hidden groups are skipped.
void restack(Fl_Group* parent, int top, int gap) {
    int y = top;
    bool first = true;
    for (int i = 0; i < parent->children(); ++i) {
        Fl_Widget* child = parent->child(i);
        // Plain widgets are passed over, among them the scroll area's own scrollbars, which FLTK
        // keeps as its children. Hidden groups take no space, so those below close up.
        if (!child->as_group() || !child->visible() || child == ui.generalArea) continue;
        // On the General tab the first frame starts at 30 and is 135 high, so it ends at 165; the
        // labelled audio frame then goes to 165 + 25 = 190. The first visible group gets no gap at
        // all, with or without a label.
        if (!first) y += (child->label() && *child->label()) ? gap : 10;
        // Moving a group moves its children by the same distance, so the controls keep their
        // places within the frame.
        child->position(parent->x() + 5, y);
        y += child->h();
        first = false;
    }
}

// Creates the widgets without texts, callbacks or values; show() adds these in later steps. The
// tabs are made between the Fl_Tabs constructor and its end(), which makes them its pages.
void make() {
    ui.window = new CustomEventWindow(420, 525);
    ui.tabs = new Fl_Tabs(0, 0, 420, 490);
    buildGeneral();
    buildOsd();
    ui.tabGroup = new Fl_Group(0, 25, 420, 465);
    SettingsTabs::buildGroupTab(ui.tabGroup);
    ui.tabGroup->end();
    ui.tabColor = new Fl_Group(0, 25, 420, 465);
    SettingsTabs::buildColorTab(ui.tabColor);
    ui.tabColor->end();
    ui.tabHotkeys = new Fl_Group(0, 25, 420, 465);
    SettingsTabs::buildHotkeysTab(ui.tabHotkeys);
    ui.tabHotkeys->end();
    buildAdvanced();
    ui.tabs->end();
    // Made after tabs->end(), so the three buttons belong to the window and stay visible on
    // whichever tab is open.
    ui.ok = new Fl_Button(75, 495, 90, 25);
    ui.cancel = new Fl_Button(170, 495, 85, 25);
    ui.apply = new Fl_Button(260, 495, 85, 25);
    ui.window->end();
    ui.window->set_modal();
    keepRowCentred(ui.window, {ui.ok, ui.cancel, ui.apply});
    SettingsTabs::makeSubWindows();
}

// Runs once, after updateTexts(): restack() below reads the group labels to choose its gaps, and
// without them would space the groups as if unlabelled.
void wire() {
    ui.window->callback(onClose);
    ui.ok->callback(onOk);
    ui.cancel->callback(onCancel);
    ui.apply->callback(onApply);
    ui.apply->shortcut(FL_CTRL + 's');
    ui.autoLoad->callback(onAutoLoad);
    ui.defaultProfiles->callback(onDefaultProfiles);
    ui.checkUpdates->callback(onCheckUpdates);
    ui.language->callback(onLanguage);
    ui.volume->callback(onVolume);
    ui.tcp->callback(onTcp);
    ui.osdType->callback(onOsdType);
    ui.fontButton->callback(onFont);
    ui.statusButton->callback(onStatusBar);
    ui.shortcutButton->callback(onShortcut);
    SettingsTabs::wire();

    ui.updateInterval->range(25, 1000);
    ui.updateInterval->step(25);
    ui.loggingInterval->range(100, 30000);
    ui.loggingInterval->step(100);

    // Item 0 stands for device id -1, so an index is the id plus one, here and in fill() and
    // apply().
    ui.device->clear();
    ui.device->add(escapeMenuLabel(defaultChoiceText()).c_str());
    ui.device->value(0);

    // The order is fixed: English at 0 and Russian at 1 match the numbers in Settings::language,
    // and the locales follow from 2. languageIndex(), onLanguage() and commitLanguage() depend on
    // this.
    ui.language->clear();
    ui.language->add("English");
    ui.language->add(escapeMenuLabel("Русский").c_str());
    for (const auto& [name, entry] : Locale::locales) ui.language->add(escapeMenuLabel(name).c_str());
    ui.tabs->value(ui.tabGeneral);

    // gShortcut is not in the list: it holds a text and a button that opens a chooser, and apply()
    // reads no value from it.
    for (Fl_Group* g : {ui.gProgram, ui.gAudio, ui.gNetwork, ui.gBenchmark, ui.gOsd, ui.gAdvanced, ui.gCrash})
        trackChildChanges(g);
    SettingsTabs::trackChanges();
    restack(ui.generalArea, ui.generalArea->y(), 25);
    // The tab starts at y 25, so the first frame goes to 35. It is 260 high and ends at 295, and
    // the unlabelled crash group follows at 305, which replaces the 310 it was built with.
    restack(ui.tabAdvanced, ui.tabAdvanced->y() + 10, 25);
    // Its one group has no label: no empty band above its frame.
    restack(ui.tabOsd, ui.tabOsd->y() + 10, 25);
}

// Finds the item to select for the stored language. A locale name wins over the number; if that
// name is no longer listed, the number is used when it is 0 or 1. A stored locale has number -1,
// so a missing one ends at 0, English.
int languageIndex(const Settings& s) {
    if (!s.language_name.empty()) {
        // size() of an FLTK menu counts the terminating empty item, hence the -1.
        for (int i = 2; i < ui.language->size() - 1; ++i) {
            const char* t = ui.language->text(i);
            if (t && s.language_name == t) return i;
        }
    }
    return s.language >= 0 && s.language <= 1 ? s.language : 0;
}

// Copies the settings into the widgets, bringing numbers outside a choice's list back to its first
// item. Setting a value does not run its callback in FLTK, so do_callback() follows where other
// controls or a tooltip depend on it.
void fill() {
    const Settings& s = settings();
    for (const FlagBinding& b : kFlags) (ui.*b.button)->value(s.*b.flag);
    ui.vrMode->value(s.vr_mode);
    ui.flapsBroken->value(s.detect_flaps_broken);
    ui.gearBroken->value(s.detect_gear_broken);
    // Comes after the flag loop, which has set this check; earlier it would enable the button by
    // the previous value.
    ui.autoLoad->do_callback();
    ui.volume->value(s.alert_audio_volume);
    ui.volume->do_callback();
    ui.language->value(languageIndex(s));
    ui.language->do_callback();
    ui.theme->value(s.theme >= 0 && s.theme <= 4 ? s.theme : 0);
    ui.updateInterval->value(s.update_interval);
    ui.address->value(getGameAddress().c_str());
    ui.loggingInterval->value(s.logging_interval);
    // Stored types -1, 0 and 1 become items 0, 1 and 2. Anything else shows item 0.
    ui.osdType->value(s.osd_type >= -1 && s.osd_type <= 1 ? s.osd_type + 1 : 0);
    ui.osdType->do_callback();
    ui.winMode->value(s.osd_win_mode == 1 ? 1 : 0);
    ui.renderer->value(s.osd_renderer == 1 ? 1 : 0);
    SettingsTabs::fill();
    ui.tcp->value(s.tcp_server_enable);
    ui.tcp->do_callback();
    ui.tcpPort->value(s.tcp_server_port);
    const int device = s.sound_playback_device_id + 1;
    ui.device->value(device >= 0 && device < ui.device->size() - 1 ? device : 0);
}

// Rounds to the nearest multiple of 25, as 0.04 is 1/25: 110 gives 4.4, then 4, so 100; 113 gives
// 4.52, then 5, so 125. A typed 10 rounds to 0 and is raised to 25, and the upper limit is 1000.
int roundedUpdateInterval(double v) {
    const int n = static_cast<int>(std::round(v * 0.04)) * 25;
    return n < 25 ? 25 : (n > 1000 ? 1000 : n);
}

// Drops the fraction, then rounds to the nearest hundred with halves going up: 149 gives 100 and
// 150 gives 200. The result stays within 100 to 30000, the range of the spinner.
int roundedLoggingInterval(double v) {
    const int n = static_cast<int>(std::round(static_cast<int>(v) / 100.0)) * 100;
    return n < 100 ? 100 : (n > 30000 ? 30000 : n);
}

// The language chosen: a built-in one by its number, a locale by its name
// (the locale's owner loads it when the commit is heard).
void commitLanguage() {
    using settingsdoor::commit;
    using settingsdoor::Mark;
    const int d = ui.language->value();
    if (d <= 1) {
        // The name is emptied because languageIndex() prefers a name to a number: a leftover one
        // would select the old locale again.
        commit(&Settings::language_name, std::string(), Mark::Quiet);
        commit(&Settings::language, d, Mark::Quiet);
        return;
    }
    const char* name = ui.language->text(d);
    if (!name) return;
    // -1 is neither built-in number, so the name alone identifies the language.
    commit(&Settings::language, -1, Mark::Quiet);
    commit(&Settings::language_name, name, Mark::Quiet);
}

// The controls whose value a service may have settled otherwise show what
// took effect.
void showInForce() {
    const Settings& s = settings();
    ui.updateInterval->value(s.update_interval);
    ui.loggingInterval->value(s.logging_interval);
    ui.address->value(getGameAddress().c_str());
    // The callback runs only on a difference, to bring the three dependent controls in line with
    // the type in force. The window may be shown here, so it can set a change mark; apply() clears
    // the marks later.
    if (ui.osdType->value() != s.osd_type + 1) {
        ui.osdType->value(s.osd_type + 1);
        ui.osdType->do_callback();
    }
    ui.winMode->value(s.osd_win_mode);
    ui.renderer->value(s.osd_renderer);
}

}  // namespace

void SettingsWindow::refreshAllTexts() {
    MainWindow::updateTexts();
    MainWindow::titleDirty = true;
    SettingsWindow::updateTexts();
    AddIndicatorWindow::updateTexts();
    VehInfoWindow::updateTexts();
    IndicatorSettingsWindow::updateTexts();
    BattleLogWindow::updateTexts();
    GameChatWindow::updateTexts();
    VRSettingsWindow::updateTexts();
    // The chart draws only when asked: its texts follow on the next frame.
    PlotWindow::requestFrames();
    fitShownWindows();
}

void SettingsWindow::show() {
    // For a window already on screen, show() just raises it. Filling again would overwrite what
    // the user has changed but not yet applied.
    if (ui.window && ui.window->shown()) {
        ui.window->show();
        logPrintf("INFO: Settings: Shown\n");
        return;
    }
    if (!ui.window) {
        make();
        updateTexts();
        wire();
    }
    // Must come before showDialog(): the callbacks run by fill() would mark their controls as
    // changed if the window were already shown.
    fill();
    clearChangeMarks();
    currentApplyButton = ui.apply;
    ui.apply->deactivate();
    showDialog(ui.window, ui.geometry, MainWindow::window());
    ui.geometry.x = ui.window->x();
    ui.geometry.y = ui.window->y();
    if (ui.selectedGroup >= 0) ui.tabs->value(ui.tabGroup);
}

int SettingsWindow::selectedGroup() { return ui.selectedGroup; }
void SettingsWindow::selectGroup(int group) { ui.selectedGroup = group; }

// The draft is dropped even when the window is not shown or was never made. Unlike the close box,
// this keeps the stored position and requested group as they are.
void SettingsWindow::hide() {
    SettingsTabs::dropGroupDraft();
    if (ui.window && ui.window->shown()) ui.window->hide();
}

void SettingsWindow::clearChangeMarks() {
    for (Fl_Group* g : {ui.gProgram, ui.gAudio, ui.gNetwork, ui.gBenchmark, ui.gOsd, ui.gAdvanced, ui.gCrash})
        takeChangeMarks(g);
    SettingsTabs::clearChangeMarks();
}

// Commits the widgets in one pass, lets the owners react, refreshes the controls, saves, and shows
// messages last. A group error does not stop the other settings from being committed and saved.
void SettingsWindow::apply() {
    commitTypedInput();
    // Without a window there are no widget values to commit. The later code reads the widgets with
    // no further test.
    if (!ui.window) return;
    std::string groupError;
    bool vrUnavailable = false;
    {
        // The indicator set: the groups, the indicators' colours and hotkeys
        // this Apply changes, and the groups' places (updateGeometry). The
        // settings are only committed: each section's owner acts on its
        // change (settingsdoor::Watch).
        using settingsdoor::commit;
        using settingsdoor::Mark;
        const Settings& s = settings();
        for (const FlagBinding& b : kFlags) commit(b.flag, ui.*b.button && (ui.*b.button)->value() != 0, Mark::Quiet);
        appState.gameSeen = false;
        commit(&Settings::alert_audio_volume, static_cast<int>(ui.volume->value()), Mark::Quiet);
        commitLanguage();
        commit(&Settings::theme, ui.theme->value(), Mark::Quiet);
        commit(&Settings::update_interval, roundedUpdateInterval(ui.updateInterval->value()), Mark::Quiet);
        commit(&Settings::wt_server, ui.address->value(), Mark::Quiet);
        commit(&Settings::logging_interval, roundedLoggingInterval(ui.loggingInterval->value()), Mark::Quiet);

        // The error text is kept until after the save, so that its message box does not hold up
        // the remaining steps.
        groupError = SettingsTabs::applyGroups();
        SettingsTabs::applyColors();
        SettingsTabs::applyHotkeys();

        const bool vr = ui.vrMode->value() != 0;
        // The overlay itself follows the VR runtime (OSD::update).
        if (vr && !s.vr_mode) vrUnavailable = !VR::runtimeRunning();
        commit(&Settings::vr_mode, vr, Mark::Quiet);
        commit(&Settings::detect_flaps_broken, ui.flapsBroken->value() != 0, Mark::Quiet);
        commit(&Settings::detect_gear_broken, ui.gearBroken->value() != 0, Mark::Quiet);
        commit(&Settings::tcp_server_enable, ui.tcp->value() != 0, Mark::Quiet);
        commit(&Settings::tcp_server_port, static_cast<int32_t>(ui.tcpPort->value()), Mark::Quiet);
        if (ui.device->value() != s.sound_playback_device_id + 1)
            commit(&Settings::sound_playback_device_id, ui.device->value() - 1, Mark::Quiet);
        commit(&Settings::osd_type, ui.osdType->value() - 1, Mark::Quiet);
        commit(&Settings::osd_win_mode, ui.winMode->value(), Mark::Quiet);
        commit(&Settings::osd_renderer, ui.renderer->value(), Mark::Quiet);

        OSD::updateGeometry();
    }
    // The owners hear the commits now, so that the save below holds what took
    // effect (an output that fell back, say).
    settingsdoor::mainWatch().take();
    showInForce();
    if (settings().modified) MainWindow::setProfileName(settings().profile_name, true);
    // A failed save is logged and nothing more: the new values stay in force for this run.
    if (!writeCfg(mainConfigPath().c_str(), false)) logPrintf("ERROR: Settings: Cannot save the configuration\n");

    if (!groupError.empty()) {
        // The Group tab is brought forward before the message, so the user has the rejected
        // formula's tab behind it.
        ui.tabs->value(ui.tabGroup);
        centerMessageBox();
        Util::errorMessage(groupError.c_str(), Locale::boxText(Locale::Box::ErrorTitle));
    }
    if (vrUnavailable) {
        centerMessageBox();
        const TextTable& hints = Locale::text(Locale::SecMainWindowHints);
        // find() leaves the table unchanged when the hint is missing, and the English text is used
        // then.
        const auto it = hints.find(83);
        Util::messageBox(it != hints.end() ? it->second.c_str() : "VR is unavailable", "VR");
    }
    clearChangeMarks();
    // Group edits held back by a bad formula stay marked for the next Apply.
    if (groupError.empty()) ui.apply->deactivate();
    logPrintf("INFO: Settings: Applied\n");
}

// Registers one handler for both language fields, since a language is stored as a number or as a
// name. It runs when the watch delivers the change, which for an Apply is the take() call there.
void SettingsWindow::watchSettings(settingsdoor::Watch& watch) {
    // After the locale's owner: the texts of the language that took effect.
    watch.listen<&Settings::language, &Settings::language_name>([](const Settings&, const Settings&) {
        const Settings& s = settings();
        // A built-in language has an empty name and skips the font step; so does a name that is
        // not in the locale table. The texts are refreshed in either case.
        if (!s.language_name.empty()) {
            const auto it = Locale::locales.find(s.language_name);
            if (it != Locale::locales.end())
                SettingsTabs::useLocaleFont(s.language_name, it->second.osd_font_name, it->second.osd_font_url);
        }
        refreshAllTexts();
    });
}

void SettingsWindow::updateTexts() {
    // Besides having nothing to label, a call before make() would build the static table below
    // from null pointers, and it is never rebuilt.
    if (!ui.window) return;
    // One id per widget serves two sections: the label comes from the window's texts and the
    // tooltip from its hints. A new control needs a row here to get either of them.
    static const WidgetTextTable table = makeWidgetTextTable({
        {ui.tabGeneral, 2},     {ui.tabOsd, 68},         {ui.tabGroup, 78},        {ui.tabColor, 16},
        {ui.tabHotkeys, 23},    {ui.tabAdvanced, 83},    {ui.ok, 111},             {ui.cancel, 112},
        {ui.apply, 58},         {ui.startMinimized, 59}, {ui.toTray, 60},          {ui.closeWithGame, 61},
        {ui.showValues, 66},    {ui.autoLoad, 62},       {ui.autoUpdate, 64},      {ui.checkUpdates, 65},
        {ui.language, 80},      {ui.theme, 5},           {ui.gAudio, 4},           {ui.device, 99},
        {ui.volume, 67},        {ui.gNetwork, 3},        {ui.updateInterval, 1},   {ui.address, 81},
        {ui.tcp, 97},           {ui.tcpPort, 98},        {ui.gBenchmark, 52},      {ui.loggingInterval, 53},
        {ui.mer, 55},           {ui.osdType, 69},        {ui.renderer, 76},        {ui.winMode, 77},
        {ui.showOsd, 40},       {ui.showUnits, 41},      {ui.autoHide, 73},        {ui.statusBox, 74},
        {ui.fmMode, 84},        {ui.vrMode, 85},         {ui.flapsAlways, 86},     {ui.gearAlways, 87},
        {ui.flapsBroken, 88},   {ui.gearBroken, 89},     {ui.stopSounds, 90},      {ui.soundsHidden, 91},
        {ui.everyMode, 93},     {ui.useSpeed, 94},       {ui.crashCheck, 95},      {ui.hideCrashed, 96},
    });
    // The port spinner has only a tooltip.
    static const WidgetTextTable labels = [] {
        // A copy without the port row is used for labels, so the full table can still give the
        // spinner its tooltip.
        WidgetTextTable t = table;
        t.erase(ui.tcpPort);
        return t;
    }();
    applyLabels(labels, Locale::text(Locale::SecSettingsWindow));
    applyTooltips(table, Locale::text(Locale::SecSettingsWindowHints));

    // The item order here is the stored value: apply() commits the index itself for window mode,
    // renderer and theme, and the index minus one for the overlay type. Reordering the items would
    // change what saved settings mean.
    refillChoice(ui.winMode, {sectionText(Locale::SecWindowMode, 0).c_str(),
                              sectionText(Locale::SecWindowMode, 1).c_str()});
    refillChoice(ui.renderer, {"OpenGL 3.3", "Direct3D 11"});
    refillChoice(ui.device, {defaultChoiceText()});
    refillChoice(ui.osdType, {text(110).c_str(), "RTSS", "VORKA OSD"});
    refillChoice(ui.theme, {text(120).c_str(), text(121).c_str(), text(122).c_str(), text(123).c_str(),
                            text(124).c_str()});
    // The slider is in the tooltip table too, so its percentage is put back after the hints are
    // applied. On the first call no callback is wired yet, and fill() sets the percentage instead.
    ui.volume->do_callback();

    const std::string& shortcut = sectionText(Locale::SecMainWindow, 24);
    // label() keeps the pointer it is given. sectionText() returns a reference to a stored string,
    // so the characters outlive this function, where a local copy would not.
    ui.shortcutBox->label(shortcut.c_str());
    ui.shortcutButton->tooltip(sectionText(Locale::SecMainWindowHints, 24).c_str());
    ui.window->label(sectionText(Locale::SecMainWindow, 15).c_str());
    SettingsTabs::updateTexts();
    ui.window->redraw();
}

namespace SettingsTabs {

Fl_Window* settingsWindow() { return ui.window; }
// This and the three functions below create their part on the first call and return the same
// object afterwards. They do not need the window to exist. The pointers in `ui` hold the parts,
// and nothing here deletes them.
GroupTab& groupTab() {
    if (!ui.groupTab) ui.groupTab = newGroupTab();
    return *ui.groupTab;
}
ColorTab& colorTab() {
    if (!ui.colorTab) ui.colorTab = newColorTab();
    return *ui.colorTab;
}
HotkeysTab& hotkeysTab() {
    if (!ui.hotkeysTab) ui.hotkeysTab = newHotkeysTab();
    return *ui.hotkeysTab;
}
SubWindows& subWindows() {
    if (!ui.subWindows) ui.subWindows = newSubWindows();
    return *ui.subWindows;
}
bool settingsShown() { return ui.window && ui.window->shown(); }
void markIfShown(Fl_Widget* w) {
    if (settingsShown()) markWidgetChanged(w);
}
const std::string& sectionText(Locale::SectionId section, uint32_t id) {
    // Gives a missing id something lasting to refer to, so callers may keep the c_str() of the
    // result as they do for a found text.
    static const std::string empty;
    const TextTable& table = Locale::text(section);
    const auto it = table.find(id);
    return it == table.end() ? empty : it->second;
}

const char* defaultChoiceText() { return Locale::builtinRussian() ? "По умолчанию" : "Default"; }

}  // namespace SettingsTabs

