/*
 * Builds the window that lists vehicles and prints one vehicle's figures, together with its modal
 * settings window. Both are made on the first show and afterwards only hidden, so the refresh
 * functions do nothing until then. The shared state is shownVehicle: reset takes it from the
 * vehicle in play, a pick in the list replaces it through listMap, and updateValues turns it into
 * texts with formatVehicleInfo. Settings are read from snapshots and written back through commits.
 * Widgets belong to the main thread; another thread asks for a reset through requestRefresh, which
 * posts it.
 */
#include "ui/dialogs/VehInfoWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Tree.H>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

#include "core/AppState.h"
#include "core/Log.h"
#include "core/Status.h"
#include "core/Util.h"
#include "locale/BoxTexts.h"
#include "locale/Locale.h"
#include "overlay/OSD.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"
#include "vehicle/FMDatabase.h"
#include "telemetry/FMUpdate.h"
#include "vehicle/Vehicle.h"
#include "ui/MainWindow.h"
#include "ui/MainWindowUI.h"
#include "ui/MessageBox.h"
#include "ui/dialogs/UpdateDialogs.h"
#include "ui/Widgets.h"

namespace {

// Returns a reference, so an id without a text yields the static empty string rather than a
// temporary that would be gone after the return.
const std::string& sectionText(Locale::SectionId section, uint32_t id) {
    static const std::string empty;
    const TextTable& table = Locale::text(section);
    auto it = table.find(id);
    return it != table.end() ? it->second : empty;
}

const std::string& windowText(uint32_t id) { return sectionText(Locale::SecVehicleInformationWindow, id); }
const std::string& unitText(uint32_t id) { return sectionText(Locale::SecOsdUnits, id); }

// A scaled figure truncated to a whole number; 0 outside the unsigned range.
unsigned wholeUnits(float value, float factor) {
    const double v = static_cast<double>(value * factor);
    // The range is tested before the cast because converting NaN, a negative or a too large double
    // to unsigned is undefined. 4294967296 is 2^32, the first value that no longer fits. In range,
    // 100 km/h times 0.6213711 is 62.137 and gives 62.
    if (!std::isfinite(v) || v < 0.0 || v >= 4294967296.0) return 0;
    return static_cast<unsigned>(v);
}

// The attribute makes the compiler check the arguments against the format wherever a literal is
// passed.
std::string printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string printed(const char* format, ...) {
    // vsnprintf stops at 127 characters and the terminator, so a very long unit text is cut and
    // cannot run past the buffer.
    char buffer[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// A new FLTK widget joins the group that is open at that moment, so this must be called before
// that group's end().
Fl_Box* valueBox(int x, int y, int w, int h) {
    auto* b = new Fl_Box(x, y, w, h);
    b->box(FL_DOWN_BOX);
    b->align(FL_ALIGN_RIGHT | FL_ALIGN_INSIDE);
    return b;
}

// The label a vehicle has in the list and the name field.
std::string listLabel(const FM::NameEntry& entry, bool fmNames) {
    // The name goes through sanitizeName just as in rebuildVehicleList; reset relies on that to
    // find the list item by this label.
    return sanitizeName(fmNames ? entry.fmName : entry.displayName);
}

// Replaces all items and then selects one. The list must not be empty, as the clamp would then get
// an upper bound of -1. With two items a stored value of 5 selects item 1.
void fillChoice(Fl_Choice* choice, std::initializer_list<const std::string*> items, int selected) {
    choice->clear();
    for (const std::string* item : items) choice->add(escapeMenuLabel(*item).c_str());
    choice->value(std::clamp(selected, 0, static_cast<int>(items.size()) - 1));
}

// An unplaced window opens where it leaves the main window's buttons free,
// so a second click on the button that opened it reaches that button. A
// screen too small for that keeps at least the tool buttons, its own among
// them, free.
void keepMainButtonsFree(Fl_Window* window, WindowGeometry& record) {
    MainWindowUI* ui = MainWindow::ui;
    // A record with -1 in either coordinate counts as unplaced; a window with both set keeps its
    // place. Without a visible main window there is nothing to keep free.
    if ((record.x != -1 && record.y != -1) || !ui || !ui->mainWindow->shown()) return;
    // Runs before the width and height are read, so that any size change it makes counts in the
    // placing.
    fitLabels(window);
    const Fl_Window* main = ui->mainWindow;
    // A widget's position is relative to its window, so the window's own screen position is added:
    // a main window at 100, 50 with a part at 10, 20 gives 110, 70.
    auto onScreen = [&](const Fl_Widget* part) {
        return ScreenRect{main->x() + part->x(), main->y() + part->y(), part->w(), part->h()};
    };
    const ScreenRect mainRect{main->x(), main->y(), main->w(), main->h()};
    const ScreenRect area = workArea(main->x() + main->w() / 2, main->y() + main->h() / 2);
    int x = 0, y = 0;
    // The second, weaker rule is tried only when the first finds no place. When both fail the
    // record stays unplaced and showDialog gets it as it was.
    if (clearPlaceRule(x, y, window->w(), window->h(), mainRect,
                       {onScreen(ui->buttonColumn), onScreen(ui->profileBar)}, area) ||
        clearPlaceRule(x, y, window->w(), window->h(), mainRect, {onScreen(ui->toolButtons)}, area)) {
        record.x = x;
        record.y = y;
    }
}

void runReset(void*) {
    // The flag is cleared before the reset, so a request that comes in while the reset runs posts
    // a new one instead of being lost.
    VehInfoWindow::instance().resetPosted.store(false);
    VehInfoWindow::reset();
}

}  // namespace

// Each field starts with the "missing" text and is overwritten only when its figure is above zero.
// The input is metric; an unknown unit code falls back to km/h, metres or kilograms.
std::array<std::string, VehFieldCount> formatVehicleInfo(const FM::VehicleInfo& v, VehInfoUnits units) {
    float speedFactor = 1.0f;
    uint32_t speedUnit = 12;
    if (units.speed == 1) {
        speedFactor = 0.6213711f;
        speedUnit = 13;
    } else if (units.speed == 2) {
        speedFactor = 0.5399568f;
        speedUnit = 14;
    }
    const bool feet = units.length == 1;
    const bool pounds = units.weight == 1;
    const float lengthFactor = feet ? 3.28084f : 1.0f;
    const float massFactor = pounds ? 2.2046225f : 1.0f;
    // These pointers lead into the live text tables and are used only within this call.
    const char* speed = unitText(speedUnit).c_str();
    const char* length = unitText(feet ? 4 : 1).c_str();
    const char* mass = unitText(pounds ? 24 : 20).c_str();
    const char* mach = windowText(26).c_str();
    const char* degree = "\xC2\xB0";

    std::array<std::string, VehFieldCount> out;
    out.fill(windowText(64));
    // The condition is the raw figure, before conversion. Zero, negative and NaN all fail the
    // comparison and leave the "missing" text, although the caller has already built the other
    // one.
    auto set = [&](VehInfoField field, float condition, const std::string& text) {
        if (condition > 0.0f) out[field] = text;
    };
    auto massText = [&](float kg) { return printed("%u %s", wholeUnits(kg, massFactor), mass); };
    auto speedText = [&](float kmh) { return printed("%u %s", wholeUnits(kmh, speedFactor), speed); };
    // A second value is shown when there is one; `cond2` decides for rows
    // whose own values are negative.
    auto pairText = [](const char* one, const char* two, float a, float b, float cond2, const char* unit) {
        return cond2 > 0.0f ? printed(two, a, b, unit) : printed(one, a, unit);
    };

    set(VehLength, v.length, printed("%.2f %s", v.length * lengthFactor, length));
    set(VehWingSpan, v.wingSpan,
        pairText("%.2f %s", "%.2f | %.2f %s", v.wingSpan * lengthFactor, v.wingSpanSwept * lengthFactor,
                 v.wingSpanSwept, length));
    set(VehEmptyMass, v.emptyMass, massText(v.emptyMass));
    set(VehMaxFuel, v.maxFuelMass, massText(v.maxFuelMass));
    set(VehAtMass, v.totalMass, massText(v.totalMass));
    // The swept speed decides between one number and two. In mph, 1000 and 800 km/h become 621.37
    // and 497.09 and print as 621 | 497, each padded to five places.
    if (v.critSpeedSwept > 0.0f)
        set(VehStructural, v.critSpeed,
            printed("%5u | %5u %s", wholeUnits(v.critSpeed, speedFactor), wholeUnits(v.critSpeedSwept, speedFactor),
                    speed));
    else
        set(VehStructural, v.critSpeed, printed("%5u %s", wholeUnits(v.critSpeed, speedFactor), speed));
    set(VehMach, v.critMach, pairText("%5.2f %s", "%5.2f | %5.2f %s", v.critMach, v.critMachSwept, v.critMachSwept, mach));
    set(VehGear, v.critGearSpeed, speedText(v.critGearSpeed));
    set(VehCombatFlaps, v.critCombatFlapsSpeed, speedText(v.critCombatFlapsSpeed));
    set(VehTakeoffFlaps, v.critTakeoffFlapsSpeed, speedText(v.critTakeoffFlapsSpeed));
    set(VehLandingFlaps, v.critLandingFlapsSpeed, speedText(v.critLandingFlapsSpeed));

    // The positive swept factor decides for both rows, since the negative row's own figures would
    // fail a test for being above zero. The negative row is likewise shown on the strength of
    // maxLoadFactor.
    auto overload = [&](float a, float b) {
        return v.maxLoadFactorSwept > 0.0f ? printed("%5.1f | %5.1f", a, b) : printed("%5.1f", a);
    };
    set(VehOverloadPos, v.maxLoadFactor, overload(v.maxLoadFactor, v.maxLoadFactorSwept));
    set(VehOverloadNeg, v.maxLoadFactor, overload(v.minLoadFactor, v.minLoadFactorSwept));

    // Pairs (positive, negative) without and with full flaps.
    const VehInfoField aoaFields[2][2] = {{VehAoaNoFlapsPos, VehAoaNoFlapsNeg}, {VehAoaFullFlapsPos, VehAoaFullFlapsNeg}};
    // The angles lie in pairs: k = 0 reads indexes 0 and 1, k = 1 reads 2 and 3. The positive
    // angle is the condition for both rows, so 15 and -10 fill both, while a positive angle of 0
    // leaves both as missing.
    for (int k = 0; k < 2; ++k) {
        const float pos = v.critAoa[2 * k], neg = v.critAoa[2 * k + 1];
        const float posSwept = v.critAoaSwept[2 * k], negSwept = v.critAoaSwept[2 * k + 1];
        set(aoaFields[k][0], pos, pairText("%5g %s", "%5g | %5g %s", pos, posSwept, posSwept, degree));
        set(aoaFields[k][1], pos, pairText("%5g %s", "%5g | %5g %s", neg, negSwept, posSwept, degree));
    }
    return out;
}

// ---------------------------------------------------------------------------
// Window

VehInfoWindow& VehInfoWindow::instance() {
    // Created on first use and never deleted. Initialisation of a local static is thread-safe,
    // which matters because requestRefresh may be the first caller, from another thread.
    static VehInfoWindow* w = new VehInfoWindow;
    return *w;
}

// Asks the atomic flag and not the window pointer, which is plain main-thread state.
bool VehInfoWindow::built() { return instance().made.load(); }

// Creates every widget once with built-in English labels; updateTexts then puts in the translated
// ones. Widgets join whichever group is open, so the order of the constructors and end() calls
// decides the parents.
void VehInfoWindow::make() {
    window = new Fl_Double_Window(750, 325, "Vehicle Information");
    window->user_data(this);
    menu = new Fl_Menu_Bar(0, 0, 750, 20);

    // Places a label and its value box side by side and records the label's text id for
    // updateTexts. A row at x = 15 has its value box from 120 to 235, inside the frame that ends
    // at 245.
    auto row = [&](int x, int y, const char* label, uint32_t id, VehInfoField field, int labelW = 105, int valueW = 115) {
        labelIds[labelBox(x, y, labelW, 22, label)] = id;
        values[field] = valueBox(x + labelW, y, valueW, 22);
    };

    dimensionsGroup = framedGroup(10, 40, 235, 60, "Dimensions");
    row(15, 45, "Len", 7, VehLength);
    row(15, 72, "Wing span", 8, VehWingSpan);
    dimensionsGroup->end();

    massGroup = framedGroup(10, 120, 235, 60, "Mass");
    row(15, 125, "Empty", 14, VehEmptyMass);
    row(15, 152, "Max Fuel", 16, VehMaxFuel);
    massGroup->end();

    overloadGroup = framedGroup(10, 200, 235, 87, "Crit overload");
    row(15, 205, "Pos", 22, VehOverloadPos);
    row(15, 232, "Neg", 23, VehOverloadNeg);
    row(15, 259, "At mass", 18, VehAtMass);
    overloadGroup->end();

    speedGroup = framedGroup(255, 40, 235, 195, "Crit speed");
    row(260, 45, "Struct", 25, VehStructural);
    // This figure has no label of its own; x = 365 is 260 plus the usual label width of 105, which
    // lines it up with the boxes of the other rows.
    values[VehMach] = valueBox(365, 72, 115, 22);
    row(260, 99, "Gear", 27, VehGear);
    // A heading for the three rows below, so it gets a text id but no value box.
    labelIds[labelBox(260, 126, 105, 22, "Flaps")] = 28;
    row(260, 153, "Combat", 29, VehCombatFlaps);
    row(260, 180, "Takeoff", 30, VehTakeoffFlaps);
    row(260, 207, "Landing", 31, VehLandingFlaps);
    speedGroup->end();

    aoaGroup = framedGroup(255, 255, 235, 60, "Crit AoA");
    row(260, 260, "No Flaps", 33, VehAoaNoFlapsPos, 75, 75);
    // The negative angle stands right of the positive one: 260 plus a label of 75 and a box of 75
    // is 410.
    values[VehAoaNoFlapsNeg] = valueBox(410, 260, 75, 22);
    row(260, 287, "Full Flaps", 36, VehAoaFullFlapsPos, 75, 75);
    values[VehAoaFullFlapsNeg] = valueBox(410, 287, 75, 22);
    aoaGroup->end();

    nameInput = new Fl_Input(500, 25, 215, 25);
    // The callback runs on each edit, so the list narrows while the user types.
    nameInput->when(FL_WHEN_CHANGED);
    nameInput->callback([](Fl_Widget*, void*) { instance().search(); });
    resetButton = new Fl_Button(720, 25, 25, 25, "RS");
    resetButton->callback([](Fl_Widget*, void*) { reset(); });
    // Held as a plain Fl_Tree pointer; search and reset cast it back to NameTree, which is valid
    // only because this line creates one.
    list = new NameTree(500, 55, 245, 265);
    list->item_labelfgcolor(FL_FOREGROUND_COLOR);
    list->showroot(0);
    list->selectmode(FL_TREE_SELECT_SINGLE);
    list->sortorder(FL_TREE_SORT_NONE);  // added in order, already sorted
    list->callback([](Fl_Widget*, void*) {
        // The tree also calls back for deselecting, opening and closing items; only a selection
        // may change the vehicle. Selections made in code by reset and search arrive here too.
        if (instance().list->callback_reason() == FL_TREE_REASON_SELECTED) instance().selectFromList();
    });
    window->end();
    // Closing only hides the window. Its position is stored first, so the next show finds it in
    // the record.
    window->callback([](Fl_Widget* w, void*) {
        VehInfoWindow& self = instance();
        self.geometry.x = w->x();
        self.geometry.y = w->y();
        w->hide();
    });
    // The text is taken off to make room for the icon and comes back if the icon cannot be set.
    resetButton->label(nullptr);
    if (!setPngIcon(resetButton, "reset")) resetButton->label("RS");

    // Comes after window->end(); a window created while another is still open for children would
    // become its subwindow.
    makeSettingsWindow();
}

// The choices stay empty here, because their items are translated texts that updateTexts adds.
void VehInfoWindow::makeSettingsWindow() {
    settingsWindow = new Fl_Double_Window(310, 365, "Sett");
    settingsWindow->set_modal();

    databaseGroup = framedGroup(5, 20, 300, 60, "Database");
    periodLabel = labelBox(10, 25, 140, 22, "Update");
    periodChoice = new Fl_Choice(155, 25, 145, 22);
    fmNamesCheck = new Fl_Check_Button(10, 52, 290, 22, "Use FM names");
    databaseGroup->end();

    osdGroup = framedGroup(5, 100, 300, 87, "OSD");
    positionLabel = labelBox(10, 105, 90, 22, "Pos");
    posXInput = new Fl_Input(100, 105, 100, 22);
    posYInput = new Fl_Input(202, 105, 98, 22);
    showDimensionsCheck = new Fl_Check_Button(10, 132, 290, 22, "Show Dimensions");
    showMassCheck = new Fl_Check_Button(10, 159, 290, 22, "Show Mass");
    osdGroup->end();

    unitsGroup = framedGroup(5, 207, 300, 87, "Units");
    speedLabel = labelBox(10, 212, 140, 22, "Speed");
    speedChoice = new Fl_Choice(155, 212, 145, 22);
    lengthLabel = labelBox(10, 239, 140, 22, "Length");
    lengthChoice = new Fl_Choice(155, 239, 145, 22);
    weightLabel = labelBox(10, 266, 140, 22, "Mass");
    weightChoice = new Fl_Choice(155, 266, 145, 22);
    unitsGroup->end();

    okButton = new Fl_Button(75, 330, 75, 25, "OK");
    okButton->callback([](Fl_Widget*, void*) { instance().applySettings(); });
    cancelButton = new Fl_Button(160, 330, 75, 25, "Cancel");
    // Hiding is enough to cancel: the controls keep the abandoned values, but openSettings fills
    // them from the settings again.
    cancelButton->callback([](Fl_Widget*, void*) { instance().settingsWindow->hide(); });
    settingsWindow->end();
    settingsWindow->callback([](Fl_Widget* w, void*) {
        VehInfoWindow& self = instance();
        self.settingsGeometry.x = w->x();
        self.settingsGeometry.y = w->y();
        w->hide();
    });
}

// Runs at every text update. Clearing drops all items, so the index of the source item has to be
// taken anew each time.
void VehInfoWindow::fillMenu() {
    menu->clear();
    menu->add(escapeMenuLabel(windowText(39)).c_str(), 0, [](Fl_Widget*, void*) { instance().openSettings(); });
    // An unescaped slash in a menu path opens a submenu in FLTK. The texts themselves are escaped,
    // so only this slash divides the path.
    const std::string database = escapeMenuLabel(windowText(41)) + "/";
    // add returns the item's index in the flat menu array: with distinct texts the settings item
    // is 0, the submenu title 1 and this item 2. The download item is added behind it and does not
    // shift it.
    sourceItemIndex = menu->add((database + escapeMenuLabel(windowText(44))).c_str(), 0,
                                [](Fl_Widget*, void*) { instance().toggleSource(); }, nullptr,
                                FL_MENU_TOGGLE | FL_MENU_DIVIDER);
    menu->add((database + escapeMenuLabel(windowText(42))).c_str(), 0,
              [](Fl_Widget*, void*) { instance().downloadUpdate(); });
    syncSourceMark();
}

// Sets the mark from the stored setting. A toggle item flips its own mark when clicked, so after a
// click the mark alone does not prove which source is in use.
void VehInfoWindow::syncSourceMark() {
    if (sourceItemIndex < 0 || sourceItemIndex >= menu->size()) return;
    bool folder;
    {
        folder = settingsdoor::snapshot()->use_builded_fm_db;
    }
    // menu() gives a const array, while the mark is a flag within the item, hence the cast.
    auto* item = const_cast<Fl_Menu_Item*>(&menu->menu()[sourceItemIndex]);
    if (folder)
        item->set();
    else
        item->clear();
}

// The first call builds the window, later ones reuse it. A window reopened after closing starts
// again with the vehicle in play.
void VehInfoWindow::show() {
    VehInfoWindow& w = instance();
    if (!w.window) {
        w.make();
        // Set only once make has returned, so a reset posted by another thread finds every widget
        // in place.
        w.made.store(true);
        updateTexts();
    }
    // An open window is only raised; without the early return the reset below would throw away the
    // user's pick.
    if (w.window->shown()) {
        w.window->show();
        logPrintf("INFO: VehInfo shown\n");
        return;
    }
    // The source may have changed while the window was hidden.
    w.syncSourceMark();
    reset();
    keepMainButtonsFree(w.window, w.geometry);
    showDialog(w.window, w.geometry, nullptr);

    bool shownBefore;
    {
        shownBefore = settingsdoor::snapshot()->vehicle_info.disclaimer_is_shown2;
    }
    // The notice appears until its flag is stored. The flag is committed after the alert call and
    // as a single field, so nothing else read earlier is written back.
    if (!shownBefore) {
        // Over the window just shown, which may not hold the focus yet.
        centerMessageBoxOver(w.window);
        setMessageTitle(windowText(5).c_str());
        showAlert(sectionText(Locale::SecVehicleInformationWindowHints, 5).c_str());
        settingsdoor::commit(&Settings::vehicle_info, &Settings::VehicleInfo::disclaimer_is_shown2, true,
                             settingsdoor::Mark::Quiet);
    }
}

// Puts the current texts into both windows and refills the menu and the choices. It has to run
// again whenever the text tables change, since many widgets point straight into them.
void VehInfoWindow::updateTexts() {
    VehInfoWindow& w = instance();
    if (!w.window) return;
    // Built on the first call that gets past the window check, when the widgets exist, and kept
    // because they are never recreated.
    static const WidgetTextTable groups = makeWidgetTextTable({{w.dimensionsGroup, 6},
                                                               {w.massGroup, 13},
                                                               {w.overloadGroup, 17},
                                                               {w.speedGroup, 24},
                                                               {w.aoaGroup, 32},
                                                               {w.list, 12}});
    const TextTable& texts = Locale::text(Locale::SecVehicleInformationWindow);
    applyLabels(groups, texts);
    // The list was in the table just applied, but no caption should be drawn at the tree.
    w.list->label(nullptr);
    // label() stores the pointer without copying, so the text in the table must outlive its use by
    // the widget. An id without a text keeps the label it has.
    for (const auto& [widget, id] : w.labelIds) {
        if (auto it = texts.find(id); it != texts.end()) widget->label(it->second.c_str());
    }
    if (auto it = Locale::text(Locale::SecVehicleInformationWindowHints).find(3);
        it != Locale::text(Locale::SecVehicleInformationWindowHints).end())
        w.resetButton->tooltip(it->second.c_str());
    w.fillMenu();

    static const WidgetTextTable settingsTable = makeWidgetTextTable({{w.databaseGroup, 3},
                                                                      {w.periodLabel, 4},
                                                                      {w.periodChoice, 4},
                                                                      {w.fmNamesCheck, 5},
                                                                      {w.osdGroup, 10},
                                                                      {w.positionLabel, 11},
                                                                      {w.showDimensionsCheck, 14},
                                                                      {w.showMassCheck, 15},
                                                                      {w.unitsGroup, 6},
                                                                      {w.speedLabel, 7},
                                                                      {w.lengthLabel, 9},
                                                                      {w.weightLabel, 8},
                                                                      {w.okButton, 16},
                                                                      {w.cancelButton, 17}});
    applyLabels(settingsTable, Locale::text(Locale::SecVehicleInformationSettingsWindow));
    applyTooltips(settingsTable, Locale::text(Locale::SecVehicleInformationSettingsWindowHints));
    // The choice is in the table for its tooltip, which goes by the same id; its caption is
    // already shown by periodLabel.
    w.periodChoice->label(nullptr);
    w.settingsWindow->label(windowText(39).c_str());

    int period, speed, length, weight;
    {
        const auto options = settingsdoor::snapshot();  // the update check commits the section too
        const Settings::VehicleInfo& vi = options->vehicle_info;
        period = vi.fm_db_update_period2;
        speed = vi.speed_units;
        length = vi.length_units;
        weight = vi.weight_units;
    }
    const TextTable& periods = Locale::text(Locale::SecUpdatePeriod);
    w.periodChoice->clear();
    // The item's position equals the text id and the stored setting, so the order must not change.
    // Clearing also drops the selection, which is therefore set again below.
    for (uint32_t id = 0; id < 5; ++id) {
        auto it = periods.find(id);
        w.periodChoice->add(it != periods.end() ? escapeMenuLabel(it->second).c_str() : "");
    }
    w.periodChoice->value(std::clamp(period, 0, 4));
    // The items stand in the order of the stored unit codes, such as 0 km/h, 1 mph, 2 kt; another
    // order would give saved settings a different meaning.
    fillChoice(w.speedChoice, {&unitText(12), &unitText(13), &unitText(14)}, speed);
    fillChoice(w.lengthChoice, {&unitText(1), &unitText(4)}, length);
    fillChoice(w.weightChoice, {&unitText(20), &unitText(24)}, weight);

    // The value boxes contain unit names and the title contains translated words, so both are made
    // again.
    updateValues();
    updateDbLabel();
}

void VehInfoWindow::updateDbLabel() {
    VehInfoWindow& w = instance();
    if (!w.window) return;
    uint32_t game[4];
    {
        const auto options = settingsdoor::snapshot();
        std::copy(std::begin(options->vehicle_info.fm_game_version), std::end(options->vehicle_info.fm_game_version),
                  game);
    }
    if (game[0] != 0)
        std::snprintf(w.title, sizeof w.title, "%s | DB: %u.%u.%u.%u", windowText(10).c_str(), game[0], game[1],
                      game[2], game[3]);
    else
        std::snprintf(w.title, sizeof w.title, "%s | DB: %s", windowText(10).c_str(), windowText(65).c_str());
    // The window keeps only the pointer, so the title lives in a member; a local buffer would be
    // gone after the return.
    w.window->label(w.title);
}

// Fills listMap and the tree together, so that each row's label leads back to a game name. An
// empty filter lets every name through; otherwise the name must contain it, ignoring case.
void VehInfoWindow::rebuildVehicleList(const std::string& filter) {
    VehInfoWindow& w = instance();
    if (!w.window) return;
    std::string wanted = filter;
    // tolower is undefined for negative values other than EOF, so the bytes of non-ASCII names are
    // passed as unsigned char.
    std::transform(wanted.begin(), wanted.end(), wanted.begin(), [](unsigned char c) { return std::tolower(c); });
    std::vector<std::string> labels;
    w.listMap.clear();
    {
        const bool fmNames = settingsdoor::snapshot()->vehicle_info.use_fm_names;
        // One call supplies both the names and the data that are compared in the loop.
        const FM::Tables tables = FM::tables();
        const FM::DataTable& data = *tables.data;
        for (const auto& [game, entry] : *tables.names) {
            // A vehicle without flight-model data gets no row.
            if (data.find(entry.fmName) == data.end()) continue;
            const std::string& raw = fmNames ? entry.fmName : entry.displayName;
            if (!wanted.empty()) {
                std::string lower = raw;
                std::transform(lower.begin(), lower.end(), lower.begin(),
                               [](unsigned char c) { return std::tolower(c); });
                if (lower.find(wanted) == std::string::npos) continue;
            }
            std::string label = sanitizeName(raw);
            if (label.empty()) continue;
            // Labels are unique keys: when two vehicles share one, the first keeps it and the
            // second gets no row.
            if (w.listMap.emplace(label, game).second) labels.push_back(std::move(label));
        }
    }
    // The tree's own sorting is off, so the order made here is the one shown.
    std::sort(labels.begin(), labels.end());
    // This deletes the tree's items; a Fl_Tree_Item pointer taken before a rebuild must not be
    // used after it.
    w.list->clear();
    for (const std::string& label : labels) w.list->add(label.c_str());
    w.list->redraw();
}

// Loads and prints the figures of shownVehicle. A name the database does not know leaves the name
// field empty and info as constructed.
void VehInfoWindow::updateValues() {
    VehInfoWindow& w = instance();
    if (!w.window) return;
    FM::VehicleInfo info;
    std::string label;
    VehInfoUnits units;
    {
        const auto options = settingsdoor::snapshot();
        const Settings::VehicleInfo& vi = options->vehicle_info;
        units = {vi.speed_units, vi.length_units, vi.weight_units};
        // Only known vehicles: the lookups would add an empty entry.
        const FM::Tables tables = FM::tables();
        auto it = tables.names->find(w.shownVehicle);
        if (it != tables.names->end()) {
            label = listLabel(it->second, vi.use_fm_names);
            FM::loadVehicleData(&info, w.shownVehicle);
        }
    }
    // Setting the value in code does not run the field's callback, so this starts no search.
    w.nameInput->value(label.c_str());
    const auto texts = formatVehicleInfo(info, units);
    // The texts are local, so each label is copied. The loop needs a box for every VehInfoField,
    // which make must provide when a field is added.
    for (size_t i = 0; i < texts.size(); ++i) w.values[i]->copy_label(texts[i].c_str());
    w.window->redraw();
}

void VehInfoWindow::reset() {
    VehInfoWindow& w = instance();
    if (!w.window) return;
    std::string label;
    {
        w.shownVehicle = Vehicle::view()->typeName;
        const FM::Tables tables = FM::tables();
        auto it = tables.names->find(w.shownVehicle);
        if (it != tables.names->end())
            label = listLabel(it->second, settingsdoor::snapshot()->vehicle_info.use_fm_names);
    }
    // Rebuilt without a filter, so text typed earlier cannot hide the vehicle in play. The item is
    // looked up only afterwards, as the rebuild replaces all items.
    rebuildVehicleList();
    Fl_Tree_Item* item = label.empty() ? nullptr : w.list->find_item(label.c_str());
    auto* tree = static_cast<NameTree*>(w.list);
    if (item) {
        w.list->select_only(item, 1);
        // The rebuilt items get their places when the tree draws next.
        tree->showMiddle(label.c_str());
    } else {
        // Deselects without a callback and returns to the top when the vehicle has no row.
        w.list->deselect_all(nullptr, 0);
        tree->showTop(nullptr);
    }
    // Needed even without a selected row, since no callback has then replaced the figures of the
    // previous vehicle.
    updateValues();
}

// Touches only the mark and the title; the list and the figures are renewed by reset.
void VehInfoWindow::refreshDatabase() {
    VehInfoWindow& w = instance();
    if (!w.window) return;
    w.syncSourceMark();
    updateDbLabel();
}

void VehInfoWindow::requestRefresh() {
    VehInfoWindow& w = instance();
    // exchange returns the old value, so of three requests made before the main thread gets to
    // run, only the first posts. If posting fails the flag is taken back, or no later request
    // could ever post.
    if (w.made.load() && !w.resetPosted.exchange(true) && !postToMainThread(runReset, nullptr))
        w.resetPosted.store(false);
}

// Narrows the list to names containing the text, then scrolls to the best match. The typed text is
// copied first, because picking a row rewrites the name field.
void VehInfoWindow::search() {
    std::string text = nameInput->value();
    Util::ltrim(text);
    Util::rtrim(text);
    rebuildVehicleList(text);
    // Move to the vehicle typed: the one of that name is picked; otherwise
    // the first name that starts with the text goes to the top.
    std::string wanted = text;
    std::transform(wanted.begin(), wanted.end(), wanted.begin(), [](unsigned char c) { return std::tolower(c); });
    Fl_Tree_Item* start = nullptr;
    for (Fl_Tree_Item* i = list->first(); i; i = list->next(i)) {
        // The walk begins at the root, which is hidden and no vehicle.
        if (i == list->root() || !i->label()) continue;
        std::string lower = i->label();
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        // An exact match wins over an earlier prefix match and ends the walk. Selecting it runs
        // the list's callback, which shows its figures and puts the label's own spelling into the
        // field.
        if (lower == wanted) {
            start = i;
            list->select_only(i, 1);
            break;
        }
        // rfind from position 0 tests only the start of the name. An empty text would match every
        // name, so it is excluded. Typing "16" keeps "F-16" in the list but does not make it the
        // start.
        if (!start && !wanted.empty() && lower.rfind(wanted, 0) == 0) start = i;
    }
    static_cast<NameTree*>(list)->showTop(start ? start->label() : nullptr);
}

void VehInfoWindow::selectFromList() {
    Fl_Tree_Item* item = list->first_selected_item();
    if (!item || !item->label()) return;
    // The keys are the same labels the rows were added with, so the row's text finds the game name
    // directly.
    auto it = listMap.find(item->label());
    if (it == listMap.end()) return;
    shownVehicle = it->second;
    updateValues();
}

// The source is switched first, because the mark, the list and the title are then read from the
// new state. The reset also returns to the vehicle in play.
void VehInfoWindow::toggleSource() {
    FM::toggleSource();
    syncSourceMark();
    reset();
    updateDbLabel();
}

void VehInfoWindow::downloadUpdate() {
    if (FMOnline::updateRunning()) {
        logPrintf("INFO: FM: Update already running\n");
        return;
    }
    FMOnline::UpdateRun run;
    run.interactive = true;
    run.refreshWindow = true;
    FMOnline::startOnlineUpdate(run);
}

// Fills the controls from the stored settings at every opening. The choices must already have
// their items, which show ensures through updateTexts; the clamps match the item counts of 5, 3, 2
// and 2.
void VehInfoWindow::openSettings() {
    {
        const auto options = settingsdoor::snapshot();
        const Settings::VehicleInfo& vi = options->vehicle_info;
        periodChoice->value(std::clamp(vi.fm_db_update_period2, 0, 4));
        fmNamesCheck->value(vi.use_fm_names);
        posXInput->value(vi.osd_pos_x.c_str());
        posYInput->value(vi.osd_pos_y.c_str());
        showDimensionsCheck->value(vi.osd_show_dimensions);
        showMassCheck->value(vi.osd_show_mass);
        speedChoice->value(std::clamp(vi.speed_units, 0, 2));
        lengthChoice->value(std::clamp(vi.length_units, 0, 1));
        weightChoice->value(std::clamp(vi.weight_units, 0, 1));
    }
    showDialog(settingsWindow, settingsGeometry, window);
}

void VehInfoWindow::applySettings() {
    commitTypedInput();
    std::string error;
    {
        // The door's lock: the section is copied and committed as one,
        // beside the update check's commits.
        {
        const settingsdoor::Hold door;
        // A copy of the whole section, so that fields without a control here, such as the database
        // version, are committed unchanged.
        Settings::VehicleInfo vi = settings().vehicle_info;
        vi.fm_db_update_period2 = periodChoice->value();
        vi.use_fm_names = fmNamesCheck->value() != 0;
        vi.speed_units = speedChoice->value();
        vi.length_units = lengthChoice->value();
        vi.weight_units = weightChoice->value();
        // A formula is stored only when it compiles; an empty one is "0".
        auto storeFormula = [&](Fl_Input* input, std::string& target) {
            std::string text = input->value();
            Util::ltrim(text);
            Util::rtrim(text);
            // A result above 0 counts as an error and its number goes into the message; the target
            // then keeps its old formula.
            const int result = evaluatePositionExpression(text, nullptr);
            if (result > 0) {
                error = Locale::boxFill(Locale::boxText(Locale::Box::GrammarError), {std::to_string(result)});
                return false;
            }
            target = text.empty() ? "0" : text;
            return true;
        };
        // The second formula is checked only when the first passes. A bad X keeps both old
        // formulas, a bad Y still stores the new X, and the other controls are committed either
        // way.
        if (storeFormula(posXInput, vi.osd_pos_x)) storeFormula(posYInput, vi.osd_pos_y);
        vi.osd_show_dimensions = showDimensionsCheck->value() != 0;
        vi.osd_show_mass = showMassCheck->value() != 0;
        settingsdoor::commit(door, &Settings::vehicle_info, std::move(vi), settingsdoor::Mark::Quiet);
        }
        // Runs after the inner block has released the door, when the new section is already
        // committed.
        OSD::updateGeometry();
    }
    // Names, units and list labels may have changed, so everything shown is built again, also when
    // a formula was refused.
    reset();
    if (!error.empty()) {
        logPrintf("ERROR: Vehicle Information: %s\n", error.c_str());
        centerMessageBox();
        setMessageTitle(Locale::boxText(Locale::Box::ErrorTitle));
        showAlert(error.c_str());
        // Leaves the settings window open with the refused text still in its field, so that it can
        // be corrected.
        return;
    }
    settingsWindow->hide();
}
