// The game chat window mirrors the bounded message list: the lines of
// dropped messages leave its top, and a late line change still finds its
// message.
#include <gtest/gtest.h>

#include <FL/Fl_Browser.H>

#include <chrono>
#include <thread>

#include "EnglishTexts.h"
#include "GuiHarness.h"
#include "chat/Chat.h"
#include "chat/Poller.h"
#include "ui/dialogs/GameChatWindow.h"

namespace {

class ChatListBound : public guitest::InProcessDisplay {
protected:
    void TearDown() override {
        GameChatWindow::closeIfShown();
        std::lock_guard lock(Chat::mutex);
        Chat::Data.messages.clear();
        Chat::Data.shownCount = 0;
    }
    // Messages "m<from>" .. "m<to>" arrive as the poller adds them.
    static void arrive(int from, int to) {
        std::lock_guard lock(Chat::mutex);
        for (int i = from; i <= to; ++i) {
            Chat::Message m;
            m.sender = "S";
            m.text = "m" + std::to_string(i) + ".";
            Chat::Data.messages.push_back(std::move(m));
        }
        Chat::Data.dropped += Poller::dropOldest(Chat::Data.messages, Chat::Data.shownCount);
    }
    // Running number of message "m<i>", the first message being m1.
    static uint64_t number(int i) { return firstDropped + static_cast<uint64_t>(i - 1); }
    static bool lineHas(GameChatWindow& w, int line, const std::string& text) {
        const char* t = w.list->text(line);
        return t && std::string(t).find(text) != std::string::npos;
    }
    static inline uint64_t firstDropped = 0;
};

TEST_F(ChatListBound, OldestLinesLeaveTheWindow) {
    uitest::useEnglishTexts();
    GameChatWindow::show();
    GameChatWindow& w = GameChatWindow::instance();
    // The poller would empty the list when it starts: let it end first.
    GameChatWindow::stopPoller();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Chat::activeThreads() > 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(Chat::activeThreads(), 0);
    {
        std::lock_guard lock(Chat::mutex);
        Chat::Data.lastId = -1;
        firstDropped = Chat::Data.dropped;
    }
    constexpr int kMax = static_cast<int>(Poller::kMaxLines);

    arrive(1, 1500);
    GameChatWindow::refresh(&w);
    ASSERT_EQ(w.list->size(), 1500);

    // 600 more than the list keeps: the window drops the same lines.
    arrive(1501, kMax + 600);
    GameChatWindow::refresh(&w);
    ASSERT_EQ(w.list->size(), kMax);
    EXPECT_TRUE(lineHas(w, 1, "m601."));
    EXPECT_TRUE(lineHas(w, kMax, "m" + std::to_string(kMax + 600) + "."));

    // A translation that comes back after more lines were dropped, before
    // and after the window's next refresh.
    const uint64_t m1000 = number(1000), m1100 = number(1100), m650 = number(650);
    arrive(kMax + 601, kMax + 700);
    w.setLineText(m1000, "translated 1000");
    w.setLineText(m650, "gone");
    EXPECT_TRUE(lineHas(w, 1000 - 600, "translated 1000"));
    GameChatWindow::refresh(&w);
    ASSERT_EQ(w.list->size(), kMax);
    EXPECT_TRUE(lineHas(w, 1, "m701."));
    w.setLineText(m1100, "translated 1100");
    EXPECT_TRUE(lineHas(w, 1100 - 700, "translated 1100"));
    EXPECT_TRUE(lineHas(w, 1000 - 700, "translated 1000"));
    for (int line = 1; line <= kMax; ++line) EXPECT_FALSE(lineHas(w, line, "gone")) << line;
}

}  // namespace
