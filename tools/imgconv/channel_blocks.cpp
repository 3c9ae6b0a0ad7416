// BC4 and BC5 blocks: each channel of a 4 x 4 block as two 8-bit endpoints and sixteen 3-bit
// indices into the values between them. Both of the format's modes are tried (eight values from
// a0 > a1; six values plus 0 and 255 from a0 <= a1), each from the channel's extremes and then
// refined by least squares on the indices it chose, and the block that decodes closest to the
// texels is kept. Errors are judged on the values a decoder gives (rounded to the nearest, as
// the image library's decoder and Direct3D round them), so a block of one or two values comes
// back exactly.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "tools/imgconv/imgconv.h"

namespace {

void palette(uint32_t a0, uint32_t a1, int pal[8]) {
  pal[0] = int(a0);
  pal[1] = int(a1);
  if (a0 > a1) {
    for (uint32_t i = 1; i < 7; ++i) pal[i + 1] = int(((7 - i) * a0 + i * a1 + 3) / 7);
  } else {
    for (uint32_t i = 1; i < 5; ++i) pal[i + 1] = int(((5 - i) * a0 + i * a1 + 2) / 5);
    pal[6] = 0;
    pal[7] = 255;
  }
}

// The nearest palette entry for each texel, and the summed squared error.
uint32_t choose_indices(const uint8_t v[16], uint32_t a0, uint32_t a1, uint8_t indices[16]) {
  int pal[8];
  palette(a0, a1, pal);
  uint32_t error = 0;
  for (int t = 0; t < 16; ++t) {
    int best = 0, bestError = 1 << 30;
    for (int i = 0; i < 8; ++i) {
      const int d = (int(v[t]) - pal[i]) * (int(v[t]) - pal[i]);
      if (d < bestError) bestError = d, best = i;
    }
    indices[t] = uint8_t(best);
    error += uint32_t(bestError);
  }
  return error;
}

// The position of each index between the endpoints (0 at a0, 1 at a1); -1 for the fixed 0 and
// 255 of the six-value mode.
double weight(bool eight, int index) {
  if (index == 0) return 0;
  if (index == 1) return 1;
  if (eight) return (index - 1) / 7.0;
  return index < 6 ? (index - 1) / 5.0 : -1;
}

// The endpoints that fit the chosen indices best in the least-squares sense, or false when the
// indices leave them undetermined.
bool refit(const uint8_t v[16], const uint8_t indices[16], bool eight, uint32_t* a0, uint32_t* a1) {
  double aa = 0, ab = 0, bb = 0, av = 0, bv = 0;
  for (int t = 0; t < 16; ++t) {
    const double w = weight(eight, indices[t]);
    if (w < 0) continue;
    const double a = 1 - w, b = w;
    aa += a * a, ab += a * b, bb += b * b, av += a * v[t], bv += b * v[t];
  }
  const double det = aa * bb - ab * ab;
  if (det < 1e-9) return false;
  const double e0 = (av * bb - bv * ab) / det, e1 = (bv * aa - av * ab) / det;
  *a0 = uint32_t(std::clamp(e0 + 0.5, 0.0, 255.0));
  *a1 = uint32_t(std::clamp(e1 + 0.5, 0.0, 255.0));
  return true;
}

struct Candidate {
  uint32_t a0, a1, error;
  uint8_t indices[16];
};

// Endpoints of one mode ordered as the mode asks (a0 > a1 for eight values, a0 <= a1 for six),
// scored.
void consider(const uint8_t v[16], uint32_t lo, uint32_t hi, bool eight, Candidate* best) {
  if (eight && lo == hi) return;
  Candidate c;
  c.a0 = eight ? std::max(lo, hi) : std::min(lo, hi);
  c.a1 = eight ? std::min(lo, hi) : std::max(lo, hi);
  c.error = choose_indices(v, c.a0, c.a1, c.indices);
  if (c.error < best->error) *best = c;
}

void encode_channel(const uint8_t v[16], uint8_t block[8]) {
  uint32_t lo = 255, hi = 0, innerLo = 255, innerHi = 0;
  for (int t = 0; t < 16; ++t) {
    lo = std::min<uint32_t>(lo, v[t]), hi = std::max<uint32_t>(hi, v[t]);
    if (v[t] != 0 && v[t] != 255)
      innerLo = std::min<uint32_t>(innerLo, v[t]), innerHi = std::max<uint32_t>(innerHi, v[t]);
  }
  if (innerLo > innerHi) innerLo = innerHi = lo;
  Candidate best;
  best.error = UINT32_MAX;
  consider(v, lo, hi, false, &best);  // one value, or the extremes six apart
  consider(v, lo, hi, true, &best);
  consider(v, innerLo, innerHi, false, &best);
  // Least squares on what each mode chose, twice: each fit moves the endpoints to the texels
  // the indices gave them.
  for (int mode = 0; mode < 2 && best.error > 0; ++mode) {
    const bool eight = mode == 0;
    Candidate c;
    c.error = UINT32_MAX;
    consider(v, eight ? lo : innerLo, eight ? hi : innerHi, eight, &c);
    for (int round = 0; round < 2 && c.error != UINT32_MAX; ++round) {
      uint32_t a0, a1;
      if (!refit(v, c.indices, eight, &a0, &a1)) break;
      Candidate r = c;
      r.error = UINT32_MAX;
      consider(v, a0, a1, eight, &r);
      if (r.error >= c.error) break;
      c = r;
    }
    if (c.error < best.error) best = c;
  }
  block[0] = uint8_t(best.a0);
  block[1] = uint8_t(best.a1);
  uint64_t bits = 0;
  for (int t = 0; t < 16; ++t) bits |= uint64_t(best.indices[t]) << (3 * t);
  for (int i = 0; i < 6; ++i) block[2 + i] = uint8_t(bits >> (8 * i));
}

}  // namespace

void encode_bc4_block(uint8_t block[8], const uint8_t rgba[64]) {
  uint8_t v[16];
  for (int t = 0; t < 16; ++t) v[t] = rgba[4 * t];
  encode_channel(v, block);
}

void encode_bc5_block(uint8_t block[16], const uint8_t rgba[64]) {
  uint8_t r[16], g[16];
  for (int t = 0; t < 16; ++t) r[t] = rgba[4 * t], g[t] = rgba[4 * t + 1];
  encode_channel(r, block);
  encode_channel(g, block + 8);
}
