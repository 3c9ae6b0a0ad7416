// The pass profiler's two ways of timing, and its summary.
#include "tools/capture/pass_profiler.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "gl/gl_api.h"
#include "tools/capture/report.h"

void PassProfiler::finish() {
  if (mode_ != TIMER_QUERIES || !ready_ || !usable_) return;
  for (int k = 1; k <= kSlots; ++k) collect(slots_[(next_ + k) % kSlots]);
  for (Slot& s : slots_)
    if (!s.queries.empty()) deleteQueries_(GLsizei(s.queries.size()), s.queries.data());
  slots_ = {};
}

PassProfile PassProfiler::summary(double medianFrameMs) const {
  PassProfile p;
  p.method = mode_ == TIMER_QUERIES ? "GL timer queries (GL_TIME_ELAPSED)" : "each pass finished (glFinish), clock";
  p.lastFrame = lastFrame_;
  p.frames = frameTotals_.size();
  if (frameTotals_.empty()) return p;
  auto row = [&](const std::string& name, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    p.rows.push_back({name, percentile(ms, 0.5), percentile(ms, 0.95)});
  };
  for (size_t i = 0; i < labels_.size(); ++i) row(labels_[i], samples_[i]);
  row("all passes", frameTotals_);
  p.shareOfMedianFrame = medianFrameMs > 0 ? p.rows.back().medianMs / medianFrameMs : 0;
  p.partial = mode_ == TIMER_QUERIES && p.shareOfMedianFrame < 0.5;
  return p;
}

void PassProfiler::mark(FramePass pass, int32_t light) {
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

void PassProfiler::mark_finished(FramePass pass, int32_t light) {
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
void PassProfiler::start() {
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

size_t PassProfiler::label(FramePass pass, int32_t light) {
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

void PassProfiler::collect(Slot& s) {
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
