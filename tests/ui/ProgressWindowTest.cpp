// The shared progress window, opened and closed the way background tasks do.
#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Progress.H>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "GuiHarness.h"
#include "ui/MainWindowUI.h"
#include "ui/ProgressWindow.h"
#include "ui/UiHelpers.h"
#include "ui/dialogs/Widgets.h"

class ProgressWindowTask : public guitest::InProcessDisplay {};

TEST_F(ProgressWindowTask, OpensOncePerTaskAndTheCloseBoxEndsIt) {
    MainWindowUI& ui = mainWindowUI;  // its windows live until exit, like the program's
    EXPECT_FALSE(ProgressWindow::show()) << "no window built yet";
    ui.make();
    ProgressWindow::ui = &ui;

    // With a program window shown the window is modal, centred on that
    // window the first time and opened at the same place the next time.
    ui.mainWindow->resize(100, 100, 355, 455);
    ui.mainWindow->show();
    ProgressWindow::openTask("Font", 0, 100, 40, "Downloading");
    EXPECT_TRUE(ProgressWindow::open);
    EXPECT_TRUE(ui.progressWindow->visible());
    EXPECT_TRUE(ui.progressWindow->modal());
    EXPECT_STREQ(ui.progressWindow->label(), "Font");
    EXPECT_EQ(ui.progressBar->value(), 40.0f);
    EXPECT_EQ(ProgressWindow::geometry.x, ui.mainWindow->x() + (ui.mainWindow->w() - 300) / 2);
    EXPECT_FALSE(ProgressWindow::show()) << "already visible";
    const int x = ProgressWindow::geometry.x;

    // The user's close box; the task's own close then finds it closed.
    ProgressWindow::onClose();
    EXPECT_FALSE(ProgressWindow::open);
    EXPECT_FALSE(ui.progressWindow->visible());
    ProgressWindow::close(true);
    EXPECT_FALSE(ProgressWindow::open);

    ProgressWindow::openTask("Database", 0, 3, 1, "Step");
    EXPECT_EQ(ProgressWindow::geometry.x, x);
    EXPECT_EQ(ui.progressBar->maximum(), 3.0f);
    ProgressWindow::close(false);
    EXPECT_FALSE(ProgressWindow::open);

    // Every window hidden (the main window in the tray): not modal.
    ui.mainWindow->hide();
    ProgressWindow::openTask("Instances Checking", 0, 1, 0, "Checking");
    EXPECT_TRUE(ProgressWindow::open);
    EXPECT_FALSE(ui.progressWindow->modal());
    ProgressWindow::close(false);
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
