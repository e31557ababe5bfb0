/*
 * Covers the screen measurement and the meeting of a running instance with a second start.
 * detectScreens tries up to three sources and leaves position, size and scale in appState; a
 * screen change event runs it again before the overlay geometry is updated. The running instance
 * listens on a socket named after the instance lock. A second start asks over it for the window
 * through restoreOrRestartRunningInstance, and may end and replace an instance that does not
 * answer.
 */
#include "ui/Gui.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "core/AppState.h"
#include "core/Cfg.h"
#include "core/Files.h"
#include "core/Log.h"
#include "core/Util.h"
#include "locale/BoxTexts.h"
#include "locale/Locale.h"
#include "overlay/OSD.h"
#include "platform/InstanceHandover.h"
#include "platform/InstanceLock.h"
#include "platform/Screen.h"
#include "platform/X11Errors.h"
#include "profiles/Config.h"
#include "profiles/ConfigIO.h"
#include "ui/MainWindow.h"
#include "ui/MessageBox.h"
#include "ui/Tray.h"
#include "ui/UiHelpers.h"

namespace {

struct MeasuredScreen {
    int index = 0;
    int x = 0, y = 0;
    int width = 0, height = 0;
    float scale = 1.0f;
};

// On failure the output may be partly filled: without a video mode the index and position are set
// but the size is still 0. measureWithFltk then uses the index to pick its screen.
bool measureWithGlfw(MeasuredScreen& out) {
    if (!glfwInit()) return false;
    X11Errors::watchConnection(glfwGetX11Display());
    GLFWmonitor* primary = glfwGetPrimaryMonitor();
    if (!primary) return false;
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    for (int i = 0; i < count; ++i)
        if (monitors[i] == primary) out.index = i;
    glfwGetMonitorPos(primary, &out.x, &out.y);
    const GLFWvidmode* mode = glfwGetVideoMode(primary);
    if (!mode) return false;
    out.width = mode->width;
    out.height = mode->height;
    float sx = 1.0f, sy = 1.0f;
    glfwGetMonitorContentScale(primary, &sx, &sy);
    // One scale serves both directions, and the horizontal one is taken; the vertical one is only
    // logged.
    out.scale = sx;
    logPrintf("INFO: Primary Screen Scale: X: %.3f Y: %.3f\n", sx, sy);
    return true;
}

// Logs each screen and takes the one whose number equals out.index. If none matches, the size
// stays 0 and the range check in detectScreens replaces it.
void measureWithFltk(MeasuredScreen& out) {
    for (int i = 0; i < Fl::screen_count(); ++i) {
        int x, y, w, h;
        Fl::screen_xywh(x, y, w, h, i);
        logPrintf("INFO: Screen id: %d:  X: %d Y: %d  Resolution: %ux%u:  Scaling: %.2f\n", i, x, y,
                  static_cast<unsigned>(w), static_cast<unsigned>(h), 1.0);
        if (i == out.index) {
            out.x = x;
            out.y = y;
            out.width = w;
            out.height = h;
            out.scale = 1.0f;
        }
    }
}

// -1 means closed; startHandoverListener and stopHandoverListener rely on it to ignore a repeated
// call.
int handoverListenFd = -1;

void restoreMainWindow() {
    Fl_Window* main = MainWindow::window();
    if (!main) return;
    logPrintf("INFO: Restore VORKA Window\n");
    restoreFromTray();
}

void onHandoverConnection(FL_SOCKET fd, void*) {
    if (handoverServe(fd)) restoreMainWindow();
}

// Gives MainWindow::close the signature that postToMainThread takes.
void closeMainWindowHandler(void*) { MainWindow::close(); }

// Time a hung instance gets to save and end after SIGTERM.
constexpr int kCloseGraceMs = 10000;

// The texts of the language the configuration names (built-in ones only:
// nothing of the running instance's is loaded here).
void applyConfiguredLanguage() {
    // English goes in first, so a missing or unreadable configuration still leaves texts for the
    // question.
    Locale::applyBuiltinEnglish();
    const std::string path = baseDir + "/Profiles/VORKA.cfg";
    CfgSections file;
    if (!isRegularFile(path) || !CfgText::parseFile(file, path, kMaxCfgFileBytes)) return;
    const cfgio::Section& s = cfgio::section(file, "Settings");
    int32_t language = 0;
    std::string name;
    cfgio::readInt(s, "language", language, -1, 1);
    cfgio::readText(s, "language_name", name);
    if (name.empty() && language == 1) Locale::applyBuiltinRussian();
}

// Asks the user of a second start before a hung instance is ended. Without
// windows nobody can be asked: true.
bool userAgreesToReplace() {
    ScreenInfo screen;
    if (appState.noGui || !queryPrimaryScreen(screen)) return true;
    // The display is opened explicitly and tested, since the question is asked with the toolkit's
    // windows.
    fl_open_display();
    if (!fl_display) return true;
    appState.screenWidth = static_cast<uint32_t>(screen.width);
    appState.screenHeight = static_cast<uint32_t>(screen.height);
    applyConfiguredLanguage();
    const TextTable& words = Locale::text(Locale::SecMainWindow);
    const std::string question = Locale::text(Locale::SecMainWindowHints).at(60);
    centerMessageBox();
    // Answer 0 is the first button, text 63; any other result leaves the hung instance running.
    return askChoice(question.c_str(), words.at(63).c_str(), words.at(64).c_str()) == 0;
}

}  // namespace

// Tries GLFW, then the toolkit if its display is open, then the X server. Whatever the source, the
// values reach appState through the same lines at the end, so a size outside 1 to 16384 is
// replaced before anything reads it.
void detectScreens() {
    MeasuredScreen s;
    bool measured = measureWithGlfw(s);
    if (!measured && fl_display) {
        measureWithFltk(s);
        measured = true;
    }
    if (!measured) {
        ScreenInfo info;
        if (queryPrimaryScreen(info)) {
            s = {0, info.x, info.y, info.width, info.height, info.scale};
            measured = true;
        }
    }
    if (!measured) {
        // No display: no screen to be wrong about.
        logPrintf("INFO: No screen to measure: using 1280x720\n");
        s.width = 1280;
        s.height = 720;
        s.scale = 1.0f;
    } else if (s.width < 1 || s.width > 16384 || s.height < 1 || s.height > 16384) {
        const std::string text = Locale::boxFill(Locale::boxText(Locale::Box::ScreenInvalid),
                                                 {std::to_string(s.width), std::to_string(s.height)});
        Util::errorMessage(text.c_str(), Locale::boxText(Locale::Box::ErrorTitle));
        s.width = 1280;
        s.height = 720;
        s.scale = 1.0f;
    }
    appState.primaryScreenX = s.x;
    appState.primaryScreenY = s.y;
    appState.screenWidth = static_cast<uint32_t>(s.width);
    appState.screenHeight = static_cast<uint32_t>(s.height);
    // Called after the width and height are stored in appState, so that the overlay takes the new
    // size.
    OSD::takeScreenSize();
    appState.screenScale = s.scale;
    logPrintf("INFO: Primary Screen id: %d:  X: %d Y: %d  Resolution: %ux%u:  Scaling: %.2f\n", s.index, s.x, s.y,
              static_cast<unsigned>(s.width), static_cast<unsigned>(s.height), static_cast<double>(s.scale));
}

int onScreenConfigurationChanged(int event) {
    // Returning 0 leaves other events to the toolkit's remaining handlers; 1 marks this one as
    // handled.
    if (event != FL_SCREEN_CONFIGURATION_CHANGED) return 0;
    logPrintf("INFO: Screen Configuration Changed\n");
    detectScreens();
    OSD::updateGeometry();
    return 1;
}

void requestMainWindowClose() { postToMainThread(closeMainWindowHandler, nullptr); }

void startHandoverListener() {
    if (handoverListenFd >= 0) return;
    // A failed listen leaves -1, so nothing is added to the event loop and a later call tries
    // again.
    handoverListenFd = handoverListen(handoverSocketPath(instanceLockPath(tempDir)));
    if (handoverListenFd >= 0) Fl::add_fd(handoverListenFd, FL_READ, onHandoverConnection);
}

void stopHandoverListener() {
    if (handoverListenFd < 0) return;
    // Taken out of the event loop before it is closed; otherwise the loop would go on polling a
    // number the system may hand out again.
    Fl::remove_fd(handoverListenFd);
    handoverClose(handoverListenFd, handoverSocketPath(instanceLockPath(tempDir)));
    handoverListenFd = -1;
}

bool restoreOrRestartRunningInstance() {
    const std::string socketPath = handoverSocketPath(instanceLockPath(tempDir));
    PeerProcess peer;
    // Only a hung instance goes on past this switch. It waits up to 2000 ms for an answer, and the
    // peer it fills is the process that may be ended below.
    switch (handoverRequestRestore(socketPath, 2000, peer)) {
    case HandoverResult::Restored: logPrintf("INFO: Restore VORKA Window\n"); return true;
    case HandoverResult::NoInstance: return false;
    case HandoverResult::Hung: break;
    }
    // A process that is not this program is not asked about and not ended.
    if (!peer.isOwnProgram()) return false;
    const int peerPid = static_cast<int>(peer.pid());
    logPrintf("INFO: VORKA is hung: %d\n", peerPid);
    if (!userAgreesToReplace()) {
        logPrintf("INFO: VORKA is hung: left running\n");
        return false;
    }
    // It may have come back while the question was open.
    PeerProcess again;
    if (handoverRequestRestore(socketPath, 500, again) == HandoverResult::Restored) {
        logPrintf("INFO: Restore VORKA Window\n");
        return true;
    }
    logPrintf("INFO: VORKA is hung: asking it to close\n");
    switch (endProcess(peer, kCloseGraceMs)) {
    // If the old process could not be ended, no new one is started beside it.
    case EndResult::Failed: return false;
    case EndResult::Closed: logPrintf("INFO: VORKA closed\n"); break;
    case EndResult::Killed: logPrintf("WARNING: VORKA did not close, killed: %d\n", peerPid); break;
    }
    logPrintf("INFO: Restart VORKA\n");
    // The new instance is a process of its own, so this one still returns false.
    if (restartOwnProgram({"--updating"})) logPrintf("INFO: Restart VORKA Command Running\n");
    return false;
}
