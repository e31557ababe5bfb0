// A locale's font download and the shutdown.
#include <FL/Fl.H>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "GuiHarness.h"
#include "SilentServer.h"
#include "core/AppState.h"
#include "locale/Locale.h"
#include "telemetry/Telemetry.h"
#include "ui/dialogs/SettingsTabs.h"
#include "ui/dialogs/SettingsWindow.h"

namespace {

class LocaleFontDownload : public guitest::InProcessDisplay {};

// The shutdown waits for a download still going: its last deeds (the log,
// the folders, posts to the windows) come before the shutdown goes on.
TEST_F(LocaleFontDownload, TheShutdownWaitsForIt) {
    // The download waits in its handshake until the program ends.
    testsupport::SilentServer server;
    ASSERT_NE(server.port(), 0);
    struct Restore {
        ~Restore() {
            appState.running = true;
            NETBase::shutdown();
            Locale::locales.erase("Silent");
        }
    } restore;

    NETBase::init();
    Fl::lock();
    // A failed download clears the locale's font name, through a post.
    Locale::locales["Silent"].osd_font_name = "Silent Font";
    SettingsTabs::useLocaleFont("Silent", "Silent Font",
                                "https://127.0.0.1:" + std::to_string(server.port()) + "/silent.ttf");
    ASSERT_TRUE(guitest::waitFor([&] { return server.taken(); }, std::chrono::seconds(60)));
    // As the shutdown does: downloads end, then the download is waited for.
    appState.running = false;
    SettingsWindow::waitForFontDownload();
    while (Fl::wait(0.0) > 0) {
    }
    EXPECT_EQ(Locale::locales["Silent"].osd_font_name, "");
    Fl::unlock();
}

}  // namespace
