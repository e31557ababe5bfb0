/*
 * Runs the main window from building to closing: wires the widgets to their handlers, sets the
 * translated texts, keeps the title current and remembers the window's place. MainWindowUI::show
 * builds everything once and publishes it through MainWindow::ui, the pointer by which the other
 * methods tell whether there is a window to act on. From then on tick polls the application state,
 * compares it with its last snapshots and refreshes the title and the tree values. Closing goes
 * through one callback, which hides the other windows and sets the pointer back to null, while the
 * widgets stay allocated.
 */
#include "ui/MainWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Select_Browser.H>
#include <FL/fl_ask.H>

#include <cstdio>
#include <mutex>

#include "core/AppState.h"
#include "core/Log.h"
#include "core/MainThreadQueue.h"
#include "indicators/CustomIndicators.h"
#include "locale/BoxTexts.h"
#include "locale/Locale.h"
#include "overlay/GameWindow.h"
#include "platform/X11Errors.h"
#include "scripting/ScriptErrors.h"
#include "telemetry/Telemetry.h"
#include "profiles/Profiles.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"
#include "ui/MainWindowParts.h"
#include "ui/MainWindowUI.h"
#include "ui/MessageBox.h"
#include "ui/ProgressWindow.h"
#include "ui/Tray.h"
#include "ui/Themes.h"
#include "ui/UiHelpers.h"
#include "ui/UiPorts.h"
#include "ui/Widgets.h"

MainWindowUI* MainWindow::ui = nullptr;
int MainWindow::selectedIndex = -1;
std::string MainWindow::shownName;
bool MainWindow::shownMark = false;
bool MainWindow::closeWithGameArmed = false;
bool MainWindow::lastVehicleActive = false;
bool MainWindow::lastGameResponding = false;
bool MainWindow::lastGroundVehicle = false;
float MainWindow::lastUpdateTime = 0.0f;
bool MainWindow::titleDirty = true;
// Starts true because a new tree holds no values, so tick has nothing to clear until it has
// written some.
bool MainWindow::treeValuesCleared = true;

uint32_t selectedIndicatorId = 0;
int32_t MainWindow::selectedGroup = 0;

namespace {

// The version stays out of the title, so the state fits at the default width.
constexpr const char* kProgramTitle = "VORKA";
// The native class a second start and the tests look for.
constexpr char kMainWindowClass[] = {'V', 'O', 'R', 'K', 'A', '_', 'M', 'a', 'i', 'n', 0};

// Set while the program closes the window itself, so a stale Escape event
// never stops a close that was asked for.
bool closingOnRequest = false;

// The window's place while the display answered: once it is gone, the
// toolkit's answers to events still queued are garbage.
MainWindowGeometry lastSoundGeometry{};
// While this is false, the close handler leaves mainWindowGeometry as it was instead of
// overwriting it with zeros.
bool soundGeometryTaken = false;

void takeSoundGeometry(const Fl_Window& window) {
    if (X11Errors::lost()) return;
    lastSoundGeometry = {window.x(), window.y(), window.w(), window.h()};
    soundGeometryTaken = true;
}

// At every turn of the event loop, once the events of the turn are handled.
void takeGeometryAtTurn(void*) {
    // The check stays registered after the window closes, when ui is null. Testing shown() also
    // keeps the builder's coordinates from being recorded before the window is first displayed.
    if (MainWindow::ui && MainWindow::ui->mainWindow && MainWindow::ui->mainWindow->shown())
        takeSoundGeometry(*MainWindow::ui->mainWindow);
}

// Returns a reference into the locale table, not a copy, so a c_str() taken from it can serve as a
// label for as long as the table keeps that string.
const std::string& mainText(uint32_t id) { return Locale::text(Locale::SecMainWindow).at(id); }
const std::string& mainHint(uint32_t id) { return Locale::text(Locale::SecMainWindowHints).at(id); }

void onMainWindowClose(Fl_Widget* w, void*) {
    auto* window = static_cast<Fl_Window*>(w);
    // Read before hide(), while the window still has its place on the screen.
    takeSoundGeometry(*window);
    if (soundGeometryTaken) mainWindowGeometry = lastSoundGeometry;
    // FLTK runs a window's callback for Escape too; such a call ends here and the window stays
    // open. A call from close() gets past, since it sets closingOnRequest first.
    if (!closingOnRequest && Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
    closingOnRequest = false;
    if (!MainWindow::ui) return;
    window->hide();
    uiPorts.closeListWindows();
    // The extra hide() is what ends the loop: a window whose callback leaves it shown would be
    // returned by first_window() again and again.
    while (Fl_Window* other = Fl::first_window()) {
        other->do_callback();
        other->hide();
    }
    removeTrayIcon();
    logPrintf("INFO: Main Window closed\n");
    // Reset last, so the callbacks run above still find ui set.
    MainWindow::ui = nullptr;
}

void onAdd(Fl_Widget*, void*) { uiPorts.openAddIndicator(); }

void onSettings(Fl_Widget*, void*) { uiPorts.openSettings(-1); }

void onReset(Fl_Widget*, void*) {
    centerMessageBox();
    setMessageTitle(mainText(35).c_str());
    // Only answer 0, the fl_yes button passed first, goes on to the reset. Swapping the two
    // buttons would turn the question around.
    if (askChoice(mainHint(36).c_str(), fl_yes, fl_no) != 0) return;
    resetProfileToDefaults();
}

void onReloadScripts(Fl_Widget*, void*) {
    centerMessageBox();
    reloadCustomScripts(true);
    showMessage(Locale::boxText(Locale::Box::ScriptsReloaded));
}

void onVr(Fl_Widget*, void*) { uiPorts.openVrSettings(); }

void onPlot(Fl_Widget*, void*) { mainThreadQueue.post(OpenPlotWindow); }

void onVehicleInfo(Fl_Widget*, void*) { uiPorts.openVehicleInfo(); }

void onBattleLog(Fl_Widget*, void*) { uiPorts.openBattleLog(); }

void onGameChat(Fl_Widget*, void*) { uiPorts.openGameChat(); }

// A shortcut of 0 means none is given, and the button's own setting is left alone.
void wireButton(Fl_Button* b, Fl_Callback* cb, int shortcut = 0) {
    b->callback(cb);
    if (shortcut) b->shortcut(shortcut);
}

}  // namespace

void MainWindowUI::show() {
    if (mainWindow) {
        // After a close, ui is null while mainWindow is not, so a later call neither shows the
        // window nor builds a second one.
        if (MainWindow::ui) mainWindow->show();
        return;
    }
    make();
    // The class must be set before the window is first shown, as FLTK uses it when it creates the
    // native window.
    mainWindow->xclass(kMainWindowClass);
    ProgressWindow::ui = this;
    // Replaces the MainWindowUI pointer that make() stored in this window.
    progressWindow->user_data(&ProgressWindow::ui);
    // From here exists() is true and window() returns the window, though it is not displayed yet.
    MainWindow::ui = this;

    mainWindow->callback(onMainWindowClose);
    // Registered once, because the early return above keeps later calls from getting here; a
    // second registration would run the check twice a turn.
    Fl::add_check(takeGeometryAtTurn);
    wireStateWindow(*this);
    wireButton(stateShortcut, showStateWindow, FL_F + 2);
    wireButton(reloadShortcut, onReloadScripts, FL_F + 9);
    wireButton(addButton, onAdd, FL_CTRL + 'a');
    wireButton(deleteButton, onDeleteIndicator, FL_CTRL + 'd');
    wireButton(upButton, onMoveIndicatorUp);
    wireButton(downButton, onMoveIndicatorDown);
    wireButton(settingsButton, onSettings);
    wireButton(resetButton, onReset);
    wireButton(aboutButton, showAboutWindow);

    // Options the settings window writes, on this thread.
    const bool vrMode = settings().vr_mode;
    const bool battleLogAtStart = settings().battle_log.open_at_startup;
    const bool chatAtStart = settings().game_chat.open_at_startup;
    // make() leaves this button hidden. This covers the value at start, and the listener in
    // watchSettings covers later changes.
    if (vrMode) vrButton->show();
    wireButton(vrButton, onVr);
    wireButton(plotButton, onPlot);
    wireButton(vehicleButton, onVehicleInfo);
    wireButton(battleLogButton, onBattleLog);
    wireButton(chatButton, onGameChat);
    wireIndicatorTree(*this);
    wireProfileBar(*this);

    setPngIcon(addButton, "plus");
    setPngIcon(deleteButton, "minus");
    setPngIcon(upButton, "up");
    setPngIcon(downButton, "down");
    setPngIcon(settingsButton, "gear");
    setPngIcon(resetButton, "reset");
    setPngIcon(vehicleButton, "plane");
    setPngIcon(battleLogButton, "list");
    setPngIcon(chatButton, "chat");
    setPngIcon(openButton, "open");
    setPngIcon(saveButton, "save");
    setPngIcon(aboutButton, "info");
    setPngIcon(plotButton, "graph");
    registerIconColoredLabel(vrButton);

    updateTexts();
    progressBar->selection_color(15);

    placeMainWindow(mainWindow, mainWindowGeometry);
    logPrintf("INFO: Main Window: x: %d  y: %d  w: %d  h: %d\n", mainWindowGeometry.x, mainWindowGeometry.y,
              mainWindowGeometry.w, mainWindowGeometry.h);
    setDefaultWindowIcon();
    wireAboutWindows(*this);

    // Calls the button handlers directly, so opening at startup takes the same path as a click.
    if (battleLogAtStart) onBattleLog(battleLogButton, nullptr);
    if (chatAtStart) onGameChat(chatButton, nullptr);

    updateTitle();
    MainWindow::updateProfileList();
    // The changed mark is also set on other threads: the published copy.
    MainWindow::setProfileName(settings().profile_name, settings().modified);
    logPrintf("INFO: Main Window displayed\n");
}

void MainWindowUI::updateTexts() {
    // Until make() has run, every widget pointer used below is null.
    if (!mainWindow) return;
    const TextTable& hints = Locale::text(Locale::SecMainWindowHints);
    // Built on the first call only, from the widget pointers of that moment. This holds because
    // the widgets are never rebuilt; on later calls just the texts in hints differ.
    static const WidgetTextTable tooltips = makeWidgetTextTable({
        {tree, 5},
        {addButton, 1},
        {deleteButton, 2},
        {upButton, 3},
        {downButton, 4},
        {settingsButton, 15},
        {resetButton, 35},
        {vrButton, 23},
        {plotButton, 22},
        {vehicleButton, 21},
        {battleLogButton, 19},
        {chatButton, 18},
        {saveButton, 31},
    });
    applyTooltips(tooltips, hints);
    updateStateWindowTexts(*this);
    // FLTK keeps the pointer given to label() and does not copy the text. The same goes for fl_yes
    // and its companions below, so this method must run again whenever the locale's strings are
    // replaced.
    stateWindow->label(mainText(39).c_str());
    welcomeWindow->label(mainText(58).c_str());
    welcomeText->label(hints.at(59).c_str());
    welcomeOk->label(mainText(65).c_str());
    updateAboutTexts(*this);
    updateTreeMenuTexts();
    fl_yes = mainText(63).c_str();
    fl_no = mainText(64).c_str();
    fl_ok = mainText(65).c_str();
    fl_close = mainText(66).c_str();
    fl_cancel = mainText(67).c_str();
    // The rebuild also resets selectedIndicatorId to 0, so a change of texts drops the tree
    // selection.
    MainWindow::rebuildIndicatorTree();
    if (MainWindow::lastGroundVehicle) MainWindow::showGroundVehicleHint(true);
    mainWindow->redraw();
}

// Both buffers are static because label() stores only the pointer: the title must outlive this
// call. snprintf cuts a long translation to fit. With an active vehicle and lastUpdateTime at
// 0.05, the state part shows 50.0 followed by the unit.
void MainWindowUI::updateTitle() {
    static char title[512];
    static char state[256];
    if (MainWindow::lastVehicleActive) {
        std::snprintf(state, sizeof state, "%s | %.1f %s", mainText(41).c_str(),
                      static_cast<double>(MainWindow::lastUpdateTime) * 1000.0,
                      Locale::text(Locale::SecOsdUnits).at(16).c_str());
    } else if (MainWindow::lastGroundVehicle) {
        std::snprintf(state, sizeof state, "%s", mainText(52).c_str());
    } else {
        std::snprintf(state, sizeof state, "%s", mainText(MainWindow::lastGameResponding ? 42 : 37).c_str());
    }
    if (appState.scriptWatcher)
        std::snprintf(title, sizeof title, "%s | DEV | %s", kProgramTitle, state);
    else
        std::snprintf(title, sizeof title, "%s | %s", kProgramTitle, state);
    if (mainWindow) mainWindow->label(title);
}

bool MainWindow::exists() { return ui != nullptr; }
void MainWindow::showWelcomeOnFirstRun() {
    // The leading :: picks the free function; without it the name would find this member, which
    // takes no argument.
    if (ui) ::showWelcomeOnFirstRun(*ui);
}

bool MainWindow::isShown() { return ui && ui->mainWindow && ui->mainWindow->shown(); }
Fl_Window* MainWindow::window() { return ui ? ui->mainWindow : nullptr; }
bool MainWindow::closeWithGameRequested() { return closeWithGameArmed; }
// Only arms the request. The closing is done by tick, and not while findGameWindow still finds a
// window.
void MainWindow::requestCloseWithGame() { closeWithGameArmed = true; }
const std::string& MainWindow::shownProfileName() { return shownName; }
bool MainWindow::shownModified() { return shownMark; }

void MainWindow::watchSettings(settingsdoor::Watch& watch) {
    watch.listen<&Settings::vr_mode>([](const Settings&, const Settings& now) {
        // Tests the widget itself, not ui, since a setting can change before make() has created
        // the button.
        if (!mainWindowUI.vrButton) return;
        if (now.vr_mode) mainWindowUI.vrButton->show();
        else mainWindowUI.vrButton->hide();
    });
}

void MainWindow::updateTexts() {
    if (ui) ui->updateTexts();
}

void MainWindow::close() {
    if (!ui || !ui->mainWindow) return;
    closingOnRequest = true;
    ui->mainWindow->do_callback();
    closingOnRequest = false;
}

// Brings the window in line with a profile that was reset: it changes no settings itself, and
// shows the name without the changed mark.
void MainWindow::resetProfile() {
    if (!ui) return;
    uiPorts.hideIndicatorWindows();
    uiPorts.hideSettings();
    rebuildIndicatorTree();
    setProfileName(settings().profile_name, false);
}

namespace {
bool benchmarkNotePending = false;

void showBenchmarkNote(void*) {
    // Cleared before the early return below, which would otherwise leave it set and block every
    // later note.
    benchmarkNotePending = false;
    // The window may have closed between the request and this timeout.
    if (!MainWindow::exists()) return;
    const TextTable& hints = Locale::text(Locale::SecMainWindowHints);
    // Looked up with find, so a language without text 84 falls back to the built-in English
    // sentence.
    const auto it = hints.find(84);
    centerMessageBox();
    setMessageTitle("VORKA");
    showMessage(it != hints.end() ? it->second.c_str() : "Benchmark mode is off.");
}
}  // namespace

void MainWindow::tellBenchmarkLeft() {
    // Shown once the caller has let go of its locks and returned.
    if (!ui || benchmarkNotePending) return;
    // Further requests before the timeout fires are dropped, so several settings changes in a row
    // give one box.
    benchmarkNotePending = true;
    Fl::add_timeout(0.0, showBenchmarkNote);
}

// Re-arms its own timer at the end, with a period chosen anew on each pass: the script period
// while scripts wait, otherwise 0.5 s with an active vehicle and 1 s without. The return after
// close() skips this, so the ticking stops with the window.
void MainWindow::tick(void* data) {
    if (closeWithGameArmed && !findGameWindow()) {
        logPrintf("INFO: Asking to Close Main Window\n");
        close();
        return;
    }
    if ((appState.scriptWatcher || customScriptsWaiting()) && reloadCustomScripts(false)) {
        uiPorts.hideIndicatorWindows();
    }
    bool vehicleActive;
    {
        // Loaded once into a local, so the title, the tree and the next period all work from the
        // same value within a pass.
        vehicleActive = appState.vehicleActive.load();
        const bool responding = appState.gameAnswering.load();
        // Must come before the snapshots are overwritten. An active vehicle marks the title on
        // every pass, as the update time in it moves; lastVehicleActive adds one more pass after
        // the vehicle is gone, to take that time out of the title.
        if (vehicleActive || lastVehicleActive || responding != lastGameResponding) titleDirty = true;
        lastUpdateTime = getUpdateTime();
        lastGameResponding = responding;
        lastVehicleActive = vehicleActive;
        const bool ground = groundVehicleWithoutData();
        if (ground != lastGroundVehicle) {
            lastGroundVehicle = ground;
            titleDirty = true;
            showGroundVehicleHint(ground);
        }
        if (appState.scriptWatcher && scriptErrorWaiting() && !scriptErrorBoxShown)
            postToMainThread(showScriptErrorBox, nullptr);
    }
    // Without a window the flag stays set, so the title is written on the first pass that has one.
    if (titleDirty && ui) {
        titleDirty = false;
        ui->updateTitle();
    }
    if (isShown()) {
        if (vehicleActive && settings().show_values) {
            updateTreeValues();
            // Clearing runs once after the last update, not on every idle pass. If the window is
            // hidden meanwhile, the flag stays false and the clearing waits until it is shown
            // again.
            treeValuesCleared = false;
        } else if (!treeValuesCleared) {
            clearTreeValues();
            treeValuesCleared = true;
        }
    }
    // Scripts waiting to load get a pass often.
    Fl::repeat_timeout(customScriptsWaiting() ? kScriptPassPeriodMs / 1000.0 : vehicleActive ? 0.5 : 1.0, tick, data);
}
