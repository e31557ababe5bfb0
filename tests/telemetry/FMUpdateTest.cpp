/*
 * Runs the online FM table update against a local HTTP server and checks what it leaves behind.
 * The fixture points the base folder and the address in the settings at a temporary folder and
 * that server, so nothing outside the test is touched. A test changes what the server answers,
 * starts a run directly or through startOnlineUpdate, and then reads the files on disk, the tables
 * in memory, the settings, the log and the recorded steps. Settings, ports and tables belong to
 * the whole process, so TearDown puts them back; a test that sets a download observer clears it
 * itself.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vehicle/FMTestSupport.h"
#include "LocalHttpServer.h"
#include "core/AppState.h"
#include "settings/Settings.h"
#include "SettingsWrite.h"
#include "settings/SettingsDoor.h"
#include "vehicle/FMDatabase.h"
#include "telemetry/FMUpdate.h"
#include "telemetry/NetInternal.h"
#include "telemetry/Telemetry.h"
#include "telemetry/TelemetryPorts.h"
#include "vehicle/Vehicle.h"

using fmtest::dataText;
using fmtest::LogCapture;
using fmtest::namesText;

namespace {

namespace fs = std::filesystem;

using testsupport::LocalServer;

// Kept outside the fixture because recordStep is a free function with no fixture to reach. The
// mutex guards the list since some tests run the update on a second thread while the test thread
// goes on.
std::mutex stepsMutex;
std::vector<std::pair<FMOnline::UpdateStep, int32_t>> steps;

void recordStep(FMOnline::UpdateStep step, int32_t id) {
    std::lock_guard l(stepsMutex);
    steps.emplace_back(step, id);
}

// Both step and id must match, so posted(Box) does not find a Box posted with 50. Neither the
// order of the steps nor how often one was posted is checked.
bool posted(FMOnline::UpdateStep step, int32_t id = 0) {
    std::lock_guard l(stepsMutex);
    for (auto& s : steps) {
        if (s.first == step && s.second == id) return true;
    }
    return false;
}

class FMUpdate : public ::testing::Test {
protected:
    static void SetUpTestSuite() { NETBase::init(); }
    static void TearDownTestSuite() { NETBase::shutdown(); }

    // The old base folder, settings and ports are copied before they are overwritten; saved any
    // later, TearDown would restore the test's own values. The server is a member and already
    // exists here, so its URL can go into the settings.
    void SetUp() override {
        dir_ = testsupport::makeTempDir("fmupd");
        savedBase_ = baseDir;
        baseDir = dir_;
        savedSettings_ = settings();
        testsettings::write()->vehicle_info.fm_db_address = server_.url();
        testsettings::write()->use_builded_fm_db = false;
        // The tables are global, so an earlier test may have left others in memory. Each test
        // starts from the built-in ones.
        FM::loadBuiltin();
        {
            std::lock_guard l(stepsMutex);
            steps.clear();
        }
        savedPorts_ = telemetryPorts;
        telemetryPorts.postDatabaseStep = recordStep;
        server_.set("/FM/fm_version", "1.5.16.0\n2.43.0.1\n");
        server_.set("/FM/fm_names_db.csv", namesText(140));
        server_.set("/FM/fm_data_db.csv", dataText(140));
    }
    // The temporary folder goes last, once baseDir no longer points at it and the tables are the
    // built-in ones again.
    void TearDown() override {
        telemetryPorts = savedPorts_;
        *testsettings::write() = savedSettings_;
        baseDir = savedBase_;
        currentVehicle = CurrentVehicle{};
        FM::loadBuiltin();
        fs::remove_all(dir_);
    }
    // The flags are positional, and the two kinds of run are opposites in all four. The tests
    // below show the effect: an interactive run ignores the update period and posts window steps,
    // a scheduled one obeys the period and posts nothing but Refresh.
    static FMOnline::UpdateRun interactive() { return {false, true, true, false}; }
    static FMOnline::UpdateRun scheduled() { return {true, false, false, true}; }
    FM::Version dbVersion() const {
        const auto& v = settings().vehicle_info.fm_db_version;
        return {v[0], v[1], v[2], v[3]};
    }
    std::string file(const char* name) const { return testsupport::readText(dir_ + "/FM/" + name); }
    void installFolderCopy() {
        testsupport::writeText(dir_ + "/FM/fm_version", "1.5.15.5\n2.42.0.0\n");
        testsupport::writeText(dir_ + "/FM/fm_names_db.csv", namesText(135));
        testsupport::writeText(dir_ + "/FM/fm_data_db.csv", dataText(135));
        testsettings::write()->use_builded_fm_db = FM::loadDatabase(true);
        ASSERT_TRUE(settings().use_builded_fm_db);
    }

    // gtest builds a new fixture for each test, so each has its own server, and tests can compare
    // request counts with fixed numbers such as 0 and 1.
    LocalServer server_;
    std::string dir_, savedBase_;
    TelemetryPorts savedPorts_;
    Settings savedSettings_;
};

TEST_F(FMUpdate, FirstUpdateCreatesTheFolder) {
    LogCapture log;
    FMOnline::checkOnlineUpdate(interactive());
    EXPECT_TRUE(settings().use_builded_fm_db);
    EXPECT_EQ(dbVersion(), (FM::Version{1, 5, 16, 0}));
    EXPECT_EQ(settings().vehicle_info.fm_game_version[1], 43u);
    EXPECT_EQ(FM::names().size(), 140u);
    EXPECT_EQ(file("fm_names_db.csv"), namesText(140));
    EXPECT_EQ(file("fm_data_db.csv"), dataText(140));
    EXPECT_EQ(file("fm_version"), "1.5.16.0\n2.43.0.1\n");
    // There was no earlier file to back up, and the finished download no longer lies under its
    // temporary name.
    EXPECT_FALSE(fs::exists(dir_ + "/FM/fm_names_db.csv_old"));
    EXPECT_FALSE(fs::exists(dir_ + "/FM/fm_names_db.csv.new"));
    // The id tells the outcomes apart: 50 here, 48 when the server has nothing newer, 49 when no
    // version could be fetched.
    EXPECT_TRUE(posted(FMOnline::UpdateStep::Box, 50));
    EXPECT_TRUE(posted(FMOnline::UpdateStep::Open));
    EXPECT_TRUE(posted(FMOnline::UpdateStep::Close));
    EXPECT_TRUE(posted(FMOnline::UpdateStep::Reset));
    EXPECT_TRUE(posted(FMOnline::UpdateStep::Refresh));
    EXPECT_TRUE(FMOnline::updateFailureText().empty());
    EXPECT_TRUE(log.contains("INFO: FM: Online Version: 1.5.16.0\n"));
    // The next start loads the folder copy.
    FM::loadBuiltin();
    EXPECT_TRUE(FM::loadDatabase(true));
}

// Both generations are told apart by content: the 135-row table must sit under the _old name while
// the 140-row one has taken its place.
TEST_F(FMUpdate, UpdateKeepsBackupsOfTheFilesItReplaced) {
    installFolderCopy();
    FMOnline::checkOnlineUpdate(interactive());
    EXPECT_EQ(dbVersion(), (FM::Version{1, 5, 16, 0}));
    EXPECT_EQ(file("fm_names_db.csv_old"), namesText(135));
    EXPECT_EQ(file("fm_version_old"), "1.5.15.5\n2.42.0.0\n");
    EXPECT_EQ(file("fm_names_db.csv"), namesText(140));
}

TEST_F(FMUpdate, NothingNewerTouchesNothing) {
    server_.set("/FM/fm_version", "1.5.15.0\n2.41.0.19\n");
    FMOnline::checkOnlineUpdate(interactive());
    EXPECT_TRUE(posted(FMOnline::UpdateStep::Box, 48));
    EXPECT_FALSE(fs::exists(dir_ + "/FM"));
    EXPECT_EQ(server_.requests("/FM/fm_names_db.csv"), 0);

    server_.set("/FM/fm_version", "not a version");
    FMOnline::checkOnlineUpdate(interactive());
    EXPECT_FALSE(fs::exists(dir_ + "/FM"));
}

// The server itself keeps running; only the version file is missing. A missing answer is reported
// the same way as a connection that failed.
TEST_F(FMUpdate, NoServerMeansNoConnection) {
    server_.remove("/FM/fm_version");
    LogCapture log;
    FMOnline::checkOnlineUpdate(interactive());
    EXPECT_TRUE(log.contains("ERROR: FM: No Connection!\n"));
    EXPECT_TRUE(posted(FMOnline::UpdateStep::Box, 49));
    EXPECT_FALSE(fs::exists(dir_ + "/FM"));
}

// Each case breaks one table and names the stage that must notice it. A missing file or one 10
// bytes over maxCsvBytes fails while downloading; a table cut to 5000 characters or with corrupt
// content arrives whole and fails only while loading. In each case the 135-row copy must survive
// in memory, on disk and in the settings.
TEST_F(FMUpdate, FailedDownloadsAndLoadsKeepTheCopyInUse) {
    struct Case {
        const char* what;
        const char* path;
        std::string body;  // empty: missing on the server
        const char* failure;
    } cases[] = {
        {"data download fails", "/FM/fm_data_db.csv", "", "Downloading: FM data"},
        {"names download fails", "/FM/fm_names_db.csv", "", "Downloading: FM names"},
        {"truncated data", "/FM/fm_data_db.csv", dataText(140).substr(0, 5000), "Loading: FM data"},
        {"corrupt names", "/FM/fm_names_db.csv", namesText(140, "x;y\n"), "Loading: FM names"},
        {"oversized names", "/FM/fm_names_db.csv", std::string(FM::maxCsvBytes + 10, 'x'), "Downloading: FM names"},
    };
    for (const Case& c : cases) {
        // Every pass undoes the one before: the folder, the broken server file and the recorded
        // steps. Without the cleared steps, an old Failure would satisfy the check for the current
        // case.
        fs::remove_all(dir_ + "/FM");
        server_.set("/FM/fm_names_db.csv", namesText(140));
        server_.set("/FM/fm_data_db.csv", dataText(140));
        {
            std::lock_guard l(stepsMutex);
            steps.clear();
        }
        installFolderCopy();
        if (c.body.empty())
            server_.remove(c.path);
        else
            server_.set(c.path, c.body);
        LogCapture log;
        FMOnline::checkOnlineUpdate(interactive());
        EXPECT_EQ(FMOnline::updateFailureText(), c.failure) << c.what;
        EXPECT_TRUE(log.contains(std::string("ERROR: ") + c.failure + "\n")) << c.what << ": " << log.text();
        EXPECT_TRUE(posted(FMOnline::UpdateStep::Failure)) << c.what;
        EXPECT_TRUE(settings().use_builded_fm_db) << c.what;
        EXPECT_EQ(dbVersion(), (FM::Version{1, 5, 15, 5})) << c.what;
        // Memory is checked apart from the files below, because a failed load could leave the disk
        // intact and still have replaced the tables in use.
        EXPECT_EQ(FM::names().size(), 135u) << c.what << ": the earlier folder copy is in use";
        EXPECT_EQ(FM::data().size(), 135u) << c.what;
        EXPECT_EQ(file("fm_names_db.csv"), namesText(135)) << c.what;
        EXPECT_EQ(file("fm_version"), "1.5.15.5\n2.42.0.0\n") << c.what;
        EXPECT_FALSE(fs::exists(dir_ + "/FM/fm_data_db.csv.new")) << c.what;
    }
}

// Links planted at the download files, or at the folder, lead nowhere: the
// server's bytes are never written through them, the files they lead to stay
// byte for byte, the links stay, and the tables in use are kept.
TEST_F(FMUpdate, PlantedLinksAreNotWrittenThrough) {
    const std::string outside = dir_ + "/outside";
    const char* const names[] = {"fm_version.new", "fm_names_db.csv.new", "fm_data_db.csv.new"};
    for (const bool folderLink : {false, true}) {
        SCOPED_TRACE(folderLink ? "folder link" : "file links");
        // remove_all deletes a symlink itself and does not follow it, so the outside folder has to
        // be cleared separately.
        fs::remove_all(dir_ + "/FM");
        fs::remove_all(outside);
        fs::create_directories(outside);
        // Each target gets its own text, so a write through a link shows up, and so would a mix-up
        // between the files.
        for (const char* n : names) testsupport::writeText(outside + "/" + n, std::string("outside ") + n);
        if (folderLink) {
            // No folder copy is installed in this pass, since installing would itself write
            // through the link and add files outside. That is why the check for 135 names applies
            // to the file links alone.
            fs::create_symlink(outside, dir_ + "/FM");
        } else {
            installFolderCopy();
            for (const char* n : names) fs::create_symlink(outside + "/" + n, dir_ + "/FM/" + n);
        }
        LogCapture log;
        FMOnline::checkOnlineUpdate(interactive());
        for (const char* n : names) {
            EXPECT_EQ(testsupport::readText(outside + "/" + n), std::string("outside ") + n);
            if (!folderLink) {
                EXPECT_TRUE(fs::is_symlink(dir_ + "/FM/" + n)) << n << " left alone";
            }
        }
        // Three files went in and three must remain. This catches new files created through the
        // folder link, which comparing the known ones would miss.
        EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 3);
        EXPECT_TRUE(log.contains("is a link, not followed")) << log.text();
        EXPECT_TRUE(posted(FMOnline::UpdateStep::Failure));
        EXPECT_FALSE(FMOnline::updateFailureText().empty());
        if (!folderLink) {
            EXPECT_EQ(FM::names().size(), 135u) << "the copy in use stays";
        }
        if (folderLink) fs::remove(dir_ + "/FM");
    }
}

// A data table of 10 rows is not accepted. With no folder copy to return to, the built-in tables
// must be whole again, names and data alike, and the rejected file must not have reached its final
// name.
TEST_F(FMUpdate, FailedLoadWithoutFolderCopyStaysBuiltin) {
    server_.set("/FM/fm_data_db.csv", dataText(10));
    FMOnline::checkOnlineUpdate(interactive());
    EXPECT_FALSE(settings().use_builded_fm_db);
    EXPECT_TRUE(FM::names().count("p-51d-5"));
    EXPECT_TRUE(FM::data().count("p-51d-5"));
    EXPECT_EQ(dbVersion(), FM::builtinDbVersion);
    EXPECT_FALSE(fs::exists(dir_ + "/FM/fm_data_db.csv"));

    // The next run starts with an empty failure text and succeeds.
    server_.set("/FM/fm_data_db.csv", dataText(140));
    FMOnline::checkOnlineUpdate(interactive());
    EXPECT_TRUE(FMOnline::updateFailureText().empty());
    EXPECT_TRUE(settings().use_builded_fm_db);
}

// Period 0 never runs, 1 runs at any age, 2 after a day (86400 s), 3 after a week (604800 s), 4
// after a span between 29 and 31 days, and the unlisted value 7 never runs. The clock is read
// once, so the cases set 5 seconds short of a limit hold only while the loop reaches them within
// that time.
TEST_F(FMUpdate, ScheduledRunsObeyThePeriod) {
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    struct Case {
        int32_t period;
        int64_t ago;
        bool runs;
    } cases[] = {
        {0, 1000000000, false}, {1, 0, true},          {2, 86400 - 5, false}, {2, 86400 + 5, true},
        {3, 604800 - 5, false}, {3, 604800 + 5, true}, {4, 29 * 86400, false}, {4, 31 * 86400, true},
        {7, 1000000000, false},
    };
    for (const Case& c : cases) {
        testsettings::write()->vehicle_info.fm_db_update_period2 = c.period;
        testsettings::write()->vehicle_info.fm_db_update_check_time = now - c.ago;
        // The server's count grows over the whole loop, so only the difference says whether this
        // case asked.
        const int before = server_.requests("/FM/fm_version");
        FMOnline::checkOnlineUpdate(scheduled());
        EXPECT_EQ(server_.requests("/FM/fm_version") - before, c.runs ? 1 : 0) << c.period << " " << c.ago;
        // A run stores the time of its check, which can be later than the time read at the start;
        // a skipped run must leave the old value exactly as it was.
        if (c.runs) EXPECT_GE(settings().vehicle_info.fm_db_update_check_time, now) << c.period;
        else EXPECT_EQ(settings().vehicle_info.fm_db_update_check_time, now - c.ago) << c.period;
        FM::loadBuiltin();
    }
    {
        std::lock_guard l(stepsMutex);
        for (auto& s : steps) EXPECT_TRUE(s.first == FMOnline::UpdateStep::Refresh) << "a quiet run shows no window";
    }
    // The menu entry ignores the period and leaves the check time alone.
    testsettings::write()->vehicle_info.fm_db_update_period2 = 0;
    // A value that no current clock reading could produce, so any write to it would show.
    testsettings::write()->vehicle_info.fm_db_update_check_time = 5;
    FMOnline::checkOnlineUpdate(interactive());
    EXPECT_EQ(settings().vehicle_info.fm_db_update_check_time, 5);
    EXPECT_TRUE(settings().use_builded_fm_db);
}

// The first run sits in its own thread, held up by the delayed answer. The second is called on the
// test thread and has to return with a log line instead of waiting or starting over.
TEST_F(FMUpdate, RunsNeverOverlap) {
    server_.setDelayMs(400);
    std::thread first([] { FMOnline::checkOnlineUpdate(interactive()); });
    // The run lasts while its answer is held back; a slow start is waited for.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!FMOnline::updateRunning() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Checked, not asserted: the first run is joined either way.
    if (FMOnline::updateRunning()) {
        LogCapture log;
        FMOnline::checkOnlineUpdate(interactive());
        EXPECT_TRUE(log.contains("INFO: FM: Update already running\n"));
    } else {
        ADD_FAILURE() << "the first run never started";
    }
    first.join();
    // Two calls but a single request: the second gave up before it reached the network.
    EXPECT_EQ(server_.requests("/FM/fm_version"), 1);
    EXPECT_FALSE(FMOnline::updateRunning());
}

// The shutdown waits for a started run still downloading: none reads the
// program's folders or settings on while the process tears them down.
TEST_F(FMUpdate, StopWaitsForTheStartedRun) {
    // Sets the flag back even when the ASSERT below leaves the test early; otherwise later tests
    // would run with the program marked as stopping.
    struct Running {
        ~Running() { appState.running = true; }
    } restore;
    server_.setDelayMs(2000);
    FMOnline::startOnlineUpdate(interactive());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waiting for the request makes sure the stop meets a run in the middle of its download, not
    // one that has yet to begin.
    while (server_.requests("/FM/fm_version") == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(server_.requests("/FM/fm_version"), 1) << "the run never asked";
    // As the shutdown does: downloads end, then the run is waited for.
    appState.running = false;
    FMOnline::stopOnlineUpdate();
    EXPECT_FALSE(FMOnline::updateRunning());
    EXPECT_FALSE(settings().use_builded_fm_db);
    // The run ended after the version file, so no table was requested and nothing was installed.
    EXPECT_EQ(server_.requests("/FM/fm_names_db.csv"), 0);
    // A later start runs again once the last run has ended.
    appState.running = true;
    server_.setDelayMs(0);
    // With the running flag set, stopOnlineUpdate only waits, so this run completes and its tables
    // are in use afterwards.
    FMOnline::startOnlineUpdate(interactive());
    FMOnline::stopOnlineUpdate();
    EXPECT_TRUE(settings().use_builded_fm_db);
}

// The version file is a small document under the short limit; the tables
// are files, fetched however slowly they come as long as they keep coming.
TEST_F(FMUpdate, TablesAreFetchedAsFiles) {
    // Static because the observer lambda captures nothing and can reach only static storage. It is
    // cleared since it outlives one pass when tests are repeated in the same process.
    static std::map<std::string, DownloadLimits> seen;
    seen.clear();
    NETBase::setDownloadObserver([](const char* url, const DownloadLimits& limits) { seen[url] = limits; });
    FMOnline::checkOnlineUpdate(scheduled());
    NETBase::setDownloadObserver(nullptr);
    EXPECT_TRUE(settings().use_builded_fm_db);
    const std::string base = server_.url() + "/FM/";
    // Checked before the lookups below, because operator[] on a map adds an entry for a missing
    // key.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[base + "fm_version"], downloadLimits(DownloadKind::Document));
    EXPECT_EQ(seen[base + "fm_names_db.csv"], downloadLimits(DownloadKind::File));
    EXPECT_EQ(seen[base + "fm_data_db.csv"], downloadLimits(DownloadKind::File));
    EXPECT_EQ(downloadLimits(DownloadKind::File).totalMs, 0);
}

// The downloaded tables are read and parsed while another thread holds
// globalMutex (the overlay keeps drawing); the lock is taken only to put
// the finished tables in place.
struct LockHandshake {
    std::mutex m;
    std::condition_variable cv;
    // asked is set on the update's thread when the data download starts, held on the test's thread
    // once it owns globalMutex. Both are read and written under m.
    bool asked = false, held = false;
};
LockHandshake handshake;

// The observer stops the update at the data download until the test owns globalMutex. inotify then
// reports when the downloaded table has been read and closed. Seeing that while the lock is still
// held proves that reading does not need it; if it did, the wait would run out after 60 seconds
// and dataReadWhileHeld would stay false.
TEST_F(FMUpdate, TablesAreParsedWithoutTheLock) {
    handshake.asked = handshake.held = false;
    // inotify can only watch a path that exists, so the folder is made before the update would
    // create it.
    fs::create_directories(dir_ + "/FM");
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // IN_CLOSE_NOWRITE reports files that were opened without write access, so closing the file
    // after writing the download does not count as a read.
    ASSERT_GE(inotify_add_watch(watch, (dir_ + "/FM").c_str(), IN_CLOSE_NOWRITE), 0);
    // At the start of the data download the test takes the lock and keeps it.
    NETBase::setDownloadObserver([](const char* url, const DownloadLimits&) {
        if (std::string_view(url).ends_with("fm_data_db.csv")) {
            std::unique_lock l(handshake.m);
            handshake.asked = true;
            handshake.cv.notify_all();
            // Waiting releases handshake.m, which lets the test thread set held. The time limit
            // keeps a failed handshake from hanging the update.
            handshake.cv.wait_for(l, std::chrono::seconds(60), [] { return handshake.held; });
        }
    });
    std::thread run([] { FMOnline::checkOnlineUpdate(scheduled()); });
    bool dataReadWhileHeld = false;
    bool asked = false;
    {
        // The inner block frees handshake.m before it is locked again further down; locking it
        // twice on one thread is not allowed.
        std::unique_lock l(handshake.m);
        asked = handshake.cv.wait_for(l, std::chrono::seconds(60), [] { return handshake.asked; });
    }
    if (asked) {
        // Released at the end of this block, before run.join(). The update needs globalMutex to
        // put its tables in place, so joining while holding it would never return.
        std::unique_lock held(globalMutex);
        {
            std::lock_guard l(handshake.m);
            handshake.held = true;
            handshake.cv.notify_all();
        }
        // Wait for the update to read the data table in full.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        char events[4096] __attribute__((aligned(alignof(inotify_event))));
        while (!dataReadWhileHeld && std::chrono::steady_clock::now() < end) {
            pollfd p{watch, POLLIN, 0};
            // Waits a second at most, so the overall time limit is looked at again even when no
            // event comes.
            if (::poll(&p, 1, 1000) != 1) continue;
            const ssize_t n = ::read(watch, events, sizeof events);
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(events + at);
                // Events about the watched folder itself carry no name and have len 0, so len is
                // tested before name is read.
                if (e->len && std::string_view(e->name) == "fm_data_db.csv.new") dataReadWhileHeld = true;
                // Records vary in size: a 16-byte header followed by len bytes of padded name.
                // With a len of 32 the next record starts 48 bytes further on.
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
    }
    run.join();
    // Cleared only after the join, since the update calls the observer from its own thread.
    NETBase::setDownloadObserver(nullptr);
    ::close(watch);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(dataReadWhileHeld);
    EXPECT_TRUE(settings().use_builded_fm_db);
    EXPECT_EQ(FM::data().size(), 140u);
}

// The address is refused before any request, after which the run ends like one without a
// connection. Names under .invalid are reserved and never resolve, so even a request sent by
// mistake would reach no host.
TEST_F(FMUpdate, PlainHttpOnlyOnLoopback) {
    testsettings::write()->vehicle_info.fm_db_address = "http://example.invalid";
    LogCapture log;
    FMOnline::checkOnlineUpdate(interactive());
    EXPECT_TRUE(log.contains("ERROR: FM: Refused address: http://example.invalid/FM/fm_version\n"));
    EXPECT_TRUE(log.contains("ERROR: FM: No Connection!\n"));
    EXPECT_EQ(server_.totalRequests(), 0);
}

}  // namespace
