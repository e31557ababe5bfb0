#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FMTestSupport.h"
#include "core/AppState.h"
#include "settings/Settings.h"
#include "telemetry/FMDatabase.h"
#include "telemetry/FMUpdate.h"
#include "telemetry/Telemetry.h"
#include "telemetry/Vehicle.h"

using fmtest::dataText;
using fmtest::LogCapture;
using fmtest::namesText;

namespace {

namespace fs = std::filesystem;

// Plain-HTTP file server on the loopback address; one request per
// connection. Paths not in the table answer 404.
class LocalServer {
public:
    LocalServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 16);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~LocalServer() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void set(const std::string& path, const std::string& body) {
        std::lock_guard<std::mutex> l(m_);
        files_[path] = body;
    }
    void remove(const std::string& path) {
        std::lock_guard<std::mutex> l(m_);
        files_.erase(path);
    }
    void setDelayMs(int ms) { delayMs_ = ms; }
    int requests(const std::string& path) {
        std::lock_guard<std::mutex> l(m_);
        return hits_[path];
    }
    int totalRequests() {
        std::lock_guard<std::mutex> l(m_);
        int n = 0;
        for (auto& [k, v] : hits_) n += v;
        return n;
    }

private:
    void serve() {
        while (!stop_) {
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) break;
            std::string req;
            char buf[4096];
            while (req.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                req.append(buf, static_cast<size_t>(n));
            }
            const size_t sp = req.find(' ');
            const std::string path = sp == std::string::npos ? "" : req.substr(sp + 1, req.find(' ', sp + 1) - sp - 1);
            std::string body;
            bool found = false;
            {
                std::lock_guard<std::mutex> l(m_);
                ++hits_[path];
                auto it = files_.find(path);
                if (it != files_.end()) {
                    body = it->second;
                    found = true;
                }
            }
            if (delayMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_.load()));
            std::string head = found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n";
            head += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
            std::string resp = head + body;
            for (size_t off = 0; off < resp.size();) {
                ssize_t n = ::send(c, resp.data() + off, resp.size() - off, MSG_NOSIGNAL);
                if (n <= 0) break;
                off += static_cast<size_t>(n);
            }
            ::close(c);
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> delayMs_{0};
    std::thread thread_;
    std::mutex m_;
    std::map<std::string, std::string> files_;
    std::map<std::string, int> hits_;
};

std::mutex stepsMutex;
std::vector<std::pair<FM::UpdateStep, int32_t>> steps;

void recordStep(FM::UpdateStep step, int32_t id) {
    std::lock_guard<std::mutex> l(stepsMutex);
    steps.emplace_back(step, id);
}

bool posted(FM::UpdateStep step, int32_t id = 0) {
    std::lock_guard<std::mutex> l(stepsMutex);
    for (auto& s : steps) {
        if (s.first == step && s.second == id) return true;
    }
    return false;
}

class FMUpdate : public ::testing::Test {
protected:
    static void SetUpTestSuite() { NETBase::init(); }
    static void TearDownTestSuite() { NETBase::shutdown(); }

    void SetUp() override {
        dir_ = testsupport::makeTempDir("fmupd");
        savedBase_ = baseDir;
        baseDir = dir_;
        savedSettings_ = settings;
        settings.vehicle_info.fm_db_address = server_.url();
        settings.use_builded_fm_db = false;
        FM::loadBuiltin();
        {
            std::lock_guard<std::mutex> l(stepsMutex);
            steps.clear();
        }
        FM::setUpdatePoster(recordStep);
        server_.set("/FM/fm_version", "1.5.13.0\n2.43.0.1\n");
        server_.set("/FM/fm_names_db.csv", namesText(140));
        server_.set("/FM/fm_data_db.csv", dataText(140));
    }
    void TearDown() override {
        FM::setUpdatePoster(nullptr);
        settings = savedSettings_;
        baseDir = savedBase_;
        currentVehicle = CurrentVehicle{};
        FM::loadBuiltin();
        fs::remove_all(dir_);
    }
    static FM::UpdateRun interactive() { return {false, true, true, false}; }
    static FM::UpdateRun scheduled() { return {true, false, false, true}; }
    FM::Version dbVersion() const {
        const auto& v = settings.vehicle_info.fm_db_version;
        return {v[0], v[1], v[2], v[3]};
    }
    std::string file(const char* name) const { return testsupport::readText(dir_ + "/FM/" + name); }
    void installFolderCopy() {
        testsupport::writeText(dir_ + "/FM/fm_version", "1.5.12.5\n2.42.0.0\n");
        testsupport::writeText(dir_ + "/FM/fm_names_db.csv", namesText(135));
        testsupport::writeText(dir_ + "/FM/fm_data_db.csv", dataText(135));
        settings.use_builded_fm_db = FM::loadDatabase(true);
        ASSERT_TRUE(settings.use_builded_fm_db);
    }

    LocalServer server_;
    std::string dir_, savedBase_;
    Settings savedSettings_;
};

TEST_F(FMUpdate, FirstUpdateCreatesTheFolder) {
    LogCapture log;
    FM::checkOnlineUpdate(interactive());
    EXPECT_TRUE(settings.use_builded_fm_db);
    EXPECT_EQ(dbVersion(), (FM::Version{1, 5, 13, 0}));
    EXPECT_EQ(settings.vehicle_info.fm_game_version[1], 43u);
    EXPECT_EQ(FM::names().size(), 140u);
    EXPECT_EQ(file("fm_names_db.csv"), namesText(140));
    EXPECT_EQ(file("fm_data_db.csv"), dataText(140));
    EXPECT_EQ(file("fm_version"), "1.5.13.0\n2.43.0.1\n");
    EXPECT_FALSE(fs::exists(dir_ + "/FM/fm_names_db.csv_old"));
    EXPECT_FALSE(fs::exists(dir_ + "/FM/fm_names_db.csv.new"));
    EXPECT_TRUE(posted(FM::UpdateStep::Box, 50));
    EXPECT_TRUE(posted(FM::UpdateStep::Open));
    EXPECT_TRUE(posted(FM::UpdateStep::Close));
    EXPECT_TRUE(posted(FM::UpdateStep::Reset));
    EXPECT_TRUE(posted(FM::UpdateStep::Refresh));
    EXPECT_TRUE(FM::updateFailureText().empty());
    EXPECT_TRUE(log.contains("INFO: FM: Online Version: 1.5.13.0\n"));
    // The next start loads the folder copy.
    FM::loadBuiltin();
    EXPECT_TRUE(FM::loadDatabase(true));
}

TEST_F(FMUpdate, UpdateKeepsBackupsOfTheFilesItReplaced) {
    installFolderCopy();
    FM::checkOnlineUpdate(interactive());
    EXPECT_EQ(dbVersion(), (FM::Version{1, 5, 13, 0}));
    EXPECT_EQ(file("fm_names_db.csv_old"), namesText(135));
    EXPECT_EQ(file("fm_version_old"), "1.5.12.5\n2.42.0.0\n");
    EXPECT_EQ(file("fm_names_db.csv"), namesText(140));
}

TEST_F(FMUpdate, NothingNewerTouchesNothing) {
    server_.set("/FM/fm_version", "1.5.12.0\n2.41.0.19\n");
    FM::checkOnlineUpdate(interactive());
    EXPECT_TRUE(posted(FM::UpdateStep::Box, 48));
    EXPECT_FALSE(fs::exists(dir_ + "/FM"));
    EXPECT_EQ(server_.requests("/FM/fm_names_db.csv"), 0);

    server_.set("/FM/fm_version", "not a version");
    FM::checkOnlineUpdate(interactive());
    EXPECT_FALSE(fs::exists(dir_ + "/FM"));
}

TEST_F(FMUpdate, NoServerMeansNoConnection) {
    server_.remove("/FM/fm_version");
    LogCapture log;
    FM::checkOnlineUpdate(interactive());
    EXPECT_TRUE(log.contains("ERROR: FM: No Connection!\n"));
    EXPECT_TRUE(posted(FM::UpdateStep::Box, 49));
    EXPECT_FALSE(fs::exists(dir_ + "/FM"));
}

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
        fs::remove_all(dir_ + "/FM");
        server_.set("/FM/fm_names_db.csv", namesText(140));
        server_.set("/FM/fm_data_db.csv", dataText(140));
        {
            std::lock_guard<std::mutex> l(stepsMutex);
            steps.clear();
        }
        installFolderCopy();
        if (c.body.empty())
            server_.remove(c.path);
        else
            server_.set(c.path, c.body);
        LogCapture log;
        FM::checkOnlineUpdate(interactive());
        EXPECT_EQ(FM::updateFailureText(), c.failure) << c.what;
        EXPECT_TRUE(log.contains(std::string("ERROR: ") + c.failure + "\n")) << c.what << ": " << log.text();
        EXPECT_TRUE(posted(FM::UpdateStep::Failure)) << c.what;
        EXPECT_TRUE(settings.use_builded_fm_db) << c.what;
        EXPECT_EQ(dbVersion(), (FM::Version{1, 5, 12, 5})) << c.what;
        EXPECT_EQ(FM::names().size(), 135u) << c.what << ": the earlier folder copy is in use";
        EXPECT_EQ(FM::data().size(), 135u) << c.what;
        EXPECT_EQ(file("fm_names_db.csv"), namesText(135)) << c.what;
        EXPECT_EQ(file("fm_version"), "1.5.12.5\n2.42.0.0\n") << c.what;
        EXPECT_FALSE(fs::exists(dir_ + "/FM/fm_data_db.csv.new")) << c.what;
    }
}

TEST_F(FMUpdate, FailedLoadWithoutFolderCopyStaysBuiltin) {
    server_.set("/FM/fm_data_db.csv", dataText(10));
    FM::checkOnlineUpdate(interactive());
    EXPECT_FALSE(settings.use_builded_fm_db);
    EXPECT_TRUE(FM::names().count("p-51d-5"));
    EXPECT_TRUE(FM::data().count("p-51d-5"));
    EXPECT_EQ(dbVersion(), FM::builtinDbVersion);
    EXPECT_FALSE(fs::exists(dir_ + "/FM/fm_data_db.csv"));

    // The next run starts with an empty failure text and succeeds.
    server_.set("/FM/fm_data_db.csv", dataText(140));
    FM::checkOnlineUpdate(interactive());
    EXPECT_TRUE(FM::updateFailureText().empty());
    EXPECT_TRUE(settings.use_builded_fm_db);
}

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
        settings.vehicle_info.fm_db_update_period2 = c.period;
        settings.vehicle_info.fm_db_update_check_time = now - c.ago;
        const int before = server_.requests("/FM/fm_version");
        FM::checkOnlineUpdate(scheduled());
        EXPECT_EQ(server_.requests("/FM/fm_version") - before, c.runs ? 1 : 0) << c.period << " " << c.ago;
        if (c.runs) EXPECT_GE(settings.vehicle_info.fm_db_update_check_time, now) << c.period;
        else EXPECT_EQ(settings.vehicle_info.fm_db_update_check_time, now - c.ago) << c.period;
        FM::loadBuiltin();
    }
    {
        std::lock_guard<std::mutex> l(stepsMutex);
        for (auto& s : steps) EXPECT_TRUE(s.first == FM::UpdateStep::Refresh) << "a quiet run shows no window";
    }
    // The menu entry ignores the period and leaves the check time alone.
    settings.vehicle_info.fm_db_update_period2 = 0;
    settings.vehicle_info.fm_db_update_check_time = 5;
    FM::checkOnlineUpdate(interactive());
    EXPECT_EQ(settings.vehicle_info.fm_db_update_check_time, 5);
    EXPECT_TRUE(settings.use_builded_fm_db);
}

TEST_F(FMUpdate, RunsNeverOverlap) {
    server_.setDelayMs(400);
    std::thread first([] { FM::checkOnlineUpdate(interactive()); });
    for (int i = 0; i < 200 && !FM::updateRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(FM::updateRunning());
    LogCapture log;
    FM::checkOnlineUpdate(interactive());
    EXPECT_TRUE(log.contains("INFO: FM: Update already running\n"));
    first.join();
    EXPECT_EQ(server_.requests("/FM/fm_version"), 1);
    EXPECT_FALSE(FM::updateRunning());
}

TEST_F(FMUpdate, PlainHttpOnlyOnLoopback) {
    settings.vehicle_info.fm_db_address = "http://example.invalid";
    LogCapture log;
    FM::checkOnlineUpdate(interactive());
    EXPECT_TRUE(log.contains("ERROR: FM: Refused address: http://example.invalid/FM/fm_version\n"));
    EXPECT_TRUE(log.contains("ERROR: FM: No Connection!\n"));
    EXPECT_EQ(server_.totalRequests(), 0);
}

}  // namespace
