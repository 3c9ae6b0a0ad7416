// The demo program: the command line, then the one application object, which the framework's
// entry point runs. A bad option ends it with a message and status 2 before any window exists.
#include <cstdio>
#include <string>

#include "app/demo_app.h"
#include "app/demo_options.h"
#include "platform/platform.h"

#ifndef DEMO_VERSION
#define DEMO_VERSION "unknown"
#endif

DemoApp theApp;

int main(int argc, char** argv) {
  std::string text;
  switch (parse_demo_options(argc, argv, DEMO_VERSION, &demo_options, &text)) {
    case DEMO_OPTIONS_DONE:
      std::fputs(text.c_str(), stdout);
      return 0;
    case DEMO_OPTIONS_BAD:
      std::fputs(text.c_str(), stderr);
      return 2;
    default:
      return platform_main(argc, argv);
  }
}
