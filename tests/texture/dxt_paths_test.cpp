// Every DXT decoding path this machine runs gives the scalar decoder's bytes: random blocks (both
// DXT1 colour modes, both DXT5 alpha modes), blocks encoded from a picture, level sides from 1
// to 19 and a few larger odd ones, 3 and 4 components, whole chains.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/cpu_paths.h"
#include "image/image.h"
#include "texture/dxt.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<int> vector_paths() {
  std::vector<int> paths;
  for (int p = CPU_PATH_SCALAR + 1; p < CPU_PATH_COUNT; ++p)
    if (dxt_paths_available() & (1u << p)) paths.push_back(p);
  return paths;
}

// One level decoded by the selected path into a buffer with guard bytes on both sides.
Bytes decode(int path, const Bytes& src, uint32_t w, uint32_t h, uint32_t c, uint32_t kind) {
  const CpuPathScope scope(path);
  EXPECT_TRUE(scope.ok) << cpu_path_name(path);
  EXPECT_EQ(dxt_path_in_use(), path);
  const size_t size = size_t(w) * h * c;
  Bytes out(size + 64, 0xA5);
  const uint8_t* p = src.data();
  decode_dxt_level(out.data() + 32, p, w, h, c, kind);
  EXPECT_EQ(size_t(p - src.data()), dxt_level_size(w, h, kind));
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(out[i], 0xA5) << cpu_path_name(path) << " wrote before the level";
    EXPECT_EQ(out[32 + size + i], 0xA5) << cpu_path_name(path) << " wrote after the level";
  }
  return Bytes(out.begin() + 32, out.begin() + 32 + size);
}

// Random blocks, with a share of equal end points (c0 == c1, a0 == a1) where the modes meet.
Bytes random_blocks(size_t bytes, uint32_t kind, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(bytes);
  for (auto& x : b) x = uint8_t(rng());
  const size_t bb = kind == IMAGE_DXT1 ? 8 : 16, colour = kind == IMAGE_DXT1 ? 0 : 8;
  for (size_t at = 0; at + bb <= bytes; at += bb) {
    if (rng() % 8 == 0) std::memcpy(&b[at + colour + 2], &b[at + colour], 2);
    if (kind == IMAGE_DXT5 && rng() % 8 == 0) b[at + 1] = b[at];
  }
  return b;
}

// Where the first difference lies, for the failure message.
std::string first_difference(const Bytes& a, const Bytes& b, uint32_t w, uint32_t c) {
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i])
      return "texel (" + std::to_string(i / c % w) + ", " + std::to_string(i / c / w) + ") byte " +
             std::to_string(i % c) + ": " + std::to_string(a[i]) + " against " + std::to_string(b[i]);
  return "";
}

constexpr uint32_t kKinds[] = {IMAGE_DXT1, IMAGE_DXT3, IMAGE_DXT5};

TEST(DxtPaths, TheFastestDecodersRunUnlessAPathIsChosen) {
  EXPECT_TRUE(dxt_paths_available() & 1u);
  EXPECT_FALSE(dxt_paths_available() & (1u << CPU_PATH_AVX512_VBMI)) << "no decoders of its own";
  // Unless told otherwise the decoder runs the fastest decoders the machine has.
  int fastest = CPU_PATH_SCALAR;
  for (int p = 0; p < CPU_PATH_COUNT; ++p)
    if (dxt_paths_available() & (1u << p)) fastest = p;
  EXPECT_EQ(dxt_path_in_use(), fastest);
  // A path without decoders of its own runs those of the fastest path below it.
  const CpuPathScope vbmi(CPU_PATH_AVX512_VBMI);
  if (vbmi.ok) {
    EXPECT_EQ(dxt_path_in_use(), CPU_PATH_AVX2);
  }
#if defined(__x86_64__)
  EXPECT_TRUE(dxt_paths_available() & (1u << CPU_PATH_SSE2)) << "every x86-64 processor has SSE2";
#endif
}

TEST(DxtPaths, RandomBlocksOfEverySmallSize) {
  const auto paths = vector_paths();
  if (paths.empty()) GTEST_SKIP() << "no vector path on this machine";
  for (uint32_t kind : kKinds)
    for (uint32_t c : {3u, 4u})
      for (uint32_t h = 1; h <= 19; ++h)
        for (uint32_t w = 1; w <= 19; ++w) {
          const Bytes src = random_blocks(dxt_level_size(w, h, kind), kind, w * 131 + h * 7 + kind + c);
          const Bytes want = decode(CPU_PATH_SCALAR, src, w, h, c, kind);
          for (int path : paths) {
            const Bytes got = decode(path, src, w, h, c, kind);
            ASSERT_TRUE(got == want) << cpu_path_name(path) << " DXT" << (2 * kind - 1) << " " << w << " x " << h << " x "
                                 << c << ", " << first_difference(got, want, w, c);
          }
        }
}

TEST(DxtPaths, RandomBlocksOfLargerLevels) {
  const auto paths = vector_paths();
  if (paths.empty()) GTEST_SKIP() << "no vector path on this machine";
  const uint32_t sides[][2] = {{256, 256}, {130, 66}, {257, 33}, {36, 200}, {1024, 8}};
  for (uint32_t kind : kKinds)
    for (uint32_t c : {3u, 4u})
      for (const auto& s : sides) {
        const Bytes src = random_blocks(dxt_level_size(s[0], s[1], kind), kind, s[0] + s[1] + kind);
        const Bytes want = decode(CPU_PATH_SCALAR, src, s[0], s[1], c, kind);
        for (int path : paths) {
          const Bytes got = decode(path, src, s[0], s[1], c, kind);
          ASSERT_TRUE(got == want) << cpu_path_name(path) << " DXT" << (2 * kind - 1) << " " << s[0] << " x " << s[1]
                               << " x " << c << ", " << first_difference(got, want, s[0], c);
        }
      }
}

// A plain range encoder: each block's end points are its channel minima and maxima, every texel
// takes the nearest of the palette's entries. Blocks with transparent texels use DXT1's
// three-colour order; DXT5 blocks alternate the two alpha orders.
uint16_t pack565(const int rgb[3]) { return uint16_t((rgb[0] >> 3) << 11 | (rgb[1] >> 2) << 5 | rgb[2] >> 3); }

Bytes encode(const Bytes& rgba, uint32_t w, uint32_t h, uint32_t kind) {
  Bytes out;
  uint32_t n = 0;
  for (uint32_t by = 0; by < h; by += 4)
    for (uint32_t bx = 0; bx < w; bx += 4, ++n) {
      int texel[16][4];
      int lo[4] = {255, 255, 255, 255}, hi[4] = {0, 0, 0, 0};
      bool transparent = false;
      for (int t = 0; t < 16; ++t) {
        const uint32_t x = bx + t % 4 < w ? bx + t % 4 : w - 1, y = by + t / 4 < h ? by + t / 4 : h - 1;
        for (int k = 0; k < 4; ++k) {
          texel[t][k] = rgba[(size_t(y) * w + x) * 4 + k];
          lo[k] = std::min(lo[k], texel[t][k]);
          hi[k] = std::max(hi[k], texel[t][k]);
        }
        transparent |= texel[t][3] < 128;
      }
      Bytes block;
      if (kind == IMAGE_DXT3) {
        block.assign(8, 0);
        for (int t = 0; t < 16; ++t) block[t / 2] |= uint8_t((texel[t][3] >> 4) << (4 * (t % 2)));
      } else if (kind == IMAGE_DXT5) {
        const bool eight = n % 2 == 0;
        const int a0 = eight ? hi[3] : lo[3], a1 = eight ? lo[3] : hi[3];
        int values[8] = {a0, a1};
        for (int a = 2; a < 8; ++a)
          values[a] = a0 > a1 ? ((8 - a) * a0 + (a - 1) * a1) / 7 : a < 6 ? ((6 - a) * a0 + (a - 1) * a1) / 5 : a == 6 ? 0 : 255;
        uint64_t bits = 0;
        for (int t = 0; t < 16; ++t) {
          int best = 0;
          for (int a = 1; a < 8; ++a)
            if (std::abs(values[a] - texel[t][3]) < std::abs(values[best] - texel[t][3])) best = a;
          bits |= uint64_t(best) << (3 * t);
        }
        block = {uint8_t(a0), uint8_t(a1)};
        for (int i = 0; i < 6; ++i) block.push_back(uint8_t(bits >> (8 * i)));
      }
      uint16_t c0 = pack565(hi), c1 = pack565(lo);
      const bool three = kind == IMAGE_DXT1 && transparent;
      if (three ? c0 > c1 : c0 < c1) std::swap(c0, c1);
      int pal[4][3];
      for (int k = 0; k < 3; ++k) {
        const int shift[3] = {11, 5, 0}, bits[3] = {5, 6, 5};
        const int e0 = ((c0 >> shift[k]) & ((1 << bits[k]) - 1)) << (8 - bits[k]);
        const int e1 = ((c1 >> shift[k]) & ((1 << bits[k]) - 1)) << (8 - bits[k]);
        pal[0][k] = e0;
        pal[1][k] = e1;
        pal[2][k] = three || (kind == IMAGE_DXT1 && c0 <= c1) ? (e0 + e1 + 1) / 2 : (2 * e0 + e1 + 1) / 3;
        pal[3][k] = three || (kind == IMAGE_DXT1 && c0 <= c1) ? 0 : (e0 + 2 * e1 + 1) / 3;
      }
      uint32_t codes = 0;
      for (int t = 0; t < 16; ++t) {
        int best = 0, best_d = 1 << 30;
        for (int e = 0; e < 4; ++e) {
          int d = 0;
          for (int k = 0; k < 3; ++k) d += (pal[e][k] - texel[t][k]) * (pal[e][k] - texel[t][k]);
          if (d < best_d) best = e, best_d = d;
        }
        if (three && texel[t][3] < 128) best = 3;
        codes |= uint32_t(best) << (2 * t);
      }
      for (int i = 0; i < 2; ++i) block.push_back(uint8_t(c0 >> (8 * i)));
      for (int i = 0; i < 2; ++i) block.push_back(uint8_t(c1 >> (8 * i)));
      for (int i = 0; i < 4; ++i) block.push_back(uint8_t(codes >> (8 * i)));
      out.insert(out.end(), block.begin(), block.end());
    }
  return out;
}

// Blocks encoded from a picture with soft gradients, flat areas and transparent parts, which
// random bytes seldom give (equal end points, codes all alike).
TEST(DxtPaths, EncodedPictures) {
  const auto paths = vector_paths();
  if (paths.empty()) GTEST_SKIP() << "no vector path on this machine";
  const uint32_t w = 68, h = 36;
  Bytes rgba(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* t = &rgba[(size_t(y) * w + x) * 4];
      t[0] = uint8_t(x < 20 ? 200 : x * 3);
      t[1] = uint8_t(x < 20 ? 90 : y * 7);
      t[2] = uint8_t(x < 20 ? 40 : (x + y) * 2);
      t[3] = uint8_t(x < 20 ? 255 : (y < 8 ? 0 : x * 4));
    }
  for (uint32_t kind : kKinds) {
    const Bytes src = encode(rgba, w, h, kind);
    ASSERT_EQ(src.size(), dxt_level_size(w, h, kind));
    // The blocks show the picture, and hold both orders of end points.
    const Bytes back = decode(CPU_PATH_SCALAR, src, w, h, 4, kind);
    // (DXT1 keeps only opaque or not, and black where not.)
    double error = 0;
    size_t counted = 0;
    for (size_t i = 0; i < back.size(); ++i) {
      if (kind == IMAGE_DXT1 && (i % 4 == 3 || rgba[i | 3] < 128)) continue;
      error += std::abs(int(back[i]) - int(rgba[i]));
      ++counted;
    }
    EXPECT_LT(error / double(counted), 8.0) << "kind " << kind;
    const size_t bb = kind == IMAGE_DXT1 ? 8 : 16, colour = kind == IMAGE_DXT1 ? 0 : 8;
    int ordered[2] = {0, 0};
    for (size_t at = 0; at < src.size(); at += bb) {
      const int c0 = src[at + colour] | src[at + colour + 1] << 8, c1 = src[at + colour + 2] | src[at + colour + 3] << 8;
      ++ordered[kind == IMAGE_DXT5 ? src[at] > src[at + 1] : c0 > c1];
    }
    EXPECT_GT(ordered[0], 0) << "kind " << kind;
    EXPECT_GT(ordered[1], 0) << "kind " << kind;
    for (uint32_t c : {3u, 4u}) {
      const Bytes want = decode(CPU_PATH_SCALAR, src, w, h, c, kind);
      for (int path : paths)
        ASSERT_TRUE(decode(path, src, w, h, c, kind) == want) << cpu_path_name(path) << " kind " << kind << " x " << c;
    }
  }
}

TEST(DxtPaths, WholeChains) {
  const auto paths = vector_paths();
  if (paths.empty()) GTEST_SKIP() << "no vector path on this machine";
  for (uint32_t kind : kKinds)
    for (uint32_t c : {3u, 4u}) {
      const uint32_t flags0 = kind | IMAGE_HAS_MIPMAPS;
      const Bytes src = random_blocks(dxt_data_size(64, 16, flags0), kind, kind * 3 + c);
      Bytes want;
      for (int path : std::vector<int>{CPU_PATH_SCALAR, paths[0], paths.back()}) {
        const CpuPathScope scope(path);
        uint8_t* pixels = static_cast<uint8_t*>(std::malloc(src.size()));
        std::memcpy(pixels, src.data(), src.size());
        uint32_t w = 64, h = 16, cc = c, flags = flags0;
        ASSERT_EQ(decode_dxt_chain(pixels, w, h, cc, flags, src.size()), DXT_OK);
        Bytes got(pixels, pixels + mip_chain_size(64, 16, c));
        std::free(pixels);
        if (path == CPU_PATH_SCALAR) want = got;
        else EXPECT_TRUE(got == want) << cpu_path_name(path) << " kind " << kind << " x " << c;
      }
    }
}

}  // namespace
