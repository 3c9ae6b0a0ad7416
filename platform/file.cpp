// Path translation (only of the directory separator), the regular-file test and, on Linux, the
// executable's folder; on Windows that comes from the Win32 backend (platform/win32/module_path.cpp).
#include "platform/file.h"

#include "core/utf8_paths.h"

#include <vector>

#include <sys/stat.h>
#include <sys/types.h>
#ifndef _WIN32
#include <unistd.h>
#endif

std::string platform_native_path(const char* path) {
  std::string native = path ? path : "";
#ifndef _WIN32  // Windows takes either separator as it stands
  for (char& c : native)
    if (c == '\\') c = '/';
#endif
  return native;
}

bool platform_is_regular_file(const char* path) {
  const std::string native = platform_native_path(path);
#ifdef _WIN32
  const std::wstring name = utf8_to_wide(native);
  struct _stat64 st;
  return !name.empty() && _wstat64(name.c_str(), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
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
