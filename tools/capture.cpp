// capture: the demo on the headless backend at 1024 x 768, for a set number of frames with a
// fixed frame time, writing chosen frames as PNG files. Runs the real application object and
// MainFrame; input can be replayed from a file, extensions hidden from the driver, and the
// registered textures dumped as GL holds them.
//
//   capture [--frames N] [--dt MS] [--shots LIST|none] [--out DIR] [--input FILE]
//           [--hide-extension NAME]... [--dump-textures DIR] [--rss-every N]
//
// Input lines: FRAME keydown|keyup|syskeydown CODE, FRAME mousemove|lbuttondown|lbuttonup X Y,
// FRAME killfocus; codes are virtual-key codes, events are queued just before that frame.
#include <GL/gl.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/demo_app.h"
#include "app/main_frame.h"
#include "app/startup.h"
#include "image/png_write.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "gl/gl_api.h"
#include "render/renderer.h"
#include "texture/texture.h"

DemoApp theApp;

namespace {

using Clock = std::chrono::steady_clock;

struct InputEvent {
  enum Kind { KeyDown, KeyUp, SysKeyDown, MouseMove, ButtonDown, ButtonUp, KillFocus } kind;
  int32_t a = 0, b = 0;
};

struct Options {
  long frames = 1;
  double dtMs = 10;
  std::set<long> shots;
  bool shotsGiven = false;
  std::string out = ".";
  std::string dumpDir;
  long rssEvery = 0;
  std::multimap<long, InputEvent> input;
};

[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr, "capture: %s\n", why);
  std::fprintf(stderr,
               "usage: capture [--frames N] [--dt MS] [--shots LIST|none] [--out DIR] [--input FILE]\n"
               "               [--hide-extension NAME]... [--dump-textures DIR] [--rss-every N]\n");
  std::exit(2);
}

long parse_count(const char* text, const char* what) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < 0) usage((std::string("bad ") + what + ": " + text).c_str());
  return v;
}

bool read_input(const std::string& path, std::multimap<long, InputEvent>* events) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    std::istringstream s(line);
    long frame;
    std::string kind;
    if (!(s >> frame)) continue;  // blank lines and comments
    s >> kind;
    InputEvent e{};
    bool twoArgs = false, oneArg = false;
    if (kind == "keydown") e.kind = InputEvent::KeyDown, oneArg = true;
    else if (kind == "keyup") e.kind = InputEvent::KeyUp, oneArg = true;
    else if (kind == "syskeydown") e.kind = InputEvent::SysKeyDown, oneArg = true;
    else if (kind == "mousemove") e.kind = InputEvent::MouseMove, twoArgs = true;
    else if (kind == "lbuttondown") e.kind = InputEvent::ButtonDown, twoArgs = true;
    else if (kind == "lbuttonup") e.kind = InputEvent::ButtonUp, twoArgs = true;
    else if (kind == "killfocus") e.kind = InputEvent::KillFocus;
    else {
      std::fprintf(stderr, "capture: %s:%d: unknown event \"%s\"\n", path.c_str(), lineNo, kind.c_str());
      return false;
    }
    if ((oneArg && !(s >> e.a)) || (twoArgs && !(s >> e.a >> e.b))) {
      std::fprintf(stderr, "capture: %s:%d: missing arguments\n", path.c_str(), lineNo);
      return false;
    }
    events->emplace(frame, e);
  }
  return true;
}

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
void dump_textures(const Renderer& renderer, const std::string& dir) {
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
      std::ofstream(dir + name, std::ios::binary).write(reinterpret_cast<const char*>(texels.data()), texels.size());
      std::snprintf(name, sizeof name, "/texture_%02d.json", i);
      std::ofstream(dir + name) << "{\"width\": " << w << ", \"height\": " << h << ", \"depth\": " << d
                                << ", \"components\": 3, \"layout\": \"x fastest, then y, then z\"}\n";
    } else {
      for (GLint level = 0;; ++level) {
        GLint w = 0, h = 0;
        gl.GetTexLevelParameteriv(t->target, level, GL_TEXTURE_WIDTH, &w);
        gl.GetTexLevelParameteriv(t->target, level, GL_TEXTURE_HEIGHT, &h);
        if (w <= 0 || h <= 0) break;
        std::vector<uint8_t> texels(size_t(w) * h * 4);
        gl.GetTexImage(t->target, level, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        std::snprintf(name, sizeof name, "/texture_%02d_level_%d.png", i, level);
        write_png((dir + name).c_str(), texels.data(), w, h, 4);
        if (w == 1 && h == 1) break;
      }
    }
    gl.BindTexture(t->target, 0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Clock::time_point programStart = Clock::now();
  Options opt;
  std::vector<std::string> hidden;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) usage((a + " needs a value").c_str());
      return argv[++i];
    };
    if (a == "--frames") {
      opt.frames = parse_count(value(), "frame count");
    } else if (a == "--dt") {
      char* end = nullptr;
      const char* v = value();
      opt.dtMs = std::strtod(v, &end);
      if (!*v || *end || opt.dtMs < 0) usage("bad --dt");
    } else if (a == "--shots") {
      opt.shotsGiven = true;
      std::string list = value();
      if (list != "none") {
        std::stringstream s(list);
        std::string item;
        while (std::getline(s, item, ',')) opt.shots.insert(parse_count(item.c_str(), "shot"));
      }
    } else if (a == "--out") {
      opt.out = value();
    } else if (a == "--input") {
      if (!read_input(value(), &opt.input)) usage("cannot read the input file");
    } else if (a == "--hide-extension") {
      hidden.push_back(value());
    } else if (a == "--dump-textures") {
      opt.dumpDir = value();
    } else if (a == "--rss-every") {
      opt.rssEvery = parse_count(value(), "--rss-every");
    } else {
      usage(("unknown option " + a).c_str());
    }
  }
  if (!opt.shotsGiven && opt.frames > 0) opt.shots.insert(opt.frames);

  platform_use_headless();
  headless_reset();
  // Nanosecond clocks on both sides, so the calibration finds exactly 1e9 ticks per second and
  // a frame of D milliseconds is exactly D x 100 time units.
  headless_set_clocks(1000000000, 1000000000u, 1000000);
  for (const std::string& name : hidden) gl_hide_extension(name.c_str());

  std::vector<double> frameSeconds;
  frameSeconds.reserve(size_t(opt.frames));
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
            if (frameWnd && frameWnd->renderer) dump_textures(*frameWnd->renderer, opt.dumpDir);
          }
        } else {
          headless_advance_clock(uint64_t(opt.dtMs * 1e6 + 0.5));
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
        // A frame's time runs from the end of the one before: the driver may finish a frame's
        // drawing anywhere up to the next one's, not only inside renderFrame.
        const Clock::time_point now = Clock::now();
        frameSeconds.push_back(std::chrono::duration<double>(now - turnStart).count());
        turnStart = now;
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
      });
  headless_close_after_idle_turns(opt.frames);

  const int status = opt.frames > 0 ? platform_main(argc > 0 ? 1 : 0, argv) : 0;
  const Clock::time_point end = Clock::now();

  for (const HeadlessMessageBox& box : headless_message_boxes())
    std::printf("message box \"%s\":\n%s\n", box.caption.c_str(), box.text.c_str());

  const double wall = frameSeconds.empty() ? 0 : std::chrono::duration<double>(end - firstTurn).count();
  std::vector<double> sorted = frameSeconds;
  std::sort(sorted.begin(), sorted.end());
  std::printf("frames: %zu\n", frameSeconds.size());
  std::printf("wall time: %.3f s\n", wall);
  std::printf("frames per second: %.1f\n", wall > 0 ? frameSeconds.size() / wall : 0.0);
  double sum = 0;
  for (double f : frameSeconds) sum += f;
  std::printf("mean frame: %.3f ms\n", frameSeconds.empty() ? 0.0 : 1e3 * sum / frameSeconds.size());
  std::printf("median frame: %.3f ms\n", sorted.empty() ? 0.0 : 1e3 * sorted[sorted.size() / 2]);
  std::printf("slowest frame: %.3f ms\n", sorted.empty() ? 0.0 : 1e3 * sorted.back());
  const StartupTimes& s = startup_times;
  std::printf("start-up: %.1f ms (calibration %.1f, extensions %.1f, light volume %.1f, texture loading %.1f, "
              "normal maps %.1f, uploads %.1f, scene %.1f)\n",
              1e3 * std::chrono::duration<double>((frameSeconds.empty() ? end : firstTurn) - programStart).count(),
              1e3 * s.calibration, 1e3 * s.extensions, 1e3 * s.lightVolume, 1e3 * s.textureLoading,
              1e3 * s.normalMaps, 1e3 * s.uploads, 1e3 * s.scene);
  return failed ? 1 : status;
}
