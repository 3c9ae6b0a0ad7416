// PCX reader: the run-length stream, 8-bit palettes and 24-bit planes, padded lines, and
// hostile or cut-off input.
#include <algorithm>
#include <cstring>
#include <memory>
#include <random>

#include "core/cpu_features.h"
#include "support/image_test_support.h"

using namespace image_writers;

namespace {

// Palette entry i is (i, 255 - i, 7).
Bytes palette() {
  Bytes p = {12};  // marker
  for (int i = 0; i < 256; ++i) {
    p.push_back(uint8_t(i));
    p.push_back(uint8_t(255 - i));
    p.push_back(7);
  }
  return p;
}
std::vector<int> entry(int i) { return {i, 255 - i, 7}; }

Bytes pcx8(uint16_t w, uint16_t h, const Bytes& data, uint16_t bytes_per_line = 0) {
  Bytes b = pcx_header(uint16_t(w - 1), uint16_t(h - 1), 8, 1, bytes_per_line ? bytes_per_line : w);
  append(b, data);
  append(b, palette());
  return b;
}

Decoded decode(const Bytes& b) { return decode_bytes(load_pcx, b, ".pcx"); }

}  // namespace

TEST(Pcx, HeaderMaximaGiveTheSize) {
  Bytes b = pcx_header(319, 199, 8, 3, 320);
  append(b, Bytes(2, 0xC0 + 63));
  Decoded d = decode(b);
  ASSERT_EQ(d.result, IMAGE_OK);
  EXPECT_EQ(d.width, 320u);
  EXPECT_EQ(d.height, 200u);
  EXPECT_EQ(d.components, 3u);
  EXPECT_EQ(d.format, IMAGE_RAW);
}

TEST(Pcx, RunLengthBytesOfAnEightBitFile) {
  // C4 07: four of 7; BF: one of 191; C0 09: nothing; 05: one of 5.
  Decoded d = decode(pcx8(6, 1, {0xC4, 0x07, 0xBF, 0xC0, 0x09, 0x05}));
  ASSERT_EQ(d.result, IMAGE_OK);
  int expect[] = {7, 7, 7, 7, 191, 5};
  for (int x = 0; x < 6; ++x) EXPECT_EQ(d.at(x, 0), entry(expect[x])) << x;
}

TEST(Pcx, RunCrossesFromOneLineIntoTheNext) {
  Decoded d = decode(pcx8(3, 2, {0xC4, 0x03, 0xC2, 0x09}));
  ASSERT_EQ(d.result, IMAGE_OK);
  int expect[] = {3, 3, 3, 3, 9, 9};
  for (int p = 0; p < 6; ++p) EXPECT_EQ(d.at(p % 3, p / 3), entry(expect[p])) << p;
}

TEST(Pcx, TwentyFourBitLinesArePlanarRedGreenBlue) {
  Bytes b = pcx_header(1, 0, 8, 3, 2);
  append(b, {10, 11, 20, 21, 30, 31});
  Decoded d = decode(b);
  ASSERT_EQ(d.result, IMAGE_OK);
  EXPECT_EQ(d.bytes(), rgb({10, 20, 30, 11, 21, 31}));
}

// Odd widths are stored with each plane's line padded to the header's bytes per line.
TEST(Pcx, PaddedLinesDropTheirPadding) {
  Decoded d8 = decode(pcx8(3, 2, {1, 2, 3, 0x55, 4, 5, 6, 0x55}, 4));
  ASSERT_EQ(d8.result, IMAGE_OK);
  for (int p = 0; p < 6; ++p) EXPECT_EQ(d8.at(p % 3, p / 3), entry(p + 1)) << p;

  Bytes b = pcx_header(2, 1, 8, 3, 4);
  for (int y = 0; y < 2; ++y)
    for (int plane = 0; plane < 3; ++plane)
      append(b, {uint8_t(100 * y + 10 * plane), uint8_t(100 * y + 10 * plane + 1),
                 uint8_t(100 * y + 10 * plane + 2), 0x55});
  Decoded d24 = decode(b);
  ASSERT_EQ(d24.result, IMAGE_OK);
  EXPECT_EQ(d24.bytes(), rgb({0, 10, 20, 1, 11, 21, 2, 12, 22, 100, 110, 120, 101, 111, 121, 102, 112, 122}));
}

TEST(Pcx, EncodedRoundTripOfAnOddWidthPicture) {
  const int w = 13, h = 6, line = 14;
  Bytes planes[3];
  Bytes data;
  Bytes expect;
  for (int y = 0; y < h; ++y) {
    Bytes lines(3 * line, 0);
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        uint8_t v = uint8_t(x < 6 ? 200 + c : (x * 29 + y * 7 + c * 71));
        lines[c * line + x] = v;
      }
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) expect.push_back(lines[c * line + x]);
    for (int c = 0; c < 3; ++c) pcx_encode_line(data, lines.data() + c * line, line);
  }
  Bytes b = pcx_header(w - 1, h - 1, 8, 3, line);
  append(b, data);
  Decoded d = decode(b);
  ASSERT_EQ(d.result, IMAGE_OK);
  EXPECT_EQ(d.bytes(), expect);
}

TEST(Pcx, ZeroBytesPerLineIsReadAsTheWidth) {
  Decoded d = decode(pcx8(2, 2, {1, 2, 3, 4}, 0xFFFF));  // a line longer than the width, padded to 65535
  ASSERT_EQ(d.result, IMAGE_OK);
  EXPECT_EQ(d.at(0, 0), entry(1));
  EXPECT_EQ(d.at(0, 1), std::vector<int>({0, 0, 0}));  // its data lies beyond the file

  Bytes b = pcx_header(1, 1, 8, 1, 0);
  append(b, {1, 2, 3, 4});
  append(b, palette());
  Decoded zero = decode(b);
  ASSERT_EQ(zero.result, IMAGE_OK);
  for (int p = 0; p < 4; ++p) EXPECT_EQ(zero.at(p % 2, p / 2), entry(p + 1)) << p;
}

TEST(Pcx, RunsPastTheOutputAndDataCutShort) {
  Decoded over = decode(pcx8(2, 1, {0xFF, 0x05, 0xFF, 0x06}));
  ASSERT_EQ(over.result, IMAGE_OK);
  EXPECT_EQ(over.at(1, 0), entry(5));

  Decoded cut = decode(pcx8(2, 3, {0xC3, 0x05}));
  ASSERT_EQ(cut.result, IMAGE_OK);
  EXPECT_EQ(cut.at(0, 1), entry(5));
  EXPECT_EQ(cut.at(1, 1), std::vector<int>({0, 0, 0}));
  EXPECT_EQ(cut.at(1, 2), std::vector<int>({0, 0, 0}));

  Bytes b = pcx_header(1, 1, 8, 3, 2);
  append(b, {0xC3, 0x44, 0xC1});  // the last run has no value byte
  Decoded cut24 = decode(b);
  ASSERT_EQ(cut24.result, IMAGE_OK);
  EXPECT_EQ(cut24.bytes(), rgb({0x44, 0x44, 0, 0x44, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// A 12 just before the palette is the palette marker only where the data does not need it.
TEST(Pcx, LastDataByteOfTwelveBeforeAPaletteWithoutMarker) {
  auto without_marker = [](uint16_t w, uint16_t h, const Bytes& data) {
    Bytes b = pcx_header(uint16_t(w - 1), uint16_t(h - 1), 8, 1, w);
    append(b, data);
    Bytes pal = palette();
    append(b, Bytes(pal.begin() + 1, pal.end()));
    return b;
  };
  struct Case {
    const char* what;
    Bytes file;
    int last;  // palette index of the last pixel, -1 for black
  } cases[] = {
      {"a literal 12 as the last byte, no marker", without_marker(3, 1, {5, 6, 12}), 12},
      {"a run of 12 as the last packet, no marker", without_marker(3, 1, {5, 0xC2, 12}), 12},
      {"the marker after complete data", pcx8(3, 1, {5, 6, 12}), 12},
      {"the marker after data cut short", pcx8(3, 1, {5}), -1},
  };
  for (const Case& c : cases) {
    Decoded d = decode(c.file);
    ASSERT_EQ(d.result, IMAGE_OK) << c.what;
    EXPECT_EQ(d.at(0, 0), entry(5)) << c.what;
    EXPECT_EQ(d.at(2, 0), c.last < 0 ? std::vector<int>({0, 0, 0}) : entry(c.last)) << c.what;
  }
}

TEST(Pcx, RefusedAndShortFiles) {
  struct Case {
    const char* what;
    uint8_t bits, planes;
  } depths[] = {{"1-bit", 1, 1}, {"4-bit", 4, 1}, {"four planes", 8, 4},
                {"eight 1-bit planes", 1, 8}, {"two planes", 8, 2}};
  for (const Case& c : depths) {
    Bytes b = pcx_header(3, 3, c.bits, c.planes, 4);
    append(b, Bytes(64, 1));
    append(b, palette());
    EXPECT_EQ(decode(b).result, IMAGE_ERR_FORMAT) << c.what;
  }
  Bytes header = pcx_header(3, 3, 8, 1, 4);
  EXPECT_EQ(decode(Bytes(header.begin(), header.begin() + 100)).result, IMAGE_ERR_FORMAT);
  append(header, Bytes(100, 1));  // no room for the palette
  EXPECT_EQ(decode(header).result, IMAGE_ERR_FORMAT);
  Bytes huge = pcx_header(65535, 65535, 8, 3, 65535);
  EXPECT_EQ(decode(huge).result, IMAGE_ERR_FORMAT);
  EXPECT_EQ(run_reader(load_pcx, temp_path("missing.pcx")).result, IMAGE_ERR_OPEN);
}

// The reader against a plain decoder of the format, byte by byte, on random files of many
// shapes, read with every set of row kernels (the stream's vector steps go with them): runs
// that carry from line to line or past the picture, runs of none and of one, stretches of
// escaped bytes of 192 or more at either parity, padded and too-short lines, data that runs
// out or ends in a run header, and a last byte of 12 before the palette with or without the
// marker. Each file is read from a buffer of its exact size.
namespace {

struct Model {
  uint32_t w, h;
  Bytes rgb;
};

// The stream from [p, end) until `needed` bytes or the data's end; `from_data` counts the
// bytes it gave, `missing` tells whether a run header had no value. `last_packet_needed` tells
// whether the last packet of the data was still needed (the reading stopped at its end).
struct Expanded {
  Bytes bytes;
  size_t from_data = 0;
  bool missing = false, last_packet_needed = false;
};

Expanded expand(const uint8_t* p, const uint8_t* end, size_t needed) {
  Expanded e;
  while (e.bytes.size() < needed && p < end) {
    const uint8_t c = *p++;
    if (c < 192) {
      e.bytes.push_back(c);
    } else {
      uint8_t value = 0;
      if (p < end)
        value = *p++;
      else
        e.missing = true;
      e.bytes.insert(e.bytes.end(), c - 192u, value);
    }
    e.last_packet_needed = p == end;
  }
  e.from_data = std::min(e.bytes.size(), needed);
  e.bytes.resize(needed, 0);
  return e;
}

Model model_pcx(const Bytes& f) {
  const uint32_t w = uint32_t(f[8] | f[9] << 8) + 1, h = uint32_t(f[10] | f[11] << 8) + 1;
  const unsigned planes = f[65];
  const size_t line = std::max<size_t>(size_t(f[66] | f[67] << 8), w), line_bytes = line * planes,
               needed = line_bytes * h;
  size_t data_end = planes == 1 ? f.size() - 768 : f.size();
  const bool marker = planes == 1 && data_end > 128 && f[data_end - 1] == 12;
  data_end -= marker;
  Expanded e = expand(f.data() + 128, f.data() + data_end, needed);
  if ((e.from_data < needed || e.missing) && marker) {
    Expanded with_12 = expand(f.data() + 128, f.data() + data_end + 1, needed);
    if (with_12.from_data == needed && with_12.last_packet_needed && !with_12.missing) e = with_12;
  }
  Model m{w, h, Bytes(size_t(w) * h * 3, 0)};
  const uint8_t* pal = f.data() + f.size() - 768;
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* l = e.bytes.data() + y * line_bytes;
    const size_t known = e.from_data > y * line_bytes ? std::min(e.from_data - y * line_bytes, line_bytes) : 0;
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* px = m.rgb.data() + (size_t(y) * w + x) * 3;
      if (planes == 3) {
        for (int c = 0; c < 3; ++c) px[c] = l[c * line + x];
      } else if (x < known) {
        for (int c = 0; c < 3; ++c) px[c] = pal[3 * l[x] + c];
      }
    }
  }
  return m;
}

Bytes random_pcx(std::mt19937& rng) {
  auto below = [&](uint32_t n) { return uint32_t(rng() % n); };
  const uint8_t planes = below(2) ? 3 : 1;
  const uint16_t w = uint16_t(1 + below(below(3) ? 90 : 400)), h = uint16_t(1 + below(5));
  uint16_t bytes_per_line = w;
  switch (below(4)) {
    case 0: bytes_per_line = uint16_t(w + (w & 1)); break;
    case 1: bytes_per_line = uint16_t(w + 1 + below(40)); break;
    case 2: bytes_per_line = uint16_t(below(w)); break;  // shorter than the width, or 0
    default: break;
  }
  Bytes f = pcx_header(uint16_t(w - 1), uint16_t(h - 1), 8, planes, bytes_per_line);
  const size_t needed = size_t(std::max(bytes_per_line, w)) * planes * h;
  const size_t target = below(4) ? needed + below(3) * below(70) : below(uint32_t(needed) + 1);
  // 0: noise, as an encoder writes it; 1: long runs; 2: a mix with runs of none and of one;
  // 3: bytes of 192 or more, mostly escaped back to back.
  const unsigned style = below(4);
  size_t got = 0;
  while (got < target) {
    const unsigned r = below(100);
    uint8_t v = uint8_t(rng());
    if (style == 3) v = uint8_t(below(4) ? 192 + below(64) : below(192));
    unsigned count = 1;
    bool packet = v >= 192;
    if ((style == 1 && r < 80) || (style == 2 && r < 25) || (style == 0 && r < 1)) {
      count = style == 2 ? below(4) : 2 + below(62);
      packet = true;
    } else if (style == 2 && r < 35) {
      packet = true;  // a run of one of any byte
    }
    if (packet) {
      f.push_back(uint8_t(192 + count));
      f.push_back(v);
    } else {
      f.push_back(v);
    }
    got += count;
  }
  switch (below(6)) {
    case 0: f.push_back(uint8_t(192 + below(64))); break;  // a run header without its value
    case 1: if (f.size() > 128) f.pop_back(); break;        // cut inside a packet, or one short
    default: break;
  }
  if (planes == 1) {
    if (below(3)) f.push_back(12);
    for (int i = 0; i < 768; ++i) f.push_back(uint8_t(i * 7 + 3));
  }
  return f;
}

// Puts back the fastest CPU path, however the test ends.
struct FastestPathAfter {
  ~FastestPathAfter() { select_cpu_path(fastest_cpu_path()); }
};

}  // namespace

TEST(Pcx, RandomFilesReadAsAPlainDecoderReadsThem) {
  FastestPathAfter restore;
  std::mt19937 rng(20261230);
  int compared = 0;
  for (int n = 0; n < 4000; ++n) {
    const Bytes f = random_pcx(rng);
    const Model want = model_pcx(f);
    std::unique_ptr<uint8_t[]> exact(new uint8_t[f.size()]);
    std::memcpy(exact.get(), f.data(), f.size());
    for (int path = CPU_PATH_SCALAR; path < CPU_PATH_COUNT; ++path) {
      if (!select_cpu_path(path)) continue;
      uint8_t* px = nullptr;
      uint32_t w = 0, h = 0, c = 0, format = 0;
      const int result = load_image_from_memory(exact.get(), f.size(), &px, &w, &h, &c, &format);
      ASSERT_EQ(result, IMAGE_OK) << "file " << n << " path " << path;
      const bool same = w == want.w && h == want.h && c == 3 && Bytes(px, px + size_t(w) * h * 3) == want.rgb;
      std::free(px);
      ASSERT_TRUE(same) << "file " << n << " (" << want.w << " x " << want.h << ", " << unsigned(f[65])
                        << " planes, " << f.size() << " bytes) path " << path;
      ++compared;
    }
  }
  EXPECT_GT(compared, 4000);
}
