// Height map to normal map: grey conversion, the window-gathering filter and the Sobel normal.
#include "texture/normal_map.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "texture/texture.h"

namespace {

// A position outside 0..side-1 moved back inside: clamped, or wrapped by one side length (and
// then clamped, for windows reaching further than the image is wide).
inline int64_t border_position(int64_t p, uint32_t side, int border) {
  const int64_t n = side;
  if (border == BORDER_WRAP) {
    if (p < 0) p += n;
    else if (p >= n) p -= n;
  }
  return p < 0 ? 0 : (p >= n ? n - 1 : p);
}

}  // namespace

int convert_to_grey(uint8_t*& pixels, uint32_t& width, uint32_t& height, uint32_t& components) {
  if (components < 3) return GREY_ERR_COMPONENTS;
  const size_t count = static_cast<size_t>(width) * height;
  uint8_t* grey = static_cast<uint8_t*>(std::malloc(count ? count : 1));
  if (!grey) return GREY_ERR_MEMORY;
  const uint8_t* s = pixels;
  for (size_t i = 0; i < count; ++i, s += components)
    grey[i] = static_cast<uint8_t>((77 * s[0] + 151 * s[1] + 28 * s[2] + 128) >> 8);
  std::free(pixels);
  pixels = grey;
  components = 1;
  return GREY_OK;
}

uint32_t filter_neighbourhood(uint8_t*& pixels, uint32_t& width, uint32_t& height, uint32_t& components,
                              NeighbourhoodCallback callback, uint32_t left, uint32_t up, uint32_t right,
                              uint32_t down, int border, uint32_t outWidth, uint32_t outHeight,
                              uint32_t outComponents, void* userData) {
  if (!pixels || !callback || !width || !height || !components || !outWidth || !outHeight || !outComponents)
    return 0;
  const size_t out_texels = static_cast<size_t>(outWidth) * outHeight;
  const size_t window_w = static_cast<size_t>(left) + right + 1, window_h = static_cast<size_t>(up) + down + 1;
  uint8_t* out = static_cast<uint8_t*>(std::malloc(out_texels * outComponents));
  uint8_t* window = static_cast<uint8_t*>(std::malloc(window_w * window_h * components));
  if (!out || !window) {
    std::free(out);
    std::free(window);
    return 0;
  }
  std::memset(out, 0, out_texels * outComponents);
  const size_t c = components;
  size_t written = 0;
  for (uint32_t y = 0; y < height && written < out_texels; ++y) {
    for (uint32_t x = 0; x < width && written < out_texels; ++x) {
      uint8_t* w = window;
      for (int64_t row = int64_t(y) - up; row <= int64_t(y) + down; ++row) {
        const uint8_t* src_row = pixels + static_cast<size_t>(border_position(row, height, border)) * width * c;
        for (int64_t col = int64_t(x) - left; col <= int64_t(x) + right; ++col, w += c)
          std::memcpy(w, src_row + static_cast<size_t>(border_position(col, width, border)) * c, c);
      }
      written += callback(out + written * outComponents, window, userData);
    }
  }
  std::free(window);
  std::free(pixels);
  pixels = out;
  width = outWidth;
  height = outHeight;
  components = outComponents;
  return outComponents;
}

uint32_t sobel_normal(uint8_t* out, const uint8_t* w, void*) {
  const int32_t gx = (w[0] + 2 * w[3] + w[6]) - (w[2] + 2 * w[5] + w[8]);
  const int32_t gy = (w[0] + 2 * w[1] + w[2]) - (w[6] + 2 * w[7] + w[8]);
  // 255 x 4096 over the length of (gx, gy, 256): the normal scaled to 255 in 12-bit fixed point.
  const int32_t k = static_cast<int32_t>(1044480.0 / std::sqrt(double(gx) * gx + double(gy) * gy + 65536.0));
  out[0] = static_cast<uint8_t>((k * gx + 1044480) >> 13);
  out[1] = static_cast<uint8_t>((k * gy + 1044480) >> 13);
  out[2] = static_cast<uint8_t>((k + 4080) >> 5);
  return 1;
}

bool Texture2D::makeNormalMap() {
  if (!pixels) return false;
  if (components == 3 && convert_to_grey(pixels, width, height, components) != GREY_OK) return false;
  if (components != 1) return false;
  return filter_neighbourhood(pixels, width, height, components, &sobel_normal, 1, 1, 1, 1, BORDER_CLAMP, width,
                              height, 3, nullptr) == 3;
}
