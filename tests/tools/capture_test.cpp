// The capture tool as a program: every bad option is refused before anything runs, with a
// message naming the option and what it accepts; good runs write the frames asked for, and the
// pass profiles report every pass without changing the picture; keys go by name as by code; the
// report file says what the terminal said; a write that fails leaves no partial file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tool_run.h"

namespace fs = std::filesystem;

namespace {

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
  ToolRun capture(const std::string& args) { return run_tool("./capture " + args, work); }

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
  write("misspelt_key.txt", "5 keydown lefft\n");
  write("no_f13.txt", "5 keydown f13\n");
  write("no_f0.txt", "5 keydown f0\n");
  write("two_letters.txt", "5 keyup ab\n");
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
      {"--fast=1", {"unknown option --fast"}},
      {"--frames=", {"--frames", "\"\"", "from 0 to"}},
      {"--frames=3 --shots=4", {"--shots", "from 1 to 3"}},
      {"--profile=yes", {"--profile takes no value"}},
      {"--version=2", {"--version takes no value"}},
      {"--stats /no/such/folder/stats.json", {"--stats", "not a file name in an existing folder"}},
      {"--stats=/tmp", {"--stats", "not a file name in an existing folder"}},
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
      {"misspelt_key.txt", {"--input", ":1:", "\"lefft\"", "key name (left right up down"}},
      {"no_f13.txt", {"--input", "\"f13\"", "f1-f12"}},
      {"no_f0.txt", {"--input", "\"f0\"", "key name"}},
      {"two_letters.txt", {"--input", "\"ab\"", "a-z"}},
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
  EXPECT_EQ(run.err, "") << "no progress line unless stderr is a terminal";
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

TEST_F(Capture, HelpAndVersionPrintOnStandardOutputAndRunNothing) {
  const ToolRun help = capture("--help --out " + path("out"));
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  // A line for each option, saying what it does, and the key names scripts may use.
  for (const char* option : {"--frames N ", "--dt MS ", "--shots LIST|none ", "--out DIR ", "--input FILE ",
                             "--hide-extension NAME ", "--dump-textures DIR ", "--rss-every N ", "--profile ",
                             "--profile-finish ", "--stats FILE.json ", "--help ", "--version "}) {
    const size_t at = help.out.find("\n  " + std::string(option));
    ASSERT_NE(at, std::string::npos) << option << "\n" << help.out;
    const std::string line = help.out.substr(at + 1, help.out.find('\n', at + 1) - at - 1);
    EXPECT_GT(line.size(), std::string(option).size() + 20) << "no description: " << line;
  }
  EXPECT_NE(help.out.find("left right up down space enter escape shift ctrl alt"), std::string::npos);
  EXPECT_NE(help.out.find("a-z 0-9 f1-f12"), std::string::npos);
  EXPECT_NE(help.out.find("--frames=5"), std::string::npos);
  EXPECT_EQ(help.out.find("frames: "), std::string::npos) << "help ran the demo";

  const ToolRun version = capture("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.err, "");
  EXPECT_EQ(version.out.rfind("capture ", 0), 0u) << version.out;
  EXPECT_EQ(std::count(version.out.begin(), version.out.end(), '\n'), 1) << version.out;
  EXPECT_TRUE(fs::is_empty(work / "out"));
}

// The camera moved by names (any case, a digit key by its digit) lands where the same keys
// by code take it, and somewhere else than with no keys at all.
TEST_F(Capture, KeyNamesMoveTheCameraAsTheirCodesDo) {
  write("names.txt", "2 keydown Up\n2 keydown SHIFT\n2 keydown 1\n2 keydown space\n"
                     "9 keyup up\n9 keyup shift\n9 keyup 1\n9 keyup Space\n");
  write("codes.txt", "2 keydown 38\n2 keydown 16\n2 keydown 49\n2 keydown 32\n"
                     "9 keyup 38\n9 keyup 16\n9 keyup 49\n9 keyup 32\n");
  std::string frames[3];
  const char* scripts[3] = {"names.txt", "codes.txt", nullptr};
  for (int i = 0; i < 3; ++i) {
    fs::remove_all(work / "out");
    fs::create_directory(work / "out");
    const std::string input = scripts[i] ? " --input=" + path(scripts[i]) : "";
    const ToolRun run = capture("--frames=10 --dt=20 --shots=10 --out=" + path("out") + input);
    ASSERT_EQ(run.status, 0) << run.err;
    frames[i] = slurp(work / "out" / "frame_0010.png");
    ASSERT_FALSE(frames[i].empty());
  }
  EXPECT_TRUE(frames[0] == frames[1]) << "names and codes moved the camera differently";
  EXPECT_FALSE(frames[0] == frames[2]) << "the keys did nothing";
}

TEST_F(Capture, StatsFileHoldsTheFiguresPrinted) {
  write("old.json", "{\"stale\": true}\n");
  const ToolRun run = capture("--frames 4 --shots none --rss-every 2 --profile-finish --stats " + path("old.json"));
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string json = slurp(work / "old.json");
  EXPECT_EQ(json.find("stale"), std::string::npos) << "the old file was not replaced";
  // Each figure as the report printed it.
  const std::string out = "\n" + run.out;
  auto printed = [&](const std::string& before, const std::string& unit) {
    const size_t at = out.find("\n" + before);
    if (at == std::string::npos) return std::string("(not printed)");
    const size_t from = at + 1 + before.size();
    return out.substr(from, out.find(unit, from) - from);
  };
  const std::pair<const char*, std::string> figures[] = {
      {"\"frames\": ", "4"},
      {"\"wall_time_s\": ", printed("wall time: ", " s")},
      {"\"frames_per_second\": ", printed("frames per second: ", "\n")},
      {"\"median_frame_ms\": ", printed("median frame: ", " ms")},
      {"\"p95_frame_ms\": ", printed("95th percentile frame: ", " ms")},
      {"\"slowest_frame_ms\": ", printed("slowest frame: ", " ms")},
      {"\"frame\": 2, \"kib\": ", printed("frame 2: resident ", " KiB")},
      {"\"frame\": 4, \"kib\": ", printed("frame 4: resident ", " KiB")},
      {"\"first_frame\": 2, \"last_frame\": ", "4"},
  };
  for (const auto& f : figures) EXPECT_NE(json.find(f.first + f.second), std::string::npos) << f.first << f.second << "\n" << json;
  EXPECT_NE(json.find("\"pass\": \"lighting, light 1\""), std::string::npos) << json;
  if (std::system("python3 -c '' 2>/dev/null") == 0) {
    const std::string parse = "python3 -c 'import json,sys; json.load(open(sys.argv[1]))' '" + path("old.json") + "'";
    EXPECT_EQ(std::system(parse.c_str()), 0) << "not JSON:\n" << json;
  }

  const ToolRun refused = capture("--frames 1 --shots none --stats /proc/self/stats.json");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("cannot write /proc/self/stats.json"), std::string::npos) << refused.err;
}

// The progress line is for a person watching: on a terminal, not in a log.
TEST_F(Capture, ProgressLineOnlyWhenStderrIsATerminal) {
  if (std::system("command -v script > /dev/null") != 0) GTEST_SKIP() << "no script(1) to give capture a terminal";
  // A run of some seconds even on a fast driver, stdout to a file, stderr on the terminal that
  // script makes.
  const std::string inner = "./capture --frames 500 --shots none > " + path("report.txt");
  const ToolRun run = run_tool("script -qec \"" + inner + "\" /dev/null", work);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\rcapture: frame "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(" of 500, "), std::string::npos) << run.out;
  EXPECT_EQ(run.out.back(), '\r') << "the line was not cleared";
  EXPECT_NE(slurp(work / "report.txt").find("frames: 500\n"), std::string::npos);
}

// A disk that fills part-way through a file, as a file size limit makes it: the frame and the
// texture dumps that do not fit are not there at all, no temporary is left, and the run says
// what it could not write and ends with status 1.
TEST_F(Capture, AWriteThatFailsLeavesNoPartialFile) {
  fs::create_directory(work / "textures");
  // 40 KiB: more than the small mipmap levels, less than a frame or the light volume.
  const std::string limited = "bash -c \"trap '' XFSZ; ulimit -f 40; exec ./capture --frames 2 --shots 1,2 --out " +
                              path("out") + " --dump-textures " + path("textures") + "\"";
  const ToolRun run = run_tool(limited, work);
  EXPECT_EQ(run.status, 1) << run.err;
  for (const char* name : {"out/frame_0001.png", "out/frame_0002.png", "textures/texture_00.rgb",
                           "textures/texture_01_level_0.png"})
    EXPECT_NE(run.err.find("cannot write " + path(name)), std::string::npos) << name << "\n" << run.err;
  EXPECT_TRUE(fs::is_empty(work / "out"));
  EXPECT_FALSE(fs::exists(work / "textures" / "texture_00.json")) << "sizes of a raw file that is not there";
  size_t pngs = 0;
  for (const auto& entry : fs::directory_iterator(work / "textures")) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    // What is there is whole: a PNG ends with its IEND chunk.
    const std::string bytes = slurp(entry.path());
    ASSERT_GT(bytes.size(), 12u) << name;
    EXPECT_EQ(bytes.substr(bytes.size() - 8, 4), "IEND") << name;
    ++pngs;
  }
  EXPECT_GT(pngs, 0u) << "the small levels fit and should have been written";
}

}  // namespace
