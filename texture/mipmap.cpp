// Box-filtered mipmap chains: each level halved from the one before it, all levels below 0 in
// one scratch buffer, each given to GL as soon as it is made.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gl/gl_api.h"
#include "texture/upload.h"

bool build_mipmaps(GLenum target, const uint8_t* data, uint32_t width, uint32_t height, GLint internalFormat,
                   GLenum pixelFormat, uint32_t components) {
  if (components < 1 || components > 4) return false;
  gl.TexImage2D(target, 0, internalFormat, width, height, 0, pixelFormat, GL_UNSIGNED_BYTE, data);
  if (width <= 1 && height <= 1) return true;
  // Power-of-two levels below 0 together take less room than level 0; other sides halve
  // rounding up (as halve_image does) and are counted exactly.
  size_t scratch_size = 0;
  for (uint32_t w = width, h = height; w > 1 || h > 1;) {
    w = (w + 1) / 2;
    h = (h + 1) / 2;
    scratch_size += static_cast<size_t>(w) * h * components;
  }
  uint8_t* scratch = static_cast<uint8_t*>(std::malloc(scratch_size));
  if (!scratch) return false;
  const uint8_t* src = data;
  uint8_t* dst = scratch;
  GLint level = 0;
  while (width > 1 || height > 1) {
    halve_image(dst, src, width, height, components);
    width = (width + 1) / 2;
    height = (height + 1) / 2;
    ++level;
    gl.TexImage2D(target, level, internalFormat, width, height, 0, pixelFormat, GL_UNSIGNED_BYTE, dst);
    src = dst;
    dst += static_cast<size_t>(width) * height * components;
  }
  std::free(scratch);
  return true;
}
