// PNG reader: the transformations to 8-bit RGB or RGBA, background compositing, gamma, and
// files the library rejects. Fixtures are written by libpng itself.
#include <zlib.h>

#include <cmath>

#include "support/image_test_support.h"

using namespace image_writers;

namespace {

Decoded write_and_read(uint32_t w, uint32_t h, const Bytes& rows, const PngOptions& o) {
  std::string path = temp_path("fixture.png");
  EXPECT_TRUE(write_png(path, w, h, rows, o));
  Decoded d = run_reader(load_png, path);
  std::remove(path.c_str());
  return d;
}

}  // namespace

TEST(Png, RgbAndRgbaComeOutAsStored) {
  Bytes rgb_rows = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  PngOptions o;
  Decoded d = write_and_read(2, 2, rgb_rows, o);
  ASSERT_EQ(d.result, IMAGE_OK);
  EXPECT_EQ(d.width, 2u);
  EXPECT_EQ(d.height, 2u);
  EXPECT_EQ(d.components, 3u);
  EXPECT_EQ(d.format, IMAGE_RAW);
  EXPECT_EQ(d.bytes(), rgb_rows);

  o.colour_type = PNG_COLOR_TYPE_RGBA;
  Bytes rgba_rows = {1, 2, 3, 4, 5, 6, 7, 8};
  Decoded a = write_and_read(1, 2, rgba_rows, o);
  ASSERT_EQ(a.result, IMAGE_OK);
  EXPECT_EQ(a.components, 4u);
  EXPECT_EQ(a.bytes(), rgba_rows);
}

TEST(Png, GreyBecomesThreeEqualSamples) {
  PngOptions o;
  o.colour_type = PNG_COLOR_TYPE_GRAY;
  Decoded d = write_and_read(3, 1, {0, 77, 255}, o);
  ASSERT_EQ(d.result, IMAGE_OK);
  EXPECT_EQ(d.components, 3u);
  EXPECT_EQ(d.bytes(), rgb({0, 0, 0, 77, 77, 77, 255, 255, 255}));

  o.colour_type = PNG_COLOR_TYPE_GRAY_ALPHA;
  Decoded a = write_and_read(1, 1, {90, 40}, o);
  ASSERT_EQ(a.result, IMAGE_OK);
  EXPECT_EQ(a.components, 4u);
  EXPECT_EQ(a.bytes(), rgb({90, 90, 90, 40}));

  // 2-bit grey widens to 8 bits: 0, 1, 2, 3 become 0, 85, 170, 255.
  PngOptions two;
  two.colour_type = PNG_COLOR_TYPE_GRAY;
  two.bit_depth = 2;
  Decoded w = write_and_read(4, 1, {0x1B}, two);
  ASSERT_EQ(w.result, IMAGE_OK);
  EXPECT_EQ(w.bytes(), rgb({0, 0, 0, 85, 85, 85, 170, 170, 170, 255, 255, 255}));
}

TEST(Png, PaletteWithTransparencyAndBackground) {
  PngOptions o;
  o.colour_type = PNG_COLOR_TYPE_PALETTE;
  o.palette = {{200, 100, 50}, {10, 20, 30}};
  o.trns_alpha = {0, 255};
  Bytes rows = {0, 1};
  Decoded alpha = write_and_read(2, 1, rows, o);
  ASSERT_EQ(alpha.result, IMAGE_OK);
  EXPECT_EQ(alpha.components, 4u);
  EXPECT_EQ(alpha.bytes(), rgb({200, 100, 50, 0, 10, 20, 30, 255}));

  o.bkgd = true;
  o.background.index = 1;
  Decoded composited = write_and_read(2, 1, rows, o);
  ASSERT_EQ(composited.result, IMAGE_OK);
  EXPECT_EQ(composited.components, 3u);
  EXPECT_EQ(composited.bytes(), rgb({10, 20, 30, 10, 20, 30}));

  PngOptions plain;
  plain.colour_type = PNG_COLOR_TYPE_PALETTE;
  plain.palette = o.palette;
  Decoded opaque = write_and_read(2, 1, rows, plain);
  ASSERT_EQ(opaque.result, IMAGE_OK);
  EXPECT_EQ(opaque.components, 3u);
}

// Plain 8-bit palette pictures with a short palette, plain and interlaced, wide enough for the
// vector rows: each pixel is its palette entry.
TEST(Png, PaletteRowsGiveTheirEntries) {
  const uint32_t w = 37, h = 5;
  PngOptions o;
  o.colour_type = PNG_COLOR_TYPE_PALETTE;
  for (int i = 0; i < 16; ++i) o.palette.push_back({uint8_t(i * 16 + 1), uint8_t(255 - i), uint8_t(i * 7)});
  Bytes rows(size_t(w) * h), want;
  for (size_t i = 0; i < rows.size(); ++i) {
    rows[i] = uint8_t((i * 5 + i / 7) % 16);
    const png_color c = o.palette[rows[i]];
    want.insert(want.end(), {c.red, c.green, c.blue});
  }
  for (bool interlace : {false, true}) {
    SCOPED_TRACE(interlace ? "interlaced" : "plain");
    o.interlace = interlace;
    Decoded d = write_and_read(w, h, rows, o);
    ASSERT_EQ(d.result, IMAGE_OK);
    EXPECT_EQ(d.components, 3u);
    EXPECT_EQ(d.bytes(), want);
  }
}

TEST(Png, GreyTransparentValueGivesAlpha) {
  PngOptions o;
  o.colour_type = PNG_COLOR_TYPE_GRAY;
  o.trns_colour = true;
  o.trns_value.gray = 9;
  Decoded d = write_and_read(2, 1, {9, 10}, o);
  ASSERT_EQ(d.result, IMAGE_OK);
  EXPECT_EQ(d.components, 4u);
  EXPECT_EQ(d.bytes(), rgb({9, 9, 9, 0, 10, 10, 10, 255}));
}

TEST(Png, SixteenBitSamplesKeepTheirHighByte) {
  PngOptions o;
  o.bit_depth = 16;
  Decoded d = write_and_read(1, 1, {0x12, 0x34, 0xAB, 0xCD, 0xFF, 0x00}, o);
  ASSERT_EQ(d.result, IMAGE_OK);
  EXPECT_EQ(d.components, 3u);
  EXPECT_EQ(d.bytes(), rgb({0x12, 0xAB, 0xFF}));
}

TEST(Png, FileGammaIsCorrectedForTheDisplay) {
  PngOptions o;
  o.colour_type = PNG_COLOR_TYPE_GRAY;
  o.gamma = 1.0;  // linear samples: shown on a 2.2 display they are brightened
  Decoded d = write_and_read(3, 1, {0, 128, 255}, o);
  ASSERT_EQ(d.result, IMAGE_OK);
  EXPECT_EQ(d.at(0, 0)[0], 0);
  EXPECT_NEAR(d.at(1, 0)[0], 255.0 * std::pow(128 / 255.0, 1 / 2.2), 1.0);
  EXPECT_EQ(d.at(2, 0)[0], 255);

  o.gamma = 1 / 2.2;  // already encoded for the display: unchanged
  Decoded same = write_and_read(3, 1, {0, 128, 255}, o);
  ASSERT_EQ(same.result, IMAGE_OK);
  EXPECT_NEAR(same.at(1, 0)[0], 128, 1);
}

TEST(Png, InterlacedFileMatchesItsTwin) {
  const uint32_t w = 13, h = 11;
  Bytes rows(w * h * 3);
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = uint8_t(i * 7 + i / 39);
  PngOptions o;
  Decoded flat = write_and_read(w, h, rows, o);
  o.interlace = true;
  // Read quietly: libpng warns on standard error when interlace handling is not asked for.
  ::testing::internal::CaptureStderr();
  Decoded laced = write_and_read(w, h, rows, o);
  std::string warnings = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(warnings, "");
  ASSERT_EQ(flat.result, IMAGE_OK);
  ASSERT_EQ(laced.result, IMAGE_OK);
  EXPECT_EQ(laced.bytes(), rows);
  EXPECT_EQ(flat.bytes(), rows);
}

// Text chunks are skipped unread: a file with text reads as usual, and one whose text chunk
// claims hundreds of megabytes is judged by the rest of the file (here: cut short).
TEST(Png, TextChunksAreSkipped) {
  PngOptions o;
  o.text = {{"Title", "a test"}, {"Comment", std::string(3000, 'x')}};
  Bytes rows = {1, 2, 3, 4, 5, 6};
  Decoded d = write_and_read(2, 1, rows, o);
  ASSERT_EQ(d.result, IMAGE_OK);
  EXPECT_EQ(d.bytes(), rows);

  std::string path = temp_path("text.png");
  o.text = {{"Title", "a test"}};
  ASSERT_TRUE(write_png(path, 2, 1, rows, o));
  FILE* f = std::fopen(path.c_str(), "rb");
  Bytes file(4096);
  file.resize(std::fread(file.data(), 1, file.size(), f));
  std::fclose(f);
  std::remove(path.c_str());
  for (size_t i = 8; i + 8 < file.size(); ++i) {
    if (std::memcmp(&file[i + 4], "tEXt", 4) == 0) {
      file[i] = 0x31, file[i + 1] = 0xCD, file[i + 2] = 0, file[i + 3] = 0x26;  // 835 MB
      break;
    }
  }
  Decoded huge = decode_bytes(load_png, file, ".png");
  EXPECT_EQ(huge.result, IMAGE_ERR_DECODE);
}

TEST(Png, BrokenFiles) {
  const uint32_t w = 64, h = 64;
  Bytes rows(w * h * 3);
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = uint8_t(i * 131 + i / 97);
  std::string path = temp_path("whole.png");
  PngOptions o;
  o.compression = 0;
  ASSERT_TRUE(write_png(path, w, h, rows, o));
  FILE* f = std::fopen(path.c_str(), "rb");
  Bytes file(100000);
  file.resize(std::fread(file.data(), 1, file.size(), f));
  std::fclose(f);
  std::remove(path.c_str());

  Bytes bad_crc = file;
  bad_crc[29] ^= 0xFF;  // the header chunk's CRC
  Bytes huge = file;  // IHDR claims 40000 x 40000: past the readers' size limit
  huge[16] = 0, huge[17] = 0, huge[18] = 0x9C, huge[19] = 0x40;
  huge[20] = 0, huge[21] = 0, huge[22] = 0x9C, huge[23] = 0x40;
  uint32_t crc = uint32_t(::crc32(0, huge.data() + 12, 17));
  huge[29] = uint8_t(crc >> 24), huge[30] = uint8_t(crc >> 16), huge[31] = uint8_t(crc >> 8), huge[32] = uint8_t(crc);
  Bytes bad_data = file;
  for (size_t i = 60; i < 90; ++i) bad_data[i] = 0xFF;  // inside the compressed image data
  struct Case {
    const char* what;
    Bytes bytes;
    int result;
  } cases[] = {
      {"cut inside the image data", Bytes(file.begin(), file.begin() + file.size() / 2), IMAGE_ERR_DECODE},
      {"cut after the signature", Bytes(file.begin(), file.begin() + 8), IMAGE_ERR_DECODE},
      {"corrupt header CRC", bad_crc, IMAGE_ERR_DECODE},
      {"corrupt image data", bad_data, IMAGE_ERR_DECODE},
      {"huge picture in a small file", huge, IMAGE_ERR_FORMAT},
      {"five bytes", Bytes(file.begin(), file.begin() + 5), IMAGE_ERR_FORMAT},
      {"not a PNG", Bytes(200, 'x'), IMAGE_ERR_FORMAT},
      {"empty", {}, IMAGE_ERR_FORMAT},
  };
  for (const Case& c : cases) {
    Decoded d = decode_bytes(load_png, c.bytes, ".png");
    EXPECT_EQ(d.result, c.result) << c.what;
    EXPECT_EQ(d.pixels, nullptr) << c.what;
  }
  EXPECT_EQ(run_reader(load_png, temp_path("missing.png")).result, IMAGE_ERR_OPEN);
}
