// Box-filtered mipmap chains: each level halved from the one before it, all levels below 0 in
// one scratch buffer, each given to GL as soon as it is made.
#include <cstdlib>

#include "render/gl_api.h"
#include "texture/upload.h"

void halve_image(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height, uint32_t components) {
  const uint32_t out_w = (width + 1) / 2, out_h = (height + 1) / 2;
  const size_t c = components;
  const size_t row = static_cast<size_t>(width) * c;
  const size_t dx = width > 1 ? c : 0;
  const size_t dy = height > 1 ? row : 0;
  for (uint32_t y = 0; y < out_h; ++y) {
    const uint8_t* s = src + static_cast<size_t>(2 * y) * row;
    // An odd last row or column has no partner inside the image; it pairs with itself.
    const size_t down = (2 * y + 1 < height) ? dy : 0;
    for (uint32_t x = 0; x < out_w; ++x) {
      const size_t right = (2 * x + 1 < width) ? dx : 0;
      const uint8_t* t = s + static_cast<size_t>(2 * x) * c;
      for (size_t k = 0; k < c; ++k)
        *dst++ = static_cast<uint8_t>((t[k] + t[k + right] + t[k + down] + t[k + down + right] + 2) >> 2);
    }
  }
}

bool build_mipmaps(GLenum target, const uint8_t* data, uint32_t width, uint32_t height, GLint internalFormat,
                   GLenum pixelFormat, uint32_t components) {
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
