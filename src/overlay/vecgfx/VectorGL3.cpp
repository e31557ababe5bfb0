// OpenGL 3.3 core back end of the vector engine: one program, one vertex
// buffer, one uniform buffer of per-call records, stencil fills.
#include "overlay/vecgfx/VectorGL3.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "overlay/vecgfx/GLShader.h"
#include "overlay/vecgfx/GrowArray.h"
#include "overlay/vecgfx/VectorBatch.h"
#include "platform/GL.h"

namespace vg {

namespace {

// Queues fills, strokes and triangle lists on the CPU and draws them through OpenGL in one batch.
// createVectorContextGL3 hands the engine a table of callbacks; renderFill, renderStroke and
// renderTriangles append a call with its paths, vertices and uniform records to growing arrays,
// and renderFlush uploads those arrays, replays the calls in order and empties the queue. Calls
// refer to the arrays by offset, so the arrays may move while a frame is being built. The backend
// struct also mirrors part of the GL state to skip redundant calls, and renderFlush resets that
// mirror before drawing. renderCreate has to succeed before anything is drawn, because it builds
// the program and the record stride.
enum UniformLoc { LOC_VIEWSIZE, LOC_TEX, LOC_FRAG, MAX_LOCS };
// CALL_NONE is what a zeroed call holds; renderFlush has no branch for it, so such a call draws
// nothing.
enum CallType { CALL_NONE = 0, CALL_FILL, CALL_CONVEXFILL, CALL_STROKE, CALL_TRIANGLES };

// An id of 0 marks a free slot that allocTexture may reuse. Callers hold ids rather than pointers,
// since the array can move when it grows.
struct BackendTexture {
    int32_t id;
    GLuint tex;
    int32_t width, height;
    int32_t type;
    int32_t flags;
};

// setBlend compares these with memcmp, which works because four equal-sized enums leave no padding
// bytes.
struct Blend {
    GLenum srcRGB, dstRGB, srcAlpha, dstAlpha;
};

// One queued draw. Offsets are relative to the frame's shared arrays, so a call is meaningful only
// until resetFrame.
struct BackendCall {
    int32_t type;
    int32_t image;
    int32_t pathOffset;
    int32_t pathCount;
    // First vertex of the four-vertex cover quad for CALL_FILL, or of the triangle list for
    // CALL_TRIANGLES; unused by the other types.
    int32_t triangleOffset;
    int32_t triangleCount;
    // A byte offset into the uniform buffer, not a record index. A second record, where the call
    // has one, sits fragSize bytes further on.
    int32_t uniformOffset;
    Blend blendFunc;
    int32_t solid;  // one colour, no image: drawn with the solid program
};

// Copied byte for byte into the shader's frag block, so the order and sizes here must change
// together with the GLSL declaration. The sizes add up as 96 for the matrices, 48 for three vec4,
// 24 for three vec2, 16 for four floats and 8 for two ints: 192.
struct FragUniforms {
    // std140 stores a mat3 as three columns padded to four floats each, hence 12 floats and not 9.
    float scissorMat[12];
    float paintMat[12];
    float innerCol[4];
    float outerCol[4];
    float sdf[4];
    float scissorExt[2];
    float scissorScale[2];
    float extent[2];
    float radius;
    float feather;
    float strokeMult;
    float strokeThr;
    int32_t texType;
    int32_t type;
};
static_assert(sizeof(FragUniforms) == 192, "std140 block layout");
// The total size alone would not catch two swapped members, so a few offsets are pinned as well.
static_assert(offsetof(FragUniforms, sdf) == 128 && offsetof(FragUniforms, scissorExt) == 144 &&
                  offsetof(FragUniforms, type) == 188,
              "std140 block layout");

// Allocated zeroed and released with free, so members must stay plain data without constructors.
// In the array pairs below, the c-prefixed number is the capacity and the n-prefixed one the count
// in use.
struct VectorBackendGL3 {
    GLuint program;
    GLint loc[MAX_LOCS];
    // The same shader without the paint branches (0 when it did not build).
    GLuint solidProgram;
    GLint solidLoc[MAX_LOCS];
    // Trustworthy only inside renderFlush, which sets it before the call loop and unbinds the
    // program at the end without updating it.
    GLuint usedProgram;
    BackendTexture* textures;
    float view[2];
    int32_t ntextures;
    int32_t ctextures;
    // Last id handed out. It only counts up, so a deleted texture's id does not come to name the
    // next texture put in the same slot.
    int32_t textureId;
    GLuint vertBuf;
    GLuint vertArr;
    GLuint fragBuf;
    // Distance in bytes between two records, at least sizeof(FragUniforms) and a multiple of the
    // driver's offset alignment.
    int32_t fragSize;
    int32_t flags;
    BackendCall* calls;
    int32_t ccalls, ncalls;
    BackendPath* paths;
    int32_t cpaths, npaths;
    VectorVertex* verts;
    int32_t cverts, nverts;
    uint8_t* uniforms;
    // Counts records, while the buffer itself is addressed in bytes; renderFlush multiplies by
    // fragSize to get the upload size.
    int32_t cuniforms, nuniforms;
    // From here to blendFunc, the members mirror GL state. A direct GL call that changes one of
    // these must update its mirror too, or the setters will skip a call that is needed.
    GLuint boundTexture;
    GLuint stencilMask;
    GLenum stencilFunc;
    GLint stencilFuncRef;
    GLuint stencilFuncMask;
    Blend blendFunc;
    // Id of a 1x1 texture that setUniforms binds when a call has no usable image.
    int32_t dummyTex;
};

// Maps top-left based view coordinates to clip space with y flipped: in an 800x600 view, (0,0)
// becomes (-1,1) and (800,600) becomes (1,-1). The untransformed position goes on in fpos, because
// the paint and scissor matrices expect view coordinates.
const char* kVertexShader = R"(#version 330 core
uniform vec2 viewSize;
layout(location = 0) in vec2 vertex;
layout(location = 1) in vec2 tcoord;
out vec2 ftcoord;
out vec2 fpos;
void main(void) {
    ftcoord = tcoord;
    fpos = vertex;
    gl_Position = vec4(2.0 * vertex.x / viewSize.x - 1.0, 1.0 - 2.0 * vertex.y / viewSize.y, 0.0, 1.0);
}
)";

// Has no #version line, since that must come first and renderCreate prepends it with the defines.
// The scissor mask is 0.5 exactly on the scissor edge and ramps to 0 and 1 on either side at a
// rate set by scissorScale. strokeMask falls to 0 where ftcoord.x is 0 or 1 and peaks at 0.5,
// which gives soft edges. Texture type 1 is premultiplied on sampling; type 2 spreads its single
// channel over all four components.
const char* kFragmentShader = R"(
layout(std140) uniform frag {
    mat3 scissorMat;
    mat3 paintMat;
    vec4 innerCol;
    vec4 outerCol;
    vec4 sdf;
    vec2 scissorExt;
    vec2 scissorScale;
    vec2 extent;
    float radius;
    float feather;
    float strokeMult;
    float strokeThr;
    int texType;
    int type;
};
uniform sampler2D tex;
in vec2 ftcoord;
in vec2 fpos;
out vec4 outColor;

float sdroundrect(vec2 pt, vec2 ext, float rad) {
    vec2 ext2 = ext - vec2(rad, rad);
    vec2 d = abs(pt) - ext2;
    return min(max(d.x, d.y), 0.0) + length(max(d, 0.0)) - rad;
}

float scissorMask(vec2 p) {
    vec2 sc = (abs((scissorMat * vec3(p, 1.0)).xy) - scissorExt);
    sc = vec2(0.5, 0.5) - sc * scissorScale;
    return clamp(sc.x, 0.0, 1.0) * clamp(sc.y, 0.0, 1.0);
}

float contour(float dist, float edge, float width) {
    return clamp(smoothstep(edge - width, edge + width, dist), 0.0, 1.0);
}

#ifdef EDGE_AA
float strokeMask() {
    return min(1.0, (1.0 - abs(ftcoord.x * 2.0 - 1.0)) * strokeMult) * min(1.0, ftcoord.y);
}
#endif

vec4 sampled(vec2 uv) {
    vec4 c = texture(tex, uv);
    if (texType == 1) c = vec4(c.xyz * c.w, c.w);
    if (texType == 2) c = vec4(c.x);
    return c;
}

void main(void) {
    vec4 result;
    float scissor = scissorMask(fpos);
#ifdef EDGE_AA
    float strokeAlpha = strokeMask();
    if (type < 2 && strokeAlpha < strokeThr) discard;
#else
    float strokeAlpha = 1.0;
#endif
#ifdef SOLID_PAINT
    result = innerCol * strokeAlpha * scissor;
#else
    if (type == 0) {
        vec2 pt = (paintMat * vec3(fpos, 1.0)).xy;
        float d = clamp((sdroundrect(pt, extent, radius) + feather * 0.5) / feather, 0.0, 1.0);
        vec4 color = mix(innerCol, outerCol, d);
        result = color * strokeAlpha * scissor;
    } else if (type == 1) {
        vec2 pt = (paintMat * vec3(fpos, 1.0)).xy / extent;
        vec4 color = sampled(pt) * innerCol;
        result = color * strokeAlpha * scissor;
    } else if (type == 2) {
        result = vec4(1, 1, 1, 1);
    } else if (type == 3) {
        result = sampled(ftcoord) * scissor * innerCol;
    } else {
        const float width = 1.0 / 36.0;
        float outerEdge = sdf.x;
        float outlineEdge = sdf.y;
        float outlineIntensity = sdf.z;
        float dist = texture(tex, ftcoord).r;
        float alpha = contour(dist, outerEdge, width);
        vec4 color = vec4(innerCol.rgb, innerCol.a * alpha);
        color.rgb = mix(vec3(0.0), color.rgb,
                        clamp(smoothstep(outerEdge - width, outerEdge + width * outlineIntensity, dist), 0.0, 1.0));
        float outerAlpha = contour(dist, outerEdge - outlineEdge, width);
        color.rgb *= alpha;
        color.a = max(color.a, innerCol.a * outerAlpha * outlineIntensity);
        result = color * scissor;
    }
#endif
    outColor = result;
}
)";

// Takes the first free slot, or appends one. Returns null when the array cannot grow. The pointer
// is good only until the next call, which may move the array.
BackendTexture* allocTexture(VectorBackendGL3* gl3) {
    BackendTexture* tex = nullptr;
    for (int i = 0; i < gl3->ntextures; i++) {
        if (gl3->textures[i].id == 0) {
            tex = &gl3->textures[i];
            break;
        }
    }
    if (!tex) {
        int need = gl3->ntextures + 1;
        // Asks for half the old capacity on top of the need: 4 slots at first, then 5 + 2 = 7 when
        // the fifth texture arrives.
        if (!growArray(gl3->textures, gl3->ctextures, need, std::max(need, 4) + gl3->ctextures / 2)) return nullptr;
        tex = &gl3->textures[gl3->ntextures++];
    }
    // A reused or freshly grown slot may hold old bytes, and GL name 0 must mean that no texture
    // exists yet.
    memset(tex, 0, sizeof(*tex));
    tex->id = ++gl3->textureId;
    return tex;
}

BackendTexture* findTexture(VectorBackendGL3* gl3, int id) {
    // Free slots carry id 0, so without this test a search for 0 would return one of them.
    if (id == 0) return nullptr;
    for (int i = 0; i < gl3->ntextures; i++)
        if (gl3->textures[i].id == id) return &gl3->textures[i];
    return nullptr;
}

// Skips the GL call when the mirror already matches. It assumes texture unit 0 is active, which
// renderFlush arranges.
void bindTexture(VectorBackendGL3* gl3, GLuint tex) {
    if (gl3->boundTexture != tex) {
        gl3->boundTexture = tex;
        gl.BindTexture(GL_TEXTURE_2D, tex);
    }
}

void setStencilMask(VectorBackendGL3* gl3, GLuint mask) {
    if (gl3->stencilMask != mask) {
        gl3->stencilMask = mask;
        gl.StencilMask(mask);
    }
}

// The three values belong to one GL call, so a change in any of them sends all three again.
void setStencilFunc(VectorBackendGL3* gl3, GLenum func, GLint ref, GLuint mask) {
    if (gl3->stencilFunc != func || gl3->stencilFuncRef != ref || gl3->stencilFuncMask != mask) {
        gl3->stencilFunc = func;
        gl3->stencilFuncRef = ref;
        gl3->stencilFuncMask = mask;
        gl.StencilFunc(func, ref, mask);
    }
}

void setBlend(VectorBackendGL3* gl3, const Blend& blend) {
    if (memcmp(&gl3->blendFunc, &blend, sizeof(Blend)) != 0) {
        gl3->blendFunc = blend;
        gl.BlendFuncSeparate(blend.srcRGB, blend.dstRGB, blend.srcAlpha, blend.dstAlpha);
    }
}

void checkError(VectorBackendGL3* gl3) {
    if (gl3->flags & VECTOR_DEBUG) (void)gl.GetError();
}

// Declared early because renderCreate makes the dummy texture before the definition appears.
int32_t renderCreateTexture(void* uptr, int32_t type, int32_t w, int32_t h, int32_t imageFlags, const uint8_t* data);

// Uniform locations of a built program; its block uses binding 0.
void linkProgram(GLuint program, GLint* loc) {
    loc[LOC_VIEWSIZE] = gl.GetUniformLocation(program, "viewSize");
    loc[LOC_TEX] = gl.GetUniformLocation(program, "tex");
    // Holds a block index, not a uniform location, although it shares the array with the
    // locations.
    loc[LOC_FRAG] = GLint(gl.GetUniformBlockIndex(program, "frag"));
    // Binding point 0 must match the one setUniforms passes to BindBufferRange.
    gl.UniformBlockBinding(program, GLuint(loc[LOC_FRAG]), 0);
}

// Falls back to the full program when the solid one did not build. The result is the same, because
// the record still describes a gradient between two equal colours.
void useProgram(VectorBackendGL3* gl3, bool solid) {
    const GLuint p = solid && gl3->solidProgram ? gl3->solidProgram : gl3->program;
    if (p == gl3->usedProgram) return;
    gl.UseProgram(p);
    gl3->usedProgram = p;
}

// Returns 0 only if the main program fails to build. Buffers, stride and dummy texture are made
// after that check, so a failure leaves none of them behind.
int32_t renderCreate(void* uptr) {
    auto* gl3 = static_cast<VectorBackendGL3*>(uptr);
    const char* prefix = (gl3->flags & VECTOR_ANTIALIAS) ? "#version 330 core\n#define EDGE_AA 1\n"
                                                         : "#version 330 core\n";
    std::string fragment = std::string(prefix) + kFragmentShader;
    gl3->program = GL::createProgram(kVertexShader, fragment.c_str());
    // Both failure values are folded into 0, because renderDelete and useProgram treat a non-zero
    // name as a live program.
    if (gl3->program == 0 || gl3->program == GL::kNoShader) {
        gl3->program = 0;
        return 0;
    }
    checkError(gl3);
    linkProgram(gl3->program, gl3->loc);
    // A software rasteriser pays for every branch of the full shader on
    // each pixel; plain colour fills skip them.
    fragment = std::string(prefix) + "#define SOLID_PAINT 1\n" + kFragmentShader;
    gl3->solidProgram = GL::createProgram(kVertexShader, fragment.c_str());
    if (gl3->solidProgram == GL::kNoShader) gl3->solidProgram = 0;
    if (gl3->solidProgram) linkProgram(gl3->solidProgram, gl3->solidLoc);
    gl.GenVertexArrays(1, &gl3->vertArr);
    gl.GenBuffers(1, &gl3->vertBuf);
    gl.GenBuffers(1, &gl3->fragBuf);
    GLint align = 4;
    gl.GetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &align);
    if (align <= 0) align = 4;
    // BindBufferRange accepts only offsets that are multiples of this alignment, so the stride is
    // rounded once here and used for each record.
    gl3->fragSize = fragUniformStride(align);
    gl3->dummyTex = renderCreateTexture(gl3, TEXTURE_ALPHA, 1, 1, 0, nullptr);
    checkError(gl3);
    gl.Finish();
    return 1;
}

// Uploads with the given filter and wrap flags and returns the new id, or 0 if no slot is
// available. A null data pointer allocates storage with undefined contents.
int32_t renderCreateTexture(void* uptr, int32_t type, int32_t w, int32_t h, int32_t imageFlags, const uint8_t* data) {
    auto* gl3 = static_cast<VectorBackendGL3*>(uptr);
    BackendTexture* tex = allocTexture(gl3);
    if (!tex) return 0;
    gl.GenTextures(1, &tex->tex);
    tex->width = w;
    tex->height = h;
    tex->type = type;
    tex->flags = imageFlags;
    bindTexture(gl3, tex->tex);
    // Rows are tightly packed: a one-byte-per-pixel image 5 wide has 5-byte rows, which the
    // default alignment of 4 would read as 8.
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, tex->width);
    gl.PixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    gl.PixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    if (type == TEXTURE_RGBA) gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
    else gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RED, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, data);
    // A mipmap minifying filter is chosen only when GenerateMipmap runs below; without the smaller
    // levels the texture would be incomplete and could not be sampled properly.
    if (imageFlags & IMAGE_GENERATE_MIPMAPS) {
        if (imageFlags & IMAGE_NEAREST) gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
        else gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    } else {
        if (imageFlags & IMAGE_NEAREST) gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        else gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    }
    if (imageFlags & IMAGE_NEAREST) gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    else gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (imageFlags & IMAGE_REPEATX) ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (imageFlags & IMAGE_REPEATY) ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    // Puts the unpack settings back to the GL defaults, so that later uploads by other code are
    // not read with this image's layout.
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl.PixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    gl.PixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    // Must follow the level 0 upload and happen while the texture is still bound, since the
    // smaller levels are derived from it.
    if (imageFlags & IMAGE_GENERATE_MIPMAPS) gl.GenerateMipmap(GL_TEXTURE_2D);
    checkError(gl3);
    bindTexture(gl3, 0);
    return tex->id;
}

// Frees the slot and, unless the image is flagged IMAGE_NODELETE, the GL texture as well. Returns
// 0 for an unknown id.
int32_t renderDeleteTexture(void* uptr, int32_t image) {
    auto* gl3 = static_cast<VectorBackendGL3*>(uptr);
    BackendTexture* tex = findTexture(gl3, image);
    if (!tex) return 0;
    if (tex->tex != 0 && (tex->flags & IMAGE_NODELETE) == 0) {
        // GL reverts the binding to 0 when a bound texture is deleted, so the mirror follows.
        // Otherwise a new texture given the same name would be taken as already bound.
        if (gl3->boundTexture == tex->tex) gl3->boundTexture = 0;
        gl.DeleteTextures(1, &tex->tex);
    }
    // Clearing the id is what makes the slot available to allocTexture.
    memset(tex, 0, sizeof(*tex));
    return 1;
}

// data points at the start of the whole image, not at the changed rectangle. Row length and skips
// let GL find the part: with width 512, x 10 and y 2, reading starts 2 * 512 + 10 = 1034 pixels
// in.
int32_t renderUpdateTexture(void* uptr, int32_t image, int32_t x, int32_t y, int32_t w, int32_t h,
                            const uint8_t* data) {
    auto* gl3 = static_cast<VectorBackendGL3*>(uptr);
    BackendTexture* tex = findTexture(gl3, image);
    if (!tex) return 0;
    bindTexture(gl3, tex->tex);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, tex->width);
    gl.PixelStorei(GL_UNPACK_SKIP_PIXELS, x);
    gl.PixelStorei(GL_UNPACK_SKIP_ROWS, y);
    if (tex->type == TEXTURE_RGBA) gl.TexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, data);
    else gl.TexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RED, GL_UNSIGNED_BYTE, data);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl.PixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    gl.PixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    bindTexture(gl3, 0);
    return 1;
}

// On an unknown id the outputs are left untouched, so callers must check the result.
int32_t renderGetTextureSize(void* uptr, int32_t image, int32_t* w, int32_t* h) {
    auto* gl3 = static_cast<VectorBackendGL3*>(uptr);
    BackendTexture* tex = findTexture(gl3, image);
    if (!tex) return 0;
    *w = tex->width;
    *h = tex->height;
    return 1;
}

// Spreads a 2x3 affine transform over three padded columns: the two axes in t[0..3], then the
// translation t[4], t[5] with a 1 below it. Elements 3, 7 and 11 are std140 padding.
void xformToMat3x4(float* m3, const float* t) {
    m3[0] = t[0];
    m3[1] = t[1];
    m3[2] = 0.0f;
    m3[3] = 0.0f;
    m3[4] = t[2];
    m3[5] = t[3];
    m3[6] = 0.0f;
    m3[7] = 0.0f;
    m3[8] = t[4];
    m3[9] = t[5];
    m3[10] = 1.0f;
    m3[11] = 0.0f;
}

// Passed as a callback to the shared convertPaint, which has no knowledge of this backend's
// texture table.
bool textureInfo(void* backend, int image, int32_t* type, int32_t* flags) {
    BackendTexture* tex = findTexture(static_cast<VectorBackendGL3*>(backend), image);
    if (!tex) return false;
    *type = tex->type;
    *flags = tex->flags;
    return true;
}

// Lets the shared overload compute the values, then lays them out for std140.
void convertPaint(VectorBackendGL3* gl3, FragUniforms* frag, VectorPaint* paint, VectorScissor* scissor, float width,
                  float fringe, float strokeThr) {
    PaintValues v;
    convertPaint(v, gl3, textureInfo, paint, scissor, width, fringe, strokeThr);
    // Clears the padding and sdf, and leaves a matrix that is not set as zeros. A zero scissor
    // matrix sends each pixel to the origin, so the mask becomes one constant: extent 1 and scale
    // 1 would give 0.5 + 1, clamped to 1.
    memset(frag, 0, sizeof(*frag));
    memcpy(frag->innerCol, v.innerCol, sizeof(frag->innerCol));
    memcpy(frag->outerCol, v.outerCol, sizeof(frag->outerCol));
    if (v.scissorSet) xformToMat3x4(frag->scissorMat, v.scissorXform);
    memcpy(frag->scissorExt, v.scissorExt, sizeof(frag->scissorExt));
    memcpy(frag->scissorScale, v.scissorScale, sizeof(frag->scissorScale));
    if (v.paintSet) xformToMat3x4(frag->paintMat, v.paintXform);
    memcpy(frag->extent, v.extent, sizeof(frag->extent));
    frag->radius = v.radius;
    frag->feather = v.feather;
    frag->strokeMult = v.strokeMult;
    frag->strokeThr = v.strokeThr;
    frag->texType = v.texType;
    frag->type = v.type;
}

// i is a byte offset. The pointer must be fetched again after further records are allocated, since
// the array may move.
FragUniforms* fragUniformPtr(VectorBackendGL3* gl3, int i) {
    return reinterpret_cast<FragUniforms*>(&gl3->uniforms[i]);
}

// Selects the record and texture for the next draws. The range has to lie inside the data uploaded
// at the start of renderFlush.
void setUniforms(VectorBackendGL3* gl3, int uniformOffset, int image) {
    gl.BindBufferRange(GL_UNIFORM_BUFFER, 0, gl3->fragBuf, uniformOffset, sizeof(FragUniforms));
    BackendTexture* tex = image != 0 ? findTexture(gl3, image) : nullptr;
    // Image 0 and ids that have since been deleted both end up here.
    if (!tex) tex = findTexture(gl3, gl3->dummyTex);
    bindTexture(gl3, tex != nullptr ? tex->tex : 0);
    checkError(gl3);
}

// Only stores the size; renderFlush passes it to the programs. The last value set before the flush
// applies to the whole batch.
void renderViewport(void* uptr, float width, float height, float) {
    auto* gl3 = static_cast<VectorBackendGL3*>(uptr);
    gl3->view[0] = width;
    gl3->view[1] = height;
}

// Fills arbitrary shapes by the non-zero winding rule: the fans count windings in the stencil
// without touching colour, then a quad over the bounds paints where the count is not zero. It
// relies on a stencil that is zero on entry and leaves it zero under the quad.
void drawFill(VectorBackendGL3* gl3, BackendCall* call) {
    BackendPath* paths = &gl3->paths[call->pathOffset];
    int npaths = call->pathCount;
    gl.Enable(GL_STENCIL_TEST);
    setStencilMask(gl3, 0xff);
    setStencilFunc(gl3, GL_ALWAYS, 0, 0xff);
    gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    setUniforms(gl3, call->uniformOffset, 0);
    // Front faces add and back faces subtract. Two overlapping outlines with the same direction
    // count 2 and stay filled, while a hole wound the other way gives 1 - 1 = 0. The wrapping
    // variants let a count pass below 0 and come back.
    gl.StencilOpSeparate(GL_FRONT, GL_KEEP, GL_KEEP, GL_INCR_WRAP);
    gl.StencilOpSeparate(GL_BACK, GL_KEEP, GL_KEEP, GL_DECR_WRAP);
    // With culling on, the back faces would be dropped and the subtraction above would never
    // happen.
    gl.Disable(GL_CULL_FACE);
    for (int i = 0; i < npaths; i++) gl.DrawArrays(GL_TRIANGLE_FAN, paths[i].fillOffset, paths[i].fillCount);
    gl.Enable(GL_CULL_FACE);
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // The first record served only the stencil pass; the second holds the real paint.
    setUniforms(gl3, call->uniformOffset + gl3->fragSize, call->image);
    if (gl3->flags & VECTOR_ANTIALIAS) {
        // The antialiased fringe is drawn only where the winding is zero, so it does not blend a
        // second time over the interior that the quad is about to paint.
        setStencilFunc(gl3, GL_EQUAL, 0x00, 0xff);
        gl.StencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        for (int i = 0; i < npaths; i++) gl.DrawArrays(GL_TRIANGLE_STRIP, paths[i].strokeOffset, paths[i].strokeCount);
    }
    setStencilFunc(gl3, GL_NOTEQUAL, 0x0, 0xff);
    // Zeroes the stencil whether the test passes or fails, so the quad cleans up while it paints
    // and the next fill starts from zero.
    gl.StencilOp(GL_ZERO, GL_ZERO, GL_ZERO);
    gl.DrawArrays(GL_TRIANGLE_STRIP, call->triangleOffset, call->triangleCount);
    gl.Disable(GL_STENCIL_TEST);
}

// A convex outline makes a fan without overlaps, so it is drawn straight to colour with no
// stencil. The fringe strip follows if the path has one.
void drawConvexFill(VectorBackendGL3* gl3, BackendCall* call) {
    BackendPath* paths = &gl3->paths[call->pathOffset];
    setUniforms(gl3, call->uniformOffset, call->image);
    for (int i = 0; i < call->pathCount; i++) {
        gl.DrawArrays(GL_TRIANGLE_FAN, paths[i].fillOffset, paths[i].fillCount);
        if (paths[i].strokeCount > 0) gl.DrawArrays(GL_TRIANGLE_STRIP, paths[i].strokeOffset, paths[i].strokeCount);
    }
}

// Without stencil strokes, a translucent stroke that overlaps itself blends twice there. The
// stencil variant lets each pixel through once, at the cost of drawing the strips three times.
void drawStroke(VectorBackendGL3* gl3, BackendCall* call) {
    BackendPath* paths = &gl3->paths[call->pathOffset];
    int npaths = call->pathCount;
    if (gl3->flags & VECTOR_STENCIL_STROKES) {
        gl.Enable(GL_STENCIL_TEST);
        setStencilMask(gl3, 0xff);
        setStencilFunc(gl3, GL_EQUAL, 0x0, 0xff);
        // Drawing a pixel raises its stencil value to 1, so later overlapping triangles fail the
        // test for 0. This pass uses the second record, whose high threshold discards the soft
        // edge pixels when antialiasing is compiled in.
        gl.StencilOp(GL_KEEP, GL_KEEP, GL_INCR);
        setUniforms(gl3, call->uniformOffset + gl3->fragSize, call->image);
        for (int i = 0; i < npaths; i++) gl.DrawArrays(GL_TRIANGLE_STRIP, paths[i].strokeOffset, paths[i].strokeCount);
        // The first record has no effective threshold, so this pass adds the soft edges, limited
        // to pixels the core pass left at 0.
        setUniforms(gl3, call->uniformOffset, call->image);
        setStencilFunc(gl3, GL_EQUAL, 0x0, 0xff);
        gl.StencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        for (int i = 0; i < npaths; i++) gl.DrawArrays(GL_TRIANGLE_STRIP, paths[i].strokeOffset, paths[i].strokeCount);
        gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        // The strips are drawn once more with colour off, to return the touched stencil values to
        // 0 for the next call.
        setStencilFunc(gl3, GL_ALWAYS, 0x0, 0xff);
        gl.StencilOp(GL_ZERO, GL_ZERO, GL_ZERO);
        for (int i = 0; i < npaths; i++) gl.DrawArrays(GL_TRIANGLE_STRIP, paths[i].strokeOffset, paths[i].strokeCount);
        gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl.Disable(GL_STENCIL_TEST);
    } else {
        setUniforms(gl3, call->uniformOffset, call->image);
        for (int i = 0; i < npaths; i++) gl.DrawArrays(GL_TRIANGLE_STRIP, paths[i].strokeOffset, paths[i].strokeCount);
    }
}

void drawTriangles(VectorBackendGL3* gl3, BackendCall* call) {
    setUniforms(gl3, call->uniformOffset, call->image);
    gl.DrawArrays(GL_TRIANGLES, call->triangleOffset, call->triangleCount);
}

// Resets the counts but keeps the allocations, so later frames reuse the capacity already reached.
void resetFrame(VectorBackendGL3* gl3) {
    gl3->nverts = 0;
    gl3->npaths = 0;
    gl3->ncalls = 0;
    gl3->nuniforms = 0;
}

void renderCancel(void* uptr) { resetFrame(static_cast<VectorBackendGL3*>(uptr)); }

// GL_INVALID_ENUM serves as the marker for an unknown factor; blendCompositeOperation checks for
// it.
GLenum convertBlendFactor(int factor) {
    switch (factor) {
    case BLEND_ZERO: return GL_ZERO;
    case BLEND_ONE: return GL_ONE;
    case BLEND_SRC_COLOR: return GL_SRC_COLOR;
    case BLEND_ONE_MINUS_SRC_COLOR: return GL_ONE_MINUS_SRC_COLOR;
    case BLEND_DST_COLOR: return GL_DST_COLOR;
    case BLEND_ONE_MINUS_DST_COLOR: return GL_ONE_MINUS_DST_COLOR;
    case BLEND_SRC_ALPHA: return GL_SRC_ALPHA;
    case BLEND_ONE_MINUS_SRC_ALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case BLEND_DST_ALPHA: return GL_DST_ALPHA;
    case BLEND_ONE_MINUS_DST_ALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case BLEND_SRC_ALPHA_SATURATE: return GL_SRC_ALPHA_SATURATE;
    default: return GL_INVALID_ENUM;
    }
}

Blend blendCompositeOperation(VectorBlendState op) {
    Blend blend{convertBlendFactor(op.srcRGB), convertBlendFactor(op.dstRGB), convertBlendFactor(op.srcAlpha),
                convertBlendFactor(op.dstAlpha)};
    // One unknown factor replaces the whole set with premultiplied source-over, rather than mixing
    // valid factors with a guess. This also keeps the invalid marker out of queued calls.
    if (blend.srcRGB == GL_INVALID_ENUM || blend.dstRGB == GL_INVALID_ENUM || blend.srcAlpha == GL_INVALID_ENUM ||
        blend.dstAlpha == GL_INVALID_ENUM)
        blend = Blend{GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
    return blend;
}

// With no calls queued it leaves GL untouched, but the frame is still reset. The context must be
// current on the calling thread.
void renderFlush(void* uptr) {
    auto* gl3 = static_cast<VectorBackendGL3*>(uptr);
    if (gl3->ncalls > 0) {
        gl.UseProgram(gl3->program);
        gl.Enable(GL_CULL_FACE);
        gl.CullFace(GL_BACK);
        gl.FrontFace(GL_CCW);
        gl.Enable(GL_BLEND);
        gl.Disable(GL_DEPTH_TEST);
        gl.Disable(GL_SCISSOR_TEST);
        gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // Other code may have changed GL since the last flush, so the state is set directly here
        // and the mirrors are then given the same values. Going through the cached setters could
        // skip calls that are needed.
        gl.StencilMask(0xffffffff);
        gl.StencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        gl.StencilFunc(GL_ALWAYS, 0, 0xffffffff);
        gl.ActiveTexture(GL_TEXTURE0);
        gl.BindTexture(GL_TEXTURE_2D, 0);
        gl3->boundTexture = 0;
        gl3->stencilMask = 0xffffffff;
        gl3->stencilFunc = GL_ALWAYS;
        gl3->stencilFuncRef = 0;
        gl3->stencilFuncMask = 0xffffffff;
        // No queued call can hold these values, so the first setBlend is sure to reach GL.
        gl3->blendFunc = Blend{GL_INVALID_ENUM, GL_INVALID_ENUM, GL_INVALID_ENUM, GL_INVALID_ENUM};

        gl.BindBuffer(GL_UNIFORM_BUFFER, gl3->fragBuf);
        // Records and vertices for the whole batch go up once, before the loop; the calls then
        // pick their part by offset.
        gl.BufferData(GL_UNIFORM_BUFFER, gl3->nuniforms * gl3->fragSize, gl3->uniforms, GL_STREAM_DRAW);
        gl.BindVertexArray(gl3->vertArr);
        gl.BindBuffer(GL_ARRAY_BUFFER, gl3->vertBuf);
        gl.BufferData(GL_ARRAY_BUFFER, gl3->nverts * GLsizeiptr(sizeof(VectorVertex)), gl3->verts, GL_STREAM_DRAW);
        gl.EnableVertexAttribArray(0);
        gl.EnableVertexAttribArray(1);
        gl.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(VectorVertex), reinterpret_cast<const void*>(0));
        gl.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(VectorVertex),
                               reinterpret_cast<const void*>(2 * sizeof(float)));
        // Uniform values belong to a program and Uniform calls act on the current one, so each
        // program has to be made current to receive the view size.
        if (gl3->solidProgram) {
            gl.UseProgram(gl3->solidProgram);
            gl.Uniform1i(gl3->solidLoc[LOC_TEX], 0);
            gl.Uniform2fv(gl3->solidLoc[LOC_VIEWSIZE], 1, gl3->view);
            gl.UseProgram(gl3->program);
        }
        // Matches the program bound at this point; useProgram would otherwise compare against a
        // value left over from the last flush.
        gl3->usedProgram = gl3->program;
        gl.Uniform1i(gl3->loc[LOC_TEX], 0);
        gl.Uniform2fv(gl3->loc[LOC_VIEWSIZE], 1, gl3->view);
        gl.BindBuffer(GL_UNIFORM_BUFFER, gl3->fragBuf);

        for (int i = 0; i < gl3->ncalls; i++) {
            BackendCall* call = &gl3->calls[i];
            // Calls run strictly in queue order, because blending makes the result depend on it.
            setBlend(gl3, call->blendFunc);
            useProgram(gl3, call->solid != 0);
            if (call->type == CALL_FILL) drawFill(gl3, call);
            else if (call->type == CALL_CONVEXFILL) drawConvexFill(gl3, call);
            else if (call->type == CALL_STROKE) drawStroke(gl3, call);
            else if (call->type == CALL_TRIANGLES) drawTriangles(gl3, call);
        }

        gl.DisableVertexAttribArray(0);
        gl.DisableVertexAttribArray(1);
        gl.BindVertexArray(0);
        gl.Disable(GL_CULL_FACE);
        gl.BindBuffer(GL_ARRAY_BUFFER, 0);
        gl.UseProgram(0);
        bindTexture(gl3, 0);
    }
    resetFrame(gl3);
}

// Returns a zeroed call, or null when memory runs out. The request starts at 128 and then adds
// half the old capacity: the 129th call asks for 129 + 64 = 193.
BackendCall* allocCall(VectorBackendGL3* gl3) {
    if (!growArray(gl3->calls, gl3->ccalls, gl3->ncalls + 1, std::max(gl3->ncalls + 1, 128) + gl3->ccalls / 2))
        return nullptr;
    BackendCall* ret = &gl3->calls[gl3->ncalls++];
    memset(ret, 0, sizeof(BackendCall));
    return ret;
}

// Both return the index of the first element taken, or -1 on failure. An index stays valid if a
// later allocation moves the array.
int allocPaths(VectorBackendGL3* gl3, int n) { return takeElements(gl3->paths, gl3->cpaths, gl3->npaths, n, 128); }
int allocVerts(VectorBackendGL3* gl3, int n) { return takeElements(gl3->verts, gl3->cverts, gl3->nverts, n, 4096); }

// A gradient from one colour to the same colour without an image.
int32_t isSolid(const FragUniforms* frag) {
    // Equal inner and outer colours make the gradient position irrelevant, which is what allows
    // the solid shader to use innerCol alone. The colours are compared bit for bit.
    return frag->type == SHADER_FILLGRAD && frag->texType == 0 &&
           std::memcmp(frag->innerCol, frag->outerCol, sizeof frag->innerCol) == 0;
}

// Queues a fill and chooses between the direct convex draw and the stencil route. If an allocation
// fails, the fill is dropped and the calls already queued remain.
void renderFill(void* uptr, VectorPaint* paint, VectorBlendState blend, VectorScissor* scissor, float fringe,
                const float* bounds, const VectorPath* paths, int32_t npaths) {
    auto* gl3 = static_cast<VectorBackendGL3*>(uptr);
    // Taken before the first allocation, so that the failure paths below can undo a half-built
    // call before renderFlush sees it.
    Checkpoint cp = checkpoint(gl3);
    BackendCall* call = allocCall(gl3);
    if (!call) return;
    call->type = CALL_FILL;
    call->triangleCount = 4;
    call->pathOffset = allocPaths(gl3, npaths);
    if (call->pathOffset == -1) return rollback(gl3, cp);
    call->pathCount = npaths;
    call->image = paint->image;
    call->blendFunc = blendCompositeOperation(blend);
    // Only a single convex path can skip the stencil. Several convex paths may overlap or cut
    // holes in one another, which needs the winding count.
    if (npaths == 1 && paths[0].convex) {
        call->type = CALL_CONVEXFILL;
        call->triangleCount = 0;
    }
    // Path vertices and the cover quad come from one allocation, so one check covers both;
    // triangleCount is 4 or, for the convex case, 0.
    int maxverts = maxVertCount(paths, npaths) + call->triangleCount;
    int offset = allocVerts(gl3, maxverts);
    if (offset == -1) return rollback(gl3, cp);
    copyPaths(&gl3->paths[call->pathOffset], gl3->verts, paths, npaths, offset, true);
    if (call->type == CALL_FILL) {
        call->triangleOffset = offset;
        coverQuad(&gl3->verts[call->triangleOffset], bounds);
        call->uniformOffset = allocFragUniforms(gl3, 2);
        if (call->uniformOffset == -1) return rollback(gl3, cp);
        FragUniforms* frag = fragUniformPtr(gl3, call->uniformOffset);
        memset(frag, 0, sizeof(*frag));
        // The coverage mask is not negative, so a threshold of -1 discards nothing.
        frag->strokeThr = -1.0f;
        frag->type = SHADER_SIMPLE;
        convertPaint(gl3, fragUniformPtr(gl3, call->uniformOffset + gl3->fragSize), paint, scissor, fringe, fringe,
                     -1.0f);
        // Judged on the paint record; the stencil record does not matter here, since that pass
        // writes no colour.
        call->solid = isSolid(fragUniformPtr(gl3, call->uniformOffset + gl3->fragSize));
    } else {
        call->uniformOffset = allocFragUniforms(gl3, 1);
        if (call->uniformOffset == -1) return rollback(gl3, cp);
        convertPaint(gl3, fragUniformPtr(gl3, call->uniformOffset), paint, scissor, fringe, fringe, -1.0f);
        call->solid = isSolid(fragUniformPtr(gl3, call->uniformOffset));
    }
}

// Queues a stroke with one record, or two when stencil strokes are enabled. drawStroke tests the
// same flag, so the number of records and the passes agree.
void renderStroke(void* uptr, VectorPaint* paint, VectorBlendState blend, VectorScissor* scissor, float fringe,
                  float strokeWidth, const VectorPath* paths, int32_t npaths) {
    auto* gl3 = static_cast<VectorBackendGL3*>(uptr);
    Checkpoint cp = checkpoint(gl3);
    BackendCall* call = allocCall(gl3);
    if (!call) return;
    call->type = CALL_STROKE;
    call->pathOffset = allocPaths(gl3, npaths);
    if (call->pathOffset == -1) return rollback(gl3, cp);
    call->pathCount = npaths;
    call->image = paint->image;
    call->blendFunc = blendCompositeOperation(blend);
    int maxverts = maxVertCount(paths, npaths);
    int offset = allocVerts(gl3, maxverts);
    if (offset == -1) return rollback(gl3, cp);
    copyPaths(&gl3->paths[call->pathOffset], gl3->verts, paths, npaths, offset, false);
    if (gl3->flags & VECTOR_STENCIL_STROKES) {
        call->uniformOffset = allocFragUniforms(gl3, 2);
        if (call->uniformOffset == -1) return rollback(gl3, cp);
        convertPaint(gl3, fragUniformPtr(gl3, call->uniformOffset), paint, scissor, strokeWidth, fringe, -1.0f);
        // The threshold is 1 - 0.5/255, about 0.998: coverage that would round below 255 in an
        // 8-bit channel is left to the edge pass.
        convertPaint(gl3, fragUniformPtr(gl3, call->uniformOffset + gl3->fragSize), paint, scissor, strokeWidth,
                     fringe, 1.0f - 0.5f / 255.0f);
    } else {
        call->uniformOffset = allocFragUniforms(gl3, 1);
        if (call->uniformOffset == -1) return rollback(gl3, cp);
        convertPaint(gl3, fragUniformPtr(gl3, call->uniformOffset), paint, scissor, strokeWidth, fringe, -1.0f);
    }
    // Looking at the first record is enough, because the optional second one is built from the
    // same paint and differs only in its threshold.
    call->solid = isSolid(fragUniformPtr(gl3, call->uniformOffset));
}

// Shared by the plain and distance-field entry points. Returns the record so that the caller can
// adjust it, or null if the call was dropped; the pointer holds only until more records are
// allocated. The solid flag stays 0, so the full shader is used.
FragUniforms* queueTriangles(VectorBackendGL3* gl3, VectorPaint* paint, VectorBlendState blend,
                             VectorScissor* scissor, const VectorVertex* verts, int32_t nverts, float fringe) {
    Checkpoint cp = checkpoint(gl3);
    BackendCall* call = allocCall(gl3);
    if (!call) return nullptr;
    call->type = CALL_TRIANGLES;
    call->image = paint->image;
    call->blendFunc = blendCompositeOperation(blend);
    call->triangleOffset = allocVerts(gl3, nverts);
    if (call->triangleOffset == -1) {
        rollback(gl3, cp);
        return nullptr;
    }
    call->triangleCount = nverts;
    memcpy(&gl3->verts[call->triangleOffset], verts, sizeof(VectorVertex) * size_t(nverts));
    call->uniformOffset = allocFragUniforms(gl3, 1);
    if (call->uniformOffset == -1) {
        rollback(gl3, cp);
        return nullptr;
    }
    FragUniforms* frag = fragUniformPtr(gl3, call->uniformOffset);
    convertPaint(gl3, frag, paint, scissor, 1.0f, fringe, -1.0f);
    // Overrides the type derived from the paint, so that sampling follows the vertices' own
    // texture coordinates instead of the paint matrix.
    frag->type = SHADER_IMG;
    return frag;
}

void renderTriangles(void* uptr, VectorPaint* paint, VectorBlendState blend, VectorScissor* scissor,
                     const VectorVertex* verts, int32_t nverts, float fringe) {
    queueTriangles(static_cast<VectorBackendGL3*>(uptr), paint, blend, scissor, verts, nverts, fringe);
}

// Queues like renderTriangles, then switches the record to the distance-field branch. That branch
// reads three values: outer edge, outline width and outline intensity.
void renderTrianglesSdf(void* uptr, VectorPaint* paint, VectorBlendState blend, VectorScissor* scissor,
                        const VectorVertex* verts, int32_t nverts, float fringe, const float* sdf) {
    FragUniforms* frag =
        queueTriangles(static_cast<VectorBackendGL3*>(uptr), paint, blend, scissor, verts, nverts, fringe);
    if (!frag) return;
    frag->sdf[0] = sdf[0];
    frag->sdf[1] = sdf[1];
    frag->sdf[2] = sdf[2];
    frag->type = SHADER_SDF;
}

// Also has to cope with a backend whose renderCreate failed halfway, hence the test on each GL
// name. The context must still be current.
void renderDelete(void* uptr) {
    auto* gl3 = static_cast<VectorBackendGL3*>(uptr);
    if (!gl3) return;
    if (gl3->program) gl.DeleteProgram(gl3->program);
    if (gl3->solidProgram) gl.DeleteProgram(gl3->solidProgram);
    if (gl3->fragBuf) gl.DeleteBuffers(1, &gl3->fragBuf);
    if (gl3->vertArr) gl.DeleteVertexArrays(1, &gl3->vertArr);
    if (gl3->vertBuf) gl.DeleteBuffers(1, &gl3->vertBuf);
    for (int i = 0; i < gl3->ntextures; i++) {
        // Textures flagged IMAGE_NODELETE belong to someone else and outlive this backend.
        if (gl3->textures[i].tex != 0 && (gl3->textures[i].flags & IMAGE_NODELETE) == 0)
            gl.DeleteTextures(1, &gl3->textures[i].tex);
    }
    free(gl3->textures);
    free(gl3->paths);
    free(gl3->verts);
    free(gl3->uniforms);
    free(gl3->calls);
    free(gl3);
}

}  // namespace

// Gives the record stride for an offset alignment; zero or negative values count as 4.
int fragUniformStride(int align) {
    if (align <= 0) align = 4;
    // Rounds 192 up to the next multiple above it: alignment 256 gives 256, and alignment 64 also
    // gives 256, because a size that already fits still moves on by one full step.
    return int(sizeof(FragUniforms)) + align - int(sizeof(FragUniforms)) % align;
}

VectorContext* createVectorContextGL3(int flags) {
    // Zeroed memory is required: the arrays must start as null with capacity 0, and GL names of 0
    // tell renderDelete that there is nothing to delete.
    auto* gl3 = static_cast<VectorBackendGL3*>(calloc(1, sizeof(VectorBackendGL3)));
    if (!gl3) return nullptr;
    gl3->flags = flags;
    VectorRenderParams params;
    memset(&params, 0, sizeof(params));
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
    params.userPtr = gl3;
    params.edgeAntiAlias = (flags & VECTOR_ANTIALIAS) ? 1 : 0;
    // On failure the engine has already called renderDelete.
    return createVectorContext(&params);
}

void deleteVectorContextGL3(VectorContext* ctx) { deleteVectorContext(ctx); }

// Wraps an existing GL texture in a slot without making any GL call. Unless imageFlags contains
// IMAGE_NODELETE, the backend takes ownership and deletes the texture with the image or the
// context. Returns 0 if no slot is available.
int createImageFromHandleGL3(VectorContext* ctx, uint32_t textureId, int w, int h, int imageFlags) {
    auto* gl3 = static_cast<VectorBackendGL3*>(vectorRenderParams(ctx)->userPtr);
    BackendTexture* tex = allocTexture(gl3);
    if (!tex) return 0;
    tex->type = TEXTURE_RGBA;
    tex->tex = textureId;
    tex->flags = imageFlags;
    // The size is taken on trust, and renderUpdateTexture uses the width as its row length, so it
    // must match the real texture.
    tex->width = w;
    tex->height = h;
    return tex->id;
}

// Returns the GL name without giving up ownership, or 0 for an unknown image.
uint32_t imageHandleGL3(VectorContext* ctx, int image) {
    auto* gl3 = static_cast<VectorBackendGL3*>(vectorRenderParams(ctx)->userPtr);
    BackendTexture* tex = findTexture(gl3, image);
    return tex ? tex->tex : 0;
}

}  // namespace vg
