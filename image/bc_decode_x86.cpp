// The x86 vector path of the BC4 and BC5 decoders: a block's eight-value palette built in 16-bit
// lanes, its 3-bit indices spread to bytes, and all 16 texels looked up by one byte shuffle.
// Functions carry their instruction set as a CPU_TARGET attribute, so that one build runs on
// every x86-64 CPU, and the path table of core/cpu_paths.h picks what may be called. Elsewhere this file builds no path.
#include "image/bc_decode_paths.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))

#include <immintrin.h>

#include <cstring>

#include "core/cpu_paths.h"

#define BC_SSSE3 CPU_TARGET("ssse3")
#define BC_SSSE3_INLINE CPU_TARGET("ssse3") __attribute__((always_inline)) inline

namespace image_detail {
namespace {

inline uint64_t u64le(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Eight 3-bit indices (24 bits) to one a byte.
inline uint64_t spread3(uint64_t v) {
  v = (v | (v << 20)) & 0x00000FFF00000FFFull;
  v = (v | (v << 10)) & 0x003F003F003F003Full;
  return (v | (v << 5)) & 0x0707070707070707ull;
}

// The 16 values of a channel block (BC4, or one half of BC5), texel 0 in the lowest byte.
BC_SSSE3_INLINE __m128i channel16(const uint8_t* block) {
  const uint64_t bits = u64le(block);
  const int a0 = block[0], a1 = block[1];
  // ((7 - i) a0 + i a1 + 3) / 7 or ((5 - i) a0 + i a1 + 2) / 5 in the order of the codes (0 and 1
  // are the end points), the divisions as multiplications that round the same for every input.
  __m128i w0, w1, bias, scale, top;
  if (a0 > a1) {
    w0 = _mm_setr_epi16(7, 0, 6, 5, 4, 3, 2, 1);
    w1 = _mm_setr_epi16(0, 7, 1, 2, 3, 4, 5, 6);
    bias = _mm_set1_epi16(3);
    scale = _mm_set1_epi16(9363);
    top = _mm_setzero_si128();
  } else {
    w0 = _mm_setr_epi16(5, 0, 4, 3, 2, 1, 0, 0);
    w1 = _mm_setr_epi16(0, 5, 1, 2, 3, 4, 0, 0);
    bias = _mm_setr_epi16(2, 2, 2, 2, 2, 2, 0, 0);
    scale = _mm_set1_epi16(13108);
    top = _mm_setr_epi16(0, 0, 0, 0, 0, 0, 0, 255);
  }
  const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(w0, _mm_set1_epi16(short(a0))),
                                                  _mm_mullo_epi16(w1, _mm_set1_epi16(short(a1)))),
                                    bias);
  const __m128i pal16 = _mm_or_si128(_mm_mulhi_epu16(sum, scale), top);
  const __m128i pal = _mm_packus_epi16(pal16, pal16);
  const uint64_t codes = bits >> 16;
  const __m128i idx = _mm_set_epi64x(int64_t(spread3(codes >> 24)), int64_t(spread3(codes & 0xFFFFFF)));
  return _mm_shuffle_epi8(pal, idx);
}

BC_SSSE3_INLINE void store32(uint8_t* p, __m128i v) {
  const int x = _mm_cvtsi128_si32(v);
  std::memcpy(p, &x, 4);
}

BC_SSSE3 void bc4_level(const uint8_t* src, uint32_t w, uint32_t h, uint8_t* dst, size_t pitch) {
  const BcBlockFn edge = bc_scalar_block(BcKind::bc4);
  for (uint32_t y = 0; y < h; y += 4) {
    const uint32_t rows = h - y < 4 ? h - y : 4;
    uint8_t* out = dst + size_t(y) * pitch;
    uint32_t x = 0;
    if (rows == 4) {
      for (; x + 4 <= w; x += 4, out += 4, src += 8) {
        const __m128i v = channel16(src);
        store32(out, v);
        store32(out + pitch, _mm_srli_si128(v, 4));
        store32(out + 2 * pitch, _mm_srli_si128(v, 8));
        store32(out + 3 * pitch, _mm_srli_si128(v, 12));
      }
    }
    for (; x < w; x += 4, out += 4, src += 8) edge(src, out, pitch, rows, w - x < 4 ? w - x : 4);
  }
}

BC_SSSE3 void bc5_level(const uint8_t* src, uint32_t w, uint32_t h, uint8_t* dst, size_t pitch) {
  const BcBlockFn edge = bc_scalar_block(BcKind::bc5);
  for (uint32_t y = 0; y < h; y += 4) {
    const uint32_t rows = h - y < 4 ? h - y : 4;
    uint8_t* out = dst + size_t(y) * pitch;
    uint32_t x = 0;
    if (rows == 4) {
      for (; x + 4 <= w; x += 4, out += 8, src += 16) {
        const __m128i r = channel16(src), g = channel16(src + 8);
        const __m128i rows01 = _mm_unpacklo_epi8(r, g), rows23 = _mm_unpackhi_epi8(r, g);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), rows01);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + pitch), _mm_srli_si128(rows01, 8));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * pitch), rows23);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 3 * pitch), _mm_srli_si128(rows23, 8));
      }
    }
    for (; x < w; x += 4, out += 8, src += 16) edge(src, out, pitch, rows, w - x < 4 ? w - x : 4);
  }
}

const BcVectorPath kSsse3 = {bc4_level, bc5_level};

}  // namespace

// The SSSE3 level decoders serve the SSSE3 path and every path above it.
const PathTable<const BcVectorPath*> kBcPaths = {{nullptr, nullptr, &kSsse3}};

const BcVectorPath* bc_vector_path() { return kBcPaths.in_use(); }

}  // namespace image_detail

#else

namespace image_detail {
const BcVectorPath* bc_vector_path() { return nullptr; }
}  // namespace image_detail

#endif
