/*
 * Connects folders to code above them in the folder order: each ports struct holds callbacks, and
 * installPorts fills them with functions from the overlay, sound, scripting and window code. Calls
 * then go through the slots, so installPorts has to run before the first of them is used.
 * allPortSlots gathers the slots of the same structs into one list, where a caller can see whether
 * one was left empty.
 */
#include "app/Ports.h"

#include "app/GuiRun.h"
#include "app/MainThreadCommands.h"
#include "app/SelfUpdate.h"
#include "indicators/IndicatorPorts.h"
#include "input/InputPorts.h"
#include "overlay/OSD.h"
#include "overlay/OverlayPorts.h"
#include "overlay/vr/VR.h"
#include "plot/PlotPorts.h"
#include "profiles/ProfilePorts.h"
#include "profiles/Profiles.h"
#include "scripting/CustomUpdate.h"
#include "sound/Sound.h"
#include "telemetry/TelemetryPorts.h"
#include "ui/MainWindow.h"
#include "ui/UiPorts.h"
#include "ui/dialogs/AddIndicatorWindow.h"
#include "ui/dialogs/BattleLogWindow.h"
#include "ui/dialogs/DialogPorts.h"
#include "ui/dialogs/GameChatWindow.h"
#include "ui/dialogs/IndicatorSettingsWindow.h"
#include "ui/dialogs/SettingsWindow.h"
#include "ui/dialogs/VRSettingsWindow.h"
#include "ui/dialogs/VehInfoWindow.h"
#include "vehicle/VehiclePorts.h"

void installPorts() {
    // Each assignment replaces the whole struct, so a slot not named in its list falls back to its
    // default instead of keeping an earlier value.
    inputPorts = {
        .pollVrActions = &VR::pollActions,
        .screenToOverlay = &OSD::screenToOverlay,
    };
    // The gui functions installed here and below act as if there were no GUI until the windows are
    // shown, so the same wiring serves headless runs.
    vehiclePorts = {
        .chooseProfile = &selectProfileForVehicle,
        .vehicleChanged = &guiVehicleChanged,
    };
    indicatorPorts = {
        .removeSound = &Sound::removeSound,
        .finishSoundLoop = &Sound::finishLoop,
        .registerCustomUpdate = &registerCustomUpdate,
        .setScriptIndicatorId = &setScriptIndicatorId,
        .settingsModified = &setSettingsModified,
    };
    // setOverlayHidden writes the same flag as the hide hotkey, so whichever wrote last decides.
    telemetryPorts = {
        .composeOverlay = &OSD::publishDue,
        .drawOverlay = &OSD::frameDue,
        .overlayReady = &OSD::isReady,
        .setOverlayHidden = [](bool hidden) { OSD::hideOsdHold = hidden; },
        .updateOverlayTextureSize = &OSD::updateTextureSize,
        .postDatabaseStep = &guiPostDatabaseStep,
    };
    overlayPorts = {
        .mainWindowShown = &guiMainWindowShown,
    };
    plotPorts = {
        .chooseCsvLog = &chooseCsvLog,
    };
    profilePorts = {
        .setProfileName = &MainWindow::setProfileName,
        .rebuildIndicatorTree = &MainWindow::rebuildIndicatorTree,
        .resetProfile = &MainWindow::resetProfile,
        .benchmarkLeft = &MainWindow::tellBenchmarkLeft,
        .valuesShownInList = &MainWindow::valuesShownInList,
        .setValuesHiddenInList = &MainWindow::setValuesHiddenInList,
    };
    uiPorts = {
        .openSettings =
            [](int group) {
                // The group is chosen first, so the window comes up with it already selected.
                SettingsWindow::selectGroup(group);
                SettingsWindow::show();
            },
        .openIndicatorSettings = &IndicatorSettingsWindow::show,
        .openAddIndicator = &AddIndicatorWindow::show,
        .openVrSettings = &VRSettingsWindow::show,
        .openVehicleInfo = &VehInfoWindow::show,
        .openBattleLog = &BattleLogWindow::show,
        .openGameChat = &GameChatWindow::show,
        .closeListWindows =
            [] {
                BattleLogWindow::closeIfShown();
                GameChatWindow::closeIfShown();
                GameChatWindow::stopPoller();
                BattleLogWindow::stopPoller();
            },
        .hideIndicatorWindows =
            [] {
                AddIndicatorWindow::hide();
                IndicatorSettingsWindow::hide();
            },
        .hideSettings = &SettingsWindow::hide,
    };
    dialogPorts = {
        .runUpdateCheck = startSelfUpdate,
    };
}

// The list is built afresh from copies, in the order of the calls below. A new folder's struct has
// to be added here as well as in installPorts, or its empty slots go unnoticed by whoever checks
// this list.
std::vector<PortSlot> allPortSlots() {
    std::vector<PortSlot> all;
    auto add = [&all](const auto& slots) {
        for (const PortSlot& s : slots) all.push_back(s);
    };
    add(inputPorts.slots());
    add(vehiclePorts.slots());
    add(indicatorPorts.slots());
    add(telemetryPorts.slots());
    add(overlayPorts.slots());
    add(plotPorts.slots());
    add(profilePorts.slots());
    add(uiPorts.slots());
    add(dialogPorts.slots());
    return all;
}
