#include "platform/file.h"
#include "platform/offscreen_gl.h"
#include "platform/platform.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

TEST(PlatformFile, WindowsStylePathOpens) {
  std::string path = ::testing::TempDir() + "/platform_file_test_" + std::to_string(getpid()) + ".bin";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite("abc", 1, 3, f);
  std::fclose(f);

  std::string windows = path;
  for (char& c : windows)
    if (c == '/') c = '\\';
  unsigned char* data = nullptr;
  size_t size = 0;
  ASSERT_TRUE(platform_read_file(windows.c_str(), &data, &size));
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(std::memcmp(data, "abc", 3), 0);
  std::free(data);
}

TEST(PlatformFile, MissingFileFails) {
  unsigned char* data = reinterpret_cast<unsigned char*>(1);
  size_t size = 7;
  EXPECT_FALSE(platform_read_file("no\\such\\file.bmp", &data, &size));
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0u);
}

TEST(PlatformFile, OnlyRegularFilesAreRead) {
  std::string dir = ::testing::TempDir() + "/platform_file_dir_" + std::to_string(getpid()) + ".bmp";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  unsigned char* data = reinterpret_cast<unsigned char*>(1);
  size_t size = 7;
  EXPECT_FALSE(platform_read_file(dir.c_str(), &data, &size));
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(platform_fopen(dir.c_str(), "rb"), nullptr);
  rmdir(dir.c_str());
  // Writing still creates files.
  std::string out = dir + ".out";
  FILE* f = platform_fopen(out.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  std::remove(out.c_str());
}

TEST(PlatformFile, RegularFileTestFollowsLinksAndRefusesTheRest) {
  const std::string base = ::testing::TempDir() + "/platform_file_kind_" + std::to_string(getpid());
  const std::string file = base + ".png", dir = base + "_dir", fifo = base + ".fifo", link = base + "_link.png";
  std::fclose(std::fopen(file.c_str(), "wb"));
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  EXPECT_TRUE(platform_is_regular_file(file.c_str()));
  EXPECT_TRUE(platform_is_regular_file(link.c_str()));
  EXPECT_FALSE(platform_is_regular_file(dir.c_str()));
  EXPECT_FALSE(platform_is_regular_file(fifo.c_str()));
  EXPECT_FALSE(platform_is_regular_file((base + ".missing").c_str()));
  for (const std::string& p : {link, fifo, file}) std::remove(p.c_str());
  rmdir(dir.c_str());
}

TEST(PlatformFile, ExecutableFolderIsTheOneThisProgramRunsFrom) {
  char real[4096];
  ASSERT_NE(realpath(TEST_BIN_DIR, real), nullptr);
  EXPECT_EQ(platform_executable_dir(), std::string(real));
}

TEST(OffscreenGL, GivesCompatibilityContextWithStencil) {
  OffscreenGL gl;
  ASSERT_TRUE(gl.create(32, 32));
  GLint stencil = 0, depth = 0;
  glGetIntegerv(GL_STENCIL_BITS, &stencil);
  glGetIntegerv(GL_DEPTH_BITS, &depth);
  EXPECT_EQ(stencil, 8);
  EXPECT_EQ(depth, 24);
  EXPECT_NE(platform_gl_proc_address("glActiveTextureARB"), nullptr);
}
