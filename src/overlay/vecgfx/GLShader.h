#pragma once
// Building OpenGL programs. Failures are logged and returned, never fatal:
// the caller decides what a program that did not build means.
#include <cstdint>

namespace GL {

constexpr uint32_t kNoShader = 0xFFFFFFFFu;

// Compiles one shader. An empty source gives kNoShader without touching GL;
// a compile failure logs the source and the compiler's log and gives 0.
uint32_t compileShader(const char* source, uint32_t type);
// Compiles and links a program. An empty vertex source gives kNoShader; an
// empty fragment source builds a vertex-only program. Any failure is logged,
// everything made is deleted, and 0 is returned.
uint32_t createProgram(const char* vertexSource, const char* fragmentSource);

}  // namespace GL
