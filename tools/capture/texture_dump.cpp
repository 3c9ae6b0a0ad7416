// Texture dumps: levels read back with glGetTexImage, written through AtomicFile.
#include "tools/capture/texture_dump.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/atomic_file.h"
#include "gl/gl_api.h"
#include "image/png_write.h"
#include "render/renderer.h"
#include "tools/capture/held_signals.h"
#include "texture/texture.h"

bool dump_textures(const Renderer& renderer, const std::string& dir) {
  HeldSignals held;
  bool written = true;
  std::string why;
  auto check = [&](bool ok, const char* name) {
    if (!ok) std::fprintf(stderr, "capture: cannot write %s%s: %s\n", dir.c_str(), name, why.c_str());
    written = written && ok;
    return ok;
  };
  gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
  for (int32_t i = 0; i < renderer.textureCount(); ++i) {
    Texture* t = renderer.texture(i);
    if (!t || t->glName == TEXTURE_NO_NAME) continue;
    char name[64];
    gl.BindTexture(t->target, t->glName);
    if (t->target == GL_TEXTURE_3D) {
      GLint w = 0, h = 0, d = 0;
      gl.GetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_WIDTH, &w);
      gl.GetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_HEIGHT, &h);
      gl.GetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_DEPTH, &d);
      std::vector<uint8_t> texels(size_t(w) * h * d * 3);
      gl.GetTexImage(GL_TEXTURE_3D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
      std::snprintf(name, sizeof name, "/texture_%02d.rgb", i);
      // The sizes describe the raw file, so they are written only beside a whole one.
      if (check(write_file_atomically(dir + name, texels.data(), texels.size(), &why), name)) {
        char json[160];
        const int length = std::snprintf(json, sizeof json,
                                         "{\"width\": %d, \"height\": %d, \"depth\": %d, \"components\": 3, "
                                         "\"layout\": \"x fastest, then y, then z\"}\n",
                                         w, h, d);
        std::snprintf(name, sizeof name, "/texture_%02d.json", i);
        check(write_file_atomically(dir + name, json, size_t(length), &why), name);
      }
    } else {
      for (GLint level = 0;; ++level) {
        GLint w = 0, h = 0;
        gl.GetTexLevelParameteriv(t->target, level, GL_TEXTURE_WIDTH, &w);
        gl.GetTexLevelParameteriv(t->target, level, GL_TEXTURE_HEIGHT, &h);
        if (w <= 0 || h <= 0) break;
        std::vector<uint8_t> texels(size_t(w) * h * 4);
        gl.GetTexImage(t->target, level, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        std::snprintf(name, sizeof name, "/texture_%02d_level_%d.png", i, level);
        check(write_png((dir + name).c_str(), texels.data(), w, h, 4, &why), name);
        if (w == 1 && h == 1) break;
      }
    }
    gl.BindTexture(t->target, 0);
  }
  return written;
}
