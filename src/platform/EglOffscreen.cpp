/*
 * Opens an OpenGL 3.3 core context that has no window surface and gives it a framebuffer object to
 * draw into. The create method picks a display, makes the context current and then builds the
 * attachments, recording each handle as soon as it exists so that destroy can undo a half-finished
 * setup. GL calls act on the context current on the calling thread, so another thread has to call
 * makeCurrent before it draws or reads, after releaseCurrent on the first. Pixels leave through
 * readPixels, which turns them the right way up.
 */
#include "platform/EglOffscreen.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>

#include "core/Log.h"
#include "platform/GL.h"

#ifndef EGL_PLATFORM_SURFACELESS_MESA
#define EGL_PLATFORM_SURFACELESS_MESA 0x31DD
#endif

namespace {

// Mesa's software rasteriser, where EGL lists it: read-back pixels then do
// not depend on which GPU the machine has, if any.
EGLDeviceEXT softwareDevice() {
    // Both are extension functions, so they are looked up at run time; without either one the
    // caller falls back to the surfaceless platform.
    auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    auto queryString =
        reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
    if (!queryDevices || !queryString) return nullptr;
    EGLDeviceEXT devices[16];
    EGLint count = 0;
    if (!queryDevices(16, devices, &count)) return nullptr;
    for (EGLint i = 0; i < count; ++i) {
        const char* ext = queryString(devices[i], EGL_EXTENSIONS);
        if (ext && std::strstr(ext, "EGL_MESA_device_software")) return devices[i];
    }
    return nullptr;
}

}  // namespace

EglOffscreen::~EglOffscreen() { destroy(); }

bool EglOffscreen::create(int width, int height) {
    destroy();
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDisplay dpy = EGL_NO_DISPLAY;
    if (getPlatformDisplay) {
        // The software device comes first; the surfaceless platform is tried when there is no such
        // device or it yields no display.
        if (EGLDeviceEXT dev = softwareDevice()) dpy = getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, dev, nullptr);
        if (dpy == EGL_NO_DISPLAY)
            dpy = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    }
    if (dpy == EGL_NO_DISPLAY) {
        logPrintf("ERROR: EGL: No surfaceless display\n");
        return false;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(dpy, &major, &minor)) {
        logPrintf("ERROR: EGL: eglInitialize failed: 0x%x\n", eglGetError());
        return false;
    }
    // Stored only after initialisation succeeded, so that destroy works on a usable display in
    // every failure path below.
    display_ = dpy;
    const EGLint configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                    EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // A missing config is not fatal here: null goes on to eglCreateContext, which accepts it where
    // the driver supports contexts without a config.
    if (!eglChooseConfig(dpy, configAttribs, &config, 1, &count) || count == 0) config = nullptr;
    // Has to come before eglCreateContext, because EGL otherwise creates an OpenGL ES context.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        logPrintf("ERROR: EGL: OpenGL API not available\n");
        destroy();
        return false;
    }
    const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};
    EGLContext ctx = eglCreateContext(dpy, config, EGL_NO_CONTEXT, contextAttribs);
    if (ctx == EGL_NO_CONTEXT) {
        logPrintf("ERROR: EGL: No OpenGL 3.3 core context: 0x%x\n", eglGetError());
        destroy();
        return false;
    }
    context_ = ctx;
    if (!makeCurrent()) {
        destroy();
        return false;
    }
    width_ = width;
    height_ = height;
    // The GL calls from here on need the context that makeCurrent just bound.
    gl.GenFramebuffers(1, &fbo_);
    gl.BindFramebuffer(GL_FRAMEBUFFER, fbo_);
    gl.GenRenderbuffers(1, &color_);
    gl.BindRenderbuffer(GL_RENDERBUFFER, color_);
    gl.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color_);
    gl.GenRenderbuffers(1, &stencil_);
    gl.BindRenderbuffer(GL_RENDERBUFFER, stencil_);
    // Depth and stencil share one renderbuffer, since a packed format is attached to both points
    // at once.
    gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, stencil_);
    if (gl.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        logPrintf("ERROR: EGL: Offscreen framebuffer incomplete\n");
        destroy();
        return false;
    }
    gl.Viewport(0, 0, width, height);
    const auto* name = reinterpret_cast<const char*>(gl.GetString(GL_RENDERER));
    renderer_ = name ? name : "";
    return true;
}

bool EglOffscreen::makeCurrent() {
    if (!display_ || !context_) return false;
    if (!eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_)) {
        logPrintf("ERROR: EGL: eglMakeCurrent failed: 0x%x\n", eglGetError());
        return false;
    }
    // A context made current without a surface has no default framebuffer to draw to, so the
    // offscreen target is bound again. During create the handle is still 0 and this is skipped.
    if (fbo_) gl.BindFramebuffer(GL_FRAMEBUFFER, fbo_);
    return true;
}

void EglOffscreen::releaseCurrent() {
    if (display_) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

void EglOffscreen::destroy() {
    // GL objects can be deleted only with their context current; if that fails they go with the
    // context below.
    if (context_ && makeCurrent()) {
        if (fbo_) gl.DeleteFramebuffers(1, &fbo_);
        if (color_) gl.DeleteRenderbuffers(1, &color_);
        if (stencil_) gl.DeleteRenderbuffers(1, &stencil_);
    }
    fbo_ = color_ = stencil_ = 0;
    if (display_) {
        // Unbinding comes first, because EGL puts off destroying a context while it is current.
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (context_) eglDestroyContext(display_, context_);
        // The display stays initialised: terminating and initialising it
        // again leaks inside the driver.
    }
    context_ = nullptr;
    display_ = nullptr;
}

std::vector<uint8_t> EglOffscreen::readPixels() const {
    // Without a framebuffer the result is zero-filled, at the size last created.
    std::vector<uint8_t> pixels(size_t(width_) * size_t(height_) * 4);
    if (!fbo_) return pixels;
    // Waits until all earlier drawing is complete.
    gl.Finish();
    // Rows are written without padding, as the buffer size assumes, whatever alignment was set
    // before.
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.ReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // GL rows run bottom-up.
    std::vector<uint8_t> flipped(pixels.size());
    size_t row = size_t(width_) * 4;
    // With a height of 3, output rows 0, 1 and 2 come from GL rows 2, 1 and 0.
    for (int y = 0; y < height_; ++y)
        std::memcpy(&flipped[size_t(y) * row], &pixels[size_t(height_ - 1 - y) * row], row);
    return flipped;
}
