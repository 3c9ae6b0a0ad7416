// The demo's window on a virtual X display (Xvfb): a borderless window titled "OpenGL" over
// exactly (0, 0)-(1024, 768), frames presented, a drag released outside the window ending there,
// and Escape ending the program with status 0; started windowed at another size, the same window
// at that size and the display left alone.
// The checks run from outside the program, in window_check.sh.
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

// environment: assignments put before the check; demo: the command run in the bin folder.
std::map<std::string, std::string> run_window_check(const std::string& environment = "",
                                                    const std::string& demo = "") {
  const std::string command = environment + " " + TEST_SOURCE_DIR "/../stages/xvfb_run.sh " + TEST_SOURCE_DIR +
                              "/../stages/window_check.sh " + TEST_BIN_DIR + " " + demo + " 2>&1";
  std::map<std::string, std::string> found;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return found;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    std::istringstream in(line);
    std::string name, value;
    in >> name;
    std::getline(in, value);
    if (!value.empty() && value[0] == ' ') value.erase(0, 1);
    found[name] = value;
  }
  pclose(pipe);
  return found;
}

// The run started fullscreen, once for the tests that look at it: its drag released outside the
// window comes after the other findings.
const std::map<std::string, std::string>& fullscreen_findings() {
  static const std::map<std::string, std::string> found = run_window_check("WINDOW_CHECK_DRAG=1");
  return found;
}

bool have_window_tools() {
  for (const char* tool : {"Xvfb", "xwininfo", "xprop", "xdotool", "import", "python3"})
    if (!have(tool)) return false;
  return true;
}

TEST(DemoWindow, BorderlessFullScreenWindowPresentsFramesAndEscapeEndsIt) {
  if (!have_window_tools()) GTEST_SKIP() << "the window test needs a virtual X display and its tools";

  auto found = fullscreen_findings();
  ASSERT_EQ(found["window"], "1") << "no window titled OpenGL appeared; " << found["error"];
  EXPECT_EQ(found["title"], "OpenGL");
  EXPECT_EQ(found["left"], "0");
  EXPECT_EQ(found["top"], "0");
  EXPECT_EQ(found["width"], "1024");
  EXPECT_EQ(found["height"], "768");
  EXPECT_EQ(found["border"], "0");
  EXPECT_EQ(found["mapped"], "IsViewable");
  EXPECT_GT(std::atoi(found["lit_pixels"].c_str()), 1000) << "the window shows no frame";
  EXPECT_EQ(found["changed"], "1") << "frames stopped arriving";
  EXPECT_EQ(found["exit"], "0");
}

// A drag released outside the window: the window follows the pointer while the button is held
// and stays where the release left it, whatever the pointer does afterwards.
TEST(DemoWindow, ADragReleasedOutsideTheWindowEndsThere) {
  if (!have_window_tools()) GTEST_SKIP() << "the window test needs a virtual X display and its tools";

  auto found = fullscreen_findings();
  ASSERT_EQ(found["window"], "1") << "no window titled OpenGL appeared; " << found["error"];
  EXPECT_EQ(found["drag_moved"], "500,300");
  EXPECT_EQ(found["drag_released"], "0,0");
  EXPECT_EQ(found["drag_after"], found["drag_released"]);
}

// Started in a window of its own size: the display mode is left alone, and Escape, which first
// frees the cursor of a window in mouse look, closes at the second press.
TEST(DemoWindow, AWindowedStartOfTheSizeAskedForLeavesTheDisplayModeAlone) {
  if (!have_window_tools()) GTEST_SKIP() << "the window test needs a virtual X display and its tools";

  auto found = run_window_check("WINDOW_CHECK_ESCAPES=2 WINDOW_CHECK_WIDTH=640 WINDOW_CHECK_HEIGHT=480",
                                "./demo --windowed --size 640x480 --vsync off --frame-time");
  ASSERT_EQ(found["window"], "1") << "no window titled OpenGL appeared; " << found["error"];
  EXPECT_EQ(found["width"], "640");
  EXPECT_EQ(found["height"], "480");
  EXPECT_EQ(found["mapped"], "IsViewable");
  EXPECT_GT(std::atoi(found["lit_pixels"].c_str()), 1000) << "the window shows no frame";
  EXPECT_EQ(found["changed"], "1") << "frames stopped arriving";
  EXPECT_EQ(found["mode_during"], found["mode_before"]);
  EXPECT_EQ(found["exit"], "0");
}

}  // namespace
