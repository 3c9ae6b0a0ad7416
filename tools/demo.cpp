// The demo program: the command line, then the one application object, which the framework's
// entry point runs. A bad option, or a fullscreen size the display has no mode of, ends it with
// a message and status 2 before any window exists. Its texts reach the user as
// platform_tell_user takes them there: a windowed Windows program may have no console.
#include <cstdio>
#include <string>

#include "app/demo_app.h"
#include "app/demo_options.h"
#include "app/display_mode.h"
#include "core/utf8_paths.h"
#include "platform/platform.h"

#ifndef DEMO_VERSION
#define DEMO_VERSION "unknown"
#endif

DemoApp theApp;

namespace {
// The depth and rate the main frame asks the display for (MainFrame::modeBits, modeFrequency).
constexpr int32_t kModeBits = 32;
constexpr int32_t kModeFrequency = 85;
}  // namespace

int main(int argc, char** argv) {
  utf8_arguments(&argc, &argv);
  std::string text;
  switch (parse_demo_options(argc, argv, DEMO_VERSION, &demo_options, &text)) {
    case DEMO_OPTIONS_DONE:
      platform_tell_user(0, text.c_str(), "demo", false);
      return 0;
    case DEMO_OPTIONS_BAD:
      platform_tell_user(0, text.c_str(), "demo", true);
      return 2;
    default:
      break;
  }
  if (!demo_options.windowed) {
    const std::string refusal =
        display_mode_refusal(demo_options.width, demo_options.height, kModeBits, kModeFrequency);
    if (!refusal.empty()) {
      platform_tell_user(0, refusal.c_str(), "demo", true);
      return 2;
    }
  }
  return platform_main(argc, argv);
}
