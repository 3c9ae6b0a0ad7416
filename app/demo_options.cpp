// The demo's command line, checked whole before anything starts.
#include "app/demo_options.h"

#include <cstdlib>

DemoOptions demo_options;

namespace {

constexpr long kMaxSide = 16384;

const char* const kHelp =
    "usage: demo [--windowed | --fullscreen] [--size WxH] [--vsync on|off] [--frame-time]\n"
    "\n"
    "The lit stone room. Without options it switches the display to the mode nearest\n"
    "1024 x 768 at 32 bits and 85 Hz and covers it with its window.\n"
    "\n"
    "  --windowed      start in a window; the display mode stays as it is\n"
    "  --fullscreen    start fullscreen (the default)\n"
    "  --size WxH      the window's size (default 1024x768); fullscreen, a size the display\n"
    "                  has a mode of (otherwise it is refused, and the modes are listed)\n"
    "  --vsync on|off  wait for the vertical blank at each frame, or not (default: the\n"
    "                  driver's setting)\n"
    "  --frame-time    show the milliseconds per frame beside the frame-rate counter\n"
    "  -h, --help      this text\n"
    "  --version       the version\n"
    "\n"
    "Keys: arrows, Shift and Control move; the mouse looks; 1 and 2 roll; Enter resets the\n"
    "camera; M inverts the mouse; Space shows or hides the counter; F12 writes the last frame\n"
    "to screenshot_NNNN.png in the working folder; Alt+Enter switches between fullscreen and a\n"
    "window; Escape quits (in a window it frees the cursor first).\n";

// A whole number from 1 to kMaxSide, digits only.
bool parse_side(const std::string& text, int32_t* side) {
  if (text.empty() || text.size() > 5) return false;
  for (char ch : text)
    if (ch < '0' || ch > '9') return false;
  const long v = std::strtol(text.c_str(), nullptr, 10);
  if (v < 1 || v > kMaxSide) return false;
  *side = int32_t(v);
  return true;
}

}  // namespace

int parse_demo_options(int argc, char** argv, const char* version, DemoOptions* options, std::string* text) {
  DemoOptions o;
  auto bad = [&](const std::string& why) {
    *text = "demo: " + why + "\n(demo --help lists the options)\n";
    return DEMO_OPTIONS_BAD;
  };
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i] ? argv[i] : "";
    std::string value;
    bool inlineValue = false;
    const size_t eq = a.find('=');
    if (a.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = a.substr(eq + 1);
      a = a.substr(0, eq);
      inlineValue = true;
    }
    const bool takesValue = a == "--size" || a == "--vsync";
    if (inlineValue && !takesValue) return bad(a + " takes no value");
    if (takesValue && !inlineValue) {
      if (i + 1 >= argc) return bad(a + " needs a value");
      value = argv[++i];
    }
    if (a == "-h" || a == "--help") {
      *text = kHelp;
      return DEMO_OPTIONS_DONE;
    } else if (a == "--version") {
      *text = std::string("demo ") + version + "\n";
      return DEMO_OPTIONS_DONE;
    } else if (a == "--windowed") {
      o.windowed = true;
    } else if (a == "--fullscreen") {
      o.windowed = false;
    } else if (a == "--size") {
      const size_t x = value.find_first_of("xX");
      if (x == std::string::npos || !parse_side(value.substr(0, x), &o.width) ||
          !parse_side(value.substr(x + 1), &o.height))
        return bad("--size: \"" + value + "\" is not WIDTHxHEIGHT with sides from 1 to " + std::to_string(kMaxSide));
    } else if (a == "--vsync") {
      if (value == "on") o.swapInterval = 1;
      else if (value == "off") o.swapInterval = 0;
      else return bad("--vsync: \"" + value + "\" is neither on nor off");
    } else if (a == "--frame-time") {
      o.showFrameTime = true;
    } else {
      return bad("unknown option " + (a.empty() ? std::string("\"\"") : a));
    }
  }
  *options = o;
  return DEMO_OPTIONS_RUN;
}
