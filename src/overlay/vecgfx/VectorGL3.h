#pragma once
// OpenGL 3.3 core back end of the vector engine. Every call runs on the thread
// whose GL context is current.
#include <cstdint>

#include "overlay/vecgfx/VectorGfx.h"

namespace vg {

enum CreateFlags : int32_t { VECTOR_ANTIALIAS = 1, VECTOR_STENCIL_STROKES = 2, VECTOR_DEBUG = 4 };

// Null when the back end's program or buffers cannot be made (logged).
VectorContext* createVectorContextGL3(int flags);
void deleteVectorContextGL3(VectorContext* ctx);
int createImageFromHandleGL3(VectorContext* ctx, uint32_t textureId, int w, int h, int imageFlags);
uint32_t imageHandleGL3(VectorContext* ctx, int image);

// Byte stride of the per-call uniform records for a uniform-buffer offset
// alignment (the record is 192 bytes).
int fragUniformStride(int align);

}  // namespace vg
