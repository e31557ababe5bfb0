// Sounds and the playback device as profiles keep them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/Log.h"
#include "locale/Locale.h"
#include "profiles/ConfigFixture.h"
#include "sound/SquareWav.h"
#include "indicators/IndicatorSet.h"
#include "indicators/IndicatorSetOwner.h"

TEST_F(ConfigFixture, MissingSoundFileKeepsItsNameAcrossSaves) {
    // The localized-name table also supplies the section name: the indicator's entry under key 1
    // is used both in the indicators list and as the header.
    const std::string a = Locale::indicatorHashNames.at(1);
    const CfgSections out = roundTrip("[Settings]\nindicators=" + a + "\n[" + a +
                                      "]\nalert_exprs=1|1|1\nalert_play_sound=Sounds/gone.wav|/nowhere/x.ogg|*beep\n"
                                      "alert_repeat_sound=0|1|1\nalert_repeat_sound_interval=3|0|0\n");
    // The lists run in parallel, one field per alert range. Names without a file must hold their
    // place, or the repeat flags and intervals after them would belong to the wrong range.
    EXPECT_EQ(value(out, a, "alert_play_sound"), "Sounds/gone.wav|/nowhere/x.ogg|*beep");
    EXPECT_EQ(value(out, a, "alert_repeat_sound"), "0|1|1");
    EXPECT_EQ(value(out, a, "alert_repeat_sound_interval"), "3|0|0");
    // Silent while missing, played once it is there.
    const uint32_t gone = indicatorSet().liveIndicators.at(1).alert_ranges[0].sound_id;
    // The missing file still gets an entry, so the id in the range can be looked up; the entry
    // just holds no sound.
    EXPECT_FALSE(Sound::getEntry(gone).isLoaded());
    // Puts a real wave file under the stored name, with the configuration text left unchanged.
    testsupport::writeText(soundsDir + "/gone.wav", soundtest::squareWav(20));
    readCfg(path("VORKA.cfg").c_str(), false);
    // Runs the outstanding loads before isLoaded is asked, so the check does not depend on when
    // they would otherwise happen.
    Sound::loadPending();
    // Takes the id from the range again, because the second read built the ranges anew and the
    // earlier id may no longer be the one in use.
    EXPECT_TRUE(Sound::getEntry(indicatorSet().liveIndicators.at(1).alert_ranges[0].sound_id).isLoaded());
}

TEST_F(ConfigFixture, PlaybackDeviceChoiceIsKept) {
    // The dummy driver lists no device named so: the choice stays as stored.
    const CfgSections out =
        roundTrip("[Settings]\nsound_playback_device_id=3\nsound_playback_device_name=USB Headset\n");
    EXPECT_EQ(value(out, "Settings", "sound_playback_device_id"), "3");
    EXPECT_EQ(value(out, "Settings", "sound_playback_device_name"), "USB Headset");
    // Saves once more from memory, which shows that the first save did not replace the stored
    // choice with the device actually in use.
    EXPECT_EQ(value(written(), "Settings", "sound_playback_device_name"), "USB Headset");
}

// A sound path naming a FIFO (directly, through a link, or in the Sounds
// folder) must not stall the reader or the loader: it is refused with a log
// line and the range stays silent.
TEST_F(ConfigFixture, SoundThatIsNoRegularFileDoesNotStallTheReader) {
    const std::string outside = testsupport::makeTempDir("sound-fifo");
    const std::string fifo = outside + "/pipe.wav", link = outside + "/link.wav", localFifo = soundsDir + "/pipe.wav";
    // Opening a FIFO for reading blocks until some process opens it for writing. With no writer
    // around, a plain open would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(localFifo.c_str(), 0600), 0);
    // The type has to be judged on the link's target; a check of the link itself would not see a
    // FIFO.
    std::filesystem::create_symlink(fifo, link);
    const std::string a = Locale::indicatorHashNames.at(1);
    struct Case {
        const char* what;
        std::string path;
        std::string logged;
    };
    const Case cases[] = {
        {"fifo", fifo, "ERROR: Sound: External File: " + fifo + ": not a regular file\n"},
        {"link to a fifo", link, "ERROR: Sound: External File: " + link + ": not a regular file\n"},
        {"fifo in the Sounds folder", "Sounds/pipe.wav",
         "ERROR: Sound: Local File: " + localFifo + ": not a regular file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rewritten for each case, since only the sound path differs. One range is enough, and
        // index 0 is inspected below.
        testsupport::writeText(path("VORKA.cfg"), "[Settings]\nindicators=" + a + "\n[" + a +
                                                      "]\nalert_exprs=1\nalert_play_sound=" + c.path + "\n");
        testing::internal::CaptureStderr();
        // A stalled reader is freed by a writer end after a while, so the
        // test ends either way.
        std::atomic<bool> done{false};
        // A plain bool is enough here: the watchdog writes it, and the test reads it after join.
        // done is atomic because both threads use it while they run.
        bool freed = false;
        std::thread watchdog([&] {
            // The limit is generous so that a slow machine is not mistaken for a stalled reader.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!done && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            while (!done) {
                for (const std::string& p : {fifo, localFifo}) {
                    // A nonblocking open for writing fails at once when nobody is reading. When it
                    // succeeds, it releases the blocked reader, and closing it gives that reader
                    // an end of file.
                    const int fd = ::open(p.c_str(), O_WRONLY | O_NONBLOCK);
                    if (fd >= 0) ::close(fd);
                }
                // Set as soon as the time is up, whether or not a writer end could be opened, so a
                // stall elsewhere in the load is reported too.
                freed = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        readCfg(path("VORKA.cfg").c_str(), false);
        Sound::loadPending();
        done = true;
        // Must come before freed is read, and before the thread object goes out of scope, which
        // would end the program if it were still joinable.
        watchdog.join();
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(freed);
        EXPECT_FALSE(Sound::getEntry(indicatorSet().liveIndicators.at(1).alert_ranges[0].sound_id).isLoaded());
        // With a log file open the message need not appear on stderr, so its text is checked only
        // without one.
        if (!logFileOpen()) {
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        }
        // Refusing the sound does not clear the setting: the path is saved as it was given.
        EXPECT_EQ(value(written(), a, "alert_play_sound"), c.path);
    }
    std::filesystem::remove_all(outside);
}
