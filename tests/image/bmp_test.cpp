// BMP reader: stored layouts, colour tables, RLE8, files written with larger headers or short
// colour tables, top-down files, and hostile or cut-off input.
#include <algorithm>
#include <random>

#include "support/image_test_support.h"

using namespace image_writers;

namespace {

// A test picture with distinct samples everywhere.
Bytes pattern_rgb(int w, int h) {
  Bytes p(size_t(w) * h * 3);
  for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t(i * 37 + 11);
  return p;
}

// Table of n entries where entry i is (R, G, B) = (i, 255 - i, i * 3).
Bytes table_bgr0(int n) {
  Bytes t;
  for (int i = 0; i < n; ++i) {
    t.push_back(uint8_t(i * 3));
    t.push_back(uint8_t(255 - i));
    t.push_back(uint8_t(i));
    t.push_back(0);
  }
  return t;
}
std::vector<int> entry(int i) { return {i, 255 - i, uint8_t(i * 3)}; }

Decoded decode(const Bytes& b) { return decode_bytes(load_bmp, b, ".bmp"); }

}  // namespace

TEST(Bmp, OnePixel24BitFileIsThreeBytesAndFiller) {
  BmpHeader h;
  Decoded d = decode(bmp_file(h, {}, {10, 20, 30, 0}));
  ASSERT_EQ(d.result, IMAGE_OK);
  EXPECT_EQ(d.width, 1u);
  EXPECT_EQ(d.height, 1u);
  EXPECT_EQ(d.components, 3u);
  EXPECT_EQ(d.format, IMAGE_RAW);
  EXPECT_EQ(d.bytes(), rgb({30, 20, 10}));
}

TEST(Bmp, ThreeByTwoHasTwelveByteRowsBottomFirst) {
  Bytes data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xEE, 0xEE, 0xEE,  // stored row 0: the bottom row
                11, 12, 13, 14, 15, 16, 17, 18, 19, 0xEE, 0xEE, 0xEE};
  BmpHeader h;
  h.width = 3;
  h.height = 2;
  Decoded d = decode(bmp_file(h, {}, data));
  ASSERT_EQ(d.result, IMAGE_OK);
  EXPECT_EQ(d.bytes(), rgb({13, 12, 11, 16, 15, 14, 19, 18, 17, 3, 2, 1, 6, 5, 4, 9, 8, 7}));
}

TEST(Bmp, TwentyFourBitRoundTripsForEveryRowPadding) {
  for (int w : {1, 2, 3, 4, 5, 7}) {
    for (int h : {1, 2, 5}) {
      for (bool top_down : {false, true}) {
        Bytes src = pattern_rgb(w, h);
        BmpHeader hd;
        hd.width = w;
        hd.height = top_down ? -h : h;
        Decoded d = decode(bmp_file(hd, {}, bmp24_rows(src.data(), w, h, top_down)));
        ASSERT_EQ(d.result, IMAGE_OK) << w << "x" << h;
        EXPECT_EQ(d.height, uint32_t(h));
        EXPECT_EQ(d.bytes(), src) << w << "x" << h << (top_down ? " top-down" : "");
      }
    }
  }
}

TEST(Bmp, EightBitRowsArePaddedAndLookedUp) {
  BmpHeader h;
  h.width = 5;
  h.bits = 8;
  Decoded d = decode(bmp_file(h, table_bgr0(256), {0, 1, 2, 3, 255, 9, 9, 9}));
  ASSERT_EQ(d.result, IMAGE_OK);
  Bytes expect;
  for (int i : {0, 1, 2, 3, 255})
    for (int s : entry(i)) expect.push_back(uint8_t(s));
  EXPECT_EQ(d.bytes(), expect);
}

TEST(Bmp, EightBitPictureComesOutTopFirstAndTopDownFilesAsStored) {
  const uint8_t idx[] = {1, 2, 3, 4, 5, 6};  // 3 x 2, top row first
  for (bool top_down : {false, true}) {
    BmpHeader h;
    h.width = 3;
    h.height = top_down ? -2 : 2;
    h.bits = 8;
    Bytes rows = top_down ? Bytes{1, 2, 3, 0, 4, 5, 6, 0} : bmp8_rows(idx, 3, 2);
    Decoded d = decode(bmp_file(h, table_bgr0(256), rows));
    ASSERT_EQ(d.result, IMAGE_OK);
    EXPECT_EQ(d.at(0, 0), entry(1));
    EXPECT_EQ(d.at(2, 1), entry(6));
  }
}

// Files that common tools write: a 108- or 124-byte information header, a colour table of as
// many entries as the file uses, pixel data where the file header points.
TEST(Bmp, ColourTableFollowsTheHeaderAndDataStartsAtTheGivenOffset) {
  struct Case {
    uint32_t info_size;
    uint32_t colours_used;
    int gap;  // bytes between the colour table and the pixel data
  } cases[] = {{40, 0, 0}, {40, 16, 0}, {108, 2, 0}, {124, 16, 6}, {40, 4, 2}};
  for (const Case& c : cases) {
    BmpHeader h;
    h.width = 4;
    h.height = 1;
    h.bits = 8;
    h.info_size = c.info_size;
    h.colours_used = c.colours_used;
    int entries = c.colours_used ? int(c.colours_used) : 256;
    h.data_offset = 14 + c.info_size + 4 * entries + c.gap;
    Decoded d = decode(bmp_file(h, table_bgr0(entries), {0, 1, 1, 0}));
    ASSERT_EQ(d.result, IMAGE_OK);
    EXPECT_EQ(d.at(0, 0), entry(0)) << c.info_size << "/" << c.colours_used;
    EXPECT_EQ(d.at(1, 0), entry(1)) << c.info_size << "/" << c.colours_used;
  }
  BmpHeader h;
  h.width = 1;
  h.info_size = 124;
  Decoded d = decode(bmp_file(h, {}, {1, 2, 3, 0}));
  ASSERT_EQ(d.result, IMAGE_OK);
  EXPECT_EQ(d.bytes(), rgb({3, 2, 1}));
}

// A bogus, huge information-header size: the data offset of the file header still says where
// the pixels are.
TEST(Bmp, DataOffsetIsTrustedOverABogusHeaderSize) {
  Bytes src = pattern_rgb(2, 2);
  BmpHeader h;
  h.width = 2;
  h.height = 2;
  Bytes file = bmp_file(h, {}, bmp24_rows(src.data(), 2, 2));
  for (uint32_t bogus : {5000u, 0x7fffffffu, 0xffffffffu}) {
    Bytes f = file;
    f[14] = uint8_t(bogus);
    f[15] = uint8_t(bogus >> 8);
    f[16] = uint8_t(bogus >> 16);
    f[17] = uint8_t(bogus >> 24);
    Decoded d = decode(f);
    ASSERT_EQ(d.result, IMAGE_OK) << bogus;
    EXPECT_EQ(d.bytes(), src) << bogus;
  }
}

TEST(Bmp, IndexPastTheDeclaredColoursIsBlack) {
  BmpHeader h;
  h.width = 2;
  h.bits = 8;
  h.colours_used = 2;
  Decoded d = decode(bmp_file(h, table_bgr0(2), {1, 200, 0, 0}));
  ASSERT_EQ(d.result, IMAGE_OK);
  EXPECT_EQ(d.at(0, 0), entry(1));
  EXPECT_EQ(d.at(1, 0), std::vector<int>({0, 0, 0}));
}

TEST(Bmp, Rle8RunsAbsoluteRunsAndEndOfBitmap) {
  BmpHeader h;
  h.width = 7;
  h.bits = 8;
  h.compression = 1;
  // three of entry 5; absolute 1 2 3 with its pad byte; one of entry 9; end; never reached.
  Bytes data = {3, 5, 0, 3, 1, 2, 3, 0, 1, 9, 0, 1, 4, 7};
  Decoded d = decode(bmp_file(h, table_bgr0(256), data));
  ASSERT_EQ(d.result, IMAGE_OK);
  int expect[] = {5, 5, 5, 1, 2, 3, 9};
  for (int x = 0; x < 7; ++x) EXPECT_EQ(d.at(x, 0), entry(expect[x])) << x;
}

TEST(Bmp, Rle8PictureRoundTripsWithRowsReversed) {
  const int w = 37, h = 9;
  Bytes idx(w * h);
  for (int i = 0; i < w * h; ++i) idx[i] = uint8_t((i / 5) % 7 == 0 ? i : (i / 11) * 3);
  BmpHeader hd;
  hd.width = w;
  hd.height = h;
  hd.bits = 8;
  hd.compression = 1;
  Decoded d = decode(bmp_file(hd, table_bgr0(256), bmp_rle8(idx.data(), w, h)));
  ASSERT_EQ(d.result, IMAGE_OK);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ASSERT_EQ(d.at(x, y), entry(idx[y * w + x])) << x << "," << y;
}

TEST(Bmp, Rle8EndOfLineAndDeltaMoveTheOutputPosition) {
  BmpHeader h;
  h.width = 4;
  h.height = 3;
  h.bits = 8;
  h.compression = 1;
  // Bottom row: two pixels then end of line. Middle row: one pixel, delta right 2 and up 1.
  // Top row: from column 3, one pixel.
  Bytes data = {2, 1, 0, 0, 1, 2, 0, 2, 2, 1, 1, 3, 0, 1};
  Decoded d = decode(bmp_file(h, table_bgr0(256), data));
  ASSERT_EQ(d.result, IMAGE_OK);
  std::vector<int> black = {0, 0, 0};
  EXPECT_EQ(d.at(0, 2), entry(1));
  EXPECT_EQ(d.at(1, 2), entry(1));
  EXPECT_EQ(d.at(2, 2), black);
  EXPECT_EQ(d.at(0, 1), entry(2));
  EXPECT_EQ(d.at(1, 1), black);
  EXPECT_EQ(d.at(3, 0), entry(3));
  EXPECT_EQ(d.at(0, 0), black);
}

// Encoders that fill each row exactly may leave out the end-of-line pairs: the pairs are one
// running sequence, so the next row starts where the last one filled up.
TEST(Bmp, Rle8RowsFilledExactlyNeedNoEndOfLine) {
  BmpHeader h;
  h.width = 3;
  h.height = 3;
  h.bits = 8;
  h.compression = 1;
  struct Case {
    const char* what;
    Bytes data;
  } cases[] = {
      {"runs", {3, 5, 3, 6, 3, 7, 0, 1}},
      {"absolute runs", {0, 3, 5, 5, 5, 0, 0, 3, 6, 6, 6, 0, 0, 3, 7, 7, 7, 0, 0, 1}},
      {"mixed, with one end of line", {2, 5, 1, 5, 0, 0, 3, 6, 1, 7, 2, 7}},
      // Rows that all end with an end of line keep dropping what passes the row's end.
      {"a padding pixel before each end of line", {3, 5, 1, 9, 0, 0, 3, 6, 1, 9, 0, 0, 3, 7, 1, 9, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    Decoded d = decode(bmp_file(h, table_bgr0(256), c.data));
    ASSERT_EQ(d.result, IMAGE_OK) << c.what;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(d.at(x, y), entry(7 - y)) << c.what << " " << x << "," << y;
  }
}

TEST(Bmp, Rle8RunsThatOverflowARowTheOutputOrTheInputStop) {
  BmpHeader h;
  h.width = 2;
  h.height = 2;
  h.bits = 8;
  h.compression = 1;
  struct Case {
    const char* what;
    Bytes data;
    std::vector<int> filled;  // pixels in stored order (bottom row first) that get entry 7
  } cases[] = {
      {"run longer than its row", {255, 7, 0, 0, 255, 7}, {0, 1, 2, 3}},
      {"run longer than its row, no end of line", {255, 7, 255, 7}, {0, 1, 2, 3}},
      {"runs past the last row", {2, 7, 0, 0, 2, 7, 0, 0, 2, 5, 0, 0, 2, 5}, {0, 1, 2, 3}},
      {"absolute run longer than its row", {0, 200, 7, 7, 7, 7, 7, 7}, {0, 1}},
      {"absolute run cut off by the file's end", {0, 0, 0, 5, 7, 7}, {2, 3}},
      {"run with no colour byte", {3}, {}},
      {"delta past the last row", {1, 7, 0, 2, 0, 9, 3, 7}, {0}},
      {"delta past the row end", {1, 7, 0, 2, 5, 0, 3, 7, 0, 0, 1, 7}, {0, 2}},
      {"no end of bitmap", {1, 7}, {0}},
  };
  for (const Case& c : cases) {
    Decoded d = decode(bmp_file(h, table_bgr0(256), c.data));
    ASSERT_EQ(d.result, IMAGE_OK) << c.what;
    for (int p = 0; p < 4; ++p) {
      bool lit = std::find(c.filled.begin(), c.filled.end(), p) != c.filled.end();
      std::vector<int> want = lit ? entry(7) : std::vector<int>{0, 0, 0};
      EXPECT_EQ(d.at(p % 2, 1 - p / 2), want) << c.what << " pixel " << p;
    }
  }
}

TEST(Bmp, PixelDataCutShortLeavesZeros) {
  Bytes src = pattern_rgb(3, 3);
  BmpHeader h;
  h.width = 3;
  h.height = 3;
  Bytes file = bmp_file(h, {}, bmp24_rows(src.data(), 3, 3));
  file.resize(file.size() - 12 - 8);  // the top row entirely and 8 bytes of the middle row
  Decoded d = decode(file);
  ASSERT_EQ(d.result, IMAGE_OK);
  EXPECT_EQ(d.at(0, 2), std::vector<int>(src.begin() + 18, src.begin() + 21));
  EXPECT_EQ(d.at(0, 1), std::vector<int>(src.begin() + 9, src.begin() + 12));
  EXPECT_EQ(d.at(1, 1), std::vector<int>({0, 0, 0}));  // only 4 bytes of it were there
  EXPECT_EQ(d.at(2, 0), std::vector<int>({0, 0, 0}));

  h.data_offset = 5000;  // past the end of the file
  Decoded far = decode(bmp_file(h, {}, {}));
  ASSERT_EQ(far.result, IMAGE_OK);
  EXPECT_EQ(far.bytes(), Bytes(27, 0));
}

TEST(Bmp, RefusedFiles) {
  struct Case {
    const char* what;
    BmpHeader h;
  };
  std::vector<Case> cases;
  for (uint16_t bits : {1, 4, 16, 32}) {
    BmpHeader h;
    h.bits = bits;
    cases.push_back({"depth", h});
  }
  BmpHeader core;
  core.info_size = 12;
  cases.push_back({"12-byte core header", core});
  BmpHeader no_width;
  no_width.width = 0;
  cases.push_back({"zero width", no_width});
  BmpHeader no_height;
  no_height.height = 0;
  cases.push_back({"zero height", no_height});
  BmpHeader negative_width;
  negative_width.width = -4;
  cases.push_back({"negative width", negative_width});
  BmpHeader huge;
  huge.width = 65535;
  huge.height = 65535;
  cases.push_back({"buffer past the size limit", huge});
  BmpHeader wraps;
  wraps.width = 0x7fffffff;
  wraps.height = -0x7fffffff;
  cases.push_back({"size that wraps 32 bits", wraps});
  for (const Case& c : cases) {
    Decoded d = decode(bmp_file(c.h, table_bgr0(256), Bytes(64, 1)));
    EXPECT_EQ(d.result, IMAGE_ERR_FORMAT) << c.what;
  }
}

// Only uncompressed data and RLE8 in 8-bit files are decoded; any other compression value
// would be read as garbage and is refused.
TEST(Bmp, CompressionsThatAreNotDecodedAreRefused) {
  struct Case {
    uint16_t bits;
    uint32_t compression;
    int result;
  } cases[] = {{24, 0, IMAGE_OK},          {8, 0, IMAGE_OK},          {8, 1, IMAGE_OK},
               {24, 1, IMAGE_ERR_FORMAT},  {24, 3, IMAGE_ERR_FORMAT}, {24, 4, IMAGE_ERR_FORMAT},
               {24, 5, IMAGE_ERR_FORMAT},  {8, 2, IMAGE_ERR_FORMAT},  {8, 3, IMAGE_ERR_FORMAT},
               {8, 4, IMAGE_ERR_FORMAT},   {8, 6, IMAGE_ERR_FORMAT}};
  for (const Case& c : cases) {
    BmpHeader h;
    h.width = 4;
    h.bits = c.bits;
    h.compression = c.compression;
    Decoded d = decode(bmp_file(h, c.bits == 8 ? table_bgr0(256) : Bytes(), Bytes(12, 1)));
    EXPECT_EQ(d.result, c.result) << c.bits << " bits, compression " << c.compression;
  }
}

TEST(Bmp, ShortFilesAndMissingFiles) {
  BmpHeader h;
  Bytes full = bmp_file(h, {}, {1, 2, 3, 0});
  for (size_t n : {0, 2, 14, 30, 53}) {
    Decoded d = decode(Bytes(full.begin(), full.begin() + n));
    EXPECT_EQ(d.result, IMAGE_ERR_FORMAT) << n << " bytes";
  }
  Decoded d = run_reader(load_bmp, temp_path("missing.bmp"));
  EXPECT_EQ(d.result, IMAGE_ERR_OPEN);
}

namespace {

// The RLE8 rules pixel by pixel over a zeroed picture (stored row y is picture row h - 1 - y):
// the model the reader's run fills, literal groups and skipped gaps are checked against.
Bytes rle8_model(const Bytes& s, uint32_t w, uint32_t h, const Bytes& table_bgr0) {
  Bytes out(size_t(w) * h * 3, 0);
  auto row = [&](uint32_t y) { return out.data() + size_t(h - 1 - y) * w * 3; };
  auto eols_in_stream = [&] {
    uint32_t seen = 0;
    for (size_t i = 0; seen < h - 1 && i + 2 <= s.size();) {
      uint8_t n = s[i], v = s[i + 1];
      i += 2;
      if (n > 0) continue;
      if (v == 0) ++seen;
      else if (v == 1) break;
      else if (v == 2) i += 2;
      else i += v + ((i + v) & 1);
    }
    return seen >= h - 1;
  };
  size_t i = 0;
  uint32_t x = 0, y = 0;
  int running = -1;
  auto put = [&](uint8_t index) {
    if (x >= w) return;
    const uint8_t* e = &table_bgr0[size_t(index) * 4];
    uint8_t* p = row(y) + size_t(x) * 3;
    p[0] = e[2], p[1] = e[1], p[2] = e[0];
    ++x;
  };
  while (i + 2 <= s.size() && y < h) {
    uint8_t n = s[i], v = s[i + 1];
    i += 2;
    if (x >= w && !(n == 0 && v <= 1)) {
      if (running < 0) running = !eols_in_stream();
      if (running) {
        x = 0;
        if (++y >= h) break;
      }
    }
    if (n > 0) {
      for (unsigned k = 0; k < n; ++k) put(v);
    } else if (v == 0) {
      x = 0;
      ++y;
    } else if (v == 1) {
      break;
    } else if (v == 2) {
      uint8_t dx = i < s.size() ? s[i] : 0, dy = i + 1 < s.size() ? s[i + 1] : 0;
      i = std::min(i + 2, s.size());
      x = x + dx < w ? x + dx : w;
      y += dy;
    } else {
      bool ended = false;
      for (unsigned k = 0; k < v; ++k) {
        if (i >= s.size()) {
          ended = true;
          break;
        }
        put(s[i++]);
      }
      if (ended) break;
      if (i & 1) i = std::min(i + 1, s.size());
    }
  }
  return out;
}

}  // namespace

// Random RLE8 streams (runs, literal groups, ends of line, deltas, the end of the bitmap, runs
// past the row, streams cut anywhere, with and without end-of-line pairs) against the model:
// the fills, the literal groups and the zeroed gaps give the same bytes. The last rounds have
// rows wide enough for long literal groups to be written in whole eights, ending anywhere
// against the row's end and the data's end.
TEST(Bmp, Rle8MatchesThePixelByPixelRulesOnRandomStreams) {
  std::mt19937 rng(17);
  const Bytes table = table_bgr0(256);
  for (int round = 0; round < 4000; ++round) {
    const uint32_t w = 1 + rng() % (round < 3000 ? 40 : 300), h = 1 + rng() % 12;
    const bool with_eols = rng() % 2;
    Bytes s;
    const int pairs = int(rng() % 60);
    for (int k = 0; k < pairs; ++k) {
      const unsigned pick = rng() % 100;
      if (pick < 35) {
        s.insert(s.end(), {uint8_t(1 + rng() % (rng() % 4 ? 12 : 255)), uint8_t(rng())});
      } else if (pick < 65) {
        const unsigned v = 3 + rng() % (rng() % 4 ? 20 : 253);
        s.insert(s.end(), {0, uint8_t(v)});
        for (unsigned j = 0; j < v; ++j) s.push_back(uint8_t(rng()));
        if (s.size() & 1) s.push_back(0);
      } else if (pick < 80) {
        if (with_eols) s.insert(s.end(), {0, 0});
      } else if (pick < 92) {
        s.insert(s.end(), {0, 2, uint8_t(rng() % 10), uint8_t(rng() % 3)});
      } else if (pick < 94) {
        s.insert(s.end(), {0, 1});
      }
    }
    if (rng() % 3 == 0 && !s.empty()) s.resize(rng() % s.size());
    SCOPED_TRACE(testing::Message() << "round " << round << " " << w << " x " << h);
    BmpHeader hd;
    hd.width = int32_t(w);
    hd.height = int32_t(h);
    hd.bits = 8;
    hd.compression = 1;
    Decoded d = decode(bmp_file(hd, table, s));
    ASSERT_EQ(d.result, IMAGE_OK);
    ASSERT_EQ(d.bytes(), rle8_model(s, w, h, table));
  }
}
