#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include "core/Lock.h"

// Guards the output type, window mode, renderer, the overlay window and the
// texture size (rank LockRank::Osd). The worker composes the frame from
// its copy of the indicator set; the draw callbacks output it under osdMutex
// alone.
extern Mutex<LockRank::Osd> osdMutex;

// The functions below act on the output controller app/ made and installed
// (overlay/OutputController.h).
struct Settings;
namespace settingsdoor {
class Watch;
}

namespace OSD {

enum OutputType : int32_t { OutputNone = -1, OutputRtss = 0, OutputWindow = 1 };
enum WindowMode : int32_t { WindowOverlay = 0, WindowNormal = 1 };
enum Renderer : uint32_t { RendererOpenGL = 0, RendererD3D11 = 1 };

// Hold marks: hotkeys (main thread) and the worker set them, the page reads
// them.
extern std::atomic<bool> hideOsdHold;
extern std::atomic<bool> showVehInfoHold;

// The size the own window's frames are painted at and the device's largest
// texture side: the output controller's texture-size rule sets it, the
// window's frames take the window's size into it. osdMutex.
struct TextureSize {
    uint32_t width = 256, height = 256;
    uint32_t max = 4096;
};

// Switches the output (-1 none, 0 RTSS, 1 own window, any other value none);
// returns the type now in force. Main thread, takes osdMutex.
int32_t select(int32_t type);
// Values above 1 are ignored; returns the renderer in force.
uint32_t setRenderer(uint32_t renderer);
// Stores any value; returns the mode in force.
int32_t setWindowMode(int32_t mode);
// The output section's owner: a committed output type, window mode or
// renderer is switched to, and what took effect is committed back.
void watchSettings(settingsdoor::Watch& watch);
// Publishes the frame the output in force shows (none for no output, nor
// for a window not made yet or left blank without values); the compose reads
// the calling thread's indicator set, and the caller holds no lock. True
// when a frame whose page changed was published.
bool publishDue();
// The output in force shows the latest frame of its wording once; it reads
// no indicator set.
void output();
// publishDue, then output, on the calling thread (tests).
void draw();
// The worker's end of a cycle, after publishDue (`published`: its result)
// with the set let go: when the page changed (or VR takes the frame), the
// output thread outputs the frame (this thread does while no output thread
// runs, also for a paint asked for meanwhile). An unchanged frame wakes
// nothing.
void frameDue(bool published);
// The latest frame is output once more without a new one: the window was
// exposed, resized or shown, a font or an output changed. Any thread; takes
// only the output thread's wake lock.
void askRepaint();
// The output thread: outputs each frame frameDue hands it and each paint
// asked for; between them it looks after the RTSS text. Main thread.
void startOutputThread();
void stopOutputThread();
// Frames handed to the output thread, its runs of the output (each
// counted once it returned), the own window's paints, and whether the
// thread has done all it was handed or asked.
struct OutputCounts {
    uint64_t handed = 0, runs = 0, painted = 0;
    bool idle = true;
};
OutputCounts outputCounts();
int32_t getType();
int32_t getWindowMode();
uint32_t getRenderer();
// Texture-size rule; the window's geometry is applied again.
void updateTextureSize();
void requestWindowState();
// Main-thread upkeep of the own window; reads the main thread's indicator set.
// With VR mode on it also follows the VR runtime: while one runs the overlay
// is the own window in "Windowed" mode feeding VR; otherwise it is the output
// and window mode in the settings.
void update();
// Whether the overlay feeds VR now (VR mode on and a runtime running).
bool vrInUse();
// Releases the RTSS slot and tears the own window down; false when no window
// had been created. Logs "INFO: OSD: Shutdown complete" after a window.
bool shutdown();
// False only while the own window is the output and no window exists.
bool isReady();
// The position formulas' "sw" and "sh" := the primary screen's size. Main
// thread.
void takeScreenSize();
// Refreshes the texture size and the formulas' screen size and asks the next
// compose to place the groups by their formulas. Main thread; holds nothing.
void updateGeometry();
// The status line's and vehicle page's places in overlay pixels: their
// position formulas over the screen size, truncated toward zero. Computed
// layout, the compose's own: the page carries it, the settings record never
// does. Worked out again only when a formula or the screen size changed, so
// a steady frame allocates nothing. The calling thread's.
struct ItemPlaces {
    int32_t statusX = 0, statusY = 0;
    int32_t vehicleX = 0, vehicleY = 0;
};
const ItemPlaces& itemPlaces(const Settings& options);
// Turns every group's position formulas into pixels, with the screen size
// for "sw" and "sh", when updateGeometry asked for it since the last time.
// The compose calls it, on the calling thread's indicator set.
void placeGroupsIfDue();
// Makes `name` the overlay font ("Default", "Fonts/<stem>" or an installed
// font's name); returns the name to store in the settings.
std::string setFontName(const std::string& name);

// The own window (main thread unless said otherwise).
void applyWindowState();
void moveWindow(int x, int y);
void showWindow();
void setTopmost(bool on);
void hideWindow();
unsigned long getWindowHandle();               // any thread; 0 without a window
void getWindowSize(int& width, int& height);  // any thread; untouched without a window
// A screen point in the window's coordinates (input's cursor); left as it is
// while there is no window. Any thread.
void screenToOverlay(float& x, float& y);

// Scaled value truncated toward zero for "%u" page fields: NaN and negative
// values give 0, values past the range the largest one.
uint32_t pageUnsigned(float value, float factor);

}  // namespace OSD
