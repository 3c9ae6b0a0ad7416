// Whole-file reading over stdio; the only translation is of the directory separator. Streams
// for reading are opened only on regular files: a directory, a FIFO, a device or a socket named
// like a picture is refused without blocking and without reading anything. The executable's
// folder on Windows comes from the Win32 backend (platform/win32/module_path.cpp).
#include "platform/file.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

bool is_read_mode(const char* mode) { return mode && mode[0] == 'r' && !std::strchr(mode, '+'); }

// fopen for reading, or null when the path does not name a regular file.
FILE* open_regular(const std::string& native, const char* mode) {
#ifdef _WIN32
  FILE* f = std::fopen(native.c_str(), mode);
  if (!f) return nullptr;
  struct _stat64 st;
  if (_fstat64(_fileno(f), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
    std::fclose(f);
    return nullptr;
  }
  return f;
#else
  // O_NONBLOCK so that opening a FIFO without a writer returns at once instead of waiting.
  int fd = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FILE* f = ::fdopen(fd, mode);
  if (!f) ::close(fd);
  return f;
#endif
}

}  // namespace

std::string platform_native_path(const char* path) {
  std::string native = path ? path : "";
#ifndef _WIN32  // Windows takes either separator as it stands
  for (char& c : native)
    if (c == '\\') c = '/';
#endif
  return native;
}

FILE* platform_fopen(const char* path, const char* mode) {
  std::string native = platform_native_path(path);
  if (is_read_mode(mode)) return open_regular(native, mode);
  return std::fopen(native.c_str(), mode);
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

bool platform_is_regular_file(const char* path) {
  const std::string native = platform_native_path(path);
#ifdef _WIN32
  struct _stat64 st;
  return _stat64(native.c_str(), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
#else
  struct stat st;
  return ::stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode);
#endif
}

#ifndef _WIN32
std::string platform_executable_dir() {
  // readlink does not say whether it cut the name short, so the buffer grows until it fits.
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < buffer.size()) {
      std::string path(buffer.data(), static_cast<size_t>(n));
      const size_t slash = path.rfind('/');
      if (slash == std::string::npos) return std::string();
      return slash == 0 ? std::string("/") : path.substr(0, slash);
    }
    if (buffer.size() >= 65536) return std::string();
    buffer.resize(buffer.size() * 2);
  }
}
#endif
