// Screenshots: glReadPixels of the back buffer through the GL seam, rows turned top-down and
// handed to the image library's PNG writer.
#include "app/screenshot.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "gl/gl_api.h"
#include "image/png_write.h"
#include "platform/platform.h"

std::string next_screenshot_name() {
  for (int n = 1; n <= 9999; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "screenshot_%04d.png", n);
    std::error_code ec;
    if (!std::filesystem::exists(name, ec) && !ec) return name;
  }
  return std::string();
}

std::string save_screenshot() {
  GLint viewport[4] = {};
  gl.GetIntegerv(GL_VIEWPORT, viewport);
  const int w = viewport[2], h = viewport[3];
  const std::string name = next_screenshot_name();
  if (w <= 0 || h <= 0 || name.empty()) {
    const std::string text = std::string("demo: no screenshot: ") +
                             (name.empty() ? "screenshot_0001.png to screenshot_9999.png all exist" : "the frame has no size") +
                             "\n";
    platform_tell_user(0, text.c_str(), "Screenshot", true);
    return std::string();
  }
  const size_t row = size_t(w) * 3;
  std::vector<uint8_t> rows(row * size_t(h)), top_down(rows.size());
  gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
  gl.ReadPixels(viewport[0], viewport[1], w, h, GL_RGB, GL_UNSIGNED_BYTE, rows.data());
  // GL's first row is the bottom one.
  for (int y = 0; y < h; ++y) std::memcpy(&top_down[size_t(y) * row], &rows[size_t(h - 1 - y) * row], row);
  if (!write_png(name.c_str(), top_down.data(), uint32_t(w), uint32_t(h), 3)) {
    platform_tell_user(0, ("demo: cannot write " + name + " in the working folder\n").c_str(), "Screenshot", true);
    return std::string();
  }
  std::printf("%s\n", name.c_str());
  std::fflush(stdout);
  return name;
}
