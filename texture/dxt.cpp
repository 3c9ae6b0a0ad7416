// DXT block decoding: a four-entry colour palette from two 5:6:5 end points, 2-bit codes per
// texel, and for DXT3 explicit 4-bit alpha, for DXT5 an eight-entry alpha palette.
// Every block writes only the part of it that lies inside its level.
#include "texture/dxt.h"

#include <cstdlib>
#include <cstring>

#include "core/cpu_paths.h"
#include "image/image.h"
#include "texture/dxt_paths.h"

namespace {

constexpr uint32_t kMaxSide = 32768;

inline uint16_t u16le(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t u32le(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t u48le(const uint8_t* p) {
  return static_cast<uint64_t>(u32le(p)) | (static_cast<uint64_t>(u16le(p + 4)) << 32);
}
inline uint64_t u64le(const uint8_t* p) {
  return static_cast<uint64_t>(u32le(p)) | (static_cast<uint64_t>(u32le(p + 4)) << 32);
}

// 5:6:5 to 8 bits per channel by shifting alone, so full intensity is (248, 252, 248).
inline void expand565(uint16_t c, uint8_t* rgb) {
  rgb[0] = static_cast<uint8_t>((c >> 11) << 3);
  rgb[1] = static_cast<uint8_t>(((c >> 5) & 63) << 2);
  rgb[2] = static_cast<uint8_t>((c & 31) << 3);
}

inline uint8_t lerp_third(int a, int b) { return static_cast<uint8_t>((2 * a + b + 1) / 3); }
inline uint8_t lerp_half(int a, int b) { return static_cast<uint8_t>((a + b + 1) / 2); }

// Palette entries as R, G, B, A bytes; alpha 255 except DXT1's transparent black.
inline void colour_palette(const uint8_t* block, bool dxt1, uint8_t pal[4][4]) {
  const uint16_t c0 = u16le(block), c1 = u16le(block + 2);
  expand565(c0, pal[0]);
  expand565(c1, pal[1]);
  pal[0][3] = pal[1][3] = pal[2][3] = pal[3][3] = 255;
  if (!dxt1 || c0 > c1) {
    for (int k = 0; k < 3; ++k) {
      pal[2][k] = lerp_third(pal[0][k], pal[1][k]);
      pal[3][k] = lerp_third(pal[1][k], pal[0][k]);
    }
  } else {
    for (int k = 0; k < 3; ++k) {
      pal[2][k] = lerp_half(pal[0][k], pal[1][k]);
      pal[3][k] = 0;
    }
    pal[3][3] = 0;
  }
}

// The eight alpha values of a DXT5 alpha block, by 3-bit code.
inline void dxt5_alpha_palette(const uint8_t* block, uint8_t pal[8]) {
  const uint32_t a0 = block[0], a1 = block[1];
  pal[0] = static_cast<uint8_t>(a0);
  pal[1] = static_cast<uint8_t>(a1);
  if (a0 > a1) {
    for (uint32_t a = 2; a < 8; ++a) pal[a] = static_cast<uint8_t>(((8 - a) * a0 + (a - 1) * a1) / 7);
  } else {
    for (uint32_t a = 2; a < 6; ++a) pal[a] = static_cast<uint8_t>(((6 - a) * a0 + (a - 1) * a1) / 5);
    pal[6] = 0;
    pal[7] = 255;
  }
}

// One block's rows x cols texels, row_bytes apart. Texels are written byte by byte from the
// palette's bytes, so the result does not depend on the machine's byte order.
template <int C, uint32_t Kind>
inline void decode_block(uint8_t* out, size_t row_bytes, uint32_t rows, uint32_t cols, const uint8_t* block) {
  constexpr bool dxt1 = Kind == IMAGE_DXT1;
  const uint8_t* colour = dxt1 ? block : block + 8;
  uint8_t pal[4][4];
  colour_palette(colour, dxt1, pal);
  uint8_t apal[8] = {};
  uint64_t alpha_bits = 0;
  if constexpr (C == 4 && Kind == IMAGE_DXT3) alpha_bits = u64le(block);
  if constexpr (C == 4 && Kind == IMAGE_DXT5) {
    dxt5_alpha_palette(block, apal);
    alpha_bits = u48le(block + 2);
  }
  const uint32_t codes = u32le(colour + 4);
  for (uint32_t r = 0; r < rows; ++r, out += row_bytes) {
    const uint32_t row_codes = codes >> (8 * r);
    uint8_t* t = out;
    for (uint32_t i = 0; i < cols; ++i, t += C) {
      const uint8_t* p = pal[(row_codes >> (2 * i)) & 3];
      if constexpr (C == 4) {
        std::memcpy(t, p, 4);
        if constexpr (Kind == IMAGE_DXT3) t[3] = static_cast<uint8_t>(((alpha_bits >> (4 * (4 * r + i))) & 15) << 4);
        if constexpr (Kind == IMAGE_DXT5) t[3] = apal[(alpha_bits >> (3 * (4 * r + i))) & 7];
      } else {
        std::memcpy(t, p, 3);
      }
    }
  }
}

template <int C, uint32_t Kind>
void decode_level_scalar(uint8_t* dst, const uint8_t* src, uint32_t w, uint32_t h) {
  constexpr size_t block_bytes = Kind == IMAGE_DXT1 ? 8 : 16;
  const size_t row_bytes = static_cast<size_t>(w) * C;
  for (uint32_t y = 0; y < h; y += 4) {
    const uint32_t rows = h - y < 4 ? h - y : 4;
    uint8_t* out = dst + static_cast<size_t>(y) * row_bytes;
    for (uint32_t x = 0; x < w; x += 4, out += 4 * C, src += block_bytes) {
      const uint32_t cols = w - x < 4 ? w - x : 4;
      // Whole blocks with constant bounds, so the texel loops unroll.
      if (rows == 4 && cols == 4) decode_block<C, Kind>(out, row_bytes, 4, 4, src);
      else decode_block<C, Kind>(out, row_bytes, rows, cols, src);
    }
  }
}

const dxt_detail::LevelDecoders kScalar = {{
    {decode_level_scalar<3, IMAGE_DXT1>, decode_level_scalar<3, IMAGE_DXT3>, decode_level_scalar<3, IMAGE_DXT5>},
    {decode_level_scalar<4, IMAGE_DXT1>, decode_level_scalar<4, IMAGE_DXT3>, decode_level_scalar<4, IMAGE_DXT5>},
}};

#if CPU_PATHS_X86
const PathTable<const dxt_detail::LevelDecoders*> kDxtPaths = {
    {&kScalar, &dxt_detail::kSse2Decoders, &dxt_detail::kSsse3Decoders, &dxt_detail::kAvx2Decoders, nullptr}};
#else
const PathTable<const dxt_detail::LevelDecoders*> kDxtPaths = {{&kScalar}};
#endif

bool valid(uint32_t w, uint32_t h, uint32_t components, uint32_t kind) {
  return w && h && w <= kMaxSide && h <= kMaxSide && (components == 3 || components == 4) && kind >= IMAGE_DXT1 &&
         kind <= IMAGE_DXT5;
}

inline uint32_t half(uint32_t side) { return side > 1 ? side >> 1 : 1; }

}  // namespace

size_t mip_chain_size(uint32_t w, uint32_t h, uint32_t components) {
  size_t total = 1;
  while (w > 1 || h > 1) {
    total += static_cast<size_t>(w) * h;
    w = half(w);
    h = half(h);
  }
  return total * components;
}

size_t dxt_level_size(uint32_t w, uint32_t h, uint32_t kind) {
  const size_t blocks = ((static_cast<size_t>(w) + 3) / 4) * ((static_cast<size_t>(h) + 3) / 4);
  return blocks * (kind == IMAGE_DXT1 ? 8 : 16);
}

size_t dxt_data_size(uint32_t w, uint32_t h, uint32_t formatFlags) {
  const uint32_t kind = formatFlags & IMAGE_KIND_MASK;
  size_t total = dxt_level_size(w, h, kind);
  if (formatFlags & IMAGE_HAS_MIPMAPS) {
    while (w > 1 || h > 1) {
      w = half(w);
      h = half(h);
      total += dxt_level_size(w, h, kind);
    }
  }
  return total;
}

void decode_dxt_level(uint8_t* dst, const uint8_t*& src, uint32_t w, uint32_t h, uint32_t components,
                      uint32_t kind) {
  if ((components != 3 && components != 4) || kind < IMAGE_DXT1 || kind > IMAGE_DXT5 || !w || !h) return;
  kDxtPaths.in_use()->level[components == 4][kind - 1](dst, src, w, h);
  src += dxt_level_size(w, h, kind);
}

int decode_dxt_chain(uint8_t*& pixels, uint32_t& width, uint32_t& height, uint32_t& components,
                     uint32_t& formatFlags, size_t sourceBytes) {
  const uint32_t kind = formatFlags & IMAGE_KIND_MASK;
  const bool chain = (formatFlags & IMAGE_HAS_MIPMAPS) != 0;
  if (!pixels || !valid(width, height, components, kind)) return DXT_ERR_INPUT;
  if (dxt_data_size(width, height, formatFlags) > sourceBytes) return DXT_ERR_INPUT;
  // A full chain's room also for a single level, so the upload can build the chain in place.
  uint8_t* out = static_cast<uint8_t*>(std::malloc(mip_chain_size(width, height, components)));
  if (!out) return DXT_ERR_MEMORY;
  const uint8_t* src = pixels;
  uint8_t* dst = out;
  uint32_t w = width, h = height;
  for (;;) {
    decode_dxt_level(dst, src, w, h, components, kind);
    dst += static_cast<size_t>(w) * h * components;
    if (!chain || (w == 1 && h == 1)) break;
    w = half(w);
    h = half(h);
  }
  // Behind a single level the buffer holds no texels until the upload builds the chain there.
  formatFlags &= IMAGE_HAS_MIPMAPS;
  std::free(pixels);
  pixels = out;
  return DXT_OK;
}

int decode_dxt_chain(uint8_t*& pixels, uint32_t& width, uint32_t& height, uint32_t& components,
                     uint32_t& formatFlags) {
  return decode_dxt_chain(pixels, width, height, components, formatFlags,
                          dxt_data_size(width, height, formatFlags));
}

namespace dxt_detail {

const LevelDecoders& scalar_decoders() { return kScalar; }

void decode_block_scalar(uint8_t* out, size_t row_bytes, uint32_t rows, uint32_t cols, const uint8_t* block,
                         uint32_t components, uint32_t kind) {
  if (components == 4) {
    if (kind == IMAGE_DXT1) decode_block<4, IMAGE_DXT1>(out, row_bytes, rows, cols, block);
    else if (kind == IMAGE_DXT3) decode_block<4, IMAGE_DXT3>(out, row_bytes, rows, cols, block);
    else decode_block<4, IMAGE_DXT5>(out, row_bytes, rows, cols, block);
  } else {
    if (kind == IMAGE_DXT1) decode_block<3, IMAGE_DXT1>(out, row_bytes, rows, cols, block);
    else if (kind == IMAGE_DXT3) decode_block<3, IMAGE_DXT3>(out, row_bytes, rows, cols, block);
    else decode_block<3, IMAGE_DXT5>(out, row_bytes, rows, cols, block);
  }
}

}  // namespace dxt_detail

uint32_t dxt_paths_available() { return kDxtPaths.paths_available(); }

int dxt_path_in_use() { return kDxtPaths.path_in_use(); }
