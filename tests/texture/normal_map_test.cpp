// Normal maps: the Sobel figures, grey conversion, the refusals, and the window gathering with
// clamped and wrapped borders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/cpu_paths.h"
#include "image/image.h"

#include "support/gl_fixtures.h"
#include "texture/normal_map.h"
#include "texture/texture.h"

namespace {

TEST(SobelNormal, WindowFigures) {
  const struct {
    const char* what;
    uint8_t window[9];
    uint8_t normal[3];
  } cases[] = {
      {"flat", {9, 9, 9, 9, 9, 9, 9, 9, 9}, {127, 127, 255}},
      {"left high", {255, 0, 0, 255, 0, 0, 255, 0, 0}, {251, 127, 158}},
      {"right high", {0, 0, 255, 0, 0, 255, 0, 0, 255}, {3, 127, 158}},
      {"preceding row high", {255, 255, 255, 0, 0, 0, 0, 0, 0}, {127, 251, 158}},
      {"following row high", {0, 0, 0, 0, 0, 0, 255, 255, 255}, {127, 3, 158}},
      // gx = 20, gy = 0: k = trunc(1044480 / sqrt(400 + 65536)) = 4067.
      {"gentle slope", {5, 0, 0, 5, 0, 0, 5, 0, 0}, {137, 127, 254}},
  };
  for (const auto& c : cases) {
    uint8_t out[4] = {0, 0, 0, 0xEE};
    EXPECT_EQ(sobel_normal(out, c.window, nullptr), 1u);
    EXPECT_EQ(Bytes(out, out + 3), Bytes(c.normal, c.normal + 3)) << c.what;
    EXPECT_EQ(out[3], 0xEE) << "wrote past its texel";
  }
}

struct Image {
  uint8_t* pixels;
  uint32_t w, h, c;
  ~Image() { std::free(pixels); }
};

TEST(ConvertToGrey, WeightsAndRefusal) {
  Image rgb{heap_copy({255, 255, 255, 10, 20, 30, 0, 0, 0}), 3, 1, 3};
  ASSERT_EQ(convert_to_grey(rgb.pixels, rgb.w, rgb.h, rgb.c), GREY_OK);
  EXPECT_EQ(rgb.c, 1u);
  EXPECT_EQ(Bytes(rgb.pixels, rgb.pixels + 3), (Bytes{255, 18, 0}));
  Image rgba{heap_copy({10, 20, 30, 99, 255, 255, 255, 0}), 2, 1, 4};
  ASSERT_EQ(convert_to_grey(rgba.pixels, rgba.w, rgba.h, rgba.c), GREY_OK);
  EXPECT_EQ(Bytes(rgba.pixels, rgba.pixels + 2), (Bytes{18, 255}));
  Image two{heap_copy({1, 2}), 1, 1, 2};
  uint8_t* before = two.pixels;
  EXPECT_EQ(convert_to_grey(two.pixels, two.w, two.h, two.c), GREY_ERR_COMPONENTS);
  EXPECT_EQ(two.pixels, before);
  EXPECT_EQ(two.c, 2u);
}

// A callback that writes, for each window, its bytes as they were gathered.
uint32_t copy_window(uint8_t* out, const uint8_t* window, void* user) {
  const size_t n = *static_cast<size_t*>(user);
  for (size_t i = 0; i < n; ++i) out[i] = window[i];
  return 1;
}

TEST(FilterNeighbourhood, ClampAndWrapBorders) {
  // A 3 x 2 image of values 0..5; a window reaching 1 left, 1 up, 1 right, 0 down.
  const Bytes src = {0, 1, 2, 3, 4, 5};
  const struct {
    int border;
    Bytes windows;  // six windows of 2 rows x 3 columns
  } cases[] = {
      {BORDER_CLAMP, {0, 0, 1, 0, 0, 1, /**/ 0, 1, 2, 0, 1, 2, /**/ 1, 2, 2, 1, 2, 2,
                      /**/ 0, 0, 1, 3, 3, 4, /**/ 0, 1, 2, 3, 4, 5, /**/ 1, 2, 2, 4, 5, 5}},
      {BORDER_WRAP, {5, 3, 4, 2, 0, 1, /**/ 3, 4, 5, 0, 1, 2, /**/ 4, 5, 3, 1, 2, 0,
                     /**/ 2, 0, 1, 5, 3, 4, /**/ 0, 1, 2, 3, 4, 5, /**/ 1, 2, 0, 4, 5, 3}},
  };
  for (const auto& c : cases) {
    Image img{heap_copy(src), 3, 2, 1};
    size_t n = 6;
    ASSERT_EQ(filter_neighbourhood(img.pixels, img.w, img.h, img.c, &copy_window, 1, 1, 1, 0, c.border, 3, 2, 6, &n),
              6u);
    EXPECT_EQ(img.c, 6u);
    EXPECT_EQ(Bytes(img.pixels, img.pixels + 36), c.windows) << "border " << c.border;
  }
}

TEST(FilterNeighbourhood, StopsWhenTheOutputIsFull) {
  Image img{heap_copy(pattern(4, 4, 1)), 4, 4, 1};
  size_t n = 1;
  // Room for 2 x 2 texels while the source has 16: the callback is not called past the fourth.
  ASSERT_EQ(filter_neighbourhood(img.pixels, img.w, img.h, img.c, &copy_window, 0, 0, 0, 0, BORDER_CLAMP, 2, 2, 1,
                                 &n),
            1u);
  EXPECT_EQ(img.w, 2u);
}

TEST(FilterNeighbourhood, ReachWiderThanTheImageStaysInside) {
  Image img{heap_copy({7, 8}), 2, 1, 1};
  size_t n = 14;  // 7 x 2 window
  ASSERT_EQ(filter_neighbourhood(img.pixels, img.w, img.h, img.c, &copy_window, 3, 1, 3, 0, BORDER_WRAP, 2, 1, 14, &n),
            14u);
  // Column -3 wraps to -1 and is clamped to 0; column 4 wraps to 2 and is clamped to 1.
  EXPECT_EQ(Bytes(img.pixels, img.pixels + 7), (Bytes{7, 7, 8, 7, 8, 7, 8}));
}

TEST(MakeNormalMap, OneComponentHeightMap) {
  // A ramp rising to the right, 4 x 3: every texel leans left; the 1-wide image has gx = 0.
  Texture2D t;
  t.pixels = heap_copy({0, 10, 20, 30, 0, 10, 20, 30, 0, 10, 20, 30});
  t.width = 4, t.height = 3, t.components = 1;
  ASSERT_TRUE(t.makeNormalMap());
  EXPECT_EQ(t.components, 3u);
  EXPECT_EQ(t.width, 4u);
  EXPECT_EQ(t.height, 3u);
  EXPECT_EQ(t.internalFormat, GL_RGB8);
  // Inner texel: gx = -80; border texel x = 0 clamps: gx = (0 + 0 + 0) - (10 + 20 + 10) = -40.
  uint8_t inner[3], edge[3];
  const uint8_t wi[9] = {0, 10, 20, 0, 10, 20, 0, 10, 20}, we[9] = {0, 0, 10, 0, 0, 10, 0, 0, 10};
  sobel_normal(inner, wi, nullptr);
  sobel_normal(edge, we, nullptr);
  EXPECT_EQ(Bytes(t.pixels + 3 * 5, t.pixels + 3 * 6), Bytes(inner, inner + 3));
  EXPECT_EQ(Bytes(t.pixels, t.pixels + 3), Bytes(edge, edge + 3));
  EXPECT_LT(inner[0], 127);

  Texture2D column;
  column.pixels = heap_copy({0, 100, 200});
  column.width = 1, column.height = 3, column.components = 1;
  ASSERT_TRUE(column.makeNormalMap());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(column.pixels[3 * i], 127) << "gx is 0 in a 1-wide image";
}

TEST(MakeNormalMap, RgbIsGreyedFirstAndOtherCountsAreRefused) {
  Texture2D rgb;
  rgb.pixels = heap_copy(Bytes(4 * 4 * 3, 200));
  rgb.width = 4, rgb.height = 4, rgb.components = 3;
  ASSERT_TRUE(rgb.makeNormalMap());
  for (int i = 0; i < 16; ++i) EXPECT_EQ(Bytes(rgb.pixels + 3 * i, rgb.pixels + 3 * i + 3), (Bytes{127, 127, 255}));

  for (uint32_t c : {2u, 4u}) {
    Texture2D t;
    Bytes src = pattern(4, 4, c);
    t.pixels = heap_copy(src);
    t.width = 4, t.height = 4, t.components = c;
    EXPECT_FALSE(t.makeNormalMap()) << c;
    EXPECT_EQ(t.components, c);
    EXPECT_EQ(Bytes(t.pixels, t.pixels + src.size()), src);
  }
  Texture2D empty;
  EXPECT_FALSE(empty.makeNormalMap());
}

// The row-wise normal map against the generic window filter running sobel_normal: the same bytes
// for random heights (gentle and steep, every small shape) and for the demo's two height maps.
Bytes through_window_filter(const Bytes& heights, uint32_t w, uint32_t h) {
  Image img{heap_copy(heights), w, h, 1};
  EXPECT_EQ(filter_neighbourhood(img.pixels, img.w, img.h, img.c, &sobel_normal, 1, 1, 1, 1, BORDER_CLAMP, w, h, 3,
                                 nullptr),
            3u);
  return Bytes(img.pixels, img.pixels + size_t(w) * h * 3);
}

// The map by the rows of one CPU path.
Bytes row_wise(const Bytes& heights, uint32_t w, uint32_t h, int path) {
  const CpuPathScope scope(path);
  EXPECT_TRUE(scope.ok) << cpu_path_name(path);
  Bytes out(size_t(w) * h * 3 + 1, 0xEE);
  EXPECT_TRUE(sobel_normal_map(heights.data(), w, h, out.data()));
  EXPECT_EQ(out.back(), 0xEE) << "wrote past the map";
  out.pop_back();
  return out;
}

// The paths with rows of their own that this processor runs, the scalar one first.
std::vector<int> row_paths() {
  std::vector<int> paths;
  for (int path = CPU_PATH_SCALAR; path < CPU_PATH_COUNT; ++path)
    if (normal_map_paths_available() & (1u << path)) paths.push_back(path);
  EXPECT_FALSE(paths.empty());
  EXPECT_EQ(paths.front(), CPU_PATH_SCALAR);
  return paths;
}

TEST(SobelNormalMap, RowWiseGivesTheWindowFiltersBytes) {
  std::mt19937 rng(5);
  const uint32_t shapes[][2] = {{1, 1}, {1, 7}, {7, 1}, {2, 2}, {3, 5}, {5, 2}, {6, 2}, {9, 3}, {10, 2}, {16, 16},
                                {31, 9}, {513, 257}};
  for (const auto& s : shapes)
    for (int steep = 0; steep < 2; ++steep) {
      Bytes heights(size_t(s[0]) * s[1]);
      uint8_t level = 128;
      for (auto& v : heights) v = steep ? uint8_t(rng() & 1 ? 255 : rng()) : (level = uint8_t(level + rng() % 9 - 4));
      const Bytes want = through_window_filter(heights, s[0], s[1]);
      for (int path : row_paths()) {
        const Bytes got = row_wise(heights, s[0], s[1], path);
        EXPECT_TRUE(got == want) << s[0] << " x " << s[1] << (steep ? " steep" : " gentle") << ", rows "
                                 << cpu_path_name(path);
      }
    }
}

TEST(SobelNormalMap, TheDemosHeightMaps) {
  for (const char* name : {"FieldstoneBump.png", "WoodBump.png"}) {
    const std::string path = std::string(TEST_TEXTURE_DIR) + "/" + name;
    uint8_t* pixels = nullptr;
    uint32_t w = 0, h = 0, c = 0, format = 0;
    ASSERT_EQ(load_image(path.c_str(), &pixels, &w, &h, &c, &format), IMAGE_OK) << path;
    if (c == 3) {
      ASSERT_EQ(convert_to_grey(pixels, w, h, c), GREY_OK);
    }
    ASSERT_EQ(c, 1u) << name;
    const Bytes heights(pixels, pixels + size_t(w) * h);
    std::free(pixels);
    const Bytes want = through_window_filter(heights, w, h);
    for (int path : row_paths()) {
      const Bytes got = row_wise(heights, w, h, path);
      EXPECT_TRUE(got == want) << name << ", rows " << cpu_path_name(path);
    }

    // makeNormalMap runs the row-wise filter.
    Texture2D t;
    ASSERT_TRUE(t.loadFromFile(path.c_str()));
    ASSERT_TRUE(t.makeNormalMap());
    EXPECT_TRUE(Bytes(t.pixels, t.pixels + size_t(w) * h * 3) == want) << name;
  }
}

}  // namespace
