// Reading a file's bytes for the readers: Windows-style paths, missing names, and streams for
// reading opened on regular files only (writing still creates files).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "image/file_bytes.h"
#include "image/image.h"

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
