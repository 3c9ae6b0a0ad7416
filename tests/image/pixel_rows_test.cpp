// Every row kernel set the processor has, ordinary and streaming, against the scalar reference:
// random rows of every short length and some long ones at every alignment, with guard bytes
// around the row (a vector store must not run past it), and whole files of the corpus and the
// fixtures read through each set, small and large.
#include "image/pixel_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

#include "core/cpu_features.h"
#include "image/image.h"
#include "tests/support/image_writers.h"

using namespace image_detail;

namespace {

constexpr uint8_t GUARD = 0xC3;
using Bytes = std::vector<uint8_t>;

struct PathGuard {
  ~PathGuard() { select_cpu_path(fastest_cpu_path()); }
};

// Every set against the scalar one, on one row: `offset` moves the output off its alignment,
// since the streaming kernels choose where to start streaming by where the row lies.
void expect_scalar_rows(const RowKernels& k, size_t n, size_t offset, const uint32_t* table, std::mt19937& rng) {
  const RowKernels* scalar = row_kernels_of(CPU_PATH_SCALAR);
  Bytes src(4 * n + 64), idx(n + 64);
  for (uint8_t& b : src) b = uint8_t(rng());
  for (uint8_t& b : idx) b = uint8_t(rng());
  for (int which = 0; which < 3; ++which) {
    const size_t out_bytes = (which == 1 ? 4 : 3) * n;
    Bytes want(out_bytes + 64, GUARD), got(offset + out_bytes + 64, GUARD);
    uint8_t* out = got.data() + offset;
    switch (which) {
      case 0:
        scalar->bgr_to_rgb(want.data(), src.data(), n);
        k.bgr_to_rgb(out, src.data(), n);
        break;
      case 1:
        scalar->bgra_to_rgba(want.data(), src.data(), n);
        k.bgra_to_rgba(out, src.data(), n);
        break;
      default:
        scalar->palette(want.data(), idx.data(), n, table);
        k.palette(out, idx.data(), n, table);
        break;
    }
    for (size_t i = 0; i < offset; ++i) ASSERT_EQ(got[i], GUARD) << "conversion " << which << " wrote before the row";
    EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin() + long(offset))) << "conversion " << which;
    for (size_t i = offset + out_bytes; i < got.size(); ++i)
      ASSERT_EQ(got[i], GUARD) << "conversion " << which << " wrote byte " << i - offset;
  }
}

}  // namespace

TEST(RowKernels, EveryPathMatchesTheScalarRows) {
  ASSERT_NE(row_kernels_of(CPU_PATH_SCALAR), nullptr);
  std::mt19937 rng(9);
  uint32_t table[256];
  for (uint32_t& t : table) t = rng() & 0xffffffu;
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 70; ++n) lengths.push_back(n);
  for (size_t n : {95, 96, 97, 131, 2048 + 5}) lengths.push_back(n);
  for (int path = CPU_PATH_SCALAR + 1; path < CPU_PATH_COUNT; ++path) {
    for (bool streaming : {false, true}) {
      const RowKernels* k = row_kernels_of(path, streaming);
      if (!k) continue;
      for (size_t n : lengths) {
        // Every alignment of the output for the rows long enough to stream, one for the rest.
        const size_t offsets = streaming && n > 90 ? 32 : 1;
        for (size_t offset = 0; offset < offsets; ++offset) {
          SCOPED_TRACE(testing::Message() << "path " << path << (streaming ? " streaming" : "") << " length " << n
                                          << " offset " << offset);
          expect_scalar_rows(*k, n, offset, table, rng);
        }
      }
    }
  }
}

// Three planes to pixels, the planes one after another as in a decoded PCX line (padded or
// not) and starting at an odd address, with guard bytes after the row.
TEST(RowKernels, PlanesToPixelsMatchTheScalarRow) {
  const RowKernels* scalar = row_kernels_of(CPU_PATH_SCALAR);
  std::mt19937 rng(31);
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 100; ++n) lengths.push_back(n);
  lengths.insert(lengths.end(), {2048, 2048 + 13});
  for (int path = CPU_PATH_SCALAR + 1; path < CPU_PATH_COUNT; ++path) {
    const RowKernels* k = row_kernels_of(path);
    if (!k) continue;
    for (size_t n : lengths) {
      SCOPED_TRACE(testing::Message() << "path " << path << " length " << n);
      const size_t stride = n + rng() % 3;
      Bytes line(1 + 3 * stride);
      for (uint8_t& b : line) b = uint8_t(rng());
      const uint8_t* r = line.data() + 1;
      Bytes want(3 * n + 64, GUARD), got(3 * n + 64, GUARD);
      scalar->planes_to_rgb(want.data(), r, r + stride, r + 2 * stride, n);
      k->planes_to_rgb(got.data(), r, r + stride, r + 2 * stride, n);
      EXPECT_EQ(got, want);
      for (size_t i = 0; i < n; ++i)
        ASSERT_TRUE(want[3 * i] == r[i] && want[3 * i + 1] == r[stride + i] && want[3 * i + 2] == r[2 * stride + i]) << i;
      for (size_t i = 3 * n; i < got.size(); ++i) ASSERT_EQ(got[i], GUARD) << "wrote byte " << i;
    }
  }
}

// Real files, each read with every path in turn: the bytes are those of the scalar path.
TEST(RowKernels, FilesReadAlikeOnEveryPath) {
  PathGuard restore;
  std::vector<std::filesystem::path> files;
  for (const char* dir : {"bmp", "tga", "pcx", "gif"}) {
    const std::filesystem::path d = std::filesystem::path(TEST_CORPUS_DIR) / dir;
    if (!std::filesystem::exists(d)) continue;
    for (const auto& e : std::filesystem::recursive_directory_iterator(d))
      if (e.is_regular_file()) files.push_back(e.path());
  }
  for (const auto& e : std::filesystem::recursive_directory_iterator(TEST_SOURCE_DIR))
    if (e.is_regular_file()) files.push_back(e.path());
  ASSERT_GT(files.size(), 20u);
  int decoded = 0;
  for (const auto& file : files) {
    const std::string ext = file.extension().string();
    if (ext != ".bmp" && ext != ".tga" && ext != ".pcx" && ext != ".gif") continue;
    SCOPED_TRACE(file.string());
    Bytes reference;
    int reference_result = -1;
    for (int path = CPU_PATH_SCALAR; path < CPU_PATH_COUNT; ++path) {
      if (!select_cpu_path(path)) continue;
      uint8_t* px = nullptr;
      uint32_t w = 0, h = 0, c = 0, f = 0;
      const int result = load_image(file.string().c_str(), &px, &w, &h, &c, &f);
      Bytes got;
      if (result == IMAGE_OK) got.assign(px, px + size_t(w) * h * c);
      std::free(px);
      if (path == CPU_PATH_SCALAR) {
        reference = got;
        reference_result = result;
        decoded += result == IMAGE_OK;
      } else {
        EXPECT_EQ(result, reference_result) << "path " << path;
        EXPECT_TRUE(got == reference) << "path " << path;
      }
    }
  }
  EXPECT_GT(decoded, 20);
}

// Pictures large enough for the streaming sets, of an odd width (padded BMP rows, every row
// at another alignment), read from memory on every path: the bytes are those of the scalar
// path.
TEST(RowKernels, LargePicturesReadAlikeOnEveryPath) {
  using namespace image_writers;
  PathGuard restore;
  constexpr int w = 1723, h = 1700;
  static_assert(size_t(w) * h * 3 >= kStreamingBytes, "the pictures must be large enough to stream");
  std::mt19937 rng(21);
  Bytes rgb(size_t(w) * h * 4), idx(size_t(w) * h), table_bgr0, map_bgr;
  for (uint8_t& b : rgb) b = uint8_t(rng());
  for (uint8_t& b : idx) b = uint8_t(rng());
  for (int i = 0; i < 256; ++i) {
    table_bgr0.insert(table_bgr0.end(), {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 0});
    map_bgr.insert(map_bgr.end(), {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())});
  }
  BmpHeader bmp;
  bmp.width = w;
  bmp.height = h;
  BmpHeader bmp_top_down = bmp;
  bmp_top_down.height = -h;
  BmpHeader bmp8 = bmp;
  bmp8.bits = 8;
  TgaHeader tga;
  tga.width = w;
  tga.height = h;
  TgaHeader tga32 = tga;
  tga32.depth = 32;
  tga32.descriptor = 8;
  TgaHeader tga8 = tga;
  tga8.map_type = 1;
  tga8.image_type = 1;
  tga8.map_length = 256;
  tga8.map_bits = 24;
  tga8.depth = 8;
  const Bytes rgb3(rgb.begin(), rgb.begin() + long(size_t(w) * h * 3));
  const std::vector<std::pair<const char*, Bytes>> files = {
      {"BMP 24", bmp_file(bmp, {}, bmp24_rows(rgb.data(), w, h))},
      {"BMP 24 top-down", bmp_file(bmp_top_down, {}, bmp24_rows(rgb.data(), w, h, true))},
      {"BMP 8", bmp_file(bmp8, table_bgr0, bmp8_rows(idx.data(), w, h))},
      {"TGA 24", tga_file(tga, {}, {}, rgb3)},
      {"TGA 32", tga_file(tga32, {}, {}, rgb)},
      {"TGA 8", tga_file(tga8, {}, map_bgr, idx)},
  };
  for (const auto& [name, file] : files) {
    SCOPED_TRACE(name);
    Bytes reference;
    for (int path = CPU_PATH_SCALAR; path < CPU_PATH_COUNT; ++path) {
      if (!select_cpu_path(path)) continue;
      uint8_t* px = nullptr;
      uint32_t pw = 0, ph = 0, c = 0, f = 0;
      ASSERT_EQ(load_image_from_memory(file.data(), file.size(), &px, &pw, &ph, &c, &f), IMAGE_OK) << "path " << path;
      Bytes got(px, px + size_t(pw) * ph * c);
      std::free(px);
      if (path == CPU_PATH_SCALAR) reference = std::move(got);
      else EXPECT_TRUE(got == reference) << "path " << path;
    }
  }
}
