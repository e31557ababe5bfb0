#include "app/RunLoop.h"

#include <algorithm>
#include <ctime>

#include "core/AppState.h"
#include "overlay/GameWindow.h"
#include "core/Log.h"
#include "indicators/IndicatorSet.h"
#include "core/MainThreadQueue.h"
#include "app/Startup.h"
#include "core/Status.h"
#include "core/Util.h"
#include "chat/BattleLog.h"
#include "indicators/CustomIndicators.h"
#include "input/Hotkeys.h"
#include "input/Input.h"
#include "overlay/OSD.h"
#include "overlay/vr/VR.h"
#include "platform/Signals.h"
#include "platform/X11Errors.h"
#include "profiles/Profiles.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"
#include "vehicle/Vehicle.h"
#include "ui/Gui.h"
#include "ui/MainWindow.h"

namespace {
double lastSlowTickTime = 0.0;
uint32_t gameMissingCount = 0;
bool gameClosedNoted = false;

void updateStatusLine() {
    if (settings().status_info.format_str.empty()) {
        if (settings().status_info.show != 0) {
            Settings::StatusInfo status = settings().status_info;
            status.show = 0;
            settingsdoor::commit(&Settings::status_info, std::move(status), settingsdoor::Mark::Quiet);
        }
        return;
    }
    Settings::StatusInfo status = settings().status_info;
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    statusLineValues.hour = static_cast<uint32_t>(local.tm_hour);
    statusLineValues.minute = static_cast<uint32_t>(local.tm_min);
    statusLineValues.profileName = settings().profile_name;
    // A vehicle with no name to show (not in the tables, no folder) shows its type.
    const auto vehicle = Vehicle::view();
    statusLineValues.vehicleName = vehicle->displayName.empty() ? vehicle->typeName : vehicle->displayName;
    statusLineValues.updateTime = appState.updateTime.load() * 1000.0f;
    status.status_text = formatStatusInfo(statusLineValues, status.format_str);
    status.show = static_cast<int32_t>(status.status_text.size());
    settingsdoor::commit(&Settings::status_info, std::move(status), settingsdoor::Mark::Quiet);
}

void noteGameClosed() {
    gameMissingCount = 0;
    appState.gameSeen = false;
    BattleLog::Data.lastId = -1;
    gameClosedNoted = true;
    logPrintf("INFO: Game closed\n");
    if (settings().close_with_game && !MainWindow::closeWithGameRequested()) {
        logPrintf("INFO: Close with the game Started\n");
        MainWindow::requestCloseWithGame();
    }
}
}  // namespace

int runHeadless() {
    logPrintf("INFO: No-GUI Mode Enabled\n");
    X11Errors::install();
    detectScreens();
    ++inputUsers;
    if (!appInit()) return 1;
    const double inputPeriod = settings().input_poll_interval / 1000.0;
    while (appState.headlessRunning) {
        if (appState.scriptWatcher || customScriptsWaiting()) reloadCustomScripts(false);
        mainThreadTick();
        // The 500 ms pause; a signal ends it at once. While there is input to
        // read it is polled in between at the input period, so a key tapped
        // between two ticks is still seen; otherwise nothing wakes the thread.
        // Scripts waiting to load get a pass every kScriptPassPeriodMs.
        const double tickDue = Util::getTimeSeconds() + 0.5;
        double inputDue = Util::getTimeSeconds() + inputPeriod;
        double passDue = Util::getTimeSeconds() + kScriptPassPeriodMs / 1000.0;
        while (appState.headlessRunning) {
            const bool input = inputWatched();
            const bool loading = customScriptsWaiting();
            double due = input ? std::min(tickDue, inputDue) : tickDue;
            if (loading) due = std::min(due, passDue);
            if (waitForSignal(due)) handlePendingSignals();
            const double now = Util::getTimeSeconds();
            if (now >= tickDue) break;
            if (input && now >= inputDue) {
                pollInput();
                inputDue = now + inputPeriod;
            }
            if (loading && now >= passDue && appState.headlessRunning) {
                reloadCustomScripts(false);
                passDue = Util::getTimeSeconds() + kScriptPassPeriodMs / 1000.0;
            }
        }
    }
    return 0;
}

namespace {

void tickSteps(bool slow) {
    if (appState.vehicleActive) {
        gameClosedNoted = false;
        if (slow) {
            appState.osdVisible = settings().osd_win_mode != 0 || Game::isForeground();
            updateStatusLine();
            if (settings().vr_mode) VR::checkSystem();
            OSD::update();
        }
    } else {
        if (appState.gameAnswering) {
            gameMissingCount = 0;
        } else {
            if (appState.gameSeen && !Game::isForeground() && !findGameWindow() && !gameClosedNoted &&
                ++gameMissingCount > 3)
                noteGameClosed();
            appState.gameWindow = 0;
        }
        appState.osdVisible = false;
        if (slow) {
            if (settings().vr_mode) VR::checkSystem();
            OSD::update();
        }
    }
}

}  // namespace

void mainThreadTick() {
    // The owners of settings sections hear what the commits since the last
    // tick changed.
    settingsdoor::mainWatch().take();
    pollInput();
    const double now = Util::getTimeSeconds();
    const bool slow = now - lastSlowTickTime > 0.25;
    if (slow) lastSlowTickTime = now;
    // A profile chosen in the hangar is loaded as soon as one chosen in battle.
    // It is read with no lock held.
    if (slow) CFG::loadPendingProfile();
    tickSteps(slow);
    mainThreadQueue.drain();
    // A VR error kept for a box is shown with no lock held.
    VR::showPendingError();
    // Every edit of the indicator set was named and committed at its end.
    indicatorset::checkCommitted();
}
