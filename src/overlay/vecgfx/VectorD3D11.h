#pragma once
// Direct3D 11 back end of the vector engine: a ring vertex buffer, a fan
// index buffer built once, fixed pipeline states and one pixel constant
// record per draw pass. Every call runs on the overlay's rendering thread.
#include "overlay/vecgfx/VectorGfx.h"
#include "platform/D3D11.h"

namespace vg {

// flags: VECTOR_ANTIALIAS (or 0). Null when the record cannot be made or
// the context creation fails.
VectorContext* createVectorContextD3D11(const d3d11::Ref<d3d11::Device>& device, int flags);
void deleteVectorContextD3D11(VectorContext* ctx);

// Ring vertex buffer capacity in vertices.
constexpr int kD3D11VertexCapacity = 1000000;

}  // namespace vg
