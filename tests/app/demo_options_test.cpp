// The demo's command line: what each option sets, what is refused, and the built program run as
// a user runs it (its output, its exit status, no window for a bad option).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/demo_options.h"

namespace {

int parse(std::vector<std::string> args, DemoOptions* options, std::string* text) {
  std::vector<char*> argv = {const_cast<char*>("demo")};
  for (std::string& a : args) argv.push_back(&a[0]);
  return parse_demo_options(int(argv.size()), argv.data(), "9.8.7", options, text);
}

struct ProgramRun {
  int status = -1;
  std::string out, err;
};

// The built demo with these arguments, on the headless backend so that a demo that wrongly
// started would draw nowhere; the timeout ends one that never stops.
ProgramRun run_demo(const std::string& args) {
  const std::string err = testing::TempDir() + "demo_stderr.txt";
  const std::string command = "DEMO_PLATFORM=headless timeout 20 " + std::string(TEST_BIN_DIR) + "/demo " + args +
                              " 2>" + err;
  ProgramRun run;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return run;
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) run.out.append(buf, n);
  const int status = pclose(p);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(err);
  std::stringstream s;
  s << in.rdbuf();
  run.err = s.str();
  std::remove(err.c_str());
  return run;
}

}  // namespace

TEST(DemoOptions, WithoutOptionsTheDemoStartsAsItAlwaysHas) {
  DemoOptions o;
  o.windowed = true;  // overwritten by the defaults
  std::string text;
  ASSERT_EQ(parse({}, &o, &text), DEMO_OPTIONS_RUN);
  EXPECT_FALSE(o.windowed);
  EXPECT_EQ(o.width, 1024);
  EXPECT_EQ(o.height, 768);
  EXPECT_EQ(o.swapInterval, -1);
  EXPECT_FALSE(o.showFrameTime);
}

TEST(DemoOptions, EachOptionSetsItsValueInEitherSpelling) {
  struct Case {
    std::vector<std::string> args;
    bool windowed;
    int32_t width, height;
    int swapInterval;
    bool frameTime;
  };
  const Case cases[] = {
      {{"--windowed"}, true, 1024, 768, -1, false},
      {{"--windowed", "--fullscreen"}, false, 1024, 768, -1, false},
      {{"--size", "800x600"}, false, 800, 600, -1, false},
      {{"--size=1x16384"}, false, 1, 16384, -1, false},
      {{"--size", "640X480"}, false, 640, 480, -1, false},
      {{"--vsync", "on"}, false, 1024, 768, 1, false},
      {{"--vsync=off"}, false, 1024, 768, 0, false},
      {{"--frame-time", "--windowed", "--size", "320x200", "--vsync", "on"}, true, 320, 200, 1, true},
  };
  for (const Case& c : cases) {
    DemoOptions o;
    std::string text;
    ASSERT_EQ(parse(c.args, &o, &text), DEMO_OPTIONS_RUN) << c.args[0] << ": " << text;
    EXPECT_EQ(o.windowed, c.windowed) << c.args[0];
    EXPECT_EQ(o.width, c.width) << c.args[0];
    EXPECT_EQ(o.height, c.height) << c.args[0];
    EXPECT_EQ(o.swapInterval, c.swapInterval) << c.args[0];
    EXPECT_EQ(o.showFrameTime, c.frameTime) << c.args[0];
  }
}

TEST(DemoOptions, ABadCommandLineIsRefusedWithWhatIsWrongAndChangesNothing) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"-w"}, "unknown option -w"},
      {{"windowed"}, "unknown option windowed"},
      {{"--size"}, "--size needs a value"},
      {{"--size", "800"}, "\"800\" is not WIDTHxHEIGHT"},
      {{"--size", "0x600"}, "\"0x600\""},
      {{"--size", "800x16385"}, "\"800x16385\""},
      {{"--size", "-800x600"}, "\"-800x600\""},
      {{"--size", "800x600x2"}, "\"800x600x2\""},
      {{"--size", "800x"}, "\"800x\""},
      {{"--vsync", "maybe"}, "\"maybe\" is neither on nor off"},
      {{"--vsync"}, "--vsync needs a value"},
      {{"--windowed=yes"}, "--windowed takes no value"},
      {{"--windowed", "--bogus"}, "unknown option --bogus"},
  };
  for (const Case& c : cases) {
    DemoOptions o;
    o.width = 1;
    std::string text;
    EXPECT_EQ(parse(c.args, &o, &text), DEMO_OPTIONS_BAD) << c.args[0];
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    EXPECT_EQ(o.width, 1) << "a refused command line changed the options";
  }
}

TEST(DemoProgram, HelpAndVersionGoToStandardOutputWithStatusZero) {
  const ProgramRun help = run_demo("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: demo", 0), 0u) << help.out;
  for (const char* option : {"--windowed", "--fullscreen", "--size WxH", "--vsync on|off", "--frame-time", "--version", "F12"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(run_demo("-h").out, help.out);

  const ProgramRun version = run_demo("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("demo ", 0), 0u) << version.out;
  EXPECT_EQ(version.out.back(), '\n');
  EXPECT_EQ(version.err, "");
}

// No window, no frame: the demo ends at once with status 2 and says why on stderr.
TEST(DemoProgram, AnUnknownOrBadOptionEndsWithStatusTwoBeforeAnyWindow) {
  for (const char* args : {"--bogus", "--size 12", "--vsync sometimes", "--windowed extra"}) {
    const ProgramRun r = run_demo(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_EQ(r.out, "") << args;
    EXPECT_EQ(r.err.rfind("demo: ", 0), 0u) << args << ": " << r.err;
  }
}
