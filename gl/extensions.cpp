// The extension registry: whole-word tests of the cached extension strings, and one walk over
// the rows of gl/extensions.h that sets each flag and looks up its entry points through the GL
// seam.
#include "gl/extensions.h"

#include <cstring>
#include <iterator>

#include "gl/gl_api.h"

GLExtensions gl_extensions = {};

namespace {

// Whether name occurs in list as a whole word: at the start or after a blank, and followed by a
// blank or the end. An occurrence inside a longer name moves the search on past it.
bool listed_as_word(const char* list, const char* name) {
  const size_t length = std::strlen(name);
  for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += length) {
    bool starts = p == list || p[-1] == ' ';
    bool ends = p[length] == ' ' || p[length] == '\0';
    if (starts && ends) return true;
  }
  return false;
}

bool usable_name(const char* name) { return name && *name && !std::strchr(name, ' '); }

enum RowTest { kGl, kWindowSystem };

struct Row {
  bool GLExtensions::*flag;
  RowTest test;
  const char* name;
  const char* other_name;
};

struct EntryPoint {
  bool GLExtensions::*row;
  const char* name;
  void (*store)(GLExtensions& x, void* address);
};

#define GL_EXTENSION_ROW(flag, test, name, other_name) {&GLExtensions::flag, test, name, other_name},
const Row kRows[] = {GL_EXTENSION_ROWS(GL_EXTENSION_ROW)};
#undef GL_EXTENSION_ROW

#define GL_EXTENSION_ENTRY(row, type, name) \
  {&GLExtensions::row, #name, [](GLExtensions& x, void* address) { x.name = reinterpret_cast<type>(address); }},
const EntryPoint kEntryPoints[] = {GL_EXTENSION_ENTRY_POINTS(GL_EXTENSION_ENTRY)};
#undef GL_EXTENSION_ENTRY

void look_up(GLExtensions& x, const EntryPoint& e, const char* name) {
  e.store(x, reinterpret_cast<void*>(gl.GetProcAddress(name)));
}

bool listed(const Row& row, void* hdc) {
  if (row.test == kWindowSystem) return has_wgl_extension(hdc, row.name);
  return has_gl_extension(row.name) || (row.other_name && has_gl_extension(row.other_name));
}

}  // namespace

bool has_gl_extension(const char* name) {
  if (!usable_name(name)) return false;
  GLExtensions& x = gl_extensions;
  if (!x.glExtensionString) x.glExtensionString = reinterpret_cast<const char*>(gl.GetString(GL_EXTENSIONS));
  // Without a current context there is no string; it is fetched again at the next test.
  if (!x.glExtensionString) return false;
  return listed_as_word(x.glExtensionString, name);
}

bool has_wgl_extension(void* hdc, const char* name) {
  GLExtensions& x = gl_extensions;
  if (!x.WGL_EXT_extensions_string) return has_gl_extension(name);
  if (!usable_name(name)) return false;
  if (!x.wglExtensionString && x.wglGetExtensionsStringARB) x.wglExtensionString = x.wglGetExtensionsStringARB(hdc);
  // A listed extension-string extension whose entry point or string is missing answers from the
  // GL string, as a driver without it would.
  if (!x.wglExtensionString) return has_gl_extension(name);
  return listed_as_word(x.wglExtensionString, name);
}

void load_extensions(void* hdc) {
  GLExtensions& x = gl_extensions;
  const EntryPoint* e = std::begin(kEntryPoints);
  const EntryPoint* const entries_end = std::end(kEntryPoints);
  for (const Row& row : kRows) {
    bool& flag = x.*row.flag;
    flag = listed(row, hdc);
    bool wanted = flag;
    // The OpenGL 1.2 entry point stands in for the extension a driver does not list.
    const bool core_3d = row.flag == &GLExtensions::EXT_texture3D && !flag;
    if (core_3d) wanted = true;
    // One entry point serves both blend-equation extensions.
    if (row.flag == &GLExtensions::EXT_blend_subtract) wanted = x.EXT_blend_minmax || x.EXT_blend_subtract;
    for (; e != entries_end && e->row == row.flag; ++e) {
      if (!wanted) continue;
      if (row.flag == &GLExtensions::WGL_EXT_extensions_string)
        x.wglGetExtensionsStringARB = gl.WindowSystemExtensions;
      else
        look_up(x, *e, core_3d ? "glTexImage3D" : e->name);
    }
    if (core_3d) flag = x.glTexImage3DEXT != nullptr;
  }
}

bool multitexture_usable() {
  const GLExtensions& x = gl_extensions;
  return x.ARB_multitexture && x.glActiveTextureARB && x.glMultiTexCoord2fARB && x.glMultiTexCoord3fARB;
}

bool texture_3d_usable() { return gl_extensions.EXT_texture3D && gl_extensions.glTexImage3DEXT; }

bool texture_compression_usable() {
  const GLExtensions& x = gl_extensions;
  return x.ARB_texture_compression && x.EXT_texture_compression_s3tc && x.glCompressedTexImage2DARB;
}
