#pragma once
// The chart window: a window of its own outside the main toolkit, drawn with
// Dear ImGui by a render thread while it is shown. Every window-system call
// runs on the main thread (the static calls below, from the main-thread
// queue or from shutdown); the render thread only draws frames, with no
// call into the windowing library but its context and swap calls.
//
// Locks: plotMutex, then the main-thread queue's mutex or
// the live columns' lock. The render thread holds plotMutex alone while it
// draws: the chart record (plot/ChartRecord.h) and the window's
// fields are under plotMutex, the live data is a copy of the chart's own.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Lock.h"
#include "plot/ChartRecord.h"
#include "plot/LogData.h"
#include "plot/PlotSeries.h"
#include "plot/RecentLogs.h"

struct GLFWwindow;
struct ImGuiContext;

// Guards every field of the plot window but `running` and the thread list,
// and the chart record (chartRecord()), which the configuration
// reader and writer take it for.
extern Mutex<LockRank::Plot> plotMutex;

class PlotWindow {
public:
    // Main thread. init creates the window once (later calls only focus a
    // shown window); false when it cannot be created.
    static bool init();
    static void show();
    static void hide();
    static void setTitle();
    static void setTheme();
    // Application shutdown, without plotMutex: stops the render thread,
    // destroys the window and drops an unsaved working layout.
    static void shutdown();
    static bool created();
    // Any thread: asks the render thread for a few frames. Window events,
    // theme changes and the file chooser call it; between such requests and
    // data changes the render thread draws nothing.
    static void requestFrames();
    // Main thread: the overlay groups' names, one node of the Data list
    // each for the live data's columns of its indicators; none keeps the
    // built-in name for one node.
    static void setLiveGroupNames(const std::vector<std::string>& names);
    static std::vector<std::string> liveGroupNames();
    // Main thread, from the window's focus event: fetches the clipboard's
    // text for the window's paste.
    static void focusChanged(bool focused);
    // Main thread: the toolkit's answer to that request.
    static void pasted(const char* text, int length);

    // Seam for the file chooser: `post` hands a call to the main thread (the
    // toolkit's awake queue; null restores it), where plotPorts.chooseCsvLog
    // runs the chooser.
    using PostFn = void (*)(void (*fn)(void*), void* data);
    static void setFilePickPost(PostFn post);

    int displayWidth = 0;
    int displayHeight = 0;
    int framePeriodMs = 0;
    int renderer = 0;
    std::atomic<bool> running{false};
    bool shown = false;
    bool profileModified = false;
    bool screenshotRequested = false;
    bool applyProfile = false;
    bool titleDirty = false;
    bool dataChanged = false;
    float toastSeconds = 0.0f;
    std::string toastText;
    float captureRect[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    std::string title = "Plot";
    std::vector<std::string> liveGroups;
    std::vector<LogData> logs;
    PlotProfile* currentProfile = nullptr;
    ImGuiContext* imguiContext = nullptr;
    GLFWwindow* window = nullptr;

    // Render thread, plotMutex held.
    void drawFrame(Held<LockRank::Plot> held);
    void drawPlot();
    void takeScreenshot(int x, int y, int width, int height);
    // Render thread, no lock held: reads the CSV file the load dialog asked
    // for; the next frame takes the result.
    void readRequestedCsv();
    // Render thread, plotMutex held: takes the live rows added since the last
    // call and tells whether a frame is due now (input, new data, an
    // animation in progress).
    bool frameDue(Held<LockRank::Plot> held);

private:
    friend struct PlotWindowTest;
    struct RenderThread {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    static void renderLoop(uint32_t generation, std::shared_ptr<std::atomic<bool>> done);
    static void reapThreads(bool wait);
    // Main thread, plotMutex held: frees the window, its GL objects and the
    // GUI context; logs, layouts and series stay.
    void releaseWindow(Held<LockRank::Plot> held);
    // Main thread, plotMutex held: makes the window and its GUI context.
    bool makeWindow(Held<LockRank::Plot> held);
    // Render thread: waits for a frame request, at most `ms`.
    void waitForRequest(int ms);
    void applyWorkingProfile();
    void resetSeries();
    void drawMenuBar();
    void drawProfilesMenu();
    void drawDataMenu();
    void drawPopups();
    void drawToast();
    void drawDataTree();
    void drawSettings();
    void drawChart();
    void applyThemeColors(int theme);
    void setThemeFromMenu(int theme);
    void startFilePick();
    // Brings the copy of the live columns up to the benchmark log's.
    void copyLiveColumns();
    static void pickOnMainThread(void*);
    // Render thread: hands the main thread what a frame asked of the window
    // (pointer shape, copied text); main thread: does it.
    void askMainThread();
    static void mainThreadStep(void*);
    // The GUI's clipboard calls, in a frame on the render thread.
    static const char* clipboardText(void*);
    static void setClipboardText(void*, const char* text);
    PlotSources sources() const;
    std::string vehicleName() const;

    std::atomic<uint32_t> generation_{0};
    // Frames still to draw after the last request; the render thread waits
    // on wakeCv_ while it is 0 and nothing animates.
    std::atomic<int> pendingFrames_{0};
    Mutex<LockRank::PlotWake> wakeMutex_;
    std::condition_variable_any wakeCv_;
    // What the last frame saw of the program's data; a change asks for frames.
    struct DataStamp {
        bool benchmark = false;
        bool logging = false;
        bool vehicle = false;
        bool csvDone = false;
        bool picking = false;
        size_t liveColumns = 0;
        size_t liveRows = 0;
        size_t profiles = 0;
        size_t vehicleName = 0;
        bool operator==(const DataStamp&) const = default;
    };
    DataStamp stamp_;
    // The last frame left something moving (notice, fading dim, a drag).
    bool animating_ = false;
    bool textInput_ = false;
    // The working layout was prepared by an earlier creation of the window.
    bool prepared_ = false;
    std::vector<RenderThread> threads_;  // main thread only

    // Frame state kept between frames.
    bool seenRussian_ = false;
    bool seenModified_ = false;
    bool seenBenchmark_ = false;
    bool seenLogging_ = false;
    int seenLiveColumns_ = -1;
    // The chart's copy of the live columns: the worker appends to its own.
    std::vector<LogColumn> liveColumns_;
    uint64_t liveGeneration_ = 0;
    double lastFrameTime_ = 0.0;

    // Plot area.
    int lockCond_[2] = {0, 0};
    bool contextMenuRequest_ = false;
    int selectedLog_ = 0;
    bool valueListRequest_ = false;
    bool valueListChosen_ = false;
    int valueSource_ = 0;
    int valueColumn_ = 0;
    std::string valueColumnName_;
    PlotSeriesSet series_;
    // Bumped by every series reset; a drag begun before one is dropped.
    uint32_t dataGeneration_ = 0;
    uint32_t dragGeneration_ = 0;

    // Profiles menu.
    bool createRequest_ = false;
    bool deleteRequest_ = false;
    bool disableRequest_ = false;
    // What the min and max fields showed in the last frame, per axis.
    float shownLimits_[2][2] = {};
    bool saveRequest_ = false;
    bool openConfirm_ = false;
    int confirmAnswer_ = -1;
    std::string confirmText_;
    char saveName_[64] = "NewProfile";

    // Clipboard: text a frame copied, for the main thread to publish, and
    // the clipboard's text as the main thread last fetched it.
    std::string clipboardOut_;
    bool clipboardPending_ = false;
    std::string clipboardIn_;
    std::atomic<bool> stepPosted_{false};

    // Data menu and load dialog.
    std::string pendingPath_;
    std::string pendingName_;
    std::atomic<bool> picking_{false};
    bool customName_ = false;
    char customNameBuf_[256] = {};
    bool loadRequest_ = false;
    bool loadFailed_ = false;
    std::string loadError_;
    // A file being read between frames: from "OK" until a frame takes it.
    struct CsvRead {
        bool active = false;
        bool started = false;
        bool done = false;
        bool ok = false;
        std::string path;
        std::string name;
        LogData data;
        std::string error;
    };
    CsvRead csvRead_;
    bool closeLoadPopup_ = false;
    RecentLogs recent_;
    std::string screenshotFolder_;
};

extern PlotWindow plotWindow;
