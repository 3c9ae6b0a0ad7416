// The JPEG stages of the d3i_ API, and the EXIF orientation both JPEG and PNG state. The header
// stage walks the markers up to the frame header itself (APP1's EXIF orientation and APP14's
// Adobe transform on the way), reading nothing of the scans. The decode stage is the classic
// decoder (its checks of the work a file can cause included), its buffer from the call's
// allocator; CMYK and YCCK frames then become RGB as R = C x K / 255 on Adobe-inverted samples
// (samples of a file without the Adobe segment are inverted first).
#include <cstring>

#include "image/d3i_reader.h"
#include "image/reader_common.h"
#include "image/readers.h"

namespace image_detail {

uint32_t exif_orientation(const uint8_t* tiff, size_t size) {
  if (size < 8) return 1;
  const bool little = tiff[0] == 'I' && tiff[1] == 'I';
  if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
  auto u16 = [&](size_t at) -> uint32_t {
    return little ? uint32_t(tiff[at] | (tiff[at + 1] << 8)) : uint32_t((tiff[at] << 8) | tiff[at + 1]);
  };
  auto u32 = [&](size_t at) -> uint32_t { return little ? u16(at) | (u16(at + 2) << 16) : (u16(at) << 16) | u16(at + 2); };
  if (u16(2) != 42) return 1;
  const size_t ifd = u32(4);
  if (ifd > size || size - ifd < 2) return 1;
  const uint32_t entries = u16(ifd);
  for (uint32_t i = 0; i < entries; ++i) {
    const size_t at = ifd + 2 + size_t(i) * 12;
    if (at > size || size - at < 12) break;
    if (u16(at) == 0x0112) {  // Orientation, a SHORT
      const uint32_t value = u16(at + 8);
      return value >= 1 && value <= 8 ? value : 1;
    }
  }
  return 1;
}

namespace {

struct JpegHeaders {
  uint32_t width = 0, height = 0, components = 0;
  uint32_t orientation = 1;
  bool adobe = false;
};

int short_headers(const D3iCall& call) {
  return call.partial() ? kD3iNeedMore : d3i_fail(D3I_ERR_FORMAT, "JPEG: the file ends inside its headers");
}

// What the walk keeps across a skip of a partial source: the flags seen so far.
struct WalkState {
  uint32_t orientation;
  uint32_t adobe;
};

// A segment this long that the walk does not look into is passed over unread in a partial source.
constexpr size_t kSkippedSegment = 4096;

// The markers from the start of the image to the frame header (from call.offset() on, in a
// partial source the walk has asked to go on from there).
int walk_jpeg(const uint8_t* d, size_t size, D3iCall& call, JpegHeaders* h) {
  size_t pos = 0;
  if (call.offset() == 0) {
    if (size < 3) return short_headers(call);
    if (d[0] != 0xFF || d[1] != 0xD8) return d3i_fail(D3I_ERR_FORMAT, "JPEG: no start of image");
    pos = 2;
  } else {
    WalkState kept;
    std::memcpy(&kept, call.state(), sizeof kept);
    h->orientation = kept.orientation;
    h->adobe = kept.adobe != 0;
  }
  for (;;) {
    // A marker: 0xFF, any fill bytes 0xFF, then its code; other bytes between segments are
    // passed over as libjpeg passes them.
    while (pos < size && d[pos] != 0xFF) ++pos;
    while (pos < size && d[pos] == 0xFF) ++pos;
    if (pos >= size) return short_headers(call);
    const uint8_t code = d[pos++];
    if (code == 0xD8 || code == 0x01 || (code >= 0xD0 && code <= 0xD7)) continue;
    if (code == 0xD9 || code == 0xDA) return d3i_fail(D3I_ERR_FORMAT, "JPEG: no frame header before the scans");
    if (size - pos < 2) return short_headers(call);
    const size_t length = (size_t(d[pos]) << 8) | d[pos + 1];
    if (length < 2) return d3i_fail(D3I_ERR_FORMAT, "JPEG: a segment of %zu bytes", length);
    const bool frame = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
    const bool wanted = frame || code == 0xE1 || code == 0xEE;
    if (size - pos < length && (wanted || !call.partial() || length < kSkippedSegment)) return short_headers(call);
    if (size - pos < length) {
      const WalkState kept{h->orientation, h->adobe ? 1u : 0u};
      std::memcpy(call.state(), &kept, sizeof kept);
      call.skip_to(call.offset() + pos + length);
      return kD3iNeedMore;
    }
    const uint8_t* s = d + pos + 2;
    const size_t n = length - 2;
    if (frame) {
      if (n < 6) return d3i_fail(D3I_ERR_FORMAT, "JPEG: a frame header of %zu bytes", n);
      h->height = (uint32_t(s[1]) << 8) | s[2];
      h->width = (uint32_t(s[3]) << 8) | s[4];
      h->components = s[5];
      if (h->width == 0 || h->height == 0 || h->components == 0 || h->components > 4)
        return d3i_fail(D3I_ERR_FORMAT, "JPEG: %u x %u pixels of %u components is not read", h->width, h->height,
                        h->components);
      return D3I_OK;
    }
    if (code == 0xE1 && n >= 6 && std::memcmp(s, "Exif\0\0", 6) == 0 && h->orientation == 1)
      h->orientation = exif_orientation(s + 6, n - 6);
    if (code == 0xEE && n >= 12 && std::memcmp(s, "Adobe", 5) == 0) h->adobe = true;
    pos += length;
  }
}

}  // namespace

int jpeg_d3i_header(const uint8_t* data, size_t size, D3iCall& call, d3i_image* image) {
  JpegHeaders h;
  int result = walk_jpeg(data, size, call, &h);
  if (result != D3I_OK) return result;
  const uint32_t components = h.components == 4 ? 3 : h.components;
  const uint32_t layout = h.components == 1   ? D3I_LAYOUT_GREY
                          : h.components == 4 ? D3I_LAYOUT_CMYK
                          : h.components == 2 ? D3I_LAYOUT_GREY_ALPHA
                                              : D3I_LAYOUT_RGB;
  if (image_bytes(h.width, h.height, h.components) == 0)
    return d3i_fail(D3I_ERR_FORMAT, "JPEG: %u x %u pixels is too large", h.width, h.height);
  image->orientation = h.orientation;
  d3i_set_raw(image, h.width, h.height, components, layout);
  return D3I_OK;
}

int jpeg_d3i_samples(const uint8_t* data, size_t size, D3iCall& call, d3i_image* image) {
  JpegHeaders h;
  int result = walk_jpeg(data, size, call, &h);
  if (result != D3I_OK) return result;
  auto quiet = [](const uint8_t* d, size_t n, uint8_t** pixels, uint32_t* w, uint32_t* ht, uint32_t* c, uint32_t* f) {
    return decode_jpeg(d, n, LibraryMessages::kErrorTextOnly, pixels, w, ht, c, f);
  };
  result = d3i_classic_decode(quiet, data, size, call, image);
  if (result != D3I_OK) return result;
  image->orientation = h.orientation;
  if (image->components == 1) image->layout = D3I_LAYOUT_GREY;
  if (image->components == 4) {
    // In place, front to back: each pixel's three samples over its four.
    const size_t n = size_t(image->width) * image->height;
    uint8_t* p = image->data;
    const uint32_t flip = h.adobe ? 0 : 255;
    for (size_t i = 0; i < n; ++i) {
      const uint32_t c = p[i * 4] ^ flip, m = p[i * 4 + 1] ^ flip, y = p[i * 4 + 2] ^ flip, k = p[i * 4 + 3] ^ flip;
      uint32_t t;
      t = c * k + 128;
      p[i * 3] = uint8_t((t + (t >> 8)) >> 8);
      t = m * k + 128;
      p[i * 3 + 1] = uint8_t((t + (t >> 8)) >> 8);
      t = y * k + 128;
      p[i * 3 + 2] = uint8_t((t + (t >> 8)) >> 8);
    }
    const uint32_t orientation = image->orientation;
    d3i_set_raw(image, image->width, image->height, 3, D3I_LAYOUT_CMYK);
    image->orientation = orientation;
  }
  return D3I_OK;
}

}  // namespace image_detail
