// The d3i_ entry points: every source giving the same picture, the strict mode giving the classic
// readers' pixels, headers alone agreeing with the load, the samples as stored, the options, the
// caller's buffer and limits, and an allocator that fails at every allocation in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image/d3i.h"
#include "image/formats.h"
#include "image/image.h"
#include "support/image_test_support.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const std::string kCorpus = TEST_CORPUS_DIR;

Bytes file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> pictures() {
  std::vector<std::string> files;
  for (const std::string& root : {kCorpus, std::string("fixtures")})
    for (const auto& e : fs::recursive_directory_iterator(root))
      if (e.is_regular_file()) files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

// A callback source over bytes in memory that counts what it gives.
struct MemoryReader {
  const Bytes* bytes;
  size_t pos = 0;
  size_t given = 0;
  static size_t read(void* user, void* out, size_t n) {
    MemoryReader* r = static_cast<MemoryReader*>(user);
    size_t take = std::min(n, r->bytes->size() - r->pos);
    std::memcpy(out, r->bytes->data() + r->pos, take);
    r->pos += take;
    r->given += take;
    return take;
  }
  static int skip(void* user, uint64_t n) {
    MemoryReader* r = static_cast<MemoryReader*>(user);
    r->pos = size_t(std::min<uint64_t>(r->bytes->size(), r->pos + n));
    return 0;
  }
  static int eof(void* user) {
    MemoryReader* r = static_cast<MemoryReader*>(user);
    return r->pos >= r->bytes->size();
  }
};
const d3i_io kMemoryIo = {MemoryReader::read, MemoryReader::skip, MemoryReader::eof};

bool zeroed(const d3i_image& image) {
  const d3i_image zero{};
  return std::memcmp(&image, &zero, sizeof image) == 0;
}

Bytes bmp24(const uint8_t* rgb, uint32_t w, uint32_t h) {
  image_writers::BmpHeader header;
  header.width = int32_t(w);
  header.height = int32_t(h);
  header.bits = 24;
  return image_writers::bmp_file(header, {}, image_writers::bmp24_rows(rgb, int(w), int(h)));
}

Bytes data_of(const d3i_image& image) { return Bytes(image.data, image.data + image.size); }

// An allocator that counts what it holds and fails at allocation number `fail_at` (never when -1).
struct CountingHeap {
  long fail_at = -1;
  long calls = 0;
  long held = 0;
  static void* alloc(size_t size, void* user) {
    CountingHeap* h = static_cast<CountingHeap*>(user);
    if (h->calls++ == h->fail_at) return nullptr;
    void* p = std::malloc(size);
    if (p) ++h->held;
    return p;
  }
  static void release(void* p, void* user) {
    if (!p) return;
    --static_cast<CountingHeap*>(user)->held;
    std::free(p);
  }
};

d3i_options with_heap(CountingHeap* heap) {
  d3i_options o{};
  o.alloc = CountingHeap::alloc;
  o.free = CountingHeap::release;
  o.user = heap;
  return o;
}

}  // namespace

// Over every corpus picture and fixture: file, memory and callbacks give the same answer and
// bytes; the headers alone agree with the load; a failure leaves the image zeroed with a
// reason; the strict mode gives what load_image_by_content gives.
TEST(D3i, EverySourceAgreesAndStrictIsTheClassicReaders) {
  int loaded = 0, strict_loaded = 0;
  for (const std::string& path : pictures()) {
    SCOPED_TRACE(path);
    const Bytes bytes = file_bytes(path);
    d3i_image from_file{}, from_memory{}, from_io{}, info{};
    const int r_file = d3i_load_file(path.c_str(), nullptr, &from_file);
    if (r_file != D3I_OK) {
      EXPECT_LT(r_file, 0);
      EXPECT_TRUE(zeroed(from_file));
      EXPECT_STRNE(d3i_error_text(), "");
    }
    const int r_memory = d3i_load_memory(bytes.data(), bytes.size(), nullptr, &from_memory);
    MemoryReader reader{&bytes};
    const int r_io = d3i_load_io(&kMemoryIo, &reader, nullptr, &from_io);
    EXPECT_EQ(r_file, r_memory);
    EXPECT_EQ(r_file, r_io);
    if (r_file == D3I_OK && r_memory == D3I_OK && r_io == D3I_OK) {
      ++loaded;
      EXPECT_EQ(data_of(from_file), data_of(from_memory));
      EXPECT_EQ(data_of(from_file), data_of(from_io));
      const int r_info = d3i_info_file(path.c_str(), nullptr, &info);
      EXPECT_EQ(r_info, D3I_OK);
      EXPECT_EQ(info.data, nullptr);
      EXPECT_EQ(info.width, from_file.width);
      EXPECT_EQ(info.height, from_file.height);
      EXPECT_EQ(info.components, from_file.components);
      EXPECT_EQ(info.bits, from_file.bits);
      EXPECT_EQ(info.format, from_file.format);
      EXPECT_EQ(info.levels, from_file.levels);
      EXPECT_EQ(info.layout, from_file.layout);
      EXPECT_EQ(info.size, from_file.size);
      EXPECT_EQ(info.orientation, from_file.orientation);
    }
    d3i_free(&from_file);
    d3i_free(&from_memory);
    d3i_free(&from_io);
    EXPECT_TRUE(zeroed(from_file));

    // Strict: the classic reader chosen by content, its bytes and its refusals.
    Decoded classic;
    classic.result = load_image_by_content(path.c_str(), &classic.pixels, &classic.width, &classic.height,
                                           &classic.components, &classic.format);
    d3i_options strict{};
    strict.flags = D3I_STRICT;
    d3i_image s{};
    const int r_strict = d3i_load_memory(bytes.data(), bytes.size(), &strict, &s);
    EXPECT_EQ(r_strict == D3I_OK, classic.result == IMAGE_OK) << d3i_error_text();
    if (r_strict == D3I_OK && classic.result == IMAGE_OK) {
      ++strict_loaded;
      EXPECT_EQ(s.width, classic.width);
      EXPECT_EQ(s.height, classic.height);
      if ((classic.format & IMAGE_KIND_MASK) == IMAGE_RAW) {
        EXPECT_EQ(s.components, classic.components);
        EXPECT_EQ(data_of(s), classic.bytes());
      } else {
        EXPECT_EQ(s.format, classic.format & IMAGE_KIND_MASK);
        EXPECT_EQ(0, std::memcmp(s.data, classic.pixels, s.size));
      }
    }
    d3i_free(&s);
  }
  EXPECT_GT(loaded, 300);
  EXPECT_GT(strict_loaded, 300);
}

// The samples as the file stores them, where the classic readers change them.
TEST(D3i, DefaultsGiveTheSamplesAsStored) {
  struct Case {
    const char* file;
    uint32_t components, layout, bits;
  } cases[] = {
      {"png/pngsuite/basn0g08.png", 1, D3I_LAYOUT_GREY, 8},        // grey stays grey
      {"png/pngsuite/basn4a08.png", 2, D3I_LAYOUT_GREY_ALPHA, 8},  // grey and alpha
      {"png/pngsuite/bgan6a08.png", 4, D3I_LAYOUT_RGBA, 8},        // alpha kept over bKGD
      {"png/pngsuite/bgbn4a08.png", 2, D3I_LAYOUT_GREY_ALPHA, 8},
      {"png/pngsuite/tbbn3p08.png", 4, D3I_LAYOUT_PALETTE, 8},     // palette with tRNS: RGBA
      {"png/pngsuite/basn3p08.png", 3, D3I_LAYOUT_PALETTE, 8},
      {"png/pngsuite/basn0g01.png", 1, D3I_LAYOUT_GREY, 8},        // 1-bit grey widened
      {"jpeg/pillow/pil_sample_cmyk.jpg", 3, D3I_LAYOUT_CMYK, 8},  // CMYK to RGB
      {"jpeg/pillow/hopper_gray.jpg", 1, D3I_LAYOUT_GREY, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    d3i_image image{};
    ASSERT_EQ(d3i_load_file((kCorpus + "/" + c.file).c_str(), nullptr, &image), D3I_OK) << d3i_error_text();
    EXPECT_EQ(image.components, c.components);
    EXPECT_EQ(image.layout, c.layout);
    EXPECT_EQ(image.bits, c.bits);
    EXPECT_EQ(image.size, size_t(image.width) * image.height * c.components);
    d3i_free(&image);
  }

  // A grey TGA is grey; its classic reader gives RGB.
  image_writers::TgaHeader h;
  h.image_type = 3;
  h.width = 3;
  h.height = 1;
  h.depth = 8;
  h.descriptor = 0x20;
  const Bytes tga = image_writers::tga_file(h, {}, {}, {10, 20, 30});
  d3i_image grey{};
  ASSERT_EQ(d3i_load_memory(tga.data(), tga.size(), nullptr, &grey), D3I_OK) << d3i_error_text();
  EXPECT_EQ(grey.components, 1u);
  EXPECT_EQ(grey.layout, uint32_t(D3I_LAYOUT_GREY));
  EXPECT_EQ(data_of(grey), (Bytes{10, 20, 30}));
  d3i_free(&grey);
}

// 16-bit samples kept, or rounded to 8 as (v x 255 + 32767) / 65535; a grey picture widened on
// request; STRICT and 16 bits refused together.
TEST(D3i, SixteenBitSamplesAndTheirRounding) {
  const std::string path = kCorpus + "/png/pngsuite/basn0g16.png";
  d3i_options wide{};
  wide.bits = 16;
  d3i_image w{}, n{};
  ASSERT_EQ(d3i_load_file(path.c_str(), &wide, &w), D3I_OK);
  ASSERT_EQ(d3i_load_file(path.c_str(), nullptr, &n), D3I_OK);
  EXPECT_EQ(w.bits, 16u);
  EXPECT_EQ(n.bits, 8u);
  ASSERT_EQ(w.size, n.size * 2);
  const uint16_t* samples = reinterpret_cast<const uint16_t*>(w.data);
  for (size_t i = 0; i < n.size; ++i) ASSERT_EQ(n.data[i], (uint32_t(samples[i]) * 255 + 32767) / 65535) << i;
  d3i_free(&w);
  d3i_free(&n);

  wide.flags = D3I_STRICT;
  EXPECT_EQ(d3i_load_file(path.c_str(), &wide, &w), D3I_ERR_FORMAT);
  EXPECT_TRUE(zeroed(w));
  // An 8-bit file asked for 16 bits keeps its 8.
  wide.flags = 0;
  ASSERT_EQ(d3i_load_file((kCorpus + "/png/pngsuite/basn0g08.png").c_str(), &wide, &w), D3I_OK);
  EXPECT_EQ(w.bits, 8u);
  d3i_free(&w);
}

// CMYK with the Adobe segment to RGB, against the same picture stored as RGB.
TEST(D3i, CmykJpegComesOutAsRgb) {
  d3i_image cmyk{}, rgb{};
  ASSERT_EQ(d3i_load_file((kCorpus + "/jpeg/pillow/pil_sample_cmyk.jpg").c_str(), nullptr, &cmyk), D3I_OK);
  ASSERT_EQ(d3i_load_file((kCorpus + "/jpeg/pillow/pil_sample_rgb.jpg").c_str(), nullptr, &rgb), D3I_OK);
  ASSERT_EQ(cmyk.size, rgb.size);
  double error = 0;
  for (size_t i = 0; i < rgb.size; ++i) error += std::abs(int(cmyk.data[i]) - int(rgb.data[i]));
  EXPECT_LT(error / double(rgb.size), 6.0);
  d3i_free(&cmyk);
  d3i_free(&rgb);
  // Strict: the four raw samples.
  d3i_options strict{};
  strict.flags = D3I_STRICT;
  ASSERT_EQ(d3i_load_file((kCorpus + "/jpeg/pillow/pil_sample_cmyk.jpg").c_str(), &strict, &cmyk), D3I_OK);
  EXPECT_EQ(cmyk.components, 4u);
  d3i_free(&cmyk);
}

// Each EXIF orientation, applied, gives the upright picture; the field says what the file
// states, and 1 once applied.
TEST(D3i, OrientationIsReadAndApplied) {
  d3i_image upright{};
  ASSERT_EQ(d3i_load_file((kCorpus + "/jpeg/pillow/hopper.jpg").c_str(), nullptr, &upright), D3I_OK);
  for (uint32_t o = 2; o <= 8; ++o) {
    SCOPED_TRACE(o);
    const std::string path = kCorpus + "/jpeg/pillow/hopper_orientation_" + std::to_string(o) + ".jpg";
    d3i_image stored{}, shown{};
    ASSERT_EQ(d3i_info_file(path.c_str(), nullptr, &stored), D3I_OK);
    EXPECT_EQ(stored.orientation, o);
    d3i_options apply{};
    apply.flags = D3I_APPLY_ORIENTATION;
    ASSERT_EQ(d3i_load_file(path.c_str(), &apply, &shown), D3I_OK);
    EXPECT_EQ(shown.orientation, 1u);
    ASSERT_EQ(shown.width, upright.width);
    ASSERT_EQ(shown.height, upright.height);
    double error = 0;
    for (size_t i = 0; i < upright.size; ++i) error += std::abs(int(shown.data[i]) - int(upright.data[i]));
    EXPECT_LT(error / double(upright.size), 12.0);
    d3i_free(&shown);
  }
  d3i_free(&upright);
  d3i_image png{};
  ASSERT_EQ(d3i_info_file((kCorpus + "/png/pngsuite/exif2c08.png").c_str(), nullptr, &png), D3I_OK);
  EXPECT_GE(png.orientation, 1u);
}

// Components, flip, the caller's buffer and pitch, and the limits, over one small picture.
TEST(D3i, OptionsBufferAndLimits) {
  // 2 x 2 RGB, bottom-up BMP rows: top row red, green; bottom row blue, white.
  const uint8_t px[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
  const Bytes bmp = bmp24(px, 2, 2);

  struct Case {
    uint32_t components, flags;
    Bytes expected;
  } cases[] = {
      {0, 0, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}},
      {0, D3I_FLIP_Y, {0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255, 0}},
      {4, 0, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}},
      {1, 0, {77, 149, 29, 255}},
      {2, D3I_FLIP_Y, {29, 255, 255, 255, 77, 255, 149, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.components << " " << c.flags);
    d3i_options o{};
    o.components = c.components;
    o.flags = c.flags;
    d3i_image image{};
    ASSERT_EQ(d3i_load_memory(bmp.data(), bmp.size(), &o, &image), D3I_OK);
    EXPECT_EQ(data_of(image), c.expected);
    d3i_info_memory(bmp.data(), bmp.size(), &o, &image);
    EXPECT_EQ(image.size, c.expected.size());
  }

  // The caller's buffer with a pitch: rows placed, the gap between them untouched, d3i_free
  // leaves it alone.
  uint8_t buffer[2 * 10];
  std::memset(buffer, 0xAB, sizeof buffer);
  d3i_options o{};
  o.buffer = buffer;
  o.buffer_pitch = 10;
  o.buffer_size = 16;  // the last row needs only its own 6 bytes
  d3i_image image{};
  ASSERT_EQ(d3i_load_memory(bmp.data(), bmp.size(), &o, &image), D3I_OK);
  EXPECT_EQ(image.data, buffer);
  EXPECT_EQ(image.row_pitch, 10u);
  EXPECT_EQ(Bytes(buffer, buffer + 6), (Bytes{255, 0, 0, 0, 255, 0}));
  EXPECT_EQ(Bytes(buffer + 6, buffer + 10), Bytes(4, 0xAB));
  EXPECT_EQ(Bytes(buffer + 10, buffer + 16), (Bytes{0, 0, 255, 255, 255, 255}));
  EXPECT_EQ(Bytes(buffer + 16, buffer + 20), Bytes(4, 0xAB));
  d3i_free(&image);
  EXPECT_EQ(buffer[0], 255);

  // Too small, or a pitch shorter than a row: nothing written.
  std::memset(buffer, 0xAB, sizeof buffer);
  for (size_t size : {size_t(15), size_t(0)}) {
    o.buffer_size = size;
    EXPECT_EQ(d3i_load_memory(bmp.data(), bmp.size(), &o, &image), D3I_ERR_BUFFER);
    EXPECT_TRUE(zeroed(image));
  }
  o.buffer_size = sizeof buffer;
  o.buffer_pitch = 5;
  EXPECT_EQ(d3i_load_memory(bmp.data(), bmp.size(), &o, &image), D3I_ERR_BUFFER);
  EXPECT_EQ(Bytes(buffer, buffer + 20), Bytes(20, 0xAB));

  // Limits refuse before anything is allocated, the header stage's answer included.
  const std::string big = kCorpus + "/png/pngsuite/basn6a16.png";  // 32 x 32
  struct Limit {
    uint64_t pixels, bytes;
    int result;
  } limits[] = {{1023, 0, D3I_ERR_LIMIT}, {1024, 0, D3I_OK}, {0, 4095, D3I_ERR_LIMIT}, {0, 4096, D3I_OK}};
  for (const Limit& l : limits) {
    CountingHeap heap;
    d3i_options lim = with_heap(&heap);
    lim.max_pixels = l.pixels;
    lim.max_bytes = l.bytes;
    d3i_image got{};
    EXPECT_EQ(d3i_load_file(big.c_str(), &lim, &got), l.result) << l.pixels << " " << l.bytes;
    EXPECT_EQ(d3i_info_file(big.c_str(), &lim, &got), l.result);
    d3i_free(&got);
  }
  CountingHeap heap;
  d3i_options lim = with_heap(&heap);
  lim.max_bytes = 1 << 20;
  Bytes large(size_t(1024) * 1024 * 3, 1);
  const Bytes large_bmp = bmp24(large.data(), 1024, 1024);
  EXPECT_EQ(d3i_load_memory(large_bmp.data(), large_bmp.size(), &lim, &image), D3I_ERR_LIMIT);
  EXPECT_EQ(heap.calls, 0);

  // Arguments out of range.
  d3i_options bad{};
  bad.components = 5;
  EXPECT_EQ(d3i_load_memory(bmp.data(), bmp.size(), &bad, &image), D3I_ERR_ARGUMENT);
  bad.components = 0;
  bad.bits = 12;
  EXPECT_EQ(d3i_load_memory(bmp.data(), bmp.size(), &bad, &image), D3I_ERR_ARGUMENT);
  EXPECT_STREQ(d3i_result_name(D3I_ERR_BUFFER), "D3I_ERR_BUFFER");
  EXPECT_EQ(d3i_version(), uint32_t(D3I_VERSION_MAJOR * 10000 + D3I_VERSION_MINOR * 100 + D3I_VERSION_PATCH));
}

// Headers alone read only the start of a large source; TGA without a footer is known from
// callbacks by its header; a source cut inside its headers is refused.
TEST(D3i, HeadersAloneReadLittle) {
  const uint32_t side = 1024;
  Bytes rows(size_t(side) * side * 3, 7);
  image_writers::TgaHeader h;
  h.image_type = 2;
  h.width = uint16_t(side);
  h.height = uint16_t(side);
  h.depth = 24;
  const Bytes tga = image_writers::tga_file(h, {}, {}, rows);
  const Bytes bmp = bmp24(rows.data(), side, side);
  const Bytes jpeg = file_bytes(kCorpus + "/jpeg/pillow/hopper.jpg");
  const Bytes icc = file_bytes(kCorpus + "/jpeg/pillow/icc_profile_big.jpg");  // 500 KB of ICC before its frame
  for (const Bytes* source : {&tga, &bmp, &jpeg, &icc}) {
    MemoryReader reader{source};
    d3i_image image{};
    ASSERT_EQ(d3i_info_io(&kMemoryIo, &reader, nullptr, &image), D3I_OK) << d3i_error_text();
    EXPECT_LE(reader.given, size_t(65536));
    // Without a skip callback the bytes passed over are read and dropped: the same answer.
    const d3i_io no_skip = {MemoryReader::read, nullptr, MemoryReader::eof};
    MemoryReader reading{source};
    d3i_image same{};
    ASSERT_EQ(d3i_info_io(&no_skip, &reading, nullptr, &same), D3I_OK);
    EXPECT_EQ(same.width, image.width);
    EXPECT_EQ(same.size, image.size);
    const Bytes cut(source->begin(), source->begin() + 10);
    MemoryReader short_reader{&cut};
    EXPECT_LT(d3i_info_io(&kMemoryIo, &short_reader, nullptr, &image), 0);
    EXPECT_TRUE(zeroed(image));
  }
}

// An allocator that fails at allocation k, for every k of a load of each format: an error, the
// image zeroed, nothing held, and never an exit.
TEST(D3i, AnAllocationFailingAnywhereLeaksNothing) {
  const char* files[] = {
      "fixtures/pil_rgb24.bmp", "fixtures/im_rle8.bmp", "fixtures/pil_rgba_rle.tga", "fixtures/pil_pal8.pcx",
      "fixtures/im_dxt1.dds", "fixtures/gif/pil_noise.gif", "fixtures/pil_pal_trns.png", "fixtures/pil_rgb.jpg",
  };
  for (const char* file : files) {
    SCOPED_TRACE(file);
    for (uint32_t flags : {0u, uint32_t(D3I_STRICT), uint32_t(D3I_FLIP_Y)}) {
      CountingHeap counting;
      d3i_options o = with_heap(&counting);
      o.flags = flags;
      o.components = flags == D3I_FLIP_Y ? 4 : 0;
      d3i_image image{};
      ASSERT_EQ(d3i_load_file(file, &o, &image), D3I_OK) << d3i_error_text();
      d3i_free(&image);
      ASSERT_EQ(counting.held, 0);
      const long calls = counting.calls;
      ASSERT_GT(calls, 0);
      for (long k = 0; k < calls; ++k) {
        CountingHeap failing;
        failing.fail_at = k;
        d3i_options f = with_heap(&failing);
        f.flags = o.flags;
        f.components = o.components;
        const int result = d3i_load_file(file, &f, &image);
        EXPECT_LT(result, 0) << "allocation " << k;
        EXPECT_TRUE(zeroed(image));
        EXPECT_EQ(failing.held, 0) << "allocation " << k;
        d3i_free(&image);
      }
    }
  }
}

// The table: the classic entry points see exactly their seven formats, each by its extensions.
TEST(FormatTable, ClassicEntryPointsSeeTheirFormats) {
  using namespace image_detail;
  size_t classic = 0;
  for (size_t i = 0; i < kImageFormatCount; ++i) {
    const ImageFormat& f = kImageFormats[i];
    if (!(f.seen_by & kSeenByClassic)) {
      for (const char* e : f.extensions) {
        if (e) {
          EXPECT_EQ(image_reader_for((std::string("a") + e).c_str()), nullptr) << e;
        }
      }
      continue;
    }
    ++classic;
    for (const char* e : f.extensions) {
      if (e) {
        EXPECT_EQ(image_reader_for((std::string("x/A") + e).c_str()), f.load) << e;
      }
    }
    EXPECT_EQ(format_named(f.name), &f);
  }
  EXPECT_EQ(classic, 7u);
  for (const char* none : {"a.ppm", "a.pgm", "a.webp", "a", "a.png.bak"}) EXPECT_EQ(image_reader_for(none), nullptr) << none;
}
