// Reading a file's bytes for the readers: Windows-style paths, missing names, and streams for
// reading opened on regular files only (writing still creates files).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "image/d3i.h"
#include "image/file_bytes.h"
#include "image/image.h"
#include "support/image_test_support.h"

using image_detail::FileBytes;
using image_detail::open_file;

TEST(FileBytes, WindowsStylePathOpens) {
  std::string path = ::testing::TempDir() + "/file_bytes_test_" + std::to_string(getpid()) + ".bin";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite("abc", 1, 3, f);
  std::fclose(f);

  std::string windows = path;
  for (char& c : windows)
    if (c == '/') c = '\\';
  FileBytes bytes;
  ASSERT_EQ(bytes.open(windows.c_str()), IMAGE_OK);
  EXPECT_EQ(bytes.size(), 3u);
  EXPECT_EQ(std::memcmp(bytes.data(), "abc", 3), 0);
  std::remove(path.c_str());
}

TEST(FileBytes, MissingFileFails) {
  FileBytes bytes;
  EXPECT_EQ(bytes.open("no\\such\\file.bmp"), IMAGE_ERR_OPEN);
  EXPECT_EQ(bytes.data(), nullptr);
  EXPECT_EQ(bytes.size(), 0u);
}

TEST(FileBytes, OnlyRegularFilesAreRead) {
  std::string dir = ::testing::TempDir() + "/file_bytes_dir_" + std::to_string(getpid()) + ".bmp";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  FileBytes bytes;
  EXPECT_EQ(bytes.open(dir.c_str()), IMAGE_ERR_OPEN);
  EXPECT_EQ(bytes.data(), nullptr);
  EXPECT_EQ(open_file(dir.c_str(), "rb"), nullptr);
  rmdir(dir.c_str());
  // Writing still creates files.
  std::string out = dir + ".out";
  FILE* f = open_file(out.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  std::remove(out.c_str());
}

// Files larger than what a forward reading reads at once: the header readers and the forward
// decoders that read them as they go answer what they answer over the whole bytes in memory
// (a TGA known by its footer, its colour map and rows; a PNG whose chunks before the data pass
// the first read; a BMP whose colour table lies past it).
TEST(FileBytes, LargeFilesReadAsTheyGoGiveTheWholeFilesAnswers) {
  const uint32_t side = 2400;
  std::vector<uint8_t> rows(size_t(side) * side);
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = uint8_t(i * 2654435761u >> 13);
  std::vector<uint8_t> map;
  for (int i = 0; i < 256; ++i) map.insert(map.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
  image_writers::TgaHeader t;
  t.map_type = 1;
  t.image_type = 1;
  t.map_length = 256;
  t.map_bits = 24;
  t.width = uint16_t(side);
  t.height = uint16_t(side);
  t.depth = 8;
  std::vector<uint8_t> tga = image_writers::tga_file(t, {}, map, rows);
  const char footer[26] = "\0\0\0\0\0\0\0\0TRUEVISION-XFILE.";
  tga.insert(tga.end(), footer, footer + 26);
  image_writers::BmpHeader b;
  b.width = int32_t(side);
  b.height = int32_t(side);
  b.bits = 8;
  b.info_size = 200000;  // the colour table past the first 64 KiB
  std::vector<uint8_t> table;
  for (int i = 0; i < 256; ++i) table.insert(table.end(), {uint8_t(i), uint8_t(i / 3), uint8_t(255 - i), 0});
  std::vector<uint8_t> bmp = image_writers::bmp_file(b, table, image_writers::bmp8_rows(rows.data(), int(side), int(side)));
  for (const std::vector<uint8_t>* file : {&tga, &bmp}) {
    const std::string path = temp_path(file == &tga ? "large.tga" : "large.bmp");
    ASSERT_TRUE(image_writers::write_file(path, *file));
    ImageInfo from_file{}, from_memory{};
    ASSERT_EQ(read_image_info(path.c_str(), &from_file), IMAGE_OK) << image_error_text();
    ASSERT_EQ(read_image_info_from_memory(file->data(), file->size(), &from_memory), IMAGE_OK);
    EXPECT_EQ(std::memcmp(&from_file, &from_memory, sizeof from_file), 0);
    Decoded loaded = run_reader(load_image, path);
    Decoded memory;
    memory.result = load_image_from_memory(file->data(), file->size(), &memory.pixels, &memory.width, &memory.height,
                                           &memory.components, &memory.format);
    ASSERT_EQ(loaded.result, IMAGE_OK);
    ASSERT_EQ(memory.result, IMAGE_OK);
    EXPECT_EQ(loaded.bytes(), memory.bytes());
    std::remove(path.c_str());
  }
}

// Raw rows of large files are read from the file a piece at a time straight into a small
// buffer of the thread's and converted from there: the pictures, and the failures of files cut
// short, are those of the same bytes in memory, through both entry points. The cases put the
// piece boundaries inside rows and their padding, the data past the first read, rows longer
// than a piece, top-down and bottom-up rows.
TEST(FileBytes, RawRowsReadInPiecesGiveTheBytesInMemorysPicture) {
  auto noise = [](size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t((i + seed) * 2654435761u >> 11);
    return v;
  };
  auto bmp = [&](int32_t w, int32_t h, uint16_t bits, uint32_t info_size) {
    image_writers::BmpHeader b;
    b.width = w;
    b.height = h;
    b.bits = bits;
    b.info_size = info_size;
    const size_t stride = (size_t(w) * (bits / 8) + 3) & ~size_t(3);
    std::vector<uint8_t> table = bits == 8 ? noise(1024, 7) : std::vector<uint8_t>();
    return image_writers::bmp_file(b, table, noise(stride * size_t(h < 0 ? -h : h), uint32_t(w)));
  };
  auto tga = [&](uint16_t w, uint16_t h, uint8_t depth, bool top_down) {
    image_writers::TgaHeader t;
    t.width = w;
    t.height = h;
    t.depth = depth;
    t.descriptor = uint8_t((depth == 32 ? 8 : 0) | (top_down ? 0x20 : 0));
    return image_writers::tga_file(t, {}, {}, noise(size_t(w) * h * (depth / 8), w));
  };
  const struct {
    const char* name;
    std::vector<uint8_t> file;
  } cases[] = {
      {"bmp24_padded_rows.bmp", bmp(1501, 1501, 24, 40)},
      {"bmp24_top_down_data_past_first_read.bmp", bmp(1501, -1501, 24, 70000)},
      {"bmp24_rows_longer_than_a_piece.bmp", bmp(100001, 23, 24, 40)},
      {"bmp8_padded_rows.bmp", bmp(1203, 5600, 8, 40)},
      {"tga24.tga", tga(1501, 1501, 24, false)},
      {"tga32_top_down.tga", tga(1300, 1300, 32, true)},
      {"tga32_a_row_a_piece.tga", tga(65535, 26, 32, false)},
  };
  for (const auto& c : cases) {
    for (bool cut : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (cut ? ", cut short inside a row" : ""));
      std::vector<uint8_t> file = c.file;
      if (cut) file.resize(file.size() * 2 / 3 + 1);
      ASSERT_GT(file.size(), size_t(4) << 20);  // large enough to be read forward
      const std::string path = temp_path(c.name);
      ASSERT_TRUE(image_writers::write_file(path, file));
      Decoded loaded = run_reader(load_image, path);
      Decoded memory;
      memory.result = load_image_from_memory(file.data(), file.size(), &memory.pixels, &memory.width, &memory.height,
                                             &memory.components, &memory.format);
      EXPECT_EQ(loaded.result, memory.result);
      EXPECT_EQ(loaded.result, IMAGE_OK) << image_error_text();
      EXPECT_TRUE(loaded.bytes() == memory.bytes());
      d3i_image from_file{}, from_memory{};
      const int file_result = d3i_load_file(path.c_str(), nullptr, &from_file);
      const int memory_result = d3i_load_memory(file.data(), file.size(), nullptr, &from_memory);
      EXPECT_EQ(file_result, memory_result);
      EXPECT_EQ(from_file.size, from_memory.size);
      EXPECT_TRUE(from_file.size == from_memory.size &&
                  (from_file.size == 0 || std::memcmp(from_file.data, from_memory.data, from_file.size) == 0));
      d3i_free(&from_file);
      d3i_free(&from_memory);
      std::remove(path.c_str());
    }
  }
}
