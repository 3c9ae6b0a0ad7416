// capture: the demo on the headless backend at 1024 x 768, for a set number of frames with a
// fixed frame time, writing chosen frames as PNG files. Runs the real application object and
// MainFrame; input can be replayed from a file, extensions hidden from the driver, and the
// registered textures dumped as GL holds them, and each pass of the frame timed by the driver.
//
//   capture [--frames N] [--dt MS] [--shots LIST|none] [--out DIR] [--input FILE]
//           [--hide-extension NAME]... [--dump-textures DIR] [--rss-every N]
//           [--profile | --profile-finish]
//
// Input lines: FRAME keydown|keyup|syskeydown CODE, FRAME mousemove|lbuttondown|lbuttonup X Y,
// FRAME killfocus; codes are virtual-key codes, events are queued just before that frame. Lines
// that do not start with a number are comments.
//
// Every option is checked before anything runs; a bad one ends capture with a message naming it
// and its accepted values, and status 2. Frame times are counted from frame 2 on: the first
// frame compiles the driver's shaders. The headless swap keeps at most two frames in flight, so
// the time from one swap to the next is the frame's cost.
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/demo_app.h"
#include "app/main_frame.h"
#include "app/startup.h"
#include "image/png_write.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "gl/gl_api.h"
#include "render/renderer.h"
#include "scene/frame_passes.h"
#include "texture/texture.h"

DemoApp theApp;

namespace {

using Clock = std::chrono::steady_clock;

struct InputEvent {
  enum Kind { KeyDown, KeyUp, SysKeyDown, MouseMove, ButtonDown, ButtonUp, KillFocus } kind;
  int32_t a = 0, b = 0;
};

// The accepted ranges. A run of the most frames keeps 8 bytes per frame time.
constexpr long kMaxFrames = 1000000000;
constexpr double kMaxFrameMs = 3600000;  // an hour
constexpr long kMaxKeyCode = 255;
constexpr long kMinCoordinate = -32768, kMaxCoordinate = 32767;  // what a mouse message carries

struct Options {
  long frames = 1;
  double dtMs = 10;
  std::set<long> shots;
  bool shotsGiven = false;
  std::string out = ".";
  std::string dumpDir;
  long rssEvery = 0;
  bool profile = false;
  bool profileFinish = false;
  std::multimap<long, InputEvent> input;
};

const char* const kUsage =
    "usage: capture [--frames N] [--dt MS] [--shots LIST|none] [--out DIR] [--input FILE]\n"
    "               [--hide-extension NAME]... [--dump-textures DIR] [--rss-every N]\n"
    "               [--profile | --profile-finish]\n";

[[noreturn]] void usage(const std::string& why) {
  std::fprintf(stderr, "capture: %s\n%s", why.c_str(), kUsage);
  std::exit(2);
}

// A whole decimal number from lo to hi, digits only (a leading minus sign where lo < 0). Up to
// 18 digits are read in 64 bits, so no text overflows, whatever the width of long.
bool parse_whole(const std::string& text, long lo, long hi, long* value) {
  size_t i = !text.empty() && text[0] == '-' && lo < 0 ? 1 : 0;
  if (i >= text.size() || text.size() - i > 18) return false;
  for (size_t k = i; k < text.size(); ++k)
    if (text[k] < '0' || text[k] > '9') return false;
  const long long v = std::stoll(text);
  if (v < lo || v > hi) return false;
  *value = long(v);
  return true;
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
  if (!std::filesystem::is_directory(path, ec)) usage(option + ": \"" + path + "\" is not an existing folder");
}

// Reads the events of an input file; a line that cannot be one ends capture with status 2.
void read_input(const std::string& path, std::multimap<long, InputEvent>* events) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) usage("--input: \"" + path + "\" is not a readable file");
  std::ifstream in(path);
  if (!in) usage("--input: \"" + path + "\" is not a readable file");
  std::string line;
  long lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    const std::string where = "--input " + path + ":" + std::to_string(lineNo) + ": ";
    std::istringstream s(line);
    std::string frameText, kind;
    s >> frameText;
    if (frameText.empty() || frameText.find_first_of("-0123456789") != 0) continue;  // blank lines and comments
    long frame = 0;
    if (!parse_whole(frameText, 1, kMaxFrames, &frame))
      usage(where + "the frame \"" + frameText + "\" is not a whole number from 1 to " + std::to_string(kMaxFrames));
    s >> kind;
    InputEvent e{};
    int args = 0;
    if (kind == "keydown") e.kind = InputEvent::KeyDown, args = 1;
    else if (kind == "keyup") e.kind = InputEvent::KeyUp, args = 1;
    else if (kind == "syskeydown") e.kind = InputEvent::SysKeyDown, args = 1;
    else if (kind == "mousemove") e.kind = InputEvent::MouseMove, args = 2;
    else if (kind == "lbuttondown") e.kind = InputEvent::ButtonDown, args = 2;
    else if (kind == "lbuttonup") e.kind = InputEvent::ButtonUp, args = 2;
    else if (kind == "killfocus") e.kind = InputEvent::KillFocus;
    else usage(where + "unknown event \"" + kind + "\"");
    std::string a, b, rest;
    if (args >= 1 && !(s >> a)) usage(where + "missing arguments");
    if (args == 2 && !(s >> b)) usage(where + "missing arguments");
    if (s >> rest) usage(where + "unexpected \"" + rest + "\" after the event");
    long v = 0;
    if (args == 1) {
      if (!parse_whole(a, 0, kMaxKeyCode, &v))
        usage(where + "the key code \"" + a + "\" is not a whole number from 0 to " + std::to_string(kMaxKeyCode));
      e.a = int32_t(v);
    } else if (args == 2) {
      for (const std::string* t : {&a, &b})
        if (!parse_whole(*t, kMinCoordinate, kMaxCoordinate, &v))
          usage(where + "the coordinate \"" + *t + "\" is not a whole number from " +
                std::to_string(kMinCoordinate) + " to " + std::to_string(kMaxCoordinate));
      parse_whole(a, kMinCoordinate, kMaxCoordinate, &v);
      e.a = int32_t(v);
      parse_whole(b, kMinCoordinate, kMaxCoordinate, &v);
      e.b = int32_t(v);
    }
    events->emplace(frame, e);
  }
}

// Every option in order; checks that need all of them (shots against the frame count) at the end.
Options parse_options(int argc, char** argv, std::vector<std::string>* hidden) {
  Options opt;
  std::vector<std::string> shotItems;
  bool outGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(a + " needs a value");
      return argv[++i];
    };
    if (a == "--frames") {
      opt.frames = whole_option(a, value(), 0, kMaxFrames);
    } else if (a == "--dt") {
      opt.dtMs = milliseconds_option(a, value());
    } else if (a == "--shots") {
      opt.shotsGiven = true;
      opt.shots.clear();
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
      read_input(value(), &opt.input);
    } else if (a == "--hide-extension") {
      const std::string name = value();
      if (name.empty() || name.find_first_of(" \t\n") != std::string::npos)
        usage(a + ": \"" + name + "\" is not an extension name (one word)");
      hidden->push_back(name);
    } else if (a == "--dump-textures") {
      opt.dumpDir = value();
      require_directory(a, opt.dumpDir);
    } else if (a == "--rss-every") {
      opt.rssEvery = whole_option(a, value(), 0, kMaxFrames);
    } else if (a == "--profile") {
      opt.profile = true;
    } else if (a == "--profile-finish") {
      opt.profileFinish = true;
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
  if (!opt.shotsGiven && opt.frames > 0) opt.shots.insert(opt.frames);
  if (outGiven || !opt.shots.empty()) require_directory("--out", opt.out);
  if (opt.profile && opt.profileFinish) usage("--profile and --profile-finish: one or the other");
  return opt;
}

// The value below which a share p (0 to 1) of the sorted samples lie: the nearest rank.
double percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  size_t rank = size_t(std::ceil(p * double(sorted.size())));
  return sorted[std::min(sorted.size(), std::max<size_t>(rank, 1)) - 1];
}

// Each pass of a frame timed, in one of two ways:
// - by the driver: a GL_TIME_ELAPSED query from one pass marker to the next, so the queries sit
//   between the frame's own calls and change none of them. Results are read four frames later,
//   when the swap chain has long finished that frame, so reading them does not wait; the last
//   frames are read when the run ends. A driver that draws the frame tile by tile with every
//   pass in each tile (llvmpipe) interleaves the passes and times only part of each.
// - on the clock, each pass finished before the next begins (glFinish at each marker): the whole
//   cost of each pass on any driver, but the passes no longer overlap, so they add up to more
//   than a frame costs without the profile.
class PassProfiler {
 public:
  enum Mode { TIMER_QUERIES, FINISHED_PASSES };
  explicit PassProfiler(Mode mode) : mode_(mode) {}

  static void marker(FramePass pass, int32_t light, void* self) { static_cast<PassProfiler*>(self)->mark(pass, light); }

  // False once the driver was found to have no timer queries.
  bool usable() const { return usable_; }

  // Reads every frame still pending and deletes the queries; the GL context must be current.
  void finish() {
    if (mode_ != TIMER_QUERIES || !ready_ || !usable_) return;
    for (int k = 1; k <= kSlots; ++k) collect(slots_[(next_ + k) % kSlots]);
    for (Slot& s : slots_)
      if (!s.queries.empty()) deleteQueries_(GLsizei(s.queries.size()), s.queries.data());
    slots_ = {};
  }

  // Median and 95th percentile per pass over the frames timed, from frame 2 on; the passes'
  // sum against the median frame of the run.
  void print(double medianFrameMs) const {
    if (frameTotals_.empty()) {
      std::printf("per pass: no frame after the first to time\n");
      return;
    }
    std::printf("per pass, %s, frames 2 to %ld (%zu frames):\n",
                mode_ == TIMER_QUERIES ? "GL timer queries (GL_TIME_ELAPSED)" : "each pass finished (glFinish), clock",
                lastFrame_, frameTotals_.size());
    std::printf("  %-26s %10s %10s\n", "pass", "median ms", "95th ms");
    auto row = [](const std::string& name, std::vector<double> ms) {
      std::sort(ms.begin(), ms.end());
      std::printf("  %-26s %10.3f %10.3f\n", name.c_str(), percentile(ms, 0.5), percentile(ms, 0.95));
    };
    for (size_t i = 0; i < labels_.size(); ++i) row(labels_[i], samples_[i]);
    row("all passes", frameTotals_);
    std::vector<double> totals = frameTotals_;
    std::sort(totals.begin(), totals.end());
    const double share = medianFrameMs > 0 ? percentile(totals, 0.5) / medianFrameMs : 0;
    std::printf("  all passes / median frame: %.2f\n", share);
    if (mode_ == TIMER_QUERIES && share < 0.5)
      std::printf("  (this driver's timer queries cover part of each pass only, as a driver that draws tile by\n"
                  "  tile does; --profile-finish times whole passes)\n");
  }

 private:
  static constexpr int kSlots = 4;
  struct Slot {
    long frame = 0;  // 0: holds no frame
    std::vector<GLuint> queries;
    std::vector<size_t> labels;  // per query used, an index into labels_
  };

  void mark(FramePass pass, int32_t light) {
    if (mode_ == FINISHED_PASSES) {
      mark_finished(pass, light);
      return;
    }
    if (!ready_) start();
    if (!usable_) return;
    if (active_) {
      endQuery_(GL_TIME_ELAPSED);
      active_ = false;
    }
    Slot& s = slots_[next_];
    if (pass == PASS_FRAME_END) {
      if (inFrame_) next_ = (next_ + 1) % kSlots;
      inFrame_ = false;
      return;
    }
    if (!inFrame_) {
      collect(s);  // the frame four before
      s.frame = ++frame_;
      inFrame_ = true;
    }
    if (s.labels.size() == s.queries.size()) {
      GLuint q = 0;
      genQueries_(1, &q);
      s.queries.push_back(q);
    }
    s.labels.push_back(label(pass, light));
    beginQuery_(GL_TIME_ELAPSED, s.queries[s.labels.size() - 1]);
    active_ = true;
  }

  void mark_finished(FramePass pass, int32_t light) {
    gl.Finish();
    const Clock::time_point now = Clock::now();
    if (inFrame_ && frame_ > 1) {
      const double ms = std::chrono::duration<double, std::milli>(now - passStart_).count();
      samples_[current_].push_back(ms);
      frameTotal_ += ms;
    }
    if (pass == PASS_FRAME_END) {
      if (inFrame_ && frame_ > 1) {
        frameTotals_.push_back(frameTotal_);
        lastFrame_ = frame_;
      }
      inFrame_ = false;
      return;
    }
    if (!inFrame_) {
      ++frame_;
      frameTotal_ = 0;
      inFrame_ = true;
    }
    current_ = label(pass, light);
    passStart_ = Clock::now();
  }

  // Timer queries: GL 3.3 or GL_ARB_timer_query, with every entry point present.
  void start() {
    ready_ = true;
    usable_ = false;
    int major = 0, minor = 0;
    const char* version = reinterpret_cast<const char*>(gl.GetString(GL_VERSION));
    const char* extensions = reinterpret_cast<const char*>(gl.GetString(GL_EXTENSIONS));
    bool listed = false;
    if (extensions) {
      std::istringstream words(extensions);
      std::string w;
      while (words >> w) listed = listed || w == "GL_ARB_timer_query";
    }
    const bool core = version && std::sscanf(version, "%d.%d", &major, &minor) == 2 &&
                      (major > 3 || (major == 3 && minor >= 3));
    if (!core && !listed) return;
    genQueries_ = reinterpret_cast<PFNGLGENQUERIESPROC>(gl.GetProcAddress("glGenQueries"));
    deleteQueries_ = reinterpret_cast<PFNGLDELETEQUERIESPROC>(gl.GetProcAddress("glDeleteQueries"));
    beginQuery_ = reinterpret_cast<PFNGLBEGINQUERYPROC>(gl.GetProcAddress("glBeginQuery"));
    endQuery_ = reinterpret_cast<PFNGLENDQUERYPROC>(gl.GetProcAddress("glEndQuery"));
    getResult_ = reinterpret_cast<PFNGLGETQUERYOBJECTUI64VPROC>(gl.GetProcAddress("glGetQueryObjectui64v"));
    usable_ = genQueries_ && deleteQueries_ && beginQuery_ && endQuery_ && getResult_;
  }

  size_t label(FramePass pass, int32_t light) {
    const std::pair<int, int32_t> key{pass, light};
    auto it = labelIndex_.find(key);
    if (it != labelIndex_.end()) return it->second;
    static const char* const names[] = {"clear", "depth", "shadow volumes", "lighting", "decal", "coronas", "text"};
    std::string name = pass >= 0 && pass < PASS_FRAME_END ? names[pass] : "?";
    if (light >= 0) name += ", light " + std::to_string(light);
    labels_.push_back(name);
    samples_.emplace_back();
    return labelIndex_[key] = labels_.size() - 1;
  }

  void collect(Slot& s) {
    if (s.frame > 1) {
      double total = 0;
      for (size_t i = 0; i < s.labels.size(); ++i) {
        GLuint64 ns = 0;
        getResult_(s.queries[i], GL_QUERY_RESULT, &ns);
        samples_[s.labels[i]].push_back(double(ns) * 1e-6);
        total += double(ns) * 1e-6;
      }
      frameTotals_.push_back(total);
      lastFrame_ = std::max(lastFrame_, s.frame);
    }
    s.frame = 0;
    s.labels.clear();
  }

  const Mode mode_;
  bool ready_ = false, usable_ = true, active_ = false, inFrame_ = false;
  long frame_ = 0, lastFrame_ = 0;
  std::map<std::pair<int, int32_t>, size_t> labelIndex_;
  std::vector<std::string> labels_;
  std::vector<std::vector<double>> samples_;  // per label, ms per frame
  std::vector<double> frameTotals_;
  // Timer queries.
  int next_ = 0;
  std::array<Slot, kSlots> slots_{};
  PFNGLGENQUERIESPROC genQueries_ = nullptr;
  PFNGLDELETEQUERIESPROC deleteQueries_ = nullptr;
  PFNGLBEGINQUERYPROC beginQuery_ = nullptr;
  PFNGLENDQUERYPROC endQuery_ = nullptr;
  PFNGLGETQUERYOBJECTUI64VPROC getResult_ = nullptr;
  // Finished passes.
  Clock::time_point passStart_;
  size_t current_ = 0;
  double frameTotal_ = 0;
};

long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long kib;
      status >> kib;
      return kib;
    }
    status.ignore(1 << 12, '\n');
  }
  return -1;
}

// Every level of every 2D texture, and the light volume as raw RGB with its sizes, as GL holds
// them. Binds on the active unit and leaves nothing bound: the renderer binds before use.
// False, with a message, when a file could not be written.
bool dump_textures(const Renderer& renderer, const std::string& dir) {
  bool written = true;
  auto check = [&](bool ok, const char* name) {
    if (!ok) std::fprintf(stderr, "capture: cannot write %s%s\n", dir.c_str(), name);
    written = written && ok;
  };
  gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
  for (int32_t i = 0; i < renderer.textureCount(); ++i) {
    Texture* t = renderer.texture(i);
    if (!t || t->glName == TEXTURE_NO_NAME) continue;
    char name[64];
    gl.BindTexture(t->target, t->glName);
    if (t->target == GL_TEXTURE_3D) {
      GLint w = 0, h = 0, d = 0;
      gl.GetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_WIDTH, &w);
      gl.GetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_HEIGHT, &h);
      gl.GetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_DEPTH, &d);
      std::vector<uint8_t> texels(size_t(w) * h * d * 3);
      gl.GetTexImage(GL_TEXTURE_3D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
      std::snprintf(name, sizeof name, "/texture_%02d.rgb", i);
      std::ofstream raw(dir + name, std::ios::binary);
      raw.write(reinterpret_cast<const char*>(texels.data()), std::streamsize(texels.size()));
      raw.close();
      check(bool(raw), name);
      std::snprintf(name, sizeof name, "/texture_%02d.json", i);
      std::ofstream json(dir + name);
      json << "{\"width\": " << w << ", \"height\": " << h << ", \"depth\": " << d
           << ", \"components\": 3, \"layout\": \"x fastest, then y, then z\"}\n";
      json.close();
      check(bool(json), name);
    } else {
      for (GLint level = 0;; ++level) {
        GLint w = 0, h = 0;
        gl.GetTexLevelParameteriv(t->target, level, GL_TEXTURE_WIDTH, &w);
        gl.GetTexLevelParameteriv(t->target, level, GL_TEXTURE_HEIGHT, &h);
        if (w <= 0 || h <= 0) break;
        std::vector<uint8_t> texels(size_t(w) * h * 4);
        gl.GetTexImage(t->target, level, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        std::snprintf(name, sizeof name, "/texture_%02d_level_%d.png", i, level);
        check(write_png((dir + name).c_str(), texels.data(), w, h, 4), name);
        if (w == 1 && h == 1) break;
      }
    }
    gl.BindTexture(t->target, 0);
  }
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  const Clock::time_point programStart = Clock::now();
  std::vector<std::string> hidden;
  const Options opt = parse_options(argc, argv, &hidden);

  platform_use_headless();
  headless_reset();
  // Nanosecond clocks on both sides, so the calibration finds exactly 1e9 ticks per second and
  // a frame of D milliseconds is exactly D x 100 time units.
  headless_set_clocks(1000000000, 1000000000u, 1000000);
  for (const std::string& name : hidden) gl_hide_extension(name.c_str());
  const uint64_t frameNanoseconds = uint64_t(std::llround(opt.dtMs * 1e6));

  PassProfiler profiler(opt.profile ? PassProfiler::TIMER_QUERIES : PassProfiler::FINISHED_PASSES);
  if (opt.profile || opt.profileFinish) set_frame_pass_marker(&PassProfiler::marker, &profiler);

  // Grows as frames run: a long run's list is not claimed before its first frame.
  std::vector<double> frameSeconds;
  frameSeconds.reserve(size_t(std::min(opt.frames, 1L << 16)));
  Clock::time_point turnStart, firstTurn;
  std::map<int32_t, bool> keysDown;
  bool failed = false;

  headless_set_idle_hooks(
      [&](long turn) {
        const long frame = turn + 1;
        if (turn == 0) {
          firstTurn = Clock::now();
          if (!opt.dumpDir.empty()) {
            MainFrame* frameWnd = static_cast<MainFrame*>(theApp.m_pMainWnd);
            if (frameWnd && frameWnd->renderer && !dump_textures(*frameWnd->renderer, opt.dumpDir)) failed = true;
          }
        } else {
          headless_advance_clock(frameNanoseconds);
        }
        auto range = opt.input.equal_range(frame);
        for (auto it = range.first; it != range.second; ++it) {
          const InputEvent& e = it->second;
          switch (e.kind) {
            case InputEvent::KeyDown:
            case InputEvent::SysKeyDown:
              // A key that is already down comes again as an auto-repeat.
              headless_key_down(uint32_t(e.a), e.kind == InputEvent::SysKeyDown, keysDown[e.a]);
              keysDown[e.a] = true;
              break;
            case InputEvent::KeyUp:
              headless_key_up(uint32_t(e.a));
              keysDown[e.a] = false;
              break;
            case InputEvent::MouseMove: headless_mouse_move(e.a, e.b); break;
            case InputEvent::ButtonDown: headless_left_button(true, e.a, e.b); break;
            case InputEvent::ButtonUp: headless_left_button(false, e.a, e.b); break;
            case InputEvent::KillFocus: headless_focus_lost(); break;
          }
        }
        headless_keep_frames(opt.shots.count(frame) > 0);
        if (turn == 0) turnStart = Clock::now();
      },
      [&](long turn) {
        const long frame = turn + 1;
        // A frame's time runs from the end of the one before to the return of its swap, which
        // waits while the driver is two frames behind; capture's own work between frames
        // (screenshots, reports) is left out.
        frameSeconds.push_back(std::chrono::duration<double>(Clock::now() - turnStart).count());
        if (opt.shots.count(frame)) {
          std::vector<uint8_t> rgba;
          int w = 0, h = 0;
          char name[32];
          std::snprintf(name, sizeof name, "/frame_%04ld.png", frame);
          // The presented frame: RGBA rows from the top; written as RGB.
          if (headless_last_frame(&rgba, &w, &h)) {
            std::vector<uint8_t> rgb(size_t(w) * h * 3);
            for (size_t p = 0; p < size_t(w) * h; ++p) std::memcpy(&rgb[p * 3], &rgba[p * 4], 3);
            if (!write_png((opt.out + name).c_str(), rgb.data(), w, h, 3)) {
              std::fprintf(stderr, "capture: cannot write %s%s\n", opt.out.c_str(), name);
              failed = true;
            }
          }
        }
        if (opt.rssEvery > 0 && frame % opt.rssEvery == 0)
          std::printf("frame %ld: resident %ld KiB\n", frame, resident_kib());
        // The context is still current after the last frame; the window closes next.
        if (frame == opt.frames) profiler.finish();
        turnStart = Clock::now();
      });
  headless_close_after_idle_turns(opt.frames);

  const int status = opt.frames > 0 ? platform_main(argc > 0 ? 1 : 0, argv) : 0;
  const Clock::time_point end = Clock::now();
  set_frame_pass_marker(nullptr, nullptr);

  for (const HeadlessMessageBox& box : headless_message_boxes())
    std::printf("message box \"%s\":\n%s\n", box.caption.c_str(), box.text.c_str());

  const double wall = frameSeconds.empty() ? 0 : std::chrono::duration<double>(end - firstTurn).count();
  std::printf("frames: %zu\n", frameSeconds.size());
  std::printf("wall time: %.3f s\n", wall);
  std::printf("frames per second: %.1f\n", wall > 0 ? frameSeconds.size() / wall : 0.0);
  std::printf("first frame: %.3f ms\n", frameSeconds.empty() ? 0.0 : 1e3 * frameSeconds[0]);
  // From frame 2 on; a run of one frame has only the first.
  std::vector<double> sorted(frameSeconds.begin() + (frameSeconds.size() > 1 ? 1 : 0), frameSeconds.end());
  std::sort(sorted.begin(), sorted.end());
  double sum = 0;
  for (double f : sorted) sum += f;
  std::printf("frame times from frame %d on:\n", frameSeconds.size() > 1 ? 2 : 1);
  std::printf("mean frame: %.3f ms\n", sorted.empty() ? 0.0 : 1e3 * sum / sorted.size());
  std::printf("median frame: %.3f ms\n", 1e3 * percentile(sorted, 0.5));
  std::printf("95th percentile frame: %.3f ms\n", 1e3 * percentile(sorted, 0.95));
  std::printf("slowest frame: %.3f ms\n", sorted.empty() ? 0.0 : 1e3 * sorted.back());
  const StartupTimes& s = startup_times;
  std::printf("start-up: %.1f ms (calibration %.1f, extensions %.1f, light volume %.1f, texture loading %.1f, "
              "normal maps %.1f, uploads %.1f, scene %.1f)\n",
              1e3 * std::chrono::duration<double>((frameSeconds.empty() ? end : firstTurn) - programStart).count(),
              1e3 * s.calibration, 1e3 * s.extensions, 1e3 * s.lightVolume, 1e3 * s.textureLoading,
              1e3 * s.normalMaps, 1e3 * s.uploads, 1e3 * s.scene);
  if ((opt.profile || opt.profileFinish) && !frameSeconds.empty()) {
    if (!profiler.usable()) {
      std::fprintf(stderr, "capture: --profile: the driver has no timer queries (GL 3.3 or GL_ARB_timer_query)\n");
      failed = true;
    } else {
      profiler.print(1e3 * percentile(sorted, 0.5));
    }
  }
  return failed ? 1 : status;
}
