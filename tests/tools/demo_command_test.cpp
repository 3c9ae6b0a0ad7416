// The demo program's own answers before any window: texts on the stream they belong to, and a
// fullscreen size the display has no mode of refused with the modes listed (the headless
// backend's display has the one mode 1024 x 768).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tools/tool_run.h"

namespace {

namespace fs = std::filesystem;

TEST(DemoCommand, AnswersBeforeAnyWindow) {
  const fs::path scratch = fs::temp_directory_path() / ("demo_command_" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  struct Case {
    const char* arguments;
    int status;
    const char* out;  // a part of stdout, or "" for none at all
    const char* err;  // a part of stderr, or "" for none at all
  };
  for (const Case& c : {Case{"--help", 0, "usage: demo", ""},
                        Case{"--size 1000x700", 2, "", "demo: the display has no mode of 1000 x 700"},
                        Case{"--fullscreen --size 640x480", 2, "", "its modes are 1024x768\n"},
                        Case{"--size 1024", 2, "", "\"1024\" is not WIDTHxHEIGHT"}}) {
    SCOPED_TRACE(c.arguments);
    const ToolRun run = run_tool(std::string("DEMO_PLATFORM=headless ./demo ") + c.arguments, scratch);
    EXPECT_EQ(run.status, c.status);
    if (*c.out) EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    else EXPECT_EQ(run.out, "");
    if (*c.err) EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    else EXPECT_EQ(run.err, "");
  }
  fs::remove_all(scratch);
}

}  // namespace
