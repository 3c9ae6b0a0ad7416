// imgconv's BC4 and BC5 encoders and its DX10 header, judged by the image library's own d3i_
// reader and block decoder: round trips on a photo-like and a flat picture, exactness where a
// block holds at most two values a channel, and the DXGI format each --dx10 file names.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "image/d3i.h"
#include "support/image_writers.h"
#include "tools/tool_run.h"

namespace fs = std::filesystem;
using image_writers::Bytes;

namespace {

class ImgconvBlocks : public ImgconvFolderTest {
 protected:
  ImgconvBlocks() : ImgconvFolderTest("imgconv_blocks_") {}
  // An RGB PNG of the samples.
  void png(const std::string& name, uint32_t w, uint32_t h, const Bytes& rgb) const {
    image_writers::PngOptions o;
    ASSERT_TRUE(image_writers::write_png(path(name), w, h, rgb, o));
  }

};

uint32_t next_random(uint32_t* state) {
  *state = *state * 1664525u + 1013904223u;
  return *state >> 8;
}

// Smooth gradients under fine noise, as a photograph's texture looks to a block encoder.
Bytes photo_like(uint32_t w, uint32_t h) {
  Bytes p(size_t(w) * h * 3);
  uint32_t seed = 7;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* t = &p[(size_t(y) * w + x) * 3];
      const double wave = 60 * std::sin(x * 0.11) * std::cos(y * 0.07);
      t[0] = uint8_t(std::clamp(128 + wave + int(next_random(&seed) % 17) - 8.0, 0.0, 255.0));
      t[1] = uint8_t(std::clamp(x * 255.0 / w + int(next_random(&seed) % 9) - 4, 0.0, 255.0));
      t[2] = uint8_t(y * 255 / h);
    }
  return p;
}

// Flat regions and thin stripes whose edges cross blocks (some blocks meet three or four of them).
Bytes flat(uint32_t w, uint32_t h) {
  Bytes p(size_t(w) * h * 3);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* t = &p[(size_t(y) * w + x) * 3];
      t[0] = x < 21 ? 30 : x < 23 ? 140 : x < 42 ? 90 : 250;
      t[1] = y < 37 ? 200 : y < 38 ? 100 : 15;
      t[2] = 60;
    }
  return p;
}

// Every block of each channel holds at most two values, chosen anew for each block and
// scattered over its texels.
Bytes two_values_a_block(uint32_t w, uint32_t h) {
  Bytes p(size_t(w) * h * 3);
  uint32_t seed = 99;
  for (uint32_t by = 0; by < h; by += 4)
    for (uint32_t bx = 0; bx < w; bx += 4) {
      uint8_t values[3][2];
      for (auto& v : values) v[0] = uint8_t(next_random(&seed)), v[1] = uint8_t(next_random(&seed));
      if (bx == 0) values[0][1] = values[0][0];            // one value
      if (by == 4) values[1][0] = 0, values[1][1] = 255;  // the extremes
      for (uint32_t y = by; y < by + 4 && y < h; ++y)
        for (uint32_t x = bx; x < bx + 4 && x < w; ++x)
          for (int k = 0; k < 3; ++k) p[(size_t(y) * w + x) * 3 + k] = values[k][next_random(&seed) & 1];
    }
  return p;
}

// A DDS file read back through d3i_ with its blocks decoded, as RGBA: level 0.
struct Decoded {
  int result = -1;
  uint32_t width = 0, height = 0, format = 0, levels = 0;
  Bytes rgba;
};

Decoded decode(const std::string& file) {
  Decoded d;
  d3i_options o{};
  o.flags = D3I_DECODE_BLOCKS;
  o.components = 4;
  d3i_image image{};
  d.result = d3i_load_file(file.c_str(), &o, &image);
  if (d.result != D3I_OK) return d;
  d.width = image.width, d.height = image.height, d.levels = image.levels;
  const size_t n = d3i_level_size(&image, 0, 0, 0);
  d.rgba.assign(image.data, image.data + n);
  d3i_free(&image);
  d3i_image stored{};
  if (d3i_info_file(file.c_str(), nullptr, &stored) == D3I_OK) d.format = stored.format;
  return d;
}

// PSNR of the first `channels` samples of each RGBA texel against the RGB source.
double psnr(const Bytes& rgb, const Bytes& rgba, int channels) {
  double sum = 0;
  const size_t n = rgb.size() / 3;
  for (size_t i = 0; i < n; ++i)
    for (int k = 0; k < channels; ++k) {
      const double d = double(rgb[3 * i + k]) - double(rgba[4 * i + k]);
      sum += d * d;
    }
  const double mse = sum / double(n * channels);
  return mse == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace

// BC4 keeps red (grey to every colour channel on decoding), BC5 red and green (blue 0): close
// on a photo-like picture, closer on a flat one, and exact where a block holds two values.
TEST_F(ImgconvBlocks, ChannelBlocksRoundTripThroughTheLibrarysDecoder) {
  const uint32_t w = 64, h = 48;
  struct Picture {
    const char* name;
    Bytes rgb;
    double minimum, greenMinimum;  // dB: red's PSNR, green's (BC5)
  };
  const Picture pictures[] = {
      // With both fits of each mode, red and green: photo 49.5 and 51.6 dB, flat 57.7 and 51.5;
      // from the extremes alone 48.7, 51.2, 56.7 and 49.4.
      {"photo", photo_like(w, h), 49.0, 51.3},
      {"flat", flat(w, h), 57.0, 51.0},
      {"pairs", two_values_a_block(w, h), INFINITY, INFINITY},
  };
  for (const Picture& p : pictures) {
    png(std::string(p.name) + ".png", w, h, p.rgb);
    for (const char* kind : {"bc4", "bc5"}) {
      const std::string out = std::string(p.name) + "_" + kind + ".dds";
      const ToolRun r = imgconv("convert --" + std::string(kind) + " " + p.name + ".png " + out);
      ASSERT_EQ(r.status, 0) << out << ": " << r.err;
      const Decoded d = decode(path(out));
      ASSERT_EQ(d.result, D3I_OK) << out;
      EXPECT_EQ(d.format, kind[2] == '4' ? uint32_t(D3I_BC4) : uint32_t(D3I_BC5)) << out;
      ASSERT_EQ(d.rgba.size(), size_t(w) * h * 4) << out;
      const double red = psnr(p.rgb, d.rgba, 1);
      EXPECT_GE(red, p.minimum) << out;
      for (size_t i = 0; i < size_t(w) * h; ++i) {
        if (kind[2] == '4') {
          ASSERT_EQ(d.rgba[4 * i + 1], d.rgba[4 * i]) << out << " texel " << i;  // grey
        } else {
          ASSERT_EQ(d.rgba[4 * i + 2], 0) << out << " texel " << i;
        }
        ASSERT_EQ(d.rgba[4 * i + 3], 255) << out << " texel " << i;
      }
      if (kind[2] == '5') {
        Bytes green(p.rgb.size());
        for (size_t i = 0; i < size_t(w) * h; ++i) green[3 * i] = p.rgb[3 * i + 1];
        Bytes decodedGreen(d.rgba.size());
        for (size_t i = 0; i < size_t(w) * h; ++i) decodedGreen[4 * i] = d.rgba[4 * i + 1];
        EXPECT_GE(psnr(green, decodedGreen, 1), p.greenMinimum) << out << " green";
      }
    }
  }
}

// A side that is not a multiple of four, and a mip chain: every level is there and decodes.
TEST_F(ImgconvBlocks, ChannelBlocksCoverPartBlocksAndChains) {
  const Bytes rgb = two_values_a_block(6, 5);
  png("odd.png", 6, 5, rgb);
  ASSERT_EQ(imgconv("convert --bc5 odd.png odd.dds").status, 0);
  const Decoded d = decode(path("odd.dds"));
  ASSERT_EQ(d.result, D3I_OK);
  ASSERT_EQ(d.rgba.size(), size_t(6 * 5 * 4));
  EXPECT_TRUE(std::isinf(psnr(rgb, d.rgba, 2)));

  png("square.png", 16, 16, photo_like(16, 16));
  ASSERT_EQ(imgconv("mipmaps --bc4 square.png chain.dds").status, 0);
  const Decoded chain = decode(path("chain.dds"));
  ASSERT_EQ(chain.result, D3I_OK);
  EXPECT_EQ(chain.levels, 5u);
}

// --dx10 names each block format by its DXGI number; the blocks are those of the legacy file.
TEST_F(ImgconvBlocks, Dx10FilesNameTheirDxgiFormat) {
  png("in.png", 12, 8, photo_like(12, 8));
  struct Case {
    const char* option;
    const char* fourcc;  // of the legacy header
    uint32_t dxgi;
    uint32_t format;
  };
  const Case cases[] = {
      {"--dxt1", "DXT1", 71, D3I_BC1}, {"--dxt3", "DXT3", 74, D3I_BC2}, {"--dxt5", "DXT5", 77, D3I_BC3},
      {"--bc4", "ATI1", 80, D3I_BC4},  {"--bc5", "ATI2", 83, D3I_BC5},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(imgconv(std::string("convert ") + c.option + " in.png legacy.dds").status, 0) << c.option;
    ASSERT_EQ(imgconv(std::string("convert --dx10 ") + c.option + " in.png dx10.dds").status, 0) << c.option;
    const std::string legacy = slurp(path("legacy.dds")), dx10 = slurp(path("dx10.dds"));
    ASSERT_GT(legacy.size(), 128u);
    ASSERT_GT(dx10.size(), 148u);
    EXPECT_EQ(legacy.substr(84, 4), c.fourcc) << c.option;
    EXPECT_EQ(dx10.substr(84, 4), "DX10") << c.option;
    uint32_t dxgi = 0, dimension = 0, layers = 0;
    std::memcpy(&dxgi, dx10.data() + 128, 4);
    std::memcpy(&dimension, dx10.data() + 132, 4);
    std::memcpy(&layers, dx10.data() + 140, 4);
    EXPECT_EQ(dxgi, c.dxgi) << c.option;
    EXPECT_EQ(dimension, 3u) << c.option;
    EXPECT_EQ(layers, 1u) << c.option;
    EXPECT_EQ(dx10.substr(148), legacy.substr(128)) << c.option;

    d3i_image stored{};
    ASSERT_EQ(d3i_info_file(path("dx10.dds").c_str(), nullptr, &stored), D3I_OK) << c.option;
    EXPECT_EQ(stored.format, c.format) << c.option;
    EXPECT_EQ(stored.width, 12u);
    EXPECT_EQ(stored.levels, 1u);
    EXPECT_EQ(decode(path("dx10.dds")).rgba, decode(path("legacy.dds")).rgba) << c.option;
  }
  const ToolRun info = imgconv("info dx10.dds");
  EXPECT_NE(info.out.find("\"description\": \"BC5_UNORM, 1 level\""), std::string::npos) << info.out;
  EXPECT_EQ(imgconv("convert --dx10 in.png out.png").status, 2);
  EXPECT_EQ(imgconv("convert --bc4 --bc5 in.png out.dds").status, 2);
}
