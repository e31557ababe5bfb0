#include "app/GuiRun.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

#include "app/MainThreadCommands.h"
#include "app/RunLoop.h"
#include "app/SelfUpdate.h"
#include "app/Startup.h"
#include "core/AppState.h"
#include "core/Log.h"
#include "core/Util.h"
#include "locale/BoxTexts.h"
#include "locale/Locale.h"
#include "overlay/OSD.h"
#include "platform/Signals.h"
#include "platform/X11Errors.h"
#include "profiles/Config.h"
#include "profiles/Profiles.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"
#include "telemetry/FMUpdate.h"
#include "ui/Gui.h"
#include "ui/MainWindow.h"
#include "ui/MainWindowUI.h"
#include "ui/MessageBox.h"
#include "ui/Tray.h"
#include "ui/UiHelpers.h"
#include "ui/dialogs/SettingsWindow.h"
#include "ui/Themes.h"
#include "ui/dialogs/UpdateDialogs.h"
#include "ui/dialogs/VehInfoWindow.h"
#include "ui/Widgets.h"

namespace {

// The main window was shown once; the windows take posts from other threads.
std::atomic<bool> mainWindowBuilt{false};
std::atomic<bool> windowsLive{false};

// Period of the main-thread timer while a vehicle is active; read once.
double vehiclePeriod = -1.0;

void mainThreadTimer(void* data) {
    mainThreadTick();
    double next = 0.5;
    if (appState.plotWindowOpen) {
        next = 0.016;
    } else if (appState.vehicleSession) {
        // The configuration reader, on this thread, is the option's only writer.
        if (vehiclePeriod < 0.0) vehiclePeriod = settings().input_poll_interval / 1000.0;
        next = vehiclePeriod;
    }
    Fl::repeat_timeout(next, mainThreadTimer, data);
}

void startDatabaseCheck(void*) {
    FMOnline::UpdateRun run;
    run.scheduled = true;
    run.quiet = true;
    FMOnline::startOnlineUpdate(run);
}

void startUpdateCheck(void*) {
    if (selfUpdateStarter) selfUpdateStarter(false);
}

// End signals and the display's loss arrive as a byte on the signal pipe.
void onSignalPipe(FL_SOCKET fd, void*) {
    char buffer[64];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
    handlePendingSignals();
}

// Message boxes for Util::errorMessage and friends: shown here on the main
// thread, or posted to it from other threads.
struct PostedAlert {
    Util::AlertKind kind;
    std::string text;
    std::string title;
};

void showAlertBox(Util::AlertKind, const char* text, const char* title) {
    centerMessageBox();
    if (title) setMessageTitle(title);
    showAlert(text);
}

void runPostedAlert(void* data) {
    auto* alert = static_cast<PostedAlert*>(data);
    showAlertBox(alert->kind, alert->text.c_str(), alert->title.empty() ? nullptr : alert->title.c_str());
    delete alert;
}

void postAlertBox(Util::AlertKind kind, const char* text, const char* title) {
    auto* alert = new PostedAlert{kind, text ? text : "", title ? title : ""};
    if (!postToMainThread(runPostedAlert, alert)) delete alert;
}

bool displayAvailable() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    fl_open_display();
    // In place of the toolkit's handlers, which opened the display.
    X11Errors::install();
    X11Errors::watchConnection(fl_display);
    return fl_display != nullptr;
}

}  // namespace

bool guiMainWindowShown() { return !mainWindowBuilt.load() || MainWindow::isShown(); }

void guiVehicleChanged() {
    if (windowsLive.load()) VehInfoWindow::requestRefresh();
}

void guiPostDatabaseStep(FMOnline::UpdateStep step, int32_t textId) {
    if (windowsLive.load()) postDatabaseStep(step, textId);
}

SelfUpdateStarter selfUpdateStarter = startSelfUpdate;

int runGui() {
    Fl::lock();
    if (!displayAvailable()) {
        logPrintf("WARNING: Main Window: No display, running without GUI\n");
        return runHeadless();
    }
    detectScreens();
    centerMessageBox();
    if (!appInit()) return 1;
    settingsdoor::Watch& watch = settingsdoor::mainWatch();
    SettingsWindow::watchSettings(watch);
    MainWindow::watchSettings(watch);
    watchThemeSettings(watch);
    Util::setAlertHandlers(showAlertBox, postAlertBox);
    // What this run cannot read, save or log, in one box shown once the loop
    // runs (boxes posted apart would open over each other); the reasons are
    // in the log already. Boxes speak the language the configuration chose.
    const bool russian = Locale::builtinRussian();
    std::string problems;
    if (const std::string problem = mainConfigProblem(); !problem.empty()) {
        problems = Locale::boxFill(Locale::boxText(Locale::Box::ConfigUnread, russian),
                                   {Locale::boxPhrase(problem, russian), mainConfigPath()});
    } else if (const std::string refusal = cfgSaveRefusal(mainConfigPath()); !refusal.empty()) {
        problems = Locale::boxFill(Locale::boxText(Locale::Box::ConfigUnsaved, russian),
                                   {Locale::boxPhrase(refusal, russian), mainConfigPath()});
    }
    if (const std::string problem = logFileProblem(); !problem.empty()) {
        problems += (problems.empty() ? "" : "\n\n") +
                    Locale::boxFill(Locale::boxText(Locale::Box::LogUnkept, russian),
                                    {Locale::boxPhrase(problem, russian), logsDir + "/VORKA.log"});
    }
    if (!problems.empty())
        postAlertBox(Util::AlertKind::Warning, problems.c_str(), Locale::boxText(Locale::Box::WarningTitle, russian));
    // The previous run's crash, where the player looks.
    if (const std::string crash = lastRunCrashBox(lastRunCrash(), previousLogPath(), russian);
        !crash.empty())
        postAlertBox(Util::AlertKind::Error, crash.c_str(), "VORKA");

    Fl::visual(FL_DOUBLE | FL_INDEX);
    mainWindowUI.show();
    mainWindowBuilt.store(true);
    int theme;
    bool startMinimized, toTray, autoUpdate;
    {
        OSD::updateGeometry();
        // Written on this thread only.
        theme = settings().theme;
        startMinimized = settings().start_minimized;
        toTray = settings().minimize_to_notif_area;
        autoUpdate = settings().auto_update_check;
    }
    applyTheme(theme);
    Fl::add_handler(onScreenConfigurationChanged);
    installTrayHandler();

    const int signalFd = signalWakeFd();
    if (signalFd >= 0) Fl::add_fd(signalFd, FL_READ, onSignalPipe);
    startHandoverListener();

    windowsLive.store(true);
    updateExchange.guiClosed.store(false);
    Fl::add_timeout(0.05, startDatabaseCheck);
    if (autoUpdate) Fl::add_timeout(2.0, startUpdateCheck);

    Fl_Window* main = MainWindow::window();
    if (startMinimized) {
        main->iconize();
    } else {
        main->show();
    }
    createTrayIcon(main);
    if (startMinimized && toTray) hideToTray();
    MainWindow::showWelcomeOnFirstRun();

    Fl::add_timeout(0.05, MainWindow::tick, MainWindow::ui);
    Fl::add_timeout(0.2, mainThreadTimer, MainWindow::ui);
    const int result = Fl::run();
    updateExchange.guiClosed.store(true);
    windowsLive.store(false);

    if (signalFd >= 0) Fl::remove_fd(signalFd);
    stopHandoverListener();
    Util::clearAlertHandlers();
    return result;
}
