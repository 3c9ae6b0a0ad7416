// A stand-in GL driver for tests: while a GLRecorder lives, the GL call table (gl/gl_api.h)
// points at recording functions, so a test can assert the exact calls that code made.
//
//   GLRecorder rec;                                   // installs itself; restores gl when destroyed
//   rec.setExtensions("GL_ARB_multitexture GL_EXT_texture3D");
//   load_extensions(nullptr);                         // lookups find recording entry points
//   texture.upload();
//   EXPECT_EQ(rec.texts("glTexParameteri")[0],
//             gl_call_text("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR));
//
// Every call is logged by its GL name with its non-pointer arguments in order. Calls that hand
// over data keep a copy of it: image uploads (glTexImage2D, glTexImage3D[EXT],
// glCompressedTexImage2DARB, ...) keep their texel bytes, the vector forms (glTexEnvfv, glColor4fv,
// glLoadMatrixf, ...) log their values as extra arguments.
//
// The recorder answers like a small driver: glGenTextures hands out 1, 2, 3, ...; glGetString
// gives the extension string it was told (with gl_hide_extension's names taken out);
// glGetIntegerv answers what setInteger said (0 otherwise, and GL_UNPACK_ALIGNMENT as set);
// glIsEnabled reflects glEnable/glDisable. Entry-point lookups (gl.GetProcAddress) answer recording
// functions for the extension entry points the system calls, a shared placeholder for every
// other name, and null for names given to withoutEntryPoint. One recorder at a time.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gl/gl_api.h"

struct GLCall {
  std::string name;           // the GL name, "glBindTexture"
  std::vector<double> args;   // the non-pointer arguments, then the values of a vector argument
  std::vector<uint8_t> data;  // the bytes an upload handed over, else empty
  std::string text() const;   // "glBindTexture(3553, 1)"
};

// The text of a call with these arguments, as GLCall::text writes it: integers in decimal,
// other numbers with up to nine significant digits.
std::string gl_call_text_of(const std::string& name, const std::vector<double>& args);
template <typename... A>
std::string gl_call_text(const std::string& name, A... args) {
  return gl_call_text_of(name, std::vector<double>{static_cast<double>(args)...});
}

class GLRecorder {
 public:
  GLRecorder();
  ~GLRecorder();
  GLRecorder(const GLRecorder&) = delete;
  GLRecorder& operator=(const GLRecorder&) = delete;

  // What glGetString(GL_EXTENSIONS) answers; null makes it answer null (no current context).
  void setExtensions(const char* extensions);
  // What the recorder's wglGetExtensionsStringARB answers; null (the default) makes it answer null.
  void setWglExtensions(const char* extensions);
  const char* wglExtensions() const { return hasWgl_ ? wgl_.c_str() : nullptr; }
  void setInteger(GLenum pname, GLint value);
  // Lookups of this entry-point name answer null, as for a driver that does not export it.
  void withoutEntryPoint(const char* name);

  const std::vector<GLCall>& calls() const { return calls_; }
  std::vector<std::string> texts() const;
  std::vector<std::string> texts(const char* name) const;  // only the calls of this GL name
  std::vector<const GLCall*> named(const char* name) const;
  int count(const char* name) const;
  // Every gl.GetProcAddress name, in order, and how often glGetString(GL_EXTENSIONS) was asked.
  const std::vector<std::string>& lookups() const { return lookups_; }
  int extensionStringFetches() const { return extensionFetches_; }
  void clear();

  static GLRecorder* current();

  // Used by the recording functions.
  GLCall& log(const char* name);
  const GLubyte* answerString(GLenum name);
  void* answerLookup(const char* name);
  GLint integer(GLenum pname) const;
  GLuint nextTextureName() { return nextName_++; }
  GLint unpackAlignment = 4;
  std::map<GLenum, bool> enabled;

 private:
  GLApi saved_;
  std::vector<GLCall> calls_;
  std::vector<std::string> lookups_;
  std::set<std::string> missing_;
  std::map<GLenum, GLint> integers_;
  bool hasExtensions_ = true;
  bool hasWgl_ = false;
  std::string wgl_;
  std::string extensions_;
  int extensionFetches_ = 0;
  GLuint nextName_ = 1;
};
