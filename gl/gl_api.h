// The one seam between the system and OpenGL: a table of function pointers that gl/, render/,
// texture/ and scene/ call instead of GL itself, filled with the real GL functions by default.
//
//   #include "gl/gl_api.h"
//   gl.BindTexture(GL_TEXTURE_2D, name);      // instead of glBindTexture(...)
//   gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
//
// Member names are the GL names without the "gl" prefix, with the GL prototypes; GLU's functions
// are there too, without their "glu" prefix (gl.Perspective for gluPerspective). Extension entry
// points (glActiveTextureARB, glCompressedTexImage2DARB, glTexImage3D, glMultiTexCoord*ARB, ...)
// are not in the table: call them through the registry (gl/extensions.h), which looks them up
// through gl.GetProcAddress, so a test that swaps the table also controls what the lookups find.
//
// The window system's own extension string (WGL's on Windows) is the table's too, beside the
// entry-point lookup: both belong to the platform, which fills them in the real table.
//
// Tests swap the table: GLRecorder (tests/support/gl_recorder.h) installs recording functions while it
// lives, logs every call by name with its arguments and presents any extension string it is given.
//
// gl_hide_extension removes a name from what gl.GetString(GL_EXTENSIONS) answers (real table and
// recorder alike), so a real driver can be made to look like one without S3TC or 3D textures. Hide
// names before load_extensions runs: the registry fetches the string once and keeps it, so a name
// hidden later reaches only a registry loaded again (the string it kept stays valid).
#pragma once
#include <GL/gl.h>
#include <GL/glext.h>  // names past OpenGL 1.1: not every gl.h brings them
#include <GL/glu.h>

// Every GL 1.1 function the system calls through the seam. To add one: add X(Name) here.
#define GL_API_FUNCTIONS(X)                                                                      \
  X(GenTextures) X(DeleteTextures) X(BindTexture) X(IsTexture)                                   \
  X(TexParameteri) X(TexParameterf) X(TexParameteriv) X(TexParameterfv)                          \
  X(TexImage1D) X(TexImage2D) X(TexSubImage2D) X(CopyTexImage2D)                                 \
  X(TexEnvi) X(TexEnvf) X(TexEnviv) X(TexEnvfv)                                                  \
  X(TexGeni) X(TexGenfv)                                                                         \
  X(PixelStorei) X(ReadPixels)                                                                   \
  X(GetIntegerv) X(GetFloatv) X(GetBooleanv) X(GetError)                                         \
  X(GetTexLevelParameteriv) X(GetTexParameteriv) X(GetTexEnviv) X(GetTexImage)                   \
  X(Enable) X(Disable) X(IsEnabled)                                                              \
  X(BlendFunc) X(AlphaFunc)                                                                      \
  X(DepthFunc) X(DepthMask) X(DepthRange)                                                        \
  X(StencilFunc) X(StencilOp) X(StencilMask)                                                     \
  X(ColorMask) X(CullFace) X(FrontFace) X(ShadeModel) X(PolygonMode) X(PolygonOffset) X(Hint)    \
  X(Clear) X(ClearColor) X(ClearDepth) X(ClearStencil)                                           \
  X(Viewport) X(Scissor)                                                                         \
  X(MatrixMode) X(LoadIdentity) X(LoadMatrixf) X(MultMatrixf) X(PushMatrix) X(PopMatrix)         \
  X(Translatef) X(Rotatef) X(Scalef) X(Ortho) X(Frustum)                                         \
  X(PushAttrib) X(PopAttrib)                                                                     \
  X(Begin) X(End)                                                                                \
  X(Vertex2f) X(Vertex2i) X(Vertex3f) X(Vertex3fv) X(Vertex4f)                                   \
  X(TexCoord2f) X(TexCoord2fv) X(TexCoord3f) X(TexCoord3fv)                                      \
  X(Normal3f) X(Normal3fv)                                                                       \
  X(Color3f) X(Color3fv) X(Color4f) X(Color4fv) X(Color3ub) X(Color4ub)                          \
  X(Lightfv) X(Materialfv)                                                                       \
  X(VertexPointer) X(TexCoordPointer) X(ColorPointer) X(NormalPointer)                           \
  X(EnableClientState) X(DisableClientState) X(DrawArrays) X(DrawElements)                       \
  X(Flush) X(Finish)

// Every GLU function the system calls through the seam, by its name without "glu".
#define GLU_API_FUNCTIONS(X) X(Perspective)

struct GLApi {
#define GL_API_MEMBER(name) decltype(&::gl##name) name;
#define GLU_API_MEMBER(name) decltype(&::glu##name) name;
  GL_API_FUNCTIONS(GL_API_MEMBER)
  GLU_API_FUNCTIONS(GLU_API_MEMBER)
#undef GLU_API_MEMBER
#undef GL_API_MEMBER
  // glGetString; the real table's answer for GL_EXTENSIONS leaves out the hidden names.
  decltype(&::glGetString) GetString;
  // The entry-point lookup of the current context (platform_gl_proc_address by default).
  void* (*GetProcAddress)(const char* name);
  // The window system's extension string for a device context, null when it has none
  // (platform_window_system_extensions by default). A table without this function leaves the
  // registry to look up wglGetExtensionsStringARB like any other entry point.
  const char* (*WindowSystemExtensions)(void* hdc);
};

// The table every GL call goes through.
extern GLApi gl;

// Hides an extension name from gl.GetString(GL_EXTENSIONS); gl_show_all_extensions undoes it.
void gl_hide_extension(const char* name);
void gl_show_all_extensions();

// The extension string with the hidden names taken out. The pointer stays valid for the rest of
// the run, whatever is hidden or shown later. Null in, null out.
const char* gl_filter_extensions(const char* extensions);
