#pragma once
// Online update of the flight-model database: downloads the three files from
// the database server into "<base>/FM" when the server offers a newer
// version, keeping the previous files as "_old" backups until the new ones
// have loaded.
#include <cstdint>
#include <string>

namespace FMOnline {

// Used when Settings holds no server address.
inline constexpr const char* defaultServerUrl = "https://fmdb.vorka-app.org";

struct UpdateRun {
    bool scheduled = false;      // obey the period setting, record the check time
    bool interactive = false;    // report the outcome in message boxes
    bool refreshWindow = false;  // reset the vehicle-information window after success
    bool quiet = false;          // no progress window
};

// Display steps handed to the main thread; the handler reads the shared
// texts with updateStatusText()/updateFailureText() when it runs.
enum class UpdateStep : int32_t {
    Title,         // message-box title "Database", centred on the main window
    Box,           // information box with text id (48, 49 or 50)
    Failure,       // alert: "ERROR:", a blank and the failure text
    Open,          // open the progress window (0..3, value = progress count)
    Label,         // progress label := status text
    LabelAndStep,  // label and progress count + 1
    Step,          // progress count + 1
    Close,         // close the progress window
    Reset,         // reset the vehicle-information window to the current vehicle
    Refresh,       // refresh the "Use created" toggle and the database label
};

// The steps go to the windows through telemetryPorts.postDatabaseStep.

// Copies of the texts shared with the main thread (taken under a lock).
std::string updateStatusText();
std::string updateFailureText();
int32_t updateProgressCount();

// Periods of "fm_db_update_period2" in seconds (0 for never, -1 for every
// start); the longest period is about a month.
int64_t updatePeriodSeconds(int32_t period);

// Body of one update run. Returns at once when another run is still busy.
void checkOnlineUpdate(UpdateRun run);
// Starts checkOnlineUpdate on a thread of its own; none while the last
// started one still runs.
void startOnlineUpdate(UpdateRun run);
// Waits for the started run to end. Its downloads stop once
// appState.running is false, so the shutdown clears that first.
void stopOnlineUpdate();
// True while a run is busy.
bool updateRunning();

}  // namespace FMOnline
