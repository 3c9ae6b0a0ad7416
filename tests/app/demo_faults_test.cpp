// The demo and capture as programs, against faults from outside (run by
// tests/stages/demo_faults_check.sh on private Xvfb servers): SIGINT and SIGTERM end them within
// 2 s with the shell's status and leave only whole frames; a display server dying under the demo
// ends it within 5 s with a message and status 1, every time; the message boxes show on X servers
// with no core fonts beyond the built-in ones and with no GLX at all, and SIGINT takes one down.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

namespace {

bool have(const char* tool) {
  const std::string command = std::string("command -v ") + tool + " > /dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Each line of findings, by its first word: the rest as name-value pairs; "raw" holds the whole
// output under "text", to show when a check fails.
using Findings = std::map<std::string, std::map<std::string, std::string>>;

Findings run_check(const std::string& args) {
  const std::string command = TEST_SOURCE_DIR "/../stages/demo_faults_check.sh " + args + " 2> /dev/null";
  Findings found;
  found["raw"]["text"] = "";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return found;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    found["raw"]["text"] += line;
    std::istringstream in(line);
    std::string key, name, value;
    in >> key;
    if (key == "log") continue;
    if (key == "round") {
      in >> name;
      key += " " + name;
    }
    while (in >> name >> value) found[key][name] = value;
  }
  pclose(pipe);
  return found;
}

class DemoFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xwininfo", "xdotool"})
      if (!have(tool)) GTEST_SKIP() << tool << " is not installed; these checks need a virtual X display";
  }
};

TEST_F(DemoFaults, SignalsEndDemoAndCaptureWithinTwoSecondsLeavingWholeFrames) {
  const struct {
    const char* run;
    const char* status;
  } cases[] = {{"demo_INT", "130"}, {"demo_TERM", "143"}, {"capture_INT", "130"}, {"capture_TERM", "143"}};
  // The frame under way is finished first, which on a machine loaded far beyond its cores can
  // take seconds: a slow run gets one more try, a program that goes on regardless fails both.
  Findings found = run_check("signals " TEST_BIN_DIR);
  for (const auto& c : cases) {
    const auto f = found.find(c.run);
    if (f != found.end() && f->second.count("seconds") && std::atof(f->second.at("seconds").c_str()) >= 2.0) {
      found = run_check("signals " TEST_BIN_DIR);
      break;
    }
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.run);
    SCOPED_TRACE(found["raw"]["text"]);
    ASSERT_TRUE(found.count(c.run)) << "no finding";
    const auto& f = found.at(c.run);
    EXPECT_EQ(f.at("status"), c.status);
    EXPECT_LT(std::atof(f.at("seconds").c_str()), 2.0);
    if (f.count("files")) {
      EXPECT_GE(std::atoi(f.at("files").c_str()), 3);
      EXPECT_EQ(f.at("partial"), "0") << "a frame file was left cut short";
    }
  }
}

TEST_F(DemoFaults, ALostDisplayEndsTheDemoEveryTime) {
  const Findings found = run_check("lost-display " TEST_BIN_DIR " 10");
  for (int k = 1; k <= 10; ++k) {
    const std::string round = "round " + std::to_string(k);
    SCOPED_TRACE(round);
    SCOPED_TRACE(found.at("raw").at("text"));
    ASSERT_TRUE(found.count(round)) << "no finding";
    const auto& f = found.at(round);
    EXPECT_EQ(f.at("status"), "1");
    EXPECT_LT(std::atof(f.at("seconds").c_str()), 5.0);
    EXPECT_EQ(f.at("message"), "1") << "the demo ended without saying why";
  }
}

TEST_F(DemoFaults, MessageBoxesShowWithBuiltInFontsOnlyAndWithoutGLX) {
  const Findings found = run_check("boxes " TEST_BIN_DIR);
  for (const char* box : {"missing_extension", "missing_extension_builtin_fonts", "no_glx"}) {
    SCOPED_TRACE(box);
    SCOPED_TRACE(found.at("raw").at("text"));
    ASSERT_TRUE(found.count(box)) << "no finding";
    const auto& f = found.at(box);
    EXPECT_EQ(f.at("title"), "1") << "no window with the box's caption appeared";
    EXPECT_EQ(f.at("status"), "1");
    EXPECT_EQ(f.at("text"), "1");
  }
  ASSERT_TRUE(found.count("interrupted_box"));
  EXPECT_EQ(found.at("interrupted_box").at("title"), "1");
  EXPECT_EQ(found.at("interrupted_box").at("status"), "130") << "SIGINT did not take the box down";
}

}  // namespace
