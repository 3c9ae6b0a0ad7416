// GIF frames through the d3i_ API: the public suite's expected frames, Wuffs' frames composited
// by the GIF89a rules over every corpus GIF, and small files made here for the rules those miss
// (disposal order, clipping, transparency past the table, delays, loop counts), the stages,
// the failures and the work and memory bounds.
#include "image/gif_frames.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/d3i.h"
#include "image/image.h"
#include "image/reader_common.h"
#include "support/gif_builder.h"
#ifdef WUFFS_PEER
#include "peers/wuffs_gif_frames.h"
#endif

using giftest::Bytes;
using giftest::GifBuilder;
using giftest::Rgb;

namespace {

namespace fs = std::filesystem;

Bytes read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Decoded {
  int open = D3I_ERR_ARGUMENT;
  int last = D3I_OK;  // what ended the frames: D3I_END or a failure
  uint32_t width = 0, height = 0, loop_count = 0;
  std::vector<std::vector<uint8_t>> canvases;
  std::vector<uint32_t> delays, indices;
};

Decoded decode_frames(const Bytes& file, const d3i_options* options = nullptr, size_t max_frames = SIZE_MAX) {
  Decoded out;
  d3i_frames* frames = nullptr;
  out.open = d3i_frames_open_memory(file.data(), file.size(), options, &frames);
  if (out.open != D3I_OK) {
    EXPECT_EQ(frames, nullptr);
    return out;
  }
  out.loop_count = d3i_frames_loop_count(frames);
  d3i_frame frame;
  while (out.canvases.size() < max_frames && (out.last = d3i_frames_next(frames, &frame)) == D3I_OK) {
    out.width = frame.width;
    out.height = frame.height;
    out.canvases.emplace_back(frame.data, frame.data + size_t(frame.width) * frame.height * 4);
    out.delays.push_back(frame.delay_ms);
    out.indices.push_back(frame.index);
  }
  d3i_frames_close(frames);
  return out;
}

// RGBA pixels equal, any colour under alpha 0 counting as the same transparent pixel. The
// first difference, or an empty string.
std::string compare_rgba(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& theirs, uint32_t width) {
  if (ours.size() != theirs.size()) return "sizes " + std::to_string(ours.size()) + " and " + std::to_string(theirs.size());
  for (size_t i = 0; i < ours.size(); i += 4) {
    const bool both_clear = ours[i + 3] == 0 && theirs[i + 3] == 0;
    if (!both_clear && std::memcmp(&ours[i], &theirs[i], 4) != 0) {
      char text[160];
      std::snprintf(text, sizeof text, "pixel (%zu, %zu): ours %d %d %d %d, theirs %d %d %d %d", i / 4 % width,
                    i / 4 / width, ours[i], ours[i + 1], ours[i + 2], ours[i + 3], theirs[i], theirs[i + 1],
                    theirs[i + 2], theirs[i + 3]);
      return text;
    }
  }
  return "";
}

// An expected frame as RGBA, its transparency kept (libpng's simplified reader).
std::vector<uint8_t> png_as_rgba(const fs::path& path, uint32_t* width) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.string().c_str())) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return {};
  *width = image.width;
  return rgba;
}

const fs::path kCorpus = fs::path(TEST_CORPUS_DIR) / "gif";

std::vector<fs::path> corpus_gifs() {
  std::vector<fs::path> files;
  for (const fs::path& dir : {kCorpus, fs::path(TEST_SOURCE_DIR) / "fixtures/gif"})
    if (fs::exists(dir))
      for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.path().extension() == ".gif") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// The corpus files that are refused: one image of 65535 x 1321 (or 0 x 1321) pixels far below
// a small (or empty) screen, with a minimum code size of 143 and no data.
bool is_bomb(const fs::path& path) {
  return path.filename() == "zero_width.gif" || path.filename() == "decompression_bomb.gif";
}

// Corpus files Wuffs refuses, with why: our frames of them are held to the classic reader's
// picture instead.
bool wuffs_refuses(const fs::path& path) {
  return path.filename() == "issue_2811.gif";  // minimum code size 11; Wuffs takes 2 to 8
}

// RGBA of a palette colour.
std::vector<uint8_t> px(Rgb c, uint8_t a = 255) { return {c.r, c.g, c.b, a}; }
std::vector<uint8_t> pixel_at(const Decoded& d, size_t frame, uint32_t x, uint32_t y) {
  const uint8_t* p = &d.canvases.at(frame)[(size_t(y) * d.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}
const std::vector<uint8_t> kClear{0, 0, 0, 0};

const std::vector<Rgb> kPalette{{200, 0, 0}, {0, 200, 0}, {0, 0, 200}, {90, 90, 90}};

// A graphic control extension.
Bytes control(int disposal, int delay_hundredths = 0, int transparent = -1) {
  return {uint8_t((disposal << 2) | (transparent >= 0 ? 1 : 0)), uint8_t(delay_hundredths & 255),
          uint8_t(delay_hundredths >> 8), uint8_t(transparent >= 0 ? transparent : 0)};
}

// An image of w x h all of colour index `index` at (left, top), 2-bit codes, optional local table.
GifBuilder& solid(GifBuilder& b, int left, int top, int w, int h, int index,
                  const std::vector<Rgb>& local = {}, bool interlaced = false) {
  b.image_descriptor(left, top, w, h, (local.empty() ? 0 : 0x80 | 1) | (interlaced ? 0x40 : 0));
  b.table(local);
  return b.raw(giftest::image_data(2, giftest::lzw_encode(std::vector<uint8_t>(size_t(w) * h, uint8_t(index)), 2)));
}

Bytes netscape(int count) { return {1, uint8_t(count & 255), uint8_t(count >> 8)}; }
const Bytes kNetscapeName{'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};

}  // namespace

// Every GIF of the public suite against its expected frames, one PNG per frame.
TEST(GifFramesCorpus, SuiteFramesAsExpected) {
  const fs::path suite = kCorpus / "peterdn-gif-test-suite";
  if (!fs::exists(suite)) GTEST_SKIP() << "no " << suite;
  int files = 0;
  for (const auto& entry : fs::directory_iterator(suite)) {
    if (entry.path().extension() != ".gif") continue;
    const std::string name = entry.path().stem().string();
    SCOPED_TRACE(name);
    const Decoded d = decode_frames(read_bytes(entry.path()));
    ASSERT_EQ(d.open, D3I_OK) << image_error_text();
    EXPECT_EQ(d.last, D3I_END) << image_error_text();
    std::vector<fs::path> expected;
    if (fs::exists(suite / ("frames__" + name + ".png"))) expected.push_back(suite / ("frames__" + name + ".png"));
    for (int k = 0; fs::exists(suite / ("frames__" + name + "-" + std::to_string(k) + ".png")); ++k)
      expected.push_back(suite / ("frames__" + name + "-" + std::to_string(k) + ".png"));
    ASSERT_EQ(d.canvases.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
      uint32_t width = 0;
      const std::vector<uint8_t> want = png_as_rgba(expected[k], &width);
      ASSERT_FALSE(want.empty()) << expected[k];
      EXPECT_EQ(compare_rgba(d.canvases[k], want, width), "") << "frame " << k;
    }
    // Loops: the suite's animations loop for ever unless named otherwise.
    if (name.find("noloop") != std::string::npos) {
      EXPECT_EQ(d.loop_count, 1u);
    } else if (name.find("loop") != std::string::npos) {
      EXPECT_EQ(d.loop_count, 0u);
    }
    ++files;
  }
  EXPECT_EQ(files, 13);
}

#ifdef WUFFS_PEER
// Every corpus GIF but the bombs reads, frame for frame as Wuffs composited by the GIF89a rules
// gives it (with the same delays and loop count); the bombs are refused.
TEST(GifFramesCorpus, FramesEqualWuffs) {
  int read = 0, equal = 0;
  for (const fs::path& path : corpus_gifs()) {
    SCOPED_TRACE(path.filename().string());
    const Bytes file = read_bytes(path);
    const Decoded d = decode_frames(file);
    if (is_bomb(path)) {
      EXPECT_TRUE(d.open == D3I_ERR_FORMAT || d.last == D3I_ERR_DECODE);
      continue;
    }
    ASSERT_EQ(d.open, D3I_OK) << image_error_text();
    ASSERT_EQ(d.last, D3I_END) << image_error_text();
    ++read;
    WuffsGifFrames w;
    const bool wuffs_read = wuffs_gif_frames(file.data(), file.size(), &w) && w.error.empty();
    if (wuffs_refuses(path)) {
      // One image over the whole screen: the classic reader's RGB, opaque.
      EXPECT_FALSE(wuffs_read);
      uint8_t* rgb = nullptr;
      uint32_t width = 0, height = 0, components = 0, format = 0;
      ASSERT_EQ(load_gif(path.string().c_str(), &rgb, &width, &height, &components, &format), IMAGE_OK);
      std::vector<uint8_t> rgba(size_t(width) * height * 4, 255);
      for (size_t i = 0; i < size_t(width) * height; ++i) std::memcpy(&rgba[i * 4], rgb + i * 3, 3);
      std::free(rgb);
      ASSERT_EQ(d.canvases.size(), 1u);
      EXPECT_EQ(compare_rgba(d.canvases[0], rgba, width), "");
      continue;
    }
    ASSERT_TRUE(wuffs_read) << w.error;
    ASSERT_EQ(d.width, w.width);
    ASSERT_EQ(d.height, w.height);
    ASSERT_EQ(d.canvases.size(), w.canvases.size());
    bool same = true;
    for (size_t k = 0; k < d.canvases.size(); ++k) {
      const std::string diff = compare_rgba(d.canvases[k], w.canvases[k], d.width);
      EXPECT_EQ(diff, "") << "frame " << k;
      EXPECT_EQ(d.delays[k], w.delays_ms[k]) << "frame " << k;
      same = same && diff.empty();
    }
    // Wuffs answers 0 for a still picture without a loop count, where one play is meant.
    if (!(d.canvases.size() == 1 && d.loop_count == 1 && w.loop_count == 0)) {
      EXPECT_EQ(d.loop_count, w.loop_count);
    }
    equal += same;
  }
  std::printf("corpus GIFs read: %d, frames equal to Wuffs': %d\n", read, equal);
}
#endif

// The disposal rules in order: disposal 2 clears its rectangle to transparent before the next
// frame, and a disposal-3 frame drawn after it puts back that cleared canvas, not what the
// disposal-2 frame had covered. Disposal 1 leaves the frame; the first frame's disposal 3
// goes back to the empty canvas.
TEST(GifFramesRules, DisposalThreeAfterDisposalTwo) {
  GifBuilder b;
  b.screen(4, 2, kPalette, 1, "GIF89a");
  b.extension(0xF9, {control(1)});
  solid(b, 0, 0, 4, 2, 0);  // all red
  b.extension(0xF9, {control(2)});
  solid(b, 1, 0, 2, 1, 1);  // green at (1,0) and (2,0), then cleared
  b.extension(0xF9, {control(3)});
  solid(b, 1, 0, 1, 2, 2);  // blue at (1,0) and (1,1), then put back
  b.extension(0xF9, {control(0)});
  solid(b, 3, 1, 1, 1, 3);  // grey at (3,1)
  const Decoded d = decode_frames(b.trailer().bytes);
  ASSERT_EQ(d.open, D3I_OK);
  ASSERT_EQ(d.canvases.size(), 4u);
  EXPECT_EQ(d.last, D3I_END);
  EXPECT_EQ(pixel_at(d, 1, 1, 0), px(kPalette[1]));
  EXPECT_EQ(pixel_at(d, 2, 2, 0), kClear);  // frame 1's disposal
  EXPECT_EQ(pixel_at(d, 2, 1, 0), px(kPalette[2]));
  EXPECT_EQ(pixel_at(d, 2, 1, 1), px(kPalette[2]));
  EXPECT_EQ(pixel_at(d, 3, 1, 0), kClear);  // the canvas before frame 2, after frame 1's disposal
  EXPECT_EQ(pixel_at(d, 3, 1, 1), px(kPalette[0]));
  EXPECT_EQ(pixel_at(d, 3, 3, 1), px(kPalette[3]));
  EXPECT_EQ(pixel_at(d, 3, 0, 0), px(kPalette[0]));
  EXPECT_EQ(d.indices, (std::vector<uint32_t>{0, 1, 2, 3}));

  GifBuilder first;
  first.screen(2, 1, kPalette, 1, "GIF89a").extension(0xF9, {control(3)});
  solid(first, 0, 0, 1, 1, 1);
  solid(first, 1, 0, 1, 1, 2);
  const Decoded f = decode_frames(first.trailer().bytes);
  ASSERT_EQ(f.canvases.size(), 2u);
  EXPECT_EQ(pixel_at(f, 1, 0, 0), kClear);
  EXPECT_EQ(pixel_at(f, 1, 1, 0), px(kPalette[2]));
}

// A frame wholly outside the screen is a frame that draws nothing (its disposal clears
// nothing); one partly outside is clipped, interlaced or not.
TEST(GifFramesRules, FramesOutsideTheScreen) {
  for (bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced);
    GifBuilder b;
    b.screen(4, 3, kPalette, 1, "GIF89a");
    solid(b, 0, 0, 4, 3, 0);
    b.extension(0xF9, {control(2, 7)});
    solid(b, 4, 0, 5, 5, 1, {}, interlaced);  // just right of the screen
    solid(b, 2, 1, 9, 9, 2, {}, interlaced);  // its top-left corner shows
    const Decoded d = decode_frames(b.trailer().bytes);
    ASSERT_EQ(d.canvases.size(), 3u);
    EXPECT_EQ(d.canvases[1], d.canvases[0]);
    EXPECT_EQ(d.delays[1], 70u);
    for (uint32_t y = 0; y < 3; ++y)
      for (uint32_t x = 0; x < 4; ++x)
        EXPECT_EQ(pixel_at(d, 2, x, y), px(kPalette[x >= 2 && y >= 1 ? 2 : 0])) << x << "," << y;
  }
}

// The transparent index is never drawn, also when the table does not reach it; other indices
// past the table are opaque black; an image with no table at all is opaque black.
TEST(GifFramesRules, TransparencyAndIndicesPastTheTable) {
  const std::vector<uint8_t> indices{7, 5, 1, 7};
  GifBuilder b;
  b.screen(4, 1, kPalette, 1, "GIF89a");
  solid(b, 0, 0, 4, 1, 0);
  b.extension(0xF9, {control(0, 0, 7)});
  b.image_descriptor(0, 0, 4, 1).raw(giftest::image_data(3, giftest::lzw_encode(indices, 3)));
  const Decoded d = decode_frames(b.trailer().bytes);
  ASSERT_EQ(d.canvases.size(), 2u);
  EXPECT_EQ(pixel_at(d, 1, 0, 0), px(kPalette[0]));
  EXPECT_EQ(pixel_at(d, 1, 1, 0), px({0, 0, 0}));
  EXPECT_EQ(pixel_at(d, 1, 2, 0), px(kPalette[1]));
  EXPECT_EQ(pixel_at(d, 1, 3, 0), px(kPalette[0]));

  GifBuilder none;
  none.screen(3, 1, {}, 0, "GIF89a").extension(0xF9, {control(0, 0, 2)});
  none.image_descriptor(0, 0, 3, 1).raw(giftest::image_data(2, giftest::lzw_encode({1, 2, 0}, 2)));
  const Decoded n = decode_frames(none.trailer().bytes);
  ASSERT_EQ(n.canvases.size(), 1u);
  EXPECT_EQ(n.canvases[0], (std::vector<uint8_t>{0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 255}));
}

// Delays are the stored hundredths times ten, 0 kept as 0; the graphic control applies to the
// next image only.
TEST(GifFramesRules, Delays) {
  const int hundredths[] = {0, 1, 250, 65535};
  GifBuilder b;
  b.screen(1, 1, kPalette, 1, "GIF89a");
  for (int h : hundredths) {
    b.extension(0xF9, {control(0, h)});
    solid(b, 0, 0, 1, 1, 0);
  }
  solid(b, 0, 0, 1, 1, 0);  // no graphic control of its own
  const Decoded d = decode_frames(b.trailer().bytes);
  EXPECT_EQ(d.delays, (std::vector<uint32_t>{0, 10, 2500, 655350, 0}));
}

// d3i_frames_loop_count: none plays once, NETSCAPE2.0 (or ANIMEXTS1.0) count 0 for ever, n
// repeats n times; the last block counts; other applications' blocks and comments are stepped
// over wherever they stand.
TEST(GifFramesRules, LoopCounts) {
  const Bytes kAnimexts{'A', 'N', 'I', 'M', 'E', 'X', 'T', 'S', '1', '.', '0'};
  const Bytes kOther{'X', 'M', 'P', ' ', 'D', 'a', 't', 'a', 'X', 'M', 'P'};
  struct Case {
    std::vector<std::vector<Bytes>> blocks;
    uint32_t loops;
  } cases[] = {
      {{}, 1},
      {{{kNetscapeName, netscape(0)}}, 0},
      {{{kNetscapeName, netscape(5)}}, 6},
      {{{kNetscapeName, netscape(2)}, {kNetscapeName, netscape(3)}}, 4},
      {{{kAnimexts, netscape(0)}}, 0},
      {{{kOther, netscape(4)}}, 1},
  };
  for (const Case& c : cases) {
    GifBuilder b;
    b.screen(1, 1, kPalette, 1, "GIF89a");
    b.extension(0xFE, {{'h', 'i'}});
    if (!c.blocks.empty()) b.extension(0xFF, c.blocks[0]);
    solid(b, 0, 0, 1, 1, 1);
    b.extension(0x01, {{12, 0, 0, 0, 1, 0, 1, 0, 8, 8, 0, 1}, {'t'}});  // plain text
    for (size_t i = 1; i < c.blocks.size(); ++i) b.extension(0xFF, c.blocks[i]);
    solid(b, 0, 0, 1, 1, 2);
    const Decoded d = decode_frames(b.trailer().bytes);
    EXPECT_EQ(d.loop_count, c.loops);
    ASSERT_EQ(d.canvases.size(), 2u);
    EXPECT_EQ(pixel_at(d, 1, 0, 0), px(kPalette[2]));
  }
}

// Image data that ends early (an end code, or the bytes run out), or turns to codes the table
// cannot explain, draws what it decoded and leaves the rest of the canvas as it was.
TEST(GifFramesRules, ShortAndDamagedDataDrawWhatDecodes) {
  std::vector<uint8_t> full(16000, 0);
  uint32_t seed = 5;
  for (size_t i = 0; i < 8000; ++i) full[i] = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
  const std::vector<uint8_t> half(full.begin(), full.begin() + 8000);
  Bytes damaged = giftest::lzw_encode(half, 8);
  damaged.resize(damaged.size() - 4);
  giftest::CodePacker junk;
  for (int i = 0; i < 20; ++i) junk.put(4095, 12);
  for (uint8_t v : junk.finish()) damaged.push_back(v);
  Bytes cut = giftest::lzw_encode(full, 8);
  cut.resize(cut.size() / 3);
  struct Case {
    const char* name;
    Bytes codes;
    size_t at_least, exactly;  // pixels drawn (exactly 0: only at least)
  } cases[] = {
      {"end code after half", giftest::lzw_encode(half, 8), 8000, 8000},
      {"junk codes", damaged, 7000, 0},
      {"cut to a third", cut, 1000, 0},
  };
  std::vector<Rgb> table(256);
  for (int i = 0; i < 256; ++i) table[i] = {uint8_t(i), uint8_t(255 - i), 7};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GifBuilder b;
    b.screen(100, 160, std::vector<Rgb>(256, {9, 9, 9}), 7, "GIF89a");
    solid(b, 0, 0, 100, 160, 3);
    b.image_descriptor(0, 0, 100, 160, 0x87).table(table).raw(giftest::image_data(8, c.codes));
    const Decoded d = decode_frames(b.trailer().bytes);
    ASSERT_EQ(d.canvases.size(), 2u);
    EXPECT_EQ(d.last, D3I_END);
    auto at = [&](size_t i) { return pixel_at(d, 1, uint32_t(i % 100), uint32_t(i / 100)); };
    size_t drawn = 0;
    while (drawn < full.size() && at(drawn) == px(table[full[drawn]])) ++drawn;
    EXPECT_GE(drawn, c.at_least);
    if (c.exactly) {
      EXPECT_EQ(drawn, c.exactly);
    }
    // At most one string of garbage where the data broke off, then the canvas untouched.
    for (size_t i = c.exactly ? drawn : drawn + 4096; i < full.size(); ++i) ASSERT_EQ(at(i), px({9, 9, 9})) << i;
  }
}

// A file cut anywhere gives the frames whose data it reaches, then D3I_END (or, cut before its
// first image, D3I_ERR_FORMAT): never a failure of a frame, never more frames for fewer bytes.
TEST(GifFramesRules, CutFilesEndTheirFrames) {
  GifBuilder b;
  b.screen(6, 5, kPalette, 1, "GIF89a").extension(0xFF, {kNetscapeName, netscape(0)});
  solid(b, 0, 0, 6, 5, 1);
  b.extension(0xF9, {control(3, 2, 0)});
  solid(b, 1, 1, 3, 3, 2, kPalette);
  b.extension(0xFE, {{'c'}});
  solid(b, 2, 0, 4, 5, 3, {}, true);
  const Bytes file = b.trailer().bytes;
  size_t frames = 0;
  for (size_t n = 0; n <= file.size(); ++n) {
    SCOPED_TRACE(n);
    const Decoded d = decode_frames(Bytes(file.begin(), file.begin() + n));
    if (n < 13) {
      EXPECT_EQ(d.open, D3I_ERR_FORMAT);
      continue;
    }
    ASSERT_EQ(d.open, D3I_OK);
    EXPECT_EQ(d.last, d.canvases.empty() ? D3I_ERR_FORMAT : D3I_END);
    EXPECT_GE(d.canvases.size(), frames);
    frames = d.canvases.size();
  }
  EXPECT_EQ(frames, 3u);
}

// A first frame that covers the screen but whose data stops short: the rest of the screen is
// transparent, never what the allocation held (the allocator here fills its blocks with junk).
TEST(GifFramesRules, FirstFrameCutShortLeavesTheRestClear) {
  std::vector<uint8_t> pixels(120 * 50);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 / 5);
  Bytes codes = giftest::lzw_encode(pixels, 8);
  codes.resize(codes.size() / 2);
  d3i_options junk{};
  junk.alloc = [](size_t n, void*) { return std::memset(std::malloc(n), 0xA5, n); };
  junk.free = [](void* p, void*) { std::free(p); };
  for (bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced);
    GifBuilder b;
    b.screen(100, 40, std::vector<Rgb>(256, {1, 2, 3}), 7, "GIF89a");
    b.image_descriptor(0, 0, 120, 50, interlaced ? 0x40 : 0).raw(giftest::image_data(8, codes));
    const Bytes file = b.trailer().bytes;
    const Decoded d = decode_frames(file, &junk);
    ASSERT_EQ(d.canvases.size(), 1u);
    size_t opaque = 0, clear = 0;
    for (uint32_t y = 0; y < 40; ++y)
      for (uint32_t x = 0; x < 100; ++x) {
        const std::vector<uint8_t> p = pixel_at(d, 0, x, y);
        opaque += p == px({1, 2, 3});
        clear += p == kClear;
      }
    EXPECT_EQ(opaque + clear, 4000u);
    EXPECT_GT(opaque, 500u);
    EXPECT_GT(clear, 500u);
    image_detail::D3iCall call(&junk);
    d3i_image image;
    ASSERT_EQ(image_detail::gif_d3i_decode(file.data(), file.size(), call, &image), D3I_OK);
    EXPECT_EQ(std::vector<uint8_t>(image.data, image.data + image.size), d.canvases[0]);
    call.release(image.data);
  }
}

// The d3i stages: the header stage gives the screen as RGBA from the blocks before the first
// image's data (a file cut just after its descriptor is enough); the decode stage gives the
// first frame composited, transparent where nothing is drawn, as the frames API's first frame.
TEST(GifFramesStages, InfoAndDecodeGiveTheFirstFrame) {
  GifBuilder b;
  b.screen(5, 3, kPalette, 1, "GIF89a").extension(0xFF, {kNetscapeName, netscape(0)});
  b.extension(0xF9, {control(0, 4, 0)});
  b.image_descriptor(1, 1, 3, 2).raw(giftest::image_data(2, giftest::lzw_encode({1, 0, 2, 3, 3, 0}, 2)));
  solid(b, 0, 0, 5, 3, 2);
  const Bytes file = b.trailer().bytes;

  image_detail::D3iCall call(nullptr);
  d3i_image info;
  ASSERT_EQ(image_detail::gif_d3i_info(file.data(), file.size(), call, &info), D3I_OK);
  EXPECT_EQ(info.width, 5u);
  EXPECT_EQ(info.height, 3u);
  EXPECT_EQ(info.components, 4u);
  EXPECT_EQ(info.bits, 8u);
  EXPECT_EQ(info.layout, uint32_t(D3I_LAYOUT_PALETTE));
  EXPECT_EQ(info.row_pitch, 20u);
  EXPECT_EQ(info.size, 60u);
  EXPECT_EQ(info.data, nullptr);
  // Up to the first descriptor is all the header stage needs.
  const Bytes header(file.begin(), file.begin() + 13 + 12 + 19 + 8 + 10);
  EXPECT_EQ(image_detail::gif_d3i_info(header.data(), header.size(), call, &info), D3I_OK);

  d3i_image image;
  ASSERT_EQ(image_detail::gif_d3i_decode(file.data(), file.size(), call, &image), D3I_OK);
  ASSERT_NE(image.data, nullptr);
  EXPECT_EQ(image.owns_data, 1u);
  EXPECT_EQ(image.size, 60u);
  const Decoded d = decode_frames(file);
  ASSERT_EQ(d.canvases.size(), 2u);
  EXPECT_EQ(std::vector<uint8_t>(image.data, image.data + image.size), d.canvases[0]);
  EXPECT_EQ(pixel_at(d, 0, 0, 0), kClear);
  EXPECT_EQ(pixel_at(d, 0, 1, 1), px(kPalette[1]));
  EXPECT_EQ(pixel_at(d, 0, 2, 1), kClear);  // the transparent index
  EXPECT_EQ(pixel_at(d, 0, 3, 1), px(kPalette[2]));
  EXPECT_EQ(pixel_at(d, 0, 2, 2), px(kPalette[3]));
  image.allocator.free(image.data, image.allocator.user);
}

// D3I_FLIP_Y gives the frames' canvases from the bottom row up.
TEST(GifFramesStages, FlipY) {
  GifBuilder b;
  b.screen(2, 3, kPalette, 1, "GIF89a");
  solid(b, 0, 0, 2, 1, 1);
  b.extension(0xF9, {control(2)});
  solid(b, 1, 1, 1, 2, 2);
  solid(b, 0, 2, 1, 1, 3);
  const Bytes file = b.trailer().bytes;
  d3i_options flip{};
  flip.flags = D3I_FLIP_Y;
  const Decoded up = decode_frames(file), down = decode_frames(file, &flip);
  ASSERT_EQ(up.canvases.size(), 3u);
  ASSERT_EQ(down.canvases.size(), 3u);
  for (size_t k = 0; k < 3; ++k)
    for (uint32_t y = 0; y < 3; ++y)
      EXPECT_EQ(std::vector<uint8_t>(up.canvases[k].begin() + y * 8, up.canvases[k].begin() + y * 8 + 8),
                std::vector<uint8_t>(down.canvases[k].begin() + (2 - y) * 8, down.canvases[k].begin() + (2 - y) * 8 + 8))
          << k << " " << y;
}

// Files, callbacks and memory give the same frames; D3I_END stays the answer after the last.
TEST(GifFramesStages, SourcesAgree) {
  const fs::path path = kCorpus / "pillow/dispose_prev.gif";
  if (!fs::exists(path)) GTEST_SKIP() << "no " << path;
  const Bytes file = read_bytes(path);
  const Decoded memory = decode_frames(file);
  ASSERT_EQ(memory.canvases.size(), 5u);
  struct Source {
    const Bytes* bytes;
    size_t pos;
  };
  d3i_io io{};
  io.read = [](void* user, void* buffer, size_t n) {
    Source* s = static_cast<Source*>(user);
    n = std::min({n, s->bytes->size() - s->pos, size_t(100)});
    std::memcpy(buffer, s->bytes->data() + s->pos, n);
    s->pos += n;
    return n;
  };
  for (int source = 0; source < 2; ++source) {
    d3i_frames* frames = nullptr;
    Source user{&file, 0};
    ASSERT_EQ(source == 0 ? d3i_frames_open_file(path.string().c_str(), nullptr, &frames)
                          : d3i_frames_open_io(&io, &user, nullptr, &frames),
              D3I_OK);
    d3i_frame frame;
    for (size_t k = 0; k < memory.canvases.size(); ++k) {
      ASSERT_EQ(d3i_frames_next(frames, &frame), D3I_OK);
      EXPECT_EQ(std::vector<uint8_t>(frame.data, frame.data + memory.canvases[k].size()), memory.canvases[k]);
    }
    EXPECT_EQ(d3i_frames_next(frames, &frame), D3I_END);
    EXPECT_EQ(d3i_frames_next(frames, &frame), D3I_END);
    EXPECT_EQ(frame.data, nullptr);
    d3i_frames_close(frames);
  }
}

// Failures: a result code with a reason, outputs zeroed, and for the frames a failure that
// stays the answer.
TEST(GifFramesStages, Refusals) {
  GifBuilder good;
  good.screen(4, 4, kPalette, 1, "GIF89a");
  solid(good, 0, 0, 4, 4, 1);
  const Bytes ok = good.trailer().bytes;
  Bytes bad_code_size = ok;
  bad_code_size[13 + 12 + 10] = 12;
  Bytes no_image = GifBuilder().screen(4, 4, kPalette, 1, "GIF89a").extension(0xFE, {{'x'}}).trailer().bytes;
  Bytes empty_screen = ok;
  empty_screen[6] = empty_screen[7] = 0;
  struct Case {
    const char* name;
    Bytes file;
    int info, open, next;
  } cases[] = {
      {"not a GIF", Bytes{'G', 'I', 'X', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}, D3I_ERR_FORMAT, D3I_ERR_FORMAT, 0},
      {"cut in the screen", Bytes(ok.begin(), ok.begin() + 10), D3I_ERR_FORMAT, D3I_ERR_FORMAT, 0},
      {"empty screen", empty_screen, D3I_ERR_FORMAT, D3I_ERR_FORMAT, 0},
      {"no image", no_image, D3I_ERR_FORMAT, D3I_OK, D3I_ERR_FORMAT},
      {"minimum code size 12", bad_code_size, D3I_OK, D3I_OK, D3I_ERR_DECODE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    image_detail::D3iCall call(nullptr);
    d3i_image image;
    std::memset(&image, 0xAB, sizeof image);
    EXPECT_EQ(image_detail::gif_d3i_info(c.file.data(), c.file.size(), call, &image), c.info);
    const int decode = image_detail::gif_d3i_decode(c.file.data(), c.file.size(), call, &image);
    EXPECT_EQ(decode, c.next ? c.next : c.open);
    EXPECT_EQ(image.data, nullptr);
    EXPECT_EQ(image.width, 0u);
    EXPECT_STRNE(image_error_text(), "");
    d3i_frames* frames = reinterpret_cast<d3i_frames*>(&image);
    EXPECT_EQ(d3i_frames_open_memory(c.file.data(), c.file.size(), nullptr, &frames), c.open);
    if (c.open != D3I_OK) {
      EXPECT_EQ(frames, nullptr);
      continue;
    }
    d3i_frame frame;
    EXPECT_EQ(d3i_frames_next(frames, &frame), c.next);
    const std::string reason = image_error_text();
    EXPECT_NE(reason, "");
    EXPECT_EQ(frame.data, nullptr);
    EXPECT_EQ(d3i_frames_next(frames, &frame), c.next);
    EXPECT_EQ(image_error_text(), reason);
    d3i_frames_close(frames);
  }
  d3i_frames* frames = nullptr;
  EXPECT_EQ(d3i_frames_open_memory(ok.data(), ok.size(), nullptr, nullptr), D3I_ERR_ARGUMENT);
  EXPECT_EQ(d3i_frames_open_memory(nullptr, 5, nullptr, &frames), D3I_ERR_ARGUMENT);
  EXPECT_EQ(d3i_frames_open_file("/nonexistent/a.gif", nullptr, &frames), D3I_ERR_OPEN);
  EXPECT_EQ(d3i_frames_next(nullptr, nullptr), D3I_ERR_ARGUMENT);
  EXPECT_EQ(d3i_frames_loop_count(nullptr), 1u);
  d3i_frames_close(nullptr);
}

namespace {

// An allocator that fails its n-th allocation (counting from 0) and counts what is live.
struct FailingHeap {
  int fail_at = -1;
  int calls = 0;
  int live = 0;
};
void* failing_alloc(size_t size, void* user) {
  FailingHeap* heap = static_cast<FailingHeap*>(user);
  if (heap->calls++ == heap->fail_at) return nullptr;
  ++heap->live;
  return std::malloc(size);
}
void failing_free(void* p, void* user) {
  --static_cast<FailingHeap*>(user)->live;
  std::free(p);
}

// Every frame of the file through the frames API, the stage's first frame, the file through
// callbacks: the first failing result, or D3I_OK.
int read_everything(const Bytes& file, const d3i_options& options) {
  d3i_frames* frames = nullptr;
  int result = d3i_frames_open_memory(file.data(), file.size(), &options, &frames);
  if (result != D3I_OK) return result;
  d3i_frame frame;
  while ((result = d3i_frames_next(frames, &frame)) == D3I_OK) {
  }
  d3i_frames_close(frames);
  if (result != D3I_END) return result;
  image_detail::D3iCall call(&options);
  d3i_image image;
  if ((result = image_detail::gif_d3i_decode(file.data(), file.size(), call, &image)) != D3I_OK) return result;
  image.allocator.free(image.data, image.allocator.user);
  struct Source {
    const Bytes* bytes;
    size_t pos;
  } source{&file, 0};
  d3i_io io{};
  io.read = [](void* user, void* buffer, size_t n) {
    Source* s = static_cast<Source*>(user);
    n = std::min(n, s->bytes->size() - s->pos);
    std::memcpy(buffer, s->bytes->data() + s->pos, n);
    s->pos += n;
    return n;
  };
  if ((result = d3i_frames_open_io(&io, &source, &options, &frames)) != D3I_OK) return result;
  while ((result = d3i_frames_next(frames, &frame)) == D3I_OK) {
  }
  d3i_frames_close(frames);
  return result == D3I_END ? D3I_OK : result;
}

}  // namespace

// An allocation that fails, wherever it comes (the frames object, the canvas, the saved canvas
// of disposal 3, the decoders' buffers, the bytes of a callback source), gives D3I_ERR_MEMORY
// and leaves nothing allocated.
TEST(GifFramesBounds, EveryFailedAllocationIsReportedAndLeaksNothing) {
  GifBuilder b;
  b.screen(40, 30, kPalette, 1, "GIF89a");
  solid(b, 0, 0, 40, 30, 1);
  b.extension(0xF9, {control(3)});
  solid(b, 5, 5, 20, 20, 2);
  // An early end code: the code-by-code decoder's table.
  b.image_descriptor(0, 0, 10, 10).raw(giftest::image_data(2, giftest::lzw_encode({1, 2, 3}, 2)));
  const Bytes file = b.trailer().bytes;
  FailingHeap heap;
  d3i_options options{};
  options.alloc = failing_alloc;
  options.free = failing_free;
  options.user = &heap;
  ASSERT_EQ(read_everything(file, options), D3I_OK);
  ASSERT_EQ(heap.live, 0);
  const int allocations = heap.calls;
  EXPECT_GE(allocations, 10);
  for (int n = 0; n < allocations; ++n) {
    heap = FailingHeap{n, 0, 0};
    EXPECT_EQ(read_everything(file, options), D3I_ERR_MEMORY) << "allocation " << n;
    EXPECT_EQ(heap.live, 0) << "allocation " << n;
  }
}

// The caller's limits, and the file's own: a screen or images claiming more than the bytes
// could stand for are refused before the work, per image and for the whole file.
TEST(GifFramesBounds, ClaimsBeyondTheBytesAreRefused) {
  GifBuilder small;
  small.screen(100, 100, kPalette, 1, "GIF89a");
  solid(small, 0, 0, 100, 100, 1);
  const Bytes file = small.trailer().bytes;
  for (int which = 0; which < 2; ++which) {
    d3i_options options{};
    (which ? options.max_bytes : options.max_pixels) = which ? 39999 : 9999;
    image_detail::D3iCall call(&options);
    d3i_image image;
    EXPECT_EQ(image_detail::gif_d3i_info(file.data(), file.size(), call, &image), D3I_ERR_LIMIT);
    EXPECT_EQ(image_detail::gif_d3i_decode(file.data(), file.size(), call, &image), D3I_ERR_LIMIT);
    EXPECT_EQ(decode_frames(file, &options).open, D3I_ERR_LIMIT);
    (which ? options.max_bytes : options.max_pixels) += 1;
    EXPECT_EQ(decode_frames(file, &options).canvases.size(), 1u);
  }

  // A screen of 4000 x 4000 from a few bytes (its header alone reads).
  Bytes huge = file;
  huge[6] = huge[8] = 4000 & 255;
  huge[7] = huge[9] = 4000 >> 8;
  image_detail::D3iCall call(nullptr);
  d3i_image image;
  EXPECT_EQ(image_detail::gif_d3i_info(huge.data(), huge.size(), call, &image), D3I_OK);
  EXPECT_EQ(image_detail::gif_d3i_decode(huge.data(), huge.size(), call, &image), D3I_ERR_LIMIT);
  EXPECT_EQ(decode_frames(huge).open, D3I_ERR_LIMIT);

  // One image of 60000 x 60000 pixels over a 1000 x 1000 screen with a few bytes of data.
  const Bytes empty_data = giftest::image_data(2, giftest::lzw_encode({}, 2));
  GifBuilder wide;
  wide.screen(1000, 1000, kPalette, 1, "GIF89a").image_descriptor(0, 0, 60000, 60000).raw(empty_data);
  const Decoded w = decode_frames(wide.trailer().bytes);
  EXPECT_EQ(w.open, D3I_OK);
  EXPECT_EQ(w.last, D3I_ERR_LIMIT);
  EXPECT_TRUE(w.canvases.empty());

  // Many whole-screen images of no data: each could pass, together they pass the file.
  GifBuilder many;
  many.screen(1000, 1000, kPalette, 1, "GIF89a");
  for (int k = 0; k < 500; ++k) many.image_descriptor(0, 0, 1000, 1000).raw(empty_data);
  const Bytes many_file = many.trailer().bytes;
  const Decoded m = decode_frames(many_file);
  EXPECT_EQ(m.open, D3I_OK);
  EXPECT_EQ(m.last, D3I_ERR_LIMIT);
  EXPECT_GE(m.canvases.size(), 1u);
  EXPECT_LE(m.canvases.size() * 1000000, image_detail::lzw_most_pixels(many_file.size()));
}

// 300,000 one-pixel frames over a megapixel screen, with disposals 2 and 3 among them: every
// one is given, each step costing its own pixels and not the screen's.
TEST(GifFramesBounds, ManyTinyFrames) {
  const Bytes pixel = giftest::image_data(2, giftest::lzw_encode({2}, 2));
  GifBuilder b;
  b.screen(1000, 1000, kPalette, 1, "GIF89a").extension(0xFF, {kNetscapeName, netscape(0)});
  const int kFrames = 300000;
  for (int k = 0; k < kFrames; ++k) {
    if (k % 3) b.extension(0xF9, {control(k % 3 + 1, 1)});
    b.image_descriptor(k % 1000, k / 1000 % 1000, 1, 1).raw(pixel);
  }
  const Bytes file = b.trailer().bytes;
  d3i_frames* frames = nullptr;
  ASSERT_EQ(d3i_frames_open_memory(file.data(), file.size(), nullptr, &frames), D3I_OK);
  d3i_frame frame;
  uint32_t count = 0;
  uint64_t sum = 0;
  int result;
  while ((result = d3i_frames_next(frames, &frame)) == D3I_OK) {
    sum += frame.data[(size_t(count / 1000 % 1000) * 1000 + count % 1000) * 4 + 2];
    ++count;
  }
  EXPECT_EQ(result, D3I_END);
  EXPECT_EQ(count, uint32_t(kFrames));
  EXPECT_EQ(sum, uint64_t(kFrames) * 200);
  d3i_frames_close(frames);
}
