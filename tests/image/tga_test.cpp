// TGA reader: depths and their conversions, colour maps, run-length packets, both row orders,
// and hostile or cut-off input.
#include "support/image_test_support.h"

#include <algorithm>
#include <random>

using namespace image_writers;

namespace {

TgaHeader header(uint16_t w, uint16_t h, uint8_t depth, bool rle = false) {
  TgaHeader t;
  t.width = w;
  t.height = h;
  t.depth = depth;
  t.image_type = uint8_t((depth == 8 ? 1 : 2) | (rle ? 8 : 0));
  if (depth == 8) {
    t.map_type = 1;
    t.map_length = 256;
    t.map_bits = 24;
  }
  return t;
}

// Colour map entry i is (R, G, B) = (i, 128 + i / 2, 255 - i), stored B, G, R.
Bytes colour_map(int entries = 256) {
  Bytes m;
  for (int i = 0; i < entries; ++i) {
    m.push_back(uint8_t(255 - i));
    m.push_back(uint8_t(128 + i / 2));
    m.push_back(uint8_t(i));
  }
  return m;
}
std::vector<int> entry(int i) { return {i, 128 + i / 2, 255 - i}; }

Decoded decode(const Bytes& b) { return decode_bytes(load_tga, b, ".tga"); }

}  // namespace

TEST(Tga, BottomUpTwentyFourBitComesOutTopFirstAndSwapped) {
  Bytes data = {1, 2, 3, 4, 5, 6,  // bottom row, B G R
                7, 8, 9, 10, 11, 12};
  Decoded d = decode(tga_file(header(2, 2, 24), {}, {}, data));
  ASSERT_EQ(d.result, IMAGE_OK);
  EXPECT_EQ(d.components, 3u);
  EXPECT_EQ(d.format, IMAGE_RAW);
  EXPECT_EQ(d.bytes(), rgb({9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4}));
}

TEST(Tga, TopLeftOriginFileIsStoredTopRowFirst) {
  TgaHeader h = header(2, 2, 24);
  h.descriptor = 0x20;
  Decoded d = decode(tga_file(h, {}, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  ASSERT_EQ(d.result, IMAGE_OK);
  EXPECT_EQ(d.bytes(), rgb({3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}));
}

TEST(Tga, SixteenBitPixels) {
  // The descriptor's low four bits count the attribute (alpha) bits: with one, bit 15 is the
  // alpha; with none, every pixel is opaque whatever bit 15 holds.
  struct Case {
    uint16_t v;
    uint8_t descriptor;
    std::vector<int> rgba;
  } cases[] = {{0x7C00, 1, {248, 0, 0, 0}},     {0x83E0, 1, {0, 248, 0, 255}},
               {0x801F, 1, {0, 0, 248, 255}},   {0xFFFF, 1, {248, 248, 248, 255}},
               {0x0421, 1, {8, 8, 8, 0}},       {0x7C00, 0, {248, 0, 0, 255}},
               {0x83E0, 0, {0, 248, 0, 255}},   {0x0421, 0x20, {8, 8, 8, 255}},
               {0x0421, 0x21, {8, 8, 8, 0}}};
  for (const Case& c : cases) {
    TgaHeader h = header(1, 1, 16);
    h.descriptor = c.descriptor;
    Decoded d = decode(tga_file(h, {}, {}, {uint8_t(c.v), uint8_t(c.v >> 8)}));
    ASSERT_EQ(d.result, IMAGE_OK);
    EXPECT_EQ(d.components, 4u);
    EXPECT_EQ(d.at(0, 0), c.rgba) << std::hex << c.v << " descriptor " << int(c.descriptor);
  }
}

TEST(Tga, SixteenBitGreyscaleIsGreyAndAlpha) {
  // Image types 3 and 11 at 16 bits: grey in the low byte, alpha in the high byte.
  for (bool rle : {false, true}) {
    TgaHeader h = header(3, 1, 16, rle);
    h.image_type = rle ? 11 : 3;
    h.descriptor = 0x28;  // top-left origin, eight attribute bits
    Bytes data = rle ? Bytes{0x81, 10, 200, 0x00, 77, 0} : Bytes{10, 200, 10, 200, 77, 0};
    Decoded d = decode(tga_file(h, {}, {}, data));
    ASSERT_EQ(d.result, IMAGE_OK);
    EXPECT_EQ(d.components, 4u);
    EXPECT_EQ(d.bytes(), rgb({10, 10, 10, 200, 10, 10, 10, 200, 77, 77, 77, 0})) << rle;
  }
}

TEST(Tga, ThirtyTwoBitKeepsAlpha) {
  Decoded d = decode(tga_file(header(1, 1, 32), {}, {}, {1, 2, 3, 4}));
  ASSERT_EQ(d.result, IMAGE_OK);
  EXPECT_EQ(d.components, 4u);
  EXPECT_EQ(d.bytes(), rgb({3, 2, 1, 4}));
}

TEST(Tga, ColourMapFollowsTheImageId) {
  TgaHeader h = header(3, 1, 8);
  h.id_length = 20;
  Decoded d = decode(tga_file(h, Bytes(20, 0xAB), colour_map(), {0, 7, 255}));
  ASSERT_EQ(d.result, IMAGE_OK);
  EXPECT_EQ(d.components, 3u);
  EXPECT_EQ(d.at(0, 0), entry(0));
  EXPECT_EQ(d.at(1, 0), entry(7));
  EXPECT_EQ(d.at(2, 0), entry(255));
}

TEST(Tga, ColourMapStartsAtItsFirstEntryIndex) {
  // A map of three entries that stand for pixel values 10, 11 and 12; values outside are black.
  for (uint8_t depth_bits : {24, 16}) {
    TgaHeader h = header(5, 1, 8);
    h.map_first = 10;
    h.map_length = 3;
    h.map_bits = depth_bits;
    h.descriptor = 0x20;
    Bytes map = depth_bits == 24 ? colour_map(3) : Bytes{0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00};
    Decoded d = decode(tga_file(h, {}, map, {10, 12, 11, 9, 13}));
    ASSERT_EQ(d.result, IMAGE_OK);
    std::vector<int> e0 = depth_bits == 24 ? entry(0) : std::vector<int>{248, 0, 0};
    std::vector<int> e1 = depth_bits == 24 ? entry(1) : std::vector<int>{0, 248, 0};
    std::vector<int> e2 = depth_bits == 24 ? entry(2) : std::vector<int>{0, 0, 248};
    EXPECT_EQ(d.at(0, 0), e0);
    EXPECT_EQ(d.at(1, 0), e2);
    EXPECT_EQ(d.at(2, 0), e1);
    EXPECT_EQ(d.at(3, 0), std::vector<int>({0, 0, 0}));
    EXPECT_EQ(d.at(4, 0), std::vector<int>({0, 0, 0}));
  }
  // Entries that would stand for values past 255 are never reached.
  TgaHeader h = header(1, 1, 8);
  h.map_first = 254;
  h.map_length = 4;
  Decoded d = decode(tga_file(h, {}, colour_map(4), {255}));
  ASSERT_EQ(d.result, IMAGE_OK);
  EXPECT_EQ(d.at(0, 0), entry(1));
}

TEST(Tga, RightToLeftFilesAreMirroredBack) {
  // Stored pixels 1..6 of a 3 x 2 picture, in each of the four corner orders.
  const Bytes stored = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6};
  struct Case {
    uint8_t descriptor;
    Bytes grey;  // the picture as seen, top row first
  } cases[] = {{0x00, {4, 5, 6, 1, 2, 3}},
               {0x10, {6, 5, 4, 3, 2, 1}},
               {0x20, {1, 2, 3, 4, 5, 6}},
               {0x30, {3, 2, 1, 6, 5, 4}}};
  for (const Case& c : cases) {
    for (bool rle : {false, true}) {
      TgaHeader h = header(3, 2, 24, rle);
      h.descriptor = c.descriptor;
      Decoded d = decode(tga_file(h, {}, {}, rle ? tga_rle(stored.data(), 6, 3) : stored));
      ASSERT_EQ(d.result, IMAGE_OK);
      Bytes want;
      for (uint8_t g : c.grey) want.insert(want.end(), {g, g, g});
      EXPECT_EQ(d.bytes(), want) << std::hex << int(c.descriptor) << " rle " << rle;
    }
  }
}

// Three real files that hold the same stored pixels under the descriptors for a bottom-left,
// a bottom-right and a top-right origin: mirror images of one another.
TEST(Tga, RealFilesStoredFromOtherCornersAreMirrorImages) {
  std::string dir = std::string(TEST_CORPUS_DIR) + "/tga/pillow/";
  Decoded base = run_reader(load_tga, dir + "rgb32rle.tga");
  if (base.result == IMAGE_ERR_OPEN) GTEST_SKIP() << "no corpus at " << dir;
  ASSERT_EQ(base.result, IMAGE_OK);
  Decoded bottom_right = run_reader(load_tga, dir + "rgb32rle_bottom_right.tga");
  Decoded top_right = run_reader(load_tga, dir + "rgb32rle_top_right.tga");
  ASSERT_EQ(bottom_right.result, IMAGE_OK);
  ASSERT_EQ(top_right.result, IMAGE_OK);
  const uint32_t w = base.width, h = base.height;
  size_t mismatches = 0;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      mismatches += bottom_right.at(w - 1 - x, y) != base.at(x, y);
      mismatches += top_right.at(w - 1 - x, h - 1 - y) != base.at(x, y);
    }
  EXPECT_EQ(mismatches, 0u);
  EXPECT_NE(bottom_right.bytes(), base.bytes());  // the picture is not symmetric
}

TEST(Tga, ColourMapEntrySizesShortMapsAndGreyscale) {
  TgaHeader h32 = header(2, 1, 8);
  h32.map_length = 2;
  h32.map_bits = 32;
  Decoded d32 = decode(tga_file(h32, {}, {10, 20, 30, 99, 40, 50, 60, 99}, {1, 0}));
  ASSERT_EQ(d32.result, IMAGE_OK);
  EXPECT_EQ(d32.bytes(), rgb({60, 50, 40, 30, 20, 10}));

  TgaHeader h16 = header(1, 1, 8);
  h16.map_length = 1;
  h16.map_bits = 16;
  Decoded d16 = decode(tga_file(h16, {}, {0x00, 0x7C}, {0}));
  ASSERT_EQ(d16.result, IMAGE_OK);
  EXPECT_EQ(d16.bytes(), rgb({248, 0, 0}));

  TgaHeader wide = header(2, 1, 8);
  wide.map_length = 2;
  wide.map_bits = 200;  // 25-byte entries: skipped over, black
  Bytes wide_map(50, 0x77);
  Decoded w = decode(tga_file(wide, {}, wide_map, {1, 0}));
  ASSERT_EQ(w.result, IMAGE_OK);
  EXPECT_EQ(w.bytes(), Bytes(6, 0));

  TgaHeader shortmap = header(2, 1, 8);
  shortmap.map_length = 4;
  Decoded past = decode(tga_file(shortmap, {}, colour_map(4), {3, 4}));
  ASSERT_EQ(past.result, IMAGE_OK);
  EXPECT_EQ(past.at(0, 0), entry(3));
  EXPECT_EQ(past.at(1, 0), std::vector<int>({0, 0, 0}));

  TgaHeader grey = header(3, 1, 8);
  grey.image_type = 3;
  grey.map_type = 0;
  grey.map_length = 0;
  grey.map_bits = 0;
  Decoded g = decode(tga_file(grey, {}, {}, {0, 100, 255}));
  ASSERT_EQ(g.result, IMAGE_OK);
  EXPECT_EQ(g.bytes(), rgb({0, 0, 0, 100, 100, 100, 255, 255, 255}));
}

TEST(Tga, RunAndRawPacketsRunAcrossRowEnds) {
  // 3 x 2, top-left origin so that stored order is reading order: a run of 4 starting in
  // the first row ends in the second; a raw packet of 2 fills the rest.
  TgaHeader h = header(3, 2, 24, true);
  h.descriptor = 0x20;
  Bytes data = {0x83, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9};
  Decoded d = decode(tga_file(h, {}, {}, data));
  ASSERT_EQ(d.result, IMAGE_OK);
  EXPECT_EQ(d.bytes(), rgb({3, 2, 1, 3, 2, 1, 3, 2, 1, 3, 2, 1, 6, 5, 4, 9, 8, 7}));
}

TEST(Tga, RunLengthRoundTripForEveryDepthAndOrigin) {
  const int w = 29, h = 7;
  for (uint8_t depth : {8, 16, 24, 32}) {
    for (bool top_left : {false, true}) {
      int bpp = depth / 8;
      Bytes stored(size_t(w) * h * bpp);
      for (size_t i = 0; i < stored.size(); ++i)
        stored[i] = uint8_t((i / bpp) % 9 < 5 ? 0x5A + (i % bpp) : i * 13);
      TgaHeader raw_h = header(w, h, depth);
      TgaHeader rle_h = header(w, h, depth, true);
      raw_h.descriptor = rle_h.descriptor = top_left ? 0x20 : 0;
      Bytes map = depth == 8 ? colour_map() : Bytes();
      Decoded raw = decode(tga_file(raw_h, {}, map, stored));
      Decoded rle = decode(tga_file(rle_h, {}, map, tga_rle(stored.data(), size_t(w) * h, bpp)));
      ASSERT_EQ(raw.result, IMAGE_OK);
      ASSERT_EQ(rle.result, IMAGE_OK);
      EXPECT_EQ(rle.bytes(), raw.bytes()) << int(depth);
      // The first stored pixel is the bottom-left one unless the origin is top-left.
      uint32_t y = top_left ? 0 : h - 1;
      if (depth == 24) {
        EXPECT_EQ(raw.at(0, y), std::vector<int>({0x5C, 0x5B, 0x5A}));
      }
    }
  }
}

TEST(Tga, PacketsPastTheOutputOrTheInputStop) {
  struct Case {
    const char* what;
    Bytes data;
    int filled;  // stored pixels that get (3, 2, 1)
  } cases[] = {
      {"run packet longer than the picture", {0xFF, 1, 2, 3}, 4},
      {"raw packet longer than the picture", {0x7F, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3}, 4},
      {"raw packet cut off", {0x03, 1, 2, 3, 1, 2, 3, 1, 2}, 2},
      {"run packet without its pixel", {0x81, 1, 2, 3, 0x81, 1}, 2},
      {"no packets at all", {}, 0},
  };
  for (const Case& c : cases) {
    TgaHeader h = header(2, 2, 24, true);
    h.descriptor = 0x20;
    Decoded d = decode(tga_file(h, {}, {}, c.data));
    ASSERT_EQ(d.result, IMAGE_OK) << c.what;
    for (int p = 0; p < 4; ++p)
      EXPECT_EQ(d.at(p % 2, p / 2), p < c.filled ? std::vector<int>({3, 2, 1}) : std::vector<int>({0, 0, 0}))
          << c.what << " pixel " << p;
  }
  Decoded raw = decode(tga_file(header(2, 2, 32), {}, {}, {1, 2, 3, 4, 5, 6, 7}));
  ASSERT_EQ(raw.result, IMAGE_OK);
  EXPECT_EQ(raw.at(0, 1), std::vector<int>({3, 2, 1, 4}));  // bottom-left, the one whole pixel
  EXPECT_EQ(raw.at(1, 1), std::vector<int>({0, 0, 0, 0}));
  EXPECT_EQ(raw.at(0, 0), std::vector<int>({0, 0, 0, 0}));
}

// Random packet streams of every depth and corner, runs and raw packets of every length
// across row ends, some running past the picture and some cut off: the pixels the packets
// give (taken in stored order, as a plain reading of the format gives them) are those the raw
// reader makes of the same stored pixels, and the rest are zero.
TEST(Tga, RandomPacketStreamsPlacePixelsAsTheRawReaderDoes) {
  std::mt19937 rng(5);
  for (int round = 0; round < 400; ++round) {
    const uint8_t depth = uint8_t(8 * (1 + rng() % 4));
    const size_t bpp = depth / 8;
    const uint16_t w = uint16_t(1 + rng() % 40), h = uint16_t(1 + rng() % 6);
    const uint8_t corner = uint8_t((rng() % 4) << 4);
    const size_t total = size_t(w) * h;
    Bytes stream, stored;
    while (stored.size() / bpp < total + rng() % 3) {
      const size_t count = 1 + rng() % (rng() % 4 ? 8 : 128);
      Bytes pixel(bpp);
      for (uint8_t& b : pixel) b = uint8_t(rng());
      if (rng() % 2) {
        stream.push_back(uint8_t(0x80 | (count - 1)));
        append(stream, pixel);
        for (size_t i = 0; i < count; ++i) append(stored, pixel);
      } else {
        stream.push_back(uint8_t(count - 1));
        for (size_t i = 0; i < count; ++i) {
          for (uint8_t& b : pixel) b = uint8_t(rng());
          append(stream, pixel);
          append(stored, pixel);
        }
      }
    }
    // Cut the stream short now and then, anywhere, and see which pixels it still gives.
    if (rng() % 3 == 0) stream.resize(rng() % (stream.size() + 1));
    size_t given = 0;
    for (size_t at = 0; at < stream.size() && given < total;) {
      const size_t count = (stream[at] & 127u) + 1, left = stream.size() - at - 1;
      const size_t whole = stream[at] & 128 ? (left >= bpp ? count : 0) : std::min(count, left / bpp);
      given = std::min(total, given + whole);
      if (whole < count) break;
      at += 1 + (stream[at] & 128 ? bpp : count * bpp);
    }
    stored.resize(total * bpp);
    TgaHeader raw_h = header(w, h, depth), rle_h = header(w, h, depth, true);
    raw_h.descriptor = rle_h.descriptor = corner;
    const Bytes map = depth == 8 ? colour_map() : Bytes();
    Decoded raw = decode(tga_file(raw_h, {}, map, stored));
    Decoded rle = decode(tga_file(rle_h, {}, map, stream));
    SCOPED_TRACE(testing::Message() << "round " << round << ": " << int(depth) << " bits, " << w << " x " << h
                                    << ", corner " << int(corner) << ", " << given << " pixels given");
    ASSERT_EQ(raw.result, IMAGE_OK);
    ASSERT_EQ(rle.result, IMAGE_OK);
    for (size_t p = 0; p < total; ++p) {
      uint32_t x = uint32_t(p % w), y = uint32_t(p / w);
      if (corner & 0x10) x = w - 1 - x;
      if (!(corner & 0x20)) y = h - 1 - y;
      const std::vector<int> want = p < given ? raw.at(x, y) : std::vector<int>(raw.components, 0);
      ASSERT_EQ(rle.at(x, y), want) << "stored pixel " << p;
    }
  }
}

TEST(Tga, RefusedAndShortFiles) {
  for (uint8_t depth : {0, 1, 4, 15, 48}) {
    TgaHeader h = header(1, 1, 24);
    h.depth = depth;
    EXPECT_EQ(decode(tga_file(h, {}, {}, Bytes(16, 1))).result, IMAGE_ERR_FORMAT) << int(depth);
  }
  EXPECT_EQ(decode(tga_file(header(0, 5, 24), {}, {}, {})).result, IMAGE_ERR_FORMAT);
  EXPECT_EQ(decode(tga_file(header(65535, 65535, 32), {}, {}, {})).result, IMAGE_ERR_FORMAT);
  Bytes file = tga_file(header(1, 1, 24), {}, {}, {1, 2, 3});
  for (size_t n : {0, 1, 12, 17})
    EXPECT_EQ(decode(Bytes(file.begin(), file.begin() + n)).result, IMAGE_ERR_FORMAT) << n;
  // A header whose colour map runs past the end of the file: no pixels, all zero.
  TgaHeader h = header(2, 1, 8);
  h.id_length = 200;
  Decoded d = decode(tga_file(h, {}, {}, {1, 2}));
  ASSERT_EQ(d.result, IMAGE_OK);
  EXPECT_EQ(d.bytes(), Bytes(6, 0));
  EXPECT_EQ(run_reader(load_tga, temp_path("missing.tga")).result, IMAGE_ERR_OPEN);
}
