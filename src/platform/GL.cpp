// Fills a constant table with the linked library's functions, whose prototypes this macro exposes,
// and starts gl as a copy.
#define GL_GLEXT_PROTOTYPES 1
#include "platform/GL.h"

namespace {
#define VORKA_GL_ENTRY(type, name, sym) sym,
const GLFunctions kSystem = {VORKA_GL_FUNCTIONS(VORKA_GL_ENTRY)};
#undef VORKA_GL_ENTRY
}  // namespace

GLFunctions gl = kSystem;

const GLFunctions& glSystemFunctions() { return kSystem; }
