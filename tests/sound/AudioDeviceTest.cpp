// Device choice, opening and closing the device, loading and volume.
#include <SDL2/SDL_mixer.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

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
        if (c.size > c.data.size()) {
            ASSERT_EQ(truncate(file.c_str(), static_cast<off_t>(c.size)), 0);
        }
        const size_t mark = testsupport::readText(logPath).size();
        // An entry of its own, so the sound list stays as the other tests expect.
        const uint32_t id = 1000;
        {
            Sound::Entry& e = Sound::getEntry(id);
            e.file = "Sounds/case.wav";
            e.kind = Sound::Local;
            e.requestLoad();
        }
        Sound::loadPending();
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

// Loading takes only the sound table's lock: a load runs to its end while
// another thread holds the global lock (a profile load, a dialog's apply).
TEST_F(SoundTest, ALoadEndsWhileAnotherThreadHoldsTheGlobalLock) {
    const uint32_t id = Sound::addSoundFile("Sounds/a.wav");
    {
        auto table = Sound::lockTable();
        Sound::getEntry(table, id).requestLoad();
    }
    std::promise<void> done;
    std::future<void> loaded = done.get_future();
    std::unique_lock lock(globalMutex);
    std::thread loader([&] {
        Sound::loadPending();
        Sound::releaseThreadAudio();
        done.set_value();
    });
    const bool ended = loaded.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    lock.unlock();
    loader.join();
    EXPECT_TRUE(ended) << "the load waited for the global lock";
    auto table = Sound::lockTable();
    EXPECT_TRUE(Sound::getEntry(table, id).isLoaded());
}

namespace {

// An entry of its own for a file outside the sound list, asked to load, so
// the sound list stays as the other tests expect.
Sound::Entry& externalEntry(uint32_t id, const std::string& path) {
    Sound::Entry& e = Sound::getEntry(id);
    e.file = path;
    e.kind = Sound::External;
    e.requestLoad();
    return e;
}

// Writes `seconds` of a tone with sox; false when sox is missing or fails.
bool soxTone(const std::string& path, const char* encoding, double seconds) {
    const std::string cmd = "sox -q -n -r 4000 -c 1 " + std::string(encoding) + " '" + path + "' synth " +
                            std::to_string(seconds) + " sine 440 2>/dev/null";
    return std::system(cmd.c_str()) == 0;
}

// Bytes of decoded audio for `seconds` in the device's format.
uint64_t deviceBytes(double seconds) {
    int freq = 0, channels = 0;
    Uint16 format = 0;
    if (!Mix_QuerySpec(&freq, &format, &channels)) return 0;
    return static_cast<uint64_t>(seconds * freq) * static_cast<uint64_t>(channels) * (SDL_AUDIO_BITSIZE(format) / 8);
}

}  // namespace

// A sound whose length the probe cannot read (IMA ADPCM, say) is cut to the
// longest alert sound as it is decoded, or refused when it is no WAV file.
// Entries naming one file share one decoded copy.
TEST_F(SoundTest, SoundsOfUnknownLengthAreCutOrRefusedAndDecodedOnce) {
    const std::string dir = root + "/Unknown";
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(soxTone(dir + "/short.wav", "-e ima-adpcm", 2));
    ASSERT_TRUE(soxTone(dir + "/hour.wav", "-e ima-adpcm", 3600));
    ASSERT_TRUE(soxTone(dir + "/short.voc", "", 2));
    ASSERT_LE(std::filesystem::file_size(dir + "/hour.wav"), Sound::kMaxSoundFileBytes);
    struct Case {
        const char* file;
        int entries;
        double seconds;       // decoded length, held once; 0: refused
        const char* logged;   // null: no line
    };
    const Case cases[] = {
        {"short.wav", 1, 2, nullptr},
        {"hour.wav", 1, 60, "WARNING: Sound: Length not known before decoding: cut to 60 s: "},
        {"hour.wav", 2, 60, "WARNING: Sound: Length not known before decoding: cut to 60 s: "},
        {"short.voc", 1, 0, "ERROR: Could not load the file: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " x" + std::to_string(c.entries));
        const size_t mark = testsupport::readText(logPath).size();
        for (int i = 0; i < c.entries; ++i) externalEntry(1000 + i, dir + "/" + c.file);
        Sound::loadPending();
        for (auto& [id, e] : Sound::sounds) EXPECT_EQ(e.isLoaded(), c.seconds > 0) << id;
        const uint64_t held = Sound::decodedBytes();
        EXPECT_NEAR(static_cast<double>(held), static_cast<double>(deviceBytes(c.seconds)),
                    static_cast<double>(deviceBytes(0.05)));
        const std::string log = testsupport::readText(logPath).substr(mark);
        if (c.logged) {
            const std::string line = c.logged + dir + "/" + c.file + "\n";
            size_t n = 0;
            for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
            EXPECT_EQ(n, 1u) << log;
        } else {
            EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
            EXPECT_EQ(log.find("WARNING"), std::string::npos) << log;
        }
        // An entry added later reuses the copy already held.
        if (c.seconds > 0) {
            externalEntry(2000, dir + "/" + c.file);
            Sound::loadPending();
            EXPECT_TRUE(Sound::getEntry(2000).isLoaded());
            EXPECT_EQ(Sound::decodedBytes(), held);
        }
        Sound::clearAll();
        EXPECT_EQ(Sound::decodedBytes(), 0u);
    }
}

// Whatever a profile names, the decoded sounds together stay under their
// limit: a sound that would pass it is refused with a line.
TEST_F(SoundTest, DecodedSoundsStayUnderTheirLimit) {
    const std::string dir = root + "/Many";
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(soxTone(dir + "/0.wav", "-e ima-adpcm", 120));
    const uint64_t each = deviceBytes(60);
    const int files = static_cast<int>(Sound::kMaxDecodedBytes / each) + 2;
    for (int i = 1; i < files; ++i)
        std::filesystem::copy_file(dir + "/0.wav", dir + "/" + std::to_string(i) + ".wav");
    for (int i = 0; i < files; ++i) externalEntry(1000 + i, dir + "/" + std::to_string(i) + ".wav");
    Sound::loadPending();
    int loadedCount = 0;
    for (auto& [id, e] : Sound::sounds) loadedCount += e.isLoaded();
    EXPECT_GE(loadedCount, static_cast<int>(Sound::kMaxDecodedBytes / each) - 1);
    EXPECT_LT(loadedCount, files);
    EXPECT_LE(Sound::decodedBytes(), Sound::kMaxDecodedBytes);
    const std::string log = newLog();
    EXPECT_NE(log.find("ERROR: Sound: Alert sounds hold "), std::string::npos) << log;
    Sound::clearAll();
}
