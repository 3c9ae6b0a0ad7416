// Parsing and checking capture's options, and its help text.
#include "tools/capture/options.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

constexpr double kMaxFrameMs = 3600000;  // an hour

const char* const kUsage =
    "usage: capture [--frames N] [--dt MS] [--shots LIST|none] [--out DIR] [--input FILE]\n"
    "               [--hide-extension NAME]... [--dump-textures DIR] [--rss-every N]\n"
    "               [--profile | --profile-finish] [--stats FILE.json] [--help] [--version]\n";

void print_help() {
  std::printf(
      "%s\n"
      "Runs the demo on the headless backend at 1024 x 768 for a set number of frames with a fixed\n"
      "frame time, writes chosen frames as PNG files and prints the frame times.\n"
      "\n"
      "  --frames N             frames to run, 0 to %ld (default 1)\n"
      "  --dt MS                the frame time in milliseconds, 0 to %ld (default 10)\n"
      "  --shots LIST|none      frames to write as frame_NNNN.png, numbers separated by commas\n"
      "                         (default: the last frame)\n"
      "  --out DIR              the existing folder the frames are written to (default .)\n"
      "  --input FILE           an input script of key and mouse events (below)\n"
      "  --hide-extension NAME  a GL extension the demo is not told of; may be given again\n"
      "  --dump-textures DIR    write every texture level as GL holds it into an existing folder\n"
      "  --rss-every N          print the resident memory every N frames (0: never)\n"
      "  --profile              time each pass of the frame with the driver's timer queries\n"
      "  --profile-finish       time each pass on the clock, finishing it before the next\n"
      "  --stats FILE.json      also write the figures printed at the end to a JSON file\n"
      "  --help                 print this help and exit\n"
      "  --version              print capture's version and exit\n"
      "An option's value follows it as the next word or after '=' (--frames=5).\n"
      "\n"
      "Input script: one event a line, queued just before the frame it names (from 1); lines\n"
      "that do not start with a number are comments.\n"
      "  FRAME keydown|keyup|syskeydown KEY\n"
      "  FRAME mousemove|lbuttondown|lbuttonup X Y   (client coordinates, %ld to %ld)\n"
      "  FRAME killfocus\n"
      "KEY is a key name, case ignored:\n"
      "  %s\n"
      "or a virtual-key code of two or more digits, 00 to %ld (37 is left; 08 is backspace).\n",
      kUsage, kMaxFrames, long(kMaxFrameMs), kMinCoordinate, kMaxCoordinate, kKeyNameList, kMaxKeyCode);
}

[[noreturn]] void usage(const std::string& why) {
  std::fprintf(stderr, "capture: %s\n%s(capture --help describes every option)\n", why.c_str(), kUsage);
  std::exit(2);
}

long whole_option(const std::string& option, const std::string& text, long lo, long hi) {
  long v = 0;
  if (!parse_whole(text, lo, hi, &v))
    usage(option + ": \"" + text + "\" is not a whole number from " + std::to_string(lo) + " to " +
          std::to_string(hi));
  return v;
}

// Milliseconds: a finite decimal number from 0 to an hour.
double milliseconds_option(const std::string& option, const std::string& text) {
  char* end = nullptr;
  const double v = text.empty() || std::isspace(static_cast<unsigned char>(text[0])) ? NAN
                                                                                     : std::strtod(text.c_str(), &end);
  if (!(end && *end == '\0') || !std::isfinite(v) || v < 0 || v > kMaxFrameMs)
    usage(option + ": \"" + text + "\" is not a number of milliseconds from 0 to " +
          std::to_string(long(kMaxFrameMs)));
  return v;
}

void require_directory(const std::string& option, const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_directory(std::filesystem::u8path(path), ec)) usage(option + ": \"" + path + "\" is not an existing folder");
}

// A file to be made: its folder must exist, and the name must not be a folder.
void require_file_name(const std::string& option, const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path p = fs::u8path(path);
  const fs::path folder = p.parent_path().empty() ? fs::path(".") : p.parent_path();
  if (path.empty() || !p.has_filename() || fs::is_directory(p, ec) || !fs::is_directory(folder, ec))
    usage(option + ": \"" + path + "\" is not a file name in an existing folder");
}

}  // namespace

Options parse_options(int argc, char** argv) {
  Options opt;
  std::vector<std::string> shotItems;
  bool shotsGiven = false, outGiven = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // "--name=value" is "--name value".
    std::string attached;
    bool hasAttached = false;
    const size_t equals = a.find('=');
    if (a.compare(0, 2, "--") == 0 && equals != std::string::npos) {
      attached = a.substr(equals + 1);
      a.resize(equals);
      hasAttached = true;
    }
    auto value = [&]() -> std::string {
      if (hasAttached) {
        hasAttached = false;
        return attached;
      }
      if (i + 1 >= argc) usage(a + " needs a value");
      return argv[++i];
    };
    auto flag = [&]() {
      if (hasAttached) usage(a + " takes no value");
    };
    if (a == "--frames") {
      opt.frames = whole_option(a, value(), 0, kMaxFrames);
    } else if (a == "--dt") {
      opt.dtMs = milliseconds_option(a, value());
    } else if (a == "--shots") {
      shotsGiven = true;
      shotItems.clear();
      const std::string list = value();
      if (list != "none") {
        // Empty items (",5", "5,,6", "5,") are refused like any other bad number.
        size_t start = 0;
        for (;;) {
          const size_t comma = list.find(',', start);
          shotItems.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
          if (comma == std::string::npos) break;
          start = comma + 1;
        }
      }
    } else if (a == "--out") {
      opt.out = value();
      outGiven = true;
    } else if (a == "--input") {
      std::string error;
      if (!read_input_script(value(), &opt.input, &error)) usage(error);
    } else if (a == "--hide-extension") {
      const std::string name = value();
      if (name.empty() || name.find_first_of(" \t\n") != std::string::npos)
        usage(a + ": \"" + name + "\" is not an extension name (one word)");
      opt.hiddenExtensions.push_back(name);
    } else if (a == "--dump-textures") {
      opt.dumpDir = value();
      require_directory(a, opt.dumpDir);
    } else if (a == "--rss-every") {
      opt.rssEvery = whole_option(a, value(), 0, kMaxFrames);
    } else if (a == "--stats") {
      opt.statsPath = value();
      require_file_name(a, opt.statsPath);
    } else if (a == "--profile") {
      flag();
      opt.profile = true;
    } else if (a == "--profile-finish") {
      flag();
      opt.profileFinish = true;
    } else if (a == "--help" || a == "-h") {
      flag();
      print_help();
      std::exit(0);
    } else if (a == "--version") {
      flag();
      std::printf("capture %s\n", DEMO_VERSION);
      std::exit(0);
    } else {
      usage("unknown option " + a);
    }
  }
  // Frames count from 1; a shot past the last frame would silently write nothing.
  for (const std::string& item : shotItems) {
    long frame = 0;
    if (opt.frames == 0) usage("--shots: \"" + item + "\": --frames 0 runs no frame to write");
    if (!parse_whole(item, 1, opt.frames, &frame))
      usage("--shots: \"" + item + "\" is not a frame number from 1 to " + std::to_string(opt.frames) +
            " (the --frames count), nor \"none\"");
    opt.shots.insert(frame);
  }
  if (!shotsGiven && opt.frames > 0) opt.shots.insert(opt.frames);
  if (outGiven || !opt.shots.empty()) require_directory("--out", opt.out);
  if (opt.profile && opt.profileFinish) usage("--profile and --profile-finish: one or the other");
  return opt;
}
