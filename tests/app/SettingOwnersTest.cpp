// The services that own settings sections act on a commit of their section
// when the watch they registered with is taken, and not before.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <unistd.h>

#include "TestSupport.h"
#include "app/Startup.h"
#include "core/AppState.h"
#include "core/Log.h"
#include "locale/Locale.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"
#include "telemetry/TcpListener.h"
#include "telemetry/Telemetry.h"

namespace {

using settingsdoor::commit;
using settingsdoor::Mark;

// Connects the settings owners to a watch that belongs to the fixture, so a test decides when they
// act by calling take. The settings, the language and the game address are process-wide, hence the
// saving and restoring around each test.
class SettingOwners : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = settings();
        savedUpdateTime_ = appState.updateTime.load();
        dir_ = testsupport::makeTempDir("owners");
        ASSERT_TRUE(logOpenFile((dir_ + "/VORKA.log").c_str()));
        commit(&Settings::language_name, std::string(), Mark::Quiet);
        commit(&Settings::language, 0, Mark::Quiet);
        Locale::applyBuiltinEnglish();
        watchSettingOwners(watch_);
        // Taken once here so that changes made during the set-up are not still pending when the
        // test makes its first take.
        watch_.take();
    }
    void TearDown() override {
        TCP::stop();
        logCloseFile();
        {
            // The inner braces end the Edit before the lines below run. No watch is taken after
            // this restore, so the owners do not react to it, and the address, the interval and
            // the language are put back by hand.
            settingsdoor::Edit edit;
            edit.record() = saved_;
        }
        setGameAddress(saved_.wt_server.c_str());
        appState.updateTime = savedUpdateTime_;
        if (saved_.language == 1 && saved_.language_name.empty()) Locale::applyBuiltinRussian();
        else Locale::applyBuiltinEnglish();
    }
    std::string log() const { return testsupport::readText(dir_ + "/VORKA.log"); }

    settingsdoor::Watch watch_;
    Settings saved_;
    float savedUpdateTime_ = 0.0f;
    std::string dir_;
};

}  // namespace

TEST_F(SettingOwners, EachServiceActsOnItsSectionWhenTheWatchIsTaken) {
    // Deriving the port from the process id keeps test processes running side by side mostly
    // apart. The result lies between 20000 and 39999; process 41234 gets 21234.
    const int port = 20000 + static_cast<int>(getpid() % 20000);
    const TextTable english = Locale::text(Locale::SecSettingsWindow);
    commit(&Settings::update_interval, 200, Mark::Quiet);
    commit(&Settings::wt_server, "not an address", Mark::Quiet);
    commit(&Settings::alert_audio_volume, 42, Mark::Quiet);
    commit(&Settings::tcp_server_port, port, Mark::Quiet);
    commit(&Settings::tcp_server_enable, true, Mark::Quiet);
    commit(&Settings::language_name, std::string(), Mark::Quiet);
    commit(&Settings::language, 1, Mark::Quiet);
    const std::string listening = "INFO: TCP: Listener Port: " + std::to_string(port);
    EXPECT_EQ(log().find(listening), std::string::npos) << "nothing acts on the commit itself";
    EXPECT_EQ(Locale::text(Locale::SecSettingsWindow), english);

    watch_.take();
    // The interval is committed as 200 and arrives as 0.2, a thousandth of the setting.
    EXPECT_NEAR(appState.updateTime, 0.2f, 1e-4f);
    EXPECT_EQ(getGameAddress(), "127.0.0.1:8111") << "an invalid address is replaced";
    // The replacement is also written back to the settings, so the stored address and the one in
    // use agree.
    EXPECT_EQ(settings().wt_server, "127.0.0.1:8111");
    EXPECT_NE(log().find("INFO: Sound: Alert Volume: 42"), std::string::npos) << log();
    EXPECT_NE(log().find(listening), std::string::npos) << log();
    EXPECT_NE(Locale::text(Locale::SecSettingsWindow), english) << "the built-in Russian";

    commit(&Settings::wt_server, "10.0.0.7:81", Mark::Quiet);
    commit(&Settings::language, 0, Mark::Quiet);
    watch_.take();
    EXPECT_EQ(getGameAddress(), "10.0.0.7:81");
    EXPECT_NE(getPollerAddresses().probe.find("10.0.0.7:81"), std::string::npos);
    EXPECT_EQ(Locale::text(Locale::SecSettingsWindow), english) << "back to English";
    EXPECT_FALSE(Locale::builtinRussian());

    // Another section's change moves none of them.
    const size_t lines = log().size();
    // Toggled rather than set to a fixed value, so it is a real change whatever the settings held
    // before.
    commit(&Settings::show_units, !settings().show_units, Mark::Quiet);
    watch_.take();
    EXPECT_EQ(log().size(), lines) << log().substr(lines);
}
