// Direct3D 11 side of the SDF text renderer.
#include <cstring>
#include <string>

#include "core/Log.h"
#include "overlay/FontRenderer.h"

namespace fons {

using namespace d3d11;

namespace {

// At 16 bytes a vertex this is 4096 * 16 = 65536 bytes, and the colour buffer below is 4096 * 4 =
// 16384. renderDraw copies vertexCount entries into both, so it relies on a batch staying within
// kMaxVertices.
constexpr uint32_t kVertexBufferBytes = FontRenderer::kMaxVertices * uint32_t(sizeof(TextVertex));
constexpr uint32_t kColorBufferBytes = FontRenderer::kMaxVertices * 4;
// Eight floats, the params array of setRenderState. Direct3D 11 takes constant buffer sizes in
// steps of 16 bytes, so a ninth parameter would need 48.
constexpr uint32_t kConstantBytes = 32;

// Dynamic usage with CPU write access is what allows the WriteDiscard maps in setRenderState and
// renderDraw. A failure gives null, which createDeviceObjects turns into a failed start.
Ref<Buffer> dynamicBuffer(Device& device, uint32_t bytes, uint32_t bind) {
    BufferDesc bd;
    bd.byteWidth = bytes;
    bd.usage = Usage::Dynamic;
    bd.bindFlags = bind;
    bd.cpuAccessFlags = CPU_ACCESS_WRITE;
    Ref<Buffer> buffer;
    return failed(device.createBuffer(bd, nullptr, &buffer)) ? nullptr : buffer;
}

// Compiles one stage; a compile error is logged with the compiler's text.
Ref<Blob> compileStage(const ShaderMacro* macros, const char* entry, const char* profile) {
    const std::string source = kProgramSdfText;
    Ref<Blob> code, errors;
    if (failed(compile(source.data(), source.size(), nullptr, macros, entry, profile, COMPILE_ENABLE_STRICTNESS, &code,
                       &errors))) {
        // A failure may come without a message blob; the bare newline then still ends the log
        // line.
        logPrintf("ERROR: FONS: D3D11: HLSL: %s", errors ? static_cast<const char*>(errors->data()) : "\n");
        return nullptr;
    }
    return code;
}

}  // namespace

// Replaces texture and view as a pair: on failure both end up null, and the missing texture makes
// updateAtlas try again at its next call. With null data the texture is created but its pixels are
// not filled in.
bool FontRendererD3D11::createAtlas(int width, int height, const uint8_t* data) {
    atlasView.reset();
    atlasTexture.reset();
    Texture2DDesc td;
    td.width = uint32_t(width);
    td.height = uint32_t(height);
    td.mipLevels = 1;
    td.format = Format::R8_UNORM;
    td.usage = Usage::Default;
    td.bindFlags = BIND_SHADER_RESOURCE;
    if (width <= 0 || height <= 0 || failed(device->createTexture2D(td, nullptr, &atlasTexture))) return false;
    // One byte a texel in R8_UNORM, so the row pitch in bytes equals the width.
    if (data) context->updateSubresource(atlasTexture, 0, nullptr, data, uint32_t(width), 0);
    if (failed(device->createShaderResourceView(atlasTexture, nullptr, &atlasView))) {
        atlasTexture.reset();
        return false;
    }
    return true;
}

// Every object is checked: a renderer missing any of them is not ready.
bool FontRendererD3D11::createDeviceObjects() {
    if (!device || !context) {
        logPrintf("INFO: FONS: D3D11: Invalid device or context\n");
        return false;
    }
    vertexBuffer = dynamicBuffer(*device, kVertexBufferBytes, BIND_VERTEX_BUFFER);
    colorBuffer = dynamicBuffer(*device, kColorBufferBytes, BIND_VERTEX_BUFFER);
    constantBuffer = dynamicBuffer(*device, kConstantBytes, BIND_CONSTANT_BUFFER);
    // The null pair ends the macro list. Only the pixel stage is compiled with it.
    const ShaderMacro outline[] = {{"SDF_OUTLINE", "1"}, {nullptr, nullptr}};
    Ref<Blob> vsCode = compileStage(nullptr, "vs_main", "vs_5_0");
    if (!vsCode) return false;
    Ref<Blob> psCode = compileStage(outline, "ps_main", "ps_5_0");
    if (!psCode) return false;
    // From here on a failure only clears ok. The creating call stands left of && so that it runs
    // even after an earlier failure, and the single release at the end drops whatever did succeed.
    bool ok = vertexBuffer && colorBuffer && constantBuffer;
    ok = !failed(device->createVertexShader(vsCode->data(), vsCode->size(), &vertexShader)) && ok;
    ok = !failed(device->createPixelShader(psCode->data(), psCode->size(), &pixelShader)) && ok;
    // Slot 0 holds position and texture coordinates as one element of four floats; slot 1 holds
    // the colour, whose bytes reach the shader as 0..1 values. Slots and sizes have to match the
    // buffer order and strides in setRenderState.
    const InputElementDesc elements[] = {{"POSITION", 0, Format::R32G32B32A32_FLOAT, 0, 0},
                                         {"COLOR", 0, Format::R8G8B8A8_UNORM, 1, 0}};
    ok = !failed(device->createInputLayout(elements, 2, vsCode->data(), vsCode->size(), &inputLayout)) && ok;
    ok = createAtlas(atlasWidth, atlasHeight, nullptr) && ok;

    SamplerDesc sd;
    sd.filter = Filter::MinMagMipLinear;
    sd.addressU = sd.addressV = sd.addressW = AddressMode::Wrap;
    ok = !failed(device->createSamplerState(sd, &sampler)) && ok;
    BlendDesc bd;
    RenderTargetBlendDesc& rt = bd.renderTarget[0];
    rt.blendEnable = true;
    // Blending for premultiplied alpha: source + destination * (1 - source alpha). A source of 0.5
    // with alpha 0.5 over 1.0 gives 0.5 + 0.5 = 1.0; colour not yet multiplied by its alpha would
    // come out too bright.
    rt.srcBlend = rt.srcBlendAlpha = Blend::One;
    rt.destBlend = rt.destBlendAlpha = Blend::InvSrcAlpha;
    rt.blendOp = rt.blendOpAlpha = BlendOp::Add;
    rt.renderTargetWriteMask = COLOR_WRITE_ENABLE_ALL;
    ok = !failed(device->createBlendState(bd, &blendState)) && ok;
    DepthStencilDesc dd;
    // With depth off, the order of drawing alone decides which text lies on top.
    dd.depthEnable = false;
    dd.stencilEnable = false;
    ok = !failed(device->createDepthStencilState(dd, &depthStencilState)) && ok;
    RasterizerDesc rd;
    rd.fillMode = FillMode::Solid;
    rd.cullMode = CullMode::Back;
    // Counter-clockwise triangles count as front faces and back faces are culled, so a quad wound
    // the other way on screen is not drawn at all.
    rd.frontCounterClockwise = true;
    rd.depthClipEnable = false;
    ok = !failed(device->createRasterizerState(rd, &rasterizerState)) && ok;
    if (!ok) {
        logPrintf("ERROR: FONS: D3D11: Device objects are not created\n");
        releaseDeviceObjects();
        return false;
    }
    logPrintf("INFO: FONS: D3D11: Initialized\n");
    return true;
}

// Also run by createDeviceObjects on a half-made set. The device and context references stay, so
// the objects can be created again later.
void FontRendererD3D11::releaseDeviceObjects() {
    vertexBuffer.reset();
    colorBuffer.reset();
    constantBuffer.reset();
    vertexShader.reset();
    pixelShader.reset();
    inputLayout.reset();
    atlasTexture.reset();
    atlasView.reset();
    sampler.reset();
    blendState.reset();
    depthStencilState.reset();
    rasterizerState.reset();
}

// A texture's size is fixed once created, so growth from 512 x 512 to 1024 x 512 needs a new
// texture and view. At an unchanged size the pixels are overwritten in place and the view stays
// valid.
void FontRendererD3D11::updateAtlas(int width, int height, const uint8_t* data) {
    if (width != atlasWidth || height != atlasHeight || !atlasTexture) {
        createAtlas(width, height, data);
        return;
    }
    context->updateSubresource(atlasTexture, 0, nullptr, data, uint32_t(width), 0);
}

// Binds the shaders, states and buffers that renderDraw uses but does not bind itself, so it has
// to come before the draw. Both sizes must be non-zero, because their reciprocals are passed on:
// 512 gives 1 / 512, one texel in texture coordinates.
void FontRendererD3D11::setRenderState(float textureWidth, float textureHeight) {
    if (!constantBuffer) return;
    MappedSubresource mapped;
    if (!failed(context->map(constantBuffer, 0, MapType::WriteDiscard, 0, &mapped))) {
        // The order is the layout the shader's constants must have. Intensity turns from percent
        // into a fraction, so 100 becomes 1.0; the closing zero fills up the 32 bytes.
        const float params[8] = {1.0f / textureWidth, 1.0f / textureHeight, outerEdge, outlineWidth,
                                 outlineIntensity * 0.01f, outlineOpacity, outlineTone, 0.0f};
        std::memcpy(mapped.data, params, sizeof params);
        context->unmap(constantBuffer, 0);
    }
    context->rsSetState(rasterizerState);
    context->omSetBlendState(blendState, nullptr, 0xffffffff);
    context->omSetDepthStencilState(depthStencilState, 0);
    context->vsSetShader(vertexShader);
    context->psSetShader(pixelShader);
    context->vsSetConstantBuffers(0, 1, &constantBuffer);
    context->psSetConstantBuffers(0, 1, &constantBuffer);
    context->psSetShaderResources(0, 1, &atlasView);
    context->psSetSamplers(0, 1, &sampler);
    context->setInputLayout(inputLayout);
    context->setPrimitiveTopology(Topology::TriangleList);
    const Ref<Buffer> buffers[2] = {vertexBuffer, colorBuffer};
    const uint32_t strides[2] = {sizeof(TextVertex), 4};
    const uint32_t offsets[2] = {0, 0};
    context->setVertexBuffers(0, 2, buffers, strides, offsets);
}

// Copies the first vertexCount vertices and colours to the device and draws them as a triangle
// list; both vectors must hold at least that many entries. WriteDiscard hands out fresh memory, so
// a batch the GPU is still reading stays intact, and each batch is written from the start of the
// buffer.
void FontRendererD3D11::renderDraw() {
    if (!vertexBuffer || !colorBuffer || vertexCount <= 0) return;
    MappedSubresource mapped;
    if (!failed(context->map(vertexBuffer, 0, MapType::WriteDiscard, 0, &mapped))) {
        std::memcpy(mapped.data, vertices.data(), size_t(vertexCount) * sizeof(TextVertex));
        context->unmap(vertexBuffer, 0);
    }
    if (!failed(context->map(colorBuffer, 0, MapType::WriteDiscard, 0, &mapped))) {
        std::memcpy(mapped.data, colors.data(), size_t(vertexCount) * 4);
        context->unmap(colorBuffer, 0);
    }
    context->draw(uint32_t(vertexCount), 0);
}

}  // namespace fons
