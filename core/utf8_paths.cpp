// UTF-8 arguments and file names on Windows: the command line through CommandLineToArgvW,
// names through the wide-character calls. Other systems take UTF-8 bytes as they are.
#include "core/utf8_paths.h"

#ifdef _WIN32
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <vector>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>

std::wstring utf8_to_wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), &out[0], n);
  return out;
}

std::string wide_to_utf8(const wchar_t* text, size_t length) {
  if (!text || length == 0) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), &out[0], n, nullptr, nullptr);
  return out;
}

std::string wide_to_utf8(const std::wstring& text) { return wide_to_utf8(text.data(), text.size()); }

FILE* utf8_fopen(const char* path, const char* mode) {
  const std::wstring name = utf8_to_wide(path ? path : "");
  const std::wstring wideMode = utf8_to_wide(mode ? mode : "");
  if (name.empty() || wideMode.empty()) return nullptr;
  return _wfopen(name.c_str(), wideMode.c_str());
}

namespace {

bool is_wildcard_pattern(const std::wstring& arg) {
  if (arg.empty() || arg[0] == L'-') return false;
  const size_t slash = arg.find_last_of(L"\\/:");
  const size_t last = slash == std::wstring::npos ? 0 : slash + 1;
  return arg.find_first_of(L"*?", last) != std::wstring::npos;
}

// The names that match pattern, with its folder part in front, sorted; "." and ".." and hidden
// files only when the pattern's last part asks for a leading dot.
std::vector<std::wstring> matches(const std::wstring& pattern) {
  const size_t slash = pattern.find_last_of(L"\\/:");
  const std::wstring folder = slash == std::wstring::npos ? std::wstring() : pattern.substr(0, slash + 1);
  const bool dotAsked = pattern.size() > folder.size() && pattern[folder.size()] == L'.';
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    if (name[0] == L'.' && !dotAsked) continue;
    names.push_back(folder + name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

void utf8_arguments(int* argc, char*** argv, bool expandWildcards) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return;  // the CRT's own reading stays
  static std::deque<std::string> strings;  // the arguments' storage: never moves
  static std::vector<char*> pointers;
  strings.clear();
  pointers.clear();
  for (int i = 0; i < count; ++i) {
    const std::wstring arg = wide[i];
    std::vector<std::wstring> names;
    if (expandWildcards && i > 0 && is_wildcard_pattern(arg)) names = matches(arg);
    if (names.empty()) names.push_back(arg);
    for (const std::wstring& name : names) {
      strings.push_back(wide_to_utf8(name));
      pointers.push_back(&strings.back()[0]);
    }
  }
  LocalFree(wide);
  const int n = static_cast<int>(pointers.size());
  pointers.push_back(nullptr);
  *argc = n;
  *argv = pointers.data();
  // The console is the user's: its code page goes back when the program ends.
  static UINT previous = GetConsoleOutputCP();
  if (previous != 0 && previous != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
    std::atexit([] { SetConsoleOutputCP(previous); });
}

#else

FILE* utf8_fopen(const char* path, const char* mode) { return std::fopen(path, mode); }

void utf8_arguments(int*, char***, bool) {}

#endif
