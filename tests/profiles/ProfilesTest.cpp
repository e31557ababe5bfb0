#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "ConfigFixture.h"
#include "telemetry/BenchmarkSwitches.h"
#include "vehicle/Vehicle.h"

class Profiles : public ConfigFixture {
protected:
    void SetUp() override {
        ConfigFixture::SetUp();
        appliedProfile = mainConfigPath();
        pendingProfilePath.clear();
        profileChanged = false;
        testsupport::writeText(path("VORKA.cfg"), "[Settings]\n");
    }
    void vehicle(const std::string& type, uint32_t cls, int32_t engine) {
        currentVehicle = CurrentVehicle{};
        currentVehicle.typeName = type;
        currentVehicle.vehicleClass = cls;
        currentVehicle.engineKind = engine;
    }
    void defaults(const std::string& fighter, const std::string& prop) {
        settings.def_fighter_profile_name = fighter;
        settings.def_fighter_profile_path = fighter.empty() ? "" : path(fighter + ".cfg");
        settings.def_prop_profile_name = prop;
        settings.def_prop_profile_path = prop.empty() ? "" : path(prop + ".cfg");
    }
};

TEST_F(Profiles, ChoiceOrderForAVehicle) {
    struct Case {
        std::vector<std::string> files;
        const char* expected;  // file name queued, "" for none
    };
    const Case cases[] = {
        {{"a_b.cfg", "Profile-a_b.cfg", "Fighters.cfg", "Props.cfg"}, "a_b.cfg"},
        {{"Profile-a_b.cfg", "Fighters.cfg", "Props.cfg"}, "Profile-a_b.cfg"},
        {{"Fighters.cfg", "Props.cfg"}, "Props.cfg"},
        {{"Fighters.cfg"}, "Fighters.cfg"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(profilesDir);
        std::filesystem::create_directories(profilesDir);
        for (const auto& f : c.files) testsupport::writeText(path(f), "[Settings]\n");
        defaults("Fighters", "Props");
        vehicle("a/b", ClassFighter, 1);
        pendingProfilePath.clear();
        selectProfileForVehicle();
        EXPECT_EQ(pendingProfilePath, *c.expected ? path(c.expected) : std::string()) << c.expected;
    }
}

TEST_F(Profiles, FirstSwitchSavesMainConfigurationOnTheMainThread) {
    testsupport::writeText(path("Props.cfg"), "[Settings]\ncolors=FF\n");
    defaults("", "Props");
    settings.update_interval = 200;
    vehicle("x", ClassBomber, 1);
    selectProfileForVehicle();
    ASSERT_EQ(pendingProfilePath, path("Props.cfg"));
    // The worker only queued; nothing is written yet.
    EXPECT_EQ(testsupport::readText(path("VORKA.cfg")), "[Settings]\n");
    CFG::loadPendingProfile();
    EXPECT_NE(testsupport::readText(path("VORKA.cfg")).find("update_interval=200\n"), std::string::npos);
    EXPECT_TRUE(pendingProfilePath.empty());
    EXPECT_TRUE(profileChanged);
    EXPECT_EQ(settings.profile_name, "Props");
    EXPECT_EQ(appliedProfile, path("Props.cfg"));
    ASSERT_EQ(settings.colors.size(), 1u);

    // The default in force is not queued again for the next vehicle.
    testsupport::writeText(path("VORKA.cfg"), "[Settings]\n");
    vehicle("y", ClassBomber, 1);
    selectProfileForVehicle();
    EXPECT_TRUE(pendingProfilePath.empty());
}

TEST_F(Profiles, SwitchKeepsUnsavedEdits) {
    testsupport::writeText(path("Day.cfg"), "[Settings]\ncolors=FF\n");
    testsupport::writeText(path("Night.cfg"), "[Settings]\ncolors=AA\n");
    CFG::loadProfile(path("Day.cfg"));
    settings.colors[0].color = 0x123456;
    setSettingsModified();
    // A profile-slot hotkey queues the other profile.
    pendingProfilePath = path("Night.cfg");
    CFG::loadPendingProfile();
    EXPECT_EQ(settings.profile_name, "Night");
    EXPECT_FALSE(settings.modified);
    EXPECT_NE(testsupport::readText(path("Day.cfg")).find("colors=123456\n"), std::string::npos);
    // Unchanged profiles are not rewritten.
    const std::string night = testsupport::readText(path("Night.cfg"));
    pendingProfilePath = path("Day.cfg");
    CFG::loadPendingProfile();
    EXPECT_EQ(testsupport::readText(path("Night.cfg")), night);
}

TEST_F(Profiles, ModifiedMarkAndBenchmark) {
    static bool shownModified = false;
    ProfileWindowHooks hooks;
    hooks.setProfileName = [](const std::string&, bool modified) { shownModified = modified; };
    setProfileWindowHooks(hooks);
    {
        std::lock_guard<std::recursive_mutex> lock(globalMutex);
        setBenchmarkMode(true);
        setLoggingEnabled(true);
    }
    setSettingsModified();
    setProfileWindowHooks({});
    EXPECT_FALSE(appState.benchmarkMode);
    EXPECT_FALSE(appState.loggingEnabled) << "the next benchmark must not record unasked";
    EXPECT_TRUE(settings.modified);
    EXPECT_TRUE(shownModified);
}

TEST_F(Profiles, ResetToDefaults) {
    testsupport::writeText(path("Day.cfg"), "[Settings]\ncolors=FF\n");
    CFG::loadProfile(path("Day.cfg"));
    settings.modified = true;
    resetProfileToDefaults();
    EXPECT_EQ(settings.profile_name, "");
    EXPECT_FALSE(settings.modified);
    EXPECT_TRUE(appliedProfile.empty());
    EXPECT_EQ(settings.colors.size(), 8u);
    // With no file in force a later choice does not save the main file.
    testsupport::writeText(path("Props.cfg"), "[Settings]\n");
    defaults("", "Props");
    vehicle("z", 0, 1);
    selectProfileForVehicle();
    CFG::loadPendingProfile();
    EXPECT_EQ(testsupport::readText(path("VORKA.cfg")), "[Settings]\n");
}

// The profile file is read before globalMutex is taken: with the lock held
// elsewhere the loader still gets through the whole file, then waits.
TEST_F(Profiles, ProfileIsReadWithoutTheLock) {
    const std::string day = path("Day.cfg");
    testsupport::writeText(day, "[Settings]\ncolors=FF\n");
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, day.c_str(), IN_CLOSE_NOWRITE), 0);
    std::unique_lock<std::recursive_mutex> held(globalMutex);
    std::thread loader([&] { CFG::loadProfile(day); });
    pollfd pfd{watch, POLLIN, 0};
    const bool readWhileHeld = ::poll(&pfd, 1, 120000) == 1;
    held.unlock();
    loader.join();
    ::close(watch);
    EXPECT_TRUE(readWhileHeld);
    EXPECT_EQ(settings.profile_name, "Day");
    EXPECT_EQ(settings.colors.size(), 1u);
}

// A main configuration that is there but cannot be read: defaults in force,
// the reason logged, and the file never written over, while a queued profile
// still loads. An absent or empty one is written as usual.
TEST_F(Profiles, UnreadableMainConfigurationIsLeftAsItIs) {
    const std::string main = path("VORKA.cfg");
    struct Case {
        const char* kind;
        std::function<void()> make;
        const char* reason;  // "" when the file is saved as usual
    };
    const Case cases[] = {
        {"fifo", [&] { ASSERT_EQ(::mkfifo(main.c_str(), 0600), 0); }, "not a regular file"},
        {"large", [&] { testsupport::writeText(main, "[Settings]\n" + std::string(kMaxCfgFileBytes, '#')); },
         "larger than 16 MiB"},
        {"unreadable", [&] { testsupport::writeText(main, "[Settings]\n"), ::chmod(main.c_str(), 0); },
         ::geteuid() == 0 ? "" : "Permission denied"},
        {"absent", [] {}, ""},
        {"empty", [&] { testsupport::writeText(main, ""); }, ""},
    };
    testsupport::writeText(path("Day.cfg"), "[Settings]\ncolors=FF\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        std::filesystem::remove(main);
        c.make();
        struct stat before {};
        ::lstat(main.c_str(), &before);
        ::testing::internal::CaptureStderr();
        readCfg(main.c_str(), false);
        settings.update_interval = 321;
        settings.modified = true;
        pendingProfilePath = path("Day.cfg");
        CFG::loadPendingProfile();
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(settings.profile_name, "Day") << log;
        if (*c.reason) {
            EXPECT_EQ(mainConfigProblem(), c.reason);
            EXPECT_NE(log.find("WARNING: CFG: " + main + " : " + c.reason + "; running on defaults"),
                      std::string::npos)
                << log;
            EXPECT_FALSE(CFG::save());
            struct stat after {};
            ASSERT_EQ(::lstat(main.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_size, before.st_size);
        } else {
            EXPECT_EQ(mainConfigProblem(), "");
            EXPECT_NE(testsupport::readText(main).find("update_interval=321\n"), std::string::npos);
        }
    }
    std::filesystem::remove(main);
}

TEST_F(Profiles, ListingLeavesOutMainConfiguration) {
    testsupport::writeText(path("B.cfg"), "x");
    testsupport::writeText(path("A.cfg"), "x");
    testsupport::writeText(path("notes.txt"), "x");
    std::vector<std::string> files{"stale"};
    listProfileFiles(files);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"A.cfg", "B.cfg"}));
}

TEST(ProfileNames, SafeFileNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"Day", "Day"},         {"  Day  ", "Day"},     {"a/b", "a_b"},   {"..", ""},
        {".", ""},              {"../x", ".._x"},       {"a\\b:c", "a_b_c"}, {"l1\nl2", "l1_l2"},
        {"", ""},               {"Spitfire Mk.Vb", "Spitfire Mk.Vb"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(safeFileName(in), out) << in;
}

TEST_F(Profiles, VehicleNamesNeverLeaveTheFolder) {
    testsupport::writeText(dir + "/evil.cfg", "[Settings]\n");
    vehicle("../evil", 0, 0);
    selectProfileForVehicle();
    EXPECT_TRUE(pendingProfilePath.empty());
}
