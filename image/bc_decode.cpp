// BC1 to BC7 block decoding. Every block builds the palette of each of its subsets once (the
// interpolated colours for every index value) and then fills its 16 texels by table look-up;
// the four 8-bit channels of a palette entry are interpolated together in 16-bit lanes of one
// 64-bit word.
#include "image/bc_decode.h"

#include <cmath>
#include <cstring>

#include "image/bc_decode_paths.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace image_detail {

namespace {

inline uint16_t u16le(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t u32le(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t u64le(const uint8_t* p) { return uint64_t(u32le(p)) | (uint64_t(u32le(p + 4)) << 32); }

inline void put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

inline uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | (g << 8) | (b << 16) | (a << 24); }

// ---------------------------------------------------------------------------------------------
// BC1 to BC3 colour, BC2 and BC3 alpha, BC4 and BC5 channels.

// The four colours of a BC1 colour block as R | G << 8 | B << 16 | A << 24. The thirds and the
// half are rounded from the exact 5- and 6-bit values (not from their 8-bit widenings).
inline void colour_palette(const uint8_t* block, bool four_always, uint32_t pal[4]) {
  const uint32_t c0 = u16le(block), c1 = u16le(block + 2);
  const uint32_t r0 = c0 >> 11, g0 = (c0 >> 5) & 63, b0 = c0 & 31;
  const uint32_t r1 = c1 >> 11, g1 = (c1 >> 5) & 63, b1 = c1 & 31;
  // round(v x 255 / 31) and round(v x 255 / 63), the channels' exact values rounded to 8 bits
  // (bit replication is 1 higher for some of them: 28 gives 231, not 230).
  pal[0] = rgba((r0 * 527 + 23) >> 6, (g0 * 259 + 33) >> 6, (b0 * 527 + 23) >> 6, 255);
  pal[1] = rgba((r1 * 527 + 23) >> 6, (g1 * 259 + 33) >> 6, (b1 * 527 + 23) >> 6, 255);
  // round(x x 255 / 93) and round(x x 255 / 189) for a sum x of three 5- or 6-bit values;
  // round(x x 255 / 62) and round(x x 255 / 126) for a sum of two.
  if (four_always || c0 > c1) {
    pal[2] = rgba(((2 * r0 + r1) * 351 + 61) >> 7, ((2 * g0 + g1) * 2763 + 1039) >> 11,
                  ((2 * b0 + b1) * 351 + 61) >> 7, 255);
    pal[3] = rgba(((r0 + 2 * r1) * 351 + 61) >> 7, ((g0 + 2 * g1) * 2763 + 1039) >> 11,
                  ((b0 + 2 * b1) * 351 + 61) >> 7, 255);
  } else {
    pal[2] = rgba(((r0 + r1) * 1053 + 125) >> 8, ((g0 + g1) * 4145 + 1019) >> 11, ((b0 + b1) * 1053 + 125) >> 8, 255);
    pal[3] = 0;
  }
}

// The classic rules: shifted channels, thirds and halves of the 8-bit values.
inline void colour_palette_classic(const uint8_t* block, bool four_always, uint32_t pal[4]) {
  const uint32_t c0 = u16le(block), c1 = u16le(block + 2);
  const int r0 = int(c0 >> 11) << 3, g0 = int((c0 >> 5) & 63) << 2, b0 = int(c0 & 31) << 3;
  const int r1 = int(c1 >> 11) << 3, g1 = int((c1 >> 5) & 63) << 2, b1 = int(c1 & 31) << 3;
  pal[0] = rgba(r0, g0, b0, 255);
  pal[1] = rgba(r1, g1, b1, 255);
  if (four_always || c0 > c1) {
    pal[2] = rgba((2 * r0 + r1 + 1) / 3, (2 * g0 + g1 + 1) / 3, (2 * b0 + b1 + 1) / 3, 255);
    pal[3] = rgba((2 * r1 + r0 + 1) / 3, (2 * g1 + g0 + 1) / 3, (2 * b1 + b0 + 1) / 3, 255);
  } else {
    pal[2] = rgba((r0 + r1 + 1) / 2, (g0 + g1 + 1) / 2, (b0 + b1 + 1) / 2, 255);
    pal[3] = 0;
  }
}

// The eight values of a BC3 alpha or BC4 channel block, rounded to the nearest.
inline void channel_palette(uint32_t a0, uint32_t a1, uint8_t pal[8]) {
  pal[0] = uint8_t(a0);
  pal[1] = uint8_t(a1);
  if (a0 > a1) {
    for (uint32_t i = 1; i < 7; ++i) pal[i + 1] = uint8_t(((7 - i) * a0 + i * a1 + 3) / 7);
  } else {
    for (uint32_t i = 1; i < 5; ++i) pal[i + 1] = uint8_t(((5 - i) * a0 + i * a1 + 2) / 5);
    pal[6] = 0;
    pal[7] = 255;
  }
}

// The same for signed values (-128 reads as -127), each then mapped to 8 bits.
inline void channel_palette_signed(int a0, int a1, uint8_t pal[8]) {
  if (a0 < -127) a0 = -127;
  if (a1 < -127) a1 = -127;
  int v[8];
  v[0] = a0;
  v[1] = a1;
  // Rounded to the nearest, halves away from zero, as a division of the exact sum.
  auto div = [](int n, int d) { return n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d); };
  if (a0 > a1) {
    for (int i = 1; i < 7; ++i) v[i + 1] = div((7 - i) * a0 + i * a1, 7);
  } else {
    for (int i = 1; i < 5; ++i) v[i + 1] = div((5 - i) * a0 + i * a1, 5);
    v[6] = -127;
    v[7] = 127;
  }
  for (int i = 0; i < 8; ++i) pal[i] = snorm8_to_unorm8(int8_t(v[i]));
}

inline void channel_palette_classic(uint32_t a0, uint32_t a1, uint8_t pal[8]) {
  pal[0] = uint8_t(a0);
  pal[1] = uint8_t(a1);
  if (a0 > a1) {
    for (uint32_t a = 2; a < 8; ++a) pal[a] = uint8_t(((8 - a) * a0 + (a - 1) * a1) / 7);
  } else {
    for (uint32_t a = 2; a < 6; ++a) pal[a] = uint8_t(((6 - a) * a0 + (a - 1) * a1) / 5);
    pal[6] = 0;
    pal[7] = 255;
  }
}

// A channel block (BC3 alpha, BC4, each half of BC5): 16 bytes `step` apart in rows `pitch`
// apart, rows x cols of them.
template <bool Signed>
inline void channel_block(const uint8_t* block, uint8_t* out, size_t pitch, size_t step, uint32_t rows,
                          uint32_t cols) {
  uint8_t pal[8];
  if (Signed) channel_palette_signed(int8_t(block[0]), int8_t(block[1]), pal);
  else channel_palette(block[0], block[1], pal);
  const uint64_t codes = u64le(block) >> 16;
  for (uint32_t y = 0; y < rows; ++y, out += pitch) {
    const uint32_t row = uint32_t(codes >> (12 * y));
    for (uint32_t x = 0; x < cols; ++x) out[x * step] = pal[(row >> (3 * x)) & 7];
  }
}

// BC1 (Kind 0), BC2 (1), BC3 (2) to RGBA8.
template <int Kind, bool Classic>
inline void dxt_block(const uint8_t* block, uint8_t* out, size_t pitch, uint32_t rows, uint32_t cols) {
  const uint8_t* colour = Kind == 0 ? block : block + 8;
  uint32_t pal[4];
  if (Classic) colour_palette_classic(colour, Kind != 0, pal);
  else colour_palette(colour, Kind != 0, pal);
  const uint32_t codes = u32le(colour + 4);
  if (Kind == 0) {
    for (uint32_t y = 0; y < rows; ++y, out += pitch)
      for (uint32_t x = 0; x < cols; ++x) put32(out + 4 * x, pal[(codes >> (8 * y + 2 * x)) & 3]);
  } else if (Kind == 1) {
    const uint64_t alpha = u64le(block);
    for (uint32_t y = 0; y < rows; ++y, out += pitch)
      for (uint32_t x = 0; x < cols; ++x) {
        const uint32_t a = uint32_t(alpha >> (16 * y + 4 * x)) & 15;
        put32(out + 4 * x, (pal[(codes >> (8 * y + 2 * x)) & 3] & 0xFFFFFFu) | ((Classic ? a << 4 : a * 17) << 24));
      }
  } else {
    uint8_t apal[8];
    if (Classic) channel_palette_classic(block[0], block[1], apal);
    else channel_palette(block[0], block[1], apal);
    const uint64_t alpha = u64le(block) >> 16;
    for (uint32_t y = 0; y < rows; ++y, out += pitch)
      for (uint32_t x = 0; x < cols; ++x) {
        const uint32_t a = apal[(alpha >> (12 * y + 3 * x)) & 7];
        put32(out + 4 * x, (pal[(codes >> (8 * y + 2 * x)) & 3] & 0xFFFFFFu) | (a << 24));
      }
  }
}

// ---------------------------------------------------------------------------------------------
// Shared by BC6H and BC7: the partitions, anchors and interpolation weights of the definition.

// Subset of each texel (2 bits a texel, texel 0 lowest) of the 64 two-subset partitions.
constexpr uint32_t kPartitions2[64] = {
    0x50505050, 0x40404040, 0x54545454, 0x54505040, 0x50404000, 0x55545450, 0x55545040, 0x54504000,
    0x50400000, 0x55555450, 0x55544000, 0x54400000, 0x55555440, 0x55550000, 0x55555500, 0x55000000,
    0x55150100, 0x00004054, 0x15010000, 0x00405054, 0x00004050, 0x15050100, 0x05010000, 0x40505054,
    0x00404050, 0x05010100, 0x14141414, 0x05141450, 0x01155440, 0x00555500, 0x15014054, 0x05414150,
    0x44444444, 0x55005500, 0x11441144, 0x05055050, 0x05500550, 0x11114444, 0x41144114, 0x44111144,
    0x15055054, 0x01055040, 0x05041050, 0x05455150, 0x14414114, 0x50050550, 0x41411414, 0x00141400,
    0x00041504, 0x00105410, 0x10541000, 0x04150400, 0x50410514, 0x41051450, 0x05415014, 0x14054150,
    0x41050514, 0x41505014, 0x40011554, 0x54150140, 0x50505500, 0x00555050, 0x15151010, 0x54540404};

// The same for the 64 three-subset partitions.
constexpr uint32_t kPartitions3[64] = {
    0xaa685050, 0x6a5a5040, 0x5a5a4200, 0x5450a0a8, 0xa5a50000, 0xa0a05050, 0x5555a0a0, 0x5a5a5050,
    0xaa550000, 0xaa555500, 0xaaaa5500, 0x90909090, 0x94949494, 0xa4a4a4a4, 0xa9a59450, 0x2a0a4250,
    0xa5945040, 0x0a425054, 0xa5a5a500, 0x55a0a0a0, 0xa8a85454, 0x6a6a4040, 0xa4a45000, 0x1a1a0500,
    0x0050a4a4, 0xaaa59090, 0x14696914, 0x69691400, 0xa08585a0, 0xaa821414, 0x50a4a450, 0x6a5a0200,
    0xa9a58000, 0x5090a0a8, 0xa8a09050, 0x24242424, 0x00aa5500, 0x24924924, 0x24499224, 0x50a50a50,
    0x500aa550, 0xaaaa4444, 0x66660000, 0xa5a0a5a0, 0x50a050a0, 0x69286928, 0x44aaaa44, 0x66666600,
    0xaa444444, 0x54a854a8, 0x95809580, 0x96969600, 0xa85454a8, 0x80959580, 0xaa141414, 0x96960000,
    0xaaaa1414, 0xa05050a0, 0xa0a5a5a0, 0x96000000, 0x40804080, 0xa9a8a9a8, 0xaaaaaa44, 0x2a4a5254};

// The anchor texel of the second subset of each two-subset partition, and of the second and
// third subsets of each three-subset partition (the first subset's is texel 0).
constexpr uint8_t kAnchor2[64] = {15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
                                  15, 2,  8,  2,  2,  8,  8,  15, 2,  8,  2,  2,  8,  8,  2,  2,
                                  15, 15, 6,  8,  2,  8,  15, 15, 2,  8,  2,  2,  2,  15, 15, 6,
                                  6,  2,  6,  8,  15, 15, 2,  2,  15, 15, 15, 15, 15, 2,  2,  15};
constexpr uint8_t kAnchor3a[64] = {3,  3,  15, 15, 8,  3,  15, 15, 8,  8,  6,  6,  6,  5,  3,  3,
                                   3,  3,  8,  15, 3,  3,  6,  10, 5,  8,  8,  6,  8,  5,  15, 15,
                                   8,  15, 3,  5,  6,  10, 8,  15, 15, 3,  15, 5,  15, 15, 15, 15,
                                   3,  15, 5,  5,  5,  8,  5,  10, 5,  10, 8,  13, 15, 12, 3,  3};
constexpr uint8_t kAnchor3b[64] = {15, 8,  8,  3,  15, 15, 3,  8,  15, 15, 15, 15, 15, 15, 15, 8,
                                   15, 8,  15, 3,  15, 8,  15, 8,  3,  15, 6,  10, 15, 15, 10, 8,
                                   15, 3,  15, 10, 10, 8,  9,  10, 6,  15, 8,  15, 3,  6,  6,  8,
                                   15, 3,  15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 3,  15, 15, 8};

constexpr uint8_t kWeights2[4] = {0, 21, 43, 64};
constexpr uint8_t kWeights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
constexpr uint8_t kWeights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

constexpr const uint8_t* weights_of(int bits) { return bits == 2 ? kWeights2 : bits == 3 ? kWeights3 : kWeights4; }

// The 128 bits of a block, read from the lowest up.
struct Bits {
  uint64_t lo, hi;
  explicit Bits(const uint8_t* block) : lo(u64le(block)), hi(u64le(block + 8)) {}
  // The next n bits, 1 <= n <= 32.
  template <unsigned N>
  uint32_t take() {
    static_assert(N >= 1 && N <= 32, "");
    const uint32_t v = uint32_t(lo & ((uint64_t(1) << N) - 1));
    lo = (lo >> N) | (hi << (64 - N));
    hi >>= N;
    return v;
  }
  uint32_t take(unsigned n) {
    const uint32_t v = uint32_t(lo & ((uint64_t(1) << n) - 1));
    if (n) {
      lo = (lo >> n) | (hi << (64 - n));
      hi >>= n;
    }
    return v;
  }
};

// Indices stored with the anchors' top bits left out, widened to `ib` bits a texel: a zero bit
// put back at the top of each anchor texel's index.
inline uint64_t insert_zero(uint64_t v, unsigned at) {
  const uint64_t low = (uint64_t(1) << at) - 1;
  return ((v & ~low) << 1) | (v & low);
}

// ---------------------------------------------------------------------------------------------
// BC7

struct Bc7Mode {
  int subsets, partition_bits, rotation_bits, selector_bits, colour_bits, alpha_bits, endpoint_pbits,
      shared_pbits, index_bits, index2_bits;
};
constexpr Bc7Mode kBc7Modes[8] = {
    {3, 4, 0, 0, 4, 0, 1, 0, 3, 0}, {2, 6, 0, 0, 6, 0, 0, 1, 3, 0}, {3, 6, 0, 0, 5, 0, 0, 0, 2, 0},
    {2, 6, 0, 0, 7, 0, 1, 0, 2, 0}, {1, 0, 2, 1, 5, 6, 0, 0, 2, 3}, {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
    {1, 0, 0, 0, 7, 7, 1, 0, 4, 0}, {2, 6, 0, 0, 5, 5, 1, 0, 2, 0}};

// n bits widened to 8 by repeating the top bits below them.
template <int N>
inline uint32_t widen(uint32_t v) {
  if (N >= 8) return v;
  return (v << (8 - N)) | (v >> (2 * N - 8));
}

// The four channels of an entry in 16-bit lanes.
inline uint64_t lanes(const uint32_t c[4]) {
  return uint64_t(c[0]) | (uint64_t(c[1]) << 16) | (uint64_t(c[2]) << 32) | (uint64_t(c[3]) << 48);
}
// ((64 - w) e0 + w e1 + 32) >> 6 in each lane, packed to 8-bit channels.
inline uint32_t interpolate(uint64_t e0, uint64_t e1, uint32_t w) {
  uint64_t v = (e0 * (64 - w) + e1 * w + 0x0020002000200020ull) >> 6;
  v &= 0x00FF00FF00FF00FFull;
  v |= v >> 8;
  return uint32_t(v & 0xFFFF) | uint32_t((v >> 16) & 0xFFFF0000u);
}

template <int M>
inline void bc7_mode_block(const uint8_t* block, uint8_t* out, size_t pitch, uint32_t rows, uint32_t cols) {
  constexpr Bc7Mode m = kBc7Modes[M];
  constexpr int NS = m.subsets;
  constexpr int NE = 2 * NS;
  Bits b(block);
  b.take<M + 1>();
  uint32_t partition = 0, rotation = 0, selector = 0;
  if (m.partition_bits) partition = b.take<m.partition_bits ? m.partition_bits : 1>();
  if (m.rotation_bits) rotation = b.take<m.rotation_bits ? m.rotation_bits : 1>();
  if (m.selector_bits) selector = b.take<1>();
  uint32_t e[NE][4];
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < NE; ++i) e[i][c] = b.take<m.colour_bits>();
  for (int i = 0; i < NE; ++i) e[i][3] = m.alpha_bits ? b.take<m.alpha_bits ? m.alpha_bits : 1>() : 255;
  constexpr int CB = m.colour_bits + (m.endpoint_pbits | m.shared_pbits);
  constexpr int AB = m.alpha_bits ? m.alpha_bits + m.endpoint_pbits : 8;
  if (m.endpoint_pbits) {
    for (int i = 0; i < NE; ++i) {
      const uint32_t p = b.take<1>();
      for (int c = 0; c < 3; ++c) e[i][c] = (e[i][c] << 1) | p;
      if (m.alpha_bits) e[i][3] = (e[i][3] << 1) | p;
    }
  }
  if (m.shared_pbits) {
    for (int s = 0; s < NS; ++s) {
      const uint32_t p = b.take<1>();
      for (int c = 0; c < 3; ++c) {
        e[2 * s][c] = (e[2 * s][c] << 1) | p;
        e[2 * s + 1][c] = (e[2 * s + 1][c] << 1) | p;
      }
    }
  }
  uint64_t ep[NE];
  for (int i = 0; i < NE; ++i) {
    uint32_t w[4] = {widen<CB>(e[i][0]), widen<CB>(e[i][1]), widen<CB>(e[i][2]), widen<AB>(e[i][3])};
    ep[i] = lanes(w);
  }

  // The index bits are what is left: the primary set, then for modes 4 and 5 the secondary.
  constexpr int IB = m.index_bits;
  uint64_t idx = b.lo;
  idx = insert_zero(idx, IB - 1);
  if (NS == 2) {
    idx = insert_zero(idx, kAnchor2[partition] * IB + IB - 1);
  } else if (NS == 3) {
    uint32_t a = kAnchor3a[partition], c = kAnchor3b[partition];
    if (a > c) {
      const uint32_t t = a;
      a = c;
      c = t;
    }
    idx = insert_zero(idx, a * IB + IB - 1);
    idx = insert_zero(idx, c * IB + IB - 1);
  }
  if (IB * 16 < 64) idx &= (uint64_t(1) << (IB * 16 < 64 ? IB * 16 : 0)) - 1;
  const uint32_t subsets = NS == 1 ? 0 : NS == 2 ? kPartitions2[partition] : kPartitions3[partition];

  if constexpr (m.index2_bits == 0) {
    constexpr int NP = 1 << IB;
    const uint8_t* w = weights_of(IB);
    uint32_t pal[NS][NP];
    for (int s = 0; s < NS; ++s)
      for (int k = 0; k < NP; ++k) pal[s][k] = interpolate(ep[2 * s], ep[2 * s + 1], w[k]);
    for (uint32_t y = 0; y < rows; ++y, out += pitch) {
      for (uint32_t x = 0; x < cols; ++x) {
        const uint32_t t = 4 * y + x;
        const uint32_t s = NS == 1 ? 0 : (subsets >> (2 * t)) & 3;
        put32(out + 4 * x, pal[NS == 1 ? 0 : s][(idx >> (IB * t)) & (NP - 1)]);
      }
    }
  } else {
  // Modes 4 and 5: colour and alpha from separate index sets (swapped by the selector bit),
  // then one channel exchanged with alpha by the rotation.
  constexpr int IB2 = m.index2_bits;
  // The secondary set follows the primary's 16 IB - 1 bits.
  Bits rest = b;
  rest.take<IB * 16 - 1>();
  uint64_t second = insert_zero(rest.lo, IB2 - 1);
  if (IB2 * 16 < 64) second &= (uint64_t(1) << (IB2 * 16 < 64 ? IB2 * 16 : 0)) - 1;
  const uint64_t colour_idx = selector ? second : idx;
  const uint64_t alpha_idx = selector ? idx : second;
  const int cbits = selector ? IB2 : IB;
  const int abits = selector ? IB : IB2;
  const uint8_t* cw = weights_of(cbits);
  const uint8_t* aw = weights_of(abits);
  uint32_t cpal[8], apal[8];
  const uint32_t cmask = (1u << cbits) - 1, amask = (1u << abits) - 1;
  // The channel that goes to alpha under each rotation, and the byte alpha goes to.
  const int shift = rotation == 0 ? 24 : int(rotation - 1) * 8;
  for (uint32_t k = 0; k <= cmask; ++k) {
    uint32_t v = interpolate(ep[0], ep[1], cw[k]) & 0xFFFFFFu;
    if (rotation) {
      const uint32_t moved = (v >> shift) & 255;
      v = (v & ~(255u << shift)) | (moved << 24);
    }
    cpal[k] = v;
  }
  for (uint32_t k = 0; k <= amask; ++k) apal[k] = (interpolate(ep[0], ep[1], aw[k]) >> 24) << shift;
  for (uint32_t y = 0; y < rows; ++y, out += pitch) {
    for (uint32_t x = 0; x < cols; ++x) {
      const uint32_t t = 4 * y + x;
      put32(out + 4 * x, cpal[(colour_idx >> (cbits * t)) & cmask] | apal[(alpha_idx >> (abits * t)) & amask]);
    }
  }
  }
}

void bc7_block(const uint8_t* block, uint8_t* out, size_t pitch, uint32_t rows, uint32_t cols) {
  switch (block[0] ? __builtin_ctz(block[0]) : 8) {
    case 0: bc7_mode_block<0>(block, out, pitch, rows, cols); break;
    case 1: bc7_mode_block<1>(block, out, pitch, rows, cols); break;
    case 2: bc7_mode_block<2>(block, out, pitch, rows, cols); break;
    case 3: bc7_mode_block<3>(block, out, pitch, rows, cols); break;
    case 4: bc7_mode_block<4>(block, out, pitch, rows, cols); break;
    case 5: bc7_mode_block<5>(block, out, pitch, rows, cols); break;
    case 6: bc7_mode_block<6>(block, out, pitch, rows, cols); break;
    case 7: bc7_mode_block<7>(block, out, pitch, rows, cols); break;
    default:  // a reserved mode: transparent black
      for (uint32_t y = 0; y < rows; ++y, out += pitch) std::memset(out, 0, 4 * cols);
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// BC6H

// A field of the block: `count` bits go to endpoint value `var` (endpoint x 3 + channel),
// the first of them to bit `first`, the next ones upwards (or downwards when `down`).
struct Field {
  uint8_t var, first, count, down, at;  // at: the field's first bit in the block
};

struct Bc6Mode {
  uint8_t transformed, partition_bits, endpoint_bits, delta_bits[3];
  Field fields[32];
  uint8_t field_count;
  uint8_t end;  // the first bit after the fields: the partition, or the indices
};

// Parses a field list such as "r0[9:0],g2[4],b0[10:15]" (each v[a:b] takes a - b + 1 bits,
// the first to bit b; a reversed range takes them downwards from b).
constexpr Bc6Mode bc6_mode(uint8_t transformed, uint8_t pb, uint8_t epb, uint8_t dr, uint8_t dg, uint8_t db,
                           const char* s) {
  Bc6Mode m{transformed, pb, epb, {dr, dg, db}, {}, 0, 0};
  // Modes of two-subset blocks with ten-bit end points (the first two) have two mode bits.
  int at = pb && epb == 10 ? 2 : pb && epb == 7 ? 2 : 5;
  int i = 0;
  while (s[i]) {
    if (s[i] == ',' || s[i] == ' ') {
      ++i;
      continue;
    }
    const int channel = s[i] == 'r' ? 0 : s[i] == 'g' ? 1 : 2;
    const int endpoint = s[i + 1] - '0';
    i += 3;  // past "r0["
    int a = 0;
    while (s[i] >= '0' && s[i] <= '9') a = a * 10 + (s[i++] - '0');
    int b = a;
    if (s[i] == ':') {
      ++i;
      b = 0;
      while (s[i] >= '0' && s[i] <= '9') b = b * 10 + (s[i++] - '0');
    }
    ++i;  // past ']'
    Field f{uint8_t(endpoint * 3 + channel), uint8_t(b), uint8_t(a >= b ? a - b + 1 : b - a + 1), uint8_t(a < b),
            uint8_t(at)};
    at += f.count;
    m.fields[m.field_count++] = f;
  }
  m.end = uint8_t(at);
  return m;
}

// The fourteen modes, by their position in this table; the mode bits (two, or five) are not
// among the fields.
constexpr Bc6Mode kBc6Modes[14] = {
    bc6_mode(1, 5, 10, 5, 5, 5,
             "g2[4],b2[4],b3[4],r0[9:0],g0[9:0],b0[9:0],r1[4:0],g3[4],g2[3:0],"
             "g1[4:0],b3[0],g3[3:0],b1[4:0],b3[1],b2[3:0],r2[4:0],b3[2],r3[4:0],b3[3]"),
    bc6_mode(1, 5, 7, 6, 6, 6,
             "g2[5],g3[4],g3[5],r0[6:0],b3[0],b3[1],b2[4],g0[6:0],b2[5],b3[2],"
             "g2[4],b0[6:0],b3[3],b3[5],b3[4],r1[5:0],g2[3:0],g1[5:0],g3[3:0],b1[5:0],"
             "b2[3:0],r2[5:0],r3[5:0]"),
    bc6_mode(1, 5, 11, 5, 4, 4,
             "r0[9:0],g0[9:0],b0[9:0],r1[4:0],r0[10],g2[3:0],g1[3:0],g0[10],"
             "b3[0],g3[3:0],b1[3:0],b0[10],b3[1],b2[3:0],r2[4:0],b3[2],r3[4:0],b3[3]"),
    bc6_mode(1, 5, 11, 4, 5, 4,
             "r0[9:0],g0[9:0],b0[9:0],r1[3:0],r0[10],g3[4],g2[3:0],g1[4:0],"
             "g0[10],g3[3:0],b1[3:0],b0[10],b3[1],b2[3:0],r2[3:0],b3[0],b3[2],r3[3:0],"
             "g2[4],b3[3]"),
    bc6_mode(1, 5, 11, 4, 4, 5,
             "r0[9:0],g0[9:0],b0[9:0],r1[3:0],r0[10],b2[4],g2[3:0],g1[3:0],"
             "g0[10],b3[0],g3[3:0],b1[4:0],b0[10],b2[3:0],r2[3:0],b3[1],b3[2],r3[3:0],"
             "b3[4],b3[3]"),
    bc6_mode(1, 5, 9, 5, 5, 5,
             "r0[8:0],b2[4],g0[8:0],g2[4],b0[8:0],b3[4],r1[4:0],g3[4],g2[3:0],"
             "g1[4:0],b3[0],g3[3:0],b1[4:0],b3[1],b2[3:0],r2[4:0],b3[2],r3[4:0],b3[3]"),
    bc6_mode(1, 5, 8, 6, 5, 5,
             "r0[7:0],g3[4],b2[4],g0[7:0],b3[2],g2[4],b0[7:0],b3[3],b3[4],"
             "r1[5:0],g2[3:0],g1[4:0],b3[0],g3[3:0],b1[4:0],b3[1],b2[3:0],r2[5:0],"
             "r3[5:0]"),
    bc6_mode(1, 5, 8, 5, 6, 5,
             "r0[7:0],b3[0],b2[4],g0[7:0],g2[5],g2[4],b0[7:0],g3[5],b3[4],"
             "r1[4:0],g3[4],g2[3:0],g1[5:0],g3[3:0],b1[4:0],b3[1],b2[3:0],r2[4:0],"
             "b3[2],r3[4:0],b3[3]"),
    bc6_mode(1, 5, 8, 5, 5, 6,
             "r0[7:0],b3[1],b2[4],g0[7:0],b2[5],g2[4],b0[7:0],b3[5],b3[4],"
             "r1[4:0],g3[4],g2[3:0],g1[4:0],b3[0],g3[3:0],b1[5:0],b2[3:0],r2[4:0],"
             "b3[2],r3[4:0],b3[3]"),
    bc6_mode(0, 5, 6, 6, 6, 6,
             "r0[5:0],g3[4],b3[0],b3[1],b2[4],g0[5:0],g2[5],b2[5],b3[2],"
             "g2[4],b0[5:0],g3[5],b3[3],b3[5],b3[4],r1[5:0],g2[3:0],g1[5:0],g3[3:0],"
             "b1[5:0],b2[3:0],r2[5:0],r3[5:0]"),
    bc6_mode(0, 0, 10, 10, 10, 10, "r0[9:0],g0[9:0],b0[9:0],r1[9:0],g1[9:0],b1[9:0]"),
    bc6_mode(1, 0, 11, 9, 9, 9, "r0[9:0],g0[9:0],b0[9:0],r1[8:0],r0[10],g1[8:0],g0[10],b1[8:0],b0[10]"),
    bc6_mode(1, 0, 12, 8, 8, 8, "r0[9:0],g0[9:0],b0[9:0],r1[7:0],r0[10:11],g1[7:0],g0[10:11],b1[7:0],b0[10:11]"),
    bc6_mode(1, 0, 16, 4, 4, 4, "r0[9:0],g0[9:0],b0[9:0],r1[3:0],r0[10:15],g1[3:0],g0[10:15],b1[3:0],b0[10:15]"),
};

// The five mode bits to a position in kBc6Modes (-1: reserved); values whose low two bits are
// 0 or 1 are modes 0 and 1, of two bits.
constexpr int8_t kBc6ModeOf[32] = {0, 1, 2,  10, 0, 1, 3,  11, 0, 1, 4,  12, 0, 1, 5,  13,
                                   0, 1, 6,  -1, 0, 1, 7,  -1, 0, 1, 8,  -1, 0, 1, 9,  -1};

inline int sign_extend(int v, int bits) { return int(uint32_t(v) << (32 - bits)) >> (32 - bits); }

inline int unquantize(int x, int bits, bool is_signed) {
  if (!is_signed) {
    if (bits >= 15) return x;
    if (x == 0) return 0;
    if (x == (1 << bits) - 1) return 0xFFFF;
    return ((x << 15) + 0x4000) >> (bits - 1);
  }
  if (bits >= 16) return x;
  const bool negative = x < 0;
  if (negative) x = -x;
  int q;
  if (x == 0) q = 0;
  else if (x >= (1 << (bits - 1)) - 1) q = 0x7FFF;
  else q = ((x << 15) + 0x4000) >> (bits - 1);
  return negative ? -q : q;
}


// One mode's block: texels of three half floats, rows `pitch` bytes apart. The mode bits have
// been read.
// n bits from bit `at` of the block; with constant arguments, a shift and a mask.
inline uint32_t bits_at(uint64_t lo, uint64_t hi, unsigned at, unsigned n) {
  const uint64_t v = at >= 64 ? hi >> (at & 63) : (lo >> at) | ((hi << 1) << (63 - at));
  return uint32_t(v & ((uint64_t(1) << n) - 1));
}

// The palettes of a block's subsets as entries of three halves in the low 48 bits of each.
// e0 + ((e1 - e0) w + 32) / 64 is the definition's ((64 - w) e0 + w e1 + 32) / 64, rounded
// down alike.
#if !defined(__SSE2__)
// The interpolated value's last step: x 31 / 64, or x 31 / 32 of the magnitude with the sign
// bit put back.
inline uint16_t finish(int x, bool is_signed) {
  if (!is_signed) return uint16_t((x * 31) >> 6);
  const int a = x < 0 ? -x : x;
  return uint16_t(((a * 31) >> 5) | (x < 0 ? 0x8000 : 0));
}

template <int NS, int NP, bool Signed>
inline void bc6_palettes(const int e[12], uint64_t* pal) {
  const uint8_t* w = weights_of(NP == 8 ? 3 : 4);
  for (int s = 0; s < NS; ++s)
    for (int k = 0; k < NP; ++k) {
      uint64_t v = 0;
      for (int c = 0; c < 3; ++c) {
        const int base = e[6 * s + c], d = e[6 * s + 3 + c] - base;
        v |= uint64_t(finish(base + ((d * w[k] + 32) >> 6), Signed)) << (16 * c);
      }
      pal[s * NP + k] = v;
    }
}

#else
// Four entries at a time. The products and sums are below 2^23, so single floats
// hold them exactly, and dividing by 64 or 32 is exact too: only the rounding down is work.
inline __m128i floor_epi32(__m128 v) {
  const __m128i t = _mm_cvttps_epi32(v);
  // Truncation rounds negative values up: one less where it did.
  return _mm_add_epi32(t, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(t), v)));
}

template <bool Signed>
inline __m128i bc6_lerp4(float e0, float e1, __m128 w) {
  const __m128 t = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_set1_ps(64.0f), w), _mm_set1_ps(e0)),
                                         _mm_mul_ps(w, _mm_set1_ps(e1))),
                              _mm_set1_ps(32.0f));
  const __m128 x = _mm_mul_ps(t, _mm_set1_ps(1.0f / 64));
  if (!Signed) {
    const __m128i xi = _mm_cvttps_epi32(x);
    return _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(xi), _mm_set1_ps(31.0f / 64)));
  }
  const __m128i xi = floor_epi32(x);
  const __m128i negative = _mm_cmplt_epi32(xi, _mm_setzero_si128());
  const __m128i a = _mm_sub_epi32(_mm_xor_si128(xi, negative), negative);
  const __m128i v = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(a), _mm_set1_ps(31.0f / 32)));
  return _mm_or_si128(v, _mm_and_si128(negative, _mm_set1_epi32(0x8000)));
}

// Four 32-bit lanes of 16-bit values to the low four 16-bit lanes.
inline __m128i narrow(__m128i v) { return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(v, 16), 16), _mm_setzero_si128()); }

template <int NS, int NP, bool Signed>
inline void bc6_palettes(const int e[12], uint64_t* pal) {
  const uint8_t* wt = weights_of(NP == 8 ? 3 : 4);
  for (int s = 0; s < NS; ++s) {
    const int* e0 = e + 6 * s;
    for (int k = 0; k < NP; k += 4) {
      const __m128 w = _mm_setr_ps(wt[k], wt[k + 1], wt[k + 2], wt[k + 3]);
      const __m128i r = narrow(bc6_lerp4<Signed>(float(e0[0]), float(e0[3]), w));
      const __m128i g = narrow(bc6_lerp4<Signed>(float(e0[1]), float(e0[4]), w));
      const __m128i b = narrow(bc6_lerp4<Signed>(float(e0[2]), float(e0[5]), w));
      const __m128i rg = _mm_unpacklo_epi16(r, g);
      const __m128i b0 = _mm_unpacklo_epi16(b, _mm_setzero_si128());
      _mm_store_si128(reinterpret_cast<__m128i*>(pal + s * NP + k), _mm_unpacklo_epi32(rg, b0));
      _mm_store_si128(reinterpret_cast<__m128i*>(pal + s * NP + k + 2), _mm_unpackhi_epi32(rg, b0));
    }
  }
}
#endif

// A block's texels from its palettes, three halves each.
template <bool Two, int IB>
inline void bc6_texels(const uint64_t* pal, uint32_t subsets, uint64_t idx, uint8_t* out, size_t pitch, uint32_t rows,
                       uint32_t cols) {
  constexpr int np = 1 << IB;
  for (uint32_t y = 0; y < rows; ++y, out += pitch) {
    for (uint32_t x = 0; x < cols; ++x) {
      const uint32_t t = 4 * y + x;
      const uint64_t v = pal[(Two ? ((subsets >> (2 * t)) & 1) * np : 0) + ((idx >> (IB * t)) & uint32_t(np - 1))];
      uint8_t* p = out + 6 * x;
      // Eight bytes where the next texel of the row overwrites the last two.
      if (x + 1 < cols) {
        std::memcpy(p, &v, 8);
      } else {
        std::memcpy(p, &v, 4);
        std::memcpy(p + 4, reinterpret_cast<const uint8_t*>(&v) + 4, 2);
      }
    }
  }
}

// The end points of mode MI, each field from its own place (so that no field waits for the
// one before it) with constant shifts.
template <int MI>
inline void bc6_fields(uint64_t lo, uint64_t hi, int e[12]) {
  constexpr Bc6Mode m = kBc6Modes[MI];
#pragma GCC unroll 32
  for (int f = 0; f < m.field_count; ++f) {
    const Field fd = m.fields[f];
    const uint32_t v = bits_at(lo, hi, fd.at, fd.count);
    if (!fd.down) {
      e[fd.var] |= int(v << fd.first);
    } else {
      for (int k = 0; k < fd.count; ++k) e[fd.var] |= int(((v >> k) & 1) << (fd.first - k));
    }
  }
}

// The rest of a block, one code for all modes of a kind (one subset or two): fourteen copies
// would not stay in the instruction cache together when the modes change from block to block.
template <bool Two, bool Signed>
__attribute__((noinline)) void bc6_rest(const Bc6Mode& m, int e[12], uint64_t lo, uint64_t hi, uint8_t* out,
                                        size_t pitch, uint32_t rows, uint32_t cols) {
  constexpr bool two = Two;
  const uint32_t partition = two ? bits_at(lo, hi, m.end, 5) : 0;
  constexpr int ne = two ? 4 : 2;
  const int epb = m.endpoint_bits;
  for (int c = 0; c < 3; ++c) {
    if (Signed) e[c] = sign_extend(e[c], epb);
    for (int i = 1; i < ne; ++i) {
      int& v = e[3 * i + c];
      if (m.transformed) {
        v = sign_extend(v, m.delta_bits[c]);
        v = (e[c] + v) & ((1 << epb) - 1);
        if (Signed) v = sign_extend(v, epb);
      } else if (Signed) {
        v = sign_extend(v, epb);
      }
    }
  }
  for (int i = 0; i < 3 * ne; ++i) e[i] = unquantize(e[i], epb, Signed);

  constexpr int ib = two ? 3 : 4;
  constexpr int np = 1 << ib;
  // The indices fill the block's last 16 ib - 1 or 16 ib - 2 bits.
  uint64_t idx = two ? hi >> 18 : hi >> 1;
  idx = insert_zero(idx, ib - 1);
  if (two) idx = insert_zero(idx, kAnchor2[partition] * ib + ib - 1);
  constexpr int ns = two ? 2 : 1;
  alignas(16) uint64_t pal[ns * np];
  bc6_palettes<ns, np, Signed>(e, pal);
  const uint32_t subsets = two ? kPartitions2[partition] : 0;
  if (rows == 4 && cols == 4) bc6_texels<two, ib>(pal, subsets, idx, out, pitch, 4, 4);
  else bc6_texels<two, ib>(pal, subsets, idx, out, pitch, rows, cols);
}

template <int MI, bool Signed>
void bc6_mode(const uint8_t* block, uint8_t* out, size_t pitch, uint32_t rows, uint32_t cols) {
  const uint64_t lo = u64le(block), hi = u64le(block + 8);
  int e[12] = {};
  bc6_fields<MI>(lo, hi, e);
  bc6_rest<kBc6Modes[MI].partition_bits != 0, Signed>(kBc6Modes[MI], e, lo, hi, out, pitch, rows, cols);
}

template <bool Signed>
void bc6_block(const uint8_t* block, uint8_t* out, size_t pitch, uint32_t rows, uint32_t cols) {
  const int mi = (block[0] & 3) < 2 ? block[0] & 1 : kBc6ModeOf[block[0] & 31];
  switch (mi) {
    case 0: bc6_mode<0, Signed>(block, out, pitch, rows, cols); break;
    case 1: bc6_mode<1, Signed>(block, out, pitch, rows, cols); break;
    case 2: bc6_mode<2, Signed>(block, out, pitch, rows, cols); break;
    case 3: bc6_mode<3, Signed>(block, out, pitch, rows, cols); break;
    case 4: bc6_mode<4, Signed>(block, out, pitch, rows, cols); break;
    case 5: bc6_mode<5, Signed>(block, out, pitch, rows, cols); break;
    case 6: bc6_mode<6, Signed>(block, out, pitch, rows, cols); break;
    case 7: bc6_mode<7, Signed>(block, out, pitch, rows, cols); break;
    case 8: bc6_mode<8, Signed>(block, out, pitch, rows, cols); break;
    case 9: bc6_mode<9, Signed>(block, out, pitch, rows, cols); break;
    case 10: bc6_mode<10, Signed>(block, out, pitch, rows, cols); break;
    case 11: bc6_mode<11, Signed>(block, out, pitch, rows, cols); break;
    case 12: bc6_mode<12, Signed>(block, out, pitch, rows, cols); break;
    case 13: bc6_mode<13, Signed>(block, out, pitch, rows, cols); break;
    default:  // a reserved mode: black
      for (uint32_t y = 0; y < rows; ++y, out += pitch) std::memset(out, 0, 6 * cols);
      break;
  }
}

// ---------------------------------------------------------------------------------------------

using BlockFn = BcBlockFn;

void bc4u_fn(const uint8_t* b, uint8_t* o, size_t p, uint32_t r, uint32_t c) { channel_block<false>(b, o, p, 1, r, c); }
void bc4s_fn(const uint8_t* b, uint8_t* o, size_t p, uint32_t r, uint32_t c) { channel_block<true>(b, o, p, 1, r, c); }
void bc5u_fn(const uint8_t* b, uint8_t* o, size_t p, uint32_t r, uint32_t c) {
  channel_block<false>(b, o, p, 2, r, c);
  channel_block<false>(b + 8, o + 1, p, 2, r, c);
}
void bc5s_fn(const uint8_t* b, uint8_t* o, size_t p, uint32_t r, uint32_t c) {
  channel_block<true>(b, o, p, 2, r, c);
  channel_block<true>(b + 8, o + 1, p, 2, r, c);
}

BlockFn block_fn(BcKind kind, bool classic) {
  switch (kind) {
    case BcKind::bc1: return classic ? dxt_block<0, true> : dxt_block<0, false>;
    case BcKind::bc2: return classic ? dxt_block<1, true> : dxt_block<1, false>;
    case BcKind::bc3: return classic ? dxt_block<2, true> : dxt_block<2, false>;
    case BcKind::bc4: return bc4u_fn;
    case BcKind::bc4s: return bc4s_fn;
    case BcKind::bc5: return bc5u_fn;
    case BcKind::bc5s: return bc5s_fn;
    case BcKind::bc6h: return bc6_block<false>;
    case BcKind::bc6hs: return bc6_block<true>;
    case BcKind::bc7: return bc7_block;
  }
  return bc7_block;
}

template <BlockFn Fn>
void decode_level(size_t block_bytes, size_t texel, const uint8_t* src, uint32_t w, uint32_t h, uint8_t* dst,
                  size_t pitch) {
  for (uint32_t y = 0; y < h; y += 4) {
    const uint32_t rows = h - y < 4 ? h - y : 4;
    uint8_t* out = dst + size_t(y) * pitch;
    uint32_t x = 0;
    // Whole blocks with constant bounds, so that the texel loops unroll.
    if (rows == 4)
      for (; x + 4 <= w; x += 4, out += 4 * texel, src += block_bytes) Fn(src, out, pitch, 4, 4);
    for (; x < w; x += 4, out += 4 * texel, src += block_bytes) {
      const uint32_t cols = w - x < 4 ? w - x : 4;
      Fn(src, out, pitch, rows, cols);
    }
  }
}

}  // namespace

size_t bc_block_bytes(BcKind kind) {
  return kind == BcKind::bc1 || kind == BcKind::bc4 || kind == BcKind::bc4s ? 8 : 16;
}

size_t bc_texel_bytes(BcKind kind) {
  switch (kind) {
    case BcKind::bc4:
    case BcKind::bc4s: return 1;
    case BcKind::bc5:
    case BcKind::bc5s: return 2;
    case BcKind::bc6h:
    case BcKind::bc6hs: return 6;
    default: return 4;
  }
}

BcBlockFn bc_scalar_block(BcKind kind) { return block_fn(kind, false); }

void bc_decode_level(BcKind kind, const uint8_t* blocks, uint32_t w, uint32_t h, uint8_t* out, size_t pitch) {
  // The vector path in use, when it has decoders of this kind.
  const BcVectorPath* const vector = bc_vector_path();
  if (vector && kind == BcKind::bc4 && vector->bc4) return vector->bc4(blocks, w, h, out, pitch);
  if (vector && kind == BcKind::bc5 && vector->bc5) return vector->bc5(blocks, w, h, out, pitch);
  // Each kind's own loop, so that the block decoder inlines into it.
  const size_t bb = bc_block_bytes(kind), tb = bc_texel_bytes(kind);
  switch (kind) {
    case BcKind::bc1: decode_level<dxt_block<0, false>>(bb, tb, blocks, w, h, out, pitch); break;
    case BcKind::bc2: decode_level<dxt_block<1, false>>(bb, tb, blocks, w, h, out, pitch); break;
    case BcKind::bc3: decode_level<dxt_block<2, false>>(bb, tb, blocks, w, h, out, pitch); break;
    case BcKind::bc4: decode_level<bc4u_fn>(bb, tb, blocks, w, h, out, pitch); break;
    case BcKind::bc4s: decode_level<bc4s_fn>(bb, tb, blocks, w, h, out, pitch); break;
    case BcKind::bc5: decode_level<bc5u_fn>(bb, tb, blocks, w, h, out, pitch); break;
    case BcKind::bc5s: decode_level<bc5s_fn>(bb, tb, blocks, w, h, out, pitch); break;
    case BcKind::bc6h: decode_level<bc6_block<false>>(bb, tb, blocks, w, h, out, pitch); break;
    case BcKind::bc6hs: decode_level<bc6_block<true>>(bb, tb, blocks, w, h, out, pitch); break;
    case BcKind::bc7: decode_level<bc7_block>(bb, tb, blocks, w, h, out, pitch); break;
  }
}

void bc_decode_level_classic(BcKind kind, const uint8_t* blocks, uint32_t w, uint32_t h, uint8_t* out, size_t pitch) {
  const size_t bb = bc_block_bytes(kind), tb = bc_texel_bytes(kind);
  switch (kind) {
    case BcKind::bc1: decode_level<dxt_block<0, true>>(bb, tb, blocks, w, h, out, pitch); break;
    case BcKind::bc2: decode_level<dxt_block<1, true>>(bb, tb, blocks, w, h, out, pitch); break;
    case BcKind::bc3: decode_level<dxt_block<2, true>>(bb, tb, blocks, w, h, out, pitch); break;
    default: bc_decode_level(kind, blocks, w, h, out, pitch); break;
  }
}

void bc_decode_block(BcKind kind, const uint8_t* block, uint8_t* out, size_t pitch) {
  block_fn(kind, false)(block, out, pitch, 4, 4);
}

uint8_t snorm8_to_unorm8(int8_t s) {
  const int v = s < -127 ? -127 : s;
  // round(127.5 + v x 127.5 / 127) = floor(128 + 255 v / 254)
  const int n = 255 * v;
  const int q = n >= 0 ? n / 254 : -((-n + 253) / 254);
  return uint8_t(128 + q);
}

float half_to_float(uint16_t h) {
  const uint32_t sign = uint32_t(h >> 15) << 31;
  const uint32_t exp = (h >> 10) & 31, man = h & 1023;
  uint32_t bits;
  if (exp == 0) {
    if (man == 0) {
      bits = sign;
    } else {
      const float v = std::ldexp(float(man), -24);
      std::memcpy(&bits, &v, 4);
      bits |= sign;
    }
  } else if (exp == 31) {
    bits = sign | 0x7F800000u | (man << 13);
  } else {
    bits = sign | ((exp + 112) << 23) | (man << 13);
  }
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

uint16_t float_to_half(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  const uint16_t sign = uint16_t((bits >> 16) & 0x8000);
  const uint32_t exp = (bits >> 23) & 255;
  uint32_t man = bits & 0x7FFFFF;
  if (exp == 255) return uint16_t(sign | 0x7C00 | (man ? 0x200 : 0));
  const int e = int(exp) - 127 + 15;
  if (e >= 31) return uint16_t(sign | 0x7C00);
  if (e <= 0) {
    if (e < -10) return sign;
    man |= 0x800000;
    const int shift = 14 - e;
    uint32_t half = man >> shift;
    const uint32_t rest = man & ((1u << shift) - 1), mid = 1u << (shift - 1);
    if (rest > mid || (rest == mid && (half & 1))) ++half;
    return uint16_t(sign | half);
  }
  uint32_t half = (uint32_t(e) << 10) | (man >> 13);
  const uint32_t rest = man & 0x1FFF;
  if (rest > 0x1000 || (rest == 0x1000 && (half & 1))) ++half;
  return uint16_t(sign | half);
}

uint8_t half_to_unorm8(uint16_t h) {
  const float f = half_to_float(h);
  if (!(f > 0.0f)) return 0;  // also NaN
  if (f >= 1.0f) return 255;
  return uint8_t(f * 255.0f + 0.5f);
}

}  // namespace image_detail
