// Running a built tool as its users do: a shell command in the folder the tools are built into,
// with its exit status, standard output and standard error kept.
#pragma once
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

struct ToolRun {
  int status;  // the exit status, -1 when the program did not exit (a signal)
  std::string out, err;
};

inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs command (a shell command line) from TEST_BIN_DIR, its output kept in files in scratch.
inline ToolRun run_tool(const std::string& command, const std::filesystem::path& scratch) {
  const std::string out = (scratch / "stdout").string(), err = (scratch / "stderr").string();
  const std::string line = "cd '" + std::string(TEST_BIN_DIR) + "' && SDL_VIDEODRIVER=offscreen " + command +
                           " > '" + out + "' 2> '" + err + "'";
  const int status = std::system(line.c_str());
  return ToolRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
}

// A test that runs imgconv in a folder of its own, named for the test and removed after it.
class ImgconvFolderTest : public ::testing::Test {
 protected:
  explicit ImgconvFolderTest(const char* prefix) : prefix_(prefix) {}
  void SetUp() override {
    dir_ = std::filesystem::path(testing::TempDir()) /
           (prefix_ + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // imgconv with these arguments, run in the test's folder.
  ToolRun imgconv(const std::string& args) const {
    return run_tool("cd '" + dir_.string() + "' && '" + std::string(TEST_BIN_DIR) + "/imgconv' " + args, dir_);
  }

  std::filesystem::path dir_;

 private:
  std::string prefix_;
};
