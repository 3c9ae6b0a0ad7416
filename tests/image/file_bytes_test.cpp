// Reading a file's bytes for the readers: Windows-style paths, missing names, and streams for
// reading opened on regular files only (writing still creates files).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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
