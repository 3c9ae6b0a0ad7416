// The folder of the running executable on Windows, from the module file name of the process's
// own image, in UTF-8 as every path of the system.
#undef APIENTRY
#undef WINGDIAPI
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>
#include <vector>

#include "core/utf8_paths.h"
#include "platform/file.h"

std::string platform_executable_dir() {
  // The name may pass MAX_PATH; a full buffer means it was cut short, so the buffer grows.
  std::vector<wchar_t> wide(MAX_PATH);
  DWORD length = 0;
  for (;;) {
    length = GetModuleFileNameW(nullptr, wide.data(), static_cast<DWORD>(wide.size()));
    if (length == 0) return std::string();
    if (length < wide.size()) break;
    if (wide.size() >= 32768) return std::string();
    wide.resize(wide.size() * 2);
  }
  size_t end = length;
  while (end > 0 && wide[end - 1] != L'\\' && wide[end - 1] != L'/') --end;
  if (end == 0) return std::string();
  // Keep the separator of a drive's root ("C:\"), drop it elsewhere.
  if (end > 1 && !(end == 3 && wide[1] == L':')) --end;
  return wide_to_utf8(wide.data(), end);
}
