// The demo's bilinear resampling (fixed-point, 8-bit fractions) and the separable filters of
// resample_filtered (floating-point weights, byte rounding between the passes).
#include "texture/resample.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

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

// The filters of resample_filtered, as functions of the distance in source texels (unscaled)
// and how far each reaches.
double box(double x) { return x > -0.5 && x <= 0.5 ? 1.0 : 0.0; }
double triangle(double x) {
  x = std::fabs(x);
  return x < 1.0 ? 1.0 - x : 0.0;
}
double sinc(double x) {
  if (x == 0.0) return 1.0;
  x *= M_PI;
  return std::sin(x) / x;
}
double lanczos(double x) { return x > -3.0 && x < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0; }

struct Filter {
  double (*weight)(double);
  double reach;
};

// The taps of one axis: for each new texel, the first source texel and the weights of the run
// that starts there (all runs padded to one length).
struct AxisTaps {
  std::vector<uint32_t> first;
  std::vector<float> weights;
  uint32_t length = 0;
};

AxisTaps axis_taps(uint32_t old_side, uint32_t new_side, const Filter& filter) {
  AxisTaps t;
  const double scale = double(old_side) / new_side;
  const double stretch = std::max(scale, 1.0);
  const double reach = filter.reach * stretch;
  t.length = uint32_t(std::ceil(reach)) * 2 + 1;
  t.first.resize(new_side);
  t.weights.assign(size_t(new_side) * t.length, 0.0f);
  std::vector<double> w(t.length);
  for (uint32_t i = 0; i < new_side; ++i) {
    const double centre = (i + 0.5) * scale;
    const int64_t lo = std::max<int64_t>(int64_t(std::floor(centre - reach + 0.5)), 0);
    const int64_t hi = std::min<int64_t>(int64_t(std::floor(centre + reach + 0.5)), old_side);
    const uint32_t n = uint32_t(std::min<int64_t>(std::max<int64_t>(hi - lo, 1), t.length));
    double sum = 0;
    for (uint32_t k = 0; k < n; ++k) sum += w[k] = filter.weight((lo + k - centre + 0.5) / stretch);
    const int64_t first = std::min<int64_t>(lo, int64_t(old_side) - 1);
    t.first[i] = uint32_t(first);
    float* out = &t.weights[size_t(i) * t.length];
    if (sum == 0.0) {
      out[0] = 1.0f;  // a filter that misses every texel takes the nearest
    } else {
      for (uint32_t k = 0; k < n && first + k < old_side; ++k) out[k] = float(w[k] / sum);
    }
  }
  return t;
}

inline uint8_t to_byte(float v) { return uint8_t(v <= 0.0f ? 0 : v >= 255.0f ? 255 : int(v + 0.5f)); }

// Source rows of width texels to rows of taps.first.size() texels.
void filter_rows(uint8_t* out, const uint8_t* src, uint32_t width, uint32_t rows, uint32_t c, const AxisTaps& taps) {
  const uint32_t new_w = uint32_t(taps.first.size());
  std::vector<float> sum(c);
  for (uint32_t y = 0; y < rows; ++y) {
    const uint8_t* row = src + size_t(y) * width * c;
    for (uint32_t x = 0; x < new_w; ++x) {
      const uint32_t first = taps.first[x];
      const uint32_t n = std::min(taps.length, width - first);
      const float* w = &taps.weights[size_t(x) * taps.length];
      std::fill(sum.begin(), sum.end(), 0.0f);
      for (uint32_t k = 0; k < n; ++k) {
        const uint8_t* t = row + size_t(first + k) * c;
        for (uint32_t j = 0; j < c; ++j) sum[j] += w[k] * t[j];
      }
      for (uint32_t j = 0; j < c; ++j) *out++ = to_byte(sum[j]);
    }
  }
}

// Source columns of height texels (rows of rowBytes) to rows of taps.first.size() texels.
void filter_columns(uint8_t* out, const uint8_t* src, size_t rowBytes, uint32_t height, const AxisTaps& taps) {
  const uint32_t new_h = uint32_t(taps.first.size());
  std::vector<float> sum(rowBytes);
  for (uint32_t y = 0; y < new_h; ++y) {
    const uint32_t first = taps.first[y];
    const uint32_t n = std::min(taps.length, height - first);
    const float* w = &taps.weights[size_t(y) * taps.length];
    std::fill(sum.begin(), sum.end(), 0.0f);
    for (uint32_t k = 0; k < n; ++k) {
      const uint8_t* row = src + size_t(first + k) * rowBytes;
      const float wk = w[k];
      if (wk == 0.0f) continue;
      for (size_t i = 0; i < rowBytes; ++i) sum[i] += wk * row[i];
    }
    for (size_t i = 0; i < rowBytes; ++i) *out++ = to_byte(sum[i]);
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

bool resample_filtered(uint8_t*& pixels, uint32_t& width, uint32_t& height, uint32_t components,
                       uint32_t newWidth, uint32_t newHeight, int filter) {
  if (!pixels || !width || !height || !newWidth || !newHeight || !components) return false;
  Filter f;
  switch (filter) {
    case RESAMPLE_BOX: f = {box, 0.5}; break;
    case RESAMPLE_TRIANGLE: f = {triangle, 1.0}; break;
    case RESAMPLE_LANCZOS: f = {lanczos, 3.0}; break;
    default: return false;
  }
  const size_t c = components;
  uint8_t* across = static_cast<uint8_t*>(std::malloc(size_t(newWidth) * height * c));
  uint8_t* out = static_cast<uint8_t*>(std::malloc(size_t(newWidth) * newHeight * c));
  if (!across || !out) {
    std::free(across);
    std::free(out);
    return false;
  }
  try {
    filter_rows(across, pixels, width, height, components, axis_taps(width, newWidth, f));
    filter_columns(out, across, size_t(newWidth) * c, height, axis_taps(height, newHeight, f));
  } catch (const std::bad_alloc&) {
    std::free(across);
    std::free(out);
    return false;
  }
  std::free(across);
  std::free(pixels);
  pixels = out;
  width = newWidth;
  height = newHeight;
  return true;
}
