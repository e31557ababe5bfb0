// OpenGL 3.3 renderer of the own overlay window: start, frame and stop.
#include <algorithm>
#include <cerrno>
#include <ctime>
#include <mutex>

#include "core/AppState.h"
#include "core/Log.h"
#include "overlay/OSD.h"
#include "overlay/OSDWindow.h"
#include "overlay/OverlayRender.h"
#include "overlay/vecgfx/VectorGL3.h"
#include "platform/GL.h"
#include "settings/Settings.h"

namespace OSD {

vg::VectorContext* vectorContext = nullptr;
std::unique_ptr<fons::FontRenderer> textRenderer;

namespace {

void sleep40ms() {
    timespec t{0, 40 * 1000 * 1000};
    while (nanosleep(&t, &t) == -1 && errno == EINTR) {
    }
}

void releaseTextRenderer() {
    if (!textRenderer) return;
    if (textRenderer->ready) {
        fontDeleteContext(textRenderer->atlas);
        textRenderer->atlas = nullptr;
        textRenderer->releaseDeviceObjects();
        textRenderer->ready = false;
    }
    textRenderer.reset();
}

}  // namespace

bool makeCurrentOGL(bool bind, bool wait) {
    if (!window) return false;
    if (window->makeCurrent(bind)) return true;
    if (!wait) return false;
    for (int i = 0; i < 50; ++i) {
        sleep40ms();
        if (window->makeCurrent(bind)) return true;
    }
    return false;
}

// Start callback (main thread, osdMutex held). True only when the vector
// context and the text renderer both started: anything less draws nothing.
bool initRendererOGL() {
    if (!makeCurrentOGL(true, false)) {
        logPrintf("ERROR: OGL: Cannot bind the OpenGL context\n");
        return false;
    }
    logPrintf("INFO: OGL: Vendor: %s\n", reinterpret_cast<const char*>(gl.GetString(GL_VENDOR)));
    logPrintf("INFO: OGL: Renderer: %s\n", reinterpret_cast<const char*>(gl.GetString(GL_RENDERER)));
    logPrintf("INFO: OGL: Version: %s\n", reinterpret_cast<const char*>(gl.GetString(GL_VERSION)));
    GLint maxSize = 0;
    gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (maxSize > 0) maxTextureSize = uint32_t(maxSize);
    logPrintf("INFO: OGL: MAX_TEXTURE_SIZE: %dx%d\n", maxSize, maxSize);
    if (textureWidth > maxTextureSize) {
        logPrintf("ERROR: OGL: OSD texture width %d > %d max device's texture size\n", int(textureWidth),
                  int(maxTextureSize));
        textureWidth = std::max(maxTextureSize, 256u);
    }
    if (textureHeight > maxTextureSize) textureHeight = std::max(maxTextureSize, 256u);

    if (vectorContext) vg::deleteVectorContextGL3(vectorContext);
    vectorContext = vg::createVectorContextGL3(settings.osd_gfx_aa ? vg::VECTOR_ANTIALIAS : 0);
    releaseTextRenderer();
    textRenderer = std::make_unique<fons::FontRendererOGL>();
    textRenderer->maxTextureSize = int(maxTextureSize);
    textRenderer->ready = textRenderer->createDeviceObjects();

    bool ok = vectorContext != nullptr && textRenderer->ready;
    if (!vectorContext) logPrintf("ERROR: OGL: The vector graphics context did not start\n");
    if (!textRenderer->ready) logPrintf("ERROR: OGL: The text renderer did not start\n");
    makeCurrentOGL(false, false);
    return ok;
}

void drawFrameOGL() {
    std::unique_lock<std::recursive_mutex> globalLock(globalMutex, std::defer_lock);
    std::unique_lock<std::mutex> osdLock(osdMutex, std::defer_lock);
    std::lock(globalLock, osdLock);
    // Frame gate: without data the overlay is cleared once, then left alone.
    if (!created.load() || !window) return;
    if (!appState.valuesReady.load() && outputBlank.load()) return;
    if (!makeCurrentOGL(true, true)) return;
    textureWidth = uint32_t(std::max(window->width, 1));
    textureHeight = uint32_t(std::max(window->height, 1));
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.Viewport(0, 0, GLsizei(textureWidth), GLsizei(textureHeight));
    const float* c = settings.osd_clear_color;
    gl.ClearColor(c[0], c[1], c[2], c[3]);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    outputBlank.exchange(true);
    renderFrame();
    window->swapBuffers();
    makeCurrentOGL(false, false);
}

// Also after a start that failed half way: whatever was made is released.
bool shutdownRendererOGL() {
    bool wasCreated = created.load();
    if (!wasCreated && !vectorContext && !textRenderer) return false;
    makeCurrentOGL(true, true);
    releaseTextRenderer();
    if (vectorContext) vg::deleteVectorContextGL3(vectorContext);
    vectorContext = nullptr;
    bool released = makeCurrentOGL(false, false);
    return wasCreated && released;
}

void renderFrame() {
    if (appState.valuesReady.load() && settings.show_osd && !hideOsdHold) renderPages();
}

}  // namespace OSD
