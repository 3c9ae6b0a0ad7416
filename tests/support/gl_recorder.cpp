// The recording GL table: one generic logging function per prototype, made from the table's own
// member types, plus the few calls that must answer (names, strings, integers) or keep data.
#include "support/gl_recorder.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace {

GLRecorder* g_current = nullptr;

template <typename T>
void push_arg(std::vector<double>& args, T value) {
  if constexpr (!std::is_pointer_v<T>) args.push_back(static_cast<double>(value));
}

// Logs the call by name and its non-pointer arguments; answers a zero value.
template <const char* Name, typename F>
struct Logged;
template <const char* Name, typename R, typename... A>
struct Logged<Name, R (*)(A...)> {
  static R APIENTRY call(A... a) {
    if (g_current) {
      GLCall& c = g_current->log(Name);
      (push_arg(c.args, a), ...);
    }
    return R();
  }
};

int format_components(GLenum format) {
  switch (format) {
    case GL_LUMINANCE: case GL_ALPHA: case GL_RED: case GL_GREEN: case GL_BLUE: case GL_INTENSITY:
      return 1;
    case GL_LUMINANCE_ALPHA: case 0x8779 /* du/dv */: return 2;
    case GL_RGB: case GL_BGR: return 3;
    case GL_RGBA: case GL_BGRA: return 4;
    default: return 4;
  }
}

// The bytes GL reads for an unsigned-byte image under the current unpack alignment.
size_t image_bytes(GLsizei w, GLsizei h, GLsizei d, GLenum format, GLenum type) {
  if (w <= 0 || h <= 0 || d <= 0 || type != GL_UNSIGNED_BYTE) return 0;
  size_t row = static_cast<size_t>(w) * format_components(format);
  size_t align = g_current ? static_cast<size_t>(g_current->unpackAlignment) : 4;
  if (align < 1) align = 1;
  size_t stride = (row + align - 1) / align * align;
  return (stride * (static_cast<size_t>(h) * d - 1)) + row;
}

void keep(GLCall& c, const void* data, size_t size) {
  if (data && size) c.data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
}

void keep_values(GLCall& c, const GLfloat* v, int n) {
  for (int i = 0; v && i < n; ++i) c.args.push_back(v[i]);
}
void keep_values(GLCall& c, const GLint* v, int n) {
  for (int i = 0; v && i < n; ++i) c.args.push_back(v[i]);
}

#define GL_REC_NAME(name) constexpr char rec_name_##name[] = "gl" #name;
#define GLU_REC_NAME(name) constexpr char rec_name_##name[] = "glu" #name;
GL_API_FUNCTIONS(GL_REC_NAME)
GLU_API_FUNCTIONS(GLU_REC_NAME)
#undef GLU_REC_NAME
#undef GL_REC_NAME

void APIENTRY rec_GenTextures(GLsizei n, GLuint* names) {
  GLCall& c = g_current->log("glGenTextures");
  c.args.push_back(n);
  for (GLsizei i = 0; i < n; ++i) {
    names[i] = g_current->nextTextureName();
    c.args.push_back(names[i]);
  }
}

void APIENTRY rec_DeleteTextures(GLsizei n, const GLuint* names) {
  GLCall& c = g_current->log("glDeleteTextures");
  c.args.push_back(n);
  for (GLsizei i = 0; names && i < n; ++i) c.args.push_back(names[i]);
}

void APIENTRY rec_TexImage2D(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border,
                             GLenum format, GLenum type, const void* pixels) {
  GLCall& c = g_current->log("glTexImage2D");
  c.args = {double(target), double(level), double(internal), double(w), double(h), double(border),
            double(format), double(type)};
  keep(c, pixels, image_bytes(w, h, 1, format, type));
}

void APIENTRY rec_TexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h,
                                GLenum format, GLenum type, const void* pixels) {
  GLCall& c = g_current->log("glTexSubImage2D");
  c.args = {double(target), double(level), double(x), double(y), double(w), double(h), double(format), double(type)};
  keep(c, pixels, image_bytes(w, h, 1, format, type));
}

void APIENTRY rec_TexImage3D(GLenum target, GLint level, GLenum internal, GLsizei w, GLsizei h, GLsizei d,
                             GLint border, GLenum format, GLenum type, const void* pixels) {
  GLCall& c = g_current->log("glTexImage3D");
  c.args = {double(target), double(level), double(internal), double(w), double(h), double(d), double(border),
            double(format), double(type)};
  keep(c, pixels, image_bytes(w, h, d, format, type));
}

void APIENTRY rec_TexImage3DEXT(GLenum target, GLint level, GLenum internal, GLsizei w, GLsizei h, GLsizei d,
                                GLint border, GLenum format, GLenum type, const void* pixels) {
  GLCall& c = g_current->log("glTexImage3DEXT");
  c.args = {double(target), double(level), double(internal), double(w), double(h), double(d), double(border),
            double(format), double(type)};
  keep(c, pixels, image_bytes(w, h, d, format, type));
}

void APIENTRY rec_CompressedTexImage2DARB(GLenum target, GLint level, GLenum internal, GLsizei w, GLsizei h,
                                          GLint border, GLsizei size, const void* data) {
  GLCall& c = g_current->log("glCompressedTexImage2DARB");
  c.args = {double(target), double(level), double(internal), double(w), double(h), double(border), double(size)};
  keep(c, data, size > 0 ? static_cast<size_t>(size) : 0);
}

void APIENTRY rec_PixelStorei(GLenum pname, GLint value) {
  GLCall& c = g_current->log("glPixelStorei");
  c.args = {double(pname), double(value)};
  if (pname == GL_UNPACK_ALIGNMENT) g_current->unpackAlignment = value;
}

void APIENTRY rec_Enable(GLenum cap) {
  g_current->log("glEnable").args = {double(cap)};
  g_current->enabled[cap] = true;
}
void APIENTRY rec_Disable(GLenum cap) {
  g_current->log("glDisable").args = {double(cap)};
  g_current->enabled[cap] = false;
}
GLboolean APIENTRY rec_IsEnabled(GLenum cap) {
  g_current->log("glIsEnabled").args = {double(cap)};
  auto it = g_current->enabled.find(cap);
  return it != g_current->enabled.end() && it->second ? GL_TRUE : GL_FALSE;
}

void APIENTRY rec_GetIntegerv(GLenum pname, GLint* value) {
  g_current->log("glGetIntegerv").args = {double(pname)};
  if (value) *value = g_current->integer(pname);
}
void APIENTRY rec_GetFloatv(GLenum pname, GLfloat* value) {
  g_current->log("glGetFloatv").args = {double(pname)};
  if (value) *value = static_cast<GLfloat>(g_current->integer(pname));
}
void APIENTRY rec_GetBooleanv(GLenum pname, GLboolean* value) {
  g_current->log("glGetBooleanv").args = {double(pname)};
  if (value) *value = g_current->integer(pname) ? GL_TRUE : GL_FALSE;
}
void APIENTRY rec_GetTexLevelParameteriv(GLenum target, GLint level, GLenum pname, GLint* value) {
  g_current->log("glGetTexLevelParameteriv").args = {double(target), double(level), double(pname)};
  if (value) *value = 0;
}
void APIENTRY rec_GetTexParameteriv(GLenum target, GLenum pname, GLint* value) {
  g_current->log("glGetTexParameteriv").args = {double(target), double(pname)};
  if (value) *value = 0;
}
void APIENTRY rec_GetTexEnviv(GLenum target, GLenum pname, GLint* value) {
  g_current->log("glGetTexEnviv").args = {double(target), double(pname)};
  if (value) *value = 0;
}

const GLubyte* APIENTRY rec_GetString(GLenum name) {
  g_current->log("glGetString").args = {double(name)};
  return g_current->answerString(name);
}

void* rec_GetProcAddress(const char* name) { return g_current ? g_current->answerLookup(name) : nullptr; }

// Vector forms: the values are logged after the other arguments.
void APIENTRY rec_TexEnvfv(GLenum t, GLenum p, const GLfloat* v) {
  GLCall& c = g_current->log("glTexEnvfv");
  c.args = {double(t), double(p)};
  keep_values(c, v, p == GL_TEXTURE_ENV_COLOR ? 4 : 1);
}
void APIENTRY rec_TexEnviv(GLenum t, GLenum p, const GLint* v) {
  GLCall& c = g_current->log("glTexEnviv");
  c.args = {double(t), double(p)};
  keep_values(c, v, p == GL_TEXTURE_ENV_COLOR ? 4 : 1);
}
void APIENTRY rec_TexParameterfv(GLenum t, GLenum p, const GLfloat* v) {
  GLCall& c = g_current->log("glTexParameterfv");
  c.args = {double(t), double(p)};
  keep_values(c, v, p == GL_TEXTURE_BORDER_COLOR ? 4 : 1);
}
void APIENTRY rec_TexParameteriv(GLenum t, GLenum p, const GLint* v) {
  GLCall& c = g_current->log("glTexParameteriv");
  c.args = {double(t), double(p)};
  keep_values(c, v, p == GL_TEXTURE_BORDER_COLOR ? 4 : 1);
}
void APIENTRY rec_TexGenfv(GLenum coord, GLenum p, const GLfloat* v) {
  GLCall& c = g_current->log("glTexGenfv");
  c.args = {double(coord), double(p)};
  keep_values(c, v, 4);
}
void APIENTRY rec_Lightfv(GLenum light, GLenum p, const GLfloat* v) {
  GLCall& c = g_current->log("glLightfv");
  c.args = {double(light), double(p)};
  keep_values(c, v, (p == GL_SPOT_DIRECTION) ? 3 : (p == GL_SPOT_EXPONENT || p == GL_SPOT_CUTOFF ||
                                                    p == GL_CONSTANT_ATTENUATION || p == GL_LINEAR_ATTENUATION ||
                                                    p == GL_QUADRATIC_ATTENUATION) ? 1 : 4);
}
void APIENTRY rec_Materialfv(GLenum face, GLenum p, const GLfloat* v) {
  GLCall& c = g_current->log("glMaterialfv");
  c.args = {double(face), double(p)};
  keep_values(c, v, p == GL_SHININESS ? 1 : 4);
}
template <const char* Name, int N>
void APIENTRY rec_vector(const GLfloat* v) {
  keep_values(g_current->log(Name), v, N);
}
void APIENTRY rec_MultiTexCoord2fvARB(GLenum unit, const GLfloat* v) {
  GLCall& c = g_current->log("glMultiTexCoord2fvARB");
  c.args = {double(unit)};
  keep_values(c, v, 2);
}
void APIENTRY rec_MultiTexCoord3fvARB(GLenum unit, const GLfloat* v) {
  GLCall& c = g_current->log("glMultiTexCoord3fvARB");
  c.args = {double(unit)};
  keep_values(c, v, 3);
}

const char* APIENTRY rec_wglGetExtensionsStringARB(void* hdc) {
  GLCall& c = g_current->log("wglGetExtensionsStringARB");
  c.args = {double(reinterpret_cast<uintptr_t>(hdc))};
  return g_current->wglExtensions();
}

// The window system's string as the real table's platform function gives it.
const char* rec_window_system_extensions(void* hdc) {
  GLCall& c = g_current->log("wglGetExtensionsStringARB");
  c.args = {double(reinterpret_cast<uintptr_t>(hdc))};
  return g_current->wglExtensions();
}

// What every entry point without a recording function of its own is looked up as: it is never
// meant to be called, and a call shows up in the log.
void APIENTRY rec_unrecorded_entry_point() {
  if (g_current) g_current->log("unrecorded entry point");
}

#define EXT_NAME(name) constexpr char ext_##name[] = #name;
EXT_NAME(glActiveTextureARB) EXT_NAME(glClientActiveTextureARB) EXT_NAME(glMultiTexCoord2fARB)
EXT_NAME(glMultiTexCoord3fARB) EXT_NAME(glBlendEquationEXT) EXT_NAME(glBlendFuncSeparateEXT)
EXT_NAME(glLockArraysEXT) EXT_NAME(glUnlockArraysEXT) EXT_NAME(glGetCompressedTexImageARB)
EXT_NAME(wglSwapIntervalEXT)
#undef EXT_NAME

using SwapInterval = int (*)(int);

struct NamedEntry {
  const char* name;
  void* address;
};

template <typename F>
void* address_of(F f) { return reinterpret_cast<void*>(f); }

const NamedEntry* recorded_entry_points(size_t* count) {
  static const NamedEntry entries[] = {
      {"glActiveTextureARB", address_of(&Logged<ext_glActiveTextureARB, PFNGLACTIVETEXTUREARBPROC>::call)},
      {"glClientActiveTextureARB",
       address_of(&Logged<ext_glClientActiveTextureARB, PFNGLCLIENTACTIVETEXTUREARBPROC>::call)},
      {"glMultiTexCoord2fARB", address_of(&Logged<ext_glMultiTexCoord2fARB, PFNGLMULTITEXCOORD2FARBPROC>::call)},
      {"glMultiTexCoord2fvARB", address_of(&rec_MultiTexCoord2fvARB)},
      {"glMultiTexCoord3fARB", address_of(&Logged<ext_glMultiTexCoord3fARB, PFNGLMULTITEXCOORD3FARBPROC>::call)},
      {"glMultiTexCoord3fvARB", address_of(&rec_MultiTexCoord3fvARB)},
      {"glTexImage3D", address_of(&rec_TexImage3D)},
      {"glTexImage3DEXT", address_of(&rec_TexImage3DEXT)},
      {"glCompressedTexImage2DARB", address_of(&rec_CompressedTexImage2DARB)},
      {"glGetCompressedTexImageARB",
       address_of(&Logged<ext_glGetCompressedTexImageARB, PFNGLGETCOMPRESSEDTEXIMAGEARBPROC>::call)},
      {"glBlendEquationEXT", address_of(&Logged<ext_glBlendEquationEXT, PFNGLBLENDEQUATIONEXTPROC>::call)},
      {"glBlendFuncSeparateEXT",
       address_of(&Logged<ext_glBlendFuncSeparateEXT, PFNGLBLENDFUNCSEPARATEEXTPROC>::call)},
      {"glLockArraysEXT", address_of(&Logged<ext_glLockArraysEXT, PFNGLLOCKARRAYSEXTPROC>::call)},
      {"glUnlockArraysEXT", address_of(&Logged<ext_glUnlockArraysEXT, PFNGLUNLOCKARRAYSEXTPROC>::call)},
      {"wglGetExtensionsStringARB", address_of(&rec_wglGetExtensionsStringARB)},
      {"wglSwapIntervalEXT", address_of(&Logged<ext_wglSwapIntervalEXT, SwapInterval>::call)},
  };
  *count = sizeof entries / sizeof entries[0];
  return entries;
}

GLApi recording_api() {
  GLApi api;
#define GL_REC_GENERIC(name) api.name = &Logged<rec_name_##name, decltype(GLApi::name)>::call;
  GL_API_FUNCTIONS(GL_REC_GENERIC)
  GLU_API_FUNCTIONS(GL_REC_GENERIC)
#undef GL_REC_GENERIC
  api.GenTextures = &rec_GenTextures;
  api.DeleteTextures = &rec_DeleteTextures;
  api.TexImage2D = &rec_TexImage2D;
  api.TexSubImage2D = &rec_TexSubImage2D;
  api.PixelStorei = &rec_PixelStorei;
  api.Enable = &rec_Enable;
  api.Disable = &rec_Disable;
  api.IsEnabled = &rec_IsEnabled;
  api.GetIntegerv = &rec_GetIntegerv;
  api.GetFloatv = &rec_GetFloatv;
  api.GetBooleanv = &rec_GetBooleanv;
  api.GetTexLevelParameteriv = &rec_GetTexLevelParameteriv;
  api.GetTexParameteriv = &rec_GetTexParameteriv;
  api.GetTexEnviv = &rec_GetTexEnviv;
  api.TexEnvfv = &rec_TexEnvfv;
  api.TexEnviv = &rec_TexEnviv;
  api.TexParameterfv = &rec_TexParameterfv;
  api.TexParameteriv = &rec_TexParameteriv;
  api.TexGenfv = &rec_TexGenfv;
  api.Lightfv = &rec_Lightfv;
  api.Materialfv = &rec_Materialfv;
  api.Vertex3fv = &rec_vector<rec_name_Vertex3fv, 3>;
  api.TexCoord2fv = &rec_vector<rec_name_TexCoord2fv, 2>;
  api.TexCoord3fv = &rec_vector<rec_name_TexCoord3fv, 3>;
  api.Normal3fv = &rec_vector<rec_name_Normal3fv, 3>;
  api.Color3fv = &rec_vector<rec_name_Color3fv, 3>;
  api.Color4fv = &rec_vector<rec_name_Color4fv, 4>;
  api.LoadMatrixf = &rec_vector<rec_name_LoadMatrixf, 16>;
  api.MultMatrixf = &rec_vector<rec_name_MultMatrixf, 16>;
  api.GetString = &rec_GetString;
  api.GetProcAddress = &rec_GetProcAddress;
  api.WindowSystemExtensions = &rec_window_system_extensions;
  return api;
}

}  // namespace

std::string gl_call_text_of(const std::string& name, const std::vector<double>& args) {
  std::string s = name + "(";
  char buf[64];
  for (size_t i = 0; i < args.size(); ++i) {
    double v = args[i];
    if (std::floor(v) == v && std::fabs(v) < 9.0e15)
      std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
    else
      std::snprintf(buf, sizeof buf, "%.9g", v);
    if (i) s += ", ";
    s += buf;
  }
  return s + ")";
}

std::string GLCall::text() const { return gl_call_text_of(name, args); }

GLRecorder::GLRecorder() : saved_(gl) {
  g_current = this;
  gl = recording_api();
}

GLRecorder::~GLRecorder() {
  gl = saved_;
  if (g_current == this) g_current = nullptr;
}

GLRecorder* GLRecorder::current() { return g_current; }

void GLRecorder::setExtensions(const char* extensions) {
  hasExtensions_ = extensions != nullptr;
  extensions_ = extensions ? extensions : "";
}

void GLRecorder::setWglExtensions(const char* extensions) {
  hasWgl_ = extensions != nullptr;
  wgl_ = extensions ? extensions : "";
}

void GLRecorder::setInteger(GLenum pname, GLint value) { integers_[pname] = value; }
void GLRecorder::withoutEntryPoint(const char* name) { missing_.insert(name); }

GLint GLRecorder::integer(GLenum pname) const {
  if (pname == GL_UNPACK_ALIGNMENT) return unpackAlignment;
  auto it = integers_.find(pname);
  return it == integers_.end() ? 0 : it->second;
}

GLCall& GLRecorder::log(const char* name) {
  calls_.emplace_back();
  calls_.back().name = name;
  return calls_.back();
}

const GLubyte* GLRecorder::answerString(GLenum name) {
  if (name == GL_EXTENSIONS) {
    ++extensionFetches_;
    if (!hasExtensions_) return nullptr;
    return reinterpret_cast<const GLubyte*>(gl_filter_extensions(extensions_.c_str()));
  }
  return reinterpret_cast<const GLubyte*>("GLRecorder");
}

void* GLRecorder::answerLookup(const char* name) {
  lookups_.emplace_back(name ? name : "");
  if (!name || missing_.count(name)) return nullptr;
  size_t count = 0;
  const NamedEntry* entries = recorded_entry_points(&count);
  for (size_t i = 0; i < count; ++i)
    if (std::strcmp(entries[i].name, name) == 0) return entries[i].address;
  return address_of(&rec_unrecorded_entry_point);
}

std::vector<std::string> GLRecorder::texts() const {
  std::vector<std::string> out;
  for (const GLCall& c : calls_) out.push_back(c.text());
  return out;
}

std::vector<std::string> GLRecorder::texts(const char* name) const {
  std::vector<std::string> out;
  for (const GLCall& c : calls_)
    if (c.name == name) out.push_back(c.text());
  return out;
}

std::vector<const GLCall*> GLRecorder::named(const char* name) const {
  std::vector<const GLCall*> out;
  for (const GLCall& c : calls_)
    if (c.name == name) out.push_back(&c);
  return out;
}

int GLRecorder::count(const char* name) const {
  int n = 0;
  for (const GLCall& c : calls_) n += c.name == name;
  return n;
}

void GLRecorder::clear() {
  calls_.clear();
  lookups_.clear();
  extensionFetches_ = 0;
}
