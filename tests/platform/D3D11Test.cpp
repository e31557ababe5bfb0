// The software Direct3D 11 stand-in: rasterizer fill rule and culling,
// stencil set-ups, blending, sampling, the compiler and presenting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/D3D11.h"

using namespace d3d11;

namespace {

// A position in pixels with y pointing down; Rig::triangles adds the texture coordinate that
// completes a vertex.
struct Vec {
    float x, y;
};

// A target of w x h with stencil, drawing solid-coloured triangles through
// the vector program (positions in pixels).
struct Rig {
    // Target size in pixels. It is also the view size given to the vertex program and the row
    // length by which stencilAt and pixel find a texel.
    int w, h;
    Ref<Device> device;
    Ref<DeviceContext> ctx;
    Ref<Texture2D> color, depth;
    Ref<RenderTargetView> rtv;
    Ref<DepthStencilView> dsv;
    Ref<VertexShader> vs;
    Ref<PixelShader> ps;
    Ref<InputLayout> layout;
    // Filled directly through bytes, without mapping. A draw uses what they hold at that moment,
    // so setColor and triangles can overwrite them between draws.
    Ref<Buffer> vb, vsConst, psConst;

    // Leaves the context ready to draw: colour target cleared to transparent black, stencil 0,
    // white paint, no culling. Blend and depth-stencil states stay at the context's defaults until
    // a test calls blend() or stencil(). The checks are EXPECT because the ASSERT macros contain a
    // return that a constructor cannot have.
    explicit Rig(int width = 16, int height = 16) : w(width), h(height) {
        FeatureLevel level;
        EXPECT_EQ(createDevice(nullptr, 0, &device, &level, &ctx), kOk);
        Texture2DDesc td;
        td.width = uint32_t(w);
        td.height = uint32_t(h);
        td.format = Format::R8G8B8A8_UNORM;
        td.bindFlags = BIND_RENDER_TARGET | BIND_SHADER_RESOURCE;
        EXPECT_EQ(device->createTexture2D(td, nullptr, &color), kOk);
        EXPECT_EQ(device->createRenderTargetView(color, nullptr, &rtv), kOk);
        // The description is reused, so the depth texture gets the same size as the colour target.
        td.format = Format::D32_FLOAT_S8X24_UINT;
        td.bindFlags = BIND_DEPTH_STENCIL;
        EXPECT_EQ(device->createTexture2D(td, nullptr, &depth), kOk);
        EXPECT_EQ(device->createDepthStencilView(depth, nullptr, &dsv), kOk);
        Ref<Blob> vsCode, psCode, errors;
        const std::string src = kProgramVector;
        EXPECT_EQ(compile(src.data(), src.size(), nullptr, nullptr, "vs_main", "vs_4_0", 0, &vsCode, &errors), kOk);
        EXPECT_EQ(compile(src.data(), src.size(), nullptr, nullptr, "ps_main", "ps_4_0", 0, &psCode, &errors), kOk);
        EXPECT_EQ(device->createVertexShader(vsCode->data(), vsCode->size(), &vs), kOk);
        EXPECT_EQ(device->createPixelShader(psCode->data(), psCode->size(), &ps), kOk);
        // Position at byte 0 and texture coordinate at byte 8, two floats each. That gives the
        // 16-byte stride set below and the four floats per vertex that triangles() writes; the
        // three must change together.
        const InputElementDesc elements[] = {{"POSITION", 0, Format::R32G32_FLOAT, 0, 0},
                                             {"TEXCOORD", 0, Format::R32G32_FLOAT, 0, 8}};
        EXPECT_EQ(device->createInputLayout(elements, 2, vsCode->data(), vsCode->size(), &layout), kOk);
        // Room for 256 vertices of 16 bytes, the most that one triangles() call may be given.
        vb = dynamicBuffer(BIND_VERTEX_BUFFER, 16 * 256);
        vsConst = dynamicBuffer(BIND_CONSTANT_BUFFER, 80);
        psConst = dynamicBuffer(BIND_CONSTANT_BUFFER, 288);
        float view[2] = {float(w), float(h)};
        // The view size sits at byte 64 of the 80-byte vertex constants, the only part of them the
        // rig writes.
        std::memcpy(vsConst->bytes.data() + 64, view, 8);
        setColor(1, 1, 1, 1);
        const float clear[4] = {0, 0, 0, 0};
        ctx->clearRenderTargetView(rtv, clear);
        ctx->clearDepthStencilView(dsv, CLEAR_STENCIL, 1.0f, 0);
        Viewport vp{0, 0, float(w), float(h), 0, 1};
        ctx->rsSetViewports(1, &vp);
        ctx->omSetRenderTargets(1, &rtv, dsv);
        ctx->setInputLayout(layout);
        const uint32_t stride = 16, offset = 0;
        ctx->setVertexBuffers(0, 1, &vb, &stride, &offset);
        ctx->vsSetShader(vs);
        ctx->psSetShader(ps);
        ctx->vsSetConstantBuffers(0, 1, &vsConst);
        ctx->psSetConstantBuffers(0, 1, &psConst);
        ctx->setPrimitiveTopology(Topology::TriangleList);
        raster(CullMode::None, false);
    }

    // The size is in bytes. The returned reference owns the buffer, so the caller has to keep it
    // for as long as it writes to bytes.
    Ref<Buffer> dynamicBuffer(uint32_t bind, uint32_t size) {
        BufferDesc bd;
        bd.byteWidth = size;
        bd.usage = Usage::Dynamic;
        bd.bindFlags = bind;
        bd.cpuAccessFlags = CPU_ACCESS_WRITE;
        Ref<Buffer> b;
        EXPECT_EQ(device->createBuffer(bd, nullptr, &b), kOk);
        return b;
    }

    // Solid colour, premultiplied as the vector paints are.
    void setColor(float r, float g, float b, float a) {
        // The indices below count floats: k[16] is byte 64, and the outer colour at k + 60 ends at
        // byte 256 of the 288. Zeroing the block first means nothing from an earlier colour stays
        // behind.
        float* k = reinterpret_cast<float*>(psConst->bytes.data());
        std::memset(k, 0, 288);
        k[16] = k[17] = 1.0f;               // scissorExt
        k[20] = k[21] = 1.0f;               // scissorScale
        k[48] = 1.0f;                       // feather
        // Inner and outer colour are the same, so the paint does not vary over the shape.
        const float c[4] = {r, g, b, a};
        std::memcpy(k + 56, c, 16);  // innerCol
        std::memcpy(k + 60, c, 16);  // outerCol
    }

    // Replaces the rasterizer state for the draws that follow. The local reference ends with the
    // function, so drawing relies on the context holding on to the state, as in blend() and
    // stencil().
    void raster(CullMode cull, bool frontCCW) {
        RasterizerDesc rd;
        rd.cullMode = cull;
        rd.frontCounterClockwise = frontCCW;
        Ref<RasterizerState> state;
        device->createRasterizerState(rd, &state);
        ctx->rsSetState(state);
    }

    // Source-over for premultiplied colour: result = source + destination * (1 - source alpha),
    // with the same factors for alpha. A write mask of 0 leaves the colour target untouched, which
    // the stencil-only passes use.
    void blend(bool on, uint8_t writeMask = COLOR_WRITE_ENABLE_ALL) {
        BlendDesc bd;
        bd.renderTarget[0].blendEnable = on;
        bd.renderTarget[0].srcBlend = bd.renderTarget[0].srcBlendAlpha = Blend::One;
        bd.renderTarget[0].destBlend = bd.renderTarget[0].destBlendAlpha = Blend::InvSrcAlpha;
        bd.renderTarget[0].renderTargetWriteMask = writeMask;
        Ref<BlendState> state;
        device->createBlendState(bd, &state);
        ctx->omSetBlendState(state, nullptr, 0xffffffff);
    }

    // Both faces share the comparison, the reference and the fail op; only the pass op can differ.
    // That lets one set-up count front and back triangles in opposite directions.
    void stencil(bool enable, StencilOp frontPass, StencilOp backPass, Comparison func, uint32_t ref) {
        DepthStencilDesc dd;
        dd.stencilEnable = enable;
        dd.frontFace.stencilPassOp = frontPass;
        dd.backFace.stencilPassOp = backPass;
        dd.frontFace.stencilFailOp = dd.backFace.stencilFailOp = StencilOp::Keep;
        dd.frontFace.stencilFunc = dd.backFace.stencilFunc = func;
        // A front pass op of Zero also zeroes the pixels that fail the comparison, so such a pass
        // leaves 0 wherever it draws, whatever was there before.
        if (frontPass == StencilOp::Zero) dd.frontFace.stencilFailOp = dd.backFace.stencilFailOp = StencilOp::Zero;
        Ref<DepthStencilState> state;
        device->createDepthStencilState(dd, &state);
        ctx->omSetDepthStencilState(state, ref);
    }

    // Every three points form one triangle, and their order sets its winding. The vertices are
    // written from the start of the buffer, replacing those of the previous call.
    void triangles(const std::vector<Vec>& points) {
        float* v = reinterpret_cast<float*>(vb->bytes.data());
        for (size_t i = 0; i < points.size(); ++i) {
            v[i * 4 + 0] = points[i].x;
            v[i * 4 + 1] = points[i].y;
            // The same texture coordinate, (0.5, 1), at every vertex keeps anything derived from
            // it constant across the triangle.
            v[i * 4 + 2] = 0.5f;
            v[i * 4 + 3] = 1.0f;
        }
        ctx->draw(uint32_t(points.size()), 0);
    }

    // The depth texture's texels hold one stencil byte per pixel, with no padding between rows.
    uint8_t stencilAt(int x, int y) const { return depth->texels[size_t(y) * w + x]; }
    // Points at four bytes in the order R, G, B, A; the pointer is into the live target, so a
    // later draw can change what it shows.
    const uint8_t* pixel(int x, int y) const { return &color->texels[(size_t(y) * w + x) * 4]; }
};

}  // namespace

// The stencil serves as a coverage counter: a pixel hit by two triangles reads 2 and one that both
// miss reads 0.
TEST(D3D11Raster, SharedEdgesCoverEveryPixelExactlyOnce) {
    struct Case {
        const char* name;
        std::vector<Vec> tris;
        // A negative value means that the area is not checked.
        int expectedArea;
    };
    // The first quad covers 8 * 8 = 64 pixels. From 2.5 to 10.5 the second touches nine centres
    // per axis, but of two opposite edges only one may own its centres, so it must also give 8 * 8
    // = 64.
    const Case cases[] = {
        {"quad on pixel corners", {{2, 2}, {10, 2}, {2, 10}, {10, 2}, {10, 10}, {2, 10}}, 64},
        // Edges run exactly through pixel centres: each centre belongs to one side.
        {"quad on pixel centres", {{2.5f, 2.5f}, {10.5f, 2.5f}, {2.5f, 10.5f}, {10.5f, 2.5f}, {10.5f, 10.5f}, {2.5f, 10.5f}}, 64},
        {"fan around a centre",
         {{8, 8}, {2, 2}, {8, 1.5f},  {8, 8}, {8, 1.5f}, {14, 2},  {8, 8}, {14, 2}, {14.5f, 8}, {8, 8}, {14.5f, 8}, {14, 14},
          {8, 8}, {14, 14}, {8, 14.5f}, {8, 8}, {8, 14.5f}, {2, 14}, {8, 8}, {2, 14}, {1.5f, 8}, {8, 8}, {1.5f, 8}, {2, 2}},
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.blend(false, 0);
        // Both faces increment, so the count does not depend on a triangle's winding.
        rig.stencil(true, StencilOp::Incr, StencilOp::Incr, Comparison::Always, 0);
        rig.triangles(c.tris);
        int covered = 0;
        for (int y = 0; y < rig.h; ++y)
            for (int x = 0; x < rig.w; ++x) {
                EXPECT_LE(rig.stencilAt(x, y), 1) << x << "," << y;
                covered += rig.stencilAt(x, y);
            }
        if (c.expectedArea >= 0) {
            EXPECT_EQ(covered, c.expectedArea);
        }
        // No hole in the middle of the fan or the quads.
        EXPECT_EQ(rig.stencilAt(7, 7), 1);
        // In the fan the centres of (7, 7) and (8, 8), at 7.5 and 8.5, lie exactly on the diagonal
        // edges from (8, 8) to (2, 2) and to (14, 14), so these two checks also test the rule for
        // shared edges.
        EXPECT_EQ(rig.stencilAt(8, 8), 1);
        EXPECT_EQ(rig.pixel(8, 8)[3], 0) << "colour writes were off";
    }
}

// Draws one triangle in both windings. The centre of pixel (3, 3) lies inside it, as 3.5 + 3.5 is
// below the 10 of the long edge, so that pixel's alpha tells whether the triangle was drawn.
TEST(D3D11Raster, CullingFollowsWindingAndFrontFace) {
    const std::vector<Vec> clockwise = {{1, 1}, {9, 1}, {1, 9}};  // clockwise on the screen
    const std::vector<Vec> counter = {{1, 1}, {1, 9}, {9, 1}};
    struct Case {
        CullMode cull;
        bool frontCCW;
        const std::vector<Vec>* tri;
        bool drawn;
    };
    // Clockwise is the front face unless frontCCW is set. So Back with frontCCW drops the
    // clockwise triangle, now a back face, and Front with frontCCW drops the counter-clockwise
    // one. With None the winding has no effect.
    const Case cases[] = {
        {CullMode::Back, false, &clockwise, true},  {CullMode::Back, false, &counter, false},
        {CullMode::Back, true, &clockwise, false},  {CullMode::Back, true, &counter, true},
        {CullMode::Front, true, &counter, false},   {CullMode::None, false, &counter, true},
        {CullMode::None, true, &clockwise, true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        // A new rig starts from a cleared target, so a triangle drawn by the previous case cannot
        // be taken for this one's.
        Rig rig;
        rig.raster(cases[i].cull, cases[i].frontCCW);
        rig.blend(false);
        rig.triangles(*cases[i].tri);
        EXPECT_EQ(rig.pixel(3, 3)[3] == 255, cases[i].drawn);
    }
}

// The passes share one rig and their order matters: the shapes leave 1 and 255 in the stencil, the
// fringe pass reads but keeps them, and the fill pass uses them up.
TEST(D3D11Raster, StencilSetUpsOfTheVectorFill) {
    // Shapes: front faces increment, back faces decrement (wrapping).
    Rig rig;
    rig.blend(false, 0);
    rig.stencil(true, StencilOp::Incr, StencilOp::Decr, Comparison::Always, 0);
    rig.triangles({{0, 0}, {8, 0}, {0, 8}});      // clockwise: front
    rig.triangles({{8, 8}, {8, 16}, {16, 8}});    // counter-clockwise: back
    EXPECT_EQ(rig.stencilAt(1, 1), 1);
    // One back face takes 0 down to 255 in the 8-bit stencil. That still differs from 0, so the
    // fill pass below must paint this pixel too.
    EXPECT_EQ(rig.stencilAt(10, 10), 255);
    EXPECT_EQ(rig.stencilAt(14, 1), 0);
    EXPECT_EQ(rig.pixel(1, 1)[3], 0);

    // Fringes: drawn only where the stencil equals the reference, kept.
    rig.blend(false);
    rig.setColor(0, 1, 0, 1);
    rig.stencil(true, StencilOp::Keep, StencilOp::Keep, Comparison::Equal, 0);
    // These two triangles cover the whole 16 x 16 target, so the stencil alone decides which
    // pixels are drawn.
    rig.triangles({{0, 0}, {16, 0}, {0, 16}, {16, 0}, {16, 16}, {0, 16}});
    // The stencil is 1 here and fails Equal 0, so no green is written; at (14, 1) it is 0 and
    // passes.
    EXPECT_EQ(rig.pixel(1, 1)[1], 0);
    EXPECT_EQ(rig.pixel(14, 1)[1], 255);
    EXPECT_EQ(rig.stencilAt(1, 1), 1);

    // Fill: drawn where the stencil differs from 0, which is zeroed; the
    // rest is zeroed too (fail op zero).
    rig.setColor(1, 0, 0, 1);
    // The values 1 and 255 both pass NotEqual 0. Pixel (14, 1) holds 0 and fails, so it keeps the
    // green of the fringe pass and its red stays 0.
    rig.stencil(true, StencilOp::Zero, StencilOp::Zero, Comparison::NotEqual, 0);
    rig.triangles({{0, 0}, {16, 0}, {0, 16}, {16, 0}, {16, 16}, {0, 16}});
    EXPECT_EQ(rig.pixel(1, 1)[0], 255);
    EXPECT_EQ(rig.pixel(10, 10)[0], 255);
    EXPECT_EQ(rig.pixel(14, 1)[0], 0);
    for (int y = 0; y < rig.h; ++y)
        for (int x = 0; x < rig.w; ++x) ASSERT_EQ(rig.stencilAt(x, y), 0);

    // Default: stencil off, everything drawn and the stencil untouched.
    rig.setColor(0, 0, 1, 1);
    // Never would reject each pixel and Incr would raise the counter if the test ran, so either
    // one taking effect shows in the checks below.
    rig.stencil(false, StencilOp::Incr, StencilOp::Incr, Comparison::Never, 0);
    rig.triangles({{0, 0}, {16, 0}, {0, 16}});
    EXPECT_EQ(rig.pixel(1, 1)[2], 255);
    EXPECT_EQ(rig.stencilAt(1, 1), 0);
}

TEST(D3D11Raster, PremultipliedBlendAndReplace) {
    struct Case {
        bool blend;
        float src[4];  // premultiplied
        // First case: red is 127.5 + 51 * 0.5 = 153, green 102 * 0.5 = 51, blue 153 * 0.5 = 76.5
        // and alpha 127.5 + 255 * 0.5 = 255. A fully transparent source leaves the destination as
        // it was; with blending off the source replaces it, alpha included.
        uint8_t expect[4];
    };
    // Destination is opaque (0.2, 0.4, 0.6, 1.0).
    const Case cases[] = {
        {true, {0.5f, 0.0f, 0.0f, 0.5f}, {153, 51, 77, 255}},
        {true, {0.0f, 0.0f, 0.0f, 0.0f}, {51, 102, 153, 255}},
        {false, {0.5f, 0.0f, 0.0f, 0.5f}, {128, 0, 0, 128}},
    };
    for (const Case& c : cases) {
        Rig rig;
        const float dst[4] = {0.2f, 0.4f, 0.6f, 1.0f};
        rig.ctx->clearRenderTargetView(rig.rtv, dst);
        rig.blend(c.blend);
        rig.setColor(c.src[0], c.src[1], c.src[2], c.src[3]);
        rig.triangles({{0, 0}, {16, 0}, {0, 16}});
        // The tolerance of 1 leaves room for either rounding of halves such as 76.5 and 127.5.
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(rig.pixel(2, 2)[i], c.expect[i], 1) << i;
    }
}

TEST(D3D11Sampling, BilinearAtCentresAndEdges) {
    Ref<Device> device;
    Ref<DeviceContext> ctx;
    ASSERT_EQ(createDevice(nullptr, 0, &device, nullptr, &ctx), kOk);
    // 2 x 1 red texture: 0 and 200.
    const uint8_t texels[2] = {0, 200};
    Texture2DDesc td;
    td.width = 2;
    td.height = 1;
    td.format = Format::R8_UNORM;
    td.bindFlags = BIND_SHADER_RESOURCE;
    SubresourceData init{texels, 2, 0};
    Ref<Texture2D> tex;
    ASSERT_EQ(device->createTexture2D(td, &init, &tex), kOk);
    // clamp is used as constructed: the cases below rely on linear filtering and clamped
    // addressing being the defaults.
    SamplerDesc clamp, wrap, point;
    wrap.addressU = wrap.addressV = AddressMode::Wrap;
    point.filter = Filter::MinMagMipPoint;
    struct Case {
        const SamplerDesc* s;
        float u;
        float expect;  // in texel units
    };
    // Linear sampling works at u * 2 - 0.5, so 0.25 and 0.75 hit the two centres. Wrapped, u = 0
    // gives -0.5, halfway between texel 1 and texel 0, hence 100; u = 1.25 gives 2.0, which wraps
    // to texel 0. Point sampling takes the whole part of u * 2: 0.98 is texel 0 and 1.02 is texel
    // 1.
    const Case cases[] = {
        {&clamp, 0.25f, 0}, {&clamp, 0.75f, 200}, {&clamp, 0.5f, 100},  // centres and the midpoint
        {&clamp, 0.0f, 0},  {&clamp, 1.0f, 200},                          // clamped edges
        {&wrap, 0.0f, 100}, {&wrap, 1.0f, 100},   {&wrap, 1.25f, 0},    // wrapped edges
        {&point, 0.49f, 0}, {&point, 0.51f, 200},
    };
    for (const Case& c : cases) {
        float out[4];
        // v = 0.5 is the centre of the only row, so filtering in that direction does not change
        // the value.
        sample(*tex, *c.s, c.u, 0.5f, out);
        EXPECT_NEAR(out[0] * 255.0f, c.expect, 0.01f) << "u=" << c.u;
        // The format stores no alpha, so it must read as 1.
        EXPECT_EQ(out[3], 1.0f);
    }
}

TEST(D3D11Compile, BuiltInProgramsByEntryAndMacrosOtherwiseAnError) {
    // The pair of null pointers ends a macro list.
    const ShaderMacro outline[] = {{"SDF_OUTLINE", "1"}, {nullptr, nullptr}};
    const ShaderMacro unknown[] = {{"SOMETHING", "1"}, {nullptr, nullptr}};
    struct Case {
        const char* source;
        const ShaderMacro* macros;
        const char* entry;
        const char* profile;
        bool ok;
    };
    // The failing rows cover, in order, an unknown macro, an unknown entry point, an entry point
    // of the other stage, an unknown profile and a source that is not a built-in program.
    const Case cases[] = {
        {kProgramSdfText, nullptr, "vs_main", "vs_5_0", true},
        {kProgramSdfText, outline, "ps_main", "ps_5_0", true},
        {kProgramSdfText, unknown, "ps_main", "ps_5_0", false},
        {kProgramSdfText, nullptr, "main", "ps_5_0", false},
        {kProgramSdfText, nullptr, "vs_main", "ps_5_0", false},
        {kProgramOverlayQuad, nullptr, "vs_main", "vs_9_9", false},
        {"float4 main() : SV_Target { return 0; }", nullptr, "main", "ps_5_0", false},
    };
    for (const Case& c : cases) {
        Ref<Blob> code, errors;
        const HResult hr = compile(c.source, std::strlen(c.source), nullptr, c.macros, c.entry, c.profile,
                                   COMPILE_ENABLE_STRICTNESS, &code, &errors);
        EXPECT_EQ(!failed(hr), c.ok) << c.source << " " << c.entry;
        // Exactly one of the two blobs is set: code on success, errors on failure.
        EXPECT_EQ(code != nullptr, c.ok);
        EXPECT_EQ(errors != nullptr, !c.ok);
        if (errors) {
            EXPECT_NE(std::string(static_cast<const char*>(errors->data())).find("error"), std::string::npos);
        }
    }
    // Byte code of one stage does not make the other.
    Ref<Device> device;
    ASSERT_EQ(createDevice(nullptr, 0, &device, nullptr, nullptr), kOk);
    Ref<Blob> code, errors;
    ASSERT_EQ(compile(kProgramOverlayQuad, std::strlen(kProgramOverlayQuad), nullptr, nullptr, "ps_main", "ps_5_0", 0,
                      &code, &errors),
              kOk);
    Ref<VertexShader> vs;
    EXPECT_TRUE(failed(device->createVertexShader(code->data(), code->size(), &vs)));
    // Bytes that compile() did not produce must be refused, not taken for a program.
    const uint8_t junk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    Ref<PixelShader> ps;
    EXPECT_TRUE(failed(device->createPixelShader(junk, sizeof junk, &ps)));
}

TEST(D3D11Device, ResourceChecksAndSharedHandles) {
    Ref<Device> device;
    // A list with nothing but a level above 11_0 cannot be met, so creation fails. The null list
    // used next yields 11_0.
    const FeatureLevel onlyHigher[] = {FeatureLevel(0xc000)};
    EXPECT_TRUE(failed(createDevice(onlyHigher, 1, &device, nullptr, nullptr)));
    FeatureLevel level{};
    ASSERT_EQ(createDevice(nullptr, 0, &device, &level, nullptr), kOk);
    EXPECT_EQ(level, FEATURE_LEVEL_11_0);
    Texture2DDesc td;
    td.width = 0;
    td.height = 4;
    td.format = Format::R8G8B8A8_UNORM;
    td.bindFlags = BIND_SHADER_RESOURCE;
    Ref<Texture2D> tex;
    EXPECT_TRUE(failed(device->createTexture2D(td, nullptr, &tex)));
    // One past the largest size. The width is the only thing wrong in both refused descriptions,
    // and it is put right before the next call.
    td.width = Device::kMaxTextureSize + 1;
    EXPECT_TRUE(failed(device->createTexture2D(td, nullptr, &tex)));
    td.width = 4;
    td.miscFlags = RESOURCE_MISC_SHARED;
    ASSERT_EQ(device->createTexture2D(td, nullptr, &tex), kOk);
    ASSERT_NE(tex->sharedHandle, 0u);
    // Opening the handle gives the same texture object, not a copy.
    EXPECT_EQ(device->openSharedResource(tex->sharedHandle), tex);
    Ref<RenderTargetView> rtv;
    EXPECT_TRUE(failed(device->createRenderTargetView(tex, nullptr, &rtv))) << "not bound as a render target";
    const uint64_t handle = tex->sharedHandle;
    // This drops the last reference. A shared handle does not keep its texture alive, so opening
    // it afterwards gives null; the handle is saved first because it is stored in the texture.
    tex.reset();
    EXPECT_EQ(device->openSharedResource(handle), nullptr);
    // A full mip chain is counted for a mip-generating texture.
    td.miscFlags = RESOURCE_MISC_GENERATE_MIPS;
    // 0 asks for the full chain: 8 x 2, 4 x 1, 2 x 1 and 1 x 1 make the four levels expected
    // below.
    td.mipLevels = 0;
    td.width = 8;
    td.height = 2;
    td.bindFlags = BIND_SHADER_RESOURCE | BIND_RENDER_TARGET;
    ASSERT_EQ(device->createTexture2D(td, nullptr, &tex), kOk);
    EXPECT_EQ(tex->desc.mipLevels, 4u);
}

// No output window is set, so the result is read from presentedImage().
TEST(D3D11SwapChain, PresentsPremultipliedArgbIntoMemory) {
    Ref<Device> device;
    Ref<DeviceContext> ctx;
    ASSERT_EQ(createDevice(nullptr, 0, &device, nullptr, &ctx), kOk);
    SwapChainDesc sd;
    sd.width = 4;
    sd.height = 2;
    Ref<SwapChain> chain;
    ASSERT_EQ(createSwapChain(device, sd, &chain), kOk);
    Ref<Texture2D> back;
    ASSERT_EQ(chain->getBuffer(0, &back), kOk);
    Ref<RenderTargetView> rtv;
    ASSERT_EQ(device->createRenderTargetView(back, nullptr, &rtv), kOk);
    const float color[4] = {0.5f, 0.25f, 0.0f, 0.5f};
    ctx->clearRenderTargetView(rtv, color);
    ASSERT_EQ(chain->present(0, 0), kOk);
    ASSERT_EQ(chain->presentedImage().size(), 8u);
    // Index 7 is the last pixel of 4 x 2. As 0xAARRGGBB, alpha and red of 0.5 give 80 each, green
    // of 0.25 gives 40 and blue 00.
    EXPECT_EQ(chain->presentedImage()[7], 0x80804000u);
    // back and rtv still refer to the old buffer here, and resizing must succeed all the same.
    ASSERT_EQ(chain->resizeBuffers(1, 3, 3, Format::R8G8B8A8_UNORM, 0), kOk);
    ASSERT_EQ(chain->present(0, 0), kOk);
    EXPECT_EQ(chain->presentedImage().size(), 9u);
    EXPECT_TRUE(failed(chain->resizeBuffers(1, 0, 3, Format::R8G8B8A8_UNORM, 0)));
}

// Present converts only what may have changed since the last one: every
// frame of the sequence must still match the back buffer in full.
TEST(D3D11SwapChain, EveryPresentMatchesTheWholeBackBuffer) {
    // The rig has the swap chain's size because its viewport and view constant are used to draw
    // into the back buffer.
    Rig rig(40, 24);
    SwapChainDesc sd;
    sd.width = 40;
    sd.height = 24;
    Ref<SwapChain> chain;
    ASSERT_EQ(createSwapChain(rig.device, sd, &chain), kOk);
    Ref<Texture2D> back;
    ASSERT_EQ(chain->getBuffer(0, &back), kOk);
    Ref<RenderTargetView> rtv;
    ASSERT_EQ(rig.device->createRenderTargetView(back, nullptr, &rtv), kOk);
    // From here on the rig draws into the back buffer with no depth view, so its own pixel() and
    // stencilAt() do not show these draws.
    rig.ctx->omSetRenderTargets(1, &rtv, nullptr);
    rig.blend(true);
    struct Frame {
        float clear;                // grey level of the clear; < 0 keeps the last frame
        std::vector<Vec> triangle;  // drawn in half-transparent red
        bool poke;                  // one texel written by an update
    };
    // Each frame is judged against what the previous one left, so their order matters. The last
    // frame repeats the clear without the update, so the texel written just before must turn grey
    // again.
    const Frame frames[] = {
        {0.0f, {{1, 1}, {12, 1}, {1, 9}}, false},     // first present: everything
        {0.0f, {{30, 14}, {39, 14}, {30, 23}}, false},  // the first triangle must go
        {0.0f, {}, false},                              // nothing drawn: the second must go
        {0.5f, {{5, 5}, {9, 5}, {5, 9}}, false},        // another clear value
        {-1.0f, {{20, 2}, {26, 2}, {20, 8}}, false},    // drawn over the last frame
        {0.5f, {}, true},                               // written outside drawing
        {0.5f, {}, false},
    };
    int index = 0;
    for (const Frame& f : frames) {
        if (f.clear >= 0.0f) {
            const float c[4] = {f.clear, f.clear, f.clear, f.clear};
            rig.ctx->clearRenderTargetView(rtv, c);
        }
        if (!f.triangle.empty()) {
            rig.setColor(0.5f, 0.0f, 0.0f, 0.5f);
            rig.triangles(f.triangle);
        }
        if (f.poke) {
            const uint8_t texel[4] = {1, 2, 3, 4};
            // Right, bottom and back are exclusive, so the box holds the single texel (33, 3).
            const Box box{33, 3, 0, 34, 4, 1};
            rig.ctx->updateSubresource(back, 0, &box, texel, 4, 4);
        }
        ASSERT_EQ(chain->present(0, 0), kOk);
        const std::vector<uint32_t>& image = chain->presentedImage();
        ASSERT_EQ(image.size(), 40u * 24u);
        int wrong = 0;
        for (size_t i = 0; i < image.size(); ++i) {
            const uint8_t* t = &back->texels[i * 4];
            // Packs the R, G, B, A bytes as 0xAARRGGBB; the updated texel {1, 2, 3, 4} becomes
            // 0x04010203.
            const uint32_t want = uint32_t(t[3]) << 24 | uint32_t(t[0]) << 16 | uint32_t(t[1]) << 8 | t[2];
            // Counting gives one failure per frame instead of up to 960.
            wrong += image[i] != want;
        }
        EXPECT_EQ(wrong, 0) << "frame " << index;
        ++index;
    }
}

// Text rows are narrowed to the atlas texels that can show; with stencil on
// nothing is narrowed. Both must give the same pixels, bit for bit.
TEST(D3D11Raster, NarrowedTextRowsChangeNoPixel) {
    Rig rig(64, 48);
    // A round distance field: 230 at the centre, falling 14 per texel.
    const int aw = 32, ah = 32;
    std::vector<uint8_t> atlas(size_t(aw) * ah);
    for (int y = 0; y < ah; ++y)
        for (int x = 0; x < aw; ++x) {
            const float d = std::hypot(float(x) - 15.5f, float(y) - 15.5f);
            // The field falls to 0 about 16.4 texels from the middle (230 / 14). The atlas corners
            // are therefore 0, while the middles of its edges stay slightly above it.
            atlas[size_t(y) * aw + x] = uint8_t(std::clamp(230.0f - 14.0f * d, 0.0f, 255.0f));
        }
    Texture2DDesc td;
    td.width = aw;
    td.height = ah;
    td.format = Format::R8_UNORM;
    td.bindFlags = BIND_SHADER_RESOURCE;
    SubresourceData init{atlas.data(), uint32_t(aw), 0};
    Ref<Texture2D> tex;
    ASSERT_EQ(rig.device->createTexture2D(td, &init, &tex), kOk);
    Ref<ShaderResourceView> srv;
    ASSERT_EQ(rig.device->createShaderResourceView(tex, nullptr, &srv), kOk);
    Ref<SamplerState> sampler;
    ASSERT_EQ(rig.device->createSamplerState(SamplerDesc{}, &sampler), kOk);
    const std::string src = kProgramSdfText;
    Ref<Blob> vsCode, errors;
    ASSERT_EQ(compile(src.data(), src.size(), nullptr, nullptr, "vs_main", "vs_4_0", 0, &vsCode, &errors), kOk);
    Ref<VertexShader> vs;
    ASSERT_EQ(rig.device->createVertexShader(vsCode->data(), vsCode->size(), &vs), kOk);
    // The first four floats are x, y, u and v and the colour follows at byte 16, which makes eight
    // floats or 32 bytes per vertex.
    const InputElementDesc elements[] = {{"POSITION", 0, Format::R32G32B32A32_FLOAT, 0, 0},
                                         {"COLOR", 0, Format::R32G32B32A32_FLOAT, 0, 16}};
    Ref<InputLayout> layout;
    ASSERT_EQ(rig.device->createInputLayout(elements, 2, vsCode->data(), vsCode->size(), &layout), kOk);
    Ref<Buffer> vb = rig.dynamicBuffer(BIND_VERTEX_BUFFER, 32 * 6);
    Ref<Buffer> constants = rig.dynamicBuffer(BIND_CONSTANT_BUFFER, 32);
    // The first two values are the reciprocals of the target's width and height and must follow
    // the size given to the rig above.
    const float params[8] = {1.0f / 64, 1.0f / 48, 0.5f, 0.15f, 0.8f, 0, 0, 0};
    std::memcpy(constants->bytes.data(), params, sizeof params);
    const uint32_t stride = 32, offset = 0;
    rig.ctx->setInputLayout(layout);
    rig.ctx->setVertexBuffers(0, 1, &vb, &stride, &offset);
    rig.ctx->vsSetShader(vs);
    // One buffer serves both stages, so the two programs read the same parameters.
    rig.ctx->vsSetConstantBuffers(0, 1, &constants);
    rig.ctx->psSetConstantBuffers(0, 1, &constants);
    rig.ctx->psSetShaderResources(0, 1, &srv);
    rig.ctx->psSetSamplers(0, 1, &sampler);
    rig.blend(true);

    struct Case {
        float x0, y0, x1, y1;  // pixels
        float u0, v0, u1, v1;  // atlas
        bool outline;
    };
    // The magnified quad spreads 0.6 * 32 = 19.2 texels over 60 pixels, about 3 pixels per texel;
    // the minified one squeezes 28.8 texels into 10 pixels, almost 3 texels per pixel.
    const Case cases[] = {
        {4, 4, 28, 28, 0.1f, 0.1f, 0.9f, 0.9f, true},            // inside the atlas
        {4.3f, 3.7f, 28.6f, 27.2f, 0.1f, 0.1f, 0.9f, 0.9f, false},  // between pixel centres
        {2, 2, 62, 46, 0.2f, 0.2f, 0.8f, 0.8f, true},            // magnified
        {10, 10, 20, 20, 0.05f, 0.05f, 0.95f, 0.95f, true},      // minified
        {4, 4, 40, 40, 0.0f, 0.0f, 1.0f, 1.0f, true},            // reads the atlas edge
    };
    for (const Case& c : cases) {
        Ref<Blob> psCode;
        const ShaderMacro outline[] = {{"SDF_OUTLINE", "1"}, {nullptr, nullptr}};
        ASSERT_EQ(compile(src.data(), src.size(), nullptr, c.outline ? outline : nullptr, "ps_main", "ps_4_0", 0,
                          &psCode, &errors),
                  kOk);
        Ref<PixelShader> ps;
        ASSERT_EQ(rig.device->createPixelShader(psCode->data(), psCode->size(), &ps), kOk);
        rig.ctx->psSetShader(ps);
        // Two triangles share the diagonal from the first corner to the opposite one; each row is
        // x, y, u, v.
        const float quad[6][4] = {{c.x0, c.y0, c.u0, c.v0}, {c.x1, c.y0, c.u1, c.v0}, {c.x1, c.y1, c.u1, c.v1},
                                  {c.x0, c.y0, c.u0, c.v0}, {c.x1, c.y1, c.u1, c.v1}, {c.x0, c.y1, c.u0, c.v1}};
        float* v = reinterpret_cast<float*>(vb->bytes.data());
        for (int i = 0; i < 6; ++i) {
            std::memcpy(v + i * 8, quad[i], 16);
            const float color[4] = {1.0f, 0.8f, 0.2f, 1.0f};
            std::memcpy(v + i * 8 + 4, color, 16);
        }
        // Declared outside the inner loop because the first pass fills it and the second compares
        // with it.
        std::vector<uint8_t> narrowed;
        // The order matters: the pass with stencil off stores its pixels, then the one with
        // stencil on serves as the reference.
        for (bool stencilOn : {false, true}) {
            const float background[4] = {0.1f, 0.2f, 0.3f, 0.5f};
            // Clearing before each pass makes both blend over the same background.
            rig.ctx->clearRenderTargetView(rig.rtv, background);
            // Always with Keep passes every pixel and changes no stencil value, so turning the
            // stencil on must not alter the picture by itself.
            rig.stencil(stencilOn, StencilOp::Keep, StencilOp::Keep, Comparison::Always, 0);
            rig.ctx->draw(6, 0);
            if (!stencilOn) {
                narrowed = rig.color->texels;
                continue;
            }
            int differ = 0, drawn = 0;
            for (size_t i = 0; i < narrowed.size(); ++i) differ += narrowed[i] != rig.color->texels[i];
            // Looks at green, which is 51 in the background (0.2 * 255) and 204 in the text
            // colour. Without this count, two passes that drew nothing would also agree.
            for (size_t i = 0; i < narrowed.size(); i += 4) drawn += rig.color->texels[i + 1] > 100;
            EXPECT_EQ(differ, 0) << "quad at " << c.x0 << "," << c.y0;
            EXPECT_GT(drawn, 10) << "quad at " << c.x0 << "," << c.y0;
        }
    }
}
