// Direct3D 11 back end of the vector engine. Calls, paths, vertices and
// pixel constant records are batched per frame and drawn at flush: fills
// through the stencil (shapes, fringes, cover quad), convex fills and
// strokes directly, triangle lists for text.
#include "overlay/vecgfx/VectorD3D11.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/Log.h"
#include "overlay/vecgfx/GrowArray.h"
#include "overlay/vecgfx/VectorBatch.h"
#include "overlay/vecgfx/VectorGL3.h"

namespace vg {

namespace {

using namespace d3d11;

// CALL_NONE is the zero that allocCall's memset leaves in a new record; renderFlush has no branch
// for it, so a call without a type draws nothing.
enum CallType { CALL_NONE = 0, CALL_FILL, CALL_CONVEXFILL, CALL_STROKE, CALL_TRIANGLES };

// One slot of the texture table. id 0 marks a free slot, which allocTexture may hand out again.
// The Ref members need real construction and assignment, so slots must never be copied or cleared
// with memcpy or memset.
struct BackendTexture {
    int32_t id;
    Ref<Texture2D> tex;
    Ref<ShaderResourceView> view;
    int32_t width, height;
    int32_t type;
    int32_t flags;
};

// One queued draw. pathOffset counts elements of the frame's path array and triangleOffset counts
// vertices, but uniformOffset is in bytes. Offsets are stored rather than pointers, so a call
// stays meaningful when those arrays are reallocated as they grow. Plain data: allocCall clears it
// with memset.
struct BackendCall {
    int32_t type;
    int32_t image;
    int32_t pathOffset, pathCount;
    int32_t triangleOffset, triangleCount;
    int32_t uniformOffset;
};

// The pixel stage's constant record ("PS_CONSTANTS").
struct FragUniforms {
    // The layout must match the shader's record byte for byte. Members come in 16-byte steps, so a
    // single value such as radius or feather takes a whole float[4] of which convertPaint writes
    // only element 0.
    float scissorMat[16];
    float scissorExt[4];
    float scissorScale[4];
    float paintMat[16];
    float extent[4];
    float radius[4];
    float feather[4];
    float sdf[4];
    float innerCol[4];
    float outerCol[4];
    float strokeMult[4];  // x multiplier, y threshold
    int32_t texType;
    int32_t type;
    int32_t unused[2];
};
// The total, 288 = 18 * 16, meets Direct3D's rule that a constant buffer's size be a multiple of
// 16 bytes. Adding or moving a member means changing the shader's declaration with it.
static_assert(sizeof(FragUniforms) == 288 && offsetof(FragUniforms, type) == 276, "pixel constant layout");
// Bytes uploaded per draw: everything up to the end of type (276 + 4). The trailing unused words
// only round the record up and are not sent.
constexpr int kFragBytes = 280;

// The 64 bytes of dummy place viewSize at byte 64, at the start of the fifth 16-byte register.
// Only viewSize is ever written.
struct VertexConstants {
    float dummy[16];
    float viewSize[2];
};

struct VectorBackendD3D11 {
    Ref<PixelShader> pixelShader;
    Ref<VertexShader> vertexShader;
    VertexConstants vc;
    BackendTexture* textures;
    // For this and the other arrays below, the n count is the number of elements in use and the c
    // count the number allocated.
    int32_t ntextures, ctextures;
    // Last texture id handed out. It only counts up, so a reused slot gets a new id and a stale id
    // does not find the new texture.
    int32_t textureId;
    // Indexed by the two wrap bits of a texture's flags: bit 0 of the index is wrap in U, bit 1
    // wrap in V.
    Ref<SamplerState> samplers[4];
    int32_t fragSize;
    int32_t flags;
    BackendCall* calls;
    int32_t ccalls, ncalls;
    BackendPath* paths;
    int32_t cpaths, npaths;
    VectorVertex* verts;
    int32_t cverts, nverts;
    uint8_t* uniforms;
    int32_t cuniforms, nuniforms;
    // Serves two buffers: the number of vertices in vertexBuffer and the number of indices in
    // fanIndexBuffer.
    uint32_t vertexCapacity;
    // Next free vertex in vertexBuffer. It carries over from frame to frame, unlike the per-frame
    // counts that resetFrame clears.
    uint32_t vertexPosition;
    Ref<Buffer> vertexBuffer;
    Ref<Buffer> fanIndexBuffer;
    Ref<InputLayout> layout;
    Ref<Buffer> vsConstants;
    Ref<Buffer> psConstants;
    Ref<Device> device;
    Ref<DeviceContext> context;
    Ref<BlendState> blendOn, blendNoWrite;
    Ref<RasterizerState> rasterNoCull, rasterCullBack;
    Ref<DepthStencilState> stencilDrawShapes, stencilDrawFringes, stencilFill, stencilDefault;
};

// Logs and carries on; success is silent. Creation continues after a failure, and pipelineReady
// later finds the object that is still null.
void logFailure(HResult hr, const char* what) {
    if (failed(hr)) logPrintf("ERROR: %08X after %s\n", unsigned(hr), what);
}

// Linear search by id. The pointer goes into the textures array, so it must not be kept across
// allocTexture, which may replace that array.
BackendTexture* findTexture(VectorBackendD3D11* d3d, int id) {
    for (int i = 0; i < d3d->ntextures; i++)
        if (d3d->textures[i].id == id) return &d3d->textures[i];
    return nullptr;
}

// Takes the first free slot or appends one. Returns null when memory runs out, leaving the
// existing table untouched.
BackendTexture* allocTexture(VectorBackendD3D11* d3d) {
    BackendTexture* tex = nullptr;
    for (int i = 0; i < d3d->ntextures; i++) {
        if (d3d->textures[i].id == 0) {
            tex = &d3d->textures[i];
            break;
        }
    }
    if (!tex) {
        if (d3d->ntextures + 1 > d3d->ctextures) {
            // Grows by about half: from an empty table to 4 slots, then max(5, 4) + 2 = 7, then
            // max(8, 4) + 3 = 11.
            const int capacity = std::max(d3d->ntextures + 1, 4) + d3d->ctextures / 2;
            auto* grown = new (std::nothrow) BackendTexture[size_t(capacity)]();
            if (!grown) return nullptr;
            // Elements are moved one by one because they own references; a raw byte copy followed
            // by delete[] would release objects still in use.
            for (int i = 0; i < d3d->ntextures; i++) grown[i] = std::move(d3d->textures[i]);
            delete[] d3d->textures;
            d3d->textures = grown;
            d3d->ctextures = capacity;
        }
        tex = &d3d->textures[d3d->ntextures++];
    }
    *tex = BackendTexture{};
    // The increment comes first, so ids start at 1 and 0 stays free to mean "no image" or
    // "creation failed".
    tex->id = ++d3d->textureId;
    return tex;
}

// Holds both stages despite the name: renderCreate compiles vs_main and ps_main from this one
// string.
const char* kVertexSource = kProgramVector;

// Builds the shaders, buffers and state objects that later frames share. It returns 1 even when a
// step fails; textures can then still be created, while renderFlush skips drawing. fragSize, flags
// and vertexCapacity must be set beforehand, as buffer sizes and the shader variant come from
// them.
int32_t renderCreate(void* uptr) {
    auto* d3d = static_cast<VectorBackendD3D11*>(uptr);
    Device& device = *d3d->device;
    const std::string source = kVertexSource;
    const ShaderMacro edgeAA[] = {{"EDGE_AA", "1"}, {nullptr, nullptr}};
    Ref<Blob> vsCode, psCode, errors;
    HResult hr = compile(source.data(), source.size(), nullptr, nullptr, "vs_main", "vs_4_0", 0, &vsCode, &errors);
    if (!failed(hr)) hr = device.createVertexShader(vsCode->data(), vsCode->size(), &d3d->vertexShader);
    logFailure(hr, "Create Vertex Shader");
    // EDGE_AA is defined only with VECTOR_ANTIALIAS, the same flag that makes drawFill issue its
    // fringe pass.
    hr = compile(source.data(), source.size(), nullptr, (d3d->flags & VECTOR_ANTIALIAS) ? edgeAA : nullptr, "ps_main",
                 "ps_4_0", 0, &psCode, &errors);
    if (!failed(hr)) hr = device.createPixelShader(psCode->data(), psCode->size(), &d3d->pixelShader);
    logFailure(hr, "Create Pixel Shader");

    BufferDesc bd;
    bd.byteWidth = uint32_t(sizeof(VectorVertex)) * d3d->vertexCapacity;
    bd.usage = Usage::Dynamic;
    bd.bindFlags = BIND_VERTEX_BUFFER;
    // Dynamic with CPU write access is what lets renderFlush map the buffer each frame. The
    // descriptor is reused below, so the index and constant buffers inherit both settings.
    bd.cpuAccessFlags = CPU_ACCESS_WRITE;
    logFailure(device.createBuffer(bd, nullptr, &d3d->vertexBuffer), "Create Vertex Buffer");
    d3d->vertexPosition = 0;

    bd.byteWidth = uint32_t(sizeof(uint32_t)) * d3d->vertexCapacity;
    bd.bindFlags = BIND_INDEX_BUFFER;
    hr = device.createBuffer(bd, nullptr, &d3d->fanIndexBuffer);
    logFailure(hr, "Create Vertex Buffer Static");
    MappedSubresource mapped;
    if (!failed(hr) && !failed(d3d->context->map(d3d->fanIndexBuffer, 0, MapType::WriteDiscard, 0, &mapped))) {
        auto* indices = static_cast<uint32_t*>(mapped.data);
        // Writes triples (0, b, b + 1), which turn a fan into a triangle list, since Direct3D 11
        // has no fan topology. A path with 5 fill vertices draws (5 - 2) * 3 = 9 indices: 0 1 2, 0
        // 2 3, 0 3 4. The pattern is the same for any path, so it is written once and each draw
        // shifts it with its base vertex.
        for (uint32_t b = 1; 3 * (b - 1) + 3 <= d3d->vertexCapacity && 3 * b < d3d->vertexCapacity - 3; ++b) {
            indices[3 * (b - 1) + 0] = 0;
            indices[3 * (b - 1) + 1] = b;
            indices[3 * (b - 1) + 2] = b + 1;
        }
        d3d->context->unmap(d3d->fanIndexBuffer, 0);
    }

    // The layout is checked against the vertex shader's input signature, so it needs the compiled
    // code; without it the layout stays null and pipelineReady reports false. The byte offsets 0
    // and 8 must agree with VectorVertex.
    if (vsCode) {
        const InputElementDesc elements[] = {{"POSITION", 0, Format::R32G32_FLOAT, 0, 0},
                                             {"TEXCOORD", 0, Format::R32G32_FLOAT, 0, 8}};
        logFailure(device.createInputLayout(elements, 2, vsCode->data(), vsCode->size(), &d3d->layout),
                   "Create Input Layout");
    }

    bd.byteWidth = sizeof(VertexConstants) + 8;  // 80: a whole number of registers
    bd.bindFlags = BIND_CONSTANT_BUFFER;
    logFailure(device.createBuffer(bd, nullptr, &d3d->vsConstants), "Create Constant Buffer");
    bd.byteWidth = uint32_t(d3d->fragSize);
    logFailure(device.createBuffer(bd, nullptr, &d3d->psConstants), "Create Constant Buffer");

    RasterizerDesc rd;
    rd.fillMode = FillMode::Solid;
    rd.frontCounterClockwise = true;
    rd.depthClipEnable = true;
    // Two variants of one state. The stencil pass needs no culling, because it must count
    // triangles of both windings.
    rd.cullMode = CullMode::None;
    device.createRasterizerState(rd, &d3d->rasterNoCull);
    rd.cullMode = CullMode::Back;
    device.createRasterizerState(rd, &d3d->rasterCullBack);

    BlendDesc blend;
    RenderTargetBlendDesc& rt = blend.renderTarget[0];
    rt.blendEnable = true;
    // One and InvSrcAlpha is the blend for colours already multiplied by their alpha; straight
    // colours would come out too bright.
    rt.srcBlend = rt.srcBlendAlpha = Blend::One;
    rt.destBlend = rt.destBlendAlpha = Blend::InvSrcAlpha;
    rt.blendOp = rt.blendOpAlpha = BlendOp::Add;
    rt.renderTargetWriteMask = COLOR_WRITE_ENABLE_ALL;
    device.createBlendState(blend, &d3d->blendOn);
    rt.blendEnable = false;
    // With the write mask at 0 a draw changes only the stencil, which is what the first pass of
    // drawFill needs.
    rt.renderTargetWriteMask = 0;
    device.createBlendState(blend, &d3d->blendNoWrite);

    DepthStencilDesc ds;
    ds.depthEnable = false;
    ds.depthWriteAll = false;
    ds.depthFunc = Comparison::LessEqual;
    ds.stencilReadMask = ds.stencilWriteMask = 0xff;
    ds.stencilEnable = true;
    // Counts winding: front faces add 1 and back faces subtract 1. Where two paths overlap with
    // the same winding the count is 2 and the pixel is filled; with opposite windings it is 1 - 1
    // = 0 and leaves a hole.
    ds.frontFace = {StencilOp::Keep, StencilOp::Keep, StencilOp::Incr, Comparison::Always};
    ds.backFace = {StencilOp::Keep, StencilOp::Keep, StencilOp::Decr, Comparison::Always};
    device.createDepthStencilState(ds, &d3d->stencilDrawShapes);
    // Compared with the reference 0 that drawFill passes, Equal lets the fringe through only
    // outside the shape, so it does not blend over the interior.
    ds.frontFace = ds.backFace = {StencilOp::Keep, StencilOp::Keep, StencilOp::Keep, Comparison::Equal};
    device.createDepthStencilState(ds, &d3d->stencilDrawFringes);
    // Paints where the count is not 0 and resets the stencil to 0 in the same draw. The next fill
    // relies on starting from that zero.
    ds.frontFace = ds.backFace = {StencilOp::Zero, StencilOp::Zero, StencilOp::Zero, Comparison::NotEqual};
    device.createDepthStencilState(ds, &d3d->stencilFill);
    ds.stencilEnable = false;
    ds.frontFace = ds.backFace = {StencilOp::Keep, StencilOp::Keep, StencilOp::Keep, Comparison::Always};
    device.createDepthStencilState(ds, &d3d->stencilDefault);

    SamplerDesc sd;
    sd.filter = Filter::MinMagMipLinear;
    sd.addressW = AddressMode::Wrap;
    sd.comparisonFunc = Comparison::Never;
    for (int i = 0; i < 4; ++i) {
        // The loop index is the bit pattern renderFlush uses to pick a sampler, so 0 clamps both
        // axes, 1 wraps U, 2 wraps V and 3 wraps both.
        sd.addressU = (i & 1) ? AddressMode::Wrap : AddressMode::Clamp;
        sd.addressV = (i & 2) ? AddressMode::Wrap : AddressMode::Clamp;
        device.createSamplerState(sd, &d3d->samplers[i]);
    }
    return 1;
}

// Returns the new id, or 0 on failure. data may be null, which leaves the texels to be supplied
// later through renderUpdateTexture.
int32_t renderCreateTexture(void* uptr, int32_t type, int32_t w, int32_t h, int32_t imageFlags, const uint8_t* data) {
    auto* d3d = static_cast<VectorBackendD3D11*>(uptr);
    BackendTexture* tex = allocTexture(d3d);
    if (!tex) return 0;
    tex->width = w;
    tex->height = h;
    tex->type = type;
    tex->flags = imageFlags;
    const uint32_t pixelBytes = type == TEXTURE_RGBA ? 4 : 1;
    const bool mips = type == TEXTURE_RGBA && (imageFlags & IMAGE_GENERATE_MIPMAPS);
    Texture2DDesc td;
    td.width = uint32_t(w);
    td.height = uint32_t(h);
    // 0 asks Direct3D for the full mip chain. Generating it on the GPU also requires the render
    // target binding and the misc flag set below. Single-channel textures get one level whatever
    // the flags say.
    td.mipLevels = mips ? 0 : 1;
    td.arraySize = 1;
    td.format = type == TEXTURE_RGBA ? Format::R8G8B8A8_UNORM : Format::R8_UNORM;
    td.usage = Usage::Default;
    td.bindFlags = BIND_SHADER_RESOURCE | (mips ? uint32_t(BIND_RENDER_TARGET) : 0u);
    td.miscFlags = mips ? uint32_t(RESOURCE_MISC_GENERATE_MIPS) : 0u;
    if (w <= 0 || h <= 0 || failed(d3d->device->createTexture2D(td, nullptr, &tex->tex))) return 0;
    // Pixels are uploaded after creation because initial data would have to cover each mip level;
    // here only level 0 is filled, and generateMips derives the rest once the view exists.
    if (data) d3d->context->updateSubresource(tex->tex, 0, nullptr, data, uint32_t(w) * pixelBytes, 0);
    if (failed(d3d->device->createShaderResourceView(tex->tex, nullptr, &tex->view))) {
        tex->tex.reset();
        return 0;
    }
    if (mips) d3d->context->generateMips(tex->view);
    return tex->id;
}

// Overwriting the slot with an empty record drops its texture and view references and sets id to
// 0, which makes it free for allocTexture. Returns 0 for an unknown id.
int32_t renderDeleteTexture(void* uptr, int32_t image) {
    auto* d3d = static_cast<VectorBackendD3D11*>(uptr);
    BackendTexture* tex = findTexture(d3d, image);
    if (!tex) return 0;
    *tex = BackendTexture{};
    return 1;
}

// Uploads one rectangle. data points to the whole image, not to the rectangle, and its rows are as
// wide as the texture.
int32_t renderUpdateTexture(void* uptr, int32_t image, int32_t x, int32_t y, int32_t w, int32_t h,
                            const uint8_t* data) {
    auto* d3d = static_cast<VectorBackendD3D11*>(uptr);
    BackendTexture* tex = findTexture(d3d, image);
    if (!tex || !tex->tex || !data || w <= 0 || h <= 0) return 0;
    const size_t pixelBytes = tex->type == TEXTURE_RGBA ? 4 : 1;
    // Right and bottom are exclusive, hence x + w and y + h; front 0 and back 1 are the required
    // depth range for a 2D texture.
    const Box box{uint32_t(x), uint32_t(y), 0, uint32_t(x + w), uint32_t(y + h), 1};
    // Skips to the rectangle's first texel. For an RGBA texture 256 wide with x = 8 and y = 2 that
    // is 4 * (2 * 256 + 8) = 2080 bytes, with a row pitch of 1024.
    const uint8_t* first = data + pixelBytes * (size_t(y) * size_t(tex->width) + size_t(x));
    d3d->context->updateSubresource(tex->tex, 0, &box, first, uint32_t(size_t(tex->width) * pixelBytes), 0);
    return 1;
}

// On an unknown id it returns 0 and leaves w and h as they were.
int32_t renderGetTextureSize(void* uptr, int32_t image, int32_t* w, int32_t* h) {
    BackendTexture* tex = findTexture(static_cast<VectorBackendD3D11*>(uptr), image);
    if (!tex) return 0;
    *w = tex->width;
    *h = tex->height;
    return 1;
}

// Uploads the view size at once instead of at flush, so it applies to the calls flushed
// afterwards. The last parameter is ignored. The whole struct is copied because WriteDiscard does
// not keep the buffer's former contents.
void renderViewport(void* uptr, float width, float height, float) {
    auto* d3d = static_cast<VectorBackendD3D11*>(uptr);
    d3d->vc.viewSize[0] = width;
    d3d->vc.viewSize[1] = height;
    MappedSubresource mapped;
    if (d3d->vsConstants && !failed(d3d->context->map(d3d->vsConstants, 0, MapType::WriteDiscard, 0, &mapped))) {
        std::memcpy(mapped.data, &d3d->vc, sizeof d3d->vc);
        d3d->context->unmap(d3d->vsConstants, 0);
    }
}

// Columns (a, b, 0, 0), (c, d, 0, 0), (e, f, 1, 0), then a zero column.
void xformToMat4(float* m, const float* t) {
    // For the translation (1, 0, 0, 1, 50, 20), m[0], m[5] and m[10] are 1, m[8] is 50 and m[9] is
    // 20, so the column vector (x, y, 1, 0) becomes (x + 50, y + 20, 1, 0).
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = t[0];
    m[1] = t[1];
    m[4] = t[2];
    m[5] = t[3];
    m[8] = t[4];
    m[9] = t[5];
    m[10] = 1.0f;
}

// Lookup callback for the shared convertPaint, which knows textures only by id. The outputs are
// written only when it returns true.
bool textureInfo(void* backend, int image, int32_t* type, int32_t* flags) {
    BackendTexture* tex = findTexture(static_cast<VectorBackendD3D11*>(backend), image);
    if (!tex) return false;
    *type = tex->type;
    *flags = tex->flags;
    return true;
}

// Fills a whole pixel record from the paint and scissor. The shared overload, told apart by its
// PaintValues argument, does the calculation; this one places the results in the Direct3D layout.
void convertPaint(VectorBackendD3D11* d3d, FragUniforms* frag, VectorPaint* paint, VectorScissor* scissor,
                  float width, float fringe, float strokeThr) {
    PaintValues v;
    convertPaint(v, d3d, textureInfo, paint, scissor, width, fringe, strokeThr);
    // Clearing first matters: recycled uniform memory holds old records, and a matrix whose set
    // flag is false, as well as sdf, must read as zero.
    std::memset(frag, 0, sizeof(*frag));
    std::memcpy(frag->innerCol, v.innerCol, sizeof v.innerCol);
    std::memcpy(frag->outerCol, v.outerCol, sizeof v.outerCol);
    if (v.scissorSet) xformToMat4(frag->scissorMat, v.scissorXform);
    std::memcpy(frag->scissorExt, v.scissorExt, sizeof v.scissorExt);
    std::memcpy(frag->scissorScale, v.scissorScale, sizeof v.scissorScale);
    if (v.paintSet) xformToMat4(frag->paintMat, v.paintXform);
    std::memcpy(frag->extent, v.extent, sizeof v.extent);
    frag->radius[0] = v.radius;
    frag->feather[0] = v.feather;
    frag->strokeMult[0] = v.strokeMult;
    frag->strokeMult[1] = v.strokeThr;
    frag->texType = v.texType;
    frag->type = v.type;
}

// offset is in bytes. The pointer is good only until the uniform array grows, so reserve all
// records before writing through it.
FragUniforms* fragUniformPtr(VectorBackendD3D11* d3d, int offset) {
    return reinterpret_cast<FragUniforms*>(&d3d->uniforms[offset]);
}

// Loads the constants for the next draw. WriteDiscard gives the buffer fresh storage, so draws
// already issued keep the values they were given. Image 0 leaves the bound texture view alone.
void setUniforms(VectorBackendD3D11* d3d, int uniformOffset, int image) {
    MappedSubresource mapped;
    if (d3d->psConstants && !failed(d3d->context->map(d3d->psConstants, 0, MapType::WriteDiscard, 0, &mapped))) {
        std::memcpy(mapped.data, &d3d->uniforms[uniformOffset], kFragBytes);
        d3d->context->unmap(d3d->psConstants, 0);
    }
    if (image != 0) {
        if (BackendTexture* tex = findTexture(d3d, image)) d3d->context->psSetShaderResources(0, 1, &tex->view);
    }
}

// Keeps a fan draw within the index buffer. The unsigned cast also rejects tiny paths: 1 vertex
// gives -3, which becomes 4294967293 and fails, while 2 vertices give 0 indices and a draw of
// nothing.
bool indexCountFits(VectorBackendD3D11* d3d, int32_t fillCount) {
    return uint32_t((fillCount - 2) * 3) < d3d->vertexCapacity;
}

// Fills arbitrary shapes in passes whose order is fixed: count winding in the stencil, draw
// fringes where the count is 0, then cover the rest. Covering first would zero the counts and let
// the fringes blend over the interior.
void drawFill(VectorBackendD3D11* d3d, BackendCall* call) {
    DeviceContext& ctx = *d3d->context;
    BackendPath* paths = &d3d->paths[call->pathOffset];
    const int npaths = call->pathCount;
    ctx.omSetDepthStencilState(d3d->stencilDrawShapes, 0);
    ctx.omSetBlendState(d3d->blendNoWrite, nullptr, 0xffffffff);
    ctx.rsSetState(d3d->rasterNoCull);
    // The first of the call's two records, the plain one, is enough here because no colour is
    // written.
    setUniforms(d3d, call->uniformOffset, 0);
    ctx.setPrimitiveTopology(Topology::TriangleList);
    for (int i = 0; i < npaths; i++)
        if (indexCountFits(d3d, paths[i].fillCount))
            ctx.drawIndexed(uint32_t((paths[i].fillCount - 2) * 3), 0, paths[i].fillOffset);
    ctx.rsSetState(d3d->rasterCullBack);
    ctx.setPrimitiveTopology(Topology::TriangleStrip);
    ctx.omSetBlendState(d3d->blendOn, nullptr, 0xffffffff);
    // The second record, one fragSize further on, holds the real paint and serves both the fringes
    // and the cover quad.
    setUniforms(d3d, call->uniformOffset + d3d->fragSize, call->image);
    if (d3d->flags & VECTOR_ANTIALIAS) {
        ctx.omSetDepthStencilState(d3d->stencilDrawFringes, 0);
        for (int i = 0; i < npaths; i++) ctx.draw(uint32_t(paths[i].strokeCount), uint32_t(paths[i].strokeOffset));
    }
    ctx.rsSetState(d3d->rasterNoCull);
    ctx.omSetDepthStencilState(d3d->stencilFill, 0);
    ctx.draw(uint32_t(call->triangleCount), uint32_t(call->triangleOffset));
    // Puts back the default stencil state, with blendOn already bound, since the other draw
    // functions set neither and count on finding them.
    ctx.omSetDepthStencilState(d3d->stencilDefault, 0);
}

// A convex path's fan covers each interior point once, so it can be blended straight to the target
// without a stencil pass. Unlike drawFill, the fringe strips use the same uniform record as the
// fill.
void drawConvexFill(VectorBackendD3D11* d3d, BackendCall* call) {
    DeviceContext& ctx = *d3d->context;
    BackendPath* paths = &d3d->paths[call->pathOffset];
    setUniforms(d3d, call->uniformOffset, call->image);
    ctx.setPrimitiveTopology(Topology::TriangleList);
    for (int i = 0; i < call->pathCount; i++)
        if (paths[i].fillCount > 2 && indexCountFits(d3d, paths[i].fillCount))
            ctx.drawIndexed(uint32_t((paths[i].fillCount - 2) * 3), 0, paths[i].fillOffset);
    ctx.setPrimitiveTopology(Topology::TriangleStrip);
    for (int i = 0; i < call->pathCount; i++)
        if (paths[i].strokeCount > 0) ctx.draw(uint32_t(paths[i].strokeCount), uint32_t(paths[i].strokeOffset));
}

void drawStroke(VectorBackendD3D11* d3d, BackendCall* call) {
    DeviceContext& ctx = *d3d->context;
    BackendPath* paths = &d3d->paths[call->pathOffset];
    ctx.setPrimitiveTopology(Topology::TriangleStrip);
    setUniforms(d3d, call->uniformOffset, call->image);
    for (int i = 0; i < call->pathCount; i++)
        if (paths[i].strokeCount > 0) ctx.draw(uint32_t(paths[i].strokeCount), uint32_t(paths[i].strokeOffset));
}

// Plain list drawn without the index buffer: each three vertices from triangleOffset make one
// triangle.
void drawTriangles(VectorBackendD3D11* d3d, BackendCall* call) {
    d3d->context->setPrimitiveTopology(Topology::TriangleList);
    setUniforms(d3d, call->uniformOffset, call->image);
    d3d->context->draw(uint32_t(call->triangleCount), uint32_t(call->triangleOffset));
}

// Clears the counts but keeps the allocations, so later frames reuse the memory.
void resetFrame(VectorBackendD3D11* d3d) {
    d3d->nverts = 0;
    d3d->npaths = 0;
    d3d->ncalls = 0;
    d3d->nuniforms = 0;
}

void renderCancel(void* uptr) { resetFrame(static_cast<VectorBackendD3D11*>(uptr)); }

// Missing pipeline objects (their creation failed and was logged) mean the
// frame's calls are skipped.
bool pipelineReady(VectorBackendD3D11* d3d) {
    return d3d->vertexShader && d3d->pixelShader && d3d->vertexBuffer && d3d->fanIndexBuffer && d3d->layout &&
           d3d->vsConstants && d3d->psConstants && d3d->blendOn && d3d->blendNoWrite && d3d->rasterNoCull &&
           d3d->rasterCullBack && d3d->stencilDrawShapes && d3d->stencilDrawFringes && d3d->stencilFill &&
           d3d->stencilDefault && d3d->samplers[0] && d3d->samplers[1] && d3d->samplers[2] && d3d->samplers[3];
}

// Uploads the frame's vertices in one block, then replays the calls in queue order, which decides
// what is drawn on top. Render target and viewport are used as the caller bound them, and fills
// need a stencil buffer attached.
void renderFlush(void* uptr) {
    auto* d3d = static_cast<VectorBackendD3D11*>(uptr);
    if (d3d->ncalls > 0 && pipelineReady(d3d)) {
        DeviceContext& ctx = *d3d->context;
        uint32_t byteOffset = 0;
        bool uploaded = false;
        // A frame larger than the whole buffer is dropped completely rather than drawn in part.
        if (uint32_t(d3d->nverts) > d3d->vertexCapacity) {
            logPrintf("ERROR: %08X after %s\n", 0x80004005u, "Vertex buffer too small!");
        } else {
            // The buffer is used as a ring. WriteNoOverwrite promises not to touch vertices the
            // GPU may still be reading, so it is valid only for appending; restarting at 0 needs
            // WriteDiscard. With capacity 1000 and position 700, a frame of 250 is appended at
            // 700; a following frame of 300 gives 950 + 300 >= 1000 and restarts at 0.
            MapType type = MapType::WriteNoOverwrite;
            if (d3d->vertexPosition + uint32_t(d3d->nverts) >= d3d->vertexCapacity) {
                d3d->vertexPosition = 0;
                type = MapType::WriteDiscard;
            }
            MappedSubresource mapped;
            if (!failed(ctx.map(d3d->vertexBuffer, 0, type, 0, &mapped))) {
                // Calls without geometry (a degenerate stroke) leave no vertices to copy.
                if (d3d->nverts > 0)
                    std::memcpy(static_cast<VectorVertex*>(mapped.data) + d3d->vertexPosition, d3d->verts,
                                sizeof(VectorVertex) * size_t(d3d->nverts));
                ctx.unmap(d3d->vertexBuffer, 0);
                // Calls store vertex offsets counted from the frame's first vertex. Binding the
                // buffer at this byte offset moves them all to where the block landed.
                byteOffset = d3d->vertexPosition * uint32_t(sizeof(VectorVertex));
                d3d->vertexPosition += uint32_t(d3d->nverts);
                uploaded = true;
            }
        }
        if (uploaded) {
            const uint32_t stride = sizeof(VectorVertex);
            ctx.setIndexBuffer(d3d->fanIndexBuffer, Format::R32_UINT, 0);
            ctx.setVertexBuffers(0, 1, &d3d->vertexBuffer, &stride, &byteOffset);
            ctx.setInputLayout(d3d->layout);
            ctx.psSetConstantBuffers(0, 1, &d3d->psConstants);
            ctx.vsSetConstantBuffers(0, 1, &d3d->vsConstants);
            ctx.psSetShader(d3d->pixelShader);
            ctx.vsSetShader(d3d->vertexShader);
            ctx.omSetDepthStencilState(d3d->stencilDefault, 0);
            ctx.omSetBlendState(d3d->blendOn, nullptr, 0xffffffff);
            ctx.rsSetState(d3d->rasterCullBack);
            for (int i = 0; i < d3d->ncalls; i++) {
                BackendCall* call = &d3d->calls[i];
                if (call->image != 0) {
                    // Bits 1 and 2 of the texture flags select the sampler: flags of 6 give (6 >>
                    // 1) & 3 = 3, wrapping on both axes.
                    if (BackendTexture* tex = findTexture(d3d, call->image))
                        ctx.psSetSamplers(0, 1, &d3d->samplers[(tex->flags >> 1) & 3]);
                }
                if (call->type == CALL_FILL) drawFill(d3d, call);
                else if (call->type == CALL_CONVEXFILL) drawConvexFill(d3d, call);
                else if (call->type == CALL_STROKE) drawStroke(d3d, call);
                else if (call->type == CALL_TRIANGLES) drawTriangles(d3d, call);
            }
        }
    }
    // Runs even when the frame was skipped or the upload failed, so its calls do not pile up into
    // the next one.
    resetFrame(d3d);
}

// The cleared record starts with no type, image or geometry. The pointer goes into the calls
// array, so finish with it before allocating another call.
BackendCall* allocCall(VectorBackendD3D11* d3d) {
    const int at = takeElements(d3d->calls, d3d->ccalls, d3d->ncalls, 1, 128);
    if (at < 0) return nullptr;
    std::memset(&d3d->calls[at], 0, sizeof(BackendCall));
    return &d3d->calls[at];
}

int allocPaths(VectorBackendD3D11* d3d, int n) { return takeElements(d3d->paths, d3d->cpaths, d3d->npaths, n, 128); }
int allocVerts(VectorBackendD3D11* d3d, int n) { return takeElements(d3d->verts, d3d->cverts, d3d->nverts, n, 4096); }

void renderFill(void* uptr, VectorPaint* paint, VectorBlendState, VectorScissor* scissor, float fringe,
                const float* bounds, const VectorPath* paths, int32_t npaths) {
    auto* d3d = static_cast<VectorBackendD3D11*>(uptr);
    // Taken before the first allocation, so that a failure at any later step can withdraw the
    // half-built call together with its paths, vertices and uniforms.
    const Checkpoint cp = checkpoint(d3d);
    BackendCall* call = allocCall(d3d);
    if (!call) return;
    call->type = CALL_FILL;
    // Four vertices for the cover quad, drawn as a strip. A single convex path needs no quad and
    // sets this back to 0 before the vertices are reserved.
    call->triangleCount = 4;
    call->pathOffset = allocPaths(d3d, npaths);
    if (call->pathOffset == -1) return rollback(d3d, cp);
    call->pathCount = npaths;
    call->image = paint->image;
    if (npaths == 1 && paths[0].convex) {
        call->type = CALL_CONVEXFILL;
        call->triangleCount = 0;
    }
    int offset = allocVerts(d3d, maxVertCount(paths, npaths) + call->triangleCount);
    if (offset == -1) return rollback(d3d, cp);
    copyPaths(&d3d->paths[call->pathOffset], d3d->verts, paths, npaths, offset, true);
    if (call->type == CALL_FILL) {
        call->triangleOffset = offset;
        coverQuad(&d3d->verts[offset], bounds);
        // Both records are reserved in one request because drawFill finds the second by adding
        // fragSize to the first one's offset.
        call->uniformOffset = allocFragUniforms(d3d, 2);
        if (call->uniformOffset == -1) return rollback(d3d, cp);
        FragUniforms* frag = fragUniformPtr(d3d, call->uniformOffset);
        std::memset(frag, 0, sizeof(*frag));
        frag->strokeMult[1] = -1.0f;
        frag->type = SHADER_SIMPLE;
        convertPaint(d3d, fragUniformPtr(d3d, call->uniformOffset + d3d->fragSize), paint, scissor, fringe, fringe,
                     -1.0f);
    } else {
        call->uniformOffset = allocFragUniforms(d3d, 1);
        if (call->uniformOffset == -1) return rollback(d3d, cp);
        // Fills pass the fringe as the width too, where renderStroke passes the real stroke width.
        convertPaint(d3d, fragUniformPtr(d3d, call->uniformOffset), paint, scissor, fringe, fringe, -1.0f);
    }
}

// Strokes are drawn in one pass; the stencil-stroke flag is not used by the
// program and has no effect here.
void renderStroke(void* uptr, VectorPaint* paint, VectorBlendState, VectorScissor* scissor, float fringe,
                  float strokeWidth, const VectorPath* paths, int32_t npaths) {
    auto* d3d = static_cast<VectorBackendD3D11*>(uptr);
    const Checkpoint cp = checkpoint(d3d);
    BackendCall* call = allocCall(d3d);
    if (!call) return;
    call->type = CALL_STROKE;
    call->pathOffset = allocPaths(d3d, npaths);
    if (call->pathOffset == -1) return rollback(d3d, cp);
    call->pathCount = npaths;
    call->image = paint->image;
    int offset = allocVerts(d3d, maxVertCount(paths, npaths));
    if (offset == -1) return rollback(d3d, cp);
    copyPaths(&d3d->paths[call->pathOffset], d3d->verts, paths, npaths, offset, false);
    call->uniformOffset = allocFragUniforms(d3d, 1);
    if (call->uniformOffset == -1) return rollback(d3d, cp);
    convertPaint(d3d, fragUniformPtr(d3d, call->uniformOffset), paint, scissor, strokeWidth, fringe, -1.0f);
}

// Queues a triangle list and returns its uniform record so the caller can adjust it, or null after
// undoing everything when an allocation fails. Use the record before anything else is queued, as
// growth may move it.
FragUniforms* queueTriangles(VectorBackendD3D11* d3d, VectorPaint* paint, VectorScissor* scissor,
                             const VectorVertex* verts, int32_t nverts, float fringe) {
    const Checkpoint cp = checkpoint(d3d);
    BackendCall* call = allocCall(d3d);
    if (!call) return nullptr;
    call->type = CALL_TRIANGLES;
    call->image = paint->image;
    call->triangleOffset = allocVerts(d3d, nverts);
    if (call->triangleOffset == -1) {
        rollback(d3d, cp);
        return nullptr;
    }
    call->triangleCount = nverts;
    std::memcpy(&d3d->verts[call->triangleOffset], verts, sizeof(VectorVertex) * size_t(nverts));
    call->uniformOffset = allocFragUniforms(d3d, 1);
    if (call->uniformOffset == -1) {
        rollback(d3d, cp);
        return nullptr;
    }
    FragUniforms* frag = fragUniformPtr(d3d, call->uniformOffset);
    convertPaint(d3d, frag, paint, scissor, 1.0f, fringe, -1.0f);
    // Must follow convertPaint, which has just stored a type chosen from the paint.
    frag->type = SHADER_IMG;
    return frag;
}

// The result is not needed: if queueing fails, these triangles are simply left out of the frame.
void renderTriangles(void* uptr, VectorPaint* paint, VectorBlendState, VectorScissor* scissor,
                     const VectorVertex* verts, int32_t nverts, float fringe) {
    queueTriangles(static_cast<VectorBackendD3D11*>(uptr), paint, scissor, verts, nverts, fringe);
}

void renderTrianglesSdf(void* uptr, VectorPaint* paint, VectorBlendState, VectorScissor* scissor,
                        const VectorVertex* verts, int32_t nverts, float fringe, const float* sdf) {
    FragUniforms* frag = queueTriangles(static_cast<VectorBackendD3D11*>(uptr), paint, scissor, verts, nverts, fringe);
    if (!frag) return;
    // Written after queueTriangles, whose convertPaint clears the record; the type is likewise
    // replaced last, turning the image call into an SDF one.
    frag->sdf[0] = sdf[0];
    frag->sdf[1] = sdf[1];
    frag->sdf[2] = sdf[2];
    frag->type = SHADER_SDF;
}

void renderDelete(void* uptr) {
    auto* d3d = static_cast<VectorBackendD3D11*>(uptr);
    if (!d3d) return;
    // The textures were made with new[] and hold references, so they need delete[] to run their
    // destructors; the plain arrays are released with free. The two must not be mixed. Deleting
    // d3d then drops the remaining Direct3D references.
    delete[] d3d->textures;
    free(d3d->paths);
    free(d3d->verts);
    free(d3d->uniforms);
    free(d3d->calls);
    delete d3d;
}

}  // namespace

VectorContext* createVectorContextD3D11(const Ref<Device>& device, int flags) {
    if (!device) return nullptr;
    // The braces zero the plain members, so counts start at 0 and array pointers at null, which
    // the allocation helpers and renderDelete depend on.
    auto* d3d = new (std::nothrow) VectorBackendD3D11{};
    if (!d3d) return nullptr;
    d3d->device = device;
    d3d->context = device->immediateContext();
    if (!d3d->context) {
        delete d3d;
        return nullptr;
    }
    d3d->flags = flags;
    // This and the capacity have to be in place before the callbacks are handed over, because
    // renderCreate sizes its buffers from them.
    d3d->fragSize = int32_t(sizeof(FragUniforms));
    d3d->vertexCapacity = uint32_t(kD3D11VertexCapacity);
    VectorRenderParams params;
    std::memset(&params, 0, sizeof(params));
    params.userPtr = d3d;
    params.edgeAntiAlias = flags & VECTOR_ANTIALIAS ? 1 : 0;
    params.renderCreate = renderCreate;
    params.renderCreateTexture = renderCreateTexture;
    params.renderDeleteTexture = renderDeleteTexture;
    params.renderUpdateTexture = renderUpdateTexture;
    params.renderGetTextureSize = renderGetTextureSize;
    params.renderViewport = renderViewport;
    params.renderCancel = renderCancel;
    params.renderFlush = renderFlush;
    params.renderFill = renderFill;
    params.renderStroke = renderStroke;
    params.renderTriangles = renderTriangles;
    params.renderTrianglesSdf = renderTrianglesSdf;
    params.renderDelete = renderDelete;
    // From here on d3d is reached through userPtr, and renderDelete is the callback that frees it.
    return createVectorContext(&params);
}

void deleteVectorContextD3D11(VectorContext* ctx) { deleteVectorContext(ctx); }

}  // namespace vg
