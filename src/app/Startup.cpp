#include "app/Startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "app/HotkeyActions.h"
#include "chat/BattleLog.h"
#include "chat/Chat.h"
#include "chat/Translate.h"
#include "core/AppState.h"
#include "core/FileDoor.h"
#include "core/Files.h"
#include "overlay/GameWindow.h"
#include "core/Log.h"
#include "core/MainThreadQueue.h"
#include "app/MainThreadCommands.h"
#include "app/Ports.h"
#include "app/SelfUpdate.h"
#include "core/Status.h"
#include "core/SystemInfo.h"
#include "core/Util.h"
#include "core/Version.h"
#include "indicators/CustomIndicators.h"
#include "indicators/IndicatorRegistry.h"
#include "indicators/IndicatorSet.h"
#include "input/Hotkeys.h"
#include "input/Input.h"
#include "locale/BoxTexts.h"
#include "locale/Locale.h"
#include "overlay/OSD.h"
#include "overlay/OutputController.h"
#include "overlay/vr/VR.h"
#include "platform/InstanceLock.h"
#include "platform/Signals.h"
#include "platform/Spawn.h"
#include "platform/X11Errors.h"
#include "plot/PlotWindow.h"
#include "scripting/ScriptEngine.h"
#include "scripting/ScriptEngineCore.h"
#include "profiles/Config.h"
#include "profiles/Profiles.h"
#include "settings/ChangedMark.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"
#include "sound/Sound.h"
#include "vehicle/FMDatabase.h"
#include "telemetry/FMUpdate.h"
#include "telemetry/TcpListener.h"
#include "telemetry/Telemetry.h"
#include "vehicle/Vehicle.h"
#include "ui/Gui.h"
#include "app/GuiRun.h"
#include "ui/MainWindow.h"
#include "ui/dialogs/SettingsWindow.h"

namespace {


std::thread telemetryWorker;
// The overlay's outputs, from before appInit to after appShutdown.
std::unique_ptr<OSD::OutputController> outputController;
// The script engine, from appInit to the end of appShutdown.
std::unique_ptr<ScriptEngine> scriptEngine;
std::string lockFilePath;
// Time the shutdown has once the run was asked to end a second time.
constexpr double kShortenedShutdownSeconds = 2.0;

void printConsoleLine(const char* text) {
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void printHelp() {
    printConsoleLine("VORKA v" VORKA_VERSION_TEXT);
    printConsoleLine("version: " VORKA_BUILD_TEXT);
    printConsoleLine("-gp <GAMEPATH>   - starts VORKA with a game launcher.");
    printConsoleLine("-lk <GAMEPATH>   - create shortcut.");
    printConsoleLine("-cl              - create sample locale file.");
    printConsoleLine("-ul <FILEPATH>   - update locale file.");
    printConsoleLine(
        "--home-config    - use user config. directory.\n\t Windows: %USERPROFILE%\\My Documents\\VORKA\n\t "
        "Linux: $HOME/.config/VORKA");
    printConsoleLine("--no-gui         - disable GUI.");
    printConsoleLine("--script-watcher - enable script watcher, for automatic script hot-reload.");
}

std::string temporaryFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = (tmp && *tmp == '/') ? tmp : "/tmp";
    if (dir.back() != '/') dir += '/';
    return dir;
}

bool folderWritable(const std::string& path) { return !path.empty() && access(path.c_str(), W_OK | X_OK) == 0; }

// "-gp": the game's launcher in the given folder, started there.
void startGameLauncher(const std::string& gameFolder) {
    for (const char* name : {"launcher", "launcher.exe"}) {
        const std::string path = gameFolder + "/" + name;
        if (access(path.c_str(), X_OK) == 0) {
            if (!spawnProcess({path}, gameFolder)) logPrintf("ERROR: Can't start the Launcher: %s\n", path.c_str());
            return;
        }
    }
    logPrintf("ERROR: Can't find the Launcher\n");
}

// Processes the words in order; true when an ending option ran, with its
// exit code in `exitCode` (non-zero when it did not do its work).
bool processCommandLine(int argc, char** argv, int& exitCode) {
    for (int i = 0; i < argc; ++i) {
        const std::string word = argv[i] ? argv[i] : "";
        const bool hasNext = i + 1 < argc;
        if (word == "--help" || word == "-h") {
            printHelp();
            return true;
        }
        if (word == "--create-locale" || word == "-cl") {
            exitCode = Locale::createSampleLocale() ? 0 : 1;
            return true;
        }
        if (word == "--update-locale" || word == "-ul") {
            if (!hasNext) continue;
            const bool updated = Locale::updateLocaleFile(argv[i + 1]);
            if (updated) printConsoleLine("Locale updated");
            exitCode = updated ? 0 : 1;
            return true;
        }
        if (word == "--updating") {
            for (int attempt = 0;
                 attempt < 500 && acquireInstanceLock(lockFilePath) != InstanceLockResult::Acquired; ++attempt)
                Util::sleepMs(20);
        } else if (word == "--no-gui") {
            appState.noGui = true;
        } else if (word == "--home-config") {
            enableHomeConfig();
        } else if (word == "--script-watcher") {
            appState.scriptWatcher = true;
        } else if (word == "-gp") {
            if (!hasNext) {
                logPrintf("ERROR: No argument for -gp\n");
                continue;
            }
            startGameLauncher(argv[++i]);
        } else if (word == "-lk") {
            if (!hasNext) {
                logPrintf("ERROR: No argument for -lk\n");
                continue;
            }
            char full[1040];
            const size_t n = getFullPath(full, sizeof full, argv[++i]);
            if (n > 0 && n < sizeof full) createGameShortcut(full);
        }
    }
    return false;
}

// Whether something is at `path` that belongs to another user (links not
// followed).
bool anotherUsers(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && st.st_uid != ::geteuid();
}

// Where this start kept the previous run's log; empty when it kept none.
std::string previousLog;

// Keeps the previous run's log, a regular file of this user, as
// "<log>_old", or as "<log>_old-2" when another user's file holds that name
// (which is left as it is); returns where, empty when none was kept.
std::string keepPreviousLog(const std::string& logPath) {
    struct stat st {};
    if (::lstat(logPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    // A log with another name elsewhere is no log of ours to keep.
    if (st.st_nlink > 1) return {};
    if (anotherUsers(logPath)) {
        logPrintf("WARNING: %s belongs to another user; it is left as it is\n", logPath.c_str());
        return {};
    }
    for (const std::string& oldPath : {logPath + "_old", logPath + "_old-2"}) {
        if (anotherUsers(oldPath)) {
            logPrintf("WARNING: %s belongs to another user; it is left as it is\n", oldPath.c_str());
            continue;
        }
        if (fileExists(oldPath)) removePath(oldPath);
        if (renamePath(logPath, oldPath)) return oldPath;
    }
    return {};
}

// Why the log of this run could not be opened, for the player.
std::string logProblem;

std::string findLogProblem(const std::string& logPath) {
    if (std::string refusal = FileDoor::folderRefusal(logPath); !refusal.empty()) return refusal;
    struct stat st {};
    if (::lstat(logsDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "Logs is not a folder";
    if (::access(logsDir.c_str(), W_OK | X_OK) != 0) return std::string("Logs: ") + std::strerror(errno);
    if (::lstat(logPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return "VORKA.log is not a regular file";
    if (anotherUsers(logPath)) return "VORKA.log belongs to another user";
    return "VORKA.log cannot be made";
}

// Keeps the previous run's log as "VORKA.log_old" and opens a fresh one.
void openLogFile() {
    logsDir = baseDir + "/Logs";
    const std::string logPath = logsDir + "/VORKA.log";
    if (!isDirectory(logsDir)) createDirectory(logsDir);
    if (isDirectory(logsDir)) previousLog = keepPreviousLog(logPath);
    if (!isDirectory(logsDir) || !logOpenFile(logPath.c_str())) {
        logProblem = findLogProblem(logPath);
        logPrintf("ERROR: Couldn't open Log file: %s: %s\n", logPath.c_str(), logProblem.c_str());
    }
    setSignalLogFd(logFileDescriptor());
    watchUnsaved(&settingsdoor::unsavedMark(), "changes to the settings, groups or indicators");
}

// The end of a log, where a crash report stands.
std::string logTail(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const std::streamoff size = in.tellg();
    const std::streamoff from = size > 65536 ? size - 65536 : 0;
    in.seekg(from);
    std::string text(static_cast<size_t>(size - from), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    return text;
}

void ensureFolder(const std::string& path) {
    if (!isDirectory(path)) createDirectory(path);
}

// The files an update replaced; the removal is bounded, so a planted tree
// cannot hold up the start.
void removeOldUpdateFiles() {
    const std::string oldFiles = baseDir + "/.cache/old";
    if (isDirectory(oldFiles)) removeAll(oldFiles);
}

}  // namespace

std::string logFileProblem() { return logProblem; }

std::string previousLogPath() { return previousLog; }

void enableHomeConfig() {
    const std::string documents = getDocumentsFolder();
    if (documents.empty()) return;
    const std::string home = documents + "/VORKA";
    if (!isDirectory(home)) FileDoor::makeFolders(home);
    if (isDirectory(home)) {
        baseDir = home;
        appState.homeConfig = true;
        logPrintf("INFO: Home Config enabled\n");
    }
}

namespace {

// Every end asked for from outside (a signal, the display gone) takes this
// one way: the windows close, and the shutdown saves and joins. Asked again,
// it is not started anew: the shutdown watch gives it a deadline.
void endTheRun() {
    static int asks = 0;
    if (++asks == 2)
        logPrintf("WARNING: Shutdown: asked again; once it has begun, it has %.0f s at the most\n",
                  kShortenedShutdownSeconds);
    cancelRestart();
    if (MainWindow::exists()) requestMainWindowClose();
    appState.headlessRunning = false;
}

}  // namespace

void onSignal(int sig) {
    logPrintf("WARNING: SIGNAL: %d : %s\n", sig, Util::signalName(sig));
    endTheRun();
}

namespace {

// The previous run's crash as the next start tells it; empty when none.
LastRunCrash lastCrash;

// A piece of the old log made fit for a line or a box: control characters
// become spaces, and it is cut to a bounded length.
std::string logPiece(const std::string& text, size_t from, size_t to) {
    constexpr size_t kMaxPiece = 200;
    std::string out;
    for (size_t i = from; i < to && i < text.size() && out.size() < kMaxPiece; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        out += c < 0x20 || c == 0x7F ? ' ' : text[i];
    }
    return out;
}

}  // namespace

LastRunCrash readLastRunCrash(const std::string& oldLog) {
    LastRunCrash crash;
    const size_t end = oldLog.rfind(kCrashLine);
    if (end == std::string::npos) return crash;
    crash.crashed = true;
    crash.what = "unknown signal";
    // The report of that crash: from its signal line to the crash line.
    const std::string signalPrefix = "ERROR: SIGNAL: ";
    const size_t begin = oldLog.rfind(signalPrefix, end);
    if (begin == std::string::npos) return crash;
    const size_t from = begin + signalPrefix.size();
    crash.what = logPiece(oldLog, from, oldLog.find('\n', begin));
    // "11 : SIGSEGV : ..." without the number.
    const size_t colon = crash.what.find(" : ");
    if (colon != std::string::npos) crash.what.erase(0, colon + 3);
    const std::string notSaved = "\nERROR: Not saved: ";
    for (size_t at = oldLog.find(notSaved, begin); at != std::string::npos && at < end;
         at = oldLog.find(notSaved, at + 1))
        crash.unsaved.push_back(logPiece(oldLog, at + notSaved.size(), oldLog.find('\n', at + notSaved.size())));
    return crash;
}

std::string lastRunCrashNote(const std::string& oldLog) {
    const LastRunCrash crash = readLastRunCrash(oldLog);
    if (!crash.crashed) return {};
    std::string unsaved;
    for (const std::string& item : crash.unsaved) unsaved += (unsaved.empty() ? "" : ", ") + item;
    return "The last run ended in a crash (" + crash.what + "); not saved: " + (unsaved.empty() ? "nothing" : unsaved);
}

std::string lastRunCrashBox(const LastRunCrash& crash, const std::string& oldLogPath, bool russian) {
    if (!crash.crashed) return {};
    using Locale::Box;
    std::string text =
        Locale::boxFill(Locale::boxText(Box::CrashHead, russian), {Locale::boxPhrase(crash.what, russian)});
    text += "\n\n";
    if (crash.unsaved.empty()) {
        text += Locale::boxText(Box::CrashAllSaved, russian);
    } else {
        text += Locale::boxText(Box::CrashNotSaved, russian);
        for (const std::string& item : crash.unsaved) text += "\n- " + Locale::boxPhrase(item, russian);
    }
    text += "\n\n" + Locale::boxFill(Locale::boxText(Box::CrashLog, russian), {oldLogPath});
    // A label draws a lone '@' as a symbol.
    std::string shown;
    for (char c : text) shown += c == '@' ? std::string("@@") : std::string(1, c);
    return shown;
}

const LastRunCrash& lastRunCrash() { return lastCrash; }

void handlePendingSignals() {
    for (int sig = takePendingSignal(); sig != 0; sig = takePendingSignal()) onSignal(sig);
    if (takeRunEndRequest()) endTheRun();
}

int appMain(int argc, char** argv) {
    if (!std::setlocale(LC_ALL, "en_US.UTF-8")) std::setlocale(LC_ALL, "C.UTF-8");

    tempDir = temporaryFolder();
    lockFilePath = instanceLockPath(tempDir);
    currentDir = getCurrentDirectory();
    exeDir = getExecutablePath();
    baseDir = toSlashPath(exeDir);
    // An installed copy cannot keep the user's files beside the program.
    if (!folderWritable(baseDir)) enableHomeConfig();

    // The live settings are this thread's; other threads read the published copy.
    settingsdoor::claimLive();
    // So is the player's indicator set; the worker takes committed copies.
    indicatorset::claimMain();
    struct Release {
        ~Release() {
            indicatorset::releaseMain();
            settingsdoor::releaseLive();
        }
    } release;
    if (int exitCode = 0; processCommandLine(argc, argv, exitCode)) return exitCode;

    std::string lockError;
    switch (acquireInstanceLock(lockFilePath, &lockError)) {
    case InstanceLockResult::Acquired: break;
    case InstanceLockResult::HeldElsewhere:
        if (restoreOrRestartRunningInstance()) logPrintf("VORKA Instance is Running!\n");
        return 0;
    case InstanceLockResult::Failed:
        // Not another instance: say why this one cannot start.
        logPrintf("ERROR: Can't open the lock file %s: %s\n", lockFilePath.c_str(), lockError.c_str());
        return 1;
    }

    installSignalHandlers();
    startShutdownWatch(kShortenedShutdownSeconds);
    openLogFile();
    // Saves in progress hold their temporaries locked: the rest are leftovers.
    FileDoor::removeStaleTemporaries();

    removeOldUpdateFiles();

    logPrintf("INFO: Start\n");
    logPrintf("INFO: Local Time: %s\n", getLocalTimeString('-').c_str());
    logPrintf("INFO: CWD: %s\n", currentDir.c_str());
    logPrintf("INFO: Version: %s\n", kVersionText);
    logPrintf("INFO: Build: %s\n", kBuildText);
    logSystemInfo();
    // Only the log this start kept is the previous run's: never another
    // user's file, nor an older run's.
    if (!previousLog.empty()) {
        const std::string oldLog = logTail(previousLog);
        lastCrash = readLastRunCrash(oldLog);
        const std::string crash = lastRunCrashNote(oldLog);
        if (!crash.empty()) logPrintf("WARNING: %s\n", crash.c_str());
    }

    Locale::init();

    outputController = std::make_unique<OSD::OutputController>();
    OSD::installOutputs(outputController.get());
    const int exitCode = appState.noGui ? runHeadless() : runGui();
    appShutdown();
    OSD::installOutputs(nullptr);
    outputController.reset();
    // Everything is saved and closed. A lost display's connections may stay
    // locked, and the graphics libraries' exit handlers would wait on them.
    if (X11Errors::lost()) {
        std::fflush(nullptr);
        _exit(exitCode);
    }
    return exitCode;
}

void watchSettingOwners(settingsdoor::Watch& watch) {
    Locale::watchSettings(watch);
    Sound::watchSettings(watch);
    Vehicle::watchSettings(watch);
    VR::watchSettings(watch);
    watchGameAddress(watch);
    TCP::watchSettings(watch);
    OSD::watchSettings(watch);
    watch.listen<&Settings::update_interval>([](const Settings&, const Settings& now) {
        appState.updateTime = static_cast<float>(now.update_interval * 0.001 + 0.000001);
    });
}

bool appInit() {
    installPorts();
    // An empty slot is a build fault: stop here, not at the first call, and
    // before the shutdown could save a configuration this run never read.
    if (!portsFilled(allPortSlots())) {
        logPrintf("ERROR: Start-up stopped: a port is not filled\n");
        logCloseFile();
        std::exit(1);
    }
    scriptEngine = std::make_unique<ScriptEngine>();
    scriptEngine->open();
    watchSettingOwners(settingsdoor::mainWatch());

    profilesDir = baseDir + "/" + "Profiles";
    if (isDirectory(profilesDir))
        listProfileFiles(profileFiles);
    else
        createDirectory(profilesDir);

    indicatorsDir = baseDir + "/" + "Indicators";
    if (isDirectory(indicatorsDir))
        loadCustomIndicators();
    else
        createDirectory(indicatorsDir);

    fontsDir = baseDir + "/" + "Fonts";
    ensureFolder(fontsDir);

    soundsDir = baseDir + "/" + "Sounds";
    Sound::loadSoundsFolder(soundsDir);

    resetIndicatorsAtStartup();
    registerHotkeyActions();

    appliedProfile = mainConfigPath();
    readCfg(mainConfigPath().c_str(), false);

    using settingsdoor::commit;
    using settingsdoor::Mark;
    // The choice of the flight-model folder's tables is the player's: when
    // they cannot be loaded now (the folder missing) the built-in ones serve
    // this run, and the choice is kept for the next.
    FM::loadDatabase(settings().use_builded_fm_db);
    commit(&Settings::osd_renderer,
           static_cast<int32_t>(OSD::setRenderer(static_cast<uint32_t>(settings().osd_renderer))), Mark::Quiet);
    // VR mode takes the own window only once a VR runtime runs (OSD::update).
    commit(&Settings::osd_type, OSD::select(settings().osd_type), Mark::Quiet);
    commit(&Settings::osd_win_mode, OSD::setWindowMode(settings().osd_win_mode), Mark::Quiet);

    logPrintf("INFO: Game address: %s\n", settings().wt_server.c_str());

    if (settings().language == -1) commit(&Settings::language, 0, Mark::Quiet);
    if (!settings().language_name.empty())
        Locale::load(settings().language_name);
    else if (settings().language == 1)
        Locale::applyBuiltinRussian();

    NETBase::init();
    if (settings().tcp_server_enable) TCP::startListener();

    appState.updateTime = static_cast<float>(settings().update_interval) * 0.001f;
    logPrintf("INFO: Update interval: %d ms\n", settings().update_interval);
    logPrintf("INFO: Logging interval: %d ms\n", settings().logging_interval);

    initMainThreadQueue();
    // The services started from the settings as loaded: the owners hear
    // changes made from here on, the first of them included.
    settingsdoor::mainWatch().take();
    appState.running = true;
    OSD::startOutputThread();
    telemetryWorker = std::thread(telemetryThread);
    return true;
}

void appShutdown() {
    noteRunEnding();
    requestTelemetryStop();
    if (telemetryWorker.joinable()) telemetryWorker.join();
    FMOnline::stopOnlineUpdate();
    stopSelfUpdate();
    // Started from the windows, which are gone: none starts again.
    SettingsWindow::waitForFontDownload();
    Translate::stop();
    Chat::shutdown();
    BattleLog::shutdown();
    closeSpawnCallbacks();
    OSD::stopOutputThread();
    // Also after the window was closed: its render thread is joined here.
    PlotWindow::shutdown();
    Sound::stopThread();
    TCP::stop();

    OSD::shutdown();
    CFG::save();  // takes the set for the text, writes with it free
    clearIndicators();
    NETBase::shutdown();
    scriptEngine.reset();
    VR::shutdown();
    shutdownInput();
    Sound::shutdown();
    FileDoor::removeTemporaries();
    settingsdoor::mainWatch().clear();
    logPrintf("INFO: Local Time: %s\n", getLocalTimeString('-').c_str());
    logPrintf("INFO: Shutdown complete\n");
    // A signal that came during the shutdown wins over a restart too.
    handlePendingSignals();
    stopShutdownWatch();
    restartAfterShutdown();
    setSignalLogFd(-1);
    logCloseFile();
}
