// What capture reports after a run: the frame-time figures, start-up, resident memory and the
// pass profile, printed on standard output and, when asked for, written as JSON.
#pragma once
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "tools/capture/pass_profiler.h"

// The value below which a share p (0 to 1) of the sorted samples lie: the nearest rank.
double percentile(const std::vector<double>& sorted, double p);

// The process's resident set in KiB, or -1 where the system does not say.
long resident_kib();

struct Report {
  struct ShownMessage {
    std::string caption, text;
  };
  std::vector<ShownMessage> messageBoxes;
  // Frame times from the second frame on (the first compiles the driver's shaders), or from the
  // first in a run of one.
  size_t frames = 0;
  double wallSeconds = 0, framesPerSecond = 0, firstFrameMs = 0;
  int timesFromFrame = 1;
  double meanMs = 0, medianMs = 0, p95Ms = 0, slowestMs = 0;
  struct Startup {
    double totalMs = 0, calibration = 0, extensions = 0, lightVolume = 0, textureLoading = 0, normalMaps = 0,
           uploads = 0, scene = 0;
  } startup;
  std::vector<std::pair<long, long>> residentKib;  // frame, KiB
  bool hasProfile = false;
  PassProfile profile;
};

// The frame-time figures of a run: each frame's seconds, and the wall time from the first frame.
void fill_frame_figures(const std::vector<double>& frameSeconds, double wallSeconds, Report* report);

void print_report(const Report& report);

// The report as one JSON object, through a temporary file renamed over path when complete.
// False, with the system's reason in *why, when it could not be written.
bool write_report_json(const Report& report, const std::string& path, std::string* why);
