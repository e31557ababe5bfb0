/*
 * Turns GLSL source into GL objects through the gl function table. createProgram has compileShader
 * build each stage, attaches and links the results, then gives up its shader handles so that the
 * caller owns just the program. On failure the info log is read before the object holding it is
 * deleted. Both functions need a current GL context, and kNoShader is nonzero, so testing for 0
 * alone does not catch it.
 */
#include "overlay/vecgfx/GLShader.h"

#include <string>

#include "core/Log.h"
#include "platform/GL.h"

namespace GL {

uint32_t compileShader(const char* source, uint32_t type) {
    if (!source || !*source) return kNoShader;
    GLuint shader = gl.CreateShader(type);
    if (shader == 0) {
        logPrintf("ERROR: GL: Shader file: %s\n %s\n", source, "could not create a shader object");
        return 0;
    }
    gl.ShaderSource(shader, 1, &source, nullptr);
    gl.CompileShader(shader);
    GLint status = GL_FALSE;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == GL_TRUE) return shader;
    GLint length = 0;
    gl.GetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // GL counts the terminating zero in this length, so 1 or less means an empty log; one byte
    // still gives GL a valid buffer.
    std::string log(length > 1 ? size_t(length) : 1, '\0');
    gl.GetShaderInfoLog(shader, GLsizei(log.size()), nullptr, log.data());
    logPrintf("ERROR: GL: Shader file: %s\n %s\n", source, log.c_str());
    gl.DeleteShader(shader);
    return 0;
}

uint32_t createProgram(const char* vertexSource, const char* fragmentSource) {
    if (!vertexSource || !*vertexSource) return kNoShader;
    GLuint program = gl.CreateProgram();
    if (program == 0) {
        logPrintf("ERROR: GL: Program linking id %u: %s\n", 0u, "could not create a program object");
        return 0;
    }
    GLuint vs = compileShader(vertexSource, GL_VERTEX_SHADER);
    if (vs == 0) {
        gl.DeleteProgram(program);
        return 0;
    }
    gl.AttachShader(program, vs);
    GLuint fs = 0;
    if (fragmentSource && *fragmentSource) {
        fs = compileShader(fragmentSource, GL_FRAGMENT_SHADER);
        if (fs == 0) {
            // While attached, the shader is merely flagged for deletion; deleting the program
            // detaches and frees it.
            gl.DeleteShader(vs);
            gl.DeleteProgram(program);
            return 0;
        }
        gl.AttachShader(program, fs);
    }
    gl.LinkProgram(program);
    GLint status = GL_FALSE;
    gl.GetProgramiv(program, GL_LINK_STATUS, &status);
    // The linked program keeps what it needs, so both handles go whether or not linking succeeded.
    gl.DeleteShader(vs);
    if (fs) gl.DeleteShader(fs);
    if (status == GL_TRUE) return program;
    GLint length = 0;
    gl.GetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string log(length > 1 ? size_t(length) : 1, '\0');
    gl.GetProgramInfoLog(program, GLsizei(log.size()), nullptr, log.data());
    logPrintf("ERROR: GL: Program linking id %u: %s\n", program, log.c_str());
    gl.DeleteProgram(program);
    return 0;
}

}  // namespace GL
