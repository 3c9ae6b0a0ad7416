// The demo's generated texture files: make_textures is run into a fresh folder, every file is read
// back through load_image and decoded by independent readers (python3-pil, ImageMagick, libsquish),
// and the pictures are checked for what the passes rely on: tiling, a real mipmap chain, stone
// height lined up with the colour, the font grid's cells and baseline, the corona's fall-off.
#include <gtest/gtest.h>
#include <squish.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "image/image.h"

namespace fs = std::filesystem;

namespace {

const char* const kFiles[] = {"Font.png",       "Corona2.png", "Fieldstone.dds",
                              "FieldstoneBump.png", "wood.dds", "WoodBump.png"};

std::vector<uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string run(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[256];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  pclose(pipe);
  return output;
}

struct Loaded {
  int result = -1;
  std::unique_ptr<uint8_t, decltype(&std::free)> pixels{nullptr, &std::free};
  uint32_t width = 0, height = 0, components = 0, format = 0;
};

Loaded load(const fs::path& path) {
  Loaded image;
  uint8_t* pixels = nullptr;
  image.result = load_image(path.string().c_str(), &pixels, &image.width, &image.height,
                            &image.components, &image.format);
  image.pixels.reset(pixels);
  return image;
}

// Bytes of a DXT1 chain from w x h down to 1 x 1, the rule the DDS reader sizes its buffer by.
size_t dxt1_chain_bytes(uint32_t w, uint32_t h) {
  size_t total = 0;
  for (;; w = std::max(1u, w / 2), h = std::max(1u, h / 2)) {
    total += size_t((w + 3) / 4) * ((h + 3) / 4) * 8;
    if (w == 1 && h == 1) return total;
  }
}

// An RGB picture, decoded from our loader's buffer by libsquish where it holds DXT1 blocks.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
  float luma(int x, int y) const {
    const uint8_t* p = at(x, y);
    return 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
  }
};

Picture decode_dxt1_level(const uint8_t* blocks, int w, int h) {
  std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
  squish::DecompressImage(rgba.data(), w, h, blocks, squish::kDxt1);
  Picture p{w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 3)};
  for (size_t i = 0; i < size_t(w) * size_t(h); ++i) std::memcpy(&p.rgb[i * 3], &rgba[i * 4], 3);
  return p;
}

Picture picture_of(const Loaded& image) {
  if ((image.format & IMAGE_KIND_MASK) == IMAGE_DXT1)
    return decode_dxt1_level(image.pixels.get(), int(image.width), int(image.height));
  Picture p{int(image.width), int(image.height), {}};
  p.rgb.assign(image.pixels.get(), image.pixels.get() + size_t(image.width) * image.height * 3);
  return p;
}

class GeneratedTextures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A folder of this run's own, so that test runs of several build trees can overlap.
    std::string scratch = (fs::path(::testing::TempDir()) / "generated_textures_XXXXXX").string();
    if (!mkdtemp(scratch.data())) scratch = (fs::path(::testing::TempDir()) / "generated_textures").string();
    folder_ = new fs::path(fs::path(scratch) / "nested");
    fs::remove_all(*folder_);
    // The folder does not exist yet: the generator makes it.
    std::string command = std::string("\"") + TEST_BIN_DIR + "/make_textures\" \"" + folder_->string() + "\"";
    status_ = std::system(command.c_str());
  }
  static void TearDownTestSuite() {
    fs::remove_all(folder_->parent_path());
    delete folder_;
  }
  void SetUp() override { ASSERT_EQ(status_, 0) << "make_textures failed"; }

  static fs::path file(const char* name) { return *folder_ / name; }
  static Picture picture(const char* name) {
    Loaded image = load(file(name));
    EXPECT_EQ(image.result, IMAGE_OK) << name;
    return image.result == IMAGE_OK ? picture_of(image) : Picture{};
  }

  static fs::path* folder_;
  static int status_;
};
fs::path* GeneratedTextures::folder_ = nullptr;
int GeneratedTextures::status_ = -1;

TEST_F(GeneratedTextures, LoadImageReadsEachFileAsTheDemoExpects) {
  struct Case {
    const char* name;
    uint32_t width, height, components, format;
    size_t bytes;
  } cases[] = {
      // PNG greys come out as three equal samples; the DDS files carry the whole DXT1 chain.
      {"Font.png", 512, 512, 3, IMAGE_RAW, 512 * 512 * 3},
      {"Corona2.png", 128, 128, 3, IMAGE_RAW, 128 * 128 * 3},
      {"FieldstoneBump.png", 512, 512, 3, IMAGE_RAW, 512 * 512 * 3},
      {"WoodBump.png", 512, 512, 3, IMAGE_RAW, 512 * 512 * 3},
      {"Fieldstone.dds", 512, 512, 3, IMAGE_DXT1 | IMAGE_HAS_MIPMAPS, 174776},
      {"wood.dds", 512, 512, 3, IMAGE_DXT1 | IMAGE_HAS_MIPMAPS, 174776},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded image = load(file(c.name));
    ASSERT_EQ(image.result, IMAGE_OK);
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(image.components, c.components);
    EXPECT_EQ(image.format, c.format);
    if (c.format & IMAGE_HAS_MIPMAPS) {
      EXPECT_EQ(dxt1_chain_bytes(c.width, c.height), c.bytes);
      // The file holds exactly the header and the chain: no level is missing or left over.
      EXPECT_EQ(fs::file_size(file(c.name)), 128 + c.bytes);
    }
  }
}

TEST_F(GeneratedTextures, DdsHeadersAreCompleteForOtherReaders) {
  for (const char* name : {"Fieldstone.dds", "wood.dds"}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> bytes = read_bytes(file(name));
    ASSERT_GE(bytes.size(), 128u);
    auto u32 = [&](size_t offset) {
      return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 |
             uint32_t(bytes[offset + 2]) << 16 | uint32_t(bytes[offset + 3]) << 24;
    };
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "DDS ");
    EXPECT_EQ(u32(4), 124u);                     // header size
    EXPECT_EQ(u32(8), 0x1u | 0x2 | 0x4 | 0x1000 | 0x20000 | 0x80000);  // caps, height, width,
                                                 // pixel format, mipmap count, linear size
    EXPECT_EQ(u32(12), 512u);                    // height
    EXPECT_EQ(u32(16), 512u);                    // width
    EXPECT_EQ(u32(20), 512u / 4 * 512 / 4 * 8);  // linear size of level 0
    EXPECT_EQ(u32(28), 10u);                     // mipmap count: 512 down to 1
    EXPECT_EQ(u32(76), 32u);                     // pixel format size
    EXPECT_EQ(u32(80), 0x4u);                    // DDPF_FOURCC
    EXPECT_EQ(std::string(bytes.begin() + 84, bytes.begin() + 88), "DXT1");
    EXPECT_EQ(u32(108), 0x8u | 0x1000 | 0x400000);  // complex, texture, mipmap
  }
}

// python3-pil decodes every file; its pixels must be ours. For DXT1 two decoders may round the
// two interpolated colours differently, so level 0 is compared with a small tolerance.
TEST_F(GeneratedTextures, PillowDecodesTheSamePixels) {
  if (std::system("/usr/bin/python3 -c 'import PIL' 2>/dev/null") != 0) GTEST_SKIP() << "python3-pil missing";
  for (const char* name : kFiles) {
    SCOPED_TRACE(name);
    fs::path raw = *folder_ / (std::string(name) + ".rgb");
    std::string script = "from PIL import Image; im = Image.open('" + file(name).string() +
                         "'); print(im.size[0], im.size[1]); open('" + raw.string() +
                         "', 'wb').write(im.convert('RGB').tobytes())";
    std::string answer = run("/usr/bin/python3 -c \"" + script + "\"");
    Picture ours = picture(name);
    EXPECT_EQ(answer, std::to_string(ours.width) + " " + std::to_string(ours.height) + "\n");
    std::vector<uint8_t> theirs = read_bytes(raw);
    ASSERT_EQ(theirs.size(), ours.rgb.size());
    bool dxt = std::string(name).find(".dds") != std::string::npos;
    int worst = 0;
    for (size_t i = 0; i < theirs.size(); ++i) worst = std::max(worst, std::abs(int(theirs[i]) - int(ours.rgb[i])));
    EXPECT_LE(worst, dxt ? 3 : 0);
  }
}

TEST_F(GeneratedTextures, ImageMagickIdentifiesEveryFile) {
  if (std::system("identify -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick missing";
  struct Case {
    const char* name;
    const char* answer;
  } cases[] = {
      {"Font.png", "PNG 512 512\n"},        {"Corona2.png", "PNG 128 128\n"},
      {"Fieldstone.dds", "DDS 512 512\n"},  {"FieldstoneBump.png", "PNG 512 512\n"},
      {"wood.dds", "DDS 512 512\n"},        {"WoodBump.png", "PNG 512 512\n"},
  };
  for (const Case& c : cases) {
    // [0]: a reader that lists the mipmap levels as frames still answers once.
    std::string answer = run("identify -format '%m %w %h\\n' '" + file(c.name).string() + "[0]' 2>&1");
    EXPECT_EQ(answer, c.answer) << c.name;
  }
}

// Each smaller level is a real reduction of level 0: their mean colours agree down to 1 x 1.
TEST_F(GeneratedTextures, MipmapLevelsAverageLevelZero) {
  for (const char* name : {"Fieldstone.dds", "wood.dds"}) {
    SCOPED_TRACE(name);
    Loaded image = load(file(name));
    ASSERT_EQ(image.result, IMAGE_OK);
    const uint8_t* blocks = image.pixels.get();
    double mean0[3] = {0, 0, 0};
    int level = 0;
    for (int w = int(image.width), h = int(image.height);; w = std::max(1, w / 2), h = std::max(1, h / 2), ++level) {
      Picture p = decode_dxt1_level(blocks, w, h);
      double mean[3] = {0, 0, 0};
      for (size_t i = 0; i < p.rgb.size(); ++i) mean[i % 3] += p.rgb[i];
      for (double& m : mean) m /= double(w) * h;
      if (level == 0) std::copy(mean, mean + 3, mean0);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(mean[k], mean0[k], 6.0) << "level " << level;
      blocks += size_t((w + 3) / 4) * ((h + 3) / 4) * 8;
      if (w == 1 && h == 1) break;
    }
    EXPECT_EQ(level, 9);
  }
}

// Across the wrap-around edge the picture changes no more than between neighbours inside it.
TEST_F(GeneratedTextures, StoneAndWoodTileSeamlessly) {
  for (const char* name : {"Fieldstone.dds", "FieldstoneBump.png", "wood.dds", "WoodBump.png"}) {
    SCOPED_TRACE(name);
    Picture p = picture(name);
    ASSERT_EQ(p.width, 512);
    auto column_step = [&](int x0, int x1) {
      double sum = 0;
      for (int y = 0; y < p.height; ++y) sum += std::fabs(p.luma(x0, y) - p.luma(x1, y));
      return sum / p.height;
    };
    auto row_step = [&](int y0, int y1) {
      double sum = 0;
      for (int x = 0; x < p.width; ++x) sum += std::fabs(p.luma(x, y0) - p.luma(x, y1));
      return sum / p.width;
    };
    double inside_x = 0, inside_y = 0;
    for (int i = 1; i < p.width; ++i) inside_x += column_step(i - 1, i);
    for (int i = 1; i < p.height; ++i) inside_y += row_step(i - 1, i);
    inside_x /= p.width - 1;
    inside_y /= p.height - 1;
    EXPECT_LE(column_step(p.width - 1, 0), 2.0 * inside_x + 1.0);
    EXPECT_LE(row_step(p.height - 1, 0), 2.0 * inside_y + 1.0);
    // A picture with no structure would pass the above trivially.
    EXPECT_GT(inside_x + inside_y, 1.5);
  }
}

// The normal map comes from the height map, so the low mortar must be where the colour map
// shows it: dark between stones, brighter on them, and both present in fair shares.
TEST_F(GeneratedTextures, StoneHeightLinesUpWithColour) {
  Picture colour = picture("Fieldstone.dds");
  Picture height = picture("FieldstoneBump.png");
  ASSERT_EQ(colour.width, height.width);
  double low = 0, high = 0;
  int lowCount = 0, highCount = 0;
  for (int y = 0; y < height.height; ++y)
    for (int x = 0; x < height.width; ++x) {
      const uint8_t* h = height.at(x, y);
      ASSERT_TRUE(h[0] == h[1] && h[1] == h[2]);
      if (h[0] < 70) low += colour.luma(x, y), ++lowCount;
      if (h[0] > 160) high += colour.luma(x, y), ++highCount;
    }
  double texels = double(height.width) * height.height;
  EXPECT_GT(lowCount / texels, 0.05);
  EXPECT_LT(lowCount / texels, 0.40);
  EXPECT_GT(highCount / texels, 0.30);
  EXPECT_GT(high / highCount, low / lowCount + 40.0);
}

// Stones are rounded: walking from the mortar into a stone the height rises over several texels,
// not in one step, so the Sobel normals lean at the stone's rim instead of spiking.
TEST_F(GeneratedTextures, StoneEdgesAreRounded) {
  Picture height = picture("FieldstoneBump.png");
  int steep = 0, rising = 0;
  for (int y = 0; y < height.height; ++y)
    for (int x = 1; x < height.width; ++x) {
      int step = std::abs(int(height.at(x, y)[0]) - int(height.at(x - 1, y)[0]));
      if (step > 4) ++rising;
      if (step > 60) ++steep;
    }
  EXPECT_GT(rising, 10000);
  EXPECT_LT(steep, rising / 100);
}

TEST_F(GeneratedTextures, FontCellsHoldTheLatin1GlyphsOnOneBaseline) {
  Picture font = picture("Font.png");
  ASSERT_EQ(font.width, 512);
  auto cell_lit = [&](int code, int* top, int* bottom, bool* onBorder) {
    int cx = (code % 16) * 32, cy = (code / 16) * 32, lit = 0;
    *top = 32, *bottom = -1, *onBorder = false;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        const uint8_t* p = font.at(cx + x, cy + y);
        EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]) << "code " << code;
        if (p[0] > 0) {
          ++lit;
          if (x == 0 || y == 0 || x == 31 || y == 31) *onBorder = true;
        }
        if (p[0] > 96) *top = std::min(*top, y), *bottom = std::max(*bottom, y);
      }
    return lit;
  };
  int brightest = 0;
  for (int code = 0; code < 256; ++code) {
    int top, bottom;
    bool onBorder;
    int lit = cell_lit(code, &top, &bottom, &onBorder);
    bool printable = (code >= 32 && code <= 126) || code >= 160;
    bool blank = code == 32 || code == 160;
    if (!printable || blank) {
      EXPECT_EQ(lit, 0) << "code " << code << " should be an empty cell";
    } else {
      EXPECT_GT(lit, 4) << "code " << code << " has no glyph";
    }
    EXPECT_FALSE(onBorder) << "code " << code << " touches its cell's edge";
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x)
        brightest = std::max(brightest, int(font.at((code % 16) * 32 + x, (code / 16) * 32 + y)[0]));
  }
  EXPECT_EQ(brightest, 255);

  // Letters and digits without descenders end on the same row; descenders go below it.
  int top, baseline, bottom;
  bool onBorder;
  cell_lit('H', &top, &baseline, &onBorder);
  for (int code : {int('A'), int('E'), int('x'), int('z'), int('1'), int('7'), 0xC9 /* E acute */}) {
    cell_lit(code, &top, &bottom, &onBorder);
    EXPECT_EQ(bottom, baseline) << "code " << code;
  }
  for (int code : {int('g'), int('p'), int('y'), 0xE7 /* c cedilla */}) {
    cell_lit(code, &top, &bottom, &onBorder);
    EXPECT_GT(bottom, baseline + 2) << "code " << code;
  }
  // Capitals with an accent rise above the plain capital.
  int plainTop, accentTop;
  cell_lit('E', &plainTop, &bottom, &onBorder);
  cell_lit(0xC9, &accentTop, &bottom, &onBorder);
  EXPECT_LT(accentTop, plainTop - 2);
}

TEST_F(GeneratedTextures, CoronaIsASoftRoundGlowFadingToBlackInsideTheBorder) {
  Picture corona = picture("Corona2.png");
  ASSERT_EQ(corona.width, 128);
  EXPECT_GE(int(corona.at(64, 64)[0]), 250);
  EXPECT_GE(int(corona.at(63, 63)[0]), 250);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      const uint8_t* p = corona.at(x, y);
      ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]);
      float r = std::hypot(x + 0.5f - 64.0f, y + 0.5f - 64.0f);
      if (r > 58.0f) {
        EXPECT_EQ(p[0], 0) << x << "," << y;
      }
      // Round: mirrored texels agree.
      EXPECT_EQ(p[0], corona.at(127 - x, y)[0]);
      EXPECT_EQ(p[0], corona.at(y, x)[0]);
    }
  // Soft: along a radius the brightness never rises and never drops by more than a few
  // levels from one texel to the next outside the core.
  for (int x = 65; x < 128; ++x) {
    int inner = corona.at(x - 1, 64)[0], outer = corona.at(x, 64)[0];
    EXPECT_LE(outer, inner);
    if (x > 80) {
      EXPECT_LE(inner - outer, 12) << x;
    }
  }
  EXPECT_GT(int(corona.at(64 + 30, 64)[0]), 20);  // a glow, not a dot
}

// A fixed seed: a fresh run gives the bytes that the build put into its Textures folder.
TEST_F(GeneratedTextures, OutputIsTheSameOnEveryRun) {
  fs::path built = TEST_TEXTURE_DIR;
  fs::path again = *folder_ / "again";
  std::string command = std::string("\"") + TEST_BIN_DIR + "/make_textures\" \"" + again.string() + "\"";
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (const char* name : kFiles) {
    EXPECT_EQ(read_bytes(again / name), read_bytes(file(name))) << name;
    if (fs::exists(built / name)) {
      EXPECT_EQ(read_bytes(built / name), read_bytes(file(name))) << name;
    }
  }
}

TEST(MakeTextures, UnwritableFolderFails) {
  std::string command = std::string("\"") + TEST_BIN_DIR + "/make_textures\" /proc/no_such_folder 2>/dev/null";
  EXPECT_NE(std::system(command.c_str()), 0);
}

}  // namespace
