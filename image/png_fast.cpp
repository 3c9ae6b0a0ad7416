// The d3i_ path's own PNG decoder (image/png_fast.h): one walk over the chunks, one inflate, the
// filters undone row by row, the samples converted as they are undone.
#include "image/png_fast.h"

#include <libdeflate.h>

#include <cstring>

#include "image/pixel_rows.h"
#include "image/png_unfilter.h"

namespace image_detail {

namespace {

constexpr uint32_t tag(const char (&name)[5]) {
  return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 | uint32_t(uint8_t(name[2])) << 8 |
         uint32_t(uint8_t(name[3]));
}

inline uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

enum ColourType : uint8_t { kGrey = 0, kRgb = 2, kPalette = 3, kGreyAlpha = 4, kRgbAlpha = 6 };

// libpng's own limit on either side, which it applies before anything else.
constexpr uint32_t kLibpngSideLimit = 1000000;
// Deflate never stands for more than 1032 bytes a byte of its stream (a run of 258 in 2 bits).
constexpr uint64_t kDeflateMostExpansion = 1032;
// Room after the filtered rows for the 4-byte loads of 3-byte pixels and the 16-byte steps.
constexpr size_t kSlack = 32;

struct Header {
  uint32_t width = 0, height = 0;
  uint8_t depth = 0, colour = 0;
  bool interlaced = false;
  unsigned channels = 0;
  // The table as R | G << 8 | B << 16 | A << 24, 256 entries: black and opaque past the file's.
  uint32_t table[256];
  unsigned table_entries = 0;
  bool has_trns = false;
  uint16_t key[3] = {0, 0, 0};  // the grey or R, G, B sample tRNS makes transparent
  const uint8_t* first_idat = nullptr;
  size_t idat_bytes = 0;
  unsigned idat_chunks = 0;
  uint32_t colour_flags = 0;
  float gamma = 0;
  uint32_t orientation = 1;
};

bool valid_depth(uint8_t colour, uint8_t depth) {
  switch (colour) {
    case kGrey: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case kPalette: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case kRgb:
    case kGreyAlpha:
    case kRgbAlpha: return depth == 8 || depth == 16;
    default: return false;
  }
}

unsigned channels_of(uint8_t colour) {
  switch (colour) {
    case kGrey:
    case kPalette: return 1;
    case kGreyAlpha: return 2;
    case kRgb: return 3;
    default: return 4;
  }
}

// The chunks, each whole with its CRC matching, in an order libpng reads without a word;
// kPngForLibpng for anything else.
// With `headers_only`, the walk ends at the first IDAT's header, which it does not read into:
// D3I_OK there, or kPngNeedMore when the bytes end before it.
int walk_chunks(const uint8_t* data, size_t size, Header* h, bool headers_only = false) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (size < 8 || std::memcmp(data, kSignature, 8) != 0) return kPngForLibpng;
  const uint8_t* p = data + 8;
  const uint8_t* const end = data + size;
  bool seen_ihdr = false, seen_plte = false, seen_iend = false, idat_done = false;
  bool seen_gama = false, seen_srgb = false;
  for (auto& entry : h->table) entry = 0xff000000u;
  while (!seen_iend) {
    if (end - p < 8) return headers_only ? kPngNeedMore : kPngForLibpng;
    const uint32_t length = be32(p), type = be32(p + 4);
    if (length > 0x7fffffffu) return kPngForLibpng;
    if (headers_only && type == tag("IDAT") && seen_ihdr) break;
    if (end - p < 12 || size_t(end - p - 12) < length) return headers_only ? kPngNeedMore : kPngForLibpng;
    const uint8_t* body = p + 8;
    for (int k = 4; k < 8; ++k)
      if (!((p[k] >= 'A' && p[k] <= 'Z') || (p[k] >= 'a' && p[k] <= 'z'))) return kPngForLibpng;
    if (libdeflate_crc32(0, p + 4, size_t(length) + 4) != be32(body + length)) return kPngForLibpng;
    p = body + length + 4;
    if (!seen_ihdr) {
      if (type != tag("IHDR") || length != 13) return kPngForLibpng;
      seen_ihdr = true;
      h->width = be32(body);
      h->height = be32(body + 4);
      h->depth = body[8];
      h->colour = body[9];
      if (h->width == 0 || h->height == 0 || h->width > kLibpngSideLimit || h->height > kLibpngSideLimit)
        return kPngForLibpng;
      // Compression and filter method 0 only; no interlacing, or Adam7.
      if (!valid_depth(h->colour, h->depth) || body[10] != 0 || body[11] != 0 || body[12] > 1) return kPngForLibpng;
      h->interlaced = body[12] == 1;
      h->channels = channels_of(h->colour);
      continue;
    }
    if (type == tag("IDAT")) {
      if (idat_done) return kPngForLibpng;
      if (h->idat_chunks++ == 0) h->first_idat = body;
      h->idat_bytes += length;
      continue;
    }
    if (h->idat_chunks) idat_done = true;
    if (type == tag("IEND")) {
      seen_iend = true;
    } else if (type == tag("PLTE")) {
      if (seen_plte || idat_done || h->colour != kPalette || length == 0 || length % 3 || length > 768)
        return kPngForLibpng;
      seen_plte = true;
      h->table_entries = length / 3;
      for (unsigned i = 0; i < h->table_entries; ++i)
        h->table[i] = pack_rgb(body[3 * i], body[3 * i + 1], body[3 * i + 2]) | 0xff000000u;
    } else if (type == tag("tRNS")) {
      if (h->has_trns || idat_done) return kPngForLibpng;
      h->has_trns = true;
      if (h->colour == kPalette) {
        if (!seen_plte || length == 0 || length > h->table_entries) return kPngForLibpng;
        for (unsigned i = 0; i < length; ++i) h->table[i] = (h->table[i] & 0xffffffu) | uint32_t(body[i]) << 24;
      } else if (h->colour == kGrey && length == 2) {
        h->key[0] = be16(body);
      } else if (h->colour == kRgb && length == 6) {
        for (int i = 0; i < 3; ++i) h->key[i] = be16(body + 2 * i);
      } else {
        return kPngForLibpng;
      }
    } else if (type == tag("gAMA")) {
      if (seen_gama || length != 4 || idat_done) return kPngForLibpng;
      seen_gama = true;
      if (be32(body) != 0) {
        h->gamma = float(be32(body)) / 100000.0f;
        h->colour_flags |= D3I_COLOR_GAMMA;
      }
    } else if (type == tag("sRGB")) {
      if (seen_srgb || length != 1 || idat_done) return kPngForLibpng;
      seen_srgb = true;
      h->colour_flags |= D3I_COLOR_SRGB;
    } else if (type == tag("iCCP")) {
      if (!idat_done) h->colour_flags |= D3I_COLOR_ICC;
    } else if (type == tag("eXIf")) {
      h->orientation = exif_orientation(body, length);
    } else if ((type & 0x20000000u) == 0) {
      return kPngForLibpng;  // a critical chunk this decoder does not know
    }
  }
  if ((!headers_only && h->idat_chunks == 0) || (h->colour == kPalette && !seen_plte)) return kPngForLibpng;
  return D3I_OK;
}

// Adam7's seven passes: the first column and row of each, and its steps across and down.
struct Pass {
  uint32_t x0, y0, dx, dy;
};
constexpr Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

// The pixels across and the rows of a pass of a w x h picture (0 and 0 for an empty pass).
inline uint32_t pass_extent(uint32_t size, uint32_t first, uint32_t step) {
  return size > first ? (size - first + step - 1) / step : 0;
}

inline size_t row_bytes_of(const Header& h, uint32_t pixels) {
  return (size_t(pixels) * h.channels * h.depth + 7) / 8;
}

// What a row of the output is made from one undone row of the file.
struct Conversion {
  const Header* h;
  unsigned out_components;
  bool sixteen;  // 16-bit output samples
  uint32_t rgb[256];  // the table without its alpha, for 3-component rows

  // Indices or grey levels of a row of depth under 8 bits, one byte each.
  void unpack(uint8_t* dst, const uint8_t* src, uint32_t n, bool scale) const {
    const unsigned depth = h->depth, per_byte = 8 / depth, mask = (1u << depth) - 1;
    const unsigned factor = scale ? 255 / mask : 1;
    for (uint32_t i = 0; i < n; ++i) {
      const unsigned shift = 8 - depth * (i % per_byte + 1);
      dst[i] = uint8_t(((src[i / per_byte] >> shift) & mask) * factor);
    }
  }

  // One undone row of n pixels to n output pixels.
  void row(uint8_t* out, const uint8_t* in, uint8_t* scratch, uint32_t n) const {
    if (h->colour == kPalette) {
      const uint8_t* idx = in;
      if (h->depth < 8) {
        unpack(scratch, in, n, false);
        idx = scratch;
      }
      if (out_components == 3) {
        row_kernels().palette(out, idx, n, rgb);
      } else {
        for (uint32_t i = 0; i < n; ++i) store32(out + 4 * size_t(i), h->table[idx[i]]);
      }
      return;
    }
    if (h->depth < 8) {  // grey only
      const unsigned mask = (1u << h->depth) - 1, key = unsigned(h->key[0] & mask) * (255 / mask);
      if (!h->has_trns) return unpack(out, in, n, true);
      unpack(scratch, in, n, true);
      for (uint32_t i = 0; i < n; ++i) {
        out[2 * i] = scratch[i];
        out[2 * i + 1] = scratch[i] == key ? 0 : 255;
      }
      return;
    }
    const unsigned c = h->channels;
    if (h->depth == 8) {
      if (!h->has_trns) return (void)std::memcpy(out, in, size_t(n) * c);
      const uint8_t k0 = uint8_t(h->key[0]), k1 = uint8_t(h->key[1]), k2 = uint8_t(h->key[2]);
      for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* s = in + size_t(i) * c;
        uint8_t* d = out + size_t(i) * (c + 1);
        std::memcpy(d, s, c);
        const bool clear = c == 1 ? s[0] == k0 : (s[0] == k0 && s[1] == k1 && s[2] == k2);
        d[c] = clear ? 0 : 255;
      }
      return;
    }
    // 16 bits a sample, big-endian in the file.
    const unsigned oc = out_components;
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* s = in + size_t(i) * c * 2;
      uint16_t v[4];
      for (unsigned k = 0; k < c; ++k) v[k] = be16(s + 2 * k);
      if (h->has_trns) {
        const bool clear = c == 1 ? v[0] == h->key[0] : (v[0] == h->key[0] && v[1] == h->key[1] && v[2] == h->key[2]);
        v[c] = clear ? 0 : 65535;
      }
      if (sixteen) {
        std::memcpy(out + size_t(i) * oc * 2, v, oc * 2);
      } else {
        uint8_t* d = out + size_t(i) * oc;
        for (unsigned k = 0; k < oc; ++k) d[k] = uint8_t((uint32_t(v[k]) * 255 + 32767) / 65535);
      }
    }
  }
};

void free_decompressor(libdeflate_decompressor* d) { libdeflate_free_decompressor(d); }


}  // namespace

namespace {

// The components of the samples as stored, by colour type and transparency.
unsigned stored_components(const Header& h) {
  if (h.colour == kPalette) return h.has_trns ? 4 : 3;
  return h.channels + (h.has_trns ? 1u : 0u);
}

// Every field of the image but its data, from the headers.
void describe(const Header& h, bool sixteen, d3i_image* image) {
  static const uint32_t kLayouts[7] = {D3I_LAYOUT_GREY, 0, D3I_LAYOUT_RGB, D3I_LAYOUT_PALETTE, D3I_LAYOUT_GREY_ALPHA,
                                       0, D3I_LAYOUT_RGBA};
  image->width = h.width;
  image->height = h.height;
  image->components = stored_components(h);
  image->bits = sixteen ? 16 : 8;
  image->format = D3I_RAW;
  image->levels = image->depth = image->faces = image->layers = 1;
  image->layout = kLayouts[h.colour];
  image->orientation = h.orientation;
  image->color = h.colour_flags;
  image->gamma = h.gamma;
  image->row_pitch = size_t(h.width) * image->components * (sixteen ? 2 : 1);
  image->size = image->row_pitch * h.height;
}

}  // namespace

int png_fast_info(const uint8_t* data, size_t size, D3iCall& call, d3i_image* image) {
  *image = d3i_image{};
  Header h;
  const int result = walk_chunks(data, size, &h, true);
  if (result != D3I_OK) return result;
  const bool sixteen = h.depth == 16 && call.options().bits == 16;
  describe(h, sixteen, image);
  const int limits = call.check_limits("PNG", uint64_t(h.width) * h.height, uint64_t(image->size));
  if (limits != D3I_OK) *image = d3i_image{};
  return limits;
}

int png_fast_decode(const uint8_t* data, size_t size, D3iCall& call, d3i_image* image, uint8_t* scratch_input) {
  *image = d3i_image{};
  Header h;
  int result = walk_chunks(data, size, &h);
  if (result != D3I_OK) return result;

  const size_t row_bytes = row_bytes_of(h, h.width);
  uint64_t filtered = 0;
  if (h.interlaced) {
    for (const Pass& p : kAdam7) {
      const uint32_t pw = pass_extent(h.width, p.x0, p.dx), ph = pass_extent(h.height, p.y0, p.dy);
      if (pw && ph) filtered += uint64_t(ph) * (row_bytes_of(h, pw) + 1);
    }
  } else {
    filtered = uint64_t(h.height) * (row_bytes + 1);
  }
  if (filtered > uint64_t(h.idat_bytes) * kDeflateMostExpansion + 64) return kPngForLibpng;

  Conversion conv{&h, h.channels + (h.has_trns ? 1u : 0u), h.depth == 16 && call.options().bits == 16, {}};
  for (int i = 0; i < 256; ++i) conv.rgb[i] = h.table[i] & 0xffffffu;
  if (h.colour == kPalette) conv.out_components = h.has_trns ? 4 : 3;
  const size_t sample_bytes = conv.sixteen ? 2 : 1;
  const uint64_t out_row = uint64_t(h.width) * conv.out_components * sample_bytes;
  const uint64_t out_bytes = out_row * h.height;
  result = call.check_limits("PNG", uint64_t(h.width) * h.height, out_bytes);
  if (result != D3I_OK) return result;

  // The rows of an 8-bit file that needs no conversion are undone straight into the output,
  // each a byte or more before its filtered self; everything else is undone in its place and
  // converted into an output of its own.
  const bool direct = h.depth == 8 && !h.has_trns && h.colour != kPalette && !h.interlaced;
  const size_t filtered_bytes = size_t(filtered) + kSlack;
  uint8_t* rows = static_cast<uint8_t*>(call.allocate(filtered_bytes));
  if (!rows) return D3I_ERR_MEMORY;
  advise_large_pages(rows, filtered_bytes);
  uint8_t* out = direct ? rows : static_cast<uint8_t*>(call.allocate(size_t(out_bytes)));
  if (out && !direct) advise_large_pages(out, size_t(out_bytes));
  uint8_t* joined = nullptr;
  uint8_t* scratch = nullptr;
  libdeflate_decompressor* inflater = nullptr;
  // Chunks joined over the input itself, and the 12 bytes that lay between each two of them.
  uint8_t* joined_in_place = nullptr;
  uint8_t* gaps = nullptr;
  // Puts chunks joined in place back where they were, last first, with the bytes between them,
  // so that libpng reads the file as it came.
  auto unjoin = [&]() {
    size_t at = h.idat_bytes;
    size_t place = size_t(h.first_idat - data) + be32(h.first_idat - 8);
    for (unsigned k = 1; k < h.idat_chunks; ++k) place += 12 + be32(gaps + size_t(k - 1) * 12 + 4);
    for (unsigned k = h.idat_chunks - 1; k > 0; --k) {
      const uint8_t* gap = gaps + size_t(k - 1) * 12;
      const uint32_t length = be32(gap + 4);
      place -= length;
      at -= length;
      std::memmove(scratch_input + place, joined_in_place + at, length);
      place -= 12;
      std::memcpy(scratch_input + place, gap, 12);
    }
  };
  auto give_up = [&](int code) {
    if (code == kPngForLibpng && joined_in_place) unjoin();
    call.release(gaps);
    call.release(joined);
    call.release(scratch);
    if (out != rows) call.release(out);
    call.release(rows);
    if (inflater) free_decompressor(inflater);
    *image = d3i_image{};
    return code;
  };
  if (!out) return give_up(D3I_ERR_MEMORY);

  // The image data as one stream: the chunk itself when there is one, else the chunks joined,
  // over the 12 bytes between each two of them when the input is ours to overwrite (those bytes
  // kept aside, so that a stream that fails can be put back as it was for libpng).
  const uint8_t* stream = h.first_idat;
  if (h.idat_chunks > 1) {
    if (scratch_input) {
      gaps = static_cast<uint8_t*>(call.allocate(size_t(h.idat_chunks - 1) * 12));
      if (!gaps) return give_up(D3I_ERR_MEMORY);
    } else {
      joined = static_cast<uint8_t*>(call.allocate(h.idat_bytes));
      if (!joined) return give_up(D3I_ERR_MEMORY);
      advise_large_pages(joined, h.idat_bytes);
    }
    uint8_t* into = gaps ? scratch_input + (h.first_idat - data) : joined;
    size_t at = 0;
    unsigned k = 0;
    for (const uint8_t* p = h.first_idat - 8; at < h.idat_bytes; ++k) {
      const uint32_t length = be32(p);
      if (gaps && k > 0) std::memcpy(gaps + size_t(k - 1) * 12, p - 4, 12);
      std::memmove(into + at, p + 8, length);
      at += length;
      p += size_t(length) + 12;
    }
    if (gaps) joined_in_place = into;
    stream = into;
  }
  inflater = libdeflate_alloc_decompressor();
  if (!inflater) return give_up(d3i_fail(D3I_ERR_MEMORY, "PNG: out of memory"));
  size_t consumed = 0;
  // Exactly the filtered rows, every byte of the stream used, its Adler-32 matching.
  if (libdeflate_zlib_decompress_ex(inflater, stream, h.idat_bytes, rows, size_t(filtered), &consumed, nullptr) !=
          LIBDEFLATE_SUCCESS ||
      consumed != h.idat_bytes)
    return give_up(kPngForLibpng);
  free_decompressor(inflater);
  inflater = nullptr;
  call.release(joined);
  joined = nullptr;
  std::memset(rows + filtered, 0, kSlack);

  const unsigned bpp = h.channels * h.depth >= 8 ? h.channels * h.depth / 8 : 1;
  if (!direct) {
    // Room for a row of indices or levels unpacked, or of converted pixels of one pass.
    scratch = static_cast<uint8_t*>(call.allocate(size_t(out_row) + size_t(h.width) + kSlack));
    if (!scratch) return give_up(D3I_ERR_MEMORY);
  }
  // The row above a pass's first is zeros: the slack past the last row when it is long enough.
  const uint8_t* zeros = rows + filtered;
  uint8_t* zero_heap = nullptr;
  if (row_bytes + 8 > kSlack) {
    zero_heap = static_cast<uint8_t*>(call.allocate(row_bytes + 8));
    if (!zero_heap) return give_up(D3I_ERR_MEMORY);
    std::memset(zero_heap, 0, row_bytes + 8);
    zeros = zero_heap;
  }
  const size_t pixel_bytes = size_t(conv.out_components) * sample_bytes;
  size_t at = 0;  // the filtered row under way
  const Pass whole{0, 0, 1, 1};
  for (int pass = 0; pass < (h.interlaced ? 7 : 1); ++pass) {
    const Pass& p = h.interlaced ? kAdam7[pass] : whole;
    const uint32_t pw = pass_extent(h.width, p.x0, p.dx), ph = pass_extent(h.height, p.y0, p.dy);
    if (!pw || !ph) continue;
    const size_t pass_row = row_bytes_of(h, pw);
    // Each row is undone a byte before its filtered self, over its filter byte; then it is
    // moved to its place in the output (direct) or converted into it.
    auto finish = [&](uint32_t y, uint8_t* undone) -> const uint8_t* {
      if (direct) {
        uint8_t* packed = out + size_t(y) * row_bytes;
        std::memmove(packed, undone, row_bytes);
        return packed;
      }
      const uint32_t out_y = p.y0 + y * p.dy;
      if (!h.interlaced) {
        conv.row(out + size_t(out_y) * out_row, undone, scratch, pw);
        return undone;
      }
      uint8_t* pixels = scratch + h.width + kSlack / 2;
      conv.row(pixels, undone, scratch, pw);
      uint8_t* dst = out + size_t(out_y) * out_row + size_t(p.x0) * pixel_bytes;
      for (uint32_t x = 0; x < pw; ++x)
        std::memcpy(dst + size_t(x) * p.dx * pixel_bytes, pixels + size_t(x) * pixel_bytes, pixel_bytes);
      return undone;
    };
    const uint8_t* prior = zeros;
    for (uint32_t y = 0; y < ph;) {
      uint8_t* row1 = rows + at;
      const unsigned f1 = row1[0];
      if (f1 >= kFilterCount) return give_up(kPngForLibpng);
      uint8_t* row2 = row1 + pass_row + 1;
      const unsigned f2 = y + 1 < ph ? row2[0] : unsigned(kFilterNone);
      if (y + 1 < ph && png_filter_is_serial(f1) && png_filter_is_serial(f2)) {
        if (f2 >= kFilterCount) return give_up(kPngForLibpng);
        png_unfilter_two_rows(row1, row1 + 1, prior, f1, row2, row2 + 1, f2, pass_row, bpp);
        finish(y, row1);
        prior = finish(y + 1, row2);
        y += 2;
        at += 2 * (pass_row + 1);
      } else if (direct) {
        // Straight into its place: it lies a byte or more before its filtered self.
        uint8_t* packed = out + size_t(y) * row_bytes;
        png_unfilter_row(packed, row1 + 1, prior, pass_row, bpp, f1);
        prior = packed;
        y += 1;
        at += pass_row + 1;
      } else {
        png_unfilter_row(row1, row1 + 1, prior, pass_row, bpp, f1);
        prior = finish(y, row1);
        y += 1;
        at += pass_row + 1;
      }
    }
  }
  call.release(zero_heap);
  call.release(scratch);
  if (!direct) call.release(rows);

  describe(h, conv.sixteen, image);
  image->data = out;
  image->allocator = call.allocator();
  image->owns_data = 1;
  return D3I_OK;
}

}  // namespace image_detail
