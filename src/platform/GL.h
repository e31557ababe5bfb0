/*
 * Lists the OpenGL entry points once, as a macro, and expands that list wherever one item per
 * function is needed: here for the members of GLFunctions, and in the sources that fill such a
 * table. The global gl holds a whole table by value, so changing the backend is a single struct
 * assignment, and each call made through gl afterwards reaches the new functions. The system table
 * is kept apart as a constant, so assigning glSystemFunctions() to gl brings the real entry points
 * back after a swap.
 */
#pragma once
// Every OpenGL call of the program goes through the `gl` table, so the entry
// points can come from a loader or, in benchmarks, be recorded instead of run.
// By default the table holds the system library's OpenGL 3.3 core functions.
#include <GL/glcorearb.h>

// Each row gives a function pointer type, the member name and the library symbol. The user passes
// a macro with three parameters that picks what it needs: the row for Clear becomes
// "PFNGLCLEARPROC Clear;" in the struct below and "glClear," in the initialiser of the system
// table. A new function needs just one row here to appear in both. Every row but the last has to
// end in a backslash, and a line comment inside the list would swallow all the rows after it,
// since the lines are joined before comments are removed.
#define VORKA_GL_FUNCTIONS(X)                                                     \
    X(PFNGLACTIVETEXTUREPROC, ActiveTexture, glActiveTexture)                     \
    X(PFNGLATTACHSHADERPROC, AttachShader, glAttachShader)                        \
    X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation, glBindAttribLocation)      \
    X(PFNGLBINDBUFFERPROC, BindBuffer, glBindBuffer)                              \
    X(PFNGLBINDBUFFERRANGEPROC, BindBufferRange, glBindBufferRange)               \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer, glBindFramebuffer)               \
    X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer, glBindRenderbuffer)            \
    X(PFNGLBINDTEXTUREPROC, BindTexture, glBindTexture)                           \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray, glBindVertexArray)               \
    X(PFNGLBLENDFUNCPROC, BlendFunc, glBlendFunc)                                 \
    X(PFNGLBLENDFUNCSEPARATEPROC, BlendFuncSeparate, glBlendFuncSeparate)         \
    X(PFNGLBUFFERDATAPROC, BufferData, glBufferData)                              \
    X(PFNGLBUFFERSUBDATAPROC, BufferSubData, glBufferSubData)                     \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus, glCheckFramebufferStatus) \
    X(PFNGLCLEARPROC, Clear, glClear)                                             \
    X(PFNGLCLEARCOLORPROC, ClearColor, glClearColor)                              \
    X(PFNGLCOLORMASKPROC, ColorMask, glColorMask)                                 \
    X(PFNGLCOMPILESHADERPROC, CompileShader, glCompileShader)                     \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram, glCreateProgram)                     \
    X(PFNGLCREATESHADERPROC, CreateShader, glCreateShader)                        \
    X(PFNGLCULLFACEPROC, CullFace, glCullFace)                                    \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers, glDeleteBuffers)                     \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers, glDeleteFramebuffers)      \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram, glDeleteProgram)                     \
    X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers, glDeleteRenderbuffers)   \
    X(PFNGLDELETESHADERPROC, DeleteShader, glDeleteShader)                        \
    X(PFNGLDELETETEXTURESPROC, DeleteTextures, glDeleteTextures)                  \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays, glDeleteVertexArrays)      \
    X(PFNGLDISABLEPROC, Disable, glDisable)                                       \
    X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, DisableVertexAttribArray, glDisableVertexAttribArray) \
    X(PFNGLDRAWARRAYSPROC, DrawArrays, glDrawArrays)                              \
    X(PFNGLDRAWBUFFERPROC, DrawBuffer, glDrawBuffer)                              \
    X(PFNGLENABLEPROC, Enable, glEnable)                                          \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray, glEnableVertexAttribArray) \
    X(PFNGLFINISHPROC, Finish, glFinish)                                          \
    X(PFNGLFLUSHPROC, Flush, glFlush)                                             \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer, glFramebufferRenderbuffer) \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D, glFramebufferTexture2D) \
    X(PFNGLFRONTFACEPROC, FrontFace, glFrontFace)                                 \
    X(PFNGLGENBUFFERSPROC, GenBuffers, glGenBuffers)                              \
    X(PFNGLGENERATEMIPMAPPROC, GenerateMipmap, glGenerateMipmap)                  \
    X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers, glGenFramebuffers)               \
    X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers, glGenRenderbuffers)            \
    X(PFNGLGENTEXTURESPROC, GenTextures, glGenTextures)                           \
    X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays, glGenVertexArrays)               \
    X(PFNGLGETERRORPROC, GetError, glGetError)                                    \
    X(PFNGLGETINTEGERVPROC, GetIntegerv, glGetIntegerv)                           \
    X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog, glGetProgramInfoLog)         \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv, glGetProgramiv)                        \
    X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog, glGetShaderInfoLog)            \
    X(PFNGLGETSHADERIVPROC, GetShaderiv, glGetShaderiv)                           \
    X(PFNGLGETSTRINGPROC, GetString, glGetString)                                 \
    X(PFNGLGETUNIFORMBLOCKINDEXPROC, GetUniformBlockIndex, glGetUniformBlockIndex) \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation, glGetUniformLocation)      \
    X(PFNGLLINKPROGRAMPROC, LinkProgram, glLinkProgram)                           \
    X(PFNGLPIXELSTOREIPROC, PixelStorei, glPixelStorei)                           \
    X(PFNGLREADPIXELSPROC, ReadPixels, glReadPixels)                              \
    X(PFNGLRENDERBUFFERSTORAGEPROC, RenderbufferStorage, glRenderbufferStorage)   \
    X(PFNGLSCISSORPROC, Scissor, glScissor)                                       \
    X(PFNGLSHADERSOURCEPROC, ShaderSource, glShaderSource)                        \
    X(PFNGLSTENCILFUNCPROC, StencilFunc, glStencilFunc)                           \
    X(PFNGLSTENCILMASKPROC, StencilMask, glStencilMask)                           \
    X(PFNGLSTENCILOPPROC, StencilOp, glStencilOp)                                 \
    X(PFNGLSTENCILOPSEPARATEPROC, StencilOpSeparate, glStencilOpSeparate)         \
    X(PFNGLTEXIMAGE2DPROC, TexImage2D, glTexImage2D)                              \
    X(PFNGLTEXPARAMETERFPROC, TexParameterf, glTexParameterf)                     \
    X(PFNGLTEXPARAMETERIPROC, TexParameteri, glTexParameteri)                     \
    X(PFNGLTEXSUBIMAGE2DPROC, TexSubImage2D, glTexSubImage2D)                     \
    X(PFNGLUNIFORM1IPROC, Uniform1i, glUniform1i)                                 \
    X(PFNGLUNIFORM2FVPROC, Uniform2fv, glUniform2fv)                              \
    X(PFNGLUNIFORM4FVPROC, Uniform4fv, glUniform4fv)                              \
    X(PFNGLUNIFORMBLOCKBINDINGPROC, UniformBlockBinding, glUniformBlockBinding)   \
    X(PFNGLUSEPROGRAMPROC, UseProgram, glUseProgram)                              \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer, glVertexAttribPointer)   \
    X(PFNGLVIEWPORTPROC, Viewport, glViewport)

// An aggregate of plain function pointers without a constructor, which is what lets a table be
// filled by a braced list in row order. An entry left out of that list, or a table made with empty
// braces, holds null, and calling through null crashes, so a replacement table has to set every
// function its callers use. Copying a table copies the pointers alone: changing an entry of gl
// leaves the table it was copied from as it was.
struct GLFunctions {
// The symbol column is ignored here, so the struct itself needs no GL prototypes and refers to no
// library symbol. The pointer type brings the exact signature and calling convention, and a
// function with the wrong parameters is rejected when it is assigned.
#define VORKA_GL_MEMBER(type, name, sym) type name;
    // Members come out in row order, from ActiveTexture to Viewport. Initialisers made from the
    // same list therefore line up with them even after rows are moved, whereas a member written by
    // hand ahead of this line would shift every position by one.
    VORKA_GL_FUNCTIONS(VORKA_GL_MEMBER)
#undef VORKA_GL_MEMBER
};

// The table in use. Replace it only while no GL work runs on any thread.
extern GLFunctions gl;
// The system library's entry points.
const GLFunctions& glSystemFunctions();
