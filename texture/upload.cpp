// upload_texture_2d and the resampling it relies on. Levels reach GL through the seam; the
// compressed entry point comes from the extension registry.
#include "texture/upload.h"

#include <cstdlib>

#include "image/image.h"
#include "gl/extensions.h"
#include "gl/gl_api.h"
#include "texture/dxt.h"

namespace {

constexpr GLenum kDuDvFormat = 0x8779;  // GL_DUDV_ATI

inline uint32_t half(uint32_t side) { return side > 1 ? side >> 1 : 1; }

struct Tap {
  size_t first, second;  // byte offsets of the two neighbours along the axis
  uint32_t weight;       // of the second, in 256ths
};

// Sample positions along one axis: f = ((old - 1) x i x 256) / (new - 1), the row axis moving its
// last sample 1/256 back inside. A new side of 1 samples position 0.
void taps(Tap* out, uint32_t old_side, uint32_t new_side, bool pull_last, size_t stride) {
  for (uint32_t i = 0; i < new_side; ++i) {
    uint64_t f = 0;
    if (new_side > 1) {
      f = static_cast<uint64_t>(old_side - 1) * i * 256 / (new_side - 1);
      if (pull_last && i == new_side - 1 && f > 0) --f;
    }
    const uint32_t index = static_cast<uint32_t>(f >> 8);
    const uint32_t next = index + 1 < old_side ? index + 1 : old_side - 1;
    out[i] = {index * stride, next * stride, static_cast<uint32_t>(f & 255)};
  }
}

template <int C>
void resample_rows(uint8_t* out, const uint8_t* src, const Tap* cols, uint32_t new_w,
                   const Tap* rows, uint32_t new_h, int components) {
  const int c = C ? C : components;
  for (uint32_t y = 0; y < new_h; ++y) {
    const uint8_t* r0 = src + rows[y].first;
    const uint8_t* r1 = src + rows[y].second;
    const uint32_t wy = rows[y].weight;
    for (uint32_t x = 0; x < new_w; ++x) {
      const Tap& t = cols[x];
      const uint32_t wx = t.weight;
      for (int k = 0; k < c; ++k) {
        const uint32_t top = r0[t.first + k] * (256 - wx) + r0[t.second + k] * wx;
        const uint32_t bottom = r1[t.first + k] * (256 - wx) + r1[t.second + k] * wx;
        *out++ = static_cast<uint8_t>((top * (256 - wy) + bottom * wy) >> 16);
      }
    }
  }
}

// Uploads a chain of uncompressed levels, level 0 first, down to 1 x 1.
void upload_level_chain(GLenum target, const uint8_t* data, uint32_t w, uint32_t h, GLint internal, GLenum format,
                        uint32_t components) {
  for (GLint level = 0;; ++level) {
    gl.TexImage2D(target, level, internal, w, h, 0, format, GL_UNSIGNED_BYTE, data);
    if (w == 1 && h == 1) return;
    data += static_cast<size_t>(w) * h * components;
    w = half(w);
    h = half(h);
  }
}

// Uploads compressed level 0, and with chain every level after it down to 1 x 1.
void upload_compressed_levels(GLenum target, const uint8_t* data, uint32_t w, uint32_t h, GLint internal,
                              uint32_t kind, bool chain) {
  for (GLint level = 0;; ++level) {
    const size_t size = dxt_level_size(w, h, kind);
    gl_extensions.glCompressedTexImage2DARB(target, level, internal, w, h, 0, static_cast<GLsizei>(size), data);
    if (!chain || (w == 1 && h == 1)) return;
    data += size;
    w = half(w);
    h = half(h);
  }
}

GLint decoded_internal_format(uint32_t components) { return components == 4 ? GL_RGBA4 : GL_RGB5; }

GLint compressed_internal_format(uint32_t kind, uint32_t components) {
  switch (kind) {
    case IMAGE_DXT1: return components == 3 ? GL_COMPRESSED_RGB_S3TC_DXT1_EXT : GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
    case IMAGE_DXT3: return GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
    default: return GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
  }
}

}  // namespace

uint32_t round_to_power_of_two(uint32_t n) {
  if (n == 0) return 0;
  int b = 31;
  while (!(n >> b)) --b;
  if (b > 0 && (n >> (b - 1)) & 1) return b == 31 ? 0x80000000u : 1u << (b + 1);
  return 1u << b;
}

bool resample_image(uint8_t*& pixels, uint32_t& width, uint32_t& height, uint32_t& components, uint32_t newWidth,
                    uint32_t newHeight) {
  if (!pixels || !width || !height || !newWidth || !newHeight || !components) return false;
  const size_t c = components;
  uint8_t* out = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(newWidth) * newHeight * c));
  Tap* cols = static_cast<Tap*>(std::malloc(sizeof(Tap) * newWidth));
  Tap* rows = static_cast<Tap*>(std::malloc(sizeof(Tap) * newHeight));
  if (!out || !cols || !rows) {
    std::free(out);
    std::free(cols);
    std::free(rows);
    return false;
  }
  const size_t src_row = static_cast<size_t>(width) * c;
  taps(cols, width, newWidth, false, c);
  taps(rows, height, newHeight, true, src_row);
  switch (components) {
    case 1: resample_rows<1>(out, pixels, cols, newWidth, rows, newHeight, 1); break;
    case 3: resample_rows<3>(out, pixels, cols, newWidth, rows, newHeight, 3); break;
    case 4: resample_rows<4>(out, pixels, cols, newWidth, rows, newHeight, 4); break;
    default: resample_rows<0>(out, pixels, cols, newWidth, rows, newHeight, static_cast<int>(c)); break;
  }
  std::free(cols);
  std::free(rows);
  std::free(pixels);
  pixels = out;
  width = newWidth;
  height = newHeight;
  return true;
}

GLenum pixel_format_for(uint32_t components) {
  switch (components) {
    case 1: return GL_LUMINANCE;
    case 2: return kDuDvFormat;
    case 4: return GL_RGBA;
    default: return GL_RGB;
  }
}

bool upload_texture_2d(GLenum target, uint8_t*& pixels, uint32_t& width, uint32_t& height, uint32_t& components,
                       uint32_t& formatFlags, GLint& internalFormat, GLint& minFilter) {
  if (!pixels || !width || !height || components < 1 || components > 4) return false;
  uint32_t kind = formatFlags & IMAGE_KIND_MASK;
  if (kind > IMAGE_DXT5) return false;
  const uint32_t new_w = round_to_power_of_two(width), new_h = round_to_power_of_two(height);
  if (new_w != width || new_h != height) {
    // Only one uncompressed level can be resampled: decode level 0 of DXT data first, and keep
    // level 0 alone of a supplied chain (the chain is built again below when the filter asks).
    if (kind != IMAGE_RAW) {
      uint32_t level0 = kind;
      if (decode_dxt_chain(pixels, width, height, components, level0) != DXT_OK) return false;
      internalFormat = decoded_internal_format(components);
      kind = IMAGE_RAW;
    }
    formatFlags = IMAGE_RAW;
    if (!resample_image(pixels, width, height, components, new_w, new_h)) return false;
  }
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const GLenum pixel_format = pixel_format_for(components);
  const bool chain = (formatFlags & IMAGE_HAS_MIPMAPS) != 0;
  if (kind != IMAGE_RAW && !texture_compression_usable()) {
    if (decode_dxt_chain(pixels, width, height, components, formatFlags) != DXT_OK) return false;
    internalFormat = decoded_internal_format(components);
    kind = IMAGE_RAW;
  }
  if (kind == IMAGE_RAW) {
    if (chain) {
      upload_level_chain(target, pixels, width, height, internalFormat, pixel_format, components);
    } else if (minFilter == GL_NEAREST || minFilter == GL_LINEAR) {
      gl.TexImage2D(target, 0, internalFormat, width, height, 0, pixel_format, GL_UNSIGNED_BYTE, pixels);
    } else {
      return build_mipmaps(target, pixels, width, height, internalFormat, pixel_format, components);
    }
    return true;
  }
  internalFormat = compressed_internal_format(kind, components);
  upload_compressed_levels(target, pixels, width, height, internalFormat, kind, chain);
  return true;
}
