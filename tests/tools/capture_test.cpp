// The capture tool as a program: every bad option is refused before anything runs, with a
// message naming the option and what it accepts; good runs write the frames asked for, and the
// pass profiles report every pass without changing the picture.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct ToolRun {
  int status;
  std::string out, err;
};

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/capture_test_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    work = dir;
    fs::create_directory(work / "out");
    fs::create_directory(work / "a_folder");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(work, ec);
  }

  // Runs capture from the folder the demo runs from, so it finds ../Textures.
  ToolRun capture(const std::string& args) {
    const std::string command = "cd '" + std::string(TEST_BIN_DIR) + "' && SDL_VIDEODRIVER=offscreen ./capture " +
                                args + " > '" + (work / "stdout").string() + "' 2> '" +
                                (work / "stderr").string() + "'";
    const int status = std::system(command.c_str());
    return ToolRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(work / "stdout"), slurp(work / "stderr")};
  }

  std::string path(const char* name) const { return (work / name).string(); }

  void write(const char* name, const std::string& text) { std::ofstream(work / name) << text; }

  fs::path work;
};

struct BadCase {
  const char* args;
  // Each must appear in the message: the option and the values it accepts.
  std::vector<const char*> says;
};

TEST_F(Capture, EveryBadOptionIsRefusedWithItsRangeAndNothingRuns) {
  write("frame_zero.txt", "0 keydown 37\n");
  write("frame_negative.txt", "-3 keyup 37\n");
  write("big_key.txt", "5 keydown 256\n");
  write("far_mouse.txt", "5 mousemove 40000 3\n");
  write("unknown.txt", "# a comment\n\n5 keypress 37\n");
  write("trailing.txt", "5 keyup 37 38\n");
  write("short.txt", "5 mousemove 3\n");
  write("huge_frame.txt", "99999999999999999999 keydown 37\n");
  // Each case's own --out comes later and wins.
  const std::string out = "--out " + path("out") + " ";
  const BadCase cases[] = {
      {"--frames 99999999999999999999", {"--frames", "from 0 to 1000000000"}},
      {"--frames 1000000000000 --shots none", {"--frames", "from 0 to 1000000000"}},
      {"--frames -1", {"--frames", "from 0 to"}},
      {"--frames 3x", {"--frames", "from 0 to"}},
      {"--frames ''", {"--frames", "from 0 to"}},
      {"--frames", {"--frames needs a value"}},
      {"--dt inf", {"--dt", "milliseconds from 0 to 3600000"}},
      {"--dt nan", {"--dt", "from 0 to 3600000"}},
      {"--dt 1e300", {"--dt", "from 0 to 3600000"}},
      {"--dt -1", {"--dt", "from 0 to 3600000"}},
      {"--dt 10ms", {"--dt", "from 0 to 3600000"}},
      {"--dt ' 10'", {"--dt", "from 0 to 3600000"}},
      {"--shots 0", {"--shots", "from 1 to 1"}},
      {"--frames 3 --shots 4", {"--shots", "from 1 to 3"}},
      {"--shots 4 --frames 3", {"--shots", "from 1 to 3"}},
      {"--frames 3 --shots 1,,2", {"--shots", "\"\"", "from 1 to 3"}},
      {"--frames 3 --shots 1,", {"--shots", "from 1 to 3"}},
      {"--frames 3 --shots all", {"--shots", "\"all\"", "none"}},
      {"--frames 0 --shots 1", {"--shots", "--frames 0"}},
      {"--dump-textures /no/such/folder", {"--dump-textures", "/no/such/folder", "not an existing folder"}},
      {"--out /no/such/folder", {"--out", "not an existing folder"}},
      {"--shots none --out /no/such/folder", {"--out", "not an existing folder"}},
      {"--rss-every -5", {"--rss-every", "from 0 to"}},
      {"--hide-extension ''", {"--hide-extension", "one word"}},
      {"--profile --profile-finish", {"--profile", "--profile-finish"}},
      {"--fast", {"unknown option --fast"}},
  };
  std::vector<std::string> all;
  for (const BadCase& c : cases) all.push_back(out + c.args);
  std::vector<std::vector<const char*>> says;
  for (const BadCase& c : cases) says.push_back(c.says);
  // Input files: a folder, a missing file, and lines that cannot be events.
  const BadCase inputs[] = {
      {"a_folder", {"--input", "not a readable file"}},
      {"missing.txt", {"--input", "not a readable file"}},
      {"frame_zero.txt", {"--input", ":1:", "from 1 to 1000000000"}},
      {"huge_frame.txt", {"--input", ":1:", "from 1 to 1000000000"}},
      {"frame_negative.txt", {"--input", ":1:", "\"-3\"", "from 1 to 1000000000"}},
      {"big_key.txt", {"--input", ":1:", "key code", "from 0 to 255"}},
      {"far_mouse.txt", {"--input", "coordinate", "from -32768 to 32767"}},
      {"unknown.txt", {"--input", ":3:", "unknown event \"keypress\""}},
      {"trailing.txt", {"--input", "unexpected \"38\""}},
      {"short.txt", {"--input", "missing arguments"}},
  };
  for (const BadCase& c : inputs) {
    all.push_back(out + "--input '" + path(c.args) + "'");
    says.push_back(c.says);
  }

  for (size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(all[i]);
    const ToolRun run = capture(all[i]);
    EXPECT_EQ(run.status, 2);
    for (const char* text : says[i]) EXPECT_NE(run.err.find(text), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("usage: capture"), std::string::npos);
    // Nothing ran: no report, no frame written.
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(fs::is_empty(work / "out"));
  }
}

TEST_F(Capture, GoodOptionsRunAndWriteTheFramesAskedFor) {
  write("input.txt", "# walk left for a frame\n2 keydown 37\n3 keyup 37\n2 mousemove -5 7\n");
  const ToolRun run = capture("--frames 3 --dt 0.5 --shots 1,3 --input '" + path("input.txt") + "' --out " + path("out"));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::exists(work / "out" / "frame_0001.png"));
  EXPECT_FALSE(fs::exists(work / "out" / "frame_0002.png"));
  EXPECT_TRUE(fs::exists(work / "out" / "frame_0003.png"));
  EXPECT_NE(run.out.find("frames: 3\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("95th percentile frame: "), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("per pass"), std::string::npos) << "no profile unless asked for";

  // The textures as GL holds them; a folder that takes no files fails the run.
  fs::create_directory(work / "textures");
  const ToolRun dump = capture("--shots none --dump-textures " + path("textures"));
  EXPECT_EQ(dump.status, 0) << dump.err;
  for (const char* name : {"texture_00.rgb", "texture_00.json", "texture_01_level_0.png"})
    EXPECT_TRUE(fs::exists(work / "textures" / name)) << name;
  const ToolRun refused = capture("--shots none --dump-textures /proc/self");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("cannot write /proc/self/texture_00.rgb"), std::string::npos) << refused.err;

  // Frames 0 runs nothing and reports nothing but empty figures.
  const ToolRun none = capture("--frames 0");
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_NE(none.out.find("frames: 0\n"), std::string::npos);
}

TEST_F(Capture, BothProfilesNameEveryPassAndLeaveThePictureAlone) {
  fs::create_directory(work / "plain");
  ASSERT_EQ(capture("--frames 6 --shots 6 --out " + path("plain")).status, 0);
  const std::string plain = slurp(work / "plain" / "frame_0006.png");
  ASSERT_FALSE(plain.empty());
  for (const char* option : {"--profile", "--profile-finish"}) {
    SCOPED_TRACE(option);
    fs::remove_all(work / "out");
    fs::create_directory(work / "out");
    const ToolRun run = capture(std::string(option) + " --frames 6 --shots 6 --out " + path("out"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(slurp(work / "out" / "frame_0006.png"), plain) << "the profile changed the picture";
    // Frames 2 to 6: all but the one that compiles the driver's shaders.
    EXPECT_NE(run.out.find("frames 2 to 6 (5 frames)"), std::string::npos) << run.out;
    for (const char* pass : {"clear", "depth", "shadow volumes, light 0", "lighting, light 0",
                             "shadow volumes, light 1", "lighting, light 1", "decal", "coronas", "text",
                             "all passes"})
      EXPECT_NE(run.out.find("\n  " + std::string(pass) + " "), std::string::npos) << pass << "\n" << run.out;
  }
}

}  // namespace
