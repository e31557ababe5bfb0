/*
 * Builds a table whose functions only update one shared record. Each entry starts as a counting
 * no-op, and those whose results or sizes matter are then replaced; assigning the table to gl puts
 * it to use.
 */
#include "platform/GLRecorder.h"

namespace {

GLRecord record;
GLuint nextName = 1;

template <typename F>
struct Noop;
// Splits the pointer type into result and parameters, so one template fits every signature. R()
// gives zero or null, which for GetError means no error.
template <typename R, typename... A>
struct Noop<R (*)(A...)> {
    static R call(A...) {
        ++record.calls;
        return R();
    }
};

// Names start at 1 because GL reserves 0 for no object.
void genNames(GLsizei n, GLuint* names) {
    ++record.calls;
    for (GLsizei i = 0; i < n; ++i) names[i] = nextName++;
}

GLFunctions makeTable() {
    GLFunctions t{};
#define VORKA_GL_NOOP(type, name, sym) t.name = Noop<type>::call;
    VORKA_GL_FUNCTIONS(VORKA_GL_NOOP)
#undef VORKA_GL_NOOP
    t.GenBuffers = genNames;
    t.GenTextures = genNames;
    t.GenVertexArrays = genNames;
    t.GenFramebuffers = genNames;
    t.GenRenderbuffers = genNames;
    t.CreateShader = [](GLenum) -> GLuint {
        ++record.calls;
        return nextName++;
    };
    t.CreateProgram = []() -> GLuint {
        ++record.calls;
        return nextName++;
    };
    // Every query answers 1, which reads as success for compile status.
    t.GetShaderiv = [](GLuint, GLenum, GLint* v) {
        ++record.calls;
        *v = GL_TRUE;
    };
    t.GetProgramiv = [](GLuint, GLenum, GLint* v) {
        ++record.calls;
        *v = GL_TRUE;
    };
    t.GetIntegerv = [](GLenum pname, GLint* v) {
        ++record.calls;
        *v = pname == GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT ? 16 : 4096;
    };
    t.DrawArrays = [](GLenum, GLint, GLsizei) {
        ++record.calls;
        ++record.draws;
    };
    // Sizes count even when the data pointer is null.
    t.BufferData = [](GLenum, GLsizeiptr size, const void*, GLenum) {
        ++record.calls;
        record.bufferBytes += uint64_t(size);
    };
    t.BufferSubData = [](GLenum, GLintptr, GLsizeiptr size, const void*) {
        ++record.calls;
        record.bufferBytes += uint64_t(size);
    };
    t.StencilOpSeparate = [](GLenum, GLenum, GLenum, GLenum) {
        ++record.calls;
        ++record.stencilPasses;
    };
    return t;
}

const GLFunctions kRecording = makeTable();

}  // namespace

const GLFunctions& glRecordingFunctions() { return kRecording; }
GLRecord& glRecord() { return record; }
