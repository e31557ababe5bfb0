#pragma once
// The output controller: which output the frames go to, its settings (type,
// window mode, renderer), the own window's upkeep, the VR runtime followed,
// and the output thread. app/ makes one at start-up, owns it and installs it
// for the OSD functions (overlay/OSD.h); switching outputs makes another
// Output object.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/Lock.h"
#include "overlay/OSD.h"
#include "overlay/Output.h"

namespace OSD {

class OSDBase;
class WindowOutput;

class OutputController {
public:
    OutputController();
    // Stops the output thread and closes the output in force.
    ~OutputController();
    OutputController(const OutputController&) = delete;
    OutputController& operator=(const OutputController&) = delete;

    // As the OSD functions of the same names describe.
    int32_t select(int32_t type);
    uint32_t setRenderer(uint32_t renderer);
    int32_t setWindowMode(int32_t mode);
    int32_t type();
    int32_t windowMode();
    uint32_t renderer();
    bool publishDue();
    void output();
    void frameDue(bool published);
    void askRepaint();
    void startOutputThread();
    void stopOutputThread();
    OutputCounts counts();
    void updateTextureSize();
    void requestWindowState();
    // The texture size in force, and whether the window's geometry is still
    // to be applied.
    TextureSize textureSize();
    bool geometryDirty() const { return geometryDirty_.load(); }
    // The device's largest texture side; the size rule keeps within it.
    void limitTextureSize(uint32_t max);
    // As OSD::setFontName. Main thread.
    std::string setFontName(const std::string& name);
    void update();
    bool vrInUse() const { return vrArranged_.load(); }
    bool shutdown();
    bool isReady();
    bool createWindow();
    void applyWindowState();
    void moveWindow(int x, int y);
    void showWindow();
    void setTopmost(bool on);
    void hideWindow();
    unsigned long windowHandle() const { return windowHandle_.load(); }
    // The own window; null while there is none. osdMutex held, or the main
    // thread.
    OSDBase* ownWindow() const;
    void windowSize(int& width, int& height);

private:
    // Puts `next` in force; the one it replaces is closed unless
    // `closePrevious` is false (the window's output that VR goes in front
    // of). osdMutex held.
    void use(std::shared_ptr<Output> next, bool closePrevious = true);
    // Puts the VR output in front of the window's output, or takes it away:
    // VR is let go. osdMutex not held.
    void routeToVr(bool on);
    std::shared_ptr<Output> current();
    void outputLoop();
    void applyTextureSizeRule();
    // Stores a choice of the own window's; the window is made again when it is the output.
    template <class T>
    T setWindowChoice(T& field, T value);
    bool displayPresent();
    int32_t wantedWindowMode();
    void followVrRuntime();
    bool shutdownLocked();

    // Guarded by osdMutex.
    TextureSize texture_;
    int32_t type_ = OutputNone;
    int32_t windowMode_ = WindowOverlay;
    uint32_t renderer_ = RendererOpenGL;
    // The own window's output while the window runs (osdMutex); in force
    // itself or behind the VR output.
    std::shared_ptr<WindowOutput> windowOutput_;
    // The output in force; its own leaf lock, so the output thread takes it
    // without osdMutex.
    Mutex<LockRank::OverlayOutput> outputLock_;
    std::shared_ptr<Output> output_;
    // type_ as the worker reads it without waiting for a paint.
    std::atomic<int32_t> typeInForce_{OutputNone};

    // The own window's renderer runs.
    std::atomic<bool> created_{false};
    // The window's geometry is to be applied again.
    std::atomic<bool> geometryDirty_{false};
    std::atomic<bool> windowShown_{false};
    std::atomic<bool> topmostShown_{false};
    std::atomic<unsigned long> windowHandle_{0};  // read by input polling
    // Main thread: a window that failed to start is tried again after a
    // growing pause; the game window the overlay was last raised over.
    double nextStartAttempt_ = 0.0;
    double startBackoff_ = 0.0;
    unsigned long raisedOver_ = 0;
    // Without a display the own window cannot exist; said once.
    Mutex<LockRank::DisplayOnce> displayOnce_;
    int displayState_ = 0;  // 0 unknown, 1 present, -1 missing
    // VR mode takes the own window in "Windowed" mode, but only while a VR
    // runtime runs.
    std::atomic<bool> vrArranged_{false};
    bool vrRuntimeSeen_ = false;
    double nextVrRuntimeCheck_ = 0.0;

    // The output thread. wake_ is a leaf lock over the counts and flags below.
    std::thread thread_;
    Mutex<LockRank::OutputWake> wake_;
    std::condition_variable_any woken_;
    uint64_t framesHanded_ = 0;
    uint64_t framesTaken_ = 0;
    uint64_t runs_ = 0;
    bool busy_ = false;
    bool repaintAsked_ = false;
    bool running_ = false;
};

// The controller the OSD functions act on; app/ installs the one it owns
// (null takes it away).
void installOutputs(OutputController* controller);
OutputController& outputs();

}  // namespace OSD
