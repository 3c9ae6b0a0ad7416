// DDS reader: level and chain sizes, format words, the whole-level guarantee for small
// single-level files, files that end early, and refused headers.
#include "support/image_test_support.h"

using namespace image_writers;

namespace {

Bytes counting(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 + (i >> 8));
  return b;
}

Decoded decode(const Bytes& b) { return decode_bytes(load_dds, b, ".dds"); }

}  // namespace

TEST(Dds, BufferSizesAndFormatWords) {
  struct Case {
    uint32_t w, h;
    const char* fourcc;
    uint32_t mipmaps;
    uint32_t format, components;
    size_t bytes;      // size of the buffer handed over
    size_t in_file;    // block data the file holds
  } cases[] = {
      {256, 256, "DXT1", 9, 0x80000001u, 3, 43704, 43704},
      {256, 64, "DXT5", 7, 0x80000003u, 4, 21904, 21904},
      {3, 5, "DXT3", 2, 0x80000002u, 4, 64, 64},
      {256, 256, "DXT1", 1, 1, 3, 65536, 32768},
      {256, 256, "DXT1", 0, 1, 3, 65536, 32768},
      {256, 256, "DXT5", 1, 3, 4, 65536, 65536},
      // A single small level still gets all of its block data.
      {2, 2, "DXT3", 1, 2, 4, 16, 16},
      {1, 1, "DXT5", 0, 3, 4, 16, 16},
      {6, 2, "DXT1", 1, 1, 3, 16, 16},
  };
  for (const Case& c : cases) {
    Bytes blocks = counting(c.in_file);
    Decoded d = decode(dds_file(c.w, c.h, c.fourcc, c.mipmaps, blocks));
    ASSERT_EQ(d.result, IMAGE_OK) << c.w << "x" << c.h << " " << c.fourcc;
    EXPECT_EQ(d.width, c.w);
    EXPECT_EQ(d.height, c.h);
    EXPECT_EQ(d.format, c.format);
    EXPECT_EQ(d.components, c.components);
    // Every byte of the expected size is readable (the sanitizer builds check the bound):
    // the file's blocks, then zeros.
    Bytes got(d.pixels, d.pixels + c.bytes);
    Bytes want = blocks;
    want.resize(c.bytes, 0);
    EXPECT_EQ(got, want) << c.w << "x" << c.h << " " << c.fourcc;
  }
}

TEST(Dds, FileEndingEarlyGetsAZeroedTail) {
  Bytes blocks = counting(100);
  Decoded d = decode(dds_file(16, 16, "DXT5", 5, blocks));  // chain of 256 + 64 + 16 + 16 + 16 bytes
  ASSERT_EQ(d.result, IMAGE_OK);
  Bytes want = blocks;
  want.resize(368, 0);
  EXPECT_EQ(Bytes(d.pixels, d.pixels + 368), want);
}

TEST(Dds, RefusedFiles) {
  Bytes good = dds_file(4, 4, "DXT1", 1, counting(16));
  Bytes bad_magic = good;
  bad_magic[3] = 'X';
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"magic", bad_magic},
      {"uncompressed", dds_file(4, 4, "\0\0\0\0", 1, counting(48))},
      {"other FourCC", dds_file(4, 4, "DXT2", 1, counting(16))},
      {"header cut short", Bytes(good.begin(), good.begin() + 100)},
      {"only the magic", Bytes(good.begin(), good.begin() + 4)},
      {"three bytes", Bytes(good.begin(), good.begin() + 3)},
      {"zero width", dds_file(0, 4, "DXT1", 1, {})},
      {"zero height chain", dds_file(4, 0, "DXT5", 3, {})},
      {"past the size limit", dds_file(0xFFFFFFFFu, 0xFFFFFFFFu, "DXT1", 1, {})},
      {"chain past the size limit", dds_file(0x40000000u, 0x40000000u, "DXT5", 31, {})},
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.bytes).result, IMAGE_ERR_FORMAT) << c.what;

  // A wrong magic leaves the outputs as they were.
  std::string path = temp_path("magic.dds");
  ASSERT_TRUE(write_file(path, bad_magic));
  uint8_t* pixels = nullptr;
  uint32_t w = 77, h = 77, c = 77, f = 77;
  EXPECT_EQ(load_dds(path.c_str(), &pixels, &w, &h, &c, &f), IMAGE_ERR_FORMAT);
  EXPECT_EQ(w + h + c + f, 4u * 77);
  std::remove(path.c_str());
  EXPECT_EQ(run_reader(load_dds, temp_path("missing.dds")).result, IMAGE_ERR_OPEN);
}
