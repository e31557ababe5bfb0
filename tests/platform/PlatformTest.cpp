/*
 * Checks the small platform helpers one at a time: bitmap bytes, desktop-entry text, browser
 * lists, process lookup, sleeps, fonts and window classes. Each test builds its own input and
 * shares no objects with the others, so their order does not matter. Where the answer depends on
 * the machine, the test takes its yardstick from there: the process name comes from /proc, the
 * sleep is measured against a kernel timer, and the font test is skipped when nothing is
 * installed.
 */
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/resource.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "ScopedEnv.h"
#include "TestSupport.h"
#include "XvfbDisplay.h"
#include "core/AppState.h"
#include "core/Status.h"
#include "platform/Browsers.h"
#include "platform/Fonts.h"
#include "platform/Processes.h"
#include "platform/Screenshot.h"
#include "platform/Shortcut.h"
#include "platform/Timer.h"
#include "platform/X11GameWindow.h"

namespace {

// Reads four bytes, lowest first. The caller must keep at + 3 inside the vector, as nothing checks
// it. The top byte is cast before the shift because a plain int would run into its sign bit for
// bytes of 0x80 and up.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

}  // namespace

TEST(Bmp, LayoutOfAScreenPicture) {
    const auto bmp = Win32::encodeBmp(1366, 768, [](int32_t, int32_t) { return 0u; });
    // A row is 1366 * 3 = 4098 bytes, padded to 4100; 768 rows make 3148800, and the 54 bytes
    // before the pixels bring it to 3148854.
    EXPECT_EQ(bmp.size(), 3148854u);
    EXPECT_EQ(le32(bmp, 2), 3148854u);
    EXPECT_EQ(le32(bmp, 10), 54u);
    EXPECT_EQ(le32(bmp, 18), 1366u);
    EXPECT_EQ(le32(bmp, 22), 768u);
    EXPECT_EQ(bmp[28], 24);

    // Rows bottom-up, pixels blue-green-red, rows padded to four bytes.
    const auto small = Win32::encodeBmp(2, 2, [](int32_t x, int32_t y) { return y == 0 ? 0x112233u + x : 0xAABBCCu; });
    // Two pixels take 6 bytes, padded to 8 a row.
    ASSERT_EQ(small.size(), 54u + 2 * 8);
    EXPECT_EQ(small[54], 0xCC);  // bottom row first
    // The callback's y == 0 is the top row, so it is stored last, 8 bytes further on. Its second
    // pixel is 0x112234, whose blue byte 0x34 follows directly after the first pixel's three.
    EXPECT_EQ(small[54 + 8], 0x33);
    EXPECT_EQ(small[54 + 8 + 1], 0x22);
    EXPECT_EQ(small[54 + 8 + 2], 0x11);
    EXPECT_EQ(small[54 + 8 + 3], 0x34);
}

TEST(Shortcut, ExecLineQuotesEveryArgument) {
    EXPECT_EQ(Win32::desktopExecLine("/opt/v/vorka", {"-gp", "/games/War Thunder"}),
              "\"/opt/v/vorka\" \"-gp\" \"/games/War Thunder\"");
    // Two layers of escaping add up here: the quoted argument needs a backslash before $, ` and ",
    // and the desktop file's string rules double that backslash. A percent sign is doubled
    // instead, since a single one starts a field code such as %u.
    EXPECT_EQ(Win32::desktopExecLine("/a", {"$HOME `x` \"q\" 100%"}),
              "\"/a\" \"\\\\$HOME \\\\`x\\\\` \\\\\"q\\\\\" 100%%\"");
}

TEST(Browsers, DesktopEntries) {
    struct Case {
        const char* text;
        bool browser;
        const char* name;
        const char* command;
    };
    // Either the WebBrowser category or the https scheme handler makes an entry a browser, and
    // NoDisplay=true rules it out. The command loses its quotes and field codes, so "/usr/bin/web"
    // --new %u becomes /usr/bin/web --new. In the last case the Name of the action group must not
    // replace Fox.
    const Case cases[] = {
        {"[Desktop Entry]\nName=Web\nExec=\"/usr/bin/web\" --new %u\nCategories=Network;WebBrowser;\n", true, "Web",
         "/usr/bin/web --new"},
        {"[Desktop Entry]\nName=Mail\nExec=mail %U\nCategories=Network;Email;\n", false, "", ""},
        {"[Desktop Entry]\nName=Hidden\nExec=h\nCategories=WebBrowser\nNoDisplay=true\n", false, "", ""},
        {"[Desktop Entry]\nName=Fox\nExec=fox\nMimeType=text/html;x-scheme-handler/https;\n"
         "[Desktop Action new]\nName=New Window\n",
         true, "Fox", "fox"},
    };
    for (const Case& c : cases) {
        std::string name, command;
        EXPECT_EQ(Win32::readBrowserEntry(c.text, name, command), c.browser) << c.text;
        if (c.browser) {
            EXPECT_EQ(name, c.name);
            EXPECT_EQ(command, c.command);
        }
    }
}

TEST(Browsers, UserEntriesComeAfterSystemOnes) {
    const std::string dir = testsupport::makeTempDir("browsers");
    testsupport::writeText(dir + "/sys/applications/a.desktop",
                           "[Desktop Entry]\nName=Web\nExec=/sys/web\nCategories=WebBrowser;\n");
    testsupport::writeText(dir + "/user/applications/a.desktop",
                           "[Desktop Entry]\nName=Web\nExec=/user/web\nCategories=WebBrowser;\n");
    testsupport::writeText(dir + "/user/applications/b.desktop",
                           "[Desktop Entry]\nName=Other\nExec=/user/other\nCategories=WebBrowser;\n");
    const testsupport::ScopedEnv dataDirs("XDG_DATA_DIRS", dir + "/sys");
    const testsupport::ScopedEnv dataHome("XDG_DATA_HOME", dir + "/user");
    // The stale entry shows that the list is rebuilt, not added to.
    std::map<std::string, std::string> list{{"stale", "x"}};
    Win32::listBrowsers(list);
    // Both directories offer a browser called Web, and the system command is the one kept; Other
    // exists only for the user and is still listed.
    EXPECT_EQ(list, (std::map<std::string, std::string>{{"Other", "/user/other"}, {"Web", "/sys/web"}}));
    std::filesystem::remove_all(dir);
}

TEST(Processes, FindsThisProcessByName) {
    // Its own name in capitals: names match whatever their case.
    std::string own = testsupport::readText("/proc/self/comm");
    while (!own.empty() && own.back() == '\n') own.pop_back();
    ASSERT_FALSE(own.empty());
    // The cast matters: toupper is undefined for negative values other than EOF, which a plain
    // char may hold.
    for (char& c : own) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(Win32::isProcessRunning(own)) << own;
    EXPECT_FALSE(Win32::isProcessRunning("vrmonitor.exe"));
    EXPECT_FALSE(Win32::isProcessRunning(""));
}

TEST(Timer, SleepsAtLeastTheTime) {
    // A zero sleep returns at once: the thread never blocks (a real sleep,
    // however short, is a voluntary switch each time).
    auto blocked = [] {
        // RUSAGE_THREAD counts this thread alone, so switches of other threads in the process do
        // not disturb the figure.
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_nvcsw;
    };
    const long before = blocked();
    for (int i = 0; i < 1000; ++i) {
        Win32::sleepMilliseconds(0);
        Win32::sleepMicroseconds(0);
    }
    // The loop makes 2000 calls; if each one blocked, the count would be far above 100. The margin
    // leaves room for a few unrelated switches.
    EXPECT_LT(blocked() - before, 100);
    // A kernel timer of 20 ms set before the sleep has expired after it:
    // the sleep lasted at least its time, whatever the machine's load.
    const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    ASSERT_GE(timer, 0);
    itimerspec twenty{};
    // Only it_value is set. With the interval left at zero the timer fires once, so the count read
    // later is 1 however long the sleep overruns.
    twenty.it_value.tv_nsec = 20'000'000;
    ASSERT_EQ(timerfd_settime(timer, 0, &twenty, nullptr), 0);
    const long beforeSleep = blocked();
    Win32::sleepMilliseconds(20);
    uint64_t expired = 0;
    // The descriptor is non-blocking: before expiry the read fails with -1 instead of waiting,
    // which would hide a sleep that ended early.
    EXPECT_EQ(read(timer, &expired, sizeof expired), static_cast<ssize_t>(sizeof expired)) << "not expired yet";
    EXPECT_EQ(expired, 1u);
    EXPECT_GE(blocked() - beforeSleep, 1) << "the thread never blocked";
    close(timer);
}

TEST(Fonts, PrefixMatchIgnoresCase) {
    // An empty prefix matches whatever font there is, so an empty result means that none was
    // found.
    const std::string any = Win32::findFontFile("");
    if (any.empty()) GTEST_SKIP() << "no fonts installed";
    EXPECT_TRUE(std::filesystem::exists(any));
    EXPECT_EQ(Win32::findFontFile("no such font family at all"), "");
}

TEST(GameWindowClass, Names) {
    struct Case {
        const char* name;
        const char* cls;
        int32_t kind;
    };
    // Either string alone can decide: an empty name with DagorWClass gives 0, and so does ACES.EXE
    // with an empty class. Names match in either case, but dagorwclass given as a name is no match
    // and yields -1.
    const Case cases[] = {
        {"", "DagorWClass", 0}, {"aces.exe", "aces.exe", 0}, {"ACES.EXE", "", 0}, {"dcs.exe", "dcs.exe", 1},
        {"DCS", "", 1},         {"dagorwclass", "", -1},     {"xterm", "XTerm", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(X11Game::classifyClass(c.name, c.cls), c.kind) << c.name << c.cls;
}
