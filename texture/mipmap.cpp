// Box-filtered mipmap chains: each level halved from the one before it, all levels below 0 in
// one scratch buffer, each given to GL as soon as it is made.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gl/gl_api.h"
#include "texture/upload.h"

namespace {

inline uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// One output row of RGBA texels from two full source rows, two texels at a time in 16-bit lanes
// of a 64-bit word: each lane's four-texel sum plus 2 fits, and the shift by 2 is exact per lane.
void halve_row_rgba(uint8_t* dst, const uint8_t* s0, const uint8_t* s1, uint32_t out_w) {
  constexpr uint64_t kLanes = 0x00FF00FF00FF00FFull;
  for (uint32_t x = 0; x < out_w; ++x, s0 += 8, s1 += 8, dst += 4) {
    const uint64_t a = load64(s0), b = load64(s1);
    const uint64_t even = (a & kLanes) + (b & kLanes);
    const uint64_t odd = ((a >> 8) & kLanes) + ((b >> 8) & kLanes);
    const uint32_t e = static_cast<uint32_t>(((even + (even >> 32) + 0x00020002u) >> 2) & 0x00FF00FFu);
    const uint32_t o = static_cast<uint32_t>(((odd + (odd >> 32) + 0x00020002u) >> 2) & 0x00FF00FFu);
    const uint32_t texel = e | (o << 8);
    std::memcpy(dst, &texel, 4);
  }
}

// One output row from two full source rows of C-byte texels: the two rows are summed in 16-bit
// chunks first (a loop the compiler vectorises), then neighbouring texels are paired.
template <int C>
void halve_row(uint8_t* dst, const uint8_t* s0, const uint8_t* s1, uint32_t out_w) {
  constexpr size_t c = C;
  constexpr size_t kChunk = 768;  // texel pairs of 1 to 4 bytes fit whole
  uint16_t sum[kChunk];
  const size_t pair = 2 * c;
  const size_t pairs_per_chunk = kChunk / pair;
  for (uint32_t x = 0; x < out_w;) {
    const size_t n = std::min<size_t>(pairs_per_chunk, out_w - x);
    const size_t bytes = n * pair;
    for (size_t i = 0; i < bytes; ++i) sum[i] = static_cast<uint16_t>(s0[i] + s1[i]);
    for (size_t t = 0; t < n; ++t)
      for (size_t k = 0; k < c; ++k)
        *dst++ = static_cast<uint8_t>((sum[t * pair + k] + sum[t * pair + c + k] + 2) >> 2);
    s0 += bytes;
    s1 += bytes;
    x += static_cast<uint32_t>(n);
  }
}

}  // namespace

bool halve_image(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height, uint32_t components) {
  if (components < 1 || components > 4) return false;
  const uint32_t out_w = (width + 1) / 2, out_h = (height + 1) / 2;
  const size_t c = components;
  const size_t row = static_cast<size_t>(width) * c;
  if (width > 1 && height > 1 && width % 2 == 0 && height % 2 == 0) {
    for (uint32_t y = 0; y < out_h; ++y, dst += out_w * c) {
      const uint8_t* s0 = src + static_cast<size_t>(2 * y) * row;
      switch (components) {
        case 4: halve_row_rgba(dst, s0, s0 + row, out_w); break;
        case 3: halve_row<3>(dst, s0, s0 + row, out_w); break;
        case 2: halve_row<2>(dst, s0, s0 + row, out_w); break;
        default: halve_row<1>(dst, s0, s0 + row, out_w); break;
      }
    }
    return true;
  }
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
  return true;
}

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
