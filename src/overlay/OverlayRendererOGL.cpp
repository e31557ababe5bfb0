// OpenGL 3.3 renderer of the own overlay window: start, frame and stop.
#include <algorithm>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <utility>

#include "core/AppState.h"
#include "core/Log.h"
#include "overlay/OSD.h"
#include "overlay/OSDWindow.h"
#include "overlay/OverlayPage.h"
#include "overlay/OverlayRender.h"
#include "overlay/vecgfx/GLShader.h"
#include "overlay/vecgfx/VectorGL3.h"
#include "overlay/vr/VR.h"
#include "platform/GL.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"

namespace OSD {

namespace {

void sleep40ms() {
    timespec t{0, 40 * 1000 * 1000};
    while (nanosleep(&t, &t) == -1 && errno == EINTR) {
    }
}

// VR: the frame is drawn into a texture (with a stencil buffer for the
// vector fills), handed to the VR overlay and copied into the window.
const char* const kQuadVertexShader = R"(#version 330 core
out VS_OUT { vec2 o_TexCoord; } vs_out;
void main(void) {
    vec2 t = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    vs_out.o_TexCoord = t;
    gl_Position = vec4(t * 2.0 - 1.0, 0.0, 1.0);
}
)";
const char* const kQuadFragmentShader = R"(#version 330 core
uniform sampler2D s_Texture0;
in VS_OUT { vec2 o_TexCoord; } fs_in;
out vec4 outColor;
void main(void) { outColor = texture(s_Texture0, fs_in.o_TexCoord); }
)";

}  // namespace

bool OpenGLWindowOutput::vrTargetReady(int width, int height) {
    // Needs the context bound, and leaves framebuffer 0 bound after a rebuild, so paint() binds
    // its target afterwards.
    if (vrFramebuffer_ && vrWidth_ == width && vrHeight_ == height) return true;
    // A new size re-creates the VR overlay too.
    if (vrFramebuffer_) VR::shutdown();
    releaseVrTarget();
    gl.GenTextures(1, &vrTexture_);
    gl.BindTexture(GL_TEXTURE_2D, vrTexture_);
    // The texture has no mipmaps; under the default minifying filter it would count as incomplete
    // and sample as black.
    gl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl.BindTexture(GL_TEXTURE_2D, 0);
    gl.GenRenderbuffers(1, &vrStencil_);
    gl.BindRenderbuffer(GL_RENDERBUFFER, vrStencil_);
    gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
    gl.GenFramebuffers(1, &vrFramebuffer_);
    gl.BindFramebuffer(GL_FRAMEBUFFER, vrFramebuffer_);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, vrTexture_, 0);
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, vrStencil_);
    const bool complete = gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!complete) {
        logPrintf("ERROR: OGL: The VR frame buffer of %d x %d is not complete\n", width, height);
        // Clears the ids too, so the next VR frame tries again; this one is painted straight into
        // the window.
        releaseVrTarget();
        return false;
    }
    vrWidth_ = width;
    vrHeight_ = height;
    gl.Flush();
    gl.Finish();
    return true;
}

void OpenGLWindowOutput::releaseVrTarget() {
    // Ids of 0 mean nothing was made, so a partly built target can be released too; zeroing them
    // afterwards makes a second call do nothing.
    if (vrFramebuffer_) gl.DeleteFramebuffers(1, &vrFramebuffer_);
    if (vrStencil_) gl.DeleteRenderbuffers(1, &vrStencil_);
    if (vrTexture_) gl.DeleteTextures(1, &vrTexture_);
    vrFramebuffer_ = vrStencil_ = vrTexture_ = 0;
    vrWidth_ = vrHeight_ = 0;
}

void Painter::releaseTextRenderer() {
    // Used by both renderers. For OpenGL the context must be bound, because device objects are
    // deleted here.
    if (!textRenderer) return;
    // ready is set only after the device objects were made; a renderer that failed to start skips
    // straight to being destroyed.
    if (textRenderer->ready) {
        fontDeleteContext(textRenderer->atlas);
        textRenderer->atlas = nullptr;
        textRenderer->releaseDeviceObjects();
        textRenderer->ready = false;
    }
    textRenderer.reset();
}

WindowOutput::WindowOutput(std::unique_ptr<OSDBase> window, TextureSize& texture)
    : window_(std::move(window)), texture_(texture) {}

WindowOutput::~WindowOutput() = default;

// Example: the values stop while the window shows some. blank_ is still false, so a frame is due;
// once a page that is not shown has been painted, blank_ is true and frames stop until values
// return.
bool WindowOutput::paintDue() const { return started_.load() && (appState.valuesReady.load() || !blank_.load()); }

bool OpenGLWindowOutput::makeCurrent(bool bind, bool wait) {
    if (!window_) return false;
    // One try, then with wait 50 more, 40 ms apart, about two seconds in all; a context current on
    // another thread cannot be bound here until that thread lets go.
    if (window_->makeCurrent(bind)) return true;
    if (!wait) return false;
    for (int i = 0; i < 50; ++i) {
        sleep40ms();
        if (window_->makeCurrent(bind)) return true;
    }
    return false;
}

// True only when the vector context and the text renderer both started:
// anything less draws nothing.
bool OpenGLWindowOutput::start() {
    if (!makeCurrent(true, false)) {
        logPrintf("ERROR: OGL: Cannot bind the OpenGL context\n");
        return false;
    }
    logPrintf("INFO: OGL: Vendor: %s\n", reinterpret_cast<const char*>(gl.GetString(GL_VENDOR)));
    logPrintf("INFO: OGL: Renderer: %s\n", reinterpret_cast<const char*>(gl.GetString(GL_RENDERER)));
    logPrintf("INFO: OGL: Version: %s\n", reinterpret_cast<const char*>(gl.GetString(GL_VERSION)));
    GLint maxSize = 0;
    gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (maxSize > 0) texture_.max = uint32_t(maxSize);
    logPrintf("INFO: OGL: MAX_TEXTURE_SIZE: %dx%d\n", maxSize, maxSize);
    if (texture_.width > texture_.max) {
        logPrintf("ERROR: OGL: OSD texture width %d > %d max device's texture size\n", int(texture_.width),
                  int(texture_.max));
        // With a limit of 16384, a width of 20000 becomes 16384; the floor of 256 matters only for
        // a smaller limit.
        texture_.width = std::max(texture_.max, 256u);
    }
    if (texture_.height > texture_.max) texture_.height = std::max(texture_.max, 256u);
    painter_.maxTextureSize = texture_.max;

    vg::VectorContext*& vectorContext = painter_.vectorContext;
    if (vectorContext) vg::deleteVectorContextGL3(vectorContext);
    vectorContext = vg::createVectorContextGL3(settings().osd_gfx_aa ? vg::VECTOR_ANTIALIAS : 0);
    painter_.releaseTextRenderer();
    painter_.textRenderer = std::make_unique<fons::FontRendererOGL>();
    fons::FontRenderer& textRenderer = *painter_.textRenderer;
    textRenderer.maxTextureSize = int(texture_.max);
    textRenderer.ready = textRenderer.createDeviceObjects();

    // Without the quad program VR frames are drawn into the window only.
    const uint32_t program = GL::createProgram(kQuadVertexShader, kQuadFragmentShader);
    // Both values mean failure. ok is not touched: paint() sees quadProgram_ at 0 and leaves VR
    // out.
    if (program == 0 || program == GL::kNoShader) {
        logPrintf("ERROR: GLSL: OGL: Failed to Create Quad Program\n");
    } else {
        quadProgram_ = program;
        quadSampler_ = gl.GetUniformLocation(quadProgram_, "s_Texture0");
        // Holds no attributes, but the core profile draws nothing without a bound vertex array.
        gl.GenVertexArrays(1, &quadVertexArray_);
    }

    bool ok = vectorContext != nullptr && textRenderer.ready;
    if (!vectorContext) logPrintf("ERROR: OGL: The vector graphics context did not start\n");
    if (!textRenderer.ready) logPrintf("ERROR: OGL: The text renderer did not start\n");
    // An OpenGL context is current on one thread at a time, so it is let go here for whichever
    // thread paints.
    makeCurrent(false, false);
    started_.store(ok);
    return ok;
}

void OpenGLWindowOutput::paint(const Page& frame, const std::atomic<bool>* feedVr) {
    // Frame gate: without data the overlay is cleared once, then left alone.
    if (!paintDue()) return;
    std::lock_guard osdLock(osdMutex);
    if (!started_.load() || !window_) return;
    const bool vrWanted = feedVr && feedVr->load();
    if (!makeCurrent(true, true)) return;
    OSDBase& win = *window_;
    const uint32_t width = uint32_t(std::max(win.width, 1)), height = uint32_t(std::max(win.height, 1));
    texture_.width = painter_.surfaceWidth = width;
    texture_.height = painter_.surfaceHeight = height;
    // The order matters: no VR target is made unless a VR frame is wanted and the quad that copies
    // it back exists.
    const bool vr = vrWanted && quadProgram_ != 0 && vrTargetReady(int(width), int(height));
    // The window keeps showing the last frame while nothing on it changes.
    const bool redraw = win.redraw.exchange(false) || vr;
    const Page* page = frame.shown ? &frame : nullptr;
    // A VR frame has redraw set and passes here even when unchanged; otherwise the context is let
    // go without a swap.
    if (!painter_.frameChanged(frame, redraw)) {
        makeCurrent(false, false);
        return;
    }
    gl.BindFramebuffer(GL_FRAMEBUFFER, vr ? vrFramebuffer_ : 0);
    gl.Viewport(0, 0, GLsizei(width), GLsizei(height));
    const float* c = frame.look.clearColor;
    gl.ClearColor(c[0], c[1], c[2], c[3]);
    // Vector fills leave the stencil at zero where they used it, so it needs
    // clearing only on a new or resized surface (clearing it costs about as
    // much as the colour on a software rasteriser).
    gl.Clear(redraw ? GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT : GL_COLOR_BUFFER_BIT);
    painter_.paint(page);
    blank_.store(page == nullptr);
    if (vr) {
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        gl.DrawBuffer(GL_BACK);
        // Also brings the overlay back after vrTargetReady() shut it down for a new size.
        if (!VR::overlayExists()) VR::init(frame.vr);
        VR::submitTextureOGL(vrTexture_);
        gl.Finish();
        gl.Viewport(0, 0, GLsizei(win.width), GLsizei(win.height));
        gl.ClearColor(0, 0, 0, 0);
        gl.Clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        // The picture already has its final alpha; blending would mix it with the cleared window
        // instead of copying it.
        gl.Disable(GL_BLEND);
        gl.UseProgram(quadProgram_);
        gl.ActiveTexture(GL_TEXTURE0);
        gl.BindTexture(GL_TEXTURE_2D, vrTexture_);
        gl.Uniform1i(quadSampler_, 0);
        gl.BindVertexArray(quadVertexArray_);
        // Three strip vertices form one triangle. gl_VertexID 0, 1, 2 give t = (0,0), (2,0), (0,2)
        // and corners (-1,-1), (3,-1), (-1,3), which cover the whole window; the part inside it
        // has texture coordinates 0 to 1.
        gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 3);
        gl.BindVertexArray(0);
        gl.UseProgram(0);
    }
    win.cutToDrawn(painter_.drawnAreas);
    win.swapBuffers();
    makeCurrent(false, false);
}

void OpenGLWindowOutput::stop() {
    vg::VectorContext*& vectorContext = painter_.vectorContext;
    const bool started = started_.exchange(false);
    // After a start that failed half way started_ is false, so leftovers are looked for one by
    // one; with none there is no context to bind for.
    if (!started && !vectorContext && !painter_.textRenderer && !quadProgram_ && !vrFramebuffer_) return;
    // Deleting OpenGL objects needs their context current on this thread.
    makeCurrent(true, true);
    painter_.releaseTextRenderer();
    releaseVrTarget();
    if (quadProgram_) gl.DeleteProgram(quadProgram_);
    if (quadVertexArray_) gl.DeleteVertexArrays(1, &quadVertexArray_);
    quadProgram_ = quadVertexArray_ = 0;
    quadSampler_ = -1;
    if (vectorContext) vg::deleteVectorContextGL3(vectorContext);
    vectorContext = nullptr;
    makeCurrent(false, false);
}

void WindowOutput::close() {
    // The flag makes later calls return at once. stop() must come before the window closes, as the
    // renderer's context belongs to the window.
    if (std::exchange(closed_, true)) return;
    stop();
    if (window_) window_->close();
    window_.reset();
}

void VrOutput::close() {
    // Cleared before the shutdown, under the osdMutex that paint() reads it with, so no later
    // frame connects VR again. The window output stays open.
    feeding_.store(false);
    VR::shutdown();
}

const Page* composeFrame() {
    publishFrame(Wording::Live);
    const Page& page = latestFrame(Wording::Live);
    return page.shown ? &page : nullptr;
}

}  // namespace OSD
