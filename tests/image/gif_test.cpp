// The GIF document and load_gif: files written by giflib (an independent encoder) and by the
// test builder, the document's blocks in file order, and the files load_gif refuses. Every
// test runs with counting hooks installed and checks that the document released all it took.
#include "image/app_alloc.h"
#include "image/gif.h"
#include "image/image.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/gif_builder.h"
#include "support/sanitizer.h"

using giftest::Bytes;
using giftest::GifBuilder;
using giftest::Rgb;

namespace {

int live_blocks = 0;
int hook_calls = 0;

void* tracked_alloc(int32_t size) {
  ++hook_calls;
  void* block = app_alloc(size);
  if (block) ++live_blocks;
  return block;
}
void* tracked_realloc(void* block, int32_t size) {
  ++hook_calls;
  void* result = app_realloc(block, size);
  if (!block && result) ++live_blocks;
  if (block && !result) --live_blocks;
  return result;
}
void tracked_free(void* block) {
  ++hook_calls;
  if (block) --live_blocks;
  app_free(block);
}

struct Image {
  int result = -1;
  uint8_t* pixels = nullptr;
  uint32_t width = 0, height = 0, components = 0, format = 0;
  ~Image() { std::free(pixels); }
  std::vector<uint8_t> rgb() const { return {pixels, pixels + size_t(width) * height * 3}; }
};

std::vector<uint8_t> lookup(const std::vector<uint8_t>& indices, const std::vector<Rgb>& table) {
  std::vector<uint8_t> out;
  for (uint8_t i : indices) {
    Rgb c = i < table.size() ? table[i] : Rgb{0, 0, 0};
    out.insert(out.end(), {c.r, c.g, c.b});
  }
  return out;
}

std::vector<Rgb> test_palette(int n) {
  std::vector<Rgb> p;
  for (int i = 0; i < n; ++i) p.push_back({uint8_t(i * 3 + 1), uint8_t(255 - i), uint8_t(i * 7 + 5)});
  return p;
}

class Gif : public ::testing::Test {
 protected:
  AppMemoryHooks saved_{};
  std::string dir_;
  int files_ = 0;

  void SetUp() override {
    saved_ = app_memory_hooks;
    app_memory_hooks = {tracked_alloc, tracked_realloc, tracked_free};
    live_blocks = 0;
    hook_calls = 0;
    dir_ = ::testing::TempDir();
  }
  void TearDown() override {
    app_memory_hooks = saved_;
    EXPECT_EQ(live_blocks, 0) << "document memory left allocated";
  }

  std::string write(const Bytes& bytes) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string path = dir_ + "/gif_" + std::to_string(getpid()) + "_" + info->name() + "_" + std::to_string(files_++) + ".gif";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  }

  static void load(const std::string& path, Image* image) {
    image->result = load_gif(path.c_str(), &image->pixels, &image->width, &image->height,
                             &image->components, &image->format);
  }
};

// giflib's encoder as the independent writer; rows go in the order the file stores them.
std::string write_with_giflib(const std::string& path, int w, int h, const std::vector<uint8_t>& indices,
                              const std::vector<Rgb>& palette, bool interlaced) {
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  if (!gif) return "open failed";
  std::vector<GifColorType> colours;
  for (const Rgb& c : palette) colours.push_back({c.r, c.g, c.b});
  ColorMapObject* map = GifMakeMapObject(int(colours.size()), colours.data());
  std::string failure;
  if (EGifPutScreenDesc(gif, w, h, 8, 0, map) != GIF_OK ||
      EGifPutImageDesc(gif, 0, 0, w, h, interlaced, nullptr) != GIF_OK)
    failure = "descriptor failed";
  std::vector<int> order;
  if (interlaced) {
    for (int y = 0; y < h; y += 8) order.push_back(y);
    for (int y = 4; y < h; y += 8) order.push_back(y);
    for (int y = 2; y < h; y += 4) order.push_back(y);
    for (int y = 1; y < h; y += 2) order.push_back(y);
  } else {
    for (int y = 0; y < h; ++y) order.push_back(y);
  }
  for (int y : order) {
    std::vector<GifPixelType> row(indices.begin() + size_t(y) * w, indices.begin() + size_t(y + 1) * w);
    if (failure.empty() && EGifPutLine(gif, row.data(), w) != GIF_OK) failure = "line failed";
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return failure;
}

}  // namespace

TEST_F(Gif, MatchesPicturesWrittenByGiflib) {
  std::mt19937 rng(3);
  for (int colours : {2, 4, 16, 256}) {
    for (bool smooth : {false, true}) {
      for (bool interlaced : {false, true}) {
        SCOPED_TRACE(testing::Message() << colours << " colours, smooth " << smooth << ", interlaced " << interlaced);
        const int w = 37, h = 23;
        std::vector<uint8_t> indices(size_t(w) * h);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            indices[size_t(y) * w + x] = uint8_t(smooth ? ((x / 5 + y / 3) % colours) : rng() % colours);
        const std::vector<Rgb> palette = test_palette(colours);
        std::string path = dir_ + "/giflib.gif";
        ASSERT_EQ(write_with_giflib(path, w, h, indices, palette, interlaced), "");
        Image image;
        load(path, &image);
        ASSERT_EQ(image.result, IMAGE_OK);
        EXPECT_EQ(image.width, uint32_t(w));
        EXPECT_EQ(image.height, uint32_t(h));
        EXPECT_EQ(image.components, 3u);
        EXPECT_EQ(image.format, IMAGE_RAW);
        EXPECT_EQ(image.rgb(), lookup(indices, palette));
      }
    }
  }
}

// An encoder may go on with a full string table and send the clear code later, or never. A
// noise picture uses up all 4096 codes well before its end; giflib, an independent decoder,
// reads the same file as we do.
TEST_F(Gif, FullTableWithDeferredClear) {
  std::mt19937 rng(12);
  const int w = 100, h = 100;
  std::vector<uint8_t> px(w * h);
  for (uint8_t& p : px) p = uint8_t(rng() % 256);
  const std::vector<Rgb> palette = test_palette(256);
  for (int code_size : {8, 2}) {
    std::vector<uint8_t> indices = px;
    if (code_size == 2)
      for (uint8_t& p : indices) p &= 3;
    Bytes file = GifBuilder()
                     .screen(w, h, palette, 7)
                     .image_descriptor(0, 0, w, h)
                     .raw(giftest::image_data(code_size, giftest::lzw_encode(indices, code_size, false)))
                     .trailer()
                     .bytes;
    std::string path = write(file);
    Image image;
    load(path, &image);
    ASSERT_EQ(image.result, IMAGE_OK);
    EXPECT_EQ(image.rgb(), lookup(indices, palette)) << "code size " << code_size;

    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    ASSERT_NE(gif, nullptr);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    ASSERT_EQ(gif->ImageCount, 1);
    std::vector<uint8_t> theirs(gif->SavedImages[0].RasterBits, gif->SavedImages[0].RasterBits + w * h);
    DGifCloseFile(gif, &error);
    EXPECT_EQ(theirs, indices) << "code size " << code_size;
  }
}

// The block tables grow geometrically: one comment of 20000 one-byte sub-blocks takes a few
// dozen reallocations, not one per sub-block.
TEST_F(Gif, ManySubBlocksTakeFewReallocations) {
  GifBuilder b;
  b.screen(1, 1, {{1, 1, 1}, {2, 2, 2}}, 0).u8(0x21).u8(0xFE);
  for (int i = 0; i < 20000; ++i) b.u8(1).u8('a' + i % 26);
  b.u8(0).trailer();
  AppAllocCounters before = app_alloc_counters();
  GifDocument* doc = gif_open_document(write(b.bytes).c_str());
  AppAllocCounters after = app_alloc_counters();
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(doc->block_count, 1);
  const GifExtensionBlock* comment = doc->blocks[0]->extension;
  ASSERT_EQ(comment->sub_block_count, 20000);
  EXPECT_EQ(comment->sub_blocks[19999]->data[0], 'a' + 19999 % 26);
  EXPECT_LE(after.realloc_calls - before.realloc_calls, 40);
  gif_destroy_document(doc);
}

// Converts the document with a data limit of what the process has plus 16 MiB, and exits with
// the result. The data limit rather than the address space: heaps that threads of earlier tests
// left reserved would otherwise serve the buffer within the limit.
[[noreturn]] void convert_with_16_mib_to_spare(const GifDocument* doc) {
  std::ifstream status("/proc/self/status");
  std::string key;
  long data_kb = 0;
  while (status >> key)
    if (key == "VmData:" && status >> data_kb) break;
  rlim_t used = rlim_t(data_kb) * 1024;
  rlimit limit{used + (16u << 20), used + (16u << 20)};
  if (setrlimit(RLIMIT_DATA, &limit) != 0) _exit(98);
  uint8_t* pixels = nullptr;
  uint32_t w, h, c, f;
  _exit(gif_convert_document(doc, &pixels, &w, &h, &c, &f));
}

// An output buffer that cannot be allocated is IMAGE_ERR_DECODE, as for the other readers: the
// conversion runs in a child whose address space leaves no room for the 48 MB screen. The child
// is a fresh run of this test alone, so no memory other tests freed is there to hold it.
TEST_F(Gif, OutputBufferThatCannotBeAllocatedIsADecodeError) {
  SKIP_UNDER_ADDRESS_SANITIZER();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // 12000 bytes of image data (one pixel, then bytes after the end code that nothing reads) make
  // a file that may claim a screen of this size.
  Bytes data = giftest::lzw_encode({1}, 2);
  data.resize(12000, 0);
  GifDocument* doc = gif_open_document(write(GifBuilder()
                                                 .screen(4000, 4000, test_palette(4), 1)
                                                 .image_descriptor(0, 0, 1, 1)
                                                 .raw(giftest::image_data(2, data))
                                                 .trailer()
                                                 .bytes)
                                           .c_str());
  ASSERT_NE(doc, nullptr);
  EXPECT_EXIT(convert_with_16_mib_to_spare(doc), testing::ExitedWithCode(IMAGE_ERR_DECODE), "");
  gif_destroy_document(doc);
}

// What a document allocates is bounded by what the file could hold: pixels by what its bytes
// of LZW codes could stand for, rows and blocks by the file's size. Each file here is refused
// having allocated little.
TEST_F(Gif, SmallFilesCannotClaimMuchMemory) {
  const std::vector<Rgb> four = test_palette(4);
  const Bytes one_code = giftest::image_data(2, giftest::lzw_encode({1}, 2));
  GifBuilder huge;
  huge.screen(16384, 16384, four, 1).image_descriptor(0, 0, 16384, 16384).raw(one_code).trailer();
  GifBuilder tall;  // a thousand images of 1 x 65535
  tall.screen(1, 1, four, 1);
  for (int i = 0; i < 1000; ++i) tall.image_descriptor(0, 0, 1, 65535).raw(one_code);
  tall.trailer();
  GifBuilder empty;  // five thousand images of 0 x 65535
  empty.screen(1, 1, four, 1);
  for (int i = 0; i < 5000; ++i) empty.image_descriptor(0, 0, 0, 65535).raw(one_code);
  empty.trailer();
  GifBuilder screen;
  screen.screen(16384, 16384, four, 1).image(1, 1, {1}, 2).trailer();
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {{"an image of 16384 x 16384", huge.bytes},
               {"images of width 1", tall.bytes},
               {"images of width 0", empty.bytes},
               {"a screen of 16384 x 16384", screen.bytes}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AppAllocCounters before = app_alloc_counters();
    Image image;
    load(write(c.file), &image);
    AppAllocCounters after = app_alloc_counters();
    EXPECT_EQ(image.result, IMAGE_ERR_FORMAT) << c.file.size() << " bytes";
    EXPECT_LT(after.alloc_calls - before.alloc_calls, 1 << 20);
  }
  // The document of the thousand tall images stops where its rows pass the limit.
  GifDocument* doc = gif_create_document();
  GifStream stream{tall.bytes.data(), tall.bytes.size(), 0};
  EXPECT_FALSE(gif_parse_document(&stream, doc));
  EXPECT_EQ(doc->oversized, 1);
  EXPECT_EQ(doc->overhead_limit, GIF_MIN_OVERHEAD);
  EXPECT_LE(doc->overhead_held, GIF_MIN_OVERHEAD);
  EXPECT_LT(doc->block_count, 20);
  gif_destroy_document(doc);
}

// Within those bounds files parse as ever: a small file may hold a megapixel whatever its data,
// and one whose codes run out early reads with index 0 where they stop.
TEST_F(Gif, ImagesWithinTheBoundsStillRead) {
  const std::vector<Rgb> four = test_palette(4);
  Image big;
  load(write(GifBuilder().screen(1024, 1024, four, 1).image_descriptor(0, 0, 1024, 1024)
                 .raw(giftest::image_data(2, giftest::lzw_encode({3, 3, 2}, 2))).trailer().bytes),
       &big);
  ASSERT_EQ(big.result, IMAGE_OK);
  std::vector<uint8_t> rgb = big.rgb();
  EXPECT_EQ(std::vector<uint8_t>(rgb.begin(), rgb.begin() + 12), lookup({3, 3, 2, 0}, four));
  EXPECT_EQ(std::vector<uint8_t>(rgb.end() - 3, rgb.end()), lookup({0}, four));

  std::mt19937 rng(3);
  const int w = 600, h = 600;
  std::vector<uint8_t> px(w * h);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t((i / 7 + rng() % 2) % 4);
  Bytes file = GifBuilder().screen(w, h, four, 1).image(w, h, px, 2).trailer().bytes;
  file.resize(file.size() / 3);  // cut short
  Image cut;
  load(write(file), &cut);
  ASSERT_EQ(cut.result, IMAGE_OK);
  EXPECT_EQ(std::vector<uint8_t>(cut.pixels, cut.pixels + 30), lookup({px.begin(), px.begin() + 10}, four));
}

TEST_F(Gif, InterlacedImageEqualsItsTwin) {
  std::mt19937 rng(5);
  for (int h : {1, 2, 3, 4, 5, 8, 9, 17}) {
    SCOPED_TRACE(h);
    const int w = 6;
    std::vector<uint8_t> indices(size_t(w) * h);
    for (uint8_t& i : indices) i = uint8_t(rng() % 16);
    const std::vector<Rgb> palette = test_palette(16);
    ASSERT_EQ(write_with_giflib(dir_ + "/plain.gif", w, h, indices, palette, false), "");
    ASSERT_EQ(write_with_giflib(dir_ + "/interlaced.gif", w, h, indices, palette, true), "");
    Image plain, interlaced;
    load(dir_ + "/plain.gif", &plain);
    load(dir_ + "/interlaced.gif", &interlaced);
    ASSERT_EQ(plain.result, IMAGE_OK);
    ASSERT_EQ(interlaced.result, IMAGE_OK);
    EXPECT_EQ(plain.rgb(), interlaced.rgb());
    EXPECT_EQ(plain.rgb(), lookup(indices, palette));
  }
}

// Made once with python3-pil (see fixtures/gif/README.md): an interlaced and a plain picture, each
// with the RGB that PIL decoded from it.
TEST_F(Gif, MatchesPicturesWrittenByPil) {
  for (const char* name : {"pil_gradient_interlaced", "pil_noise"}) {
    SCOPED_TRACE(name);
    std::string base = std::string("fixtures/gif/") + name;
    std::ifstream expected_file(base + ".rgb", std::ios::binary);
    ASSERT_TRUE(expected_file);
    std::vector<uint8_t> expected((std::istreambuf_iterator<char>(expected_file)), std::istreambuf_iterator<char>());
    Image image;
    load(base + ".gif", &image);
    ASSERT_EQ(image.result, IMAGE_OK);
    EXPECT_EQ(image.rgb(), expected);
  }
}

// Files that load, with the colours they must give. Screen pixels the image does not cover and
// indices past the global table come out black.
TEST_F(Gif, AcceptedVariants) {
  const std::vector<Rgb> four = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {100, 110, 120}};
  const std::vector<uint8_t> px = {0, 1, 2, 3, 3, 2};
  struct Case {
    const char* name;
    Bytes file;
    uint32_t width, height;
    std::vector<uint8_t> rgb;
  };
  std::vector<Rgb> full = test_palette(256);
  // Code size 2: clear, 3, 1, then the file ends inside the sub-block.
  giftest::CodePacker cut;
  cut.put(4, 3);
  cut.put(3, 3);
  cut.put(1, 3);
  Bytes cut_after_two_pixels = GifBuilder().screen(3, 2, four, 1).image_descriptor(0, 0, 3, 2).bytes;
  Bytes data = giftest::image_data(2, cut.finish(), 255, false);
  data[1] = 40;  // the sub-block claims more bytes than the file has
  cut_after_two_pixels.insert(cut_after_two_pixels.end(), data.begin(), data.end());
  const Case cases[] = {
      {"GIF87a with a global table filling the screen",
       GifBuilder().screen(3, 2, four, 1).image(3, 2, px).trailer().bytes, 3, 2, lookup(px, four)},
      {"unknown version characters",
       GifBuilder().screen(3, 2, four, 1, "GIF12x").image(3, 2, px).trailer().bytes, 3, 2, lookup(px, four)},
      {"no trailer", GifBuilder().screen(3, 2, four, 1).image(3, 2, px).bytes, 3, 2, lookup(px, four)},
      {"table field 0 gives two entries",
       GifBuilder().screen(3, 2, {four[0], four[1]}, 0).image(3, 2, px).trailer().bytes, 3, 2,
       lookup(px, {four[0], four[1]})},
      {"table field 7 gives 256 entries",
       GifBuilder().screen(2, 2, full, 7).image(2, 2, {255, 0, 128, 254}).trailer().bytes, 2, 2,
       lookup({255, 0, 128, 254}, full)},
      {"an image smaller than the screen",
       GifBuilder().screen(4, 3, four, 1).image(3, 2, px).trailer().bytes, 4, 3,
       lookup({0, 1, 2, 9, 3, 3, 2, 9, 9, 9, 9, 9}, four)},
      {"an image larger than the screen is cut to it",
       GifBuilder().screen(2, 1, four, 1).image(3, 2, px).trailer().bytes, 2, 1, lookup({0, 1}, four)},
      {"indices past the global table",
       GifBuilder().screen(3, 2, {four[0], four[1]}, 0).image(3, 2, {0, 1, 2, 3, 200, 1}, 8).trailer().bytes, 3, 2,
       lookup({0, 1, 9, 9, 9, 1}, {four[0], four[1]})},
      {"no global table", GifBuilder().screen(3, 2, {}, 0).image(3, 2, px).trailer().bytes, 3, 2,
       std::vector<uint8_t>(18, 0)},
      {"the local table is used and the image position is not",
       GifBuilder().screen(3, 2, four, 1)
           .image_descriptor(5, 7, 3, 2, 0x81).table(test_palette(4))
           .raw(giftest::image_data(2, giftest::lzw_encode(px, 2))).trailer().bytes,
       3, 2, lookup(px, test_palette(4))},
      {"only a local table",
       GifBuilder().screen(3, 2, {}, 0)
           .image_descriptor(0, 0, 3, 2, 0x81).table(test_palette(4))
           .raw(giftest::image_data(2, giftest::lzw_encode(px, 2))).trailer().bytes,
       3, 2, lookup(px, test_palette(4))},
      {"a local table shorter than the global one",
       GifBuilder().screen(3, 2, four, 1)
           .image_descriptor(0, 0, 3, 2, 0x80).table({{1, 1, 1}, {2, 2, 2}})
           .raw(giftest::image_data(2, giftest::lzw_encode(px, 2))).trailer().bytes,
       3, 2, lookup(px, {{1, 1, 1}, {2, 2, 2}})},
      {"image data missing altogether leaves index 0",
       GifBuilder().screen(3, 2, four, 1).image_descriptor(0, 0, 3, 2).u8(2).bytes, 3, 2,
       lookup({0, 0, 0, 0, 0, 0}, four)},
      {"image data cut after two pixels", cut_after_two_pixels, 3, 2, lookup({3, 1, 0, 0, 0, 0}, four)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image image;
    load(write(c.file), &image);
    ASSERT_EQ(image.result, IMAGE_OK);
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(image.rgb(), c.rgb);
  }
}

// Files refused with a result code; the five outputs keep what the caller had in them.
TEST_F(Gif, RefusedFiles) {
  const std::vector<Rgb> four = test_palette(4);
  const std::vector<uint8_t> px = {0, 1, 2, 3};
  auto screen = [&] { return GifBuilder().screen(2, 2, four, 1); };
  auto with_code_size = [&](int size) {
    return screen().image_descriptor(0, 0, 2, 2).raw(giftest::image_data(size, {0x00, 0x01})).trailer().bytes;
  };
  struct Case {
    const char* name;
    Bytes file;
    int result;
  };
  const Case cases[] = {
      {"graphic control extension before the image",
       screen().extension(0xF9, {{0x01, 0x0A, 0x00, 0x02}}).image(2, 2, px).trailer().bytes, IMAGE_ERR_FORMAT},
      {"comment after the image", screen().image(2, 2, px).extension(0xFE, {{'h', 'i'}}).trailer().bytes,
       IMAGE_ERR_FORMAT},
      {"application extension",
       screen().extension(0xFF, {Bytes(11, 'N'), {1, 0, 0}}).image(2, 2, px).trailer().bytes, IMAGE_ERR_FORMAT},
      {"two images", screen().image(2, 2, px).image(2, 2, px).trailer().bytes, IMAGE_ERR_FORMAT},
      {"a single extension block", screen().extension(0xFE, {{'x'}}).trailer().bytes, IMAGE_ERR_FORMAT},
      {"no block", screen().trailer().bytes, IMAGE_ERR_FORMAT},
      {"an unknown byte where a block starts", screen().u8(0x42).image(2, 2, px).bytes, IMAGE_ERR_FORMAT},
      {"minimum code size 0", with_code_size(0), IMAGE_ERR_FORMAT},
      {"minimum code size 12", with_code_size(12), IMAGE_ERR_FORMAT},
      {"zero-width image", screen().image_descriptor(0, 0, 0, 2).raw(giftest::image_data(2, {0})).trailer().bytes,
       IMAGE_ERR_FORMAT},
      {"zero-height image", screen().image_descriptor(0, 0, 2, 0).raw(giftest::image_data(2, {0})).trailer().bytes,
       IMAGE_ERR_FORMAT},
      {"zero-sized screen", GifBuilder().screen(0, 0, four, 1).image(2, 2, px).trailer().bytes, IMAGE_ERR_FORMAT},
      {"not a GIF signature", Bytes{'G', 'I', 'X', '8', '9', 'a', 2, 0, 2, 0}, IMAGE_ERR_FORMAT},
      {"empty file", Bytes{}, IMAGE_ERR_FORMAT},
      {"an image claiming 65535 x 65535 pixels",
       screen().image_descriptor(0, 0, 65535, 65535).raw(giftest::image_data(8, {0})).trailer().bytes,
       IMAGE_ERR_FORMAT},
      {"a screen of 65535 x 65535 pixels", GifBuilder().screen(65535, 65535, four, 1).image(2, 2, px).trailer().bytes,
       IMAGE_ERR_FORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t sentinel = 0;
    uint8_t* pixels = &sentinel;
    uint32_t width = 11, height = 12, components = 13, format = 14;
    EXPECT_EQ(load_gif(write(c.file).c_str(), &pixels, &width, &height, &components, &format), c.result);
    EXPECT_EQ(pixels, &sentinel);
    EXPECT_EQ(width, 11u);
    EXPECT_EQ(height, 12u);
    EXPECT_EQ(components, 13u);
    EXPECT_EQ(format, 14u);
  }
  uint8_t* pixels = nullptr;
  uint32_t width = 0, height = 0, components = 0, format = 0;
  EXPECT_EQ(load_gif((dir_ + "/no such file.gif").c_str(), &pixels, &width, &height, &components, &format),
            IMAGE_ERR_OPEN);
  EXPECT_EQ(pixels, nullptr);
}

TEST_F(Gif, DocumentKeepsEveryBlockInFileOrder) {
  const std::vector<Rgb> two = {{1, 2, 3}, {4, 5, 6}};
  Bytes file = GifBuilder()
                   .screen(2, 1, two, 0, "GIF89a")
                   .extension(0xF9, {{0x01, 0x0A, 0x00, 0x02}})
                   .image(2, 1, {1, 0}, 2)
                   .extension(0xFE, {{'a', 'b', 'c'}, {'d'}})
                   .image_descriptor(1, 2, 1, 3, 0x80 | 0x40 | 0x20 | 0x18 | 0x01)
                   .table({{9, 8, 7}, {6, 5, 4}, {3, 2, 1}, {0, 0, 0}})
                   .raw(giftest::image_data(2, giftest::lzw_encode({2, 3, 1}, 2)))
                   .trailer()
                   .u8(0x2C)  // after the trailer: not read
                   .bytes;
  // Screen packed byte from the builder: table flag, colour resolution 8, table field 0.
  file[10] |= 0x08;  // sorted
  file[11] = 1;      // background index
  file[12] = 49;     // aspect ratio
  GifDocument* doc = gif_open_document(write(file).c_str());
  ASSERT_NE(doc, nullptr);
  EXPECT_STREQ(doc->signature, "GIF89a");
  EXPECT_EQ(doc->screen.width, 2);
  EXPECT_EQ(doc->screen.height, 1);
  EXPECT_EQ(doc->screen.has_colour_table, 1);
  EXPECT_EQ(doc->screen.colour_resolution, 8);
  EXPECT_EQ(doc->screen.sorted, 1);
  EXPECT_EQ(doc->screen.table_depth, 1);
  EXPECT_EQ(doc->screen.background_index, 1);
  EXPECT_EQ(doc->screen.aspect_ratio, 49);
  ASSERT_EQ(doc->screen.colour_table.length, 2);
  EXPECT_EQ(doc->screen.colour_table.colours[1], gif_pack_colour(4, 5, 6));
  EXPECT_EQ(gif_pack_colour(4, 5, 6), 0x06050400u);

  ASSERT_EQ(doc->block_count, 4);
  const int introducers[] = {0x21, 0x2C, 0x21, 0x2C};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(doc->blocks[i]->introducer, introducers[i]);
    EXPECT_EQ(doc->blocks[i]->image != nullptr, introducers[i] == 0x2C);
    EXPECT_EQ(doc->blocks[i]->extension != nullptr, introducers[i] == 0x21);
  }
  const GifExtensionBlock* control = doc->blocks[0]->extension;
  EXPECT_EQ(control->label, 0xF9);
  ASSERT_EQ(control->sub_block_count, 1);
  EXPECT_EQ(Bytes(control->sub_blocks[0]->data, control->sub_blocks[0]->data + 4), (Bytes{1, 10, 0, 2}));
  const GifExtensionBlock* comment = doc->blocks[2]->extension;
  EXPECT_EQ(comment->label, 0xFE);
  ASSERT_EQ(comment->sub_block_count, 2);
  EXPECT_EQ(comment->sub_blocks[0]->length, 3);
  EXPECT_EQ(comment->sub_blocks[1]->length, 1);
  EXPECT_EQ(comment->sub_blocks[1]->data[0], 'd');

  const GifImage* first = doc->blocks[1]->image;
  EXPECT_EQ(first->rows[0][0], 1);
  EXPECT_EQ(first->rows[0][1], 0);
  EXPECT_EQ(first->colour_table.length, 0);
  const GifImage* second = doc->blocks[3]->image;
  EXPECT_EQ(second->left, 1);
  EXPECT_EQ(second->top, 2);
  EXPECT_EQ(second->width, 1);
  EXPECT_EQ(second->height, 3);
  EXPECT_EQ(second->has_colour_table, 1);
  EXPECT_EQ(second->interlaced, 1);
  EXPECT_EQ(second->sorted, 1);
  EXPECT_EQ(second->reserved, 3);
  EXPECT_EQ(second->table_depth, 2);
  ASSERT_EQ(second->colour_table.length, 4);
  EXPECT_EQ(second->colour_table.colours[0], gif_pack_colour(9, 8, 7));
  // Interlaced with three rows: rows 0, then 2, then 1 are stored, each at its own place.
  EXPECT_EQ(second->rows[0][0], 2);
  EXPECT_EQ(second->rows[2][0], 3);
  EXPECT_EQ(second->rows[1][0], 1);
  gif_destroy_document(doc);
}

// A file cut inside an extension's sub-blocks keeps what it read: the sub-block that was cut
// holds zeros past the end, and the list ends there.
TEST_F(Gif, CutOffExtensionEndsItsList) {
  Bytes file = GifBuilder().screen(1, 1, {{1, 1, 1}, {2, 2, 2}}, 0).u8(0x21).u8(0xFE).u8(2).u8('a').u8(5).u8('b').bytes;
  GifDocument* doc = gif_open_document(write(file).c_str());
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(doc->block_count, 1);
  const GifExtensionBlock* comment = doc->blocks[0]->extension;
  ASSERT_EQ(comment->sub_block_count, 2);
  EXPECT_EQ(Bytes(comment->sub_blocks[0]->data, comment->sub_blocks[0]->data + 2), (Bytes{'a', 5}));
  EXPECT_EQ(comment->sub_blocks[1]->length, 'b');
  EXPECT_EQ(Bytes(comment->sub_blocks[1]->data, comment->sub_blocks[1]->data + 3), (Bytes{0, 0, 0}));
  gif_destroy_document(doc);
}

TEST_F(Gif, DocumentMemoryGoesThroughTheHooks) {
  Image image;
  load(write(GifBuilder().screen(2, 2, test_palette(4), 1).image(2, 2, {0, 1, 2, 3}).trailer().bytes), &image);
  ASSERT_EQ(image.result, IMAGE_OK);
  // document, entry, image, global table, row table, two rows, decoder, block table: allocated
  // and released through the hooks.
  EXPECT_GE(hook_calls, 18);
  EXPECT_EQ(live_blocks, 0);
}
