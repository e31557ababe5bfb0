#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include "ConfigFixture.h"
#include "GlobalLockHeld.h"
#include "SyncHook.h"
#include "core/Util.h"
#include "indicators/Group.h"
#include "indicators/IndicatorSetOwner.h"
#include "profiles/ProfilePorts.h"
#include "telemetry/BenchmarkSwitches.h"
#include "vehicle/Vehicle.h"
#include "settings/ChangedMark.h"
#include "SettingsWrite.h"
#include "settings/SettingsDoor.h"
#include "indicators/IndicatorSet.h"

namespace {

// UTF-8 text as UTF-16 bytes, with or without the byte-order mark.
std::string utf16(const std::string& text, bool littleEndian, bool mark) {
    std::string out = mark ? (littleEndian ? "\xFF\xFE" : "\xFE\xFF") : "";
    for (char16_t c : Util::utf8ToWide(text)) {
        const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
        out += littleEndian ? std::string{lo, hi} : std::string{hi, lo};
    }
    return out;
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

class Profiles : public ConfigFixture {
protected:
    void SetUp() override {
        ConfigFixture::SetUp();
        appliedProfile = mainConfigPath();
        pendingProfilePath.clear();
        profileChanged = false;
        testsupport::writeText(path("VORKA.cfg"), "[Settings]\n");
    }
    void TearDown() override {
        // A vehicle choice made with the main file in force queues a save of
        // it with the profile; the queue is run so no save waits for the next test.
        pendingProfilePath = mainConfigPath();
        CFG::loadPendingProfile();
        pendingProfilePath.clear();
        profileChanged = false;
        currentVehicle = startVehicle;
        ConfigFixture::TearDown();
    }
    void vehicle(const std::string& type, uint32_t cls, int32_t engine) {
        currentVehicle = CurrentVehicle{};
        currentVehicle.typeName = type;
        currentVehicle.vehicleClass = cls;
        currentVehicle.engineKind = engine;
    }
    void defaults(const std::string& fighter, const std::string& prop) {
        testsettings::write()->def_fighter_profile_name = fighter;
        testsettings::write()->def_fighter_profile_path = fighter.empty() ? "" : path(fighter + ".cfg");
        testsettings::write()->def_prop_profile_name = prop;
        testsettings::write()->def_prop_profile_path = prop.empty() ? "" : path(prop + ".cfg");
    }
    const CurrentVehicle startVehicle = currentVehicle;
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
    // A tank or a ship takes its own profile, never an aircraft's default.
    for (uint32_t cls : {ClassGround, ClassShip}) {
        testsupport::writeText(path("Fighters.cfg"), "[Settings]\n");
        testsupport::writeText(path("Props.cfg"), "[Settings]\n");
        vehicle("tankmodels/t", cls, 0);
        pendingProfilePath.clear();
        selectProfileForVehicle();
        EXPECT_EQ(pendingProfilePath, "") << cls;
    }
}

TEST_F(Profiles, FirstSwitchSavesMainConfigurationOnTheMainThread) {
    testsupport::writeText(path("Props.cfg"), "[Settings]\ncolors=FF\n");
    defaults("", "Props");
    testsettings::write()->update_interval = 200;
    vehicle("x", ClassBomber, 1);
    selectProfileForVehicle();
    ASSERT_EQ(pendingProfilePath, path("Props.cfg"));
    // The worker only queued; nothing is written yet.
    EXPECT_EQ(testsupport::readText(path("VORKA.cfg")), "[Settings]\n");
    CFG::loadPendingProfile();
    EXPECT_NE(testsupport::readText(path("VORKA.cfg")).find("update_interval=200\n"), std::string::npos);
    EXPECT_TRUE(pendingProfilePath.empty());
    EXPECT_TRUE(profileChanged);
    EXPECT_EQ(settings().profile_name, "Props");
    EXPECT_EQ(appliedProfile, path("Props.cfg"));
    ASSERT_EQ(settings().colors.size(), 1u);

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
    testsettings::write()->colors[0].color = 0x123456;
    setSettingsModified();
    // A profile-slot hotkey queues the other profile.
    pendingProfilePath = path("Night.cfg");
    CFG::loadPendingProfile();
    EXPECT_EQ(settings().profile_name, "Night");
    EXPECT_FALSE(settings().modified);
    EXPECT_NE(testsupport::readText(path("Day.cfg")).find("colors=123456\n"), std::string::npos);
    // Unchanged profiles are not rewritten.
    const std::string night = testsupport::readText(path("Night.cfg"));
    pendingProfilePath = path("Day.cfg");
    CFG::loadPendingProfile();
    EXPECT_EQ(testsupport::readText(path("Night.cfg")), night);
}

// setSettingsModified leaves benchmark mode and tells the player once;
// markSettingsModified leaves benchmark mode and logging as they are.
TEST_F(Profiles, ModifiedMarkAndBenchmark) {
    static bool shownModified = false;
    static int told = 0;
    told = 0;
    const ProfilePorts saved = profilePorts;
    profilePorts.setProfileName = [](const std::string&, bool modified) { shownModified = modified; };
    profilePorts.benchmarkLeft = [] { ++told; };
    auto startBenchmark = [] {
        setBenchmarkMode(true);
        setLoggingEnabled(true);
    };

    startBenchmark();
    markSettingsModified();
    EXPECT_TRUE(appState.benchmarkMode);
    EXPECT_TRUE(appState.loggingEnabled);
    EXPECT_TRUE(settings().modified);
    EXPECT_TRUE(shownModified);
    EXPECT_EQ(told, 0);

    testsettings::write()->modified = false;
    shownModified = false;
    ::testing::internal::CaptureStderr();
    setSettingsModified();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(appState.benchmarkMode);
    EXPECT_FALSE(appState.loggingEnabled) << "the next benchmark must not record unasked";
    EXPECT_TRUE(settings().modified);
    EXPECT_TRUE(shownModified);
    EXPECT_EQ(told, 1);
    EXPECT_NE(log.find("INFO: Benchmark: Benchmark mode off: a setting of the profile changed\n"), std::string::npos)
        << log;

    // Outside benchmark mode nothing is said.
    setSettingsModified();
    EXPECT_EQ(told, 1);
    profilePorts = saved;
}

// What a crash would lose is what the player changed since the whole
// configuration was last written: a profile's save, a quiet commit or a
// failed write leave it; a marked change after a write sets it again.
TEST_F(Profiles, TheUnsavedMarkFollowsWritesOfTheWholeConfiguration) {
    const std::atomic<bool>& unsaved = settingsdoor::unsavedMark();
    settingsdoor::takeUnsaved();
    settingsdoor::commit(&Settings::update_interval, 125, settingsdoor::Mark::Quiet);
    EXPECT_FALSE(unsaved) << "a service's bookkeeping";
    settingsdoor::commit(&Settings::update_interval, 150, settingsdoor::Mark::Changed);
    EXPECT_TRUE(unsaved);
    EXPECT_TRUE(writeCfg(path("profile.cfg").c_str(), true));
    EXPECT_TRUE(unsaved) << "a profile is not what the next start reads";
    EXPECT_TRUE(writeCfg(mainConfigPath().c_str(), false));
    EXPECT_FALSE(unsaved);
    // The changed mark already set: the next change still counts.
    markSettingsModified();
    ASSERT_TRUE(settings().modified);
    settingsdoor::takeUnsaved();
    markSettingsModified();
    EXPECT_TRUE(unsaved);
    EXPECT_TRUE(writeCfg(mainConfigPath().c_str(), false));
    settingsdoor::commit(&Settings::update_interval, 175, settingsdoor::Mark::Changed);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(writeCfg((dir + "/missing/VORKA.cfg").c_str(), false));
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(unsaved) << "a failed write gives the mark back";
    settingsdoor::takeUnsaved();
}

// Neither the worker's profile choice nor the modified mark touches the
// indicator set: both finish while another thread holds it.
TEST_F(Profiles, ChoiceAndModifiedMarkDoNotWaitForTheIndicatorSet) {
    testsupport::writeText(path("Props.cfg"), "[Settings]\n");
    defaults("", "Props");
    vehicle("x", ClassBomber, 1);
    static bool shownModified = false;
    shownModified = false;
    const ProfilePorts saved = profilePorts;
    profilePorts.setProfileName = [](const std::string&, bool modified) { shownModified = modified; };
    testsupport::GlobalLockHeld held;
    selectProfileForVehicle();
    setSettingsModified();
    EXPECT_TRUE(held.release()) << "a step waited for the indicator set";
    profilePorts = saved;
    EXPECT_EQ(pendingProfilePath, path("Props.cfg"));
    EXPECT_TRUE(settings().modified);
    EXPECT_TRUE(shownModified);
}

// A save takes the text with the set held and writes the file with it free:
// another thread takes the set while the file is synced.
TEST_F(Profiles, SaveWritesTheFileWithTheIndicatorSetFree) {
    testsupport::armGlobalLockFreeCheck();
    const std::string file = path("Saved.cfg");
    const bool written = writeCfg(file.c_str(), false);
    testsupport::syncHook = nullptr;
    ASSERT_TRUE(written);
    EXPECT_EQ(testsupport::globalLockFreeAtSync.load(), 1) << "the file was written with the indicator set held";
    EXPECT_EQ(testsupport::readText(file), cfgText(false));
}

// Building the text a save writes reads the indicator set: no new version.
TEST_F(Profiles, SaveTextMakesNoVersion) {
    testsupport::writeText(path("Day.cfg"), "[Settings]\nindicators=" + indicatorHashById(1) + "\n");
    CFG::loadProfile(path("Day.cfg"));
    const uint64_t version = indicatorset::commit();
    EXPECT_NE(cfgText(false).find(indicatorHashById(1)), std::string::npos);
    EXPECT_EQ(indicatorset::commit(), version);
}

TEST_F(Profiles, ResetToDefaults) {
    testsupport::writeText(path("Day.cfg"), "[Settings]\ncolors=FF\n");
    CFG::loadProfile(path("Day.cfg"));
    testsettings::write()->modified = true;
    resetProfileToDefaults();
    EXPECT_EQ(settings().profile_name, "");
    EXPECT_FALSE(settings().modified);
    EXPECT_TRUE(appliedProfile.empty());
    EXPECT_EQ(settings().colors.size(), 8u);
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
    std::unique_lock held(globalMutex);
    std::thread loader([&] { CFG::loadProfile(day); });
    pollfd pfd{watch, POLLIN, 0};
    const bool readWhileHeld = ::poll(&pfd, 1, 120000) == 1;
    held.unlock();
    loader.join();
    ::close(watch);
    EXPECT_TRUE(readWhileHeld);
    EXPECT_EQ(settings().profile_name, "Day");
    EXPECT_EQ(settings().colors.size(), 1u);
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
        {"UTF-16 without a mark",
         [&] { testsupport::writeText(main, utf16("[Settings]\nupdate_interval=75\n", true, false)); },
         "UTF-16 text without a byte-order mark"},
        {"NUL byte", [&] { testsupport::writeText(main, std::string("[Settings]\nupdate_interval=75\0\n", 30)); },
         "the text holds a NUL byte"},
        {"UTF-32", [&] { testsupport::writeText(main, std::string("\xFF\xFE\0\0[\0\0\0", 8)); },
         "UTF-32 text, which is not read"},
        {"UTF-16 cut short", [&] { testsupport::writeText(main, utf16("[Settings]\n", true, true) + "x"); },
         "UTF-16 text that is not well formed"},
        {"lone surrogate", [&] { testsupport::writeText(main, utf16("[Settings]\n", false, true) + "\xDC\x00"); },
         "UTF-16 text that is not well formed"},
        {"no configuration", [&] { testsupport::writeText(main, "[links]\nhome=x\n"); },
         "no configuration section in it"},
        {"link to a text outside the folder",
         [&] {
             testsupport::writeText(dir + "/notes.txt", "shopping [list]\nmilk=2\n");
             std::filesystem::create_symlink(dir + "/notes.txt", main);
         },
         "no configuration section in it"},
        {"absent", [] {}, ""},
        {"empty", [&] { testsupport::writeText(main, ""); }, ""},
        {"blank lines", [&] { testsupport::writeText(main, "\n \r\n"); }, ""},
    };
    testsupport::writeText(path("Day.cfg"), "[Settings]\ncolors=FF\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        std::filesystem::remove(main);
        c.make();
        struct stat before {};
        ::lstat(main.c_str(), &before);
        const bool readable = S_ISREG(before.st_mode) || S_ISLNK(before.st_mode);
        const std::string bytes = readable ? testsupport::readText(main) : std::string();
        ::testing::internal::CaptureStderr();
        readCfg(main.c_str(), false);
        testsettings::write()->update_interval = 321;
        testsettings::write()->modified = true;
        pendingProfilePath = path("Day.cfg");
        CFG::loadPendingProfile();
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(settings().profile_name, "Day") << log;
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
            if (readable) {
                EXPECT_EQ(testsupport::readText(main), bytes);
            }
        } else {
            EXPECT_EQ(mainConfigProblem(), "");
            EXPECT_NE(testsupport::readText(main).find("update_interval=321\n"), std::string::npos);
        }
    }
    std::filesystem::remove(main);
    EXPECT_EQ(testsupport::readText(dir + "/notes.txt"), "shopping [list]\nmilk=2\n");
}

// A byte-order mark whose encoding is clear is read past (UTF-8) or
// converted (UTF-16): the file loads as its plain UTF-8 form does, and is
// saved as UTF-8 without a mark.
TEST_F(Profiles, ByteOrderMarksAreRead) {
    const std::string main = path("VORKA.cfg");
    const std::string text = "[Settings]\r\nupdate_interval=200\r\nprofile_name=\u041D\u043E\u0447\u044C \U0001F680\r\n";
    const std::pair<const char*, std::string> cases[] = {
        {"UTF-8", "\xEF\xBB\xBF" + text},
        {"UTF-16LE", utf16(text, true, true)},
        {"UTF-16BE", utf16(text, false, true)},
    };
    for (const auto& [kind, bytes] : cases) {
        SCOPED_TRACE(kind);
        testsupport::writeText(main, bytes);
        readCfg(main.c_str(), false);
        EXPECT_EQ(mainConfigProblem(), "");
        EXPECT_EQ(settings().update_interval, 200);
        EXPECT_EQ(settings().profile_name, "\u041D\u043E\u0447\u044C \U0001F680");
        ASSERT_TRUE(CFG::save());
        const std::string saved = testsupport::readText(main);
        EXPECT_EQ(saved.rfind("[Settings]\n", 0), 0u);
        EXPECT_NE(saved.find("\nprofile_name=\u041D\u043E\u0447\u044C \U0001F680\n"), std::string::npos);
        // The UTF-16 original is kept beside the file saved as UTF-8.
        const bool converted = bytes[0] != '\xEF';
        EXPECT_EQ(testsupport::readText(main + ".utf16"), converted ? bytes : "");
        std::filesystem::remove(main + ".utf16");
    }
    // A name holding other bytes is not replaced: the next one is taken.
    const std::string first = utf16("[Settings]\n", true, true);
    testsupport::writeText(main + ".utf16", "mine");
    testsupport::writeText(main, first);
    readCfg(main.c_str(), false);
    EXPECT_EQ(testsupport::readText(main + ".utf16"), "mine");
    EXPECT_EQ(testsupport::readText(main + ".utf16-2"), first);
}

// A vehicle profile that cannot be read, or is no configuration, changes
// nothing: the profile in force stays, the failure is logged once however
// often the vehicle asks for it, and the main configuration saved afterwards
// holds the player's groups and indicators. Once the file changes it is
// tried again.
TEST_F(Profiles, UnreadableProfileChangesNothing) {
    const std::string a = indicatorHashById(1);
    testsupport::writeText(path("Day.cfg"), "[Settings]\ncolors=FF|AA\nindicators=" + a +
                                                "\n[Group0]\nname=Top\n[Group1]\nname=Side\n[" + a + "]\ngroup_id=1\n");
    const std::string bad = path("p-51d-5.cfg");
    struct Case {
        const char* kind;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"fifo", [&] { ASSERT_EQ(::mkfifo(bad.c_str(), 0600), 0); }},
        {"folder", [&] { std::filesystem::create_directory(bad); }},
        {"link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", bad); }},
        {"sparse 100 GB", [&] {
             testsupport::writeText(bad, "[Settings]\n");
             ASSERT_EQ(::truncate(bad.c_str(), off_t{100} << 30), 0);
         }},
        {"empty", [&] { testsupport::writeText(bad, ""); }},
        {"no configuration", [&] { testsupport::writeText(bad, "[links]\nhome=x\n"); }},
        {"NUL byte", [&] { testsupport::writeText(bad, std::string("[Settings]\ncolors=FF\0\n", 23)); }},
        {"UTF-16 without a mark", [&] { testsupport::writeText(bad, utf16("[Settings]\ncolors=FF\n", true, false)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        std::filesystem::remove_all(bad);
        c.make();
        CFG::loadProfile(path("Day.cfg"));
        profileChanged = false;
        ::testing::internal::CaptureStderr();
        vehicle("p-51d-5", ClassFighter, 1);
        for (int detection = 0; detection < 3; ++detection) {
            selectProfileForVehicle();
            EXPECT_EQ(pendingProfilePath, bad);
            CFG::loadPendingProfile();
        }
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(count(log, "ERROR: CFG: " + bad + " : Failed to load"), 1u) << log;
        EXPECT_FALSE(profileChanged);
        EXPECT_EQ(settings().profile_name, "Day");
        EXPECT_EQ(appliedProfile, path("Day.cfg"));
        ASSERT_EQ(indicatorSet().osdGroups.size(), 2u);
        EXPECT_EQ(indicatorSet().osdGroups[1].name, "Side");
        EXPECT_EQ(indicatorSet().osdGroups[1].indicatorIds, std::vector<int32_t>{1});
        EXPECT_EQ(settings().colors.size(), 2u);
        ASSERT_TRUE(CFG::save());
        const std::string saved = testsupport::readText(mainConfigPath());
        EXPECT_NE(saved.find("\nindicators=" + a + "\n"), std::string::npos) << saved;
        EXPECT_NE(saved.find("[Group1]\nname=Side\n"), std::string::npos) << saved;
    }
    // Repaired in place to the same size with its old modification time
    // restored: the change time tells, and the file is read.
    std::filesystem::remove_all(bad);
    testsupport::writeText(bad, std::string("[Settings]\ncolors=F\0\n", 21));
    CFG::loadProfile(bad);
    EXPECT_EQ(settings().profile_name, "Day");
    struct stat failed {};
    ASSERT_EQ(::stat(bad.c_str(), &failed), 0);
    testsupport::writeText(bad, "[Settings]\ncolors=FF\n");
    struct stat now {};
    do {  // until the clock has moved past the failed file's change time
        const timespec times[2] = {failed.st_atim, failed.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, bad.c_str(), times, 0), 0);
        ASSERT_EQ(::stat(bad.c_str(), &now), 0);
    } while (now.st_ctim.tv_sec == failed.st_ctim.tv_sec && now.st_ctim.tv_nsec == failed.st_ctim.tv_nsec);
    ASSERT_EQ(now.st_size, failed.st_size);
    ASSERT_EQ(now.st_mtim.tv_nsec, failed.st_mtim.tv_nsec);
    CFG::loadProfile(bad);
    EXPECT_EQ(settings().profile_name, "p-51d-5");
    EXPECT_EQ(settings().colors.size(), 1u);
}

// A configuration or profile that is a link is written through only to a
// file read as a configuration in this run; any other link is left as it
// is, and so is the file it leads to.
TEST_F(Profiles, WritesFollowOnlyLinksToFilesReadAsConfiguration) {
    const std::string elsewhere = dir + "/elsewhere";
    std::filesystem::create_directories(elsewhere);
    struct Case {
        const char* link;    // in the profile folder
        const char* target;  // in the other folder
        const char* text;    // the target's text; null: no target
        bool readFirst;      // loaded through the link before the write
        bool written;
    };
    const Case cases[] = {
        {"Shared.cfg", "shared.cfg", "[Settings]\ncolors=AA\n", true, true},
        {"VORKA.cfg", "main.cfg", "[Settings]\nupdate_interval=300\n", true, true},
        {"Notes.cfg", "notes.txt", "[Settings]\ncolors=AA\n", false, false},
        {"Gone.cfg", "gone.cfg", nullptr, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const std::string link = path(c.link), target = elsewhere + "/" + c.target;
        const bool main = link == mainConfigPath();
        std::filesystem::remove(link);
        std::filesystem::create_symlink(target, link);
        if (c.text) testsupport::writeText(target, c.text);
        if (c.readFirst) readCfg(link.c_str(), !main);
        testsettings::write()->colors[0].color = 0x123456;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(writeCfg(link.c_str(), !main), c.written);
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        if (c.written) {
            EXPECT_NE(testsupport::readText(target).find("colors=123456"), std::string::npos);
        } else {
            EXPECT_EQ(std::filesystem::exists(target), c.text != nullptr);
            if (c.text) {
                EXPECT_EQ(testsupport::readText(target), c.text);
            }
            EXPECT_NE(log.find("WARNING: CFG: Not saved, " + link + " is a link to "), std::string::npos) << log;
        }
    }
    std::filesystem::remove(path("VORKA.cfg"));
}

// Read through the link or not, a save never replaces another user's file:
// the configuration a link to one in a folder anyone may write stays theirs.
TEST_F(Profiles, LinkToAnotherUsersFileIsNotWrittenThrough) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user's file can be made only as root";
    const std::string shared = dir + "/shared";
    std::filesystem::create_directories(shared);
    std::filesystem::permissions(shared, std::filesystem::perms::all, std::filesystem::perm_options::replace);
    const std::string theirs = shared + "/theirs.cfg", text = "[Settings]\nupdate_interval=300\n";
    testsupport::writeText(theirs, text);
    ASSERT_EQ(::chmod(theirs.c_str(), 0644), 0);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    std::filesystem::remove(mainConfigPath());
    std::filesystem::create_symlink(theirs, mainConfigPath());
    readCfg(mainConfigPath().c_str(), false);
    EXPECT_EQ(settings().update_interval, 300) << "read through the link";
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(writeCfg(mainConfigPath().c_str(), false));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(theirs + " : it belongs to another user"), std::string::npos) << log;
    struct stat st {};
    ASSERT_EQ(::stat(theirs.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(testsupport::readText(theirs), text);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shared), {}), 1) << "no temporary file left";
    std::filesystem::remove(mainConfigPath());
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
