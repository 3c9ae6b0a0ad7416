// Every reader returns with the vector registers' upper halves clean, on every CPU path: the
// host's SSE code after a call must not pay for the AVX and AVX-512 kernels inside it. Pictures
// in memory and in files, small and large enough for the streaming kernels, that reach every row
// kernel (byte swaps of 3- and 4-byte pixels, table lookups of rows long enough for the AVX-512
// one, planes), the PCX and GIF decoders and the run-length readers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/cpu_paths.h"
#include "image/image.h"
#include "support/gif_builder.h"
#include "support/image_test_support.h"
#include "support/image_writers.h"
#include "support/vector_state.h"

using namespace image_writers;

namespace {

struct Picture {
  std::string name;
  Bytes file;
};

// Pictures of w x h with random samples (and runs, for the run-length formats).
std::vector<Picture> pictures(int w, int h, bool all_formats, std::mt19937& rng) {
  Bytes rgba(size_t(w) * h * 4), idx(size_t(w) * h), table_bgr0, map_bgr;
  for (uint8_t& b : rgba) b = uint8_t(rng());
  for (size_t i = 0; i < idx.size(); ++i) idx[i] = i % 7 < 3 ? uint8_t(rng()) : uint8_t(i / 7);
  for (int i = 0; i < 256; ++i) {
    table_bgr0.insert(table_bgr0.end(), {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 0});
    map_bgr.insert(map_bgr.end(), {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())});
  }
  const Bytes rgb(rgba.begin(), rgba.begin() + long(size_t(w) * h * 3));
  BmpHeader bmp;
  bmp.width = w;
  bmp.height = h;
  BmpHeader bmp8 = bmp;
  bmp8.bits = 8;
  TgaHeader tga32;
  tga32.width = uint16_t(w);
  tga32.height = uint16_t(h);
  tga32.depth = 32;
  tga32.descriptor = 8;
  std::vector<Picture> out = {
      {"BMP 24", bmp_file(bmp, {}, bmp24_rows(rgb.data(), w, h))},
      {"BMP 8", bmp_file(bmp8, table_bgr0, bmp8_rows(idx.data(), w, h))},
      {"TGA 32", tga_file(tga32, {}, {}, rgba)},
  };
  if (!all_formats) return out;

  TgaHeader tga24 = tga32;
  tga24.depth = 24;
  tga24.descriptor = 0;
  TgaHeader tga8 = tga24;
  tga8.map_type = 1;
  tga8.image_type = 1;
  tga8.map_length = 256;
  tga8.map_bits = 24;
  tga8.depth = 8;
  TgaHeader tga_rle32 = tga32;
  tga_rle32.image_type = 10;
  BmpHeader rle8 = bmp8;
  rle8.compression = 1;
  out.push_back({"TGA 24", tga_file(tga24, {}, {}, rgb)});
  out.push_back({"TGA 8", tga_file(tga8, {}, map_bgr, idx)});
  out.push_back({"TGA 32 run-length", tga_file(tga_rle32, {}, {}, tga_rle(rgba.data(), size_t(w) * h, 4))});
  out.push_back({"BMP 8 run-length", bmp_file(rle8, table_bgr0, bmp_rle8(idx.data(), w, h))});

  Bytes pcx8 = pcx_header(uint16_t(w - 1), uint16_t(h - 1), 8, 1, uint16_t(w));
  for (int y = 0; y < h; ++y) pcx_encode_line(pcx8, idx.data() + size_t(y) * w, size_t(w));
  pcx8.push_back(12);
  for (int i = 0; i < 768; ++i) pcx8.push_back(map_bgr[size_t(i)]);
  out.push_back({"PCX 8", pcx8});
  Bytes pcx24 = pcx_header(uint16_t(w - 1), uint16_t(h - 1), 8, 3, uint16_t(w));
  for (int y = 0; y < h; ++y)
    for (int c = 0; c < 3; ++c) {
      Bytes plane(static_cast<size_t>(w));
      for (int x = 0; x < w; ++x) plane[size_t(x)] = rgb[(size_t(y) * w + x) * 3 + c];
      pcx_encode_line(pcx24, plane.data(), plane.size());
    }
  out.push_back({"PCX 24", pcx24});

  std::vector<giftest::Rgb> colours;
  for (int i = 0; i < 256; ++i) colours.push_back({map_bgr[3 * i], map_bgr[3 * i + 1], map_bgr[3 * i + 2]});
  giftest::GifBuilder gif;
  gif.screen(w, h, colours, 7).image(w, h, idx).trailer();
  out.push_back({"GIF", gif.bytes});
  return out;
}

// Loads the picture (from memory, or from a file when path is given) and answers the XINUSE bits
// right after the call, which must succeed.
uint64_t state_after_load(const Picture& p, const std::string* path) {
  uint8_t* px = nullptr;
  uint32_t w = 0, h = 0, c = 0, f = 0;
  clear_upper_vector_state();
  const uint64_t before = vector_state::xinuse();
  const int result = path ? load_image(path->c_str(), &px, &w, &h, &c, &f)
                          : load_image_from_memory(p.file.data(), p.file.size(), &px, &w, &h, &c, &f);
  const uint64_t after = vector_state::xinuse();
  std::free(px);
  EXPECT_EQ(vector_state::dirty_upper_state(before), 0u) << "dirty before the call";
  EXPECT_EQ(result, IMAGE_OK);
  return after;
}

struct FastestPathAfter {
  ~FastestPathAfter() { select_cpu_path(fastest_cpu_path()); }
};

}  // namespace

TEST(VectorState, EveryReaderReturnsWithCleanUpperHalvesOnEveryPath) {
  if (!vector_state::xinuse_available()) GTEST_SKIP() << "the processor does not report XINUSE";
  FastestPathAfter restore;
  std::mt19937 rng(27);
  // Rows of 300 pixels reach the AVX-512 table lookup (128 or more) and every loop's tail.
  std::vector<Picture> small = pictures(300, 7, true, rng);
  std::vector<std::string> paths;
  for (const Picture& p : small) {
    const char* ext = p.name[0] == 'B' ? ".bmp" : p.name[0] == 'T' ? ".tga" : p.name[0] == 'P' ? ".pcx" : ".gif";
    paths.push_back(temp_path("vector_state_" + std::to_string(paths.size()) + ext));
    ASSERT_TRUE(write_file(paths.back(), p.file));
  }
  // Large enough to be written by the streaming kernels.
  const std::vector<Picture> large = pictures(1723, 1700, false, rng);
  int checked = 0;
  for (int path = CPU_PATH_SCALAR; path < CPU_PATH_COUNT; ++path) {
    if (!select_cpu_path(path)) continue;
    for (size_t i = 0; i < small.size(); ++i) {
      SCOPED_TRACE(small[i].name + " on the " + cpu_path_name(path) + " path");
      EXPECT_EQ(vector_state::dirty_upper_state(state_after_load(small[i], nullptr)), 0u) << "from memory";
      EXPECT_EQ(vector_state::dirty_upper_state(state_after_load(small[i], &paths[i])), 0u) << "from a file";
      ++checked;
    }
    for (const Picture& p : large) {
      SCOPED_TRACE(p.name + " (large) on the " + cpu_path_name(path) + " path");
      EXPECT_EQ(vector_state::dirty_upper_state(state_after_load(p, nullptr)), 0u);
    }
  }
  for (const std::string& p : paths) std::remove(p.c_str());
  EXPECT_GE(checked, int(small.size()));
}
