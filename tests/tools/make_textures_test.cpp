// make_textures as a program: options it does not know are refused before anything is written,
// --help and --version print and write nothing, and a run names every file it wrote.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tool_run.h"

namespace fs = std::filesystem;

namespace {

// Runs the built make_textures program through a shell and judges it by exit status, captured
// stdout and stderr, and what it leaves on disk. Each test gets a fresh scratch folder, with `cwd`
// inside it as the program's working directory. The scratch folder itself goes to run_tool, so
// files placed directly in it do not upset the checks that `cwd` is empty.
class MakeTexturesRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the six X's in place.
    char dir[] = "/tmp/make_textures_test_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    work = dir;
    fs::create_directory(work / "cwd");
  }
  void TearDown() override {
    // With an error code remove_all does not throw, so a failed cleanup does not fail the test.
    std::error_code ec;
    fs::remove_all(work, ec);
  }
  // Runs from a folder of its own, so that anything written by mistake shows there.
  ToolRun make_textures(const std::string& args) {
    // `args` is left unquoted so that the shell splits it: "one two" arrives as two arguments.
    return run_tool("cd '" + (work / "cwd").string() + "' && '" + TEST_BIN_DIR + "/make_textures' " + args, work);
  }
  fs::path work;
};

TEST_F(MakeTexturesRun, UnknownOptionsAndSecondFoldersAreRefusedAndNothingIsWritten) {
  // "out --bogus" puts a valid folder first, so a program that made folders while still reading
  // its options would be caught.
  struct Case {
    const char* args;
    const char* says;
  } cases[] = {
      {"--bogus", "unknown option --bogus"},
      {"-x", "unknown option -x"},
      {"--version=2", "unknown option --version=2"},
      {"out --bogus", "unknown option --bogus"},
      {"one two", "one folder only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const ToolRun run = make_textures(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("usage: make_textures"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(fs::is_empty(work / "cwd"));
  }
}

TEST_F(MakeTexturesRun, HelpAndVersionPrintAndWriteNothing) {
  const ToolRun help = make_textures("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  for (const char* text : {"usage: make_textures", "--help ", "--version ", "Fieldstone.dds", "Corona2.png"})
    EXPECT_NE(help.out.find(text), std::string::npos) << text << "\n" << help.out;
  const ToolRun version = make_textures("--version");
  EXPECT_EQ(version.status, 0);
  // rfind from position 0 can match only at the very start, which makes this a prefix check.
  EXPECT_EQ(version.out.rfind("make_textures ", 0), 0u) << version.out;
  EXPECT_TRUE(fs::is_empty(work / "cwd"));
}

TEST_F(MakeTexturesRun, ARunNamesEveryFileItWrote) {
  // After "--", a folder may start with a dash.
  const ToolRun run = make_textures("-- -textures");
  // Stops here on failure, since iterating over a folder that was never made would throw.
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> named;
  // For "wrote -textures/Font.png\n" at 0 the newline is at 24, so substr(6, 18) gives
  // "-textures/Font.png"; the step of 6 then moves past "wrote ".
  for (size_t at = 0; (at = run.out.find("wrote ", at)) != std::string::npos; at += 6)
    named.push_back(run.out.substr(at + 6, run.out.find('\n', at) - at - 6));
  const std::vector<std::string> expected = {"-textures/Fieldstone.dds", "-textures/FieldstoneBump.png",
                                             "-textures/wood.dds",       "-textures/WoodBump.png",
                                             "-textures/Font.png",       "-textures/Corona2.png"};
  // Comparing whole vectors also fixes the order and rejects a name printed twice.
  EXPECT_EQ(named, expected) << run.out;
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(work / "cwd" / "-textures")) {
    EXPECT_GT(fs::file_size(entry.path()), 0u) << entry.path();
    ++files;
  }
  EXPECT_EQ(files, expected.size()) << "a file written that was not named, or a temporary left";
}

}  // namespace
