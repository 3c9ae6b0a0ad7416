// Text for the user: the standard streams where there are any, else (on Windows) the parent's
// console, else a message box.
#include "platform/platform.h"

#include <cstdio>
#include <string>

#ifdef _WIN32
#undef APIENTRY
#undef WINGDIAPI
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

bool is_open_handle(DWORD which) {
  HANDLE h = GetStdHandle(which);
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

// Whether the stream can reach anyone: a redirection, a pipe or a console of our own, or the
// console of the program that started us, taken once (the streams then write to it).
bool stream_reaches_someone(bool error) {
  if (is_open_handle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE)) return true;
  static int attached = -1;
  if (attached < 0) {
    attached = AttachConsole(ATTACH_PARENT_PROCESS) ? 1 : 0;
    if (attached) {
      if (!is_open_handle(STD_OUTPUT_HANDLE)) std::freopen("CONOUT$", "w", stdout);
      if (!is_open_handle(STD_ERROR_HANDLE)) std::freopen("CONOUT$", "w", stderr);
    }
  }
  return attached == 1;
}

}  // namespace

void platform_tell_user(WindowHandle owner, const char* text, const char* caption, bool error) {
  if (!text || !*text) return;
  if (stream_reaches_someone(error)) {
    std::fputs(text, error ? stderr : stdout);
    std::fflush(error ? stderr : stdout);
    return;
  }
  // A box needs no closing line break.
  std::string shown = text;
  while (!shown.empty() && shown.back() == '\n') shown.pop_back();
  // Over a fullscreen window too, and in front even when the program is not.
  platform_message_box(owner, shown.c_str(), caption ? caption : "", MB_OK | MB_TOPMOST | MB_SETFOREGROUND);
}

#else

void platform_tell_user(WindowHandle, const char* text, const char* caption, bool error) {
  (void)caption;
  if (!text || !*text) return;
  std::fputs(text, error ? stderr : stdout);
  std::fflush(error ? stderr : stdout);
}

#endif
