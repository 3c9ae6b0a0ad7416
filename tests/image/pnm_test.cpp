// PGM, PPM and PAM through the d3i_ stages: headers with comments, every tuple type, maxvals
// other than 255 and 65535, 16-bit samples kept or rounded, and what is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/d3i_reader.h"
#include "image/image.h"
#include "image/pnm.h"

using namespace image_detail;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes file(const std::string& header, const Bytes& raster) {
  Bytes b(header.begin(), header.end());
  b.insert(b.end(), raster.begin(), raster.end());
  return b;
}

struct Result {
  int code = 0;
  d3i_image image{};
  Bytes data;
};

Result decode(const Bytes& f, uint32_t bits = 0, D3iStage stage = pnm_d3i_decode) {
  d3i_options o{};
  o.bits = bits;
  D3iCall call(&o);
  Result r;
  r.code = stage(f.data(), f.size(), call, &r.image);
  if (r.image.data) {
    r.data.assign(r.image.data, r.image.data + r.image.size);
    call.release(r.image.data);
  }
  return r;
}

Bytes u16s(std::initializer_list<uint16_t> v) {
  Bytes b(v.size() * 2);
  size_t i = 0;
  for (uint16_t x : v) std::memcpy(&b[2 * i++], &x, 2);
  return b;
}

}  // namespace

TEST(Pnm, ReadsEachFormAsStored) {
  struct Case {
    const char* name;
    Bytes file;
    uint32_t bits;  // asked
    uint32_t components, out_bits, layout;
    Bytes samples;
  };
  const Case cases[] = {
      {"P5", file("P5\n2 1\n255\n", {7, 200}), 0, 1, 8, D3I_LAYOUT_GREY, {7, 200}},
      {"P6 with comments and odd spacing", file("P6 # a comment\n#another\n 1\t1 \n255\n", {1, 2, 3}), 0, 3, 8,
       D3I_LAYOUT_RGB, {1, 2, 3}},
      // The single whitespace after the maxval is the header's last byte, even when the raster
      // starts with a byte that looks like whitespace.
      {"P5 raster of a newline", file("P5 1 1 255\n", {'\n'}), 0, 1, 8, D3I_LAYOUT_GREY, {'\n'}},
      {"P7 GRAYSCALE_ALPHA", file("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n", {9, 8}),
       0, 2, 8, D3I_LAYOUT_GREY_ALPHA, {9, 8}},
      {"P7 RGB_ALPHA with a comment line", file("P7\n# written by hand\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
                                                 {1, 2, 3, 4}),
       0, 4, 8, D3I_LAYOUT_RGBA, {1, 2, 3, 4}},
      {"P7 without a tuple type", file("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nENDHDR\n", {5, 6, 7}), 0, 3, 8,
       D3I_LAYOUT_RGB, {5, 6, 7}},
      {"P7 BLACKANDWHITE", file("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n", {0, 1}), 0,
       1, 8, D3I_LAYOUT_GREY, {0, 255}},
      // A maxval of 15 scaled to 255 (7 of 15 is 119); a sample past it counts as it.
      {"maxval 15", file("P5 3 1 15\n", {7, 15, 200}), 0, 1, 8, D3I_LAYOUT_GREY, {119, 255, 255}},
      // 16-bit samples, big-endian in the file: rounded as (v x 255 + 32767) / 65535 ...
      {"maxval 65535 to 8 bits", file("P5 3 1 65535\n", {0x80, 0x00, 0x00, 0x80, 0xFF, 0xFF}), 0, 1, 8,
       D3I_LAYOUT_GREY, {128, 0, 255}},
      // ... kept when 16 bits are asked (native order) ...
      {"maxval 65535 to 16 bits", file("P6 1 1 65535\n", {0x12, 0x34, 0x00, 0x01, 0xFF, 0xFF}), 16, 3, 16,
       D3I_LAYOUT_RGB, u16s({0x1234, 1, 0xFFFF})},
      // ... and scaled from another maxval: 500 of 1000 is 32768 (32767.5 rounded up), 128 in 8 bits.
      {"maxval 1000 to 16 bits", file("P5 2 1 1000\n", {0x01, 0xF4, 0x03, 0xE8}), 16, 1, 16, D3I_LAYOUT_GREY,
       u16s({32768, 65535})},
      {"maxval 1000 to 8 bits", file("P5 2 1 1000\n", {0x01, 0xF4, 0x03, 0xE8}), 0, 1, 8, D3I_LAYOUT_GREY, {128, 255}},
      // 8-bit files stay 8-bit when 16 are asked.
      {"P5 asked for 16 bits", file("P5 1 1 255\n", {77}), 16, 1, 8, D3I_LAYOUT_GREY, {77}},
      // Bytes after the raster (a second image) are left alone.
      {"two images", file("P5 1 1 255\n", {1, 'P', '5'}), 0, 1, 8, D3I_LAYOUT_GREY, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = decode(c.file, c.bits);
    ASSERT_EQ(D3I_OK, r.code) << image_error_text();
    EXPECT_EQ(c.components, r.image.components);
    EXPECT_EQ(c.out_bits, r.image.bits);
    EXPECT_EQ(c.layout, r.image.layout);
    EXPECT_EQ(uint32_t(D3I_RAW), r.image.format);
    EXPECT_EQ(1u, r.image.levels);
    EXPECT_EQ(r.image.width * c.components * (c.out_bits / 8), r.image.row_pitch);
    EXPECT_EQ(c.samples, r.data);
    // The header stage gives the same picture without the raster.
    const Result info = decode(c.file, c.bits, pnm_d3i_info);
    ASSERT_EQ(D3I_OK, info.code);
    EXPECT_EQ(r.image.size, info.image.size);
    EXPECT_EQ(nullptr, info.image.data);
  }
}

TEST(Pnm, Refusals) {
  struct Case {
    const char* name;
    Bytes file;
    int code;
  } cases[] = {
      {"no signature", file("Q5 1 1 255\n", {0}), D3I_ERR_FORMAT},
      {"ASCII", file("P2 1 1 255\n", {'0'}), D3I_ERR_FORMAT},
      {"bitmap", file("P4 8 1\n", {0}), D3I_ERR_FORMAT},
      {"no width", file("P5\n", {}), D3I_ERR_FORMAT},
      {"zero width", file("P5 0 1 255\n", {}), D3I_ERR_FORMAT},
      {"maxval 0", file("P5 1 1 0\n", {0}), D3I_ERR_FORMAT},
      {"maxval 65536", file("P5 1 1 65536\n", {0, 0}), D3I_ERR_FORMAT},
      {"a number past 32 bits", file("P5 99999999999 1 255\n", {0}), D3I_ERR_FORMAT},
      {"no byte after the maxval", file("P5 1 1 255", {}), D3I_ERR_FORMAT},
      {"raster cut short", file("P6 2 1 255\n", {1, 2, 3, 4, 5}), D3I_ERR_DECODE},
      {"16-bit raster cut short", file("P5 1 1 256\n", {1}), D3I_ERR_DECODE},
      {"PAM without ENDHDR", file("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\n", {}), D3I_ERR_FORMAT},
      {"PAM without a depth", file("P7\nWIDTH 1\nHEIGHT 1\nMAXVAL 255\nENDHDR\n", {0}), D3I_ERR_FORMAT},
      {"PAM depth 5", file("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\nENDHDR\n", {0, 0, 0, 0, 0}), D3I_ERR_FORMAT},
      {"PAM tuple type against depth", file("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", {0, 0, 0}),
       D3I_ERR_FORMAT},
      {"PAM CMYK", file("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n", {0, 0, 0, 0}), D3I_ERR_FORMAT},
      {"PAM unknown line", file("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nCOLOUR 3\nENDHDR\n", {0}), D3I_ERR_FORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = decode(c.file);
    EXPECT_EQ(c.code, r.code);
    EXPECT_EQ(nullptr, r.image.data);
    EXPECT_EQ(0u, r.image.width);
  }
  // Limits refuse from the header.
  d3i_options o{};
  o.max_pixels = 3;
  D3iCall call(&o);
  d3i_image image{};
  const Bytes f = file("P5 2 2 255\n", {1, 2, 3, 4});
  EXPECT_EQ(D3I_ERR_LIMIT, pnm_d3i_info(f.data(), f.size(), call, &image));
  EXPECT_EQ(D3I_ERR_LIMIT, pnm_d3i_decode(f.data(), f.size(), call, &image));
  // Sides whose product would pass 64 bits: a limit, not a wrapped size.
  const Bytes huge = file("P7\nWIDTH 4294967295\nHEIGHT 4294967295\nDEPTH 4\nMAXVAL 65535\nENDHDR\n", {});
  D3iCall plain(nullptr);
  EXPECT_EQ(D3I_ERR_LIMIT, pnm_d3i_info(huge.data(), huge.size(), plain, &image));
}

// The classic entry points keep answering that there is no reader for these names.
TEST(Pnm, ClassicEntryPointsHaveNoReader) {
  EXPECT_EQ(nullptr, image_reader_for("picture.ppm"));
  EXPECT_EQ(nullptr, image_reader_for("picture.pam"));
  EXPECT_EQ(nullptr, image_reader_for("picture.pgm"));
}
