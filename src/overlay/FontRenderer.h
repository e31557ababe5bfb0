#pragma once
// Text of the own overlay: runs become outlined signed-distance-field glyph
// quads in one vertex batch; a device back end keeps the atlas texture in
// step and draws the batch. Used only by the thread that draws the overlay.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "overlay/vecgfx/FontAtlas.h"
#include "platform/D3D11.h"

namespace fons {

struct TextVertex {
    float x, y, u, v;
};

class FontRenderer {
public:
    // Vertices one batch holds: the size of the device buffers.
    static constexpr int kMaxVertices = 4096;

    FontRenderer();
    virtual ~FontRenderer();
    FontRenderer(const FontRenderer&) = delete;
    FontRenderer& operator=(const FontRenderer&) = delete;

    virtual bool createDeviceObjects() = 0;
    virtual void releaseDeviceObjects() = 0;
    // Re-creates the atlas texture when the size differs from atlasWidth x
    // atlasHeight, else replaces its pixels. The caller stores the size.
    virtual void updateAtlas(int width, int height, const uint8_t* data) = 0;
    virtual void setRenderState(float textureWidth, float textureHeight) = 0;
    virtual void renderDraw() = 0;

    // Adds a run at (x, y) with the atlas context's current state; returns the
    // pen x after it. A run longer than a batch is drawn in several batches.
    float addText(float x, float y, size_t length, const char* text);
    // Uploads a changed atlas, draws and empties the batch.
    void flush();
    // Error handler installed on the atlas context (user pointer: the renderer).
    static void onError(void* uptr, int error, int value);

    FontContext* atlas = nullptr;
    int fontId = -1;
    std::vector<TextVertex> vertices;
    std::vector<uint32_t> colors;
    // Size of the device texture, updated only when it is (re)created.
    int atlasWidth = 512;
    int atlasHeight = 512;
    // Device limit for atlas growth.
    int maxTextureSize = 4096;
    float scale = 1.0f;
    float outerEdge = 0.47f;
    float outlineWidth = 0.025f;
    float outlineIntensity = 1.0f;
    // Opacity of the outline, 0..1; 0 takes the intensity (percent) for it.
    float outlineOpacity = 0.0f;
    // Grey of the outline: 0 black, 1 white.
    float outlineTone = 0.0f;
    uint32_t currentColor = 0x0fffffff;
    int vertexCount = 0;
    int drawCount = 0;
    bool atlasDirty = false;
    bool ready = false;
    // Bounds of the glyph quads of the last addText, in target pixels;
    // empty (x0 > x1) when it made none.
    float runX0 = 0, runY0 = 0, runX1 = -1, runY1 = -1;
    // The band of x (page pixels) the glyph quads are cut to, for a text kept
    // in its column; the default lets every quad through.
    static constexpr float kNoClip = 3.0e38f;
    float clipX0 = -kNoClip, clipX1 = kNoClip;

private:
    void appendQuad(GlyphQuad q);
};

// FNV-1a over the bytes, continuing from h.
inline uint64_t hashBytes(uint64_t h, const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}
constexpr uint64_t kHashSeed = 0xcbf29ce484222325ull;

// 0xAARRGGBB to the R, G, B, A byte order the shaders read.
inline uint32_t toVertexColor(uint32_t argb) {
    return (argb & 0xff00ff00u) | ((argb >> 16) & 0xffu) | ((argb & 0xffu) << 16);
}

class FontRendererOGL : public FontRenderer {
public:
    ~FontRendererOGL() override = default;
    bool createDeviceObjects() override;
    void releaseDeviceObjects() override;
    void updateAtlas(int width, int height, const uint8_t* data) override;
    void setRenderState(float textureWidth, float textureHeight) override;
    void renderDraw() override;

    uint32_t texture = 0;
    uint32_t vertexArray = 0;
    uint32_t vertexBuffer = 0;
    uint32_t colorBuffer = 0;
    uint32_t program = 0;
    int paramsLocation = -1;
    int params2Location = -1;
};

class FontRendererD3D11 : public FontRenderer {
public:
    FontRendererD3D11(d3d11::Ref<d3d11::Device> device, d3d11::Ref<d3d11::DeviceContext> context)
        : device(std::move(device)), context(std::move(context)) {}
    ~FontRendererD3D11() override = default;
    bool createDeviceObjects() override;
    void releaseDeviceObjects() override;
    void updateAtlas(int width, int height, const uint8_t* data) override;
    void setRenderState(float textureWidth, float textureHeight) override;
    void renderDraw() override;

    d3d11::Ref<d3d11::Device> device;
    d3d11::Ref<d3d11::DeviceContext> context;
    d3d11::Ref<d3d11::Buffer> vertexBuffer;
    d3d11::Ref<d3d11::Buffer> colorBuffer;
    d3d11::Ref<d3d11::Buffer> constantBuffer;
    d3d11::Ref<d3d11::VertexShader> vertexShader;
    d3d11::Ref<d3d11::PixelShader> pixelShader;
    d3d11::Ref<d3d11::InputLayout> inputLayout;
    d3d11::Ref<d3d11::Texture2D> atlasTexture;
    d3d11::Ref<d3d11::ShaderResourceView> atlasView;
    d3d11::Ref<d3d11::SamplerState> sampler;
    d3d11::Ref<d3d11::BlendState> blendState;
    d3d11::Ref<d3d11::DepthStencilState> depthStencilState;
    d3d11::Ref<d3d11::RasterizerState> rasterizerState;

private:
    bool createAtlas(int width, int height, const uint8_t* data);
};

}  // namespace fons
