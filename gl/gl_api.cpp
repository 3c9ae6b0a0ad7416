// The GL call table filled with the real functions of libGL, and the extension hiding that the
// capture tool and the tests use to present a driver with fewer extensions than it has.
#include "gl/gl_api.h"

#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

std::vector<std::string>& hidden_names() {
  static std::vector<std::string> names;
  return names;
}

// Every filtered string handed out, each kept once for the rest of the run: the extension
// registry keeps the pointer it was given for the life of the context, and a name hidden or
// shown later must not free the string under it.
const char* intern_string(std::string&& text) {
  static std::list<std::string> kept;
  for (const std::string& k : kept)
    if (k == text) return k.c_str();
  kept.push_back(std::move(text));
  return kept.back().c_str();
}

bool is_hidden(const char* word, size_t length) {
  for (const std::string& name : hidden_names())
    if (name.size() == length && std::memcmp(name.data(), word, length) == 0) return true;
  return false;
}

const GLubyte* APIENTRY filtered_get_string(GLenum name) {
  const GLubyte* s = glGetString(name);
  if (name != GL_EXTENSIONS) return s;
  return reinterpret_cast<const GLubyte*>(gl_filter_extensions(reinterpret_cast<const char*>(s)));
}

}  // namespace

// Constant-initialised, so the table is ready before any static constructor runs.
#define GL_API_REAL(name) &::gl##name,
#define GLU_API_REAL(name) &::glu##name,
GLApi gl = {GL_API_FUNCTIONS(GL_API_REAL) GLU_API_FUNCTIONS(GLU_API_REAL) &filtered_get_string,
            &platform_gl_proc_address, &platform_window_system_extensions};
#undef GLU_API_REAL
#undef GL_API_REAL

void gl_hide_extension(const char* name) {
  if (!name || !*name) return;
  hidden_names().emplace_back(name);
}

void gl_show_all_extensions() {
  hidden_names().clear();
}

const char* gl_filter_extensions(const char* extensions) {
  if (!extensions || hidden_names().empty()) return extensions;
  // Filtered afresh at each call (the string is fetched once per registry load): a new context,
  // or a recorder told another list, may hand over a different string at the same address.
  // Words are separated by blanks; each kept word is followed by one blank, as drivers write it.
  std::string out;
  const char* p = extensions;
  while (*p) {
    while (*p == ' ') ++p;
    const char* start = p;
    while (*p && *p != ' ') ++p;
    size_t length = static_cast<size_t>(p - start);
    if (length && !is_hidden(start, length)) {
      out.append(start, length);
      out.push_back(' ');
    }
  }
  return intern_string(std::move(out));
}
