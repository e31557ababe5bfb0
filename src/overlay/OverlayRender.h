#pragma once
// Drawing of the own overlay window: the renderers, their painter with its
// fonts, and the pages. Everything here runs with osdMutex held; a frame
// paints the latest published page, and feeds VR, without holding the
// indicator set. The objects belong to the window output in force.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "overlay/FontRenderer.h"
#include "overlay/OSDWindow.h"
#include "overlay/Output.h"
#include "overlay/vecgfx/VectorGfx.h"

namespace OSD {

class OSDBase;
struct GroupLook;
struct Page;
struct PageItem;
struct RowState;

// The painter of the own window: the renderer's vector context and text
// renderer, the fonts, the surface and what a frame keeps while it is
// painted. One a window output; the output's start makes the renderer's
// objects and its stop lets them go. osdMutex held (or the one thread that
// paints).
class Painter {
public:
    Painter() = default;
    // Frees the text renderer's atlas; the device objects are the renderer's.
    ~Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    vg::VectorContext* vectorContext = nullptr;
    std::unique_ptr<fons::FontRenderer> textRenderer;
    // Vector-engine font ids by name ("Default", "Main").
    std::unordered_map<std::string, int> fontIds;
    // The font the text renderer draws with ("Default" for the stored one).
    std::string loadedFontName = "Default";
    // The surface a frame is painted on; the renderer sets it from the window.
    uint32_t surfaceWidth = 256, surfaceHeight = 256;
    // The device's largest texture side.
    uint32_t maxTextureSize = 4096;
    // The areas the last frame drew on.
    DrawnAreas drawnAreas;

    // Loads `name` (a font beside the program or an installed one) or falls
    // back to the stored default, and publishes it for the compose's text
    // metrics.
    void loadFonts(const std::string& name);
    // Deletes the text renderer's atlas context and device objects, then the
    // renderer itself.
    void releaseTextRenderer();
    // Compares the frame with the one of the previous call by a hash of its
    // page (and the font it is drawn in), surface size and clear colour:
    // false when nothing on it changed and the atlas needs no upload.
    // `force` makes it true.
    bool frameChanged(const Page& frame, bool force);
    // Paints the page (null: nothing) into the bound target, its areas into
    // drawnAreas. Each call counts in windowPaints.
    void paint(const Page* page);

private:
    fons::FontRenderer* text() const;
    void loadDefault();
    bool newAtlas(fons::FontRenderer& r);
    void setSize(float size);
    float lineHeightNow() const;
    float put(float x, float y, const char* s, uint32_t argb, int align, float need,
              float clipX0 = -fons::FontRenderer::kNoClip, float clipX1 = fons::FontRenderer::kNoClip);
    float advance(const char* s) const;
    void ensureRenderState();
    void setOutline(fons::FontRenderer& r, bool halo, float tone);
    void useHalo(bool on, float tone);
    void useLookFor(uint32_t argb, float need);
    bool boxCarries(uint32_t box, uint32_t argb, float need);
    uint32_t paletteColor(uint32_t index) const;
    void paintPage(const Page& page);
    void drawBox(const GroupLook& g);
    RowState drawGroup(const Page& page, const PageItem& item);
    void drawStatusLine(const Page& page, const PageItem& item);
    struct BenchAnchor;
    struct Pen;
    void drawBenchmarkPage(const Page& page, const PageItem& item, const BenchAnchor& a);
    void drawVehiclePage(const Page& page, const PageItem& item);

    // The bytes of a loaded font file, shared with the compose's metrics.
    std::shared_ptr<const std::vector<uint8_t>> fontBytes_;
    // Per frame.
    const Page* painted_ = nullptr;
    bool renderStateApplied_ = false;
    struct Backdrop {
        bool box = false;
        uint32_t color = 0;
    } backdrop_;
    // Whether a box carries a text colour, for the last few asked.
    struct Carried {
        uint32_t box, argb;
        float need;
        bool carries;
    };
    Carried carried_[8] = {};
    size_t carriedCount_ = 0, carriedNext_ = 0;
    // The signature of the frame last shown.
    uint64_t shown_ = 0;
};

extern std::atomic<uint64_t> windowPaints;

// The own window as an output, one class a renderer: the window (its place,
// size and mode) and the renderer's objects (its device, the VR targets) are
// its members. A frame paints a published page and presents it; osdMutex is
// taken inside.
class WindowOutput : public Output {
public:
    // Takes the window the renderer starts on and the controller's texture
    // size, which its frames follow.
    WindowOutput(std::unique_ptr<OSDBase> window, TextureSize& texture);
    ~WindowOutput() override;
    // The window; null once closed. osdMutex held (or the main thread).
    OSDBase* window() const { return window_.get(); }
    // The painter; osdMutex held.
    Painter& painter() { return painter_; }
    // Without values a blank window is left alone.
    bool blank() const override { return blank_.load(); }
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
    // Whether a frame is due: the renderer runs, and values come or the
    // window still shows some.
    bool paintDue() const;
    std::unique_ptr<OSDBase> window_;
    TextureSize& texture_;
    Painter painter_;
    // The renderer started whole (set by start, cleared by stop).
    std::atomic<bool> started_{false};
    std::atomic<bool> blank_{true};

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
    D3D11WindowOutput(std::unique_ptr<OSDBase> window, TextureSize& texture);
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
    bool blank() const override { return window_->blank(); }
    // osdMutex held.
    void close() override;
    const std::shared_ptr<WindowOutput>& window() const { return window_; }

private:
    std::shared_ptr<WindowOutput> window_;
    std::atomic<bool> feeding_{true};
};

// Publishes the page the window shows this frame and returns it (valid until
// the second publish after); null while the pages are not due (no values
// yet, the overlay off or hidden). For callers that compose and paint on one
// thread.
const Page* composeFrame();

}  // namespace OSD
namespace Groups {
struct Group;
}
namespace OSD {
// A group's box colour as the window draws it (0xAARRGGBB), worked out from
// the settings and its indicators' colours when the page is composed, from
// the calling thread's indicator set.
uint32_t boxColor(size_t groupIndex, const Groups::Group& g);

}  // namespace OSD
