#pragma once
// Drawing of the own overlay window: the OpenGL renderer, its fonts and the
// pages. Everything here runs with osdMutex held; a frame paints the latest
// published page, and feeds VR, without holding the indicator set. The objects
// belong to the running renderer.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "overlay/FontRenderer.h"
#include "overlay/Output.h"
#include "overlay/vecgfx/VectorGfx.h"

namespace OSD {

class OSDBase;

// Whether the own window's renderer runs.
extern std::atomic<bool> created;

extern vg::VectorContext* vectorContext;
extern std::unique_ptr<fons::FontRenderer> textRenderer;
// Vector-engine font ids by name ("Default", "Main").
extern std::unordered_map<std::string, int> fontIds;
// The font the text renderer draws with ("Default" for the stored one).
extern std::string loadedFontName;

// Deletes the text renderer's atlas context and device objects, then the
// renderer itself.
void releaseTextRenderer();

struct Page;

// The own window as an output, one class a renderer: the window (its place,
// size and mode) and the renderer's objects (its device, the VR targets) are
// its members. A frame paints a published page and presents it; osdMutex is
// taken inside.
class WindowOutput : public Output {
public:
    // Takes the window the renderer starts on.
    explicit WindowOutput(std::unique_ptr<OSDBase> window);
    ~WindowOutput() override;
    // The window; null once closed. osdMutex held (or the main thread).
    OSDBase* window() const { return window_.get(); }
    Wording wording() const override { return Wording::Live; }
    // Starts the renderer on `window`; false (logged) when it did not start
    // whole. Main thread, osdMutex held.
    virtual bool start() = 0;
    // Stops the renderer; whatever a start made is released, also after a
    // start that failed half way. osdMutex held.
    virtual void stop() = 0;
    // Paints the page into the window; while `feedVr` (read with osdMutex
    // held) is set the picture goes to the VR overlay too.
    virtual void paint(const Page& page, const std::atomic<bool>* feedVr) = 0;
    void present(const Page& page) override { paint(page, nullptr); }
    // Stops the renderer and closes the window; once (osdMutex held).
    void close() override;
    // Binds (or lets go of) the renderer's context on the calling thread,
    // where it has one; with `wait` it tries for about two seconds.
    virtual bool makeCurrent(bool bind, bool wait) { return true; }

protected:
    std::unique_ptr<OSDBase> window_;

private:
    bool closed_ = false;
};

class OpenGLWindowOutput final : public WindowOutput {
public:
    using WindowOutput::WindowOutput;
    bool start() override;
    bool makeCurrent(bool bind, bool wait) override;
    void stop() override;
    void paint(const Page& page, const std::atomic<bool>* feedVr) override;

private:
    bool vrTargetReady(int width, int height);
    void releaseVrTarget();
    // The quad that copies the VR picture into the window.
    uint32_t quadProgram_ = 0;
    int32_t quadSampler_ = -1;
    uint32_t quadVertexArray_ = 0;
    // The VR target: a texture with a stencil buffer for the vector fills.
    uint32_t vrTexture_ = 0;
    uint32_t vrStencil_ = 0;
    uint32_t vrFramebuffer_ = 0;
    int vrWidth_ = 0, vrHeight_ = 0;
};

// Direct3D 11 renderer on the software stand-in.
class D3D11WindowOutput final : public WindowOutput {
public:
    explicit D3D11WindowOutput(std::unique_ptr<OSDBase> window);
    ~D3D11WindowOutput() override;
    bool start() override;
    void stop() override;
    void paint(const Page& page, const std::atomic<bool>* feedVr) override;
    // The last frame presented (0xAARRGGBB, premultiplied); null without a
    // swap chain.
    const std::vector<uint32_t>* presentedImage() const;

private:
    struct Objects;
    // Guards the device between a start and a frame.
    bool lockRender(bool acquire, bool wait);
    // (Re)creates the VR render and shared textures; false (logged) on failure.
    bool createVrTextures(int width, int height);
    bool vrTexturesReady(int width, int height);
    void releaseVrTextures();
    std::unique_ptr<Objects> d_;
    std::atomic<uint8_t> renderBusy_{0};
};

// VR as an output: the window output's picture, fed to the VR overlay every
// frame. Closing it lets VR go; the window stays with its own output. When
// the window goes while VR is the output, VR stays connected (it is put in
// force without closing) and the next window's VR output feeds it.
class VrOutput final : public Output {
public:
    explicit VrOutput(std::shared_ptr<WindowOutput> window) : window_(std::move(window)) {}
    Wording wording() const override { return Wording::Live; }
    void present(const Page& page) override { window_->paint(page, &feeding_); }
    // osdMutex held.
    void close() override;
    const std::shared_ptr<WindowOutput>& window() const { return window_; }

private:
    std::shared_ptr<WindowOutput> window_;
    std::atomic<bool> feeding_{true};
};

// Fonts: loads `name` (a font beside the program or an installed one) or
// falls back to the stored default for drawing. setFontName returns the name
// to keep in the settings: the one asked for, also when drawing falls back.
void loadFonts(const std::string& name);
std::string setFontName(const std::string& name);

// Publishes the page the window shows this frame and returns it (valid until
// the second publish after); null while the pages are not due (no values
// yet, the overlay off or hidden). For callers that compose and paint on one
// thread.
const Page* composeFrame();
// Between clearing and presenting a frame: paints the frame's page, if any;
// the measured sizes reach the groups with the next compose. Without an
// argument it composes the page itself (callers that compose and paint on
// one thread).
void renderFrame(const Page* page);
void renderFrame();
// The window's frames: paints the page, if any; the measured sizes reach the
// groups with the next compose. Never holds the indicator set. Each call
// counts in windowPaints.
void paintFrame(const Page* page);
extern std::atomic<uint64_t> windowPaints;
// Compares the frame with the one of the previous call by a hash of its
// page (the settings it took included), surface size and clear colour:
// false when nothing on it changed and the atlas needs no upload. `force`
// makes it true. A null page is the latest published one, not shown.
// Without a page argument it composes the page itself.
bool frameChanged(const Page* page, bool force);
bool frameChanged(bool force);
bool frameChangedOf(const Page& frame, bool force);
// Paints a page and hands its groups' measured sizes back.
void paintPage(const Page& page);
// paintPage (tests and benchmarks).
void renderPages(const Page& page);
void renderPages();  // composes the page itself
// A hash of what painting `page` draws: the page's own hash and the
// painter's state it reads (the font).
uint64_t pageSignature(uint64_t seed, const Page& page);
}  // namespace OSD
namespace Groups {
struct Group;
}
namespace OSD {
// A group's box colour as the window draws it (0xAARRGGBB), worked out from
// the settings and its indicators' colours when the page is composed;
// the indicator set held.
uint32_t boxColor(size_t groupIndex, const Groups::Group& g);

// Row state of the group being drawn.
struct RowState {
    float x = 0, y = 0;  // the group's origin
    float penX = 0, penY = 0, columnX = 0;
    uint32_t rowCounter = 0;
    float fontSize = 0, unitsFontSize = 0;
    float lineHeight = 0, cw = 0, rowHeight = 0;
    float unitsGap = 0, unitsColumnWidth = 0;
    float w = 0, h = 0;
    int32_t valueGap = 0;
    uint32_t columns = 1;
    int32_t columnGap = 1;
    bool showUnits = true;
    uint32_t nameColor = 0, valueColor = 0, unitsColor = 0;
};
struct Row;
// Draws one composed row and advances the row state.
void drawRow(const Row& row, RowState& rs);
// A row's colours as drawn (0xAARRGGBB; 0, fully transparent, for a part in
// its blink-off phase).
void rowColors(const Row& row, uint32_t& name, uint32_t& value, uint32_t& units);

}  // namespace OSD
