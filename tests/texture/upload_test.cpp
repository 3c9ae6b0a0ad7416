// The 2D upload: rounding and resampling figures, the box filter, the levels and formats given
// to a recorded driver, and the same uploads read back from the headless context.
#include <gtest/gtest.h>

#include "support/gl_fixtures.h"
#include "image/image.h"
#include "texture/dxt.h"
#include "texture/upload.h"
#include "support/registry_guard.h"

namespace {

// Values go to the nearer power of two, and a value exactly halfway goes up: 192 lies midway
// between 128 and 256 and gives 256, while 191 gives 128. Zero stays zero. The largest input gives
// 0x80000000, since the next power, 2^32, does not fit in 32 bits.
TEST(RoundToPowerOfTwo, ListedFigures) {
  const uint32_t cases[][2] = {{1, 1},     {2, 2},     {3, 4},      {5, 4},      {6, 8},     {100, 128},
                               {191, 128}, {192, 256}, {480, 512},  {640, 512},  {767, 512}, {768, 1024},
                               {800, 1024}, {256, 256}, {0, 0},     {0xFFFFFFFFu, 0x80000000u}};
  for (const auto& c : cases) EXPECT_EQ(round_to_power_of_two(c[0]), c[1]) << c[0];
}

// Bilinear sample of a one-component image, worked independently in floating point from the
// weights the resampler documents; matches the fixed-point result exactly for these figures.
TEST(ResampleImage, ThreeByThreeToFourByFour) {
  // Columns differ by 1, rows by 64, so each output value shows its weights.
  Bytes src = {0, 1, 2, 64, 65, 66, 128, 129, 130};
  uint8_t* p = heap_copy(src);
  uint32_t w = 3, h = 3, c = 1;
  // A successful call replaces the buffer behind p and updates w and h to the new sides. The
  // caller must go on with the new p and free that one; 16 output bytes would not fit in the
  // 9-byte source.
  ASSERT_TRUE(resample_image(p, w, h, c, 4, 4));
  EXPECT_EQ(w, 4u);
  EXPECT_EQ(h, 4u);
  EXPECT_EQ(c, 1u);
  Bytes out(p, p + 16);
  // Rows: fy = 0, 170, 341, 511 -> row 0; rows 0/1 at 170/256; rows 1/2 at 85/256; rows 1/2 at 255/256.
  // Columns: fx = 0, 170, 341, 512 -> column 2 alone at the end (wx = 0).
  auto expect = [&](int fy, int fx) {
    // Positions are fixed point with 8 fraction bits: 341 is sample 1 plus 85/256. The weights
    // along each axis add up to 256, so the four products add up to 65536 and the shift by 16
    // brings the sum back to a byte, rounding down.
    int iy = fy / 256, wy = fy % 256, ix = fx / 256, wx = fx % 256;
    // Clamping to index 2 keeps the right and lower neighbours inside the source: at fx = 512 the
    // neighbour would be column 3, which does not exist and has weight 0 anyway.
    auto s = [&](int x, int y) { return int(src[std::min(y, 2) * 3 + std::min(x, 2)]); };
    int sum = s(ix, iy) * (256 - wx) * (256 - wy) + s(ix + 1, iy) * wx * (256 - wy) +
              s(ix, iy + 1) * (256 - wx) * wy + s(ix + 1, iy + 1) * wx * wy;
    return uint8_t(sum >> 16);
  };
  // The last row stops at 511 and the last column at 512, so the bottom output row still takes
  // 1/256 of the row above it, whereas the right column is pure source column 2.
  const int fys[4] = {0, 170, 341, 511}, fxs[4] = {0, 170, 341, 512};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(out[y * 4 + x], expect(fys[y], fxs[x])) << x << "," << y;
  EXPECT_EQ(out[3], 2);            // column 3 is source column 2 alone
  EXPECT_EQ(out[12], 127);         // (64 x 1 + 128 x 255) / 256 rounded down
  EXPECT_EQ(out[4], 42);           // 64 x 170 / 256
  std::free(p);
}

// A target height of 1 samples row position 0, so the second source row (40, 50, 60) has no
// effect. The columns sit at 0, 170, 341 and 512: 10 + 10 x 170/256 gives 16, 20 + 10 x 85/256
// gives 23, and the last is exactly 30.
TEST(ResampleImage, ToASideOfOneSamplesPositionZero) {
  Bytes src = {10, 20, 30, 40, 50, 60};  // 3 x 2 grey
  uint8_t* p = heap_copy(src);
  uint32_t w = 3, h = 2, c = 1;
  ASSERT_TRUE(resample_image(p, w, h, c, 4, 1));
  EXPECT_EQ(Bytes(p, p + 4), (Bytes{10, 16, 23, 30}));
  std::free(p);

  p = heap_copy({9, 8, 7});
  w = 3, h = 1, c = 1;
  // With both target sides at 1 the result is the first texel alone, not an average of the row.
  ASSERT_TRUE(resample_image(p, w, h, c, 1, 1));
  EXPECT_EQ(p[0], 9);
  std::free(p);
}

// A refusal leaves the pointer and the sides as they were, so the caller still owns the original
// buffer and can go on using it.
TEST(ResampleImage, RefusesSidesOfZero) {
  uint8_t* p = heap_copy({1, 2, 3});
  uint8_t* before = p;
  uint32_t w = 3, h = 1, c = 1;
  EXPECT_FALSE(resample_image(p, w, h, c, 0, 1));
  EXPECT_FALSE(resample_image(p, w, h, c, 4, 0));
  EXPECT_EQ(p, before);
  EXPECT_EQ(w, 3u);
  std::free(p);
}

TEST(HalveImage, Figures) {
  const Bytes column = {10, 20, 30, 40};
  Bytes out(2);
  // The image is one texel wide, so each texel is paired with itself across and with its neighbour
  // below. The added 2 rounds the quarter to the nearest value: 62 / 4 gives 15.
  halve_image(out.data(), column.data(), 1, 4, 1);
  EXPECT_EQ(out, (Bytes{15, 35}));  // (10 + 10 + 20 + 20 + 2) / 4
  // The same four bytes read as a 4 x 1 row must give the same result, since the sum only swaps
  // which direction is doubled.
  halve_image(out.data(), column.data(), 4, 1, 1);
  EXPECT_EQ(out, (Bytes{15, 35}));
  const Bytes square = {0, 1, 2, 4, 255, 255, 255, 254};  // 2 x 2 of two components
  Bytes one(2);
  halve_image(one.data(), square.data(), 2, 2, 2);
  EXPECT_EQ(one, (Bytes{128, 129}));  // (0+2+255+255+2)/4, (1+4+255+254+2)/4
}

// Odd sides round up, so 3 x 3 gives 2 x 2 and the output buffer needs (w + 1) / 2 by (h + 1) / 2
// texels. The top right result takes column 2 twice over rows 0 and 1, (4 x 100 + 2) / 4 = 100,
// and the bottom right result is source texel 40 four times.
TEST(HalveImage, OddSidesStayInsideTheSource) {
  // 3 x 3: the last row and column pair with themselves.
  const Bytes src = {0, 0, 100, 0, 0, 100, 200, 200, 40};
  Bytes out(4);
  halve_image(out.data(), src.data(), 3, 3, 1);
  EXPECT_EQ(out, (Bytes{0, 100, 200, 40}));
}

// Texels of 0 or more than 4 bytes are refused before anything is written: 0 would divide by
// zero, and sizes above 384 bytes would never advance through a row.
TEST(HalveImage, RefusesTexelSizesOutsideOneToFour) {
  const uint32_t sizes[] = {0, 5, 400};
  for (uint32_t c : sizes) {
    // Both buffers have room for 400 bytes per texel, so even a call that wrongly went ahead would
    // stay inside them and show up as a changed 0xCD byte rather than as a crash.
    const Bytes src(size_t(4) * 4 * 400, 7);
    Bytes out(size_t(2) * 2 * 400, 0xCD);
    EXPECT_FALSE(halve_image(out.data(), src.data(), 4, 4, c)) << c;
    EXPECT_EQ(out, Bytes(out.size(), 0xCD)) << c;
  }
  Bytes out(4);
  EXPECT_TRUE(halve_image(out.data(), pattern(2, 2, 4).data(), 2, 2, 4));
}

// The box filter as documented, texel by texel, against halve_image's row-at-a-time forms.
TEST(HalveImage, MatchesTheTexelFormulaForEverySizeAndTexel) {
  // The sizes mix even sides, a long row, odd sides and sides of one, so that both the paired and
  // the unpaired edges are reached for each texel size from 1 to 4.
  const uint32_t sizes[][2] = {{2, 2}, {8, 4}, {6, 6}, {2048, 2}, {3, 5}, {1, 7}, {16, 1}, {5, 1}, {1, 1}};
  for (const auto& sz : sizes)
    for (uint32_t c = 1; c <= 4; ++c) {
      const uint32_t w = sz[0], h = sz[1], ow = (w + 1) / 2, oh = (h + 1) / 2;
      Bytes src = pattern(w, h, c);
      for (size_t i = 0; i < src.size(); i += 5) src[i] = 255;  // sums near the top of the range
      // Eight marker bytes follow the level, so the loop at the end can detect a write beyond it.
      Bytes out(size_t(ow) * oh * c + 8, 0xCD);
      halve_image(out.data(), src.data(), w, h, c);
      auto s = [&](uint32_t x, uint32_t y, uint32_t k) { return int(src[(size_t(y) * w + x) * c + k]); };
      // A side of one has no neighbour, so the offset is 0 there and the texel pairs with itself.
      const uint32_t dx = w > 1, dy = h > 1;
      for (uint32_t y = 0; y < oh; ++y)
        for (uint32_t x = 0; x < ow; ++x)
          for (uint32_t k = 0; k < c; ++k) {
            // The clamp handles odd sides: for w = 5 and x = 2 the partner column would be 5, and
            // it becomes 4, the last one.
            const uint32_t x1 = std::min(2 * x + dx, w - 1), y1 = std::min(2 * y + dy, h - 1);
            const int expect = (s(2 * x, 2 * y, k) + s(x1, 2 * y, k) + s(2 * x, y1, k) + s(x1, y1, k) + 2) / 4;
            ASSERT_EQ(out[(size_t(y) * ow + x) * c + k], expect) << w << "x" << h << "x" << c << " at " << x << "," << y;
          }
      for (size_t i = size_t(ow) * oh * c; i < out.size(); ++i) ASSERT_EQ(out[i], 0xCD) << "wrote past the level";
    }
}

// The levels a recorded upload gave, as "level: w x h".
std::vector<std::string> levels(const GLRecorder& rec, const char* call = "glTexImage2D") {
  // Level, width and height are arguments 1, 3 and 4 in both glTexImage2D and
  // glCompressedTexImage2DARB, so one helper can read either call.
  std::vector<std::string> out;
  for (const GLCall* c : rec.named(call))
    out.push_back(std::to_string(int(c->args[1])) + ": " + std::to_string(int(c->args[3])) + " x " +
                  std::to_string(int(c->args[4])));
  return out;
}

// Holds the arguments of one upload. run passes the fields themselves, and the upload may change
// them: a resampled or decoded image gets a new buffer, and the flags and internal format can
// change too. Tests therefore read the results from these fields, and the destructor frees
// whichever buffer pixels ends up pointing to. Copying an Upload would free the same buffer twice.
struct Upload {
  uint8_t* pixels;
  uint32_t w, h, c, flags;
  GLint internal = GL_RGB8, filter = GL_LINEAR_MIPMAP_LINEAR;
  bool run() { return upload_texture_2d(GL_TEXTURE_2D, pixels, w, h, c, flags, internal, filter); }
  ~Upload() { std::free(pixels); }
};

// Texel sizes outside 1 to 4, on every path (resampled or not, raw or DXT): false, no GL call,
// and the texture's fields as they were.
TEST(UploadRecorded, RefusesTexelSizesOutsideOneToFour) {
  // A width of 4 needs no resampling while 6 does, so the refusal has to come before the resampler
  // as well as before the level calls.
  const struct {
    uint32_t c, w, flags;
  } cases[] = {{0, 4, IMAGE_RAW}, {5, 4, IMAGE_RAW}, {400, 4, IMAGE_RAW}, {0, 6, IMAGE_RAW},
               {5, 6, IMAGE_HAS_MIPMAPS}, {0, 4, IMAGE_DXT1}, {5, 6, IMAGE_DXT5}};
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.c << " components, " << k.w << " wide, format " << k.flags);
    Recorded d;
    // The buffer allows 400 bytes per texel, so a path that failed to refuse would be caught by
    // the checks below and not by an overrun.
    Upload u{heap_copy(Bytes(size_t(k.w) * 4 * 400, 9)), k.w, 4, k.c, k.flags};
    uint8_t* const before = u.pixels;
    EXPECT_FALSE(u.run());
    EXPECT_EQ(u.pixels, before);
    EXPECT_EQ(u.w, k.w);
    EXPECT_EQ(u.h, 4u);
    EXPECT_EQ(u.c, k.c);
    EXPECT_EQ(u.flags, k.flags);
    EXPECT_EQ(u.internal, GL_RGB8);
    EXPECT_TRUE(d.rec.calls().empty());
  }
}

TEST(BuildMipmaps, RefusesTexelSizesOutsideOneToFour) {
  for (uint32_t c : {0u, 5u, 400u}) {
    Recorded d;
    const Bytes data(size_t(4) * 4 * 400, 3);
    EXPECT_FALSE(build_mipmaps(GL_TEXTURE_2D, data.data(), 4, 4, GL_RGB8, GL_RGB, c)) << c;
    EXPECT_TRUE(d.rec.calls().empty()) << c;
  }
  Recorded d;
  // Two components are within the accepted range. The filter plays no part in this function: it
  // gives levels down to 1 x 1 for whatever it is handed.
  EXPECT_TRUE(build_mipmaps(GL_TEXTURE_2D, pattern(4, 4, 2).data(), 4, 4, GL_RGB8, 0x8779, 2));
  EXPECT_EQ(levels(d.rec), (std::vector<std::string>{"0: 4 x 4", "1: 2 x 2", "2: 1 x 1"}));
}

TEST(UploadRecorded, MipmapFilterBuildsTheWholeChain) {
  Recorded d;
  Upload u{heap_copy(pattern(256, 64, 3)), 256, 64, 3, IMAGE_RAW};
  ASSERT_TRUE(u.run());
  // The shorter side stops at 1 while the longer one keeps halving: the height reaches 1 at level
  // 6, and two more levels follow until the width does too.
  EXPECT_EQ(levels(d.rec), (std::vector<std::string>{"0: 256 x 64", "1: 128 x 32", "2: 64 x 16", "3: 32 x 8",
                                                     "4: 16 x 4", "5: 8 x 2", "6: 4 x 1", "7: 2 x 1", "8: 1 x 1"}));
  // Alignment first, then each level with the texture's internal format and RGB bytes.
  ASSERT_GE(d.rec.calls().size(), 2u);
  EXPECT_EQ(d.rec.calls()[0].text(), gl_call_text("glPixelStorei", GL_UNPACK_ALIGNMENT, 1));
  EXPECT_EQ(d.rec.calls()[1].text(),
            gl_call_text("glTexImage2D", GL_TEXTURE_2D, 0, GL_RGB8, 256, 64, 0, GL_RGB, GL_UNSIGNED_BYTE));
  // Each level is the box filter of the one before it.
  auto calls = d.rec.named("glTexImage2D");
  for (size_t l = 1; l < calls.size(); ++l) {
    Bytes expect(calls[l]->data.size());
    // The recorder keeps a copy of each level's bytes, so the filter can be run again on the
    // recorded level before and compared with what was sent next.
    halve_image(expect.data(), calls[l - 1]->data.data(), uint32_t(calls[l - 1]->args[3]),
                uint32_t(calls[l - 1]->args[4]), 3);
    EXPECT_EQ(calls[l]->data, expect) << "level " << l;
  }
}

TEST(UploadRecorded, FilterDecidesTheLevels) {
  // Only filters that read mipmaps cause a chain to be built. The longer side of 256 halves eight
  // times before it reaches 1, which makes nine levels with the first.
  const struct {
    GLint filter;
    size_t levels;
  } cases[] = {{GL_NEAREST, 1}, {GL_LINEAR, 1}, {GL_LINEAR_MIPMAP_NEAREST, 9}, {GL_NEAREST_MIPMAP_NEAREST, 9},
               {GL_LINEAR_MIPMAP_LINEAR, 9}};
  for (const auto& c : cases) {
    Recorded d;
    Upload u{heap_copy(pattern(256, 64, 3)), 256, 64, 3, IMAGE_RAW};
    u.filter = c.filter;
    ASSERT_TRUE(u.run());
    EXPECT_EQ(levels(d.rec).size(), c.levels) << c.filter;
  }
  Recorded d;
  // The filter here is the default mipmap one, but a 1 x 1 image is already the end of its chain,
  // so no further level is given.
  Upload one{heap_copy({1, 2, 3}), 1, 1, 3, IMAGE_RAW};
  ASSERT_TRUE(one.run());
  EXPECT_EQ(levels(d.rec), std::vector<std::string>{"0: 1 x 1"});
}

// The component count selects only the format in which GL reads the pixels. The internal format
// stays GL_RGB8 in each case, even for four components.
TEST(UploadRecorded, PixelFormatFollowsComponents) {
  const struct {
    uint32_t components;
    GLenum format;
  } cases[] = {{1, GL_LUMINANCE}, {2, 0x8779}, {3, GL_RGB}, {4, GL_RGBA}};
  for (const auto& c : cases) {
    Recorded d;
    Upload u{heap_copy(pattern(4, 4, c.components)), 4, 4, c.components, IMAGE_RAW};
    u.filter = GL_LINEAR;
    ASSERT_TRUE(u.run());
    EXPECT_EQ(d.rec.texts("glTexImage2D"),
              std::vector<std::string>{gl_call_text("glTexImage2D", GL_TEXTURE_2D, 0, GL_RGB8, 4, 4, 0, c.format,
                                                    GL_UNSIGNED_BYTE)});
    EXPECT_EQ(u.internal, GL_RGB8);
  }
}

// The two sides are rounded separately, so the proportions can change: 640 is below 768, the
// midpoint of 512 and 1024, and goes down, while 480 is above 384 and goes up. Both become 512.
TEST(UploadRecorded, SidesThatAreNotPowersOfTwoAreResampled) {
  Recorded d;
  Bytes src = pattern(640, 480, 3);
  Upload u{heap_copy(src), 640, 480, 3, IMAGE_RAW};
  u.filter = GL_LINEAR;
  ASSERT_TRUE(u.run());
  EXPECT_EQ(levels(d.rec), std::vector<std::string>{"0: 512 x 512"});
  // The level is exactly what resample_image makes.
  uint8_t* p = heap_copy(src);
  uint32_t w = 640, h = 480, c = 3;
  ASSERT_TRUE(resample_image(p, w, h, c, 512, 512));
  EXPECT_EQ(d.rec.named("glTexImage2D")[0]->data, Bytes(p, p + 512 * 512 * 3));
  std::free(p);

  Recorded d2;
  Upload v{heap_copy(pattern(256, 256, 3)), 256, 256, 3, IMAGE_RAW};
  uint8_t* before = v.pixels;
  v.filter = GL_LINEAR;
  ASSERT_TRUE(v.run());
  EXPECT_EQ(v.pixels, before);  // not resampled
}

TEST(UploadRecorded, CompressedLevelsGoToTheDriverUnchanged) {
  // A 256 x 256 image has 64 x 64 = 4096 blocks of 4 x 4 texels. At 8 bytes per DXT1 block that is
  // 32768 bytes, and at 16 bytes for DXT3 and DXT5 it is 65536. The component count matters only
  // for DXT1, where it selects the RGB or the RGBA format.
  const struct {
    uint32_t kind, components;
    GLint internal;
    GLsizei size;
  } cases[] = {{IMAGE_DXT1, 3, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 32768},
               {IMAGE_DXT1, 4, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 32768},
               {IMAGE_DXT3, 4, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 65536},
               {IMAGE_DXT5, 4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 65536}};
  for (const auto& c : cases) {
    Recorded d;
    Bytes data = pattern(1, 1, c.size);
    Upload u{heap_copy(data), 256, 256, c.components, c.kind};
    ASSERT_TRUE(u.run());
    // Without the chain bit only level 0, whatever the mipmap filter says.
    EXPECT_EQ(d.rec.texts("glCompressedTexImage2DARB"),
              std::vector<std::string>{gl_call_text("glCompressedTexImage2DARB", GL_TEXTURE_2D, 0, c.internal, 256,
                                                    256, 0, c.size)});
    EXPECT_EQ(d.rec.named("glCompressedTexImage2DARB")[0]->data, data);
    EXPECT_EQ(d.rec.count("glTexImage2D"), 0);
    EXPECT_EQ(u.internal, c.internal);
  }
}

TEST(UploadRecorded, CompressedChainGivesEachLevelAtItsOffset) {
  Recorded d;
  const size_t total = dxt_data_size(16, 4, IMAGE_DXT5 | IMAGE_HAS_MIPMAPS);
  Bytes data = pattern(1, 1, uint32_t(total));
  Upload u{heap_copy(data), 16, 4, 4, IMAGE_DXT5 | IMAGE_HAS_MIPMAPS};
  ASSERT_TRUE(u.run());
  EXPECT_EQ(levels(d.rec, "glCompressedTexImage2DARB"),
            (std::vector<std::string>{"0: 16 x 4", "1: 8 x 2", "2: 4 x 1", "3: 2 x 1", "4: 1 x 1"}));
  auto calls = d.rec.named("glCompressedTexImage2DARB");
  // Partial blocks count as whole ones. At 16 bytes a block, 16 x 4 is four blocks, 8 x 2 is two,
  // and each smaller level still takes one, so the chain has 64 + 32 + 16 + 16 + 16 = 144 bytes.
  const size_t sizes[] = {64, 32, 16, 16, 16};
  size_t offset = 0;
  for (size_t l = 0; l < calls.size(); ++l) {
    EXPECT_EQ(calls[l]->args[6], double(sizes[l]));
    EXPECT_EQ(calls[l]->data, Bytes(data.begin() + offset, data.begin() + offset + sizes[l]));
    offset += sizes[l];
  }
  EXPECT_EQ(offset, total);
}

// Passing compressed data through needs three things: the S3TC extension, the ARB compression
// extension and the entry point. Each driver here lacks at least one of them, and the upload then
// has to decode the blocks itself and send plain texels.
TEST(UploadRecorded, WithoutS3tcOrItsEntryPointTheDataIsDecoded) {
  const struct {
    const char* what;
    const char* extensions;
    std::vector<const char*> missing;
  } drivers[] = {{"no S3TC", kNoS3tcDriver, {}},
                 {"no ARB compression", "GL_EXT_texture_compression_s3tc", {}},
                 {"no entry point", kFullDriver, {"glCompressedTexImage2DARB"}}};
  for (const auto& drv : drivers) {
    Recorded d(drv.extensions, drv.missing);
    Bytes data = pattern(1, 1, 32768);
    Upload u{heap_copy(data), 256, 256, 3, IMAGE_DXT1};
    u.filter = GL_LINEAR;
    ASSERT_TRUE(u.run()) << drv.what;
    EXPECT_EQ(d.rec.count("glCompressedTexImage2DARB"), 0) << drv.what;
    EXPECT_EQ(d.rec.texts("glTexImage2D"),
              std::vector<std::string>{gl_call_text("glTexImage2D", GL_TEXTURE_2D, 0, GL_RGB5, 256, 256, 0, GL_RGB,
                                                    GL_UNSIGNED_BYTE)})
        << drv.what;
    EXPECT_EQ(u.internal, GL_RGB5);
    // The decoded buffer is no longer DXT, so the kind has to leave the flags; otherwise a later
    // reader would take raw texels for blocks.
    EXPECT_EQ(u.flags, 0u);
    // The level is the software decoding of the blocks.
    Bytes expect(256 * 256 * 3);
    const uint8_t* src = data.data();
    decode_dxt_level(expect.data(), src, 256, 256, 3, IMAGE_DXT1);
    EXPECT_EQ(d.rec.named("glTexImage2D")[0]->data, expect);
  }
  // A decoded chain keeps its chain bit and gives its own levels; RGBA becomes GL_RGBA4.
  Recorded d(kNoS3tcDriver);
  Upload u{heap_copy(pattern(1, 1, uint32_t(dxt_data_size(8, 8, IMAGE_DXT5 | IMAGE_HAS_MIPMAPS)))), 8, 8, 4,
           IMAGE_DXT5 | IMAGE_HAS_MIPMAPS};
  ASSERT_TRUE(u.run());
  EXPECT_EQ(u.flags, IMAGE_HAS_MIPMAPS);
  EXPECT_EQ(u.internal, GL_RGBA4);
  EXPECT_EQ(levels(d.rec), (std::vector<std::string>{"0: 8 x 8", "1: 4 x 4", "2: 2 x 2", "3: 1 x 1"}));
  // Argument 6 of glTexImage2D is the pixel format; in the compressed call the same position holds
  // the byte size.
  EXPECT_EQ(d.rec.named("glTexImage2D")[0]->args[6], double(GL_RGBA));
}

TEST(UploadRecorded, SuppliedRawChainIsGivenAsItIs) {
  Recorded d;
  // Three levels of 3-byte texels: 4 x 2 takes 24 bytes, 2 x 1 takes 6 and 1 x 1 takes 3, 33 in
  // all. The second level therefore starts at byte 24 and the third at byte 30.
  Bytes data = pattern(1, 1, uint32_t(mip_chain_size(4, 2, 3)));
  Upload u{heap_copy(data), 4, 2, 3, IMAGE_RAW | IMAGE_HAS_MIPMAPS};
  u.filter = GL_LINEAR;  // a supplied chain is given whatever the filter
  ASSERT_TRUE(u.run());
  EXPECT_EQ(levels(d.rec), (std::vector<std::string>{"0: 4 x 2", "1: 2 x 1", "2: 1 x 1"}));
  EXPECT_EQ(d.rec.named("glTexImage2D")[1]->data, Bytes(data.begin() + 24, data.begin() + 30));
  EXPECT_EQ(d.rec.named("glTexImage2D")[2]->data, Bytes(data.begin() + 30, data.begin() + 33));
}

// The width of 12 is midway between 8 and 16 and goes up to 16, and blocks cannot be resampled, so
// they are decoded even though the driver supports S3TC. The supplied smaller levels belong to the
// old sides, so the chain bit is dropped along with the kind, and the linear filter asks for no
// new chain.
TEST(UploadRecorded, CompressedDataOfOtherSidesIsDecodedThenResampled) {
  Recorded d;
  Bytes data = pattern(1, 1, uint32_t(dxt_data_size(12, 4, IMAGE_DXT1 | IMAGE_HAS_MIPMAPS)));
  Upload u{heap_copy(data), 12, 4, 3, IMAGE_DXT1 | IMAGE_HAS_MIPMAPS};
  u.filter = GL_LINEAR;
  ASSERT_TRUE(u.run());
  EXPECT_EQ(d.rec.count("glCompressedTexImage2DARB"), 0);
  EXPECT_EQ(levels(d.rec), std::vector<std::string>{"0: 16 x 4"});
  EXPECT_EQ(u.internal, GL_RGB5);
  EXPECT_EQ(u.flags, 0u);
}

// Both refusals share one recorder, so the last check shows that neither made a GL call, not even
// the alignment setting. The caller keeps the buffers, which the Upload destructors free.
TEST(UploadRecorded, NothingIsGivenForZeroSidesOrUnknownKinds) {
  Recorded d;
  Upload zero{heap_copy({1, 2, 3}), 0, 1, 3, IMAGE_RAW};
  EXPECT_FALSE(zero.run());
  Upload kind{heap_copy(pattern(4, 4, 4)), 4, 4, 4, 4};
  EXPECT_FALSE(kind.run());
  EXPECT_TRUE(d.rec.calls().empty());
}

// The same uploads on the headless context, read back.
using UploadMesa = MesaTest;

// Repeats the halving outside GL, starting from the source, and compares each stored level
// exactly. That works because three 8-bit components go into GL_RGB8 without loss.
TEST_F(UploadMesa, BuiltChainIsWhatGlHolds) {
  Bytes src = pattern(64, 16, 3);
  Upload u{heap_copy(src), 64, 16, 3, IMAGE_RAW};
  ASSERT_TRUE(u.run());
  Bytes level = src;
  uint32_t w = 64, h = 16;
  for (int l = 0; l <= 6; ++l) {
    EXPECT_EQ(level_parameter(l, GL_TEXTURE_WIDTH), GLint(w)) << l;
    EXPECT_EQ(level_parameter(l, GL_TEXTURE_HEIGHT), GLint(h)) << l;
    EXPECT_EQ(level_bytes(l, GL_RGB, 3), level) << "level " << l;
    Bytes next(size_t(std::max(w / 2, 1u)) * std::max(h / 2, 1u) * 3);
    halve_image(next.data(), level.data(), w, h, 3);
    level = next;
    // The sides are limited to 1 because the height of 16 reaches 1 at level 4, while the width of
    // 64 needs two more levels.
    w = std::max(w / 2, 1u);
    h = std::max(h / 2, 1u);
  }
  // GL reports a width of 0 for a level that was never given, so the chain ends at level 6.
  EXPECT_EQ(level_parameter(7, GL_TEXTURE_WIDTH), 0);
}

TEST_F(UploadMesa, CompressedLevelsAreKeptByTheDriver) {
  // Without usable compression the upload would decode the data, and the format and size checks
  // below would test the wrong path.
  ASSERT_TRUE(texture_compression_usable());
  const size_t total = dxt_data_size(8, 8, IMAGE_DXT5 | IMAGE_HAS_MIPMAPS);
  Bytes data = pattern(1, 1, uint32_t(total));
  Upload u{heap_copy(data), 8, 8, 4, IMAGE_DXT5 | IMAGE_HAS_MIPMAPS};
  ASSERT_TRUE(u.run());
  EXPECT_EQ(level_parameter(0, GL_TEXTURE_INTERNAL_FORMAT), GL_COMPRESSED_RGBA_S3TC_DXT5_EXT);
  // An 8 x 8 level is four blocks of 16 bytes.
  EXPECT_EQ(level_parameter(0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE), 64);
  EXPECT_EQ(level_parameter(3, GL_TEXTURE_WIDTH), 1);
  Bytes level0(64);
  gl_extensions.glGetCompressedTexImageARB(GL_TEXTURE_2D, 0, level0.data());
  EXPECT_EQ(level0, Bytes(data.begin(), data.begin() + 64));
  // The decoded texels the driver gives back match our decoder's.
  Bytes mine(8 * 8 * 4);
  const uint8_t* src = data.data();
  decode_dxt_level(mine.data(), src, 8, 8, 4, IMAGE_DXT5);
  Bytes theirs = level_bytes(0, GL_RGBA, 4);
  // The driver expands 5:6:5 with replicated high bits; ours shifts only, so allow that difference.
  for (size_t i = 0; i < mine.size(); ++i) EXPECT_NEAR(theirs[i], mine[i], 8) << i;
}

TEST_F(UploadMesa, WithS3tcHiddenTheDriverGetsDecodedTexels) {
  RegistryGuard::reset();
  // The extension has to be hidden before load_extensions runs, because uploads go by what was
  // recorded then. It can be shown again right afterwards without bringing the compressed path
  // back for this upload.
  gl_hide_extension("GL_EXT_texture_compression_s3tc");
  load_extensions(nullptr);
  gl_show_all_extensions();
  Bytes data = pattern(1, 1, 32768);
  Upload u{heap_copy(data), 256, 256, 3, IMAGE_DXT1};
  u.filter = GL_LINEAR;
  ASSERT_TRUE(u.run());
  // GL_RGB5 is a request; llvmpipe may store more bits, but never a compressed format.
  GLint internal = level_parameter(0, GL_TEXTURE_INTERNAL_FORMAT);
  EXPECT_EQ(internal, GL_RGB5);
  // Starts at 1 so that a query which writes nothing cannot pass for GL_FALSE.
  GLint compressed = 1;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED, &compressed);
  EXPECT_EQ(compressed, GL_FALSE);
  Bytes mine(256 * 256 * 3);
  const uint8_t* src = data.data();
  decode_dxt_level(mine.data(), src, 256, 256, 3, IMAGE_DXT1);
  Bytes theirs = level_bytes(0, GL_RGB, 3);
  // Stored with 5 bits per channel: within the precision of that.
  for (size_t i = 0; i < mine.size(); i += 97) EXPECT_NEAR(theirs[i], mine[i], 8) << i;
}

TEST_F(UploadMesa, OneAndTwoComponentImages) {
  Bytes grey = pattern(8, 8, 1);
  Upload u{heap_copy(grey), 8, 8, 1, IMAGE_RAW};
  u.filter = GL_NEAREST;
  ASSERT_TRUE(u.run());
  EXPECT_EQ(level_parameter(0, GL_TEXTURE_INTERNAL_FORMAT), GL_RGB8);
  // GL stores a luminance value in R, G and B alike, so reading back only red gives the original
  // bytes.
  EXPECT_EQ(level_bytes(0, GL_RED, 1), grey);
  // Without du/dv textures the driver refuses the 2-component level: no image.
  while (glGetError() != GL_NO_ERROR) {
  }
  Upload v{heap_copy(pattern(8, 8, 2)), 8, 8, 2, IMAGE_RAW};
  v.filter = GL_NEAREST;
  // The upload reports true although the driver rejects the level, so a true result means that the
  // call was made, not that GL accepted it. A caller who needs to know has to ask glGetError.
  ASSERT_TRUE(v.run());
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(level_parameter(0, GL_TEXTURE_WIDTH), 8);  // the grey level is still there
}

}  // namespace
