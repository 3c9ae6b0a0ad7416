// The x86-64 vector paths of the DXT decoder. Each builds a block's palettes in vector registers
// and looks every texel up with byte shuffles; blocks at a level's right and bottom edges that
// are not whole, and the last column of an RGB level, go to the scalar block decoder. Each level
// decoder is named for the instruction set it needs and listed by its path in texture/dxt.cpp
// beside the scalar one it must match; the AVX2 one clears the vector registers' upper halves
// on the way out (core/cpu_paths.h). Elsewhere than x86 this file builds no path.
#include "texture/dxt_paths.h"

#include "core/cpu_paths.h"

#if CPU_PATHS_X86

#include <cstring>

#include "image/image.h"

// Texels are built as 32-bit lanes with red in the lowest byte and alpha in the highest, which
// is the R, G, B, A byte order in memory only on a little-endian machine, as every x86 is.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the vector DXT paths assume little-endian texels");

// Helpers that take or give 256-bit values are always inlined into their AVX2 callers, so no
// such value crosses a call.
#define DXT_AVX2_INLINE CPU_TARGET("avx2") __attribute__((always_inline)) inline

namespace dxt_detail {
namespace {

// Byte tables for shuffles and lane constants, built at compile time. Where a table is given per
// 128-bit lane, lane 0 serves the first block of a pair and lane 1 the second.
struct Bytes32 {
  alignas(32) uint8_t b[32];
};
struct Words16 {
  alignas(32) uint16_t w[16];
};

// The colour words of a block whose colour half starts at byte o of the lane: c0 in u16 lanes
// 0-3, c1 in 4-7.
constexpr Bytes32 colour_words(int o0, int o1) {
  Bytes32 t{};
  for (int lane = 0; lane < 2; ++lane)
    for (int j = 0; j < 8; ++j) {
      const int o = (lane ? o1 : o0) + (j < 4 ? 0 : 2);
      t.b[16 * lane + 2 * j] = uint8_t(o);
      t.b[16 * lane + 2 * j + 1] = uint8_t(o + 1);
    }
  return t;
}

// The 32-bit code word of the colour half starting at byte o, in all four dwords of the lane.
constexpr Bytes32 colour_codes(int o0, int o1) {
  Bytes32 t{};
  for (int lane = 0; lane < 2; ++lane)
    for (int j = 0; j < 16; ++j) t.b[16 * lane + j] = uint8_t((lane ? o1 : o0) + 4 + j % 4);
  return t;
}

// The same pattern in every u16 lane pair: a0, a1 of a DXT5 block as bytes (for the weighted
// sums) and so on.
constexpr Bytes32 repeat_pair(uint8_t x, uint8_t y) {
  Bytes32 t{};
  for (int j = 0; j < 32; ++j) t.b[j] = j % 2 ? y : x;
  return t;
}

// DXT5 alpha codes: texel i's 3 bits lie in the u16 starting at byte 2 + 3i / 8 of the block, at
// bit 3i % 8. first is 0 for texels 0-7 and 8 for texels 8-15.
constexpr Bytes32 alpha_code_windows(int first) {
  Bytes32 t{};
  for (int lane = 0; lane < 2; ++lane)
    for (int j = 0; j < 8; ++j) {
      const int i = first + j;
      t.b[16 * lane + 2 * j] = uint8_t(2 + 3 * i / 8);
      t.b[16 * lane + 2 * j + 1] = uint8_t(3 + 3 * i / 8);
    }
  return t;
}

// Multipliers that move each window's code to bits 13-15.
constexpr Words16 alpha_code_lift() {
  Words16 t{};
  for (int j = 0; j < 16; ++j) t.w[j] = uint16_t(1u << (13 - (3 * (j % 8)) % 8));
  return t;
}

// Weight pairs (on alpha 0, alpha 1) of the DXT5 alpha values, over a common divisor: 7 for the
// eight-value mode, 5 for the six-value mode (codes 6 and 7 are set apart).
constexpr Bytes32 alpha_weights(int divisor) {
  Bytes32 t{};
  for (int lane = 0; lane < 2; ++lane)
    for (int a = 0; a < 8; ++a) {
      int w0 = 0, w1 = 0;
      if (a == 0) w0 = divisor;
      else if (a == 1) w1 = divisor;
      else if (divisor == 7 || a < 6) {
        w0 = divisor + 1 - a;
        w1 = a - 1;
      }
      t.b[16 * lane + 2 * a] = uint8_t(w0);
      t.b[16 * lane + 2 * a + 1] = uint8_t(w1);
    }
  return t;
}

// Row r of a block's sixteen alpha bytes into the top byte of four texels, zeros elsewhere.
constexpr Bytes32 alpha_row(int r) {
  Bytes32 t{};
  for (int j = 0; j < 32; ++j) t.b[j] = j % 4 == 3 ? uint8_t(4 * r + (j % 16) / 4) : 0x80;
  return t;
}

// R, G, B of four texels packed into twelve bytes; the last four are zero.
constexpr Bytes32 drop_alpha() {
  Bytes32 t{};
  for (int lane = 0; lane < 2; ++lane)
    for (int j = 0; j < 16; ++j) t.b[16 * lane + j] = j < 12 ? uint8_t(j / 3 * 4 + j % 3) : 0x80;
  return t;
}

// The pshufb control that turns a palette into one row of texels, for every code byte.
struct RowControls {
  alignas(16) uint8_t b[256][16];
};
constexpr RowControls row_controls() {
  RowControls t{};
  for (int v = 0; v < 256; ++v)
    for (int j = 0; j < 16; ++j) t.b[v][j] = uint8_t(4 * ((v >> (2 * (j / 4))) & 3) + j % 4);
  return t;
}

constexpr Bytes32 kColourWordsDxt1Pair = colour_words(0, 8);
constexpr Bytes32 kColourCodesDxt1Pair = colour_codes(0, 8);
constexpr Bytes32 kColourWordsAlpha = colour_words(8, 8);
constexpr Bytes32 kColourCodesAlpha = colour_codes(8, 8);
constexpr Bytes32 kColourWordsSingle = colour_words(0, 0);
constexpr Bytes32 kAlphaEnds = repeat_pair(0, 1);
constexpr Bytes32 kAlphaWindowsLow = alpha_code_windows(0);
constexpr Bytes32 kAlphaWindowsHigh = alpha_code_windows(8);
constexpr Words16 kAlphaLift = alpha_code_lift();
constexpr Bytes32 kAlphaWeights7 = alpha_weights(7);
constexpr Bytes32 kAlphaWeights5 = alpha_weights(5);
constexpr Bytes32 kAlphaRow[4] = {alpha_row(0), alpha_row(1), alpha_row(2), alpha_row(3)};
constexpr Bytes32 kDropAlpha = drop_alpha();
constexpr RowControls kRowControls = row_controls();

// u16 lanes: the 5:6:5 field masks and the multipliers that put each field, shifted to 8 bits,
// into the high byte: red (c & 0xF800) >> 8, green (c & 0x07E0) >> 3, blue (c & 0x001F) << 3.
constexpr Words16 kFieldMask = {{0xF800, 0x07E0, 0x001F, 0, 0xF800, 0x07E0, 0x001F, 0,  //
                                 0xF800, 0x07E0, 0x001F, 0, 0xF800, 0x07E0, 0x001F, 0}};
constexpr Words16 kFieldLift = {{1, 32, 2048, 0, 1, 32, 2048, 0, 1, 32, 2048, 0, 1, 32, 2048, 0}};
// Alpha 255 for palette entries 0-2, and for entry 3 (four-colour mode only).
constexpr Bytes32 alpha_bytes(bool entries012) {
  Bytes32 t{};
  for (int j = 0; j < 32; ++j) t.b[j] = j % 4 == 3 && ((j % 16 < 12) == entries012) ? 0xFF : 0;
  return t;
}
constexpr Bytes32 kAlpha012 = alpha_bytes(true);
constexpr Bytes32 kAlpha3 = alpha_bytes(false);

// x / 3 for x below 768 is (x * 0xAAAB) >> 17; x / 7 below 1792 is (x * 9363) >> 16; x / 5 below
// 1280 is (x * 13108) >> 16.
constexpr uint16_t kThird = 0xAAAB, kSeventh = 9363, kFifth = 13108;

inline uint32_t u32le(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

template <int C, uint32_t Kind>
constexpr size_t block_bytes() {
  return Kind == IMAGE_DXT1 ? 8 : 16;
}

// Walks a level's rows of blocks: whole blocks in runs handed to `run` (a vector decoder taking
// `step` blocks at a time), the rest block by block to the scalar decoder. RGB rows are written
// with 16-byte stores that run 4 bytes past each block, into texels written later, so a run
// leaves out a last whole block with fewer than two texels beside it in its row.
template <int C, uint32_t Kind, uint32_t Step, typename Run>
inline void walk_level(uint8_t* dst, const uint8_t* src, uint32_t w, uint32_t h, Run run) {
  constexpr size_t bb = block_bytes<C, Kind>();
  const size_t row_bytes = static_cast<size_t>(w) * C;
  const uint32_t blocks_x = (w + 3) / 4, whole_x = w / 4;
  uint32_t vector_x = C == 3 && w - 4 * whole_x < 2 && whole_x ? whole_x - 1 : whole_x;
  vector_x -= vector_x % Step;
  for (uint32_t y = 0; y < h; y += 4) {
    const uint32_t rows = h - y < 4 ? h - y : 4;
    uint8_t* out = dst + static_cast<size_t>(y) * row_bytes;
    uint32_t bx = 0;
    if (rows == 4) {
      run(out, row_bytes, src, vector_x);
      bx = vector_x;
    }
    for (; bx < blocks_x; ++bx) {
      const uint32_t x = 4 * bx;
      decode_block_scalar(out + static_cast<size_t>(x) * C, row_bytes, rows, w - x < 4 ? w - x : 4, src + bx * bb, C,
                          Kind);
    }
    src += blocks_x * bb;
  }
}

// ---------------------------------------------------------------------------------------------
// SSE2: the palettes in vector registers, the texels by compare and select.

// A block's four colours as R, G, B, A bytes (alpha 0 for DXT3 and DXT5, whose alpha comes from
// the alpha half), from its two 5:6:5 words, each repeated in four 16-bit lanes (c0 in the low
// half, c1 in the high half).
template <int C, uint32_t Kind>
CPU_TARGET("sse2") inline __m128i palette_from_words_sse2(__m128i c) {
  const __m128i e = _mm_srli_epi16(
      _mm_mullo_epi16(_mm_and_si128(c, _mm_load_si128(reinterpret_cast<const __m128i*>(kFieldMask.w))),
                      _mm_load_si128(reinterpret_cast<const __m128i*>(kFieldLift.w))),
      8);
  const __m128i s = _mm_shuffle_epi32(e, 0x4E);
  const __m128i t = _mm_add_epi16(_mm_add_epi16(e, e), _mm_add_epi16(s, _mm_set1_epi16(1)));
  __m128i d = _mm_srli_epi16(_mm_mulhi_epu16(t, _mm_set1_epi16(static_cast<short>(kThird))), 1);
  if constexpr (Kind == IMAGE_DXT1) {
    const __m128i half = _mm_and_si128(_mm_avg_epu16(e, s), _mm_set_epi32(0, 0, -1, -1));
    const __m128i cx = _mm_xor_si128(c, _mm_set1_epi16(static_cast<short>(0x8000)));
    const __m128i four = _mm_shuffle_epi32(_mm_cmpgt_epi16(cx, _mm_shuffle_epi32(cx, 0x4E)), 0x44);
    d = _mm_or_si128(_mm_and_si128(four, d), _mm_andnot_si128(four, half));
    __m128i pal = _mm_packus_epi16(e, d);
    if constexpr (C == 4) {
      pal = _mm_or_si128(pal, _mm_load_si128(reinterpret_cast<const __m128i*>(kAlpha012.b)));
      pal = _mm_or_si128(pal, _mm_and_si128(four, _mm_load_si128(reinterpret_cast<const __m128i*>(kAlpha3.b))));
    }
    return pal;
  } else {
    return _mm_packus_epi16(e, d);
  }
}

// The same from the block's colour half in memory.
template <int C, uint32_t Kind>
CPU_TARGET("sse2") inline __m128i colour_palette_sse2(const uint8_t* colour) {
  const __m128i both = _mm_cvtsi32_si128(static_cast<int>(u32le(colour)));
  return palette_from_words_sse2<C, Kind>(
      _mm_unpacklo_epi64(_mm_shufflelo_epi16(both, 0x00), _mm_shufflelo_epi16(both, 0x55)));
}

// A byte of v (0-7) in all sixteen bytes.
template <int Entry>
CPU_TARGET("sse2") inline __m128i broadcast_byte_sse2(__m128i v) {
  const __m128i pairs = Entry < 4 ? _mm_unpacklo_epi8(v, v) : _mm_unpacklo_epi8(_mm_srli_si128(v, 4), _mm_srli_si128(v, 4));
  return _mm_shuffle_epi32(_mm_shufflelo_epi16(pairs, (Entry % 4) * 0x55), 0x00);
}

// The sixteen alpha bytes of a DXT3 or DXT5 block as four rows of texels with the alpha in the
// top byte. DXT5: the codes lifted out of their 16-bit windows as on the SSSE3 path (the windows
// gathered by unpacks), the values picked by byte compares, as SSE2 has no byte shuffle.
template <uint32_t Kind>
CPU_TARGET("sse2") inline void alpha_rows_sse2(const uint8_t* block, __m128i rows[4]) {
  __m128i bytes;
  if constexpr (Kind == IMAGE_DXT3) {
    const __m128i bits = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(block));
    const __m128i f0 = _mm_set1_epi8(static_cast<char>(0xF0));
    bytes = _mm_unpacklo_epi8(_mm_and_si128(_mm_slli_epi16(bits, 4), f0), _mm_and_si128(bits, f0));
  } else {
    // The alpha values by code: weighted sums over 7 or 5, then the six-value mode's 0 and 255.
    const __m128i a0 = _mm_set1_epi16(block[0]), a1 = _mm_set1_epi16(block[1]);
    const __m128i q7 = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(a0, _mm_setr_epi16(7, 0, 6, 5, 4, 3, 2, 1)),
                                                     _mm_mullo_epi16(a1, _mm_setr_epi16(0, 7, 1, 2, 3, 4, 5, 6))),
                                       _mm_set1_epi16(kSeventh));
    const __m128i q5 = _mm_or_si128(
        _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(a0, _mm_setr_epi16(5, 0, 4, 3, 2, 1, 0, 0)),
                                      _mm_mullo_epi16(a1, _mm_setr_epi16(0, 5, 1, 2, 3, 4, 0, 0))),
                        _mm_set1_epi16(kFifth)),
        _mm_setr_epi16(0, 0, 0, 0, 0, 0, 0, 255));
    const __m128i eight = _mm_cmpgt_epi16(a0, a1);
    const __m128i values16 = _mm_or_si128(_mm_and_si128(eight, q7), _mm_andnot_si128(eight, q5));
    const __m128i values = _mm_packus_epi16(values16, values16);
    // Texel i's code in the 16 bits from byte 3i / 8 of the code field, at bit 3i % 8.
    const __m128i field = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(block + 2));
    const __m128i windows = _mm_unpacklo_epi16(field, _mm_srli_epi64(field, 8));  // bytes k, k + 1 in lane k
    const __m128i later = _mm_srli_si128(windows, 6);
    const __m128i lift = _mm_load_si128(reinterpret_cast<const __m128i*>(kAlphaLift.w));
    const __m128i low = _mm_unpacklo_epi64(_mm_shufflelo_epi16(windows, 0x40), _mm_shufflelo_epi16(windows, 0xA5));
    const __m128i high = _mm_unpacklo_epi64(_mm_shufflelo_epi16(later, 0x40), _mm_shufflelo_epi16(later, 0xA5));
    const __m128i codes = _mm_packus_epi16(_mm_srli_epi16(_mm_mullo_epi16(low, lift), 13),
                                           _mm_srli_epi16(_mm_mullo_epi16(high, lift), 13));
    const __m128i v0 = broadcast_byte_sse2<0>(values);
    __m128i picked = _mm_setzero_si128();
#define DXT_PICK(a)                                                                         \
  picked = _mm_or_si128(picked, _mm_and_si128(_mm_cmpeq_epi8(codes, _mm_set1_epi8(a)), \
                                              _mm_xor_si128(v0, broadcast_byte_sse2<a>(values))))
    DXT_PICK(1);
    DXT_PICK(2);
    DXT_PICK(3);
    DXT_PICK(4);
    DXT_PICK(5);
    DXT_PICK(6);
    DXT_PICK(7);
#undef DXT_PICK
    bytes = _mm_xor_si128(v0, picked);
  }
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = _mm_unpacklo_epi8(zero, bytes), high = _mm_unpackhi_epi8(zero, bytes);
  rows[0] = _mm_unpacklo_epi16(zero, low);
  rows[1] = _mm_unpackhi_epi16(zero, low);
  rows[2] = _mm_unpacklo_epi16(zero, high);
  rows[3] = _mm_unpackhi_epi16(zero, high);
}

// Texels by compare and select: each of four 32-bit lanes holds its texel's code (in place), the
// palette entries are broadcast, and the masks of codes 1 to 3 pick the differences to entry 0.
template <int C, uint32_t Kind>
CPU_TARGET("sse2") void block_run_sse2(uint8_t* out, size_t row_bytes, const uint8_t* src, uint32_t count) {
  constexpr size_t bb = block_bytes<C, Kind>();
  const __m128i fields = _mm_setr_epi32(3, 3 << 2, 3 << 4, 3 << 6);
  const __m128i ones = _mm_setr_epi32(1, 1 << 2, 1 << 4, 1 << 6), twos = _mm_setr_epi32(2, 2 << 2, 2 << 4, 2 << 6);
  for (uint32_t b = 0; b < count; ++b, src += bb, out += 4 * C) {
    const uint8_t* colour = Kind == IMAGE_DXT1 ? src : src + 8;
    const __m128i pal = colour_palette_sse2<C, Kind>(colour);
    const __m128i p0 = _mm_shuffle_epi32(pal, 0x00);
    const __m128i x1 = _mm_xor_si128(p0, _mm_shuffle_epi32(pal, 0x55));
    const __m128i x2 = _mm_xor_si128(p0, _mm_shuffle_epi32(pal, 0xAA));
    const __m128i x3 = _mm_xor_si128(p0, _mm_shuffle_epi32(pal, 0xFF));
    __m128i alpha[4];
    if constexpr (C == 4 && Kind != IMAGE_DXT1) alpha_rows_sse2<Kind>(src, alpha);
    uint8_t* row = out;
    for (int r = 0; r < 4; ++r, row += row_bytes) {
      const __m128i v = _mm_and_si128(_mm_set1_epi32(colour[4 + r]), fields);
      __m128i texels = _mm_xor_si128(
          p0, _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_cmpeq_epi32(v, ones), x1),
                                        _mm_and_si128(_mm_cmpeq_epi32(v, twos), x2)),
                           _mm_and_si128(_mm_cmpeq_epi32(v, fields), x3)));
      if constexpr (C == 4 && Kind != IMAGE_DXT1) texels = _mm_or_si128(texels, alpha[r]);
      if constexpr (C == 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row), texels);
      } else {
        alignas(16) uint8_t t[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(t), texels);
        for (int i = 0; i < 4; ++i) std::memcpy(row + 3 * i, t + 4 * i, 4);
      }
    }
  }
}

template <int C, uint32_t Kind>
CPU_TARGET("sse2") void decode_level_sse2(uint8_t* dst, const uint8_t* src, uint32_t w, uint32_t h) {
  walk_level<C, Kind, 1>(dst, src, w, h, block_run_sse2<C, Kind>);
}

// ---------------------------------------------------------------------------------------------
// SSSE3: one block per 128-bit register, texels by pshufb.

template <int C, uint32_t Kind>
CPU_TARGET("ssse3") inline __m128i colour_palette_ssse3(__m128i in) {
  const Bytes32& words = Kind == IMAGE_DXT1 ? kColourWordsSingle : kColourWordsAlpha;
  return palette_from_words_sse2<C, Kind>(
      _mm_shuffle_epi8(in, _mm_load_si128(reinterpret_cast<const __m128i*>(words.b))));
}

// The sixteen alpha bytes of a DXT3 or DXT5 block, texel by texel.
template <uint32_t Kind>
CPU_TARGET("ssse3") inline __m128i alpha_bytes_ssse3(__m128i in) {
  if constexpr (Kind == IMAGE_DXT3) {
    const __m128i f0 = _mm_set1_epi8(static_cast<char>(0xF0));
    return _mm_unpacklo_epi8(_mm_and_si128(_mm_slli_epi16(in, 4), f0), _mm_and_si128(in, f0));
  } else {
    const __m128i ends = _mm_shuffle_epi8(in, _mm_load_si128(reinterpret_cast<const __m128i*>(kAlphaEnds.b)));
    const __m128i q7 = _mm_mulhi_epu16(
        _mm_maddubs_epi16(ends, _mm_load_si128(reinterpret_cast<const __m128i*>(kAlphaWeights7.b))),
        _mm_set1_epi16(kSeventh));
    const __m128i q5 = _mm_or_si128(
        _mm_mulhi_epu16(_mm_maddubs_epi16(ends, _mm_load_si128(reinterpret_cast<const __m128i*>(kAlphaWeights5.b))),
                        _mm_set1_epi16(kFifth)),
        _mm_set_epi16(255, 0, 0, 0, 0, 0, 0, 0));
    const __m128i eight = _mm_cmpgt_epi16(_mm_and_si128(ends, _mm_set1_epi16(0xFF)), _mm_srli_epi16(ends, 8));
    const __m128i values = _mm_or_si128(_mm_and_si128(eight, q7), _mm_andnot_si128(eight, q5));
    const __m128i apal = _mm_packus_epi16(values, values);
    const __m128i lift = _mm_load_si128(reinterpret_cast<const __m128i*>(kAlphaLift.w));
    const __m128i low = _mm_srli_epi16(
        _mm_mullo_epi16(_mm_shuffle_epi8(in, _mm_load_si128(reinterpret_cast<const __m128i*>(kAlphaWindowsLow.b))),
                        lift),
        13);
    const __m128i high = _mm_srli_epi16(
        _mm_mullo_epi16(_mm_shuffle_epi8(in, _mm_load_si128(reinterpret_cast<const __m128i*>(kAlphaWindowsHigh.b))),
                        lift),
        13);
    return _mm_shuffle_epi8(apal, _mm_packus_epi16(low, high));
  }
}

template <int C>
CPU_TARGET("ssse3") inline void store_row_ssse3(uint8_t* p, __m128i texels) {
  if constexpr (C == 4)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), texels);
  else
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                     _mm_shuffle_epi8(texels, _mm_load_si128(reinterpret_cast<const __m128i*>(kDropAlpha.b))));
}

template <int C, uint32_t Kind>
CPU_TARGET("ssse3") void block_run_ssse3(uint8_t* out, size_t row_bytes, const uint8_t* src, uint32_t count) {
  constexpr size_t bb = block_bytes<C, Kind>();
  for (uint32_t b = 0; b < count; ++b, src += bb, out += 4 * C) {
    const __m128i in = Kind == IMAGE_DXT1 ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src))
                                          : _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i pal = colour_palette_ssse3<C, Kind>(in);
    const uint8_t* codes = src + (Kind == IMAGE_DXT1 ? 4 : 12);
    __m128i alpha = _mm_setzero_si128();
    if constexpr (C == 4 && Kind != IMAGE_DXT1) alpha = alpha_bytes_ssse3<Kind>(in);
    uint8_t* row = out;
    for (int r = 0; r < 4; ++r, row += row_bytes) {
      __m128i texels =
          _mm_shuffle_epi8(pal, _mm_load_si128(reinterpret_cast<const __m128i*>(kRowControls.b[codes[r]])));
      if constexpr (C == 4 && Kind != IMAGE_DXT1)
        texels = _mm_or_si128(
            texels, _mm_shuffle_epi8(alpha, _mm_load_si128(reinterpret_cast<const __m128i*>(kAlphaRow[r].b))));
      store_row_ssse3<C>(row, texels);
    }
  }
}

template <int C, uint32_t Kind>
CPU_TARGET("ssse3") void decode_level_ssse3(uint8_t* dst, const uint8_t* src, uint32_t w, uint32_t h) {
  walk_level<C, Kind, 1>(dst, src, w, h, block_run_ssse3<C, Kind>);
}

// ---------------------------------------------------------------------------------------------
// AVX2: two neighbouring blocks per 256-bit register, one in each 128-bit lane, so a row of
// texels of both is one 32-byte store (RGBA) and texels are picked by vpermilps.

inline const __m256i* v256(const void* p) { return static_cast<const __m256i*>(p); }

template <int C, uint32_t Kind>
DXT_AVX2_INLINE __m256i colour_palettes_avx2(__m256i in) {
  const Bytes32& words = Kind == IMAGE_DXT1 ? kColourWordsDxt1Pair : kColourWordsAlpha;
  const __m256i c = _mm256_shuffle_epi8(in, _mm256_load_si256(v256(words.b)));
  const __m256i e = _mm256_srli_epi16(
      _mm256_mullo_epi16(_mm256_and_si256(c, _mm256_load_si256(v256(kFieldMask.w))),
                         _mm256_load_si256(v256(kFieldLift.w))),
      8);
  const __m256i s = _mm256_shuffle_epi32(e, 0x4E);
  const __m256i t = _mm256_add_epi16(_mm256_add_epi16(e, e), _mm256_add_epi16(s, _mm256_set1_epi16(1)));
  __m256i d = _mm256_srli_epi16(_mm256_mulhi_epu16(t, _mm256_set1_epi16(static_cast<short>(kThird))), 1);
  if constexpr (Kind == IMAGE_DXT1) {
    const __m256i half = _mm256_and_si256(_mm256_avg_epu16(e, s), _mm256_set_epi32(0, 0, -1, -1, 0, 0, -1, -1));
    const __m256i cx = _mm256_xor_si256(c, _mm256_set1_epi16(static_cast<short>(0x8000)));
    const __m256i four = _mm256_shuffle_epi32(_mm256_cmpgt_epi16(cx, _mm256_shuffle_epi32(cx, 0x4E)), 0x44);
    d = _mm256_blendv_epi8(half, d, four);
    __m256i pal = _mm256_packus_epi16(e, d);
    if constexpr (C == 4) {
      pal = _mm256_or_si256(pal, _mm256_load_si256(v256(kAlpha012.b)));
      pal = _mm256_or_si256(pal, _mm256_and_si256(four, _mm256_load_si256(v256(kAlpha3.b))));
    }
    return pal;
  } else {
    return _mm256_packus_epi16(e, d);
  }
}

template <uint32_t Kind>
DXT_AVX2_INLINE __m256i alpha_bytes_avx2(__m256i in) {
  if constexpr (Kind == IMAGE_DXT3) {
    const __m256i f0 = _mm256_set1_epi8(static_cast<char>(0xF0));
    return _mm256_unpacklo_epi8(_mm256_and_si256(_mm256_slli_epi16(in, 4), f0), _mm256_and_si256(in, f0));
  } else {
    const __m256i ends = _mm256_shuffle_epi8(in, _mm256_load_si256(v256(kAlphaEnds.b)));
    const __m256i q7 = _mm256_mulhi_epu16(_mm256_maddubs_epi16(ends, _mm256_load_si256(v256(kAlphaWeights7.b))),
                                          _mm256_set1_epi16(kSeventh));
    const __m256i q5 = _mm256_or_si256(
        _mm256_mulhi_epu16(_mm256_maddubs_epi16(ends, _mm256_load_si256(v256(kAlphaWeights5.b))),
                           _mm256_set1_epi16(kFifth)),
        _mm256_set_epi16(255, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0));
    const __m256i eight =
        _mm256_cmpgt_epi16(_mm256_and_si256(ends, _mm256_set1_epi16(0xFF)), _mm256_srli_epi16(ends, 8));
    const __m256i values = _mm256_blendv_epi8(q5, q7, eight);
    const __m256i apal = _mm256_packus_epi16(values, values);
    const __m256i lift = _mm256_load_si256(v256(kAlphaLift.w));
    const __m256i low = _mm256_srli_epi16(
        _mm256_mullo_epi16(_mm256_shuffle_epi8(in, _mm256_load_si256(v256(kAlphaWindowsLow.b))), lift), 13);
    const __m256i high = _mm256_srli_epi16(
        _mm256_mullo_epi16(_mm256_shuffle_epi8(in, _mm256_load_si256(v256(kAlphaWindowsHigh.b))), lift), 13);
    return _mm256_shuffle_epi8(apal, _mm256_packus_epi16(low, high));
  }
}

template <int C>
DXT_AVX2_INLINE void store_row_avx2(uint8_t* p, __m256i texels) {
  if constexpr (C == 4) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), texels);
  } else {
    const __m256i rgb = _mm256_shuffle_epi8(texels, _mm256_load_si256(v256(kDropAlpha.b)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(rgb));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 12), _mm256_extracti128_si256(rgb, 1));
  }
}

template <int C, uint32_t Kind>
CPU_TARGET("avx2") void pair_run_avx2(uint8_t* out, size_t row_bytes, const uint8_t* src, uint32_t count) {
  constexpr size_t bb = block_bytes<C, Kind>();
  const Bytes32& codes_ctl = Kind == IMAGE_DXT1 ? kColourCodesDxt1Pair : kColourCodesAlpha;
  for (uint32_t b = 0; b < count; b += 2, src += 2 * bb, out += 8 * C) {
    const __m256i in = Kind == IMAGE_DXT1
                           ? _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)))
                           : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
    const __m256 pal = _mm256_castsi256_ps(colour_palettes_avx2<C, Kind>(in));
    const __m256i codes = _mm256_srlv_epi32(_mm256_shuffle_epi8(in, _mm256_load_si256(v256(codes_ctl.b))),
                                            _mm256_set_epi32(6, 4, 2, 0, 6, 4, 2, 0));
    __m256i alpha = _mm256_setzero_si256();
    if constexpr (C == 4 && Kind != IMAGE_DXT1) alpha = alpha_bytes_avx2<Kind>(in);
    uint8_t* row = out;
    for (int r = 0; r < 4; ++r, row += row_bytes) {
      __m256i texels = _mm256_castps_si256(_mm256_permutevar_ps(pal, _mm256_srli_epi32(codes, 8 * r)));
      if constexpr (C == 4 && Kind != IMAGE_DXT1)
        texels = _mm256_or_si256(texels, _mm256_shuffle_epi8(alpha, _mm256_load_si256(v256(kAlphaRow[r].b))));
      store_row_avx2<C>(row, texels);
    }
  }
}

template <int C, uint32_t Kind>
CPU_TARGET("avx2") void decode_level_avx2(uint8_t* dst, const uint8_t* src, uint32_t w, uint32_t h) {
  const UpperStateClear clear;
  walk_level<C, Kind, 2>(dst, src, w, h, pair_run_avx2<C, Kind>);
}

}  // namespace

const LevelDecoders kSse2Decoders = {{
    {decode_level_sse2<3, IMAGE_DXT1>, decode_level_sse2<3, IMAGE_DXT3>, decode_level_sse2<3, IMAGE_DXT5>},
    {decode_level_sse2<4, IMAGE_DXT1>, decode_level_sse2<4, IMAGE_DXT3>, decode_level_sse2<4, IMAGE_DXT5>},
}};
const LevelDecoders kSsse3Decoders = {{
    {decode_level_ssse3<3, IMAGE_DXT1>, decode_level_ssse3<3, IMAGE_DXT3>, decode_level_ssse3<3, IMAGE_DXT5>},
    {decode_level_ssse3<4, IMAGE_DXT1>, decode_level_ssse3<4, IMAGE_DXT3>, decode_level_ssse3<4, IMAGE_DXT5>},
}};
const LevelDecoders kAvx2Decoders = {{
    {decode_level_avx2<3, IMAGE_DXT1>, decode_level_avx2<3, IMAGE_DXT3>, decode_level_avx2<3, IMAGE_DXT5>},
    {decode_level_avx2<4, IMAGE_DXT1>, decode_level_avx2<4, IMAGE_DXT3>, decode_level_avx2<4, IMAGE_DXT5>},
}};

}  // namespace dxt_detail

#endif
