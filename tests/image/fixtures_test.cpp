// Files written by other programs (see fixtures/README.md) read as those programs' own
// decoder reads them.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/image_test_support.h"
#include "texture/dxt.h"

namespace {

struct Pam {
  uint32_t width = 0, height = 0, depth = 0;
  std::vector<uint8_t> samples;
};

Pam read_pam(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  Pam pam;
  std::string line;
  while (std::getline(f, line) && line != "ENDHDR") {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "WIDTH") words >> pam.width;
    if (key == "HEIGHT") words >> pam.height;
    if (key == "DEPTH") words >> pam.depth;
  }
  pam.samples.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return pam;
}

int max_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return 1000;
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

}  // namespace

TEST(Fixtures, FilesFromOtherEncodersMatchTheirDecoder) {
  struct Case {
    const char* name;
    int tolerance;  // JPEG decoders may round differently
  } cases[] = {
      {"pil_rgb24.bmp", 0}, {"pil_pal8.bmp", 0},   {"im_rle8.bmp", 0},     {"im_v5_rgb24.bmp", 0},
      {"pil_pal8.pcx", 0},  {"pil_rgb24.pcx", 0},  {"pil_rgb24.tga", 0},   {"im_pal8.tga", 0},
      {"pil_rgba_rle.tga", 0}, {"im_rgba_rle.tga", 0}, {"pil_pal_trns.png", 0},
      {"pil_rgb.jpg", 2},   {"pil_grey.jpg", 2},
  };
  for (const Case& c : cases) {
    Pam want = read_pam(std::string("fixtures/expected/") + c.name + ".pam");
    ASSERT_GT(want.width, 0u) << c.name;
    Decoded d = run_reader(load_image, std::string("fixtures/") + c.name);
    ASSERT_EQ(d.result, IMAGE_OK) << c.name;
    EXPECT_EQ(d.width, want.width) << c.name;
    EXPECT_EQ(d.height, want.height) << c.name;
    EXPECT_EQ(d.components, want.depth) << c.name;
    EXPECT_LE(max_difference(d.bytes(), want.samples), c.tolerance) << c.name;
  }
}

TEST(Fixtures, DdsFromAnotherEncoderDecodesLikeItsDecoder) {
  Decoded d = run_reader(load_image, "fixtures/im_dxt1.dds");
  ASSERT_EQ(d.result, IMAGE_OK);
  EXPECT_EQ(d.format, IMAGE_DXT1);
  EXPECT_EQ(d.components, 3u);
  Pam want = read_pam("fixtures/expected/im_dxt1.dds.pam");
  ASSERT_EQ(d.width, want.width);
  ASSERT_EQ(d.height, want.height);
  std::vector<uint8_t> texels(size_t(d.width) * d.height * 3);
  const uint8_t* src = d.pixels;
  decode_dxt_level(texels.data(), src, d.width, d.height, 3, IMAGE_DXT1);
  // Our decoder widens 5- and 6-bit colours by shifting, the other by replicating high bits.
  EXPECT_LE(max_difference(texels, want.samples), 8);
}
