/*
 * Draws text by collecting glyph quads in vertex and colour arrays and sending them to OpenGL in
 * batches. addText walks a string and queues its glyphs, cut to the clip band; flush uploads the
 * glyph atlas if it changed, then draws the queue. Queued quads hold atlas coordinates, so they
 * must be drawn before the atlas is reset or grown. Device objects must exist before the first
 * flush, and setRenderState must run before drawing, since renderDraw sets neither program nor
 * uniforms.
 */
#include "overlay/FontRenderer.h"

#include <algorithm>

#include "core/Log.h"
#include "overlay/vecgfx/GLShader.h"
#include "platform/GL.h"

namespace fons {

namespace {
// The overlay fonts' distance fields reach 10 texels past a glyph
// (OverlayFonts.cpp); the outline shows on about 3 of them.
constexpr float kHiddenMargin = 7.0f;
}  // namespace

FontRenderer::FontRenderer() {
    // Full size up front: a steady frame never grows them.
    vertices.resize(kMaxVertices);
    colors.resize(kMaxVertices);
}

FontRenderer::~FontRenderer() = default;

// Takes q by value because the cuts change it. Its positions are in scaled pixels, the stored clip
// band is unscaled. The caller must leave room for six vertices.
void FontRenderer::appendQuad(GlyphQuad q) {
    const float cx0 = clipX0 * scale, cx1 = clipX1 * scale;
    if (q.x1 <= cx0 || q.x0 >= cx1) return;
    // The quad carries the distance field's margin, of which only the
    // outline's few texels show: the bounds leave the rest out.
    int atlasW = 0, atlasH = 0;
    fontGetAtlasSize(atlas, &atlasW, &atlasH);
    const float texels = (q.s1 - q.s0) * float(atlasW);
    // Turns the hidden texels into pixels by the quad's own magnification: 40 texels drawn 60
    // pixels wide give 7 * 60 / 40 = 10.5. A quad of zero texels gets no inset, which avoids
    // dividing by zero.
    const float inset = texels > 0.0f ? kHiddenMargin * (q.x1 - q.x0) / texels : 0.0f;
    const float x0 = std::min(q.x0, q.x1), x1 = std::max(q.x0, q.x1);
    const float y0 = std::min(q.y0, q.y1), y1 = std::max(q.y0, q.y1);
    // At most half the size is taken off each side, so a small quad shrinks to its middle and its
    // bounds never cross.
    const float ix = std::min(inset, (x1 - x0) * 0.5f), iy = std::min(inset, (y1 - y0) * 0.5f);
    runX0 = std::min(runX0, std::max(x0 + ix, cx0));
    runX1 = std::max(runX1, std::min(x1 - ix, cx1));
    runY0 = std::min(runY0, y0 + iy);
    runY1 = std::max(runY1, y1 - iy);
    // Cut at the band, the texture coordinates with it.
    if (q.x0 < cx0) {
        // s0 moves before x0, since the ratio needs the uncut edge. With x from 0 to 10, s from
        // 0.2 to 0.4 and the band starting at 4, s0 becomes 0.2 + 0.2 * 4 / 10 = 0.28.
        q.s0 += (q.s1 - q.s0) * (cx0 - q.x0) / (q.x1 - q.x0);
        q.x0 = cx0;
    }
    if (q.x1 > cx1) {
        q.s1 -= (q.s1 - q.s0) * (q.x1 - cx1) / (q.x1 - q.x0);
        q.x1 = cx1;
    }
    TextVertex* v = &vertices[size_t(vertexCount)];
    uint32_t* c = &colors[size_t(vertexCount)];
    v[0] = {q.x0, q.y0, q.s0, q.t0};
    v[1] = {q.x1, q.y1, q.s1, q.t1};
    v[2] = {q.x1, q.y0, q.s1, q.t0};
    v[3] = {q.x0, q.y0, q.s0, q.t0};
    v[4] = {q.x0, q.y1, q.s0, q.t1};
    v[5] = {q.x1, q.y1, q.s1, q.t1};
    for (int i = 0; i < 6; ++i) c[i] = currentColor;
    vertexCount += 6;
}

// Returns the x where following text would start, in the caller's unscaled units, or x itself if
// it cannot begin. The run bounds are reset first and stay inverted when no glyph lands in the
// band.
float FontRenderer::addText(float x, float y, size_t length, const char* text) {
    runX0 = runY0 = 3.0e38f;
    runX1 = runY1 = -3.0e38f;
    if (fontId == -1 || !atlas || !text) return x;
    // Allows six vertices per byte and flushes early, so that a text tends to stay in one draw: 20
    // bytes ask for 120. The check in the loop splits texts longer than the buffer.
    size_t reserve = 6 * std::max<size_t>(length, 2);
    if (size_t(vertexCount) + reserve > size_t(kMaxVertices)) flush();

    TextIterator iter, before;
    GlyphQuad q;
    if (!fontTextIterInit(atlas, &iter, x * scale, y * scale, text, text + length, GLYPH_BITMAP_REQUIRED)) return x;
    before = iter;
    while (fontTextIterNext(atlas, &iter, &q)) {
        if (iter.utf8state != 0 || iter.isize < 2) {
            before = iter;
            continue;  // no glyph to draw
        }
        if (iter.prevGlyphIndex == -1) {
            // No room even after the error handler: start over on an empty atlas.
            // The stored size stays the device texture's until the next upload.
            if (vertexCount > 0) flush();
            int side = std::min(maxTextureSize, 512);
            if (!fontResetAtlas(atlas, side, side)) break;
            atlasDirty = true;
            iter = before;
            // A second miss, now on an empty atlas, ends the text instead of trying again.
            if (!fontTextIterNext(atlas, &iter, &q) || iter.prevGlyphIndex == -1) break;
        }
        before = iter;
        if (vertexCount + 6 > kMaxVertices) flush();
        appendQuad(q);
    }
    int dirty[4];
    if (fontValidateTexture(atlas, dirty)) atlasDirty = true;
    return iter.nextx / scale;
}

void FontRenderer::flush() {
    // An empty queue returns before the upload, so atlasDirty stays set for the next flush that
    // draws.
    if (vertexCount <= 0) return;
    int dirty[4];
    if (atlas && fontValidateTexture(atlas, dirty)) atlasDirty = true;
    if (atlasDirty && atlas) {
        int width = 0, height = 0;
        const uint8_t* pixels = fontGetTextureData(atlas, &width, &height);
        // updateAtlas compares the new size with atlasWidth and atlasHeight, so these may change
        // only after it.
        updateAtlas(width, height, pixels);
        atlasWidth = width;
        atlasHeight = height;
        atlasDirty = false;
    }
    renderDraw();
    ++drawCount;
    vertexCount = 0;
}

// uptr must be the FontRenderer itself. A full atlas is doubled along one side, or emptied once it
// would pass maxTextureSize; the other errors are only logged.
void FontRenderer::onError(void* uptr, int error, int value) {
    auto* self = static_cast<FontRenderer*>(uptr);
    FontContext* atlas = self->atlas;
    switch (error) {
    case FONT_ATLAS_FULL: {
        logPrintf("WARNING: FONS: Font atlas is full.\n");
        if (!atlas) return;
        // Quads already batched point into the current atlas: draw them first.
        self->flush();
        int w = 0, h = 0;
        fontGetAtlasSize(atlas, &w, &h);
        // The shorter side doubles, height first on a square: 512 x 512 becomes 512 x 1024, then
        // 1024 x 1024. With a limit of 1024, the next step is a reset to 512 x 512.
        if (w < h) w *= 2;
        else h *= 2;
        int limit = self->maxTextureSize;
        if (w > limit || h > limit) {
            logPrintf("WARNING: FONS: Font atlas reached its limits:  %d x %d\n", limit, limit);
            int side = std::min(limit, 512);
            if (fontResetAtlas(atlas, side, side)) {
                self->atlasDirty = true;
                logPrintf("INFO: FONS: Reset atlas to %d x %d\n", side, side);
            } else {
                logPrintf("ERROR: FONS: Couldn't reset atlas\n");
            }
        } else if (fontExpandAtlas(atlas, w, h)) {
            self->atlasDirty = true;
            logPrintf("INFO: FONS: Expanded atlas to %d x %d\n", w, h);
        }
        break;
    }
    case FONT_SCRATCH_FULL: logPrintf("ERROR: FONS: Scratch full, tried to allocate %d\n", value); break;
    case FONT_STATES_OVERFLOW: logPrintf("ERROR: FONS: States overflow.\n"); break;
    case FONT_STATES_UNDERFLOW: logPrintf("ERROR: FONS: States underflow.\n"); break;
    default: logPrintf("ERROR: FONS: Unknown.\n"); break;
    }
}

// ---------------------------------------------------------------------------
// OpenGL 3.3 back end.

namespace {

// Maps pixels to clip space, with y flipped so that 0 is the top. u_params.xy is one over the
// target size: x = 480 of 1920 gives 2 * 480 / 1920 - 1 = -0.5.
const char* kTextVertexShader = R"(#version 330 core
layout(location = 0) in vec4 vertex;
layout(location = 1) in vec4 vertex_color;
uniform vec4 u_params;
out vec2 v_uv;
out vec4 v_color;
void main(void) {
    gl_Position = vec4(2.0 * vertex.x * u_params.x - 1.0, 1.0 - 2.0 * vertex.y * u_params.y, 0.0, 1.0);
    v_uv = vertex.zw;
    v_color = vertex_color;
}
)";

// contour fades from 0 to 1 within 1/36 either side of an edge. The outline lowers that edge by
// u_params.w: edge 0.5 and width 0.1 put the fill's fade around 0.5 and the outline's around 0.4.
// An outline opacity of 0 falls back to the intensity in u_params2.x. Colour is multiplied by
// alpha last, as the GL_ONE source factor in setRenderState expects.
const char* kTextFragmentShader = R"(#version 330 core
#define SDF_OUTLINE 1
uniform sampler2D sdf;
uniform vec4 u_params;
uniform vec4 u_params2;
in vec2 v_uv;
in vec4 v_color;
out vec4 outColor;
float contour(float d, float e, float w) {
    return clamp(smoothstep(e - w, e + w, d), 0.0, 1.0);
}
void main(void) {
    const float width = 1.0 / 36.0;
    float outerEdge = u_params.z;
    float dist = texture(sdf, v_uv).r;
    float alpha = contour(dist, outerEdge, width);
    vec4 color = vec4(v_color.rgb, v_color.a * alpha);
#ifdef SDF_OUTLINE
    color.rgb = mix(vec3(u_params2.z), color.rgb,
                    clamp(smoothstep(outerEdge - width, outerEdge + width * u_params2.x, dist), 0.0, 1.0));
    float outlineAlpha = contour(dist, outerEdge - u_params.w, width);
    float outlineOpacity = u_params2.y > 0.0 ? u_params2.y : u_params2.x;
    color.a = max(color.a, v_color.a * outlineAlpha * outlineOpacity);
#endif
    color.rgb *= color.a;
    outColor = color;
}
)";

constexpr int kVertexBufferBytes = FontRenderer::kMaxVertices * int(sizeof(TextVertex));
constexpr int kColorBufferBytes = FontRenderer::kMaxVertices * 4;

}  // namespace

// On failure the handles made so far stay set, for releaseDeviceObjects to delete.
bool FontRendererOGL::createDeviceObjects() {
    gl.GenTextures(1, &texture);
    gl.GenVertexArrays(1, &vertexArray);
    if (texture == 0 || vertexArray == 0) return false;
    gl.BindVertexArray(vertexArray);
    gl.EnableVertexAttribArray(0);
    gl.EnableVertexAttribArray(1);
    gl.GenBuffers(1, &vertexBuffer);
    gl.BindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    gl.BufferData(GL_ARRAY_BUFFER, kVertexBufferBytes, nullptr, GL_STATIC_DRAW);
    // The vertex array records the buffer bound at this call, so each buffer must be bound before
    // its attribute is described.
    gl.VertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(TextVertex), nullptr);
    gl.GenBuffers(1, &colorBuffer);
    gl.BindBuffer(GL_ARRAY_BUFFER, colorBuffer);
    gl.BufferData(GL_ARRAY_BUFFER, kColorBufferBytes, nullptr, GL_STATIC_DRAW);
    gl.VertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 4, nullptr);
    gl.BindVertexArray(0);
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);

    gl.BindTexture(GL_TEXTURE_2D, texture);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_R8, atlasWidth, atlasHeight, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // The default minifying filter needs mipmaps, and this texture has none, so without this line
    // it would be incomplete.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.BindTexture(GL_TEXTURE_2D, 0);

    if (colorBuffer == 0) {
        logPrintf("ERROR: FONS: Color buffer is not created.\n");
        return false;
    }
    uint32_t built = GL::createProgram(kTextVertexShader, kTextFragmentShader);
    if (built == 0 || built == GL::kNoShader) {
        logPrintf("ERROR: FONS: GLSL: sdf program is not created.\n");
        return false;
    }
    program = built;
    paramsLocation = gl.GetUniformLocation(program, "u_params");
    params2Location = gl.GetUniformLocation(program, "u_params2");
    gl.UseProgram(program);
    gl.Uniform1i(gl.GetUniformLocation(program, "sdf"), 0);
    gl.UseProgram(0);
    logPrintf("INFO: FONS: OGL: Initialized\n");
    return true;
}

void FontRendererOGL::releaseDeviceObjects() {
    gl.BindVertexArray(0);
    if (texture) gl.DeleteTextures(1, &texture);
    if (vertexBuffer) gl.DeleteBuffers(1, &vertexBuffer);
    if (colorBuffer) gl.DeleteBuffers(1, &colorBuffer);
    if (vertexArray) gl.DeleteVertexArrays(1, &vertexArray);
    if (program) gl.DeleteProgram(program);
    texture = vertexBuffer = colorBuffer = vertexArray = program = 0;
}

void FontRendererOGL::updateAtlas(int width, int height, const uint8_t* data) {
    gl.BindTexture(GL_TEXTURE_2D, texture);
    // Rows hold one byte per texel; under the default alignment of 4, a width that is not a
    // multiple of four would be read skewed.
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (width == atlasWidth && height == atlasHeight)
        gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RED, GL_UNSIGNED_BYTE, data);
    else
        gl.TexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, data);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

void FontRendererOGL::setRenderState(float textureWidth, float textureHeight) {
    gl.Enable(GL_BLEND);
    gl.BlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    gl.UseProgram(program);
    float params[4] = {1.0f / textureWidth, 1.0f / textureHeight, outerEdge, outlineWidth};
    // outlineIntensity is in percent: 80 reaches the shader as 0.8.
    float params2[4] = {outlineIntensity * 0.01f, outlineOpacity, outlineTone, 0.0f};
    gl.Uniform4fv(paramsLocation, 1, params);
    gl.Uniform4fv(params2Location, 1, params2);
    gl.Disable(GL_DEPTH_TEST);
    gl.Disable(GL_CULL_FACE);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, texture);
}

void FontRendererOGL::renderDraw() {
    gl.BindVertexArray(vertexArray);
    gl.BindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    // Only the queued part is uploaded; older data behind it stays in the buffers, and the count
    // given to DrawArrays leaves it out.
    gl.BufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(vertexCount) * GLsizeiptr(sizeof(TextVertex)), vertices.data());
    gl.BindBuffer(GL_ARRAY_BUFFER, colorBuffer);
    gl.BufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(vertexCount) * 4, colors.data());
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    gl.EnableVertexAttribArray(0);
    gl.EnableVertexAttribArray(1);
    gl.BindTexture(GL_TEXTURE_2D, texture);
    gl.DrawArrays(GL_TRIANGLES, 0, vertexCount);
    gl.BindVertexArray(0);
}

}  // namespace fons
