// The texture lookup of the start-up sequence: a list of folders tried in turn, and the one
// line that says why a texture is missing when none of them has it.
#include "app/texture_files.h"

#include <algorithm>
#include <cstdio>

#include "image/image.h"
#include "platform/file.h"
#include "platform/platform.h"
#include "render/renderer.h"

#ifndef DEMO_TEXTURES_FROM_BINDIR
#define DEMO_TEXTURES_FROM_BINDIR "../share/dot3demo/Textures"
#endif
// An absolute install folder is a Unix layout's; a Windows program is unpacked anywhere and
// finds its textures from its own folder.
#if !defined(DEMO_INSTALLED_TEXTURES) && !defined(_WIN32)
#define DEMO_INSTALLED_TEXTURES "/usr/local/share/dot3demo/Textures"
#endif

namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
bool is_separator(char c) { return c == '\\' || c == '/'; }
#else
constexpr char kSeparator = '/';
bool is_separator(char c) { return c == '/'; }
#endif

// dir joined with a relative path of '/'-separated parts, each leading ".." taking the last
// part off dir while it has one; ends in a separator.
std::string join(std::string dir, const std::string& relative) {
  size_t at = 0;
  while (relative.compare(at, 2, "..") == 0 && (at + 2 == relative.size() || relative[at + 2] == '/')) {
    size_t end = dir.size();
    while (end > 0 && is_separator(dir[end - 1])) --end;
    size_t start = end;
    while (start > 0 && !is_separator(dir[start - 1])) --start;
    const std::string last = dir.substr(start, end - start);
    if (start == 0 || last.empty() || last == "..") break;  // nothing left to take off
    dir.erase(start);
    at = std::min(relative.size(), at + 3);
  }
  if (dir.empty() || !is_separator(dir.back())) dir += kSeparator;
  for (; at < relative.size(); ++at) dir += relative[at] == '/' ? kSeparator : relative[at];
  if (!is_separator(dir.back())) dir += kSeparator;
  return dir;
}

}  // namespace

std::vector<std::string> texture_search_folders;
std::string texture_problems;

std::vector<std::string> texture_folders(const std::string& exeDir) {
  std::vector<std::string> folders{platform_native_path("..\\Textures\\")};
  auto add = [&folders](const std::string& folder) {
    for (const std::string& f : folders)
      if (f == folder) return;
    folders.push_back(folder);
  };
  if (!exeDir.empty()) {
    add(join(exeDir, "../Textures"));
    add(join(exeDir, DEMO_TEXTURES_FROM_BINDIR));
  }
#ifdef DEMO_INSTALLED_TEXTURES
  add(join(DEMO_INSTALLED_TEXTURES, ""));
#endif
  return folders;
}

int32_t add_texture_file(Renderer& renderer, const char* name) {
  const std::vector<std::string> folders =
      texture_search_folders.empty() ? texture_folders(platform_executable_dir()) : texture_search_folders;
  std::string failed, why;  // the first copy that was there and did not read, and the reader's reason
  for (const std::string& folder : folders) {
    const std::string path = folder + name;
    if (!platform_is_regular_file(path.c_str())) continue;
    const int32_t index = renderer.addTexture(path.c_str());
    if (index >= 0) return index;
    if (failed.empty()) {
      failed = path;
      why = image_error_text();
    }
  }
  if (!failed.empty()) {
    texture_problems += "cannot read texture " + failed + ": " + (why.empty() ? "it cannot be read" : why) + "\n";
  } else {
    std::string list;
    for (const std::string& folder : folders) list += (list.empty() ? "" : ", ") + folder;
    texture_problems += "cannot find texture " + std::string(name) + " in " + list + "\n";
  }
  return -1;
}

void report_texture_problems(WindowHandle owner) {
  if (texture_problems.empty()) return;
  platform_tell_user(owner, texture_problems.c_str(), "Missing textures", true);
  texture_problems.clear();
}
