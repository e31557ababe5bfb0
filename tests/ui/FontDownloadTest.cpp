// A locale's font download and the shutdown.
#include <FL/Fl.H>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "GuiHarness.h"
#include "ScopedThread.h"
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
    // Takes the connection and never answers: the download waits in its
    // handshake until the program ends.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    std::atomic<int> taken{-1};
    struct Restore {
        int listener;
        std::atomic<int>& taken;
        ~Restore() {
            appState.running = true;
            NETBase::shutdown();
            Locale::locales.erase("Silent");
            if (taken.load() >= 0) ::close(taken.load());
            ::close(listener);
        }
    } restore{listener, taken};
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
    testsupport::ScopedThread acceptor([listener] { ::shutdown(listener, SHUT_RDWR); },
                                       [listener, &taken] { taken = ::accept(listener, nullptr, nullptr); });

    NETBase::init();
    Fl::lock();
    // A failed download clears the locale's font name, through a post.
    Locale::locales["Silent"].osd_font_name = "Silent Font";
    SettingsTabs::useLocaleFont("Silent", "Silent Font",
                                "https://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/silent.ttf");
    ASSERT_TRUE(guitest::waitFor([&] { return taken.load() >= 0; }, std::chrono::seconds(60)));
    // As the shutdown does: downloads end, then the download is waited for.
    appState.running = false;
    SettingsWindow::waitForFontDownload();
    while (Fl::wait(0.0) > 0) {
    }
    EXPECT_EQ(Locale::locales["Silent"].osd_font_name, "");
    Fl::unlock();
}

}  // namespace
