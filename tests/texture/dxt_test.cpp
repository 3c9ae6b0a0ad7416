// DXT decoding against hand-worked blocks: palettes in both DXT1 modes, DXT3 alpha positions,
// DXT5 alpha modes, chains and levels whose sides are not multiples of 4.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/image.h"
#include "texture/dxt.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A colour block: two 5:6:5 end points and the 2-bit code of each texel, row by row.
Bytes colour_block(uint16_t c0, uint16_t c1, const int codes[16]) {
  Bytes b = {uint8_t(c0), uint8_t(c0 >> 8), uint8_t(c1), uint8_t(c1 >> 8), 0, 0, 0, 0};
  for (int t = 0; t < 16; ++t) b[4 + t / 4] |= uint8_t(codes[t] << (2 * (t % 4)));
  return b;
}

const int kCodes0123[16] = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};

// Decodes one level of w x h texels into a buffer with guard bytes on both sides.
Bytes decode(const Bytes& src, uint32_t w, uint32_t h, uint32_t c, uint32_t kind) {
  const size_t size = size_t(w) * h * c;
  Bytes out(size + 32, 0xAB);
  const uint8_t* p = src.data();
  decode_dxt_level(out.data() + 16, p, w, h, c, kind);
  EXPECT_EQ(size_t(p - src.data()), dxt_level_size(w, h, kind));
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(out[i], 0xAB) << "written before the level";
    EXPECT_EQ(out[16 + size + i], 0xAB) << "written after the level";
  }
  return Bytes(out.begin() + 16, out.begin() + 16 + size);
}

Bytes texel(const Bytes& level, uint32_t w, uint32_t c, uint32_t x, uint32_t y) {
  auto at = level.begin() + (size_t(y) * w + x) * c;
  return Bytes(at, at + c);
}

TEST(DxtPalette, ColourModes) {
  struct Case {
    const char* what;
    uint32_t kind;
    uint16_t c0, c1;
    uint8_t palette[4][4];  // RGBA of codes 0 to 3
  } cases[] = {
      {"DXT1 c0 > c1: four colours", IMAGE_DXT1, 0xF800, 0x001F,
       {{248, 0, 0, 255}, {0, 0, 248, 255}, {165, 0, 83, 255}, {83, 0, 165, 255}}},
      {"DXT1 c0 < c1: three colours and transparent black", IMAGE_DXT1, 0x001F, 0xF800,
       {{0, 0, 248, 255}, {248, 0, 0, 255}, {124, 0, 124, 255}, {0, 0, 0, 0}}},
      {"DXT1 c0 == c1: three colours", IMAGE_DXT1, 0x07E0, 0x07E0,
       {{0, 252, 0, 255}, {0, 252, 0, 255}, {0, 252, 0, 255}, {0, 0, 0, 0}}},
      {"DXT3 equal colours stay in four-colour mode", IMAGE_DXT3, 0xFFFF, 0xFFFF,
       {{248, 252, 248, 240}, {248, 252, 248, 240}, {248, 252, 248, 240}, {248, 252, 248, 240}}},
      {"DXT5 c0 < c1 stays in four-colour mode", IMAGE_DXT5, 0x001F, 0xF800,
       {{0, 0, 248, 255}, {248, 0, 0, 255}, {83, 0, 165, 255}, {165, 0, 83, 255}}},
  };
  for (const Case& c : cases) {
    Bytes block;
    if (c.kind == IMAGE_DXT3) block.assign(8, 0xFF);                       // alpha 15 everywhere
    if (c.kind == IMAGE_DXT5) block = {255, 255, 0, 0, 0, 0, 0, 0};        // alpha 255 everywhere
    Bytes colour = colour_block(c.c0, c.c1, kCodes0123);
    block.insert(block.end(), colour.begin(), colour.end());
    Bytes rgba = decode(block, 4, 4, 4, c.kind);
    Bytes rgb = decode(block, 4, 4, 3, c.kind);
    for (int code = 0; code < 4; ++code) {
      EXPECT_EQ(texel(rgba, 4, 4, code, 1), Bytes(c.palette[code], c.palette[code] + 4)) << c.what << " code " << code;
      EXPECT_EQ(texel(rgb, 4, 3, code, 2), Bytes(c.palette[code], c.palette[code] + 3)) << c.what << " code " << code;
    }
  }
}

TEST(DxtAlpha, Dxt3TakesEachTexelsNibble) {
  // Texel (x, r) has bits 4(4r + x)..+3; give texel t the nibble t.
  Bytes block(16, 0);
  for (int t = 0; t < 16; ++t) block[t / 2] |= uint8_t(t << (4 * (t % 2)));
  Bytes colour = colour_block(0xFFFF, 0x0000, kCodes0123);
  std::copy(colour.begin(), colour.end(), block.begin() + 8);
  Bytes out = decode(block, 4, 4, 4, IMAGE_DXT3);
  for (int t = 0; t < 16; ++t) EXPECT_EQ(out[4 * t + 3], t * 16) << "texel " << t;

  // A 2 x 2 level: texel (0, 1) is t = 4, bits 16-19, not the third nibble of the stream.
  Bytes small = decode(block, 2, 2, 4, IMAGE_DXT3);
  EXPECT_EQ(small[4 * 2 + 3], 4 * 16);
  EXPECT_EQ(small[4 * 3 + 3], 5 * 16);
}

TEST(DxtAlpha, Dxt5Modes) {
  struct Case {
    uint8_t a0, a1;
    uint8_t values[8];
  } cases[] = {
      {0, 255, {0, 255, 51, 102, 153, 204, 0, 255}},          // six values and the two extremes
      {255, 0, {255, 0, 218, 182, 145, 109, 72, 36}},         // eight values
      {100, 100, {100, 100, 100, 100, 100, 100, 0, 255}},     // equal ends: six-value mode
      {200, 10, {200, 10, 172, 145, 118, 91, 64, 37}},
  };
  for (const Case& c : cases) {
    // Codes 0..7 in the first eight texels, 7..0 in the last eight.
    uint64_t bits = 0;
    for (int t = 0; t < 16; ++t) bits |= uint64_t(t < 8 ? t : 15 - t) << (3 * t);
    Bytes block = {c.a0, c.a1};
    for (int i = 0; i < 6; ++i) block.push_back(uint8_t(bits >> (8 * i)));
    Bytes colour = colour_block(0, 0, kCodes0123);
    block.insert(block.end(), colour.begin(), colour.end());
    Bytes out = decode(block, 4, 4, 4, IMAGE_DXT5);
    for (int t = 0; t < 16; ++t) {
      int code = t < 8 ? t : 15 - t;
      EXPECT_EQ(out[4 * t + 3], c.values[code]) << int(c.a0) << "/" << int(c.a1) << " code " << code;
    }
  }
}

TEST(DxtLevel, BlocksRunLeftToRightThenDown) {
  // An 8 x 8 DXT1 level of four blocks, each a single colour.
  const uint16_t colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
  const int zeros[16] = {};
  Bytes data;
  for (uint16_t c : colours) {
    Bytes b = colour_block(c, 0, zeros);
    data.insert(data.end(), b.begin(), b.end());
  }
  Bytes out = decode(data, 8, 8, 3, IMAGE_DXT1);
  EXPECT_EQ(texel(out, 8, 3, 3, 3), (Bytes{248, 0, 0}));
  EXPECT_EQ(texel(out, 8, 3, 4, 0), (Bytes{0, 252, 0}));
  EXPECT_EQ(texel(out, 8, 3, 0, 4), (Bytes{0, 0, 248}));
  EXPECT_EQ(texel(out, 8, 3, 7, 7), (Bytes{248, 252, 248}));
}

TEST(DxtLevel, SidesThatAreNotMultiplesOfFourWriteOnlyInsideTheLevel) {
  // decode() checks the guard bytes around each level.
  const uint32_t sides[][2] = {{5, 3}, {1, 7}, {6, 6}, {3, 1}, {13, 9}};
  for (const auto& s : sides) {
    Bytes data(dxt_level_size(s[0], s[1], IMAGE_DXT5), 0x5A);
    Bytes out = decode(data, s[0], s[1], 4, IMAGE_DXT5);
    Bytes out3 = decode(data, s[0], s[1], 3, IMAGE_DXT1);
    // Every texel of the level comes from a block: 0x5A5A everywhere decodes to one colour.
    for (uint32_t y = 0; y < s[1]; ++y)
      for (uint32_t x = 0; x < s[0]; ++x) EXPECT_EQ(texel(out3, s[0], 3, x, y), texel(out3, s[0], 3, 0, 0));
  }
}

TEST(DxtChain, SizesOfChains) {
  EXPECT_EQ(mip_chain_size(4, 4, 3), 63u);
  EXPECT_EQ(mip_chain_size(4, 4, 4), 84u);
  EXPECT_EQ(mip_chain_size(1, 1, 4), 4u);
  EXPECT_EQ(mip_chain_size(256, 64, 1), 256u * 64 + 128 * 32 + 64 * 16 + 32 * 8 + 16 * 4 + 8 * 2 + 4 + 2 + 1);
  EXPECT_EQ(dxt_level_size(256, 256, IMAGE_DXT1), 32768u);
  EXPECT_EQ(dxt_level_size(256, 256, IMAGE_DXT5), 65536u);
  EXPECT_EQ(dxt_level_size(1, 1, IMAGE_DXT3), 16u);
  EXPECT_EQ(dxt_level_size(5, 3, IMAGE_DXT1), 16u);
  // 4 x 4, 2 x 2 and 1 x 1 levels: a block each.
  EXPECT_EQ(dxt_data_size(4, 4, IMAGE_DXT5 | IMAGE_HAS_MIPMAPS), 48u);
  EXPECT_EQ(dxt_data_size(4, 4, IMAGE_DXT5), 16u);
}

uint8_t* copy_to_heap(const Bytes& b) {
  uint8_t* p = static_cast<uint8_t*>(std::malloc(b.size()));
  std::memcpy(p, b.data(), b.size());
  return p;
}

TEST(DxtChain, FourByFourDxt5ChainDecodesThreeLevels) {
  // Level 0 red with alpha 10, level 1 green with alpha 20, level 2 blue with alpha 30.
  const uint16_t colours[3] = {0xF800, 0x07E0, 0x001F};
  const uint8_t alphas[3] = {10, 20, 30};
  const int zeros[16] = {};
  Bytes data;
  for (int l = 0; l < 3; ++l) {
    Bytes a = {alphas[l], 0, 0, 0, 0, 0, 0, 0};
    Bytes c = colour_block(colours[l], 0, zeros);
    data.insert(data.end(), a.begin(), a.end());
    data.insert(data.end(), c.begin(), c.end());
  }
  uint8_t* pixels = copy_to_heap(data);
  uint32_t w = 4, h = 4, c = 4, flags = IMAGE_DXT5 | IMAGE_HAS_MIPMAPS;
  ASSERT_EQ(decode_dxt_chain(pixels, w, h, c, flags), DXT_OK);
  EXPECT_EQ(flags, IMAGE_HAS_MIPMAPS);
  EXPECT_EQ(w, 4u);
  EXPECT_EQ(h, 4u);
  EXPECT_EQ(c, 4u);
  Bytes out(pixels, pixels + 84);
  EXPECT_EQ(Bytes(out.begin() + 15 * 4, out.begin() + 16 * 4), (Bytes{248, 0, 0, 10}));
  EXPECT_EQ(Bytes(out.begin() + 64, out.begin() + 68), (Bytes{0, 252, 0, 20}));
  EXPECT_EQ(Bytes(out.begin() + 76, out.begin() + 80), (Bytes{0, 252, 0, 20}));
  EXPECT_EQ(Bytes(out.begin() + 80, out.begin() + 84), (Bytes{0, 0, 248, 30}));
  std::free(pixels);
}

TEST(DxtChain, WithoutTheChainBitOnlyLevelZeroIsDecoded) {
  const int zeros[16] = {};
  Bytes data = colour_block(0xF800, 0, zeros);
  uint8_t* pixels = copy_to_heap(data);
  uint32_t w = 4, h = 4, c = 3, flags = IMAGE_DXT1;
  ASSERT_EQ(decode_dxt_chain(pixels, w, h, c, flags, data.size()), DXT_OK);
  EXPECT_EQ(flags, 0u);
  // The buffer has a whole chain's room (ASan would catch a smaller one); level 0 is red.
  Bytes out(pixels, pixels + mip_chain_size(4, 4, 3));
  for (int t = 0; t < 16; ++t) EXPECT_EQ(Bytes(out.begin() + 3 * t, out.begin() + 3 * t + 3), (Bytes{248, 0, 0}));
  std::free(pixels);
}

TEST(DxtChain, RefusesWhatItCannotDecodeSafely) {
  struct Case {
    const char* what;
    uint32_t w, h, c, flags;
    size_t bytes;
  } cases[] = {
      {"raw data", 4, 4, 3, IMAGE_RAW, 64},
      {"unknown kind", 4, 4, 4, 7, 64},
      {"zero width", 0, 4, 4, IMAGE_DXT1, 64},
      {"two components", 4, 4, 2, IMAGE_DXT1, 64},
      {"source shorter than level 0", 8, 8, 4, IMAGE_DXT5, 63},
      {"source shorter than the chain", 8, 8, 4, IMAGE_DXT1 | IMAGE_HAS_MIPMAPS, 32},
      {"side beyond the limit", 65536, 4, 4, IMAGE_DXT1, 64},
  };
  for (const Case& k : cases) {
    Bytes data(64, 0);
    uint8_t* pixels = copy_to_heap(data);
    uint8_t* before = pixels;
    uint32_t w = k.w, h = k.h, c = k.c, flags = k.flags;
    EXPECT_EQ(decode_dxt_chain(pixels, w, h, c, flags, k.bytes), DXT_ERR_INPUT) << k.what;
    EXPECT_EQ(pixels, before) << k.what;
    EXPECT_EQ(flags, k.flags) << k.what;
    std::free(pixels);
  }
}

}  // namespace
