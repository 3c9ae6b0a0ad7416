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
