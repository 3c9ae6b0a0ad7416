// The LZW decoder on hand-packed code streams (codes and widths written out) and on streams
// from the test encoder, read through in-memory stream files.
#include "image/app_alloc.h"
#include "image/gif_lzw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "support/gif_builder.h"

using giftest::Bytes;
using giftest::CodePacker;

namespace {

constexpr uint8_t UNTOUCHED = 0xEE;

// A decoder reading from an in-memory copy of the bytes.
struct StreamDecoder {
  Bytes data;
  GifStream stream;
  GifStream* file = &stream;
  std::unique_ptr<LzwDecoder> d{new LzwDecoder()};
  bool started = false;

  explicit StreamDecoder(Bytes bytes) : data(std::move(bytes)) {
    data.push_back(0xA5);  // a marker after the image data
    stream = GifStream{data.data(), data.size(), 0};
    started = lzw_start(file, d.get());
  }

  std::vector<uint8_t> row(int length) {
    std::vector<uint8_t> r(size_t(length), UNTOUCHED);
    lzw_decode_row(file, d.get(), r.data(), length);
    return r;
  }
};

struct Code {
  int code, width;
};

Bytes pack(std::initializer_list<Code> codes) {
  CodePacker p;
  for (const Code& c : codes) p.put(c.code, c.width);
  return p.finish();
}

const uint8_t E = UNTOUCHED;

}  // namespace

// With minimum code size 2, codes after a clear are 3 bits wide for three codes, then each
// width serves twice as many codes as the one before; at 12 bits the width stops growing.
TEST(LzwCodeWidth, GrowsWithTheTableAndStopsAtTwelve) {
  struct Case {
    int code_size;
    std::vector<std::pair<int, int>> runs;  // width, number of codes at that width
  };
  const Case cases[] = {
      {2, {{3, 3}, {4, 8}, {5, 16}, {6, 32}, {7, 64}, {8, 128}, {9, 256}, {10, 512}, {11, 1024}, {12, 6000}}},
      {8, {{9, 255}, {10, 512}, {11, 1024}, {12, 6000}}},
      {11, {{12, 8000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code_size);
    CodePacker p;
    std::vector<Code> expected;
    int k = 0;
    for (auto [width, count] : c.runs)
      for (int i = 0; i < count; ++i, ++k) {
        int code = (k * 37 + 11) & ((1 << width) - 1);
        p.put(code, width);
        expected.push_back({code, width});
      }
    StreamDecoder s(giftest::image_data(c.code_size, p.finish()));
    ASSERT_TRUE(s.started);
    for (size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(s.d->code_width, expected[i].width) << "code " << i;
      ASSERT_EQ(lzw_next_code(s.file, s.d.get()), expected[i].code) << "code " << i;
    }
    EXPECT_EQ(s.d->code_width, 12);
  }
}

// Hand-packed streams at minimum code size 2 (clear 4, end 5, first entry 6) and the rows they
// give. Rows start filled with E, so pixels a damaged stream never reaches show as E.
TEST(LzwDecodeRow, HandPackedStreams) {
  struct Case {
    const char* name;
    Bytes codes;
    int row_length;
    std::vector<std::vector<uint8_t>> rows;
  };
  const Case cases[] = {
      {"next entry is the previous string plus its own first pixel",
       pack({{4, 3}, {1, 3}, {2, 3}, {7, 3}, {6, 4}, {5, 4}}),
       7,
       {{1, 2, 2, 2, 1, 2, E}}},
      {"a string crossing the row end continues on the next row",
       pack({{4, 3}, {1, 3}, {2, 3}, {6, 3}, {7, 4}, {5, 4}}),
       3,
       {{1, 2, 1}, {2, 2, 1}, {E, E, E}}},
      {"clear first and in the middle restarts table and width",
       pack({{4, 3}, {1, 3}, {2, 3}, {6, 3}, {7, 4}, {1, 4}, {4, 4}, {3, 3}, {2, 3}, {6, 3}}),
       11,
       {{1, 2, 1, 2, 2, 1, 1, 3, 2, 3, 2}}},
      {"an entry from before a clear is undefined after it",
       pack({{4, 3}, {1, 3}, {2, 3}, {6, 3}, {4, 4}, {1, 3}, {7, 3}}),
       8,
       {{1, 2, 1, 2, 1, E, E, E}}},
      {"a code past the next entry ends the row",
       pack({{4, 3}, {1, 3}, {7, 3}, {2, 3}}),
       3,
       {{1, E, E}, {2, 0, 0}}},
      {"the end code with more than one pixel left ends the row",
       pack({{4, 3}, {3, 3}, {5, 3}, {1, 3}}),
       4,
       {{3, E, E, E}, {1, 0, 0, 0}}},
      {"the end code on the last pixel of a row skips that pixel and ends the row cleanly",
       pack({{4, 3}, {3, 3}, {2, 3}, {5, 3}, {8, 4}, {1, 4}}),
       3,
       {{3, 2, E}, {2, 2, 1}}},
      {"codes after the data has ended are pixels of index 0",
       pack({{4, 3}, {3, 3}, {2, 3}}),
       4,
       {{3, 2, 0, 0}, {0, 0, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamDecoder s(giftest::image_data(2, c.codes));
    ASSERT_TRUE(s.started);
    for (size_t r = 0; r < c.rows.size(); ++r) EXPECT_EQ(s.row(c.row_length), c.rows[r]) << "row " << r;
  }
}

// A damaged row leaves the stored pending depth and last code as the previous row stored them,
// so the next row replays the pending pixel, while the stream itself has moved on.
TEST(LzwDecodeRow, DefectKeepsStoredStackDepthAndLastCode) {
  StreamDecoder s(giftest::image_data(2, pack({{4, 3}, {1, 3}, {2, 3}, {6, 3}, {13, 4}, {1, 4}})));
  EXPECT_EQ(s.row(3), (std::vector<uint8_t>{1, 2, 1}));
  EXPECT_EQ(s.d->stack_depth, 1);
  EXPECT_EQ(s.d->last_code, 6);
  EXPECT_EQ(s.row(3), (std::vector<uint8_t>{2, E, E}));  // 13 is not defined
  EXPECT_EQ(s.d->stack_depth, 1);
  EXPECT_EQ(s.d->last_code, 6);
  EXPECT_EQ(s.d->code_counter, 10);
  EXPECT_EQ(s.row(2), (std::vector<uint8_t>{2, 1}));
}

// Literal codes at minimum code size 8 with no clear after the first: code k defines entry
// 256 + k, so code 3839 defines entry 4095 and fills the table. The codes after it go on at
// 12 bits and define nothing (a deferred clear) until the clear code; then the width starts
// over at 9 bits and the end code, with pixels still to come, ends its row.
TEST(LzwDecodeRow, FullTableWithoutClearGoesOnUntilTheClear) {
  auto width_of = [](int k) { return k <= 255 ? 9 : k <= 767 ? 10 : k <= 1791 ? 11 : 12; };
  auto value_of = [](int k) { return (k * 7 + 3) % 256; };
  CodePacker p;
  p.put(256, 9);
  const int codes = 3845;
  for (int k = 1; k <= codes; ++k) p.put(value_of(k), width_of(k));
  p.put(4095, 12);  // the last entry: the string of codes 3838 and 3839
  p.put(256, 12);
  p.put(5, 9);
  p.put(6, 9);
  p.put(257, 9);
  StreamDecoder s(giftest::image_data(8, p.finish()));

  const int length = 1000;
  for (int r = 0; r < 3; ++r) {
    std::vector<uint8_t> row = s.row(length);
    for (int x = 0; x < length; ++x) ASSERT_EQ(row[x], value_of(r * length + x + 1)) << r << "," << x;
  }
  std::vector<uint8_t> row = s.row(length);
  for (int x = 0; x < 845; ++x) ASSERT_EQ(row[x], value_of(3001 + x)) << "row 3, " << x;
  EXPECT_EQ(row[845], value_of(3838));
  EXPECT_EQ(row[846], value_of(3839));
  EXPECT_EQ(row[847], 5);
  EXPECT_EQ(row[848], 6);
  for (int x = 849; x < length; ++x) ASSERT_EQ(row[x], E) << "row 3, " << x;
  EXPECT_EQ(s.d->code_width, 9);
}

// Encoded pictures come back whatever the sub-block sizes and row lengths.
TEST(LzwDecodeRow, RoundTripsEncodedPictures) {
  std::mt19937 rng(7);
  for (int code_size = 1; code_size <= 8; ++code_size) {
    for (bool smooth : {false, true}) {
      std::vector<uint8_t> pixels(6000);
      for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(smooth ? (i / 97) % (1u << code_size) : rng() % (1u << code_size));
      const Bytes codes = giftest::lzw_encode(pixels, code_size);
      for (size_t chunk : {size_t(1), size_t(7), size_t(255)}) {
        for (int length : {1, 60, 6000}) {
          SCOPED_TRACE(testing::Message() << "code size " << code_size << " smooth " << smooth
                                          << " chunk " << chunk << " row " << length);
          StreamDecoder s(giftest::image_data(code_size, codes, chunk));
          std::vector<uint8_t> out;
          for (size_t y = 0; y < pixels.size() / length; ++y) {
            std::vector<uint8_t> r = s.row(length);
            out.insert(out.end(), r.begin(), r.end());
          }
          ASSERT_EQ(out, pixels);
          lzw_skip_rest(s.file, s.d.get());
          EXPECT_EQ(gif_read_byte(s.file), 0xA5);
        }
      }
    }
  }
}

// One long string (a flat picture) fills the table with ever longer strings; they pass through
// the 4096-byte stack and over many rows.
TEST(LzwDecodeRow, LongStringsAcrossRows) {
  std::vector<uint8_t> pixels(300000, 9);
  for (size_t i = 0; i < pixels.size(); i += 50000) pixels[i] = 1;
  StreamDecoder s(giftest::image_data(8, giftest::lzw_encode(pixels, 8)));
  std::vector<uint8_t> out;
  for (int y = 0; y < 300; ++y) {
    std::vector<uint8_t> r = s.row(1000);
    out.insert(out.end(), r.begin(), r.end());
  }
  EXPECT_EQ(out, pixels);
}

TEST(LzwSkipRest, StopsAfterTheEmptySubBlock) {
  // Rows need only the first code; skipping drops the remaining sub-blocks.
  Bytes data = giftest::image_data(2, pack({{4, 3}, {1, 3}, {2, 3}, {3, 3}, {3, 4}, {3, 4}, {5, 4}}), 1);
  {
    StreamDecoder s(data);
    EXPECT_EQ(s.row(1), (std::vector<uint8_t>{1}));
    lzw_skip_rest(s.file, s.d.get());
    EXPECT_EQ(gif_read_byte(s.file), 0xA5);
  }
  // Data already ended: the decoder has read the empty sub-block and reads nothing more.
  StreamDecoder s(giftest::image_data(2, pack({{4, 3}, {1, 3}})));
  EXPECT_EQ(s.row(4), (std::vector<uint8_t>{1, 0, 0, 0}));
  EXPECT_EQ(s.d->end_of_data, 1);
  lzw_skip_rest(s.file, s.d.get());
  EXPECT_EQ(gif_read_byte(s.file), 0xA5);
}

TEST(LzwStart, RefusesCodeSizesTheTableCannotHold) {
  for (int size : {0, 12, 13, 255}) {
    StreamDecoder s(Bytes{uint8_t(size), 1, 0});
    EXPECT_FALSE(s.started) << size;
  }
  for (int size : {1, 2, 8, 11}) {
    StreamDecoder s(Bytes{uint8_t(size), 1, 0});
    EXPECT_TRUE(s.started) << size;
    EXPECT_EQ(s.d->clear_code, 1 << size);
    EXPECT_EQ(s.d->code_width, size + 1);
  }
}

TEST(LzwFirstPixel, FollowsLinksAndStopsOnBrokenTables) {
  std::vector<int32_t> prefix(LZW_TABLE_SIZE, LZW_NO_CODE);
  prefix[258] = 7;
  prefix[259] = 258;
  EXPECT_EQ(lzw_first_pixel(prefix.data(), 259, 256), 7);
  EXPECT_EQ(lzw_first_pixel(prefix.data(), 42, 256), 42);
  prefix[300] = 301;  // a loop no decoder builds; the walk still ends
  prefix[301] = 300;
  int32_t end = lzw_first_pixel(prefix.data(), 300, 256);
  EXPECT_TRUE(end == 300 || end == 301);
  EXPECT_EQ(lzw_first_pixel(prefix.data(), 260, 256), LZW_NO_CODE);
}

TEST(GifReads, ZerosPastTheEnd) {
  Bytes data{0x34, 0x12, 0x56};
  GifStream f{data.data(), data.size(), 0};
  EXPECT_EQ(gif_read_u16(&f), 0x1234);
  EXPECT_EQ(gif_read_u16(&f), 0);  // one byte left
  EXPECT_EQ(gif_read_byte(&f), 0);
  f.pos = 0;
  uint8_t buffer[6];
  std::memset(buffer, 0xFF, sizeof buffer);
  EXPECT_EQ(gif_read_bytes(&f, buffer, 6), 3);
  EXPECT_EQ(Bytes(buffer, buffer + 6), (Bytes{0x34, 0x12, 0x56, 0, 0, 0}));
}
