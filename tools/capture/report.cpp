// capture's report: the figures worked out once, then printed and written as JSON with the same
// rounding, so the file says what the terminal said.
#include "tools/capture/report.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "core/atomic_file.h"

double percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  size_t rank = size_t(std::ceil(p * double(sorted.size())));
  return sorted[std::min(sorted.size(), std::max<size_t>(rank, 1)) - 1];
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

void fill_frame_figures(const std::vector<double>& frameSeconds, double wallSeconds, Report* r) {
  r->frames = frameSeconds.size();
  r->wallSeconds = wallSeconds;
  r->framesPerSecond = wallSeconds > 0 ? double(frameSeconds.size()) / wallSeconds : 0.0;
  r->firstFrameMs = frameSeconds.empty() ? 0.0 : 1e3 * frameSeconds[0];
  r->timesFromFrame = frameSeconds.size() > 1 ? 2 : 1;
  std::vector<double> sorted(frameSeconds.begin() + (frameSeconds.size() > 1 ? 1 : 0), frameSeconds.end());
  std::sort(sorted.begin(), sorted.end());
  double sum = 0;
  for (double f : sorted) sum += f;
  r->meanMs = sorted.empty() ? 0.0 : 1e3 * sum / double(sorted.size());
  r->medianMs = 1e3 * percentile(sorted, 0.5);
  r->p95Ms = 1e3 * percentile(sorted, 0.95);
  r->slowestMs = sorted.empty() ? 0.0 : 1e3 * sorted.back();
}

namespace {

void print_profile(const PassProfile& p) {
  if (p.frames == 0) {
    std::printf("per pass: no frame after the first to time\n");
    return;
  }
  std::printf("per pass, %s, frames 2 to %ld (%zu frames):\n", p.method.c_str(), p.lastFrame, p.frames);
  std::printf("  %-26s %10s %10s\n", "pass", "median ms", "95th ms");
  for (const PassProfile::Row& row : p.rows)
    std::printf("  %-26s %10.3f %10.3f\n", row.pass.c_str(), row.medianMs, row.p95Ms);
  std::printf("  all passes / median frame: %.2f\n", p.shareOfMedianFrame);
  if (p.partial)
    std::printf("  (this driver's timer queries cover part of each pass only, as a driver that draws tile by\n"
                "  tile does; --profile-finish times whole passes)\n");
}

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

}  // namespace

void print_report(const Report& r) {
  for (const Report::ShownMessage& box : r.messageBoxes)
    std::printf("message box \"%s\":\n%s\n", box.caption.c_str(), box.text.c_str());
  std::printf("frames: %zu\n", r.frames);
  std::printf("wall time: %.3f s\n", r.wallSeconds);
  std::printf("frames per second: %.1f\n", r.framesPerSecond);
  std::printf("first frame: %.3f ms\n", r.firstFrameMs);
  std::printf("frame times from frame %d on:\n", r.timesFromFrame);
  std::printf("mean frame: %.3f ms\n", r.meanMs);
  std::printf("median frame: %.3f ms\n", r.medianMs);
  std::printf("95th percentile frame: %.3f ms\n", r.p95Ms);
  std::printf("slowest frame: %.3f ms\n", r.slowestMs);
  const Report::Startup& s = r.startup;
  std::printf("start-up: %.1f ms (calibration %.1f, extensions %.1f, light volume %.1f, texture loading %.1f, "
              "normal maps %.1f, uploads %.1f, scene %.1f)\n",
              s.totalMs, s.calibration, s.extensions, s.lightVolume, s.textureLoading, s.normalMaps, s.uploads,
              s.scene);
  if (r.hasProfile) print_profile(r.profile);
}

bool write_report_json(const Report& r, const std::string& path, std::string* why) {
  AtomicFile out(path);
  FILE* f = out.file();
  if (!f) {
    *why = std::strerror(out.error() ? out.error() : EIO);
    return false;
  }
  std::fprintf(f, "{\n  \"message_boxes\": [");
  for (size_t i = 0; i < r.messageBoxes.size(); ++i)
    std::fprintf(f, "%s\n    {\"caption\": %s, \"text\": %s}", i ? "," : "",
                 json_string(r.messageBoxes[i].caption).c_str(), json_string(r.messageBoxes[i].text).c_str());
  std::fprintf(f, "%s],\n", r.messageBoxes.empty() ? "" : "\n  ");
  std::fprintf(f,
               "  \"frames\": %zu,\n  \"wall_time_s\": %.3f,\n  \"frames_per_second\": %.1f,\n"
               "  \"first_frame_ms\": %.3f,\n  \"frame_times_from_frame\": %d,\n  \"mean_frame_ms\": %.3f,\n"
               "  \"median_frame_ms\": %.3f,\n  \"p95_frame_ms\": %.3f,\n  \"slowest_frame_ms\": %.3f,\n",
               r.frames, r.wallSeconds, r.framesPerSecond, r.firstFrameMs, r.timesFromFrame, r.meanMs, r.medianMs,
               r.p95Ms, r.slowestMs);
  const Report::Startup& s = r.startup;
  std::fprintf(f,
               "  \"startup_ms\": {\"total\": %.1f, \"calibration\": %.1f, \"extensions\": %.1f, "
               "\"light_volume\": %.1f, \"texture_loading\": %.1f, \"normal_maps\": %.1f, \"uploads\": %.1f, "
               "\"scene\": %.1f},\n",
               s.totalMs, s.calibration, s.extensions, s.lightVolume, s.textureLoading, s.normalMaps, s.uploads,
               s.scene);
  std::fprintf(f, "  \"resident_kib\": [");
  for (size_t i = 0; i < r.residentKib.size(); ++i)
    std::fprintf(f, "%s{\"frame\": %ld, \"kib\": %ld}", i ? ", " : "", r.residentKib[i].first,
                 r.residentKib[i].second);
  std::fprintf(f, "]");
  if (r.hasProfile) {
    const PassProfile& p = r.profile;
    std::fprintf(f, ",\n  \"passes\": {\"method\": %s, \"frames\": %zu", json_string(p.method).c_str(), p.frames);
    if (p.frames > 0) {
      std::fprintf(f, ", \"first_frame\": 2, \"last_frame\": %ld, \"rows\": [", p.lastFrame);
      for (size_t i = 0; i < p.rows.size(); ++i)
        std::fprintf(f, "%s\n    {\"pass\": %s, \"median_ms\": %.3f, \"p95_ms\": %.3f}", i ? "," : "",
                     json_string(p.rows[i].pass).c_str(), p.rows[i].medianMs, p.rows[i].p95Ms);
      std::fprintf(f, "\n  ], \"all_passes_per_median_frame\": %.2f, \"partial\": %s", p.shareOfMedianFrame,
                   p.partial ? "true" : "false");
    }
    std::fprintf(f, "}");
  }
  std::fprintf(f, "\n}\n");
  errno = 0;
  if (std::fflush(f) != 0 || std::ferror(f)) {
    *why = std::strerror(errno ? errno : EIO);
    return false;
  }
  if (out.commit()) return true;
  *why = std::strerror(out.error() ? out.error() : EIO);
  return false;
}
