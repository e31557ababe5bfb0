#pragma once
// What the vector engine's device back ends share: the per-frame arrays
// that only grow, the copy of a call's paths into the frame's vertices, the
// cover quad of a stencil fill and the paint conversion into device-neutral
// shader values, which each back end packs into its own constant layout.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "overlay/vecgfx/GrowArray.h"
#include "overlay/vecgfx/VectorGfx.h"

namespace vg {

struct BackendPath {
    int32_t fillOffset;
    int32_t fillCount;
    int32_t strokeOffset;
    int32_t strokeCount;
};

// Takes n more elements of an array that grows to max(need, minimum) plus half
// its capacity; the index of the first one, or -1.
template <typename T>
int takeElements(T*& data, int32_t& capacity, int32_t& count, int n, int minimum) {
    int need = count + n;
    if (!growArray(data, capacity, need, std::max(need, minimum) + capacity / 2)) return -1;
    int first = count;
    count += n;
    return first;
}

// Takes n uniform records, fragSize bytes apart, from a back end's buffer;
// the result is a byte offset.
template <typename Backend>
int allocFragUniforms(Backend* b, int n) {
    int32_t bytes = b->cuniforms * b->fragSize;
    int32_t used = b->nuniforms * b->fragSize;
    const int first = takeElements(b->uniforms, bytes, used, n * b->fragSize, 128 * b->fragSize);
    if (first == -1) return -1;
    b->cuniforms = bytes / b->fragSize;
    b->nuniforms += n;
    return first;
}

// Each draw call either lands whole or is dropped with the counts it took back.
struct Checkpoint {
    int ncalls, npaths, nverts, nuniforms;
};
template <typename Backend>
Checkpoint checkpoint(const Backend* b) {
    return {b->ncalls, b->npaths, b->nverts, b->nuniforms};
}
template <typename Backend>
void rollback(Backend* b, const Checkpoint& c) {
    b->ncalls = c.ncalls;
    b->npaths = c.npaths;
    b->nverts = c.nverts;
    b->nuniforms = c.nuniforms;
}

// Copies each path's fill (when withFill) and stroke vertices to `verts` from
// `offset` on, recording where they went; offset ends after the last one.
inline void copyPaths(BackendPath* copies, VectorVertex* verts, const VectorPath* paths, int npaths, int& offset,
                      bool withFill) {
    for (int i = 0; i < npaths; i++) {
        BackendPath* copy = &copies[i];
        const VectorPath* path = &paths[i];
        std::memset(copy, 0, sizeof(BackendPath));
        if (withFill && path->nfill > 0) {
            copy->fillOffset = offset;
            copy->fillCount = path->nfill;
            std::memcpy(&verts[offset], path->fill, sizeof(VectorVertex) * size_t(path->nfill));
            offset += path->nfill;
        }
        if (path->nstroke > 0) {
            copy->strokeOffset = offset;
            copy->strokeCount = path->nstroke;
            std::memcpy(&verts[offset], path->stroke, sizeof(VectorVertex) * size_t(path->nstroke));
            offset += path->nstroke;
        }
    }
}

inline int maxVertCount(const VectorPath* paths, int npaths) {
    int count = 0;
    for (int i = 0; i < npaths; i++) count += paths[i].nfill + paths[i].nstroke;
    return count;
}

// The four-vertex strip over a fill's bounds (minX, minY, maxX, maxY).
inline void coverQuad(VectorVertex* quad, const float* bounds) {
    quad[0] = {bounds[2], bounds[3], 0.5f, 1.0f};
    quad[1] = {bounds[2], bounds[1], 0.5f, 1.0f};
    quad[2] = {bounds[0], bounds[3], 0.5f, 1.0f};
    quad[3] = {bounds[0], bounds[1], 0.5f, 1.0f};
}

enum ShaderType { SHADER_FILLGRAD, SHADER_FILLIMG, SHADER_SIMPLE, SHADER_IMG, SHADER_SDF };

// A paint, scissor and stroke as the fragment programs read them.
struct PaintValues {
    float innerCol[4], outerCol[4];  // premultiplied
    float scissorXform[6];           // inverse scissor transform; zero without a scissor
    float scissorExt[2], scissorScale[2];
    float paintXform[6];  // inverse paint transform
    float extent[2];
    float radius, feather;
    float strokeMult, strokeThr;
    int32_t texType, type;
    bool scissorSet, paintSet;  // whether the two transforms were filled in
};

// The image's texture type and flags, or false when the id is unknown.
using TextureInfoFn = bool (*)(void* backend, int image, int32_t* type, int32_t* flags);

// False when the paint's image is unknown: the values then hold what was
// set before the image was looked at.
inline bool convertPaint(PaintValues& v, void* backend, TextureInfoFn textureInfo, const VectorPaint* paint,
                         const VectorScissor* scissor, float width, float fringe, float strokeThr) {
    std::memset(&v, 0, sizeof v);
    auto premul = [](float* out, VectorColor c) {
        out[0] = c.r * c.a;
        out[1] = c.g * c.a;
        out[2] = c.b * c.a;
        out[3] = c.a;
    };
    premul(v.innerCol, paint->innerColor);
    premul(v.outerCol, paint->outerColor);
    if (scissor->extent[0] < -0.5f || scissor->extent[1] < -0.5f) {
        v.scissorExt[0] = v.scissorExt[1] = 1.0f;
        v.scissorScale[0] = v.scissorScale[1] = 1.0f;
    } else {
        transformInverse(v.scissorXform, scissor->xform);
        v.scissorSet = true;
        v.scissorExt[0] = scissor->extent[0];
        v.scissorExt[1] = scissor->extent[1];
        v.scissorScale[0] =
            std::sqrt(scissor->xform[0] * scissor->xform[0] + scissor->xform[2] * scissor->xform[2]) / fringe;
        v.scissorScale[1] =
            std::sqrt(scissor->xform[1] * scissor->xform[1] + scissor->xform[3] * scissor->xform[3]) / fringe;
    }
    v.extent[0] = paint->extent[0];
    v.extent[1] = paint->extent[1];
    v.strokeMult = (width * 0.5f + fringe * 0.5f) / fringe;
    v.strokeThr = strokeThr;
    if (paint->image != 0) {
        int32_t type = 0, flags = 0;
        if (!textureInfo(backend, paint->image, &type, &flags)) return false;
        if (flags & IMAGE_FLIPY) {
            float m1[6], m2[6];
            transformTranslate(m1, 0.0f, v.extent[1] * 0.5f);
            transformMultiply(m1, paint->xform);
            transformScale(m2, 1.0f, -1.0f);
            transformMultiply(m2, m1);
            transformTranslate(m1, 0.0f, -v.extent[1] * 0.5f);
            transformMultiply(m1, m2);
            transformInverse(v.paintXform, m1);
        } else {
            transformInverse(v.paintXform, paint->xform);
        }
        v.paintSet = true;
        v.type = SHADER_FILLIMG;
        if (type == TEXTURE_RGBA)
            v.texType = (flags & IMAGE_PREMULTIPLIED) ? 0 : 1;
        else
            v.texType = 2;
    } else {
        v.type = SHADER_FILLGRAD;
        v.radius = paint->radius;
        v.feather = paint->feather;
        transformInverse(v.paintXform, paint->xform);
        v.paintSet = true;
    }
    return true;
}

}  // namespace vg
