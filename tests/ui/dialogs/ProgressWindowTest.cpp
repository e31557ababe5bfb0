// The shared progress window, opened and closed the way background tasks do.
#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Progress.H>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "GuiHarness.h"
#include "chat/Translate.h"
#include "ui/MainWindowUI.h"
#include "ui/ProgressWindow.h"
#include "ui/UiHelpers.h"
#include "ui/dialogs/GameChatWindow.h"
#include "ui/Widgets.h"

class ProgressWindowTask : public guitest::InProcessDisplay {
protected:
    // Its windows live until exit, like the program's: made once a process.
    static MainWindowUI& madeUI() {
        if (!mainWindowUI.mainWindow) mainWindowUI.make();
        return mainWindowUI;
    }
};

TEST_F(ProgressWindowTask, OpensOncePerTaskAndTheCloseBoxEndsIt) {
    EXPECT_EQ(ProgressWindow::show(), 0u) << "no window built yet";
    MainWindowUI& ui = madeUI();
    ProgressWindow::ui = &ui;

    // With a program window shown the window is modal, centred on that
    // window the first time and opened at the same place the next time.
    ui.mainWindow->resize(100, 100, 355, 455);
    ui.mainWindow->show();
    const unsigned font = ProgressWindow::openTask("Font", 0, 100, 40, "Downloading");
    EXPECT_NE(font, 0u);
    EXPECT_TRUE(ProgressWindow::holds(font));
    EXPECT_TRUE(ProgressWindow::open);
    EXPECT_TRUE(ui.progressWindow->visible());
    EXPECT_TRUE(ui.progressWindow->modal());
    EXPECT_STREQ(ui.progressWindow->label(), "Font");
    EXPECT_EQ(ui.progressBar->value(), 40.0f);
    EXPECT_EQ(ProgressWindow::geometry.x, ui.mainWindow->x() + (ui.mainWindow->w() - 300) / 2);
    EXPECT_EQ(ProgressWindow::show(), 0u) << "already visible";
    const int x = ProgressWindow::geometry.x;

    // Another task finds the window taken: it gets no token, changes
    // nothing, and its close leaves the window to its owner.
    EXPECT_EQ(ProgressWindow::openTask("Instances Checking", 0, 1, 0, "Checking"), 0u);
    EXPECT_STREQ(ui.progressWindow->label(), "Font");
    EXPECT_EQ(ui.progressBar->value(), 40.0f);
    EXPECT_FALSE(ProgressWindow::holds(0));
    ProgressWindow::close(0);
    ProgressWindow::close(font + 1);
    EXPECT_TRUE(ProgressWindow::holds(font));
    EXPECT_TRUE(ui.progressWindow->visible());

    // The user's close box; the task's own close then finds it closed.
    ProgressWindow::onClose();
    EXPECT_FALSE(ProgressWindow::open);
    EXPECT_FALSE(ProgressWindow::holds(font));
    EXPECT_FALSE(ui.progressWindow->visible());

    const unsigned database = ProgressWindow::openTask("Database", 0, 3, 1, "Step");
    EXPECT_NE(database, font);
    EXPECT_EQ(ProgressWindow::geometry.x, x);
    EXPECT_EQ(ui.progressBar->maximum(), 3.0f);
    // The earlier task's late close does not end the new one's window.
    ProgressWindow::close(font);
    EXPECT_TRUE(ProgressWindow::holds(database));
    ProgressWindow::close(database);
    EXPECT_FALSE(ProgressWindow::open);
    EXPECT_FALSE(ui.progressWindow->visible());

    // Every window hidden (the main window in the tray): not modal.
    ui.mainWindow->hide();
    const unsigned search = ProgressWindow::openTask("Instances Checking", 0, 1, 0, "Checking");
    EXPECT_TRUE(ProgressWindow::open);
    EXPECT_FALSE(ui.progressWindow->modal());
    ProgressWindow::close(search);
    ProgressWindow::ui = nullptr;
}

// An instance search that ends while a font download holds the window
// leaves that window open (its closing would cancel the download); a search
// that had the window closes it.
TEST_F(ProgressWindowTask, InstanceSearchClosesOnlyItsOwnWindow) {
    MainWindowUI& ui = madeUI();
    ProgressWindow::ui = &ui;
    Fl::lock();
    Translate::setFetch([](std::vector<char>&, const std::string&) -> size_t { return 0; });
    auto runSearch = [] {
        GameChatWindow::instance().checkInstances();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (Translate::searchRunning() && std::chrono::steady_clock::now() < end) Fl::wait(0.05);
        while (Fl::wait(0.0) > 0) {
        }
        for (int i = 0; i < 5; ++i) Fl::wait(0.02);
    };

    const unsigned font = ProgressWindow::openTask("Font", 0, 100, 40, "Downloading");
    ASSERT_NE(font, 0u);
    runSearch();
    EXPECT_TRUE(ProgressWindow::holds(font));
    EXPECT_TRUE(ui.progressWindow->visible());
    EXPECT_STREQ(ui.progressWindow->label(), "Font");
    ProgressWindow::close(font);

    runSearch();
    EXPECT_FALSE(ProgressWindow::open);
    EXPECT_FALSE(ui.progressWindow->visible());
    Translate::setFetch(nullptr);
    Fl::unlock();
    ProgressWindow::ui = nullptr;
}

class MainThreadPosts : public guitest::InProcessDisplay {};

TEST_F(MainThreadPosts, AFullQueueIsRetriedNotLost) {
    Fl::lock();
    static std::atomic<int> ran{0};
    ran = 0;
    constexpr int kPosts = 5000;  // several times what the toolkit's queue holds
    std::thread worker([] {
        for (int i = 0; i < kPosts; ++i) postToMainThread([](void*) { ++ran; }, nullptr);
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the queue fill first
    while (ran < kPosts && std::chrono::steady_clock::now() < end) Fl::wait(0.05);
    worker.join();
    while (Fl::wait(0.0) > 0) {
    }
    EXPECT_EQ(ran.load(), kPosts);
    Fl::unlock();
}
