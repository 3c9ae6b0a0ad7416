// Every row kernel set the processor has against the scalar reference: random rows of every
// short length and a long one, with guard bytes after the row (a vector store must not run
// past it), and whole files of the corpus and the fixtures read through each set.
#include "image/pixel_rows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

#include "image/image.h"

using namespace image_detail;

namespace {

constexpr uint8_t GUARD = 0xC3;
using Bytes = std::vector<uint8_t>;

struct PathGuard {
  ~PathGuard() { select_row_path(ROW_PATH_COUNT - 1) || select_row_path(ROW_PATH_SSSE3) || select_row_path(ROW_PATH_SCALAR); }
};

}  // namespace

TEST(RowKernels, EveryPathMatchesTheScalarRows) {
  const RowKernels* scalar = row_kernels_of(ROW_PATH_SCALAR);
  ASSERT_NE(scalar, nullptr);
  std::mt19937 rng(9);
  uint32_t table[256];
  for (uint32_t& t : table) t = rng() & 0xffffffu;
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 70; ++n) lengths.push_back(n);
  lengths.push_back(2048 + 5);
  for (int path = ROW_PATH_SCALAR + 1; path < ROW_PATH_COUNT; ++path) {
    const RowKernels* k = row_kernels_of(path);
    if (!k) continue;
    for (size_t n : lengths) {
      SCOPED_TRACE(testing::Message() << "path " << path << " length " << n);
      Bytes src(4 * n + 64), idx(n + 64);
      for (uint8_t& b : src) b = uint8_t(rng());
      for (uint8_t& b : idx) b = uint8_t(rng());
      for (int which = 0; which < 3; ++which) {
        const size_t out_bytes = (which == 1 ? 4 : 3) * n;
        Bytes want(out_bytes + 64, GUARD), got(out_bytes + 64, GUARD);
        switch (which) {
          case 0:
            scalar->bgr_to_rgb(want.data(), src.data(), n);
            k->bgr_to_rgb(got.data(), src.data(), n);
            break;
          case 1:
            scalar->bgra_to_rgba(want.data(), src.data(), n);
            k->bgra_to_rgba(got.data(), src.data(), n);
            break;
          default:
            scalar->palette(want.data(), idx.data(), n, table);
            k->palette(got.data(), idx.data(), n, table);
            break;
        }
        EXPECT_EQ(got, want) << "conversion " << which;
        for (size_t i = out_bytes; i < got.size(); ++i) ASSERT_EQ(got[i], GUARD) << "conversion " << which << " wrote byte " << i;
      }
    }
  }
}

// Three planes to pixels, the planes one after another as in a decoded PCX line (padded or
// not) and starting at an odd address, with guard bytes after the row.
TEST(RowKernels, PlanesToPixelsMatchTheScalarRow) {
  const RowKernels* scalar = row_kernels_of(ROW_PATH_SCALAR);
  std::mt19937 rng(31);
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 100; ++n) lengths.push_back(n);
  lengths.insert(lengths.end(), {2048, 2048 + 13});
  for (int path = ROW_PATH_SCALAR + 1; path < ROW_PATH_COUNT; ++path) {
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
    for (int path = ROW_PATH_SCALAR; path < ROW_PATH_COUNT; ++path) {
      if (!select_row_path(path)) continue;
      uint8_t* px = nullptr;
      uint32_t w = 0, h = 0, c = 0, f = 0;
      const int result = load_image(file.string().c_str(), &px, &w, &h, &c, &f);
      Bytes got;
      if (result == IMAGE_OK) got.assign(px, px + size_t(w) * h * c);
      std::free(px);
      if (path == ROW_PATH_SCALAR) {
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
