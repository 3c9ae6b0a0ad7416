// DDS through d3i_: the header (legacy, or legacy + DX10) judged into one plan of what the
// data is and how its surfaces lie, then the surfaces copied as blocks or decoded to samples.
#include "image/dds_d3i.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/bc_decode.h"
#include "image/byte_cursor.h"
#include "image/image.h"
#include "image/reader_common.h"
#include "image/readers.h"

namespace image_detail {

namespace {

constexpr size_t kHeaderEnd = 128;  // "DDS " and the 124-byte header
constexpr size_t kDx10End = 148;

constexpr uint32_t fourcc(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | (uint32_t(uint8_t(s[1])) << 8) | (uint32_t(uint8_t(s[2])) << 16) |
         (uint32_t(uint8_t(s[3])) << 24);
}

// Pixel-format flags and caps of the legacy header.
constexpr uint32_t kPfAlphaPixels = 0x1, kPfAlpha = 0x2, kPfFourcc = 0x4, kPfRgb = 0x40, kPfLuminance = 0x20000,
                   kPfBumpDuDv = 0x80000;
constexpr uint32_t kCaps2Cube = 0x200, kCaps2AllFaces = 0xFC00, kCaps2Volume = 0x200000;
constexpr uint32_t kDx10Texture3d = 4, kDx10MiscCube = 0x4;

// How the samples of an uncompressed layout are stored.
enum class Samples : uint8_t {
  masks,      // 1 to 4 bytes a texel, channels by their masks
  snorm8,     // one signed byte (R8_SNORM)
  bits1,      // one bit a texel, the first texel in the highest bit, rows of whole bytes
  half4,      // R16G16B16A16_FLOAT
};

// What a DDS file's data is, and how its surfaces lie.
struct Plan {
  uint32_t width = 0, height = 0, depth = 1, levels = 1, faces = 1, layers = 1;
  bool blocks = false;
  BcKind bc = BcKind::bc1;
  uint32_t d3i_format = D3I_RAW;  // D3I_BC1 ... for blocks
  // Uncompressed layouts.
  Samples samples = Samples::masks;
  uint32_t texel_bytes = 0;       // bytes of a texel in the file (masks, snorm8, half4)
  uint32_t mask[4] = {};          // R, G, B, A
  uint32_t natural = 4;           // samples a pixel as stored: 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA
  bool grey = false;              // the colour is one channel (luminance, R8, R16, R1, BC4)
  bool two_channel = false;       // (R, G): the missing blue is 0, or 128 for SNORM
  bool snorm = false;
  bool wide = false;              // more than 8 bits in some channel (kept at 16 when asked)
  bool srgb = false;
  size_t data_offset = kHeaderEnd;
};

int mask_bits(uint32_t m) { return __builtin_popcount(m); }
int mask_shift(uint32_t m) { return m ? __builtin_ctz(m) : 0; }

// A legacy layout's plan from its masks.
int plan_masks(uint32_t pf_flags, uint32_t bit_count, const uint32_t masks[4], Plan* p) {
  if (bit_count != 8 && bit_count != 16 && bit_count != 24 && bit_count != 32)
    return d3i_fail(D3I_ERR_FORMAT, "DDS: %u bits a texel is not read", bit_count);
  const uint32_t limit = bit_count == 32 ? 0xFFFFFFFFu : (1u << bit_count) - 1;
  const bool alpha = (pf_flags & (kPfAlphaPixels | kPfAlpha)) && masks[3];
  p->texel_bytes = bit_count / 8;
  uint32_t m4[4] = {masks[0], masks[1], masks[2], alpha ? masks[3] : 0};
  if (pf_flags & kPfLuminance) {
    m4[1] = m4[2] = 0;
    // A luminance texel of its own 8 or 16 bits is that, whatever mask a writer put beside it.
    if (!alpha && (bit_count == 8 || bit_count == 16) && (m4[0] & ~limit)) m4[0] = limit;
  } else if (!(pf_flags & kPfRgb)) {
    m4[0] = m4[1] = m4[2] = 0;
  }
  for (int c = 0; c < 4; ++c) {
    const uint32_t m = m4[c];
    if (m & ~limit) return d3i_fail(D3I_ERR_FORMAT, "DDS: a channel mask %08x passes the texel's %u bits", m, bit_count);
    // A mask must be one run of bits.
    if (m && ((m >> mask_shift(m)) & ((m >> mask_shift(m)) + 1)))
      return d3i_fail(D3I_ERR_FORMAT, "DDS: the channel mask %08x is not one run of bits", m);
    if (mask_bits(m) > 16) return d3i_fail(D3I_ERR_FORMAT, "DDS: a channel of %d bits is not read", mask_bits(m));
    p->mask[c] = m;
    if (mask_bits(m) > 8) p->wide = true;
  }
  if (pf_flags & kPfLuminance) {
    if (!p->mask[0]) return d3i_fail(D3I_ERR_FORMAT, "DDS: a luminance layout without a luminance mask");
    p->mask[1] = p->mask[2] = 0;
    p->grey = true;
    p->natural = alpha ? 2 : 1;
  } else if (pf_flags & kPfRgb) {
    if (!p->mask[0] && !p->mask[1] && !p->mask[2]) return d3i_fail(D3I_ERR_FORMAT, "DDS: an RGB layout without masks");
    p->natural = alpha ? 4 : 3;
  } else if ((pf_flags & kPfAlpha) && p->mask[3]) {
    p->mask[0] = p->mask[1] = p->mask[2] = 0;
    p->grey = true;
    p->natural = 2;
  } else {
    return d3i_fail(D3I_ERR_FORMAT, "DDS: pixel-format flags %08x name no layout that is read", pf_flags);
  }
  return D3I_OK;
}

void set_blocks(Plan* p, BcKind bc, uint32_t format) {
  p->blocks = true;
  p->bc = bc;
  p->d3i_format = format;
  p->grey = bc == BcKind::bc4 || bc == BcKind::bc4s;
  p->two_channel = bc == BcKind::bc5 || bc == BcKind::bc5s;
  p->snorm = bc == BcKind::bc4s || bc == BcKind::bc5s;
  p->wide = bc == BcKind::bc6h || bc == BcKind::bc6hs;
  p->natural = p->grey ? 1 : p->two_channel || p->wide ? 3 : 4;
}

void set_masks(Plan* p, uint32_t bytes, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  p->texel_bytes = bytes;
  p->mask[0] = r;
  p->mask[1] = g;
  p->mask[2] = b;
  p->mask[3] = a;
  for (uint32_t m : p->mask)
    if (mask_bits(m) > 8) p->wide = true;
  p->natural = a ? 4 : 3;
}

int plan_dx10(uint32_t dxgi, Plan* p) {
  switch (dxgi) {
    case 70: case 71: set_blocks(p, BcKind::bc1, D3I_BC1); break;  // typeless read as UNORM
    case 72: set_blocks(p, BcKind::bc1, D3I_BC1_SRGB); p->srgb = true; break;
    case 73: case 74: set_blocks(p, BcKind::bc2, D3I_BC2); break;
    case 75: set_blocks(p, BcKind::bc2, D3I_BC2_SRGB); p->srgb = true; break;
    case 76: case 77: set_blocks(p, BcKind::bc3, D3I_BC3); break;
    case 78: set_blocks(p, BcKind::bc3, D3I_BC3_SRGB); p->srgb = true; break;
    case 79: case 80: set_blocks(p, BcKind::bc4, D3I_BC4); break;
    case 81: set_blocks(p, BcKind::bc4s, D3I_BC4_SNORM); break;
    case 82: case 83: set_blocks(p, BcKind::bc5, D3I_BC5); break;
    case 84: set_blocks(p, BcKind::bc5s, D3I_BC5_SNORM); break;
    case 94: case 95: set_blocks(p, BcKind::bc6h, D3I_BC6H); break;
    case 96: set_blocks(p, BcKind::bc6hs, D3I_BC6H_SF16); break;
    case 97: case 98: set_blocks(p, BcKind::bc7, D3I_BC7); break;
    case 99: set_blocks(p, BcKind::bc7, D3I_BC7_SRGB); p->srgb = true; break;
    case 27: case 28: set_masks(p, 4, 0xFF, 0xFF00, 0xFF0000, 0xFF000000); break;  // R8G8B8A8
    case 29: set_masks(p, 4, 0xFF, 0xFF00, 0xFF0000, 0xFF000000); p->srgb = true; break;
    case 87: case 90: set_masks(p, 4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000); break;  // B8G8R8A8
    case 91: set_masks(p, 4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000); p->srgb = true; break;
    case 88: case 92: set_masks(p, 4, 0xFF0000, 0xFF00, 0xFF, 0); break;  // B8G8R8X8
    case 93: set_masks(p, 4, 0xFF0000, 0xFF00, 0xFF, 0); p->srgb = true; break;
    case 23: case 24: set_masks(p, 4, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000); break;  // R10G10B10A2
    case 48: case 49: set_masks(p, 2, 0xFF, 0xFF00, 0, 0); p->two_channel = true; break;  // R8G8
    case 33: case 35: set_masks(p, 4, 0xFFFF, 0xFFFF0000, 0, 0); p->two_channel = true; break;  // R16G16
    case 60: case 61: set_masks(p, 1, 0xFF, 0, 0, 0); p->grey = true; p->natural = 1; break;  // R8
    case 53: case 56: set_masks(p, 2, 0xFFFF, 0, 0, 0); p->grey = true; p->natural = 1; break;  // R16
    case 63:  // R8_SNORM
      p->samples = Samples::snorm8;
      p->texel_bytes = 1;
      p->grey = p->snorm = true;
      p->natural = 1;
      break;
    case 66:  // R1_UNORM
      p->samples = Samples::bits1;
      p->grey = true;
      p->natural = 1;
      break;
    case 10:  // R16G16B16A16_FLOAT
      p->samples = Samples::half4;
      p->texel_bytes = 8;
      p->wide = true;
      p->natural = 4;
      break;
    default: return d3i_fail(D3I_ERR_FORMAT, "DDS: DXGI format %u is not read", dxgi);
  }
  return D3I_OK;
}

int plan_fourcc(uint32_t code, Plan* p) {
  if (code == fourcc("DXT1")) set_blocks(p, BcKind::bc1, D3I_BC1);
  else if (code == fourcc("DXT2") || code == fourcc("DXT3")) set_blocks(p, BcKind::bc2, D3I_BC2);
  else if (code == fourcc("DXT4") || code == fourcc("DXT5")) set_blocks(p, BcKind::bc3, D3I_BC3);
  else if (code == fourcc("ATI1") || code == fourcc("BC4U")) set_blocks(p, BcKind::bc4, D3I_BC4);
  else if (code == fourcc("BC4S")) set_blocks(p, BcKind::bc4s, D3I_BC4_SNORM);
  else if (code == fourcc("ATI2") || code == fourcc("BC5U")) set_blocks(p, BcKind::bc5, D3I_BC5);
  else if (code == fourcc("BC5S")) set_blocks(p, BcKind::bc5s, D3I_BC5_SNORM);
  else {
    char text[5];
    for (int i = 0; i < 4; ++i) {
      const char c = char(code >> (8 * i));
      text[i] = c >= 32 && c < 127 ? c : '?';
    }
    text[4] = 0;
    return d3i_fail(D3I_ERR_FORMAT, "DDS: FourCC '%s' is not read", text);
  }
  return D3I_OK;
}

// Bytes of one surface (one level of one face of one layer, all its slices) in the file.
uint64_t file_surface_bytes(const Plan& p, uint64_t w, uint64_t h, uint64_t d) {
  if (p.blocks) return ((w + 3) / 4) * ((h + 3) / 4) * bc_block_bytes(p.bc) * d;
  if (p.samples == Samples::bits1) return ((w + 7) / 8) * h * d;
  return w * h * p.texel_bytes * d;
}

inline uint32_t half_side(uint32_t v) { return v > 1 ? v / 2 : 1; }

// The header judged. The sizes are checked here so that no product below can wrap.
int plan_dds(const uint8_t* data, size_t size, Plan* p) {
  if (size < 4 || std::memcmp(data, "DDS ", 4) != 0) return d3i_fail(D3I_ERR_FORMAT, "DDS: no DDS signature");
  if (size < kHeaderEnd) return d3i_fail(D3I_ERR_FORMAT, "DDS: file shorter than its header");
  ByteCursor c(data + 4, kHeaderEnd - 4);
  c.seek(8);
  p->height = c.u32le();
  p->width = c.u32le();
  c.seek(20);
  const uint32_t depth = c.u32le();
  const uint32_t mip_count = c.u32le();
  c.seek(76);
  const uint32_t pf_flags = c.u32le();
  const uint32_t code = c.u32le();
  const uint32_t bit_count = c.u32le();
  uint32_t masks[4];
  for (uint32_t& m : masks) m = c.u32le();
  c.seek(108);
  const uint32_t caps2 = c.u32le();

  bool volume = false;
  if ((pf_flags & kPfFourcc) && code == fourcc("DX10")) {
    if (size < kDx10End) return d3i_fail(D3I_ERR_FORMAT, "DDS: file shorter than its DX10 header");
    ByteCursor x(data + kHeaderEnd, kDx10End - kHeaderEnd);
    const uint32_t dxgi = x.u32le();
    const uint32_t dimension = x.u32le();
    const uint32_t misc = x.u32le();
    const uint32_t array_size = x.u32le();
    int r = plan_dx10(dxgi, p);
    if (r != D3I_OK) return r;
    p->data_offset = kDx10End;
    // Writers that leave the dimension 0 mean a plain picture.
    if (dimension == 1 || dimension > 4) return d3i_fail(D3I_ERR_FORMAT, "DDS: resource dimension %u", dimension);
    volume = dimension == kDx10Texture3d;
    p->layers = array_size ? array_size : 1;
    if (misc & kDx10MiscCube) p->faces = 6;
    if (volume && (p->layers > 1 || p->faces > 1))
      return d3i_fail(D3I_ERR_FORMAT, "DDS: a volume texture cannot be an array or a cube map");
  } else {
    int r;
    if (pf_flags & kPfFourcc) r = plan_fourcc(code, p);
    else if (pf_flags & kPfBumpDuDv) r = d3i_fail(D3I_ERR_FORMAT, "DDS: signed (bump) layouts are not read");
    else r = plan_masks(pf_flags, bit_count, masks, p);
    if (r != D3I_OK) return r;
    if (caps2 & kCaps2Cube) {
      if ((caps2 & kCaps2AllFaces) != kCaps2AllFaces)
        return d3i_fail(D3I_ERR_FORMAT, "DDS: a cube map without all six faces is not read");
      p->faces = 6;
    }
    volume = (caps2 & kCaps2Volume) != 0 && p->faces == 1;
  }
  p->depth = volume ? (depth ? depth : 1) : 1;
  constexpr uint32_t kMaxSide = 1u << 24, kMaxCount = 1u << 16;
  if (p->width == 0 || p->height == 0 || p->width > kMaxSide || p->height > kMaxSide)
    return d3i_fail(D3I_ERR_FORMAT, "DDS: %u x %u pixels is empty or too large", p->width, p->height);
  if (p->depth > kMaxCount || p->layers > kMaxCount)
    return d3i_fail(D3I_ERR_FORMAT, "DDS: %u slices or %u layers is too many", p->depth, p->layers);
  if (p->faces == 6 && p->width != p->height)
    return d3i_fail(D3I_ERR_FORMAT, "DDS: a cube map of %u x %u faces", p->width, p->height);
  // The header's count, never more than the chain down to 1 x 1 (x 1) holds.
  uint32_t full = 1;
  for (uint32_t w = p->width, h = p->height, d = p->depth; w > 1 || h > 1 || d > 1; ++full) {
    w = half_side(w);
    h = half_side(h);
    d = half_side(d);
  }
  p->levels = mip_count == 0 ? 1 : mip_count < full ? mip_count : full;
  return D3I_OK;
}

// ---------------------------------------------------------------------------------------------
// What the stages give from a plan.

struct Output {
  bool blocks;          // data are the stored blocks
  uint32_t components;  // samples a pixel (0 for blocks)
  uint32_t bits;        // 8 or 16
  bool half;            // 16-bit samples are half floats
};

Output output_of(const Plan& p, const D3iCall& call) {
  const d3i_options& o = call.options();
  Output out{};
  if (p.blocks && !(call.flags() & D3I_DECODE_BLOCKS)) {
    out.blocks = true;
    out.components = 0;
    out.bits = 8;
    return out;
  }
  out.components = o.components ? o.components : p.natural;
  out.bits = o.bits == 16 && p.wide ? 16 : 8;
  out.half = out.bits == 16 && (p.samples == Samples::half4 || (p.blocks && p.wide));
  return out;
}

uint64_t out_surface_bytes(const Plan& p, const Output& o, uint64_t w, uint64_t h, uint64_t d) {
  if (o.blocks) return file_surface_bytes(p, w, h, d);
  return w * h * d * o.components * (o.bits / 8);
}

// The sum of a face's levels, in the file (out == nullptr) or in the output.
uint64_t chain_bytes(const Plan& p, const Output* o) {
  uint64_t total = 0;
  uint32_t w = p.width, h = p.height, d = p.depth;
  for (uint32_t l = 0; l < p.levels; ++l) {
    total += o ? out_surface_bytes(p, *o, w, h, d) : file_surface_bytes(p, w, h, d);
    w = half_side(w);
    h = half_side(h);
    d = half_side(d);
  }
  return total;
}

void fill_image(const Plan& p, const Output& o, uint64_t total, d3i_image* image) {
  *image = d3i_image{};
  image->width = p.width;
  image->height = p.height;
  image->components = o.components;
  image->bits = o.bits;
  image->format = o.blocks ? p.d3i_format : o.half ? D3I_RGBA16F : D3I_RAW;
  image->levels = p.levels;
  image->depth = p.depth;
  image->faces = p.faces;
  image->layers = p.layers;
  if (o.blocks) image->layout = D3I_LAYOUT_BLOCKS;
  else if (p.natural == 1) image->layout = D3I_LAYOUT_GREY;
  else if (p.natural == 2) image->layout = D3I_LAYOUT_GREY_ALPHA;
  else if (p.natural == 3) image->layout = D3I_LAYOUT_RGB;
  else image->layout = D3I_LAYOUT_RGBA;
  if (p.blocks && !o.blocks) image->layout = p.natural == 1 ? D3I_LAYOUT_GREY : p.natural == 3 ? D3I_LAYOUT_RGB : D3I_LAYOUT_RGBA;
  image->orientation = 1;
  image->color = p.srgb ? D3I_COLOR_SRGB : 0;
  image->row_pitch = size_t(out_surface_bytes(p, o, p.width, 1, 1));
  if (o.blocks) image->row_pitch = size_t((uint64_t(p.width) + 3) / 4 * bc_block_bytes(p.bc));
  image->size = size_t(total);
}

// The plan and output of a file, its limits checked. `total` is the output's bytes.
int judge(const uint8_t* data, size_t size, D3iCall& call, Plan* p, Output* o, uint64_t* total) {
  int r = plan_dds(data, size, p);
  if (r != D3I_OK) return r;
  *o = output_of(*p, call);
  // Every format takes at least half a byte a texel, so more than 2^33 texels in level 0 pass
  // the 2 GiB of output; refused here, the sums below cannot wrap.
  const uint64_t texels = uint64_t(p->width) * p->height;
  if (texels > (uint64_t(1) << 33) / p->depth) return d3i_fail(D3I_ERR_LIMIT, "DDS: the picture needs more than 2 GiB");
  const uint64_t per_face = chain_bytes(*p, o);
  const uint64_t surfaces = uint64_t(p->faces) * p->layers;
  if (per_face > 2 * kMaxImageBytes || surfaces * per_face > 2 * kMaxImageBytes)
    return d3i_fail(D3I_ERR_LIMIT, "DDS: the picture needs more than 2 GiB");
  *total = surfaces * per_face;
  const uint64_t pixels = uint64_t(p->width) * p->height * p->depth * surfaces;
  return call.check_limits("DDS", pixels, *total);
}

// ---------------------------------------------------------------------------------------------
// Samples.

// An n-bit channel to 8 bits: its exact value v / (2^n - 1) rounded, as the 5- and 6-bit
// channels of the block formats.
inline uint32_t to8(uint32_t v, int n) {
  if (n == 8) return v;
  const uint64_t max = (uint64_t(1) << n) - 1;
  return uint32_t((uint64_t(v) * 510 + max) / (2 * max));
}
inline uint32_t to16(uint32_t v, int n) {
  if (n == 16) return v;
  if (n <= 8) return to8(v, n) * 257;
  return uint32_t((uint64_t(v) * 131070 + ((1u << n) - 1)) / (2 * ((uint64_t(1) << n) - 1)));
}

// One surface (w x h x d texels) to canonical RGBA samples, 8-bit (uint8) or 16-bit (uint16,
// half floats for half outputs). `src` holds the surface's bytes.
void canonical_samples(const Plan& p, const Output& o, const uint8_t* src, uint32_t w, uint32_t h, uint32_t d,
                       void* dst) {
  const bool sixteen = o.bits == 16;
  uint8_t* d8 = static_cast<uint8_t*>(dst);
  uint16_t* d16 = static_cast<uint16_t*>(dst);
  const size_t texels = size_t(w) * h * d;
  auto put = [&](size_t i, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    if (sixteen) {
      d16[4 * i] = uint16_t(r);
      d16[4 * i + 1] = uint16_t(g);
      d16[4 * i + 2] = uint16_t(b);
      d16[4 * i + 3] = uint16_t(a);
    } else {
      d8[4 * i] = uint8_t(r);
      d8[4 * i + 1] = uint8_t(g);
      d8[4 * i + 2] = uint8_t(b);
      d8[4 * i + 3] = uint8_t(a);
    }
  };
  const uint32_t full = sixteen ? 65535 : 255;
  switch (p.samples) {
    case Samples::masks: {
      int shift[4], n[4];
      for (int c = 0; c < 4; ++c) {
        shift[c] = mask_shift(p.mask[c]);
        n[c] = mask_bits(p.mask[c]);
      }
      // 8-bit widenings by table for channels of up to 8 bits.
      uint8_t lut[4][256];
      for (int c = 0; c < 4; ++c)
        if (n[c] && n[c] <= 8)
          for (uint32_t v = 0; v < (1u << n[c]); ++v) lut[c][v] = uint8_t(to8(v, n[c]));
      for (size_t i = 0; i < texels; ++i) {
        const uint8_t* t = src + i * p.texel_bytes;
        uint32_t v = t[0];
        if (p.texel_bytes > 1) v |= uint32_t(t[1]) << 8;
        if (p.texel_bytes > 2) v |= uint32_t(t[2]) << 16;
        if (p.texel_bytes > 3) v |= uint32_t(t[3]) << 24;
        uint32_t ch[4];
        for (int c = 0; c < 4; ++c) {
          if (!n[c]) {
            ch[c] = c == 3 ? full : 0;
            continue;
          }
          const uint32_t x = (v & p.mask[c]) >> shift[c];
          ch[c] = sixteen ? to16(x, n[c]) : n[c] <= 8 ? lut[c][x] : to8(x, n[c]);
        }
        if (p.grey) ch[1] = ch[2] = ch[0];
        put(i, ch[0], ch[1], ch[2], ch[3]);
      }
      break;
    }
    case Samples::snorm8:
      for (size_t i = 0; i < texels; ++i) {
        const uint32_t g = snorm8_to_unorm8(int8_t(src[i]));
        put(i, g, g, g, 255);
      }
      break;
    case Samples::bits1: {
      const size_t row = (size_t(w) + 7) / 8;
      size_t i = 0;
      for (uint32_t z = 0; z < d; ++z)
        for (uint32_t y = 0; y < h; ++y) {
          const uint8_t* r = src + (size_t(z) * h + y) * row;
          for (uint32_t x = 0; x < w; ++x, ++i) {
            const uint32_t g = (r[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
            put(i, g, g, g, 255);
          }
        }
      break;
    }
    case Samples::half4:
      for (size_t i = 0; i < texels; ++i) {
        const uint8_t* t = src + 8 * i;
        uint16_t hv[4];
        for (int c = 0; c < 4; ++c) hv[c] = uint16_t(t[2 * c] | (t[2 * c + 1] << 8));
        if (o.half) put(i, hv[0], hv[1], hv[2], hv[3]);
        else put(i, half_to_unorm8(hv[0]), half_to_unorm8(hv[1]), half_to_unorm8(hv[2]), half_to_unorm8(hv[3]));
      }
      break;
  }
}

// Decoded blocks (natural shape of bc_decode_level) to canonical RGBA.
void canonical_blocks(const Plan& p, const Output& o, const uint8_t* nat, size_t texels, void* dst) {
  uint8_t* d8 = static_cast<uint8_t*>(dst);
  uint16_t* d16 = static_cast<uint16_t*>(dst);
  const uint8_t zero = p.snorm ? 128 : 0;
  for (size_t i = 0; i < texels; ++i) {
    switch (p.bc) {
      case BcKind::bc4:
      case BcKind::bc4s:
        d8[4 * i] = d8[4 * i + 1] = d8[4 * i + 2] = nat[i];
        d8[4 * i + 3] = 255;
        break;
      case BcKind::bc5:
      case BcKind::bc5s:
        d8[4 * i] = nat[2 * i];
        d8[4 * i + 1] = nat[2 * i + 1];
        d8[4 * i + 2] = zero;
        d8[4 * i + 3] = 255;
        break;
      case BcKind::bc6h:
      case BcKind::bc6hs: {
        const uint8_t* t = nat + 6 * i;
        for (int c = 0; c < 3; ++c) {
          const uint16_t hv = uint16_t(t[2 * c] | (t[2 * c + 1] << 8));
          if (o.half) d16[4 * i + c] = hv;
          else d8[4 * i + c] = half_to_unorm8(hv);
        }
        if (o.half) d16[4 * i + 3] = 0x3C00;
        else d8[4 * i + 3] = 255;
        break;
      }
      default: std::memcpy(d8 + 4 * i, nat + 4 * i, 4); break;
    }
  }
}

inline uint32_t luma(uint32_t r, uint32_t g, uint32_t b) { return (77 * r + 150 * g + 29 * b + 128) >> 8; }

// Canonical RGBA to the output's components.
void pack(const Plan& p, const Output& o, const void* src, size_t texels, uint8_t* out) {
  const uint32_t n = o.components;
  const bool grey_source = p.grey || p.natural <= 2;
  if (o.bits == 8) {
    const uint8_t* s = static_cast<const uint8_t*>(src);
    if (n == 4) {
      std::memcpy(out, s, texels * 4);
      return;
    }
    for (size_t i = 0; i < texels; ++i, s += 4, out += n) {
      const uint32_t g = grey_source ? s[0] : luma(s[0], s[1], s[2]);
      if (n == 1) out[0] = uint8_t(g);
      else if (n == 2) out[0] = uint8_t(g), out[1] = s[3];
      else out[0] = s[0], out[1] = s[1], out[2] = s[2];
    }
    return;
  }
  const uint16_t* s = static_cast<const uint16_t*>(src);
  uint16_t v[4];
  for (size_t i = 0; i < texels; ++i, s += 4, out += 2 * n) {
    uint16_t g;
    if (grey_source) g = s[0];
    else if (o.half)
      g = float_to_half(0.299f * half_to_float(s[0]) + 0.587f * half_to_float(s[1]) + 0.114f * half_to_float(s[2]));
    else g = uint16_t(luma(s[0], s[1], s[2]));
    if (n == 1) v[0] = g;
    else if (n == 2) v[0] = g, v[1] = s[3];
    else v[0] = s[0], v[1] = s[1], v[2] = s[2], v[3] = s[3];
    std::memcpy(out, v, 2 * n);
  }
}

// ---------------------------------------------------------------------------------------------
// D3I_STRICT: what load_dds gives.

int strict_stage(const uint8_t* data, size_t size, D3iCall& call, d3i_image* image, bool decode) {
  *image = d3i_image{};
  ImageInfo info{};
  int r = info_dds(data, size, &info);
  if (r != IMAGE_OK) return r == IMAGE_ERR_FORMAT ? D3I_ERR_FORMAT : D3I_ERR_DECODE;
  const uint32_t kind = info.format & IMAGE_KIND_MASK;
  const BcKind bc = kind == IMAGE_DXT1 ? BcKind::bc1 : kind == IMAGE_DXT3 ? BcKind::bc2 : BcKind::bc3;
  const uint64_t block = bc_block_bytes(bc);
  const bool chain = (info.format & IMAGE_HAS_MIPMAPS) != 0;
  uint64_t total = 0;
  for (uint32_t l = 0, w = info.width, h = info.height; l < info.levels; ++l, w = half_side(w), h = half_side(h))
    total += decode ? uint64_t(w) * h * (kind == IMAGE_DXT1 ? 3 : 4) : ((w + 3) / 4) * ((h + 3) / 4) * block;
  if (!chain && !decode && total < uint64_t(info.width) * info.height) total = uint64_t(info.width) * info.height;
  r = call.check_limits("DDS", uint64_t(info.width) * info.height, total);
  if (r != D3I_OK) return r;
  image->width = info.width;
  image->height = info.height;
  image->components = decode ? (kind == IMAGE_DXT1 ? 3 : 4) : 0;
  image->bits = 8;
  image->format = decode ? D3I_RAW : kind == IMAGE_DXT1 ? D3I_BC1 : kind == IMAGE_DXT3 ? D3I_BC2 : D3I_BC3;
  image->levels = info.levels;
  image->depth = image->faces = image->layers = 1;
  image->layout = decode ? (kind == IMAGE_DXT1 ? D3I_LAYOUT_RGB : D3I_LAYOUT_RGBA) : D3I_LAYOUT_BLOCKS;
  image->orientation = 1;
  image->row_pitch = decode ? size_t(info.width) * image->components : size_t((info.width + 3) / 4 * block);
  image->size = size_t(total);
  return D3I_OK;
}

// The classic buffer: the file's bytes after the header, as many as the chain (or the level)
// takes, zeros after the file's last byte; through the call's allocator.
uint8_t* classic_blocks(const uint8_t* data, size_t size, D3iCall& call, size_t total) {
  uint8_t* blocks = static_cast<uint8_t*>(call.allocate(total));
  if (!blocks) return nullptr;
  const size_t held = size - kHeaderEnd, got = held < total ? held : total;
  std::memcpy(blocks, data + kHeaderEnd, got);
  std::memset(blocks + got, 0, total - got);
  return blocks;
}

int strict_decode(const uint8_t* data, size_t size, D3iCall& call, d3i_image* image) {
  const bool decode = (call.flags() & D3I_DECODE_BLOCKS) != 0;
  d3i_image stored, shape;
  int r = strict_stage(data, size, call, &stored, false);
  if (r == D3I_OK && decode) r = strict_stage(data, size, call, &shape, true);
  if (r != D3I_OK) return r;
  if (!decode) shape = stored;
  uint8_t* blocks = classic_blocks(data, size, call, stored.size);
  if (!blocks) return D3I_ERR_MEMORY;
  if (!decode) {
    *image = shape;
    image->data = blocks;
  } else {
    uint8_t* out = static_cast<uint8_t*>(call.allocate(shape.size));
    const uint32_t c = shape.components, w = shape.width, h = shape.height;
    uint8_t* scratch = c == 3 ? static_cast<uint8_t*>(call.allocate(size_t(w) * h * 4)) : nullptr;
    if (!out || (c == 3 && !scratch)) {
      call.release(blocks);
      call.release(out);
      call.release(scratch);
      return D3I_ERR_MEMORY;
    }
    const BcKind bc = stored.format == D3I_BC1 ? BcKind::bc1 : stored.format == D3I_BC2 ? BcKind::bc2 : BcKind::bc3;
    const uint8_t* src = blocks;
    uint8_t* dst = out;
    for (uint32_t l = 0, lw = w, lh = h; l < shape.levels; ++l, lw = half_side(lw), lh = half_side(lh)) {
      const size_t texels = size_t(lw) * lh;
      if (c == 4) {
        bc_decode_level_classic(bc, src, lw, lh, dst, size_t(lw) * 4);
      } else {
        bc_decode_level_classic(bc, src, lw, lh, scratch, size_t(lw) * 4);
        for (size_t i = 0; i < texels; ++i) std::memcpy(dst + 3 * i, scratch + 4 * i, 3);
      }
      src += ((lw + 3) / 4) * ((lh + 3) / 4) * bc_block_bytes(bc);
      dst += texels * c;
    }
    call.release(scratch);
    call.release(blocks);
    *image = shape;
    image->data = out;
  }
  image->allocator = call.allocator();
  image->owns_data = 1;
  return D3I_OK;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

int dds_d3i_info(const uint8_t* data, size_t size, D3iCall& call, d3i_image* image) {
  *image = d3i_image{};
  if (call.strict()) return strict_stage(data, size, call, image, (call.flags() & D3I_DECODE_BLOCKS) != 0);
  Plan p;
  Output o{};
  uint64_t total = 0;
  int r = judge(data, size, call, &p, &o, &total);
  if (r != D3I_OK) return r;
  fill_image(p, o, total, image);
  return D3I_OK;
}

int dds_d3i_decode(const uint8_t* data, size_t size, D3iCall& call, d3i_image* image) {
  *image = d3i_image{};
  if (call.strict()) return strict_decode(data, size, call, image);
  Plan p;
  Output o{};
  uint64_t total = 0;
  int r = judge(data, size, call, &p, &o, &total);
  if (r != D3I_OK) return r;
  const uint64_t surfaces = uint64_t(p.faces) * p.layers;
  const uint64_t need = surfaces * chain_bytes(p, nullptr);
  const uint64_t held = size - p.data_offset;
  if (held < need)
    return d3i_fail(D3I_ERR_DECODE, "DDS: the file holds %llu bytes of the %llu its surfaces need",
                    (unsigned long long)held, (unsigned long long)need);
  uint8_t* out = static_cast<uint8_t*>(call.allocate(size_t(total)));
  if (!out) return D3I_ERR_MEMORY;
  const uint8_t* src = data + p.data_offset;
  if (o.blocks) {
    std::memcpy(out, src, size_t(total));
  } else {
    // Scratch for the largest surface: the natural decode of blocks and canonical RGBA.
    const uint64_t texels = uint64_t(p.width) * p.height * p.depth;
    const bool direct = p.blocks && bc_texel_bytes(p.bc) == 4 && o.components == 4 && o.bits == 8;
    const size_t nat_bytes = p.blocks && !direct ? size_t(texels * bc_texel_bytes(p.bc)) : 0;
    const size_t canon_bytes = direct ? 0 : size_t(texels * 4 * (o.bits / 8));
    uint8_t* nat = nat_bytes ? static_cast<uint8_t*>(call.allocate(nat_bytes)) : nullptr;
    uint8_t* canon = canon_bytes ? static_cast<uint8_t*>(call.allocate(canon_bytes)) : nullptr;
    if ((nat_bytes && !nat) || (canon_bytes && !canon)) {
      call.release(nat);
      call.release(canon);
      call.release(out);
      return D3I_ERR_MEMORY;
    }
    uint8_t* dst = out;
    for (uint64_t s = 0; s < surfaces; ++s) {
      uint32_t w = p.width, h = p.height, d = p.depth;
      for (uint32_t l = 0; l < p.levels; ++l) {
        const size_t n = size_t(w) * h * d;
        if (p.blocks) {
          const size_t slice_blocks = size_t(file_surface_bytes(p, w, h, 1));
          for (uint32_t z = 0; z < d; ++z) {
            const uint8_t* b = src + z * slice_blocks;
            if (direct) bc_decode_level(p.bc, b, w, h, dst + size_t(z) * w * h * 4, size_t(w) * 4);
            else bc_decode_level(p.bc, b, w, h, nat + size_t(z) * w * h * bc_texel_bytes(p.bc), size_t(w) * bc_texel_bytes(p.bc));
          }
          if (!direct) canonical_blocks(p, o, nat, n, canon);
        } else {
          canonical_samples(p, o, src, w, h, d, canon);
        }
        if (!direct) pack(p, o, canon, n, dst);
        src += file_surface_bytes(p, w, h, d);
        dst += out_surface_bytes(p, o, w, h, d);
        w = half_side(w);
        h = half_side(h);
        d = half_side(d);
      }
    }
    call.release(nat);
    call.release(canon);
  }
  fill_image(p, o, total, image);
  image->data = out;
  image->allocator = call.allocator();
  image->owns_data = 1;
  return D3I_OK;
}

bool dds_level_span(const d3i_image* image, uint32_t level, uint32_t face, uint32_t layer, size_t* offset,
                    size_t* size) {
  *offset = 0;
  *size = 0;
  const uint32_t levels = image->levels ? image->levels : 1, faces = image->faces ? image->faces : 1,
                 layers = image->layers ? image->layers : 1;
  if (level >= levels || face >= faces || layer >= layers || image->width == 0 || image->height == 0) return false;
  uint64_t block = 0;
  switch (image->format) {
    case D3I_BC1: case D3I_BC1_SRGB: case D3I_BC4: case D3I_BC4_SNORM: block = 8; break;
    case D3I_BC2: case D3I_BC2_SRGB: case D3I_BC3: case D3I_BC3_SRGB: case D3I_BC5: case D3I_BC5_SNORM:
    case D3I_BC6H: case D3I_BC6H_SF16: case D3I_BC7: case D3I_BC7_SRGB: block = 16; break;
    default: break;
  }
  const uint64_t texel = uint64_t(image->components) * (image->bits ? image->bits / 8 : 1);
  uint64_t chain = 0, before = 0, mine = 0;
  uint32_t w = image->width, h = image->height, d = image->depth ? image->depth : 1;
  for (uint32_t l = 0; l < levels; ++l) {
    const uint64_t bytes = block ? ((uint64_t(w) + 3) / 4) * ((uint64_t(h) + 3) / 4) * block * d : uint64_t(w) * h * d * texel;
    if (l < level) before += bytes;
    if (l == level) mine = bytes;
    chain += bytes;
    w = half_side(w);
    h = half_side(h);
    d = half_side(d);
  }
  const uint64_t at = (uint64_t(layer) * faces + face) * chain + before;
  if (at + mine > image->size && image->size) return false;
  *offset = size_t(at);
  *size = size_t(mine);
  return true;
}

namespace {

const char* dxgi_name(uint32_t dxgi) {
  switch (dxgi) {
    case 10: return "R16G16B16A16_FLOAT";
    case 23: return "R10G10B10A2_TYPELESS";
    case 24: return "R10G10B10A2_UNORM";
    case 27: return "R8G8B8A8_TYPELESS";
    case 28: return "R8G8B8A8_UNORM";
    case 29: return "R8G8B8A8_UNORM_SRGB";
    case 33: return "R16G16_TYPELESS";
    case 35: return "R16G16_UNORM";
    case 48: return "R8G8_TYPELESS";
    case 49: return "R8G8_UNORM";
    case 53: return "R16_TYPELESS";
    case 56: return "R16_UNORM";
    case 60: return "R8_TYPELESS";
    case 61: return "R8_UNORM";
    case 63: return "R8_SNORM";
    case 66: return "R1_UNORM";
    case 70: return "BC1_TYPELESS";
    case 71: return "BC1_UNORM";
    case 72: return "BC1_UNORM_SRGB";
    case 73: return "BC2_TYPELESS";
    case 74: return "BC2_UNORM";
    case 75: return "BC2_UNORM_SRGB";
    case 76: return "BC3_TYPELESS";
    case 77: return "BC3_UNORM";
    case 78: return "BC3_UNORM_SRGB";
    case 79: return "BC4_TYPELESS";
    case 80: return "BC4_UNORM";
    case 81: return "BC4_SNORM";
    case 82: return "BC5_TYPELESS";
    case 83: return "BC5_UNORM";
    case 84: return "BC5_SNORM";
    case 87: return "B8G8R8A8_UNORM";
    case 88: return "B8G8R8X8_UNORM";
    case 90: return "B8G8R8A8_TYPELESS";
    case 91: return "B8G8R8A8_UNORM_SRGB";
    case 92: return "B8G8R8X8_TYPELESS";
    case 93: return "B8G8R8X8_UNORM_SRGB";
    case 94: return "BC6H_TYPELESS";
    case 95: return "BC6H_UF16";
    case 96: return "BC6H_SF16";
    case 97: return "BC7_TYPELESS";
    case 98: return "BC7_UNORM";
    case 99: return "BC7_UNORM_SRGB";
    default: return "an unknown DXGI format";
  }
}

// A layout by its masks: channels from the highest bits down ("A8R8G8B8", "R5G6B5", "L8").
const char* mask_name(uint32_t pf_flags, uint32_t bit_count, const uint32_t masks[4], char* text, size_t capacity) {
  struct Ch {
    char name;
    uint32_t mask;
  } ch[4] = {{'R', masks[0]}, {'G', masks[1]}, {'B', masks[2]}, {'A', masks[3]}};
  if (pf_flags & kPfLuminance) ch[0].name = 'L', ch[1].mask = ch[2].mask = 0;
  if (!(pf_flags & (kPfAlphaPixels | kPfAlpha))) ch[3].mask = 0;
  if (!(pf_flags & (kPfRgb | kPfLuminance))) ch[0].mask = ch[1].mask = ch[2].mask = 0;
  // Highest mask first.
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j)
      if (ch[j].mask > ch[i].mask) {
        const Ch t = ch[i];
        ch[i] = ch[j];
        ch[j] = t;
      }
  char channels[24];
  size_t at = 0;
  uint32_t covered = 0;
  for (const Ch& c : ch) {
    if (!c.mask) continue;
    at += size_t(std::snprintf(channels + at, sizeof channels - at, "%c%d", c.name, __builtin_popcount(c.mask)));
    covered |= c.mask;
  }
  // Bits of the texel that no channel uses show as X ("X8R8G8B8").
  const int unused = int(bit_count) - __builtin_popcount(covered);
  if (unused > 0 && bit_count <= 32) std::snprintf(text, capacity, "X%d%s", unused, channels);
  else std::snprintf(text, capacity, "%s", channels);
  return at ? text : "an unknown layout";
}

}  // namespace

const char* dds_format_name(const uint8_t* data, size_t size) {
  static thread_local char text[48];
  if (size < kHeaderEnd || std::memcmp(data, "DDS ", 4) != 0) return nullptr;
  ByteCursor c(data + 4, kHeaderEnd - 4);
  c.seek(76);
  const uint32_t pf_flags = c.u32le();
  const uint32_t code = c.u32le();
  const uint32_t bit_count = c.u32le();
  uint32_t masks[4];
  for (uint32_t& m : masks) m = c.u32le();
  if (pf_flags & kPfFourcc) {
    if (code == fourcc("DX10")) {
      if (size < kDx10End) return nullptr;
      ByteCursor x(data + kHeaderEnd, 4);
      return dxgi_name(x.u32le());
    }
    for (int i = 0; i < 4; ++i) {
      const char ch = char(code >> (8 * i));
      text[i] = ch >= 32 && ch < 127 ? ch : '?';
    }
    text[4] = 0;
    return text;
  }
  return mask_name(pf_flags, bit_count, masks, text, sizeof text);
}

bool dds_describe(const uint8_t* data, size_t size, const d3i_image* image, char* text, size_t capacity) {
  const char* name = dds_format_name(data, size);
  if (!name || capacity == 0) return false;
  int at = std::snprintf(text, capacity, "%s, %u level%s", name, image->levels, image->levels == 1 ? "" : "s");
  auto more = [&](const char* format, uint32_t v) {
    if (at >= 0 && size_t(at) < capacity) at += std::snprintf(text + at, capacity - size_t(at), format, v);
  };
  if (image->faces == 6 && at >= 0 && size_t(at) < capacity) at += std::snprintf(text + at, capacity - size_t(at), ", cube");
  if (image->layers > 1) more(", %u layers", image->layers);
  if (image->depth > 1) more(", %u slices", image->depth);
  return true;
}

}  // namespace image_detail
