// The demo's command line: window or fullscreen, the size of both, the swap interval, the frame
// time beside the frame-rate counter. Without options the demo starts exactly as it always has:
// fullscreen at 1024 x 768, the driver's own swap interval, the counter alone.
#pragma once

#include <cstdint>
#include <string>

struct DemoOptions {
  bool windowed = false;       // start in a window (with mouse look), the display mode untouched
  int32_t width = 1024;        // the window and the display mode looked for
  int32_t height = 768;
  int swapInterval = -1;       // 0 or 1 from --vsync; -1 leaves the driver's setting
  bool showFrameTime = false;  // milliseconds per frame beside the frame-rate digits
};

// What MainFrame is built with; tools/demo.cpp fills it from the command line.
extern DemoOptions demo_options;

enum DemoOptionsAction : int {
  DEMO_OPTIONS_RUN = 0,   // start the demo
  DEMO_OPTIONS_DONE = 1,  // --help or --version: *text goes to standard output, status 0
  DEMO_OPTIONS_BAD = 2,   // *text says what is wrong; status 2, no window
};

// Reads argv[1..argc-1] into *options ("--size 800x600" and "--size=800x600" alike). version is
// what --version prints after the program's name.
int parse_demo_options(int argc, char** argv, const char* version, DemoOptions* options, std::string* text);
