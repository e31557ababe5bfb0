/*
 * Brings the flight-model database up to date in one pass, from the version check to the tables in
 * use. A run claims the running flag, copies what it needs from the settings, and goes on only
 * when the server's version is greater than the current one. The two CSV bodies are held in
 * memory, written to ".new" files, parsed from there and then renamed into place. Texts for the
 * display are set under textMutex before the step that shows them is posted, because a step
 * carries only its kind and a text id. An early return leaves the tables in use as they were.
 */
#include "telemetry/FMUpdate.h"
#include "core/Lock.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "core/Files.h"
#include "core/Log.h"
#include "core/OwnedThread.h"
#include "core/Util.h"
#include "locale/Locale.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"
#include "vehicle/FMDatabase.h"
#include "telemetry/Telemetry.h"
#include "telemetry/TelemetryPorts.h"

namespace FMOnline {

namespace {

// Claimed by exchange at the start of checkOnlineUpdate and cleared by RunningGuard. It also
// covers direct calls of that function, which the worker object knows nothing about.
std::atomic<bool> running{false};

// Texts shared with the main thread's display steps.
Mutex<LockRank::FmText> textMutex;
// Replaced many times during a run. The display reads it when its handler runs, so it can show a
// later text than the one set just before the post.
std::string statusText;
// A copy of the status at the moment a step failed. Empty means that the current run has recorded
// no failure yet.
std::string failureText;
// Set back to 0 once a newer version is found, then raised after each downloaded body and before
// each table is parsed.
int32_t progressCount = 0;

// The last started run; declared after what a run uses, so it is joined
// before those die even in a program that never called stopOnlineUpdate.
OwnedThread worker;

// Each name serves both as the end of the download URL and as the file name in the local folder.
constexpr const char* kVersionFile = "fm_version";
constexpr const char* kNamesFile = "fm_names_db.csv";
constexpr const char* kDataFile = "fm_data_db.csv";

// Only the Box step is posted with a text id here; the other steps leave it at 0.
void post(UpdateStep step, int32_t textId = 0) {
    telemetryPorts.postDatabaseStep(step, textId);
}

// Call this before posting a label step, or the handler may still find the previous text.
void setStatus(const std::string& text) {
    std::lock_guard lock(textMutex);
    statusText = text;
}

// Counts in quiet runs too; quiet only suppresses the posts.
void stepProgress() {
    std::lock_guard lock(textMutex);
    ++progressCount;
}

// Keeps the label of the step that was under way, for example "Downloading: FM data", so the
// failure message can name it after the status has moved on.
void failWithStatus() {
    std::lock_guard lock(textMutex);
    failureText = statusText;
}

// Text of the "Vehicle Information Window" section in the user's language.
std::string vehicleText(uint32_t id, const char* english) {
    // Kept in a local until the text is copied out, because table is a reference reached through
    // it.
    const auto texts = Locale::published();
    const TextTable& table = texts->text(Locale::SecVehicleInformationWindow);
    auto it = table.find(id);
    return it != table.end() ? it->second : std::string(english);
}

// Downloads into out (body only, without the terminating NUL); false on any
// failure or when the body is larger than limit.
bool download(std::vector<char>& out, const std::string& url, size_t limit, DownloadKind kind) {
    out.clear();
    // Accepts https, or plain http to a loopback host, in both cases without a user part. The
    // server address comes from the settings, so it is checked for each file.
    if (!isAllowedDownloadUrl(url)) {
        logPrintf("ERROR: FM: Refused address: %s\n", url.c_str());
        return false;
    }
    bool tooLarge = false;
    // The callback gets the bytes so far and the announced length, 0 when unknown. With a limit of
    // 1000 and an announced 5000 the transfer ends at the first chunk; without an announced length
    // it ends once more than 1000 bytes have arrived.
    int n = downloadFileURL(out, url.c_str(), [&](uint64_t received, uint64_t total) {
        if (received > limit || total > limit) {
            tooLarge = true;
            return false;
        }
        return true;
    }, kind);
    if (tooLarge) logPrintf("ERROR: FM: Download too large: %s\n", url.c_str());
    // An empty body also gives 0 and so counts as a failure.
    if (n <= 0 || static_cast<size_t>(n) > limit) {
        out.clear();
        return false;
    }
    // downloadFileURL leaves a closing NUL behind the n bytes. Cutting it here keeps it out of the
    // written files and the version text.
    out.resize(static_cast<size_t>(n));
    return true;
}

bool writeBytes(const std::string& path, const std::vector<char>& bytes) {
    return Util::writeFile(path, bytes.data(), bytes.size());
}

// The current and the temporary set share one folder, so installing a file is a rename within a
// directory.
struct Paths {
    std::string folder, version, names, data;
};

// Removes the files of the list that exist; used for left-over temporary files.
void removeIfPresent(std::initializer_list<const std::string*> paths) {
    for (const std::string* p : paths) {
        if (fileExists(*p)) removePath(*p);
    }
}

// Replaces the current files by the new ones, keeping the current ones as
// "_old" backups. On a failed rename the backups are moved back.
bool installFiles(const Paths& cur, const Paths& tmp) {
    const std::string suffix = "_old";
    const std::string* files[] = {&cur.version, &cur.names, &cur.data};
    const std::string* news[] = {&tmp.version, &tmp.names, &tmp.data};
    // An earlier backup set counts as complete with names and data, whether or not its version
    // file exists.
    if (fileExists(cur.names + suffix) && fileExists(cur.data + suffix)) {
        for (const std::string* f : files) {
            if (fileExists(*f + suffix)) removePath(*f + suffix);
        }
    }
    // On a first installation there is no complete set, so nothing is backed up and nothing is
    // moved back later.
    bool backups = fileExists(cur.names) && fileExists(cur.data);
    if (backups) {
        for (const std::string* f : files) {
            if (fileExists(*f)) renamePath(*f, *f + suffix);
        }
    }
    // Goes version, names, data. If the third rename fails, the first two new files are already in
    // place, so every backup that exists is moved back, not just the third.
    for (size_t i = 0; i < 3; ++i) {
        if (!renamePath(*news[i], *files[i])) {
            if (backups) {
                for (const std::string* f : files) {
                    if (fileExists(*f + suffix)) renamePath(*f + suffix, *f);
                }
            }
            return false;
        }
    }
    return true;
}

// Clears the flag on every way out, an exception included. It must be constructed only after the
// exchange has succeeded; otherwise a refused call would clear the flag of the busy run.
struct RunningGuard {
    ~RunningGuard() { running.store(false); }
};

}  // namespace

// Returned by value: the copy is made under the lock, so the caller can keep it while the run
// changes the text.
std::string updateStatusText() {
    std::lock_guard lock(textMutex);
    return statusText;
}

std::string updateFailureText() {
    std::lock_guard lock(textMutex);
    return failureText;
}

int32_t updateProgressCount() {
    std::lock_guard lock(textMutex);
    return progressCount;
}

bool updateRunning() { return running.load(); }

// The scheduled check returns on 0 and compares times only for positive results, so -1 lets a
// check through at any age. Unknown settings fall to 0, never.
int64_t updatePeriodSeconds(int32_t period) {
    switch (period) {
        case 1: return -1;
        case 2: return 86400;
        case 3: return 604800;
        case 4: return 30 * 86400;
        default: return 0;
    }
}

void checkOnlineUpdate(UpdateRun run) {
    if (running.exchange(true)) {
        logPrintf("INFO: FM: Update already running\n");
        return;
    }
    RunningGuard guard;

    std::string server;
    FM::Version current{};
    {
        // The door's lock: the section read here meets no commit of another thread.
        const settingsdoor::Hold door;
        const Settings::VehicleInfo& vi = settings().vehicle_info;
        if (run.scheduled) {
            const int64_t now = static_cast<int64_t>(std::time(nullptr));
            const int64_t period = updatePeriodSeconds(vi.fm_db_update_period2);
            if (period == 0) return;
            // With a period of 86400, a check made exactly 86400 seconds ago still returns; one
            // second later it runs.
            if (period > 0 && now - vi.fm_db_update_check_time <= period) return;
            // Counted before any network access, so a failed check counts too.
            settingsdoor::commit(door, &Settings::vehicle_info, &Settings::VehicleInfo::fm_db_update_check_time, now, settingsdoor::Mark::Quiet);
        }
        // The address and version are copied out here so that the door's lock is released before
        // the network is used.
        server = vi.fm_db_address.empty() ? std::string(defaultServerUrl) : vi.fm_db_address;
        std::copy(std::begin(vi.fm_db_version), std::end(vi.fm_db_version), current.begin());
    }
    while (!server.empty() && server.back() == '/') server.pop_back();

    {
        // Must be empty before the steps begin: a later test takes an empty text to mean that no
        // step has recorded its failure.
        std::lock_guard lock(textMutex);
        failureText.clear();
    }
    if (run.interactive) post(UpdateStep::Title);

    Paths cur;
    cur.folder = FM::folderPath();
    cur.version = cur.folder + "/" + kVersionFile;
    cur.names = cur.folder + "/" + kNamesFile;
    cur.data = cur.folder + "/" + kDataFile;
    Paths tmp = cur;
    tmp.version += ".new";
    tmp.names += ".new";
    tmp.data += ".new";
    const std::string base = server + "/FM/";

    std::vector<char> versionBytes;
    // The small version file decides whether the large ones are fetched at all. No progress window
    // is open yet, so there is none to close on failure.
    if (!download(versionBytes, base + kVersionFile, FM::maxVersionBytes, DownloadKind::Document)) {
        logPrintf("ERROR: FM: No Connection!\n");
        if (run.interactive) post(UpdateStep::Box, 49);
        return;
    }
    FM::Version online{}, onlineGame{};
    if (!FM::parseVersionText(std::string_view(versionBytes.data(), versionBytes.size()), online, onlineGame)) {
        if (run.interactive) post(UpdateStep::Box, 48);
        return;
    }
    logPrintf("INFO: FM: Current Version: %u.%u.%u.%u\n", current[0], current[1], current[2], current[3]);
    logPrintf("INFO: FM: Online Version: %u.%u.%u.%u\n", online[0], online[1], online[2], online[3]);
    // Equal versions end the run as well as a greater local one.
    if (FM::compareVersions(current, online) >= 0) {
        if (run.interactive) post(UpdateStep::Box, 48);
        return;
    }

    {
        std::lock_guard lock(textMutex);
        progressCount = 0;
    }
    setStatus(vehicleText(51, "Checking for updates"));
    if (!run.quiet) post(UpdateStep::Open);

    if (!isDirectory(cur.folder)) createDirectory(cur.folder);
    // Tested again instead of relying on the creation call: what counts is that the folder exists
    // now.
    if (!isDirectory(cur.folder)) {
        if (!run.quiet) post(UpdateStep::Close);
        return;
    }

    // Looked up once, so the labels of one run stay in one language.
    const std::string downloading = vehicleText(57, "Downloading");
    const std::string loading = vehicleText(58, "Loading");
    const std::string namesWord = vehicleText(59, "FM names");
    const std::string dataWord = vehicleText(60, "FM data");

    setStatus(downloading);
    if (!run.quiet) post(UpdateStep::Label);
    setStatus(downloading + ": " + namesWord);
    if (!run.quiet) post(UpdateStep::Label);

    std::vector<char> namesBytes, dataBytes;
    // From here on ok carries the outcome instead of a return, so the clean-up and the closing of
    // the window below are reached after a failure too.
    bool ok = download(namesBytes, base + kNamesFile, FM::maxCsvBytes, DownloadKind::File);
    if (ok) {
        setStatus(downloading + ": " + dataWord);
        stepProgress();
        if (!run.quiet) post(UpdateStep::LabelAndStep);
        ok = download(dataBytes, base + kDataFile, FM::maxCsvBytes, DownloadKind::File);
    }
    if (!ok) failWithStatus();
    if (!run.quiet) {
        if (ok) {
            stepProgress();
            post(UpdateStep::Step);
        }
    }

    // The downloads go to temporary files, are loaded from there, and only
    // then replace the current files. Reading and parsing run without the
    // lock: it is taken only to put the finished tables in place.
    if (ok) {
        ok = writeBytes(tmp.version, versionBytes) && writeBytes(tmp.names, namesBytes) &&
             writeBytes(tmp.data, dataBytes);
        if (!ok) failWithStatus();
    }
    if (ok) {
        namesBytes = {};
        dataBytes = {};
        // Built in locals: a failed parse discards them without touching the tables in use.
        FM::NameTable newNames;
        FM::DataTable newData;
        setStatus(loading + ": " + namesWord);
        stepProgress();
        if (!run.quiet) post(UpdateStep::LabelAndStep);
        ok = FM::readNames(tmp.names, newNames);
        if (ok) {
            setStatus(loading + ": " + dataWord);
            stepProgress();
            if (!run.quiet) post(UpdateStep::LabelAndStep);
            ok = FM::readData(tmp.data, newData);
        }
        if (!ok) failWithStatus();
        // The tables in use stay as they were unless the files are in place.
        if (ok) ok = installFiles(cur, tmp);
        // installFiles records no text of its own, so an empty text here means that a rename
        // failed. A text recorded by a failed parse is kept.
        if (!ok && updateFailureText().empty()) failWithStatus();
        if (ok) {
            FM::installTables(std::move(newNames), std::move(newData));
            {
                // The door's lock, so the copy of the section meets no other commit.
                const settingsdoor::Hold door;
                settingsdoor::commit(door, &Settings::use_builded_fm_db, true, settingsdoor::Mark::Quiet);
                // Copied and committed under the same hold, so both version arrays change in one
                // commit and the rest of the section, such as the check time, is carried over
                // unchanged.
                Settings::VehicleInfo vi = settings().vehicle_info;
                std::copy(online.begin(), online.end(), vi.fm_db_version);
                std::copy(onlineGame.begin(), onlineGame.end(), vi.fm_game_version);
                settingsdoor::commit(door, &Settings::vehicle_info, std::move(vi), settingsdoor::Mark::Quiet);
            }
            logPrintf("INFO: FM: DB Version: %u.%u.%u.%u\n", online[0], online[1], online[2], online[3]);
            logPrintf("INFO: FM: Game version: %u.%u.%u.%u\n", onlineGame[0], onlineGame[1], onlineGame[2],
                      onlineGame[3]);
        }
    }
    // After a success the renames have already moved these files and nothing is found; after a
    // failure this removes whatever was written.
    removeIfPresent({&tmp.version, &tmp.names, &tmp.data});
    if (!run.quiet) post(UpdateStep::Close);

    if (ok) {
        if (run.refreshWindow) post(UpdateStep::Reset);
        if (run.interactive) post(UpdateStep::Box, 50);
    } else if (run.interactive) {
        logPrintf("%s %s\n", vehicleText(52, "ERROR:").c_str(), updateFailureText().c_str());
        post(UpdateStep::Failure);
    }

    // Posted after success and failure alike, and in quiet runs, once a newer version had been
    // found and the folder exists.
    post(UpdateStep::Refresh);
}

// The run options are copied into the thread's function, so the caller's object may go at once. An
// exception from starting the thread is logged and goes no further.
void startOnlineUpdate(UpdateRun run) {
    try {
        if (!worker.start([run] { checkOnlineUpdate(run); })) logPrintf("INFO: FM: Update already running\n");
    } catch (const std::exception& ex) {
        logPrintf("ERROR: FM: Update thread: %s\n", ex.what());
    }
}

void stopOnlineUpdate() { worker.join(); }

}  // namespace FMOnline
