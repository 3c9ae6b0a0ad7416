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
