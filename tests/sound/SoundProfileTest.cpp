// Sounds and the playback device as profiles keep them.
#include "locale/Locale.h"
#include "settings/ConfigFixture.h"
#include "sound/SquareWav.h"

TEST_F(ConfigFixture, MissingSoundFileKeepsItsNameAcrossSaves) {
    // Held throughout because the test reads liveIndicators directly; a recursive mutex lets code
    // called on this thread take it again.
    std::lock_guard<std::recursive_mutex> lock(globalMutex);
    const std::string a = Locale::indicatorHashNames.at(1);
    // The lists run in parallel, split at the bars: the missing local file goes with repeat 0 and
    // interval 3, the missing external one with 1 and 0. Dropping a missing name would shift the
    // later sounds onto the wrong alerts.
    const CfgSections out = roundTrip("[Settings]\nindicators=" + a + "\n[" + a +
                                      "]\nalert_exprs=1|1|1\nalert_play_sound=Sounds/gone.wav|/nowhere/x.ogg|*beep\n"
                                      "alert_repeat_sound=0|1|1\nalert_repeat_sound_interval=3|0|0\n");
    EXPECT_EQ(value(out, a, "alert_play_sound"), "Sounds/gone.wav|/nowhere/x.ogg|*beep");
    EXPECT_EQ(value(out, a, "alert_repeat_sound"), "0|1|1");
    EXPECT_EQ(value(out, a, "alert_repeat_sound_interval"), "3|0|0");
    // Silent while missing, played once it is there.
    const uint32_t gone = liveIndicators.at(1).alert_ranges[0].sound_id;
    EXPECT_FALSE(Sound::getEntry(gone).isLoaded());
    testsupport::writeText(soundsDir + "/gone.wav", soundtest::squareWav(20));
    readCfg(path("VORKA.cfg").c_str(), false);
    // The id is fetched anew, so the check does not rely on ids surviving the second read.
    EXPECT_TRUE(Sound::getEntry(liveIndicators.at(1).alert_ranges[0].sound_id).isLoaded());
}

TEST_F(ConfigFixture, PlaybackDeviceChoiceIsKept) {
    std::lock_guard<std::recursive_mutex> lock(globalMutex);
    // The dummy driver lists no device named so: the choice stays as stored.
    const CfgSections out =
        roundTrip("[Settings]\nsound_playback_device_id=3\nsound_playback_device_name=USB Headset\n");
    // Id and name stay as a pair, the way chooseDevice leaves both alone for an absent device.
    EXPECT_EQ(value(out, "Settings", "sound_playback_device_id"), "3");
    EXPECT_EQ(value(out, "Settings", "sound_playback_device_name"), "USB Headset");
    EXPECT_EQ(value(written(), "Settings", "sound_playback_device_name"), "USB Headset");
}
