#pragma once
// A small software renderer with the shape of the Direct3D 11 subset the
// overlay uses: device, immediate context, swap chain, 2D textures, buffers,
// views, samplers and blend / rasterizer / depth-stencil states. Vertices
// carry w = 1, so attributes are interpolated affinely; there is no depth
// test and no scissor. "Shaders" are built-in C++ programs chosen by
// compile(). Objects are shared references; releasing one is reset().
//
// Index: results and formats / descriptions / resources and views /
// shaders / device / context / swap chain.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace d3d11 {

// ---------------------------------------------------------------------------
// Results and formats

using HResult = int32_t;
constexpr HResult kOk = 0;
constexpr HResult kFail = int32_t(0x80004005u);
constexpr HResult kInvalidArg = int32_t(0x80070057u);
constexpr HResult kOutOfMemory = int32_t(0x8007000Eu);
constexpr HResult kCompileError = int32_t(0x80004005u);
inline bool failed(HResult hr) { return hr < 0; }

template <class T>
using Ref = std::shared_ptr<T>;

enum class Format : uint32_t {
    Unknown,
    R8G8B8A8_UNORM,
    R8_UNORM,
    R32_UINT,
    R32G32_FLOAT,
    R32G32B32A32_FLOAT,
    D32_FLOAT_S8X24_UINT,
};
// Bytes per texel of a texture format; 0 for formats textures cannot have.
uint32_t texelSize(Format format);

enum FeatureLevel : uint32_t { FEATURE_LEVEL_10_0 = 0xa000, FEATURE_LEVEL_11_0 = 0xb000 };

enum Bind : uint32_t {
    BIND_VERTEX_BUFFER = 0x1,
    BIND_INDEX_BUFFER = 0x2,
    BIND_CONSTANT_BUFFER = 0x4,
    BIND_SHADER_RESOURCE = 0x8,
    BIND_RENDER_TARGET = 0x20,
    BIND_DEPTH_STENCIL = 0x40,
};
enum class Usage : uint32_t { Default, Immutable, Dynamic };
enum CpuAccess : uint32_t { CPU_ACCESS_WRITE = 0x10000 };
enum MiscFlag : uint32_t { RESOURCE_MISC_GENERATE_MIPS = 0x1, RESOURCE_MISC_SHARED = 0x2 };
enum class MapType : uint32_t { WriteDiscard = 4, WriteNoOverwrite = 5 };
enum ClearFlag : uint32_t { CLEAR_DEPTH = 0x1, CLEAR_STENCIL = 0x2 };
enum class Topology : uint32_t { Undefined = 0, TriangleList = 4, TriangleStrip = 5 };

// ---------------------------------------------------------------------------
// Descriptions

struct BufferDesc {
    uint32_t byteWidth = 0;
    Usage usage = Usage::Default;
    uint32_t bindFlags = 0;
    uint32_t cpuAccessFlags = 0;
    uint32_t miscFlags = 0;
    uint32_t structureByteStride = 0;
};

struct Texture2DDesc {
    uint32_t width = 0, height = 0;
    uint32_t mipLevels = 1;  // 0: the full chain
    uint32_t arraySize = 1;
    Format format = Format::Unknown;
    uint32_t sampleCount = 1, sampleQuality = 0;
    Usage usage = Usage::Default;
    uint32_t bindFlags = 0;
    uint32_t cpuAccessFlags = 0;
    uint32_t miscFlags = 0;
};

struct SubresourceData {
    const void* sysMem = nullptr;
    uint32_t sysMemPitch = 0;
    uint32_t sysMemSlicePitch = 0;
};

struct Box {
    uint32_t left, top, front, right, bottom, back;
};

struct MappedSubresource {
    void* data = nullptr;
    uint32_t rowPitch = 0;
    uint32_t depthPitch = 0;
};

enum class Filter : uint32_t { MinMagMipPoint = 0, MinMagMipLinear = 0x15 };
enum class AddressMode : uint32_t { Wrap = 1, Mirror = 2, Clamp = 3, Border = 4 };
enum class Comparison : uint32_t { Never = 1, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };

struct SamplerDesc {
    Filter filter = Filter::MinMagMipLinear;
    AddressMode addressU = AddressMode::Clamp, addressV = AddressMode::Clamp, addressW = AddressMode::Clamp;
    float mipLODBias = 0.0f;
    uint32_t maxAnisotropy = 1;
    Comparison comparisonFunc = Comparison::Never;
    float borderColor[4] = {0, 0, 0, 0};
    float minLOD = 0.0f, maxLOD = 3.402823466e+38f;
};

enum class Blend : uint32_t { Zero = 1, One = 2, SrcAlpha = 5, InvSrcAlpha = 6, DestAlpha = 7, InvDestAlpha = 8 };
enum class BlendOp : uint32_t { Add = 1 };
enum ColorWrite : uint8_t { COLOR_WRITE_ENABLE_ALL = 0xf };

struct RenderTargetBlendDesc {
    bool blendEnable = false;
    Blend srcBlend = Blend::One, destBlend = Blend::Zero;
    BlendOp blendOp = BlendOp::Add;
    Blend srcBlendAlpha = Blend::One, destBlendAlpha = Blend::Zero;
    BlendOp blendOpAlpha = BlendOp::Add;
    uint8_t renderTargetWriteMask = COLOR_WRITE_ENABLE_ALL;
};
struct BlendDesc {
    bool alphaToCoverageEnable = false;
    bool independentBlendEnable = false;
    RenderTargetBlendDesc renderTarget[1];
};

enum class FillMode : uint32_t { Wireframe = 2, Solid = 3 };
enum class CullMode : uint32_t { None = 1, Front = 2, Back = 3 };
struct RasterizerDesc {
    FillMode fillMode = FillMode::Solid;
    CullMode cullMode = CullMode::Back;
    bool frontCounterClockwise = false;
    int32_t depthBias = 0;
    float depthBiasClamp = 0.0f, slopeScaledDepthBias = 0.0f;
    bool depthClipEnable = true;
    bool scissorEnable = false;
    bool multisampleEnable = false;
    bool antialiasedLineEnable = false;
};

enum class StencilOp : uint32_t { Keep = 1, Zero, Replace, IncrSat, DecrSat, Invert, Incr, Decr };
struct DepthStencilOpDesc {
    StencilOp stencilFailOp = StencilOp::Keep;
    StencilOp stencilDepthFailOp = StencilOp::Keep;
    StencilOp stencilPassOp = StencilOp::Keep;
    Comparison stencilFunc = Comparison::Always;
};
struct DepthStencilDesc {
    bool depthEnable = false;
    bool depthWriteAll = false;
    Comparison depthFunc = Comparison::LessEqual;
    bool stencilEnable = false;
    uint8_t stencilReadMask = 0xff, stencilWriteMask = 0xff;
    DepthStencilOpDesc frontFace, backFace;
};

struct InputElementDesc {
    const char* semanticName;
    uint32_t semanticIndex;
    Format format;
    uint32_t inputSlot;
    uint32_t alignedByteOffset;
};

struct Viewport {
    float topLeftX, topLeftY, width, height, minDepth, maxDepth;
};

// ---------------------------------------------------------------------------
// Resources and views

struct Resource {
    virtual ~Resource() = default;
};

struct Buffer : Resource {
    BufferDesc desc;
    std::vector<uint8_t> bytes;
};

struct Texture2D : Resource {
    Texture2DDesc desc;
    uint32_t texel = 4;  // bytes per texel
    // Mip 0 only: the overlay never samples a reduced image, so the other
    // levels of a chain are counted in desc.mipLevels but not kept.
    std::vector<uint8_t> texels;
    // Depth-stencil textures keep one stencil byte per texel here.
    uint64_t sharedHandle = 0;

    // Clearing touches only what was drawn since the last clear to the same
    // value: `uniform` says every texel outside the written rectangle holds
    // `uniformValue` (a texel's bytes, low byte first). Writes other than
    // drawing drop it.
    bool uniform = false;
    uint32_t uniformValue = 0;
    int writtenX0 = 0, writtenY0 = 0, writtenX1 = 0, writtenY1 = 0;  // x1, y1 exclusive
    void markWritten(int x0, int y0, int x1, int y1) {
        if (writtenX0 >= writtenX1 || writtenY0 >= writtenY1) {
            writtenX0 = x0, writtenY0 = y0, writtenX1 = x1, writtenY1 = y1;
            return;
        }
        writtenX0 = x0 < writtenX0 ? x0 : writtenX0;
        writtenY0 = y0 < writtenY0 ? y0 : writtenY0;
        writtenX1 = x1 > writtenX1 ? x1 : writtenX1;
        writtenY1 = y1 > writtenY1 ? y1 : writtenY1;
    }
    // Sets every texel to `value` (texel bytes, low byte first).
    void fill(uint32_t value);
};

struct ShaderResourceView {
    Ref<Texture2D> texture;
};
struct RenderTargetView {
    Ref<Texture2D> texture;
};
struct DepthStencilView {
    Ref<Texture2D> texture;
};
struct SamplerState {
    SamplerDesc desc;
};
struct BlendState {
    BlendDesc desc;
};
struct RasterizerState {
    RasterizerDesc desc;
};
struct DepthStencilState {
    DepthStencilDesc desc;
};

// ---------------------------------------------------------------------------
// Shaders

// The compiler's output: byte code, or the text of an error.
struct Blob {
    std::vector<uint8_t> bytes;
    const void* data() const { return bytes.data(); }
    size_t size() const { return bytes.size(); }
};

struct ShaderMacro {
    const char* name;
    const char* definition;
};

// What a program's stages see of the pipeline.
struct ShaderEnv {
    const uint8_t* constants[2] = {nullptr, nullptr};
    const Texture2D* texture = nullptr;  // slot 0
    const SamplerDesc* sampler = nullptr;
};
struct VertexIn {
    float attr[2][4];  // input-layout elements, decoded to floats
    uint32_t vertexId;
};
constexpr int kMaxVaryings = 8;
struct VertexOut {
    float x, y;  // clip space, w = 1
    float v[kMaxVaryings];
};
using VertexFn = void (*)(const ShaderEnv& env, const VertexIn& in, VertexOut& out);
// False discards the pixel.
using PixelFn = bool (*)(const ShaderEnv& env, const float* varyings, float out[4]);
// Narrows a row of pixels (varyings at its first pixel, their step per
// pixel) to [first, first + count): the stage gives transparent black
// everywhere else on the row.
using SpanBoundsFn = void (*)(const ShaderEnv& env, const float* varyings, const float* step, int& first,
                              int& count);

struct VertexShader {
    VertexFn fn = nullptr;
    int varyings = 0;
    uint32_t constantBytes = 0;  // read from constant buffer 0
};
// The pixel stage over `count` pixels of a row: colours to out (four
// floats a pixel), kept[n] false where discarded; the varyings are stepped
// past the last pixel.
using PixelRunFn = void (*)(const ShaderEnv& env, float* varyings, const float* step, int count, float* out,
                            uint8_t* kept);

struct PixelShader {
    PixelFn fn = nullptr;
    PixelRunFn run = nullptr;
    SpanBoundsFn bounds = nullptr;  // optional
    uint32_t constantBytes = 0;
};
struct InputLayout {
    std::vector<InputElementDesc> elements;
};

// Programs known to compile(); the source text is the program's name line.
extern const char* const kProgramOverlayQuad;
extern const char* const kProgramSdfText;
extern const char* const kProgramVector;

// Compiles an entry point ("vs_main" / "ps_main") of a built-in program for a
// profile ("vs_4_0", "vs_5_0", "ps_..."). Any other source, entry or profile
// fails like a compile error, with the message in *errors.
HResult compile(const char* source, size_t length, const char* sourceName, const ShaderMacro* macros,
                const char* entry, const char* profile, uint32_t flags, Ref<Blob>* code, Ref<Blob>* errors);
constexpr uint32_t COMPILE_ENABLE_STRICTNESS = 0x800;

// Sampling as the pixel stages do it (bilinear or nearest, clamp or wrap);
// exposed for the tests.
void sample(const Texture2D& texture, const SamplerDesc& sampler, float u, float v, float out[4]);

// ---------------------------------------------------------------------------
// Device

struct AdapterDesc {
    std::string description;
    uint64_t dedicatedVideoMemory = 0;
};

class DeviceContext;

class Device : public std::enable_shared_from_this<Device> {
public:
    HResult createBuffer(const BufferDesc& desc, const SubresourceData* initial, Ref<Buffer>* out);
    HResult createTexture2D(const Texture2DDesc& desc, const SubresourceData* initial, Ref<Texture2D>* out);
    // A null description views the whole texture in its own format.
    HResult createShaderResourceView(const Ref<Texture2D>& texture, const void* desc, Ref<ShaderResourceView>* out);
    HResult createRenderTargetView(const Ref<Texture2D>& texture, const void* desc, Ref<RenderTargetView>* out);
    HResult createDepthStencilView(const Ref<Texture2D>& texture, const void* desc, Ref<DepthStencilView>* out);
    HResult createSamplerState(const SamplerDesc& desc, Ref<SamplerState>* out);
    HResult createBlendState(const BlendDesc& desc, Ref<BlendState>* out);
    HResult createRasterizerState(const RasterizerDesc& desc, Ref<RasterizerState>* out);
    HResult createDepthStencilState(const DepthStencilDesc& desc, Ref<DepthStencilState>* out);
    HResult createVertexShader(const void* code, size_t size, Ref<VertexShader>* out);
    HResult createPixelShader(const void* code, size_t size, Ref<PixelShader>* out);
    HResult createInputLayout(const InputElementDesc* elements, uint32_t count, const void* code, size_t size,
                              Ref<InputLayout>* out);
    // The texture another user of the device opened by its shared handle;
    // empty once the texture is gone.
    Ref<Texture2D> openSharedResource(uint64_t handle);
    Ref<DeviceContext> immediateContext();
    AdapterDesc adapter() const;

    static constexpr uint32_t kMaxTextureSize = 16384;

private:
    friend HResult createDevice(const FeatureLevel*, uint32_t, Ref<Device>*, FeatureLevel*, Ref<DeviceContext>*);
    std::weak_ptr<DeviceContext> context_;
};

// Creates a device and its immediate context for the first of the requested
// feature levels the renderer supports (it supports 11_0 and below).
HResult createDevice(const FeatureLevel* levels, uint32_t count, Ref<Device>* device, FeatureLevel* obtained,
                     Ref<DeviceContext>* context);

// ---------------------------------------------------------------------------
// Immediate context

class DeviceContext {
public:
    void setInputLayout(const Ref<InputLayout>& layout) { layout_ = layout; }
    void setPrimitiveTopology(Topology topology) { topology_ = topology; }
    void setVertexBuffers(uint32_t startSlot, uint32_t count, const Ref<Buffer>* buffers, const uint32_t* strides,
                          const uint32_t* offsets);
    void setIndexBuffer(const Ref<Buffer>& buffer, Format format, uint32_t offset);
    void vsSetShader(const Ref<VertexShader>& shader) { vs_ = shader; }
    void vsSetConstantBuffers(uint32_t startSlot, uint32_t count, const Ref<Buffer>* buffers);
    void psSetShader(const Ref<PixelShader>& shader) { ps_ = shader; }
    void psSetConstantBuffers(uint32_t startSlot, uint32_t count, const Ref<Buffer>* buffers);
    void psSetShaderResources(uint32_t startSlot, uint32_t count, const Ref<ShaderResourceView>* views);
    void psSetSamplers(uint32_t startSlot, uint32_t count, const Ref<SamplerState>* samplers);
    void rsSetState(const Ref<RasterizerState>& state) { raster_ = state; }
    void rsSetViewports(uint32_t count, const Viewport* viewports);
    void omSetRenderTargets(uint32_t count, const Ref<RenderTargetView>* views, const Ref<DepthStencilView>& depth);
    void omSetBlendState(const Ref<BlendState>& state, const float* factor, uint32_t sampleMask);
    void omSetDepthStencilState(const Ref<DepthStencilState>& state, uint32_t stencilRef);

    void clearRenderTargetView(const Ref<RenderTargetView>& view, const float color[4]);
    void clearDepthStencilView(const Ref<DepthStencilView>& view, uint32_t flags, float depth, uint8_t stencil);
    HResult map(const Ref<Resource>& resource, uint32_t subresource, MapType type, uint32_t flags,
                MappedSubresource* out);
    void unmap(const Ref<Resource>& resource, uint32_t subresource);
    void updateSubresource(const Ref<Resource>& resource, uint32_t subresource, const Box* box, const void* data,
                           uint32_t rowPitch, uint32_t depthPitch);
    void copyResource(const Ref<Resource>& dst, const Ref<Resource>& src);
    void generateMips(const Ref<ShaderResourceView>&) {}
    void flush() {}

    void draw(uint32_t vertexCount, uint32_t startVertex);
    void drawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex);

private:
    struct VertexBinding {
        Ref<Buffer> buffer;
        uint32_t stride = 0, offset = 0;
    };
    bool prepare(ShaderEnv& env);
    void runVertex(const ShaderEnv& env, uint32_t index, VertexOut& out);
    void drawVertices(const ShaderEnv& env, uint32_t count, const uint32_t* indices, uint32_t first, int32_t base);
    void rasterize(const ShaderEnv& env, const VertexOut& a, const VertexOut& b, const VertexOut& c);

    Ref<InputLayout> layout_;
    Topology topology_ = Topology::Undefined;
    VertexBinding vertexBuffers_[2];
    Ref<Buffer> indexBuffer_;
    uint32_t indexOffset_ = 0;
    Ref<VertexShader> vs_;
    Ref<PixelShader> ps_;
    Ref<Buffer> vsConstants_[2], psConstants_[2];
    Ref<ShaderResourceView> psView_;
    Ref<SamplerState> psSampler_;
    Ref<RasterizerState> raster_;
    Viewport viewport_{0, 0, 0, 0, 0, 1};
    Ref<RenderTargetView> target_;
    Ref<DepthStencilView> depth_;
    Ref<BlendState> blend_;
    Ref<DepthStencilState> depthStencil_;
    uint8_t stencilRef_ = 0;
    std::vector<VertexOut> transformed_;  // reused from draw to draw
};

// ---------------------------------------------------------------------------
// Swap chain

enum class SwapEffect : uint32_t { Discard = 0 };
enum SwapChainFlag : uint32_t { SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH = 2 };
enum WindowAssociation : uint32_t { MWA_NO_ALT_ENTER = 2 };

struct SwapChainDesc {
    uint32_t width = 0, height = 0;
    uint32_t refreshNumerator = 0, refreshDenominator = 1;
    Format format = Format::R8G8B8A8_UNORM;
    uint32_t sampleCount = 1, sampleQuality = 0;
    uint32_t bufferUsage = 0;
    uint32_t bufferCount = 1;
    unsigned long outputWindow = 0;  // X11 window; 0 presents into memory only
    bool windowed = true;
    SwapEffect swapEffect = SwapEffect::Discard;
    uint32_t flags = 0;
};
constexpr uint32_t USAGE_RENDER_TARGET_OUTPUT = 0x20;

class X11Presenter;

class SwapChain {
public:
    ~SwapChain();
    HResult resizeBuffers(uint32_t count, uint32_t width, uint32_t height, Format format, uint32_t flags);
    HResult getBuffer(uint32_t index, Ref<Texture2D>* out);
    // Copies the back buffer to the window (or the memory image).
    HResult present(uint32_t syncInterval, uint32_t flags);
    HResult makeWindowAssociation(unsigned long, uint32_t) { return kOk; }
    // The last presented frame as 0xAARRGGBB pixels, premultiplied.
    const std::vector<uint32_t>& presentedImage() const { return image_; }

private:
    friend HResult createSwapChain(const Ref<Device>&, const SwapChainDesc&, Ref<SwapChain>*);
    SwapChainDesc desc_;
    Ref<Texture2D> backBuffer_;
    std::vector<uint32_t> image_;
    // image_ holds `imageValue_` converted outside the rectangle last drawn
    // into: the next present converts only what may differ.
    bool imageUniform_ = false;
    uint32_t imageValue_ = 0;
    int imageX0_ = 0, imageY0_ = 0, imageX1_ = 0, imageY1_ = 0;
    std::unique_ptr<X11Presenter> presenter_;
};

// Fails when the window cannot be reached on the display.
HResult createSwapChain(const Ref<Device>& device, const SwapChainDesc& desc, Ref<SwapChain>* out);

}  // namespace d3d11
