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

// The one window object (null when there is none) and its flags.
extern std::unique_ptr<OSDBase> window;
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

// OpenGL renderer. A frame paints a published page and presents it (feeding
// VR while the overlay goes there); osdMutex is taken inside.
bool makeCurrentOGL(bool bind, bool wait);
bool initRendererOGL();
void drawFrameOGL(const Page& frame);
bool shutdownRendererOGL();

// Direct3D 11 renderer on the software stand-in. The busy flag guards the
// device between a start and a frame.
bool lockRenderD3D11(bool acquire, bool wait);
bool initRendererD3D11();
void drawFrameD3D11(const Page& frame);
bool shutdownRendererD3D11();
// (Re)creates the VR render and shared textures; false (logged) on failure.
bool createVrTexturesD3D11(int width, int height);
// The last frame the Direct3D 11 renderer presented (0xAARRGGBB,
// premultiplied); null without a swap chain.
const std::vector<uint32_t>* presentedImageD3D11();

// The own window as an output, one class a renderer: it shows the live
// frames; closing stops the renderer and closes the window (osdMutex held).
class OpenGLWindowOutput final : public Output {
public:
    Wording wording() const override { return Wording::Live; }
    void present(const Page& page) override { drawFrameOGL(page); }
    void close() override;
};
class D3D11WindowOutput final : public Output {
public:
    Wording wording() const override { return Wording::Live; }
    void present(const Page& page) override { drawFrameD3D11(page); }
    void close() override;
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
