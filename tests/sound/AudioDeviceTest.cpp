// Device choice, opening and closing the device, loading and volume.
#include <unistd.h>

#include "SoundFixture.h"

using namespace soundtest;

TEST(SoundDeviceChoice, StoredChoiceSurvivesAbsenceAndReordering) {
    struct Case {
        const char* what;
        std::vector<std::string> devices;
        int32_t id;
        std::string name;
        int32_t opened;  // -1 the default device
        int32_t idAfter;
        std::string nameAfter;
    };
    const Case cases[] = {
        {"default", {"A", "B"}, -1, "", -1, -1, ""},
        {"by index, name learnt", {"A", "B"}, 1, "", 1, 1, "B"},
        {"index beyond the list is kept", {"A", "B"}, 7, "", -1, 7, ""},
        {"name wins over a moved index", {"B", "A"}, 1, "B", 0, 0, "B"},
        {"absent device is kept", {"A"}, 1, "B", -1, 1, "B"},
        {"no devices listed", {}, 0, "A", -1, 0, "A"},
        {"returning device is used again", {"A", "C", "B"}, 1, "B", 2, 2, "B"},
    };
    for (const Case& c : cases) {
        int32_t id = c.id;
        std::string name = c.name;
        EXPECT_EQ(Sound::chooseDevice(c.devices, id, name), c.opened) << c.what;
        EXPECT_EQ(id, c.idAfter) << c.what;
        EXPECT_EQ(name, c.nameAfter) << c.what;
    }
}

TEST_F(SoundTest, ReopenAndFailedStart) {
    std::lock_guard lock(globalMutex);
    ASSERT_TRUE(Sound::deviceReady());
    Sound::init();
    EXPECT_TRUE(Sound::deviceReady());
    std::string log = newLog();
    const size_t down = log.find("INFO: Sound: Shutdown Device Finished\n");
    ASSERT_NE(down, std::string::npos) << log;
    EXPECT_NE(log.find("INFO: Sound: Device Initialized", down), std::string::npos) << log;

    // A driver that cannot start: logged once, nothing left half-open, and
    // the next good start works.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    Sound::init();
    EXPECT_FALSE(Sound::deviceReady());
    Sound::init();
    Sound::init();
    log = newLog();
    const std::string failure = "ERROR: Sound: Failed to create Context: Error: ";
    const size_t first = log.find(failure);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(failure, first + 1), std::string::npos) << log;
    EXPECT_EQ(log.find("Shutdown Device Finished", first), std::string::npos) << log;

    // Loading fails cleanly while no device is open.
    const uint32_t id = Sound::addSoundFile("*beep");
    EXPECT_FALSE(Sound::getEntry(id).load());
    EXPECT_FALSE(Sound::getEntry(id).isLoaded());
    Sound::getEntry(id).play();
    EXPECT_FALSE(Sound::getEntry(id).playing);

    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Sound::init();
    EXPECT_TRUE(Sound::deviceReady());
    EXPECT_TRUE(Sound::getEntry(id).load());
}

// Without a sound card the ALSA driver's library complains at every open;
// none of it may reach standard error, and the log gets one line for it.
TEST_F(SoundTest, AlsaComplaintsGoToOneLogLine) {
    std::lock_guard lock(globalMutex);
    const std::string errPath = testsupport::makeTempDir("alsa-stderr") + "/stderr.txt";
    fflush(stderr);
    const int saved = dup(2);
    FILE* capture = fopen(errPath.c_str(), "w");
    ASSERT_NE(capture, nullptr);
    dup2(fileno(capture), 2);
    setenv("SDL_AUDIODRIVER", "alsa", 1);
    setenv("ALSA_CONFIG_PATH", (errPath + ".missing-config").c_str(), 1);  // fails the same on any machine
    Sound::init();
    Sound::init();
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    fclose(capture);
    unsetenv("ALSA_CONFIG_PATH");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Sound::init();

    const std::string err = testsupport::readText(errPath);
    EXPECT_EQ(err.find("ALSA lib"), std::string::npos) << err;
    const std::string log = newLog();
    const std::string line = "WARNING: Sound: ALSA reported ";
    const size_t first = log.find(line);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "repeated on the second open\n" << log;
    EXPECT_TRUE(Sound::deviceReady());
}

TEST_F(SoundTest, LoadingBuiltinLocalAndBrokenSounds) {
    std::lock_guard lock(globalMutex);
    for (const char* name : {"*soft tone", "*beep", "*metal drum", "*alarm"}) {
        const uint32_t id = loaded(name);
        EXPECT_TRUE(Sound::getEntry(id).isLoaded()) << name;
        EXPECT_TRUE(Sound::getEntry(id).isIdle()) << name;
    }
    // Local files are found below the base folder whatever the current folder.
    const std::string cwd = std::filesystem::current_path();
    ASSERT_EQ(chdir("/"), 0);
    const uint32_t local = loaded("Sounds/a.wav");
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    EXPECT_TRUE(Sound::getEntry(local).isLoaded());

    const uint32_t broken = loaded("Sounds/sub/c.ogg");
    ASSERT_NE(broken, Sound::kNoSound);
    EXPECT_FALSE(Sound::getEntry(broken).isLoaded());
    EXPECT_NE(newLog().find("ERROR: Could not load the file: Sounds/sub/c.ogg\n"), std::string::npos);

    // A missing file stays silent until it appears; a reload then finds it.
    const uint32_t later = loaded("Sounds/later.wav");
    EXPECT_FALSE(Sound::getEntry(later).isLoaded());
    testsupport::writeText(root + "/Sounds/later.wav", squareWav(50));
    Sound::reloadAll();
    EXPECT_FALSE(Sound::getEntry(later).isLoaded()) << "asked for, not yet loaded";
    Sound::loadPending();
    EXPECT_TRUE(Sound::getEntry(later).isLoaded());
    std::remove((root + "/Sounds/later.wav").c_str());
}

TEST_F(SoundTest, VolumeRepeatIntervalAndStopAll) {
    std::lock_guard lock(globalMutex);
    Sound::setAlertVolume(80);
    const uint32_t unloaded = Sound::addSoundFile("*beep");
    Sound::getEntry(unloaded).setVolume(30);
    EXPECT_EQ(Sound::getEntry(unloaded).volume, 100u);
    EXPECT_EQ(Sound::masterVolume(), 100);  // nothing loaded: nothing changes

    const uint32_t a = loaded("*alarm"), b = loaded("Sounds/long.wav");
    Sound::setAlertVolume(50);
    EXPECT_EQ(Sound::masterVolume(), 50);
    EXPECT_EQ(Sound::getEntry(a).volume, 50u);
    EXPECT_EQ(Sound::getEntry(b).volume, 50u);
    EXPECT_EQ(Sound::getEntry(unloaded).volume, 100u);

    Sound::Entry& e = Sound::getEntry(b);
    e.repeat = false;
    e.play();
    ASSERT_TRUE(e.isPlaying());
    EXPECT_FALSE(e.isAtEnd());
    e.setRepeatInterval(300);
    EXPECT_EQ(e.repeatInterval, 44);
    EXPECT_FALSE(e.playing);
    EXPECT_TRUE(e.isAtEnd());

    // stopAll only acts when something may be playing.
    e.play();
    Sound::anyPlaying = false;
    Sound::stopAll();
    EXPECT_TRUE(e.playing);
    Sound::anyPlaying = true;
    Sound::stopAll();
    EXPECT_FALSE(e.playing);
    EXPECT_TRUE(e.isAtEnd());
    EXPECT_FALSE(Sound::anyPlaying);
}

// Only files an alert sound can be are read and decoded; the rest is
// refused with a line that says why, before it costs memory or time.
TEST_F(SoundTest, OversizedLongAndTruncatedFiles) {
    const std::string normal = squareWav(200);
    std::string hours = squareWav(200);
    // The data chunk claims three hours of audio; the file stays small.
    const uint32_t claimed = 3u * 3600u * 88200u;
    hours.replace(40, 4, std::string{char(claimed), char(claimed >> 8), char(claimed >> 16), char(claimed >> 24)});
    struct Case {
        const char* what;
        std::string data;
        uint64_t size;  // the file is extended (sparse) to this size when larger
        bool loads;
        const char* logged;  // null: nothing logged
    };
    const Case cases[] = {
        {"normal", normal, 0, true, nullptr},
        {"truncated", normal.substr(0, normal.size() / 2), 0, true, nullptr},
        {"header only", normal.substr(0, 44), 0, true, nullptr},
        {"one byte over the limit", normal, Sound::kMaxSoundFileBytes + 1, false,
         "ERROR: Sound: File too large for an alert sound (8388609 bytes, at most 8388608): "},
        {"sparse 4 GB", normal, 4ull << 30, false, "ERROR: Sound: File too large for an alert sound (4294967296 bytes"},
        {"hours claimed in a small file", hours, 0, false,
         "ERROR: Sound: Too long for an alert sound (10800 s, at most 60 s): Sounds/case.wav\n"},
    };
    const std::string file = root + "/Sounds/case.wav";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::writeText(file, c.data);
        if (c.size > c.data.size()) ASSERT_EQ(truncate(file.c_str(), static_cast<off_t>(c.size)), 0);
        const size_t mark = testsupport::readText(logPath).size();
        // An entry of its own, so the sound list stays as the other tests expect.
        const uint32_t id = 1000;
        {
            std::lock_guard lock(globalMutex);
            Sound::Entry& e = Sound::getEntry(id);
            e.file = "Sounds/case.wav";
            e.kind = Sound::Local;
            e.requestLoad();
        }
        Sound::loadPending();
        std::lock_guard lock(globalMutex);
        EXPECT_EQ(Sound::getEntry(id).isLoaded(), c.loads);
        const std::string log = testsupport::readText(logPath).substr(mark);
        if (c.logged)
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        else
            EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
        Sound::clearAll();
    }
    std::remove(file.c_str());
}

// A load finished after its entry was removed, or asked for again, is not
// put into the table.
TEST_F(SoundTest, ALoadForARemovedOrRenewedEntryIsDropped) {
    std::lock_guard lock(globalMutex);
    const uint32_t removed = Sound::addSoundFile("Sounds/a.wav");
    Sound::getEntry(removed).requestLoad();
    Sound::removeSound(removed);
    Sound::loadPending();
    EXPECT_EQ(Sound::sounds.count(removed), 0u);

    const uint32_t renewed = Sound::addSoundFile("Sounds/a.wav");
    Sound::getEntry(renewed).requestLoad();
    Sound::getEntry(renewed).requestLoad();
    Sound::loadPending();
    EXPECT_TRUE(Sound::getEntry(renewed).isLoaded());
    EXPECT_EQ(Sound::getEntry(renewed).loadTicket, 0u);
}
