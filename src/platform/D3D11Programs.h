#pragma once
// The built-in shader programs of the software Direct3D 11 stand-in and the
// byte code that names them. Internal to the stand-in.
#include <cstddef>
#include <cstdint>

#include "platform/D3D11.h"

namespace d3d11 {

struct ProgramStage {
    const char* program;
    const char* entry;
    const char* macro;  // a macro this variant is compiled with, or null
    VertexFn vertex;
    PixelFn pixel;
    int varyings;
    uint32_t constantBytes;
    uint32_t inputCount;
    const char* inputs[2];
    SpanBoundsFn bounds;
    PixelRunFn run;
};

// The stage a blob of compiled code names; null for anything else.
const ProgramStage* decodeStage(const void* code, size_t size);

}  // namespace d3d11
