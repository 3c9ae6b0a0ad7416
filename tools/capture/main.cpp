// capture: the demo on the headless backend at 1024 x 768, for a set number of frames with a
// fixed frame time, writing chosen frames as PNG files. Runs the real application object and
// MainFrame; input can be replayed from a script, extensions hidden from the driver, the
// registered textures dumped as GL holds them, and each pass of the frame timed.
//
// This file holds the run: the hooks around each frame of the headless loop. Frame times are
// counted from frame 2 on: the first frame compiles the driver's shaders. The headless swap
// keeps at most two frames in flight, so the time from one swap to the next is the frame's cost.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "app/demo_app.h"
#include "app/main_frame.h"
#include "app/startup.h"
#include "core/utf8_paths.h"
#include "gl/gl_api.h"
#include "image/image.h"
#include "image/png_write.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "scene/frame_passes.h"
#include "tools/capture/held_signals.h"
#include "tools/capture/input_script.h"
#include "tools/capture/options.h"
#include "tools/capture/pass_profiler.h"
#include "tools/capture/report.h"
#include "tools/capture/texture_dump.h"

DemoApp theApp;

namespace {

using Clock = std::chrono::steady_clock;

bool stderr_is_terminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}

// One line on stderr, rewritten in place at most once a second, for runs watched on a terminal.
class Progress {
 public:
  Progress(long frames, bool shown) : frames_(frames), shown_(shown), last_(Clock::now()) {}
  // Clears the line, so the report that follows starts on a clean one.
  void done() {
    if (width_ > 0) std::fprintf(stderr, "\r%*s\r", width_, "");
    width_ = 0;
  }
  void frame_done(long frame) {
    if (!shown_) return;
    const Clock::time_point now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - last_).count();
    if (seconds < 1.0) return;
    const double fps = double(frame - lastFrame_) / seconds;
    width_ = std::max(width_, std::fprintf(stderr, "\rcapture: frame %ld of %ld, %.1f frames per second", frame,
                                           frames_, fps) - 1);
    std::fflush(stderr);
    last_ = now;
    lastFrame_ = frame;
  }

 private:
  const long frames_;
  const bool shown_;
  Clock::time_point last_;
  long lastFrame_ = 0;
  int width_ = 0;
};

// The presented frame, RGBA rows from the top, written as RGB. False, with a message, when it
// could not be written.
bool write_frame(const std::string& dir, long frame) {
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  if (!headless_last_frame(&rgba, &w, &h)) return true;
  char name[32];
  std::snprintf(name, sizeof name, "/frame_%04ld.png", frame);
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  for (size_t p = 0; p < size_t(w) * h; ++p) std::memcpy(&rgb[p * 3], &rgba[p * 4], 3);
  std::string why;
  HeldSignals held;
  if (write_png((dir + name).c_str(), rgb.data(), w, h, 3, &why)) return true;
  std::fprintf(stderr, "capture: cannot write %s%s: %s\n", dir.c_str(), name, why.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const Clock::time_point programStart = Clock::now();
  utf8_arguments(&argc, &argv);
  const Options opt = parse_options(argc, argv);
  // A texture the heap cannot hold is reported and left out like any other that does not read;
  // a file past the file-size limit fails with its reason and the run goes on.
  set_image_out_of_memory_exits(0);
#ifndef _WIN32
  std::signal(SIGXFSZ, SIG_IGN);
#endif

  platform_use_headless();
  headless_reset();
  // Nanosecond clocks on both sides, so the calibration finds exactly 1e9 ticks per second and
  // a frame of D milliseconds is exactly D x 100 time units.
  headless_set_clocks(1000000000, 1000000000u, 1000000);
  for (const std::string& name : opt.hiddenExtensions) gl_hide_extension(name.c_str());
  const uint64_t frameNanoseconds = uint64_t(std::llround(opt.dtMs * 1e6));

  PassProfiler profiler(opt.profile ? PassProfiler::TIMER_QUERIES : PassProfiler::FINISHED_PASSES);
  if (opt.profile || opt.profileFinish) set_frame_pass_marker(&PassProfiler::marker, &profiler);

  // Grows as frames run: a long run's list is not claimed before its first frame.
  std::vector<double> frameSeconds;
  frameSeconds.reserve(size_t(std::min(opt.frames, 1L << 16)));
  Clock::time_point turnStart, firstTurn;
  InputPlayer input(opt.input);
  Progress progress(opt.frames, stderr_is_terminal());
  Report report;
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
        input.play(frame);
        headless_keep_frames(opt.shots.count(frame) > 0);
        if (turn == 0) turnStart = Clock::now();
      },
      [&](long turn) {
        const long frame = turn + 1;
        // A frame's time runs from the end of the one before to the return of its swap, which
        // waits while the driver is two frames behind; capture's own work between frames
        // (screenshots, reports) is left out.
        frameSeconds.push_back(std::chrono::duration<double>(Clock::now() - turnStart).count());
        if (opt.shots.count(frame) && !write_frame(opt.out, frame)) failed = true;
        if (opt.rssEvery > 0 && frame % opt.rssEvery == 0) {
          const long kib = resident_kib();
          std::printf("frame %ld: resident %ld KiB\n", frame, kib);
          report.residentKib.emplace_back(frame, kib);
        }
        // The context is still current after the last frame; the window closes next.
        if (frame == opt.frames) profiler.finish();
        progress.frame_done(frame);
        turnStart = Clock::now();
      });
  headless_close_after_idle_turns(opt.frames);

  const int status = opt.frames > 0 ? platform_main(argc > 0 ? 1 : 0, argv) : 0;
  const Clock::time_point end = Clock::now();
  set_frame_pass_marker(nullptr, nullptr);
  progress.done();

  for (const HeadlessMessageBox& box : headless_message_boxes()) report.messageBoxes.push_back({box.caption, box.text});
  const double wall = frameSeconds.empty() ? 0 : std::chrono::duration<double>(end - firstTurn).count();
  fill_frame_figures(frameSeconds, wall, &report);
  const StartupTimes& s = startup_times;
  report.startup = {1e3 * std::chrono::duration<double>((frameSeconds.empty() ? end : firstTurn) - programStart).count(),
                    1e3 * s.calibration, 1e3 * s.extensions, 1e3 * s.lightVolume, 1e3 * s.textureLoading,
                    1e3 * s.normalMaps,  1e3 * s.uploads,    1e3 * s.scene};
  if ((opt.profile || opt.profileFinish) && !frameSeconds.empty()) {
    if (!profiler.usable()) {
      std::fprintf(stderr, "capture: --profile: the driver has no timer queries (GL 3.3 or GL_ARB_timer_query)\n");
      failed = true;
    } else {
      report.hasProfile = true;
      report.profile = profiler.summary(report.medianMs);
    }
  }
  print_report(report);
  std::string why;
  bool reportWritten = true;
  if (!opt.statsPath.empty()) {
    HeldSignals held;
    reportWritten = write_report_json(report, opt.statsPath, &why);
  }
  if (!reportWritten) {
    std::fprintf(stderr, "capture: cannot write %s: %s\n", opt.statsPath.c_str(), why.c_str());
    failed = true;
  }
  return failed ? 1 : status;
}
