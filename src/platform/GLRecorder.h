#pragma once
// A GL function table that records instead of drawing: every call is counted
// and returns a harmless value (fresh object names, successful compiles), so
// the CPU side of rendering can be measured and checked without a context.
#include <cstdint>

#include "platform/GL.h"

struct GLRecord {
    uint64_t calls = 0;
    uint64_t draws = 0;         // DrawArrays
    uint64_t bufferBytes = 0;   // BufferData and BufferSubData sizes
    uint64_t stencilPasses = 0; // StencilOpSeparate
};

// The recording table; its calls add to glRecord().
const GLFunctions& glRecordingFunctions();
GLRecord& glRecord();
