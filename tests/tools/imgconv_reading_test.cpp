// imgconv's reading through the d3i_ entry points, run as a user runs it: samples as the file
// stores them (alpha kept whatever bKGD says, grey stays grey, 16 bits kept for PNG and PAM),
// --flip, --orient and --strict, the first frame of an animation, any surface of a DDS file, and
// info's stored layout, bit depth, orientation, colour and format words; --strict against the
// classic readers.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "image/d3i.h"
#include "image/image.h"
#include "support/gif_builder.h"
#include "support/image_writers.h"
#include "support/png_reference.h"
#include "texture/dxt.h"
#include "tools/tool_run.h"

namespace fs = std::filesystem;
using image_writers::Bytes;

namespace {

class ImgconvReading : public ImgconvFolderTest {
 protected:
  ImgconvReading() : ImgconvFolderTest("imgconv_reading_") {}
  void file(const std::string& name, const Bytes& bytes) const { ASSERT_TRUE(image_writers::write_file(path(name), bytes)); }
};

Bytes bytes_of(const std::string& file) {
  const std::string s = slurp(file);
  return Bytes(s.begin(), s.end());
}

// A PNG read by libpng as the d3i_ defaults read it (no background, no gamma, 16 bits kept).
png_reference::Picture png_samples(const std::string& file, bool sixteen = true) {
  const Bytes b = bytes_of(file);
  return png_reference::libpng_reference(b.data(), b.size(), sixteen);
}

// A PAM file's header fields and samples.
struct Pam {
  uint32_t width = 0, height = 0, depth = 0, maxval = 0;
  Bytes samples;
};

Pam read_pam(const std::string& file) {
  const std::string text = slurp(file);
  Pam p;
  const size_t end = text.find("ENDHDR\n");
  if (text.rfind("P7\n", 0) != 0 || end == std::string::npos) return p;
  std::istringstream s(text.substr(0, end));
  for (std::string key; s >> key;) {
    if (key == "WIDTH") s >> p.width;
    else if (key == "HEIGHT") s >> p.height;
    else if (key == "DEPTH") s >> p.depth;
    else if (key == "MAXVAL") s >> p.maxval;
  }
  p.samples.assign(text.begin() + long(end + 7), text.end());
  return p;
}

// An RGBA picture of distinct texels: the samples tell which texel went where.
Bytes distinct_rgba(uint32_t w, uint32_t h) {
  Bytes p(size_t(w) * h * 4);
  for (uint32_t i = 0; i < w * h; ++i)
    p[4 * i] = uint8_t(i), p[4 * i + 1] = uint8_t(i * 7), p[4 * i + 2] = 9, p[4 * i + 3] = uint8_t(40 + i);
  return p;
}

}  // namespace

// ImageMagick writes bKGD into transparent PNGs by default: the alpha stays, the samples are
// not composited, and --strict gives the classic reader's composited RGB.
TEST_F(ImgconvReading, ATransparentPngWithABackgroundKeepsItsAlphaUnlessStrict) {
  const Bytes rgba = distinct_rgba(8, 4);
  image_writers::PngOptions o;
  o.colour_type = PNG_COLOR_TYPE_RGBA;
  o.bkgd = true;
  o.background.red = 255, o.background.green = 255, o.background.blue = 255;
  ASSERT_TRUE(image_writers::write_png(path("sprite.png"), 8, 4, rgba, o));

  ASSERT_EQ(imgconv("convert sprite.png out.png").status, 0);
  const png_reference::Picture kept = png_samples(path("out.png"));
  ASSERT_TRUE(kept.ok);
  EXPECT_EQ(kept.components, 4u);
  EXPECT_EQ(kept.samples, rgba);

  const ToolRun strict = imgconv("convert --strict sprite.png strict.png");
  ASSERT_EQ(strict.status, 0) << strict.err;
  const png_reference::Picture flat = png_samples(path("strict.png"));
  ASSERT_TRUE(flat.ok);
  EXPECT_EQ(flat.components, 3u);
  EXPECT_NE(flat.samples[0], rgba[0]);  // texel 0 is mostly transparent: white shows through
}

// 16-bit samples reach PNG and PAM outputs whole, in both files' byte order; the outputs that
// hold 8 bits get them rounded; 16-bit PNM reads back to the same samples.
TEST_F(ImgconvReading, SixteenBitSamplesSurviveToPngAndPam) {
  const uint32_t w = 5, h = 3;
  Bytes rows;  // big-endian 16-bit RGB, every sample with a distinct low byte
  std::vector<uint16_t> values;
  for (uint32_t i = 0; i < w * h * 3; ++i) {
    const uint16_t v = uint16_t(i * 4099 + 257);
    values.push_back(v);
    rows.push_back(uint8_t(v >> 8)), rows.push_back(uint8_t(v));
  }
  image_writers::PngOptions o;
  o.bit_depth = 16;
  ASSERT_TRUE(image_writers::write_png(path("deep.png"), w, h, rows, o));

  ASSERT_EQ(imgconv("convert deep.png out.png").status, 0);
  const png_reference::Picture png = png_samples(path("out.png"));
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.bits, 16u);
  ASSERT_EQ(png.samples.size(), values.size() * 2);
  for (size_t i = 0; i < values.size(); ++i) {
    uint16_t v;
    std::memcpy(&v, &png.samples[2 * i], 2);
    EXPECT_EQ(v, values[i]) << i;
  }

  ASSERT_EQ(imgconv("convert deep.png out.pam").status, 0);
  const Pam pam = read_pam(path("out.pam"));
  EXPECT_EQ(pam.maxval, 65535u);
  EXPECT_EQ(pam.depth, 3u);
  EXPECT_EQ(pam.samples, rows);

  // Back from the PAM: the same 16 bits.
  ASSERT_EQ(imgconv("convert out.pam again.png").status, 0);
  EXPECT_EQ(png_samples(path("again.png")).samples, png.samples);

  // A format of 8 bits: each sample rounded as (v x 255 + 32767) / 65535.
  ASSERT_EQ(imgconv("convert deep.png out.ppm").status, 0);
  const std::string ppm = slurp(path("out.ppm"));
  const Bytes eight(ppm.end() - long(values.size()), ppm.end());
  for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(eight[i], uint8_t((values[i] * 255u + 32767u) / 65535u)) << i;
}

// --flip gives the rows bottom up; --orient applies the EXIF orientation (6: turned a quarter
// clockwise, so the sides swap); neither touches a picture when not asked.
TEST_F(ImgconvReading, FlipAndOrientMoveTheTexelsWhereTheySay) {
  const uint32_t w = 16, h = 8;
  Bytes rgb(w * h * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t((i / 3 % w) * 16 + (i / 3 / w) * 2);
  ASSERT_TRUE(image_writers::write_jpeg(path("plain.jpg"), w, h, 3, rgb.data(), 95));
  // An APP1 Exif segment (little-endian TIFF, one entry: orientation 6) right after SOI.
  const Bytes plain = bytes_of(path("plain.jpg"));
  const Bytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 1, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
  Bytes app1 = {0xFF, 0xE1, 0, uint8_t(2 + 6 + tiff.size()), 'E', 'x', 'i', 'f', 0, 0};
  app1.insert(app1.end(), tiff.begin(), tiff.end());
  Bytes turned(plain.begin(), plain.begin() + 2);
  turned.insert(turned.end(), app1.begin(), app1.end());
  turned.insert(turned.end(), plain.begin() + 2, plain.end());
  file("turned.jpg", turned);

  for (const char* run : {"convert turned.jpg stored.pam", "convert --flip turned.jpg flipped.pam",
                          "convert --orient turned.jpg oriented.pam"})
    ASSERT_EQ(imgconv(run).status, 0) << run;
  const Pam stored = read_pam(path("stored.pam")), flipped = read_pam(path("flipped.pam")),
            oriented = read_pam(path("oriented.pam"));
  ASSERT_EQ(stored.width, w);
  ASSERT_EQ(stored.samples.size(), size_t(w) * h * 3);
  ASSERT_EQ(flipped.samples.size(), stored.samples.size());
  for (uint32_t y = 0; y < h; ++y)
    EXPECT_EQ(Bytes(flipped.samples.begin() + long(y * w * 3), flipped.samples.begin() + long((y + 1) * w * 3)),
              Bytes(stored.samples.begin() + long((h - 1 - y) * w * 3), stored.samples.begin() + long((h - y) * w * 3)))
        << "row " << y;
  ASSERT_EQ(oriented.width, h);
  ASSERT_EQ(oriented.height, w);
  ASSERT_EQ(oriented.samples.size(), stored.samples.size());
  // Shown pixel (x, y) of a quarter turn clockwise is stored pixel (y, h - 1 - x).
  for (uint32_t y = 0; y < w; ++y)
    for (uint32_t x = 0; x < h; ++x)
      for (int k = 0; k < 3; ++k)
        ASSERT_EQ(oriented.samples[(size_t(y) * h + x) * 3 + k], stored.samples[(size_t(h - 1 - x) * w + y) * 3 + k])
            << x << "," << y;

  const ToolRun info = imgconv("info turned.jpg");
  EXPECT_NE(info.out.find("\"orientation\": 6"), std::string::npos) << info.out;
}

// An animated GIF89a (graphic-control extensions, a loop block) converts to its first frame.
TEST_F(ImgconvReading, AnAnimationConvertsToItsFirstFrame) {
  using namespace giftest;
  const std::vector<Rgb> colours = {{0, 0, 0}, {200, 10, 10}, {10, 200, 10}, {10, 10, 200}};
  const std::vector<uint8_t> first(6 * 4, 1), second(6 * 4, 2);
  GifBuilder g;
  g.screen(6, 4, colours, 1, "GIF89a");
  g.extension(0xFF, {{'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'}, {1, 0, 0}});
  g.extension(0xF9, {{0x04, 10, 0, 0}});
  g.image(6, 4, first, 2);
  g.extension(0xF9, {{0x04, 10, 0, 0}});
  g.image(6, 4, second, 2);
  g.trailer();
  file("anim.gif", g.bytes);
  const ToolRun r = imgconv("convert anim.gif first.ppm");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string ppm = slurp(path("first.ppm"));
  ASSERT_GE(ppm.size(), size_t(6 * 4 * 3));
  for (size_t i = ppm.size() - 6 * 4 * 3; i < ppm.size(); i += 3)
    EXPECT_EQ(Bytes(ppm.begin() + long(i), ppm.begin() + long(i + 3)), Bytes({200, 10, 10})) << i;
}

namespace {

// A DDS file of uncompressed R8G8B8A8 surfaces under the DX10 header: `layers` layers (6 faces
// each for a cube), or a volume of `depth` slices halving with each level, levels from w x h
// down, every texel of a surface the same value, (layer or slice, face, level, 255), so a
// converted surface says which it was.
Bytes dds_surfaces(uint32_t w, uint32_t h, uint32_t levels, uint32_t layers, bool cube, uint32_t depth = 0) {
  using image_writers::put32;
  Bytes b = {'D', 'D', 'S', ' '};
  put32(b, 124);
  put32(b, 0x1007 | 0x20000 | (depth ? 0x800000u : 0));
  put32(b, h);
  put32(b, w);
  put32(b, w * 4);
  put32(b, depth);
  put32(b, levels);
  for (int i = 0; i < 11; ++i) put32(b, 0);
  put32(b, 32);
  put32(b, 4);
  for (char c : std::string("DX10")) b.push_back(uint8_t(c));
  for (int i = 0; i < 5; ++i) put32(b, 0);
  put32(b, 0x1000 | 0x8 | 0x400000);
  put32(b, cube ? 0xFE00 : depth ? 0x200000 : 0);
  for (int i = 0; i < 3; ++i) put32(b, 0);
  put32(b, 28);  // R8G8B8A8_UNORM
  put32(b, depth ? 4 : 3);  // a volume or a 2D texture
  put32(b, cube ? 4 : 0);
  put32(b, layers);
  put32(b, 0);
  if (depth) {
    for (uint32_t level = 0, lw = w, lh = h, d = depth; level < levels;
         ++level, lw = std::max(1u, lw / 2), lh = std::max(1u, lh / 2), d = std::max(1u, d / 2))
      for (uint32_t slice = 0; slice < d; ++slice)
        for (uint32_t t = 0; t < lw * lh; ++t) b.insert(b.end(), {uint8_t(slice), 0, uint8_t(level), 255});
    return b;
  }
  for (uint32_t layer = 0; layer < layers; ++layer)
    for (uint32_t face = 0; face < (cube ? 6u : 1u); ++face)
      for (uint32_t level = 0, lw = w, lh = h; level < levels; ++level, lw = std::max(1u, lw / 2), lh = std::max(1u, lh / 2))
        for (uint32_t t = 0; t < lw * lh; ++t) b.insert(b.end(), {uint8_t(layer), uint8_t(face), uint8_t(level), 255});
  return b;
}

}  // namespace

// Any level of any face of any layer (or slice of a volume) converts out; one past the last is
// refused with the count.
TEST_F(ImgconvReading, LevelFaceAndLayerPickTheSurface) {
  file("array.dds", dds_surfaces(8, 4, 3, 3, false));
  file("cube.dds", dds_surfaces(4, 4, 2, 1, true));
  file("volume.dds", dds_surfaces(4, 2, 3, 1, false, 4));
  struct Case {
    const char* args;
    uint32_t width, height;
    Bytes texel;
  };
  const Case cases[] = {
      {"array.dds", 8, 4, {0, 0, 0, 255}},
      {"--layer 2 array.dds", 8, 4, {2, 0, 0, 255}},
      {"--layer 1 --level 2 array.dds", 2, 1, {1, 0, 2, 255}},
      {"--face 5 cube.dds", 4, 4, {0, 5, 0, 255}},
      {"--face 3 --level 1 cube.dds", 2, 2, {0, 3, 1, 255}},
      {"--layer 3 volume.dds", 4, 2, {3, 0, 0, 255}},
      {"--layer 1 --level 1 volume.dds", 2, 1, {1, 0, 1, 255}},
      {"--level 2 volume.dds", 1, 1, {0, 0, 2, 255}},
  };
  for (const Case& c : cases) {
    const ToolRun r = imgconv("convert " + std::string(c.args) + " out.pam");
    ASSERT_EQ(r.status, 0) << c.args << ": " << r.err;
    const Pam p = read_pam(path("out.pam"));
    EXPECT_EQ(p.width, c.width) << c.args;
    EXPECT_EQ(p.height, c.height) << c.args;
    ASSERT_EQ(p.samples.size(), size_t(c.width) * c.height * 4) << c.args;
    for (size_t i = 0; i < p.samples.size(); i += 4)
      ASSERT_EQ(Bytes(p.samples.begin() + long(i), p.samples.begin() + long(i + 4)), c.texel) << c.args;
  }
  for (const char* bad : {"--layer 3 array.dds", "--level 3 array.dds", "--face 6 cube.dds", "--face 1 array.dds",
                          "--layer 2 --level 1 volume.dds"}) {
    const ToolRun r = imgconv("convert " + std::string(bad) + " out.pam");
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_NE(r.err.find("counted from 0"), std::string::npos) << bad << ": " << r.err;
  }
  EXPECT_EQ(imgconv("convert --level x array.dds out.pam").status, 2);

  const ToolRun info = imgconv("info cube.dds array.dds volume.dds");
  EXPECT_NE(info.out.find("\"description\": \"R8G8B8A8_UNORM, 2 levels, cube\""), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("\"faces\": 6"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("\"description\": \"R8G8B8A8_UNORM, 3 levels, 3 layers\""), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("\"description\": \"R8G8B8A8_UNORM, 3 levels, 4 slices\""), std::string::npos) << info.out;
}

// info's fields beyond the first ones: the stored layout and depth, the colour the file states,
// and the DDS format in words; --text says the same in one line.
TEST_F(ImgconvReading, InfoTellsTheStoredLayoutDepthColourAndFormat) {
  Bytes grey(4 * 2);
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = uint8_t(i * 30);
  image_writers::PngOptions g;
  g.colour_type = PNG_COLOR_TYPE_GRAY;
  g.gamma = 0.45455;
  ASSERT_TRUE(image_writers::write_png(path("grey.png"), 4, 2, grey, g));
  image_writers::PngOptions deep;
  deep.bit_depth = 16;
  ASSERT_TRUE(image_writers::write_png(path("deep.png"), 2, 2, Bytes(2 * 2 * 6, 0x80), deep));
  const std::string bc7 = std::string(TEST_CORPUS_DIR) + "/dds/image-rs/bc__DX10_BC7_UNORM_SRGB.dds";

  const ToolRun r = imgconv("info grey.png deep.png '" + bc7 + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) got.push_back(line);
  ASSERT_EQ(got.size(), 3u) << r.out;
  struct Want {
    size_t line;
    const char* field;
  };
  const Want wants[] = {
      {0, "{\"result\": 0, \"width\": 4, \"height\": 2, \"components\": 1, \"format\": 0,"},
      {0, "\"description\": \"grey\""},
      {0, "\"layout\": \"grey\", \"bits\": 8, \"orientation\": 1, \"srgb\": false, \"gamma\": 0.45455, \"icc\": false"},
      {1, "\"components\": 3,"},
      {1, "\"layout\": \"RGB\", \"bits\": 16,"},
      {1, "\"gamma\": null"},
      {2, "\"description\": \"BC7_UNORM_SRGB, 8 levels\""},
      {2, "\"layout\": \"blocks\""},
      {2, "\"srgb\": true"},
  };
  for (const Want& w : wants) EXPECT_NE(got[w.line].find(w.field), std::string::npos) << w.field << "\n" << got[w.line];

  const ToolRun text = imgconv("info --text grey.png deep.png '" + bc7 + "'");
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("grey.png PNG 4x2 grey 8-bit 1 level"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("gamma 0.45455"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("deep.png PNG 2x2 RGB 16-bit"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find(" DDS 129x66 BC7_UNORM_SRGB 8-bit 8 levels"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find(" sRGB"), std::string::npos) << text.out;
}

// Netpbm files imgconv writes read back: 8-bit PAM with alpha, PPM and PGM.
TEST_F(ImgconvReading, NetpbmOutputsReadBack) {
  const Bytes rgba = distinct_rgba(6, 5);
  image_writers::PngOptions o;
  o.colour_type = PNG_COLOR_TYPE_RGBA;
  ASSERT_TRUE(image_writers::write_png(path("in.png"), 6, 5, rgba, o));
  ASSERT_EQ(imgconv("convert in.png mid.pam").status, 0);
  ASSERT_EQ(imgconv("convert mid.pam back.png").status, 0);
  EXPECT_EQ(png_samples(path("back.png")).samples, rgba);
  ASSERT_EQ(imgconv("convert in.png mid.pgm").status, 0);
  ASSERT_EQ(imgconv("convert mid.pgm grey.png").status, 0);
  const png_reference::Picture grey = png_samples(path("grey.png"));
  EXPECT_EQ(grey.components, 1u);
  EXPECT_EQ(grey.samples.size(), 30u);
}

// --strict gives the classic readers' pixels where the defaults differ by design: grey PNG with
// gamma (RGB, gamma 2.2 applied), 16-bit PNG (bits stripped), CMYK JPEG (four samples, kept as
// CMYK), DXT1 (the demo's own decoding rules). Each is held to load_image itself.
TEST_F(ImgconvReading, StrictGivesWhatTheClassicReadersGive) {
  Bytes grey(8 * 4);
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = uint8_t(i * 8);
  image_writers::PngOptions g;
  g.colour_type = PNG_COLOR_TYPE_GRAY;
  g.gamma = 0.3;
  ASSERT_TRUE(image_writers::write_png(path("grey.png"), 8, 4, grey, g));
  image_writers::PngOptions deep;
  deep.bit_depth = 16;
  Bytes rows(8 * 4 * 6);
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = uint8_t(i * 37);
  ASSERT_TRUE(image_writers::write_png(path("deep.png"), 8, 4, rows, deep));
  Bytes cmyk(8 * 4 * 4);
  for (size_t i = 0; i < cmyk.size(); ++i) cmyk[i] = uint8_t(i * 5);
  ASSERT_TRUE(image_writers::write_jpeg(path("cmyk.jpg"), 8, 4, 4, cmyk.data(), 95));
  fs::copy_file(fs::path(TEST_SOURCE_DIR) / "../image/fixtures/im_dxt1.dds", path("dxt1.dds"));

  for (const char* name : {"grey.png", "deep.png", "cmyk.jpg", "dxt1.dds"}) {
    uint8_t* pixels = nullptr;
    uint32_t w = 0, h = 0, c = 0, format = 0;
    ASSERT_EQ(load_image(path(name).c_str(), &pixels, &w, &h, &c, &format), IMAGE_OK) << name;
    Bytes classic;
    if (format & IMAGE_KIND_MASK) {
      classic.resize(size_t(w) * h * c);
      const uint8_t* src = pixels;
      decode_dxt_level(classic.data(), src, w, h, c, format & IMAGE_KIND_MASK);
    } else {
      classic.assign(pixels, pixels + size_t(w) * h * c);
    }
    std::free(pixels);
    const ToolRun strict = imgconv(std::string("convert --strict ") + name + " strict.pam");
    ASSERT_EQ(strict.status, 0) << name << ": " << strict.err;
    const Pam s = read_pam(path("strict.pam"));
    EXPECT_EQ(s.width, w) << name;
    EXPECT_EQ(s.depth, c) << name;
    EXPECT_EQ(s.samples, classic) << name;
    if (std::string(name) == "cmyk.jpg") {
      EXPECT_NE(slurp(path("strict.pam")).find("TUPLTYPE CMYK"), std::string::npos);
    }
    ASSERT_EQ(imgconv(std::string("convert ") + name + " stored.pam").status, 0) << name;
    EXPECT_NE(read_pam(path("stored.pam")).samples, classic) << name << ": the defaults read it as the classic reader does";
    // info under --strict reports what load_image gives.
    const std::string head = "{\"result\": 0, \"width\": " + std::to_string(w) + ", \"height\": " + std::to_string(h) +
                             ", \"components\": " + std::to_string(c) + ", \"format\": " + std::to_string(format) + ",";
    const ToolRun info = imgconv(std::string("info --strict ") + name);
    EXPECT_EQ(info.out.rfind(head, 0), 0u) << name << ": " << info.out << info.err;
  }
}
