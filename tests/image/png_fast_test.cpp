// The d3i_ path's own PNG decoder against libpng with the same transforms (palette and tRNS
// expanded, low depths widened, 16 bits kept or rounded, no gamma): sample for sample on every
// corpus PNG and on pictures of every colour type, depth and filter, and never a different
// picture on damaged files. The SSE2 filter kernels against the scalar loops.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/cpu_paths.h"
#include "image/png_fast.h"
#include "image/png_unfilter.h"
#include "support/png_reference.h"

namespace fs = std::filesystem;
using namespace image_detail;
using namespace png_reference;

namespace {

// D3I_OK, an error, or kPngForLibpng; the picture when D3I_OK. In place, the decoder may join the
// image data over the input, which it must put back when it leaves the file to libpng.
int ours(const std::vector<uint8_t>& file, bool sixteen, Picture* pic, bool in_place = false) {
  d3i_options o{};
  o.bits = sixteen ? 16 : 8;
  D3iCall call(&o);
  d3i_image img{};
  std::vector<uint8_t> own = file;
  int r = png_fast_decode(own.data(), own.size(), call, &img, in_place ? own.data() : nullptr);
  if (r == kPngForLibpng) {
    EXPECT_TRUE(own == file) << "the input was not put back";
  }
  if (r == D3I_OK) {
    pic->ok = true;
    pic->width = img.width;
    pic->height = img.height;
    pic->components = img.components;
    pic->bits = img.bits;
    pic->samples.assign(img.data, img.data + img.size);
    call.release(img.data);
  }
  return r;
}

std::vector<uint8_t> bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void write_memory(png_structp png, png_bytep data, size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
void no_flush(png_structp) {}

struct Shape {
  int colour, depth;
  bool trns;
  int filters;  // PNG_FILTER_ flags
  bool interlaced = false;
};

// A picture of noise with smooth stretches, so that every filter has something to do.
std::vector<uint8_t> encode(const Shape& s, uint32_t w, uint32_t h, uint32_t seed, size_t chunk_bytes = 8192) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, write_memory, no_flush);
  png_set_check_for_invalid_index(png, 0);
  png_set_compression_buffer_size(png, chunk_bytes);
  png_set_IHDR(png, info, w, h, s.depth, s.colour, s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, 0, s.filters);
  std::mt19937 rng(seed);
  if (s.colour == PNG_COLOR_TYPE_PALETTE) {
    png_color table[200];
    for (auto& c : table) c = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
    const int entries = std::min(200, 1 << s.depth);
    png_set_PLTE(png, info, table, entries);
    if (s.trns) {
      png_byte alpha[7] = {0, 40, 255, 128, 3, 200, 0};
      png_set_tRNS(png, info, alpha, std::min(7, entries), nullptr);
    }
  } else if (s.trns) {
    png_color_16 key{};
    key.gray = uint16_t(1 & ((1u << s.depth) - 1));
    key.red = 7, key.green = 9, key.blue = 11;
    png_set_tRNS(png, info, nullptr, 0, &key);
  }
  png_write_info(png, info);
  const int channels = s.colour == 0 || s.colour == 3 ? 1 : s.colour == 4 ? 2 : s.colour == 2 ? 3 : 4;
  const size_t row = (size_t(w) * channels * s.depth + 7) / 8;
  std::vector<uint8_t> picture(row * h);
  std::vector<png_bytep> rows;
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* line = picture.data() + y * row;
    rows.push_back(line);
    for (size_t i = 0; i < row; ++i) {
      // Runs of one value with noise between, and the tRNS keys now and then.
      const uint32_t r = rng();
      line[i] = (r & 3) == 0 ? uint8_t(r >> 8) : (r & 12) == 0 ? uint8_t(i + y) : (r & 48) == 0 ? 0 : uint8_t(i * 3);
      if ((r & 0x3f00) == 0) line[i] = (i % 2) ? 7 : 0;
    }
    if (s.colour == PNG_COLOR_TYPE_PALETTE && s.depth == 8)
      for (size_t i = 0; i < row; ++i) line[i] = uint8_t(line[i] % 210);  // a few indices past the table
  }
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Where libpng gives a picture, ours is the same or is left to libpng. A damaged file that libpng
// refuses may still decode here (libdeflate takes a few streams zlib refuses), unless `sound`.
void expect_same(const std::vector<uint8_t>& file, bool sixteen, const std::string& what, int* decoded,
                 bool sound = true) {
  Picture mine, mine_in_place;
  const int r = ours(file, sixteen, &mine);
  EXPECT_EQ(ours(file, sixteen, &mine_in_place, true), r) << what;
  EXPECT_TRUE(mine.samples == mine_in_place.samples) << what << ": joined in place";
  if (r == kPngForLibpng) return;
  Picture ref = libpng_reference(file.data(), file.size(), sixteen);
  ASSERT_EQ(r, D3I_OK) << what;
  if (!sound && !ref.ok) return;
  ASSERT_TRUE(ref.ok) << what << ": decoded a file libpng refuses";
  EXPECT_EQ(mine.width, ref.width) << what;
  EXPECT_EQ(mine.height, ref.height) << what;
  EXPECT_EQ(mine.components, ref.components) << what;
  EXPECT_EQ(mine.bits, ref.bits) << what;
  EXPECT_TRUE(mine.samples == ref.samples) << what;
  ++*decoded;
}

TEST(PngFast, EveryCorpusPngDecodesAsLibpngDoes) {
  int files = 0, decoded = 0;
  for (const auto& e : fs::recursive_directory_iterator(TEST_CORPUS_DIR "/png")) {
    if (e.path().extension() != ".png") continue;
    const std::vector<uint8_t> file = bytes_of(e.path());
    ++files;
    for (bool sixteen : {false, true}) expect_same(file, sixteen, e.path().string(), &decoded);
  }
  // PngSuite's plain files are most of the corpus: the decoder must take them, not hand them on.
  EXPECT_GT(files, 100);
  EXPECT_GT(decoded, files / 2);
  std::printf("%d corpus files, %d decodes of them (8 and 16 bits) by our decoder\n", files, decoded);
}

TEST(PngFast, EveryColourTypeDepthAndFilterDecodesAsLibpngDoes) {
  const Shape shapes[] = {
      {0, 1, false, 0}, {0, 2, true, 0}, {0, 4, false, 0}, {0, 8, false, 0}, {0, 8, true, 0}, {0, 16, false, 0},
      {0, 16, true, 0}, {2, 8, false, 0}, {2, 8, true, 0}, {2, 16, false, 0}, {2, 16, true, 0}, {3, 1, false, 0},
      {3, 2, true, 0}, {3, 4, false, 0}, {3, 8, false, 0}, {3, 8, true, 0}, {4, 8, false, 0}, {4, 16, false, 0},
      {6, 8, false, 0}, {6, 16, false, 0},
  };
  const int filters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH,
                         PNG_ALL_FILTERS};
  int decoded = 0;
  uint32_t seed = 1;
  // The scalar loops as well as the vector kernels of the path in use.
  for (int path : {int(CPU_PATH_SCALAR), cpu_path()}) {
  CpuPathScope scope(path);
  ASSERT_TRUE(scope.ok);
  seed = 1;
  for (bool interlaced : {false, true})
  for (Shape s : shapes)
    for (int f : filters)
      for (uint32_t w : {1u, 5u, 33u, 130u}) {
        s.filters = f;
        s.interlaced = interlaced;
        const std::vector<uint8_t> file = encode(s, w, 9, seed++);
        ASSERT_FALSE(file.empty());
        const std::string what = std::string(interlaced ? "interlaced " : "") + "colour " + std::to_string(s.colour) + " depth " + std::to_string(s.depth) +
                                 " filters " + std::to_string(f) + " width " + std::to_string(w);
        for (bool sixteen : {false, true}) expect_same(file, sixteen, what, &decoded);
      }
  }
  EXPECT_EQ(decoded, int(std::size(shapes) * std::size(filters) * 4 * 2 * 2 * 2)) << "plain files were handed to libpng";
}

TEST(PngFast, DamagedFilesNeverGiveADifferentPicture) {
  std::mt19937 rng(7);
  const Shape s{2, 8, false, PNG_ALL_FILTERS};
  const std::vector<uint8_t> file = encode(s, 64, 40, 99);
  int decoded = 0;
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> bad = file;
    if (round % 2) {
      bad.resize(rng() % file.size());
    } else {
      for (int k = 0; k < 3; ++k) bad[8 + rng() % (bad.size() - 8)] ^= uint8_t(1 + rng() % 255);
    }
    expect_same(bad, false, "round " + std::to_string(round), &decoded, false);
  }
}

// Image data in many small chunks, one of them damaged with its CRC mended: the stream fails
// after the chunks were joined over the input, which must come back as it was for libpng.
TEST(PngFast, DamagedDataInManyChunksIsPutBackForLibpng) {
  const Shape s{2, 8, false, PNG_ALL_FILTERS};
  const std::vector<uint8_t> file = encode(s, 64, 40, 11, 100);
  int chunks = 0, decoded = 0;
  std::vector<size_t> payloads;
  for (size_t at = 8; at + 12 <= file.size();) {
    const uint32_t length = uint32_t(file[at]) << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3];
    if (std::memcmp(&file[at + 4], "IDAT", 4) == 0) {
      ++chunks;
      payloads.push_back(at + 8);
    }
    at += length + 12;
  }
  ASSERT_GT(chunks, 10);
  for (size_t k = 1; k < payloads.size(); k += 3) {
    std::vector<uint8_t> bad = file;
    bad[payloads[k] + 5] ^= 0x5a;
    const size_t start = payloads[k] - 4;
    const uint32_t length = uint32_t(bad[start - 4]) << 24 | bad[start - 3] << 16 | bad[start - 2] << 8 | bad[start - 1];
    const uint32_t crc = uint32_t(::crc32(0, &bad[start], length + 4));
    for (int i = 0; i < 4; ++i) bad[start + 4 + length + i] = uint8_t(crc >> (24 - 8 * i));
    expect_same(bad, false, "chunk " + std::to_string(k), &decoded, false);
  }
}

// The header stage gives every field the decoder gives but the data, from the bytes before the
// first IDAT alone, and asks for more when they end sooner.
TEST(PngFast, HeaderStageAgreesWithTheDecoderFromTheHeadersAlone) {
  int agreed = 0;
  for (const auto& e : fs::recursive_directory_iterator(TEST_CORPUS_DIR "/png")) {
    if (e.path().extension() != ".png") continue;
    const std::vector<uint8_t> file = bytes_of(e.path());
    for (uint32_t bits : {8u, 16u}) {
      d3i_options o{};
      o.bits = bits;
      D3iCall call(&o);
      d3i_image decoded{}, info{};
      if (png_fast_decode(file.data(), file.size(), call, &decoded) != D3I_OK) continue;
      call.release(decoded.data);
      decoded.data = nullptr;
      decoded.owns_data = 0;
      decoded.allocator = d3i_allocator{};
      // The bytes up to the first IDAT's header and no further.
      size_t at = 8;
      while (std::memcmp(&file[at + 4], "IDAT", 4) != 0)
        at += 12 + (uint32_t(file[at]) << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3]);
      ASSERT_EQ(png_fast_info(file.data(), at + 8, call, &info), D3I_OK) << e.path();
      EXPECT_EQ(std::memcmp(&info, &decoded, sizeof info), 0) << e.path();
      EXPECT_EQ(png_fast_info(file.data(), at - 1, call, &info), kPngNeedMore) << e.path();
      ++agreed;
    }
  }
  EXPECT_GT(agreed, 300);
}

TEST(PngFast, SseKernelsUndoEveryFilterAsTheScalarLoops) {
  std::mt19937 rng(3);
  for (unsigned bpp : {1u, 2u, 3u, 4u, 6u, 8u})
    for (unsigned filter = 0; filter < kFilterCount; ++filter)
      for (size_t pixels : {1u, 2u, 5u, 16u, 37u}) {
        const size_t n = pixels * bpp;
        std::vector<uint8_t> prior(n + 8), in(n + 8), want(n + 8, 0xee), got(n + 9, 0xee);
        for (auto& v : prior) v = uint8_t(rng());
        for (auto& v : in) v = uint8_t(rng());
        png_unfilter_row_scalar(want.data(), in.data(), prior.data(), n, bpp, filter);
        png_unfilter_row(got.data(), in.data(), prior.data(), n, bpp, filter);
        EXPECT_TRUE(std::equal(want.begin(), want.begin() + n, got.begin())) << bpp << " " << filter << " " << n;
        EXPECT_EQ(got[n], 0xee) << "wrote past the row";
        // In place, the output a byte before the input, as the decoder lays rows out.
        std::vector<uint8_t> buf(n + 9);
        std::memcpy(buf.data() + 1, in.data(), n + 8);
        png_unfilter_row(buf.data(), buf.data() + 1, prior.data(), n, bpp, filter);
        EXPECT_TRUE(std::equal(want.begin(), want.begin() + n, buf.begin())) << "in place " << bpp << " " << filter;
      }
}

TEST(PngFast, TwoRowKernelsUndoEveryPairOfFiltersAsTheScalarLoops) {
  std::mt19937 rng(5);
  for (unsigned bpp : {1u, 2u, 3u, 4u, 6u, 8u})
    for (unsigned f1 = 0; f1 < kFilterCount; ++f1)
      for (unsigned f2 = 0; f2 < kFilterCount; ++f2)
        for (size_t pixels : {1u, 2u, 7u, 40u}) {
          const size_t n = pixels * bpp;
          // Laid out as the decoder lays them: filter byte, row, filter byte, row, slack.
          std::vector<uint8_t> prior(n + 8), buf(2 * (n + 1) + 8);
          for (auto& v : prior) v = uint8_t(rng());
          for (auto& v : buf) v = uint8_t(rng());
          std::vector<uint8_t> want1(n), want2(n);
          png_unfilter_row_scalar(want1.data(), buf.data() + 1, prior.data(), n, bpp, f1);
          png_unfilter_row_scalar(want2.data(), buf.data() + n + 2, want1.data(), n, bpp, f2);
          png_unfilter_two_rows(buf.data(), buf.data() + 1, prior.data(), f1, buf.data() + n + 1, buf.data() + n + 2,
                                f2, n, bpp);
          EXPECT_TRUE(std::equal(want1.begin(), want1.end(), buf.begin())) << bpp << " " << f1 << " " << f2 << " " << n;
          EXPECT_TRUE(std::equal(want2.begin(), want2.end(), buf.begin() + n + 1)) << bpp << " " << f1 << " " << f2;
        }
}

TEST(PngFast, ExifOrientationReadsBothByteOrders) {
  const uint8_t le[] = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
  const uint8_t be[] = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 8, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(exif_orientation(le, sizeof le), 6u);
  EXPECT_EQ(exif_orientation(be, sizeof be), 8u);
  EXPECT_EQ(exif_orientation(le, 12), 1u);  // cut inside the entry
  uint8_t bad[sizeof le];
  std::memcpy(bad, le, sizeof le);
  bad[18] = 9;  // no such orientation
  EXPECT_EQ(exif_orientation(bad, sizeof bad), 1u);
}

}  // namespace
