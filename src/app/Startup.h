#pragma once
#include <string>
#include <vector>

#include "app/RunLoop.h"

namespace settingsdoor {
class Watch;
}

// Process entry: command line, lock, log, then the GUI or headless run.
int appMain(int argc, char** argv);
// Starts every service before any window exists; false when one cannot start.
bool appInit();
// Registers the services that own settings sections with `watch`, in the
// order they run for one change (the locale first). appInit does it for the
// main thread's watch; the windows add theirs after it.
void watchSettingOwners(settingsdoor::Watch& watch);
// Stops the workers, then tears the services down with the indicator set
// held.
void appShutdown();
// "--home-config": the base folder becomes <config folder>/VORKA.
void enableHomeConfig();
// Acts on a signal the handler recorded: logs it and ends the run.
void onSignal(int sig);
// What the previous run's log (its text) tells of a crash that ended it:
// the signal and what was left unsaved, each cut to a bounded line.
struct LastRunCrash {
    bool crashed = false;
    std::string what;
    std::vector<std::string> unsaved;
};
LastRunCrash readLastRunCrash(const std::string& oldLog);
// The same as the log's line; empty when it did not crash.
std::string lastRunCrashNote(const std::string& oldLog);
// The same for the box the next GUI start shows: what happened, what was
// not saved and where the log of that run is; empty when it did not crash.
std::string lastRunCrashBox(const LastRunCrash& crash, const std::string& oldLogPath, bool russian);
// What this start found of the previous run (appMain reads it).
const LastRunCrash& lastRunCrash();
// Runs onSignal for every signal recorded since the last call.
void handlePendingSignals();
// Where this start kept the previous run's log (the crash box names it);
// empty when it kept none.
std::string previousLogPath();
// Why this run's log could not be opened; empty when it is open.
std::string logFileProblem();
