// Each pass of a frame timed, in one of two ways:
// - by the driver: a GL_TIME_ELAPSED query from one pass marker to the next, so the queries sit
//   between the frame's own calls and change none of them. Results are read four frames later,
//   when the swap chain has long finished that frame, so reading them does not wait; the last
//   frames are read when the run ends. A driver that draws the frame tile by tile with every
//   pass in each tile (llvmpipe) interleaves the passes and times only part of each.
// - on the clock, each pass finished before the next begins (glFinish at each marker): the whole
//   cost of each pass on any driver, but the passes no longer overlap, so they add up to more
//   than a frame costs without the profile.
#pragma once
#include <GL/gl.h>
#include <GL/glext.h>

#include <array>
#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "scene/frame_passes.h"

// What the profile found, from frame 2 on: the first frame compiles the driver's shaders.
struct PassProfile {
  struct Row {
    std::string pass;  // "lighting, light 1", ..., then "all passes"
    double medianMs, p95Ms;
  };
  std::string method;
  long lastFrame = 0;
  size_t frames = 0;  // 0: no frame after the first to time
  std::vector<Row> rows;
  double shareOfMedianFrame = 0;  // the passes' median sum against the median frame
  bool partial = false;           // timer queries that covered a part of each pass only
};

class PassProfiler {
 public:
  enum Mode { TIMER_QUERIES, FINISHED_PASSES };
  explicit PassProfiler(Mode mode) : mode_(mode) {}

  static void marker(FramePass pass, int32_t light, void* self) { static_cast<PassProfiler*>(self)->mark(pass, light); }

  // False once the driver was found to have no timer queries.
  bool usable() const { return usable_; }

  // Reads every frame still pending and deletes the queries; the GL context must be current.
  void finish();

  PassProfile summary(double medianFrameMs) const;

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr int kSlots = 4;
  struct Slot {
    long frame = 0;  // 0: holds no frame
    std::vector<GLuint> queries;
    std::vector<size_t> labels;  // per query used, an index into labels_
  };

  void mark(FramePass pass, int32_t light);
  void mark_finished(FramePass pass, int32_t light);
  void start();
  size_t label(FramePass pass, int32_t light);
  void collect(Slot& s);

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
