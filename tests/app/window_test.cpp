// The demo's window on a virtual X display (Xvfb): a borderless window titled "OpenGL" over
// exactly (0, 0)-(1024, 768), frames presented, a drag released outside the window ending there,
// and Escape ending the program with status 0. The checks run from outside the program, in
// window_check.sh.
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

// The findings of one run of window_check.sh, its drag released outside the window among them.
std::map<std::string, std::string> run_window_check() {
  const std::string command = std::string("WINDOW_CHECK_DRAG=1 " TEST_SOURCE_DIR "/../stages/xvfb_run.sh ") +
                              TEST_SOURCE_DIR + "/../stages/window_check.sh " + TEST_BIN_DIR + " 2>&1";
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

// The demo runs once for every test here.
const std::map<std::string, std::string>& window_check_findings() {
  static const std::map<std::string, std::string> found = run_window_check();
  return found;
}

bool have_window_tools() {
  for (const char* tool : {"Xvfb", "xwininfo", "xprop", "xdotool", "import", "python3"})
    if (!have(tool)) return false;
  return true;
}

TEST(DemoWindow, BorderlessFullScreenWindowPresentsFramesAndEscapeEndsIt) {
  if (!have_window_tools()) GTEST_SKIP() << "the window test needs a virtual X display and its tools";

  auto found = window_check_findings();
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
  auto found = window_check_findings();
  ASSERT_EQ(found["window"], "1") << "no window titled OpenGL appeared; " << found["error"];
  EXPECT_EQ(found["drag_moved"], "500,300");
  EXPECT_EQ(found["drag_released"], "0,0");
  EXPECT_EQ(found["drag_after"], found["drag_released"]);
}

}  // namespace
