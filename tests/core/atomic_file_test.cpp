// AtomicFile: a committed file replaces the old one whole; any failure (a write the disk refuses,
// a rename that cannot happen, no commit at all) leaves the old file as it was and no temporary.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/atomic_file.h"

namespace fs = std::filesystem;

namespace {

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("atomic_file_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                       "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    target = (dir / "picture.png").string();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static void write_plain(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir)) found.push_back(entry.path().filename().string());
    return found;
  }

  fs::path dir;
  std::string target;
};

TEST_F(AtomicFileTest, CommitReplacesTheOldFileAndLeavesNothingElse) {
  write_plain(target, std::string(100000, 'o'));
  {
    AtomicFile out(target);
    ASSERT_NE(out.file(), nullptr);
    EXPECT_GE(std::fputs("new", out.file()), 0);
    // Until the commit, readers still see the old file whole.
    EXPECT_EQ(read(target), std::string(100000, 'o'));
    EXPECT_EQ(names().size(), 2u);
    EXPECT_TRUE(out.commit());
    EXPECT_EQ(out.file(), nullptr);
    EXPECT_FALSE(out.commit()) << "a second commit has nothing to write";
  }
  EXPECT_EQ(read(target), "new");
  EXPECT_EQ(names(), std::vector<std::string>{"picture.png"});
}

TEST_F(AtomicFileTest, WithoutCommitNothingIsLeftAndTheOldFileStays) {
  write_plain(target, "old");
  {
    AtomicFile out(target);
    ASSERT_NE(out.file(), nullptr);
    std::fputs("half a picture", out.file());
  }
  EXPECT_EQ(read(target), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"picture.png"});
}

TEST_F(AtomicFileTest, NamesThatCannotBeWrittenGiveNoStream) {
  for (const fs::path& path : {dir / "no_such_folder" / "a.png", dir / ""}) {
    SCOPED_TRACE(path.string());
    AtomicFile out(path.string());
    EXPECT_EQ(out.file(), nullptr);
    EXPECT_FALSE(out.commit());
  }
  EXPECT_TRUE(names().empty());
#ifdef _WIN32
  // Windows names are UTF-16: bytes that are no UTF-8 (a code-page name) name no file, and say
  // so as any other unwritable name does instead of throwing.
  AtomicFile out(dir.u8string() + "\\caf\xe9.png");
  EXPECT_EQ(out.file(), nullptr);
  EXPECT_FALSE(out.commit());
  EXPECT_TRUE(names().empty());
#endif
}

TEST_F(AtomicFileTest, Utf8NamesAreKept) {
  const std::string name = "gr\xc3\xb6\xc3\x9f" "e_\xe7\x89\x87.png";  // "größe_片.png"
  AtomicFile out((dir / fs::u8path(name)).u8string());
  ASSERT_NE(out.file(), nullptr);
  std::fputs("x", out.file());
  ASSERT_TRUE(out.commit());
  EXPECT_EQ(read(dir / fs::u8path(name)), "x");
  EXPECT_EQ(names().size(), 1u);
}

TEST_F(AtomicFileTest, RenameOverAFolderFailsAndRemovesTheTemporary) {
  fs::create_directory(target);
  AtomicFile out(target);
  ASSERT_NE(out.file(), nullptr);
  std::fputs("x", out.file());
  EXPECT_FALSE(out.commit());
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(names(), std::vector<std::string>{"picture.png"});
}

#ifndef _WIN32
// The permissions an ordinary fopen gives, not a temporary file's private 0600.
TEST_F(AtomicFileTest, TheFileGetsTheUsualPermissions) {
  const mode_t old = ::umask(022);
  AtomicFile out(target);
  ::umask(old);
  ASSERT_NE(out.file(), nullptr);
  ASSERT_TRUE(out.commit());
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// A full disk, injected by putting /dev/full under the stream: at the first buffer the stream
// writes, or only when the commit flushes what the stream still holds.
TEST_F(AtomicFileTest, AWriteTheDiskRefusesFailsTheCommitAndLeavesTheOldFile) {
  struct Case {
    const char* name;
    size_t bytesBefore, bytesAfter;  // written before and after the disk fills
  };
  const Case cases[] = {
      {"refused at the commit's flush", 0, 10},
      {"refused in the middle of the stream", 1 << 20, 1 << 20},
      {"refused after the last write", 1 << 20, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_plain(target, "old");
    AtomicFile out(target);
    ASSERT_NE(out.file(), nullptr);
    const std::string before(c.bytesBefore, 'a'), after(c.bytesAfter, 'b');
    std::fwrite(before.data(), 1, before.size(), out.file());
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    ASSERT_GE(::dup2(full, ::fileno(out.file())), 0);
    ::close(full);
    std::fwrite(after.data(), 1, after.size(), out.file());
    if (c.bytesAfter == 0) std::fputc('c', out.file());
    EXPECT_FALSE(out.commit());
    EXPECT_TRUE(read(target) == "old") << "the old file was overwritten";
    EXPECT_EQ(names(), std::vector<std::string>{"picture.png"});
  }
}
#endif

}  // namespace
