// Whole-file reading over stdio; the only translation is of the directory separator.
#include "platform/file.h"

#include <cstdlib>

std::string platform_native_path(const char* path) {
  std::string native = path ? path : "";
  for (char& c : native)
    if (c == '\\') c = '/';
  return native;
}

FILE* platform_fopen(const char* path, const char* mode) {
  return std::fopen(platform_native_path(path).c_str(), mode);
}

bool platform_read_file(const char* path, unsigned char** data, size_t* size) {
  *data = nullptr;
  *size = 0;
  FILE* f = platform_fopen(path, "rb");
  if (!f) return false;
  bool ok = false;
  unsigned char* buffer = nullptr;
  long length = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) length = std::ftell(f);
  if (length >= 0 && std::fseek(f, 0, SEEK_SET) == 0) {
    // One spare byte so that an empty file still gets a valid pointer.
    buffer = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(length) + 1));
    if (buffer && std::fread(buffer, 1, static_cast<size_t>(length), f) == static_cast<size_t>(length)) {
      ok = true;
    }
  }
  std::fclose(f);
  if (!ok) {
    std::free(buffer);
    return false;
  }
  *data = buffer;
  *size = static_cast<size_t>(length);
  return true;
}
