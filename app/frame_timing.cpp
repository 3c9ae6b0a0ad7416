// Frame timing and the frame-rate counter. Time is kept in 10-microsecond units as float32, so
// after about 24 hours of running short frames advance the animation in rounded steps.
#include "app/frame_timing.h"

#include <cstdio>

#include "platform/platform.h"

FrameTiming frame_timing;

namespace {

// The measurement window: a countdown the compiler must not remove.
void busy_wait(int32_t turns) {
  for (volatile int32_t n = turns; n > 0; n = n - 1) {
  }
}

}  // namespace

int64_t calibrate_clock() {
  const int64_t f = platform_performance_frequency();
  const int64_t c0 = platform_performance_counter();
  const uint64_t t0 = platform_time_stamp_counter();
  busy_wait(2500000);
  const int64_t c1 = platform_performance_counter();
  const uint64_t t1 = platform_time_stamp_counter();

  const int64_t counts = c1 - c0;
  const int64_t ticks = static_cast<int64_t>(t1 - t0);
  if (counts <= 0 || ticks <= 0 || f <= 0) return f > 0 ? f : 1;
  // Multiply first, then divide; in 128 bits so that a slow performance counter cannot make
  // ticks x f overflow.
  return static_cast<int64_t>(static_cast<__int128>(ticks) * f / counts);
}

float frame_timing_step(FrameTiming& timing, uint64_t now, int64_t clockRate) {
  timing.previousTick = timing.lastTick;
  timing.lastTick = now;
  if (timing.firstFrame) {
    timing.firstFrame = false;
    timing.previousTick = timing.lastTick;
  }
  float dt = 0;
  if (clockRate > 0) {
    const int64_t ticks = static_cast<int64_t>(timing.lastTick - timing.previousTick);
    dt = static_cast<float>(static_cast<double>(ticks) * 100000.0 / static_cast<double>(clockRate));
  }
  timing.elapsedTime = timing.elapsedTime + dt;
  return dt;
}

int32_t frame_rate_step(FrameTiming& timing, float dt) {
  float* s = timing.frameRateSamples;
  if (dt > 0) {
    for (int i = 0; i < 7; ++i) s[i] = s[i + 1];
    s[7] = 100000.0f / dt;
  }
  float sum = 0;
  for (int i = 0; i < 8; ++i) sum += s[i];
  const float average = sum * 0.125f;
  return static_cast<int32_t>(average + 0.5f);
}

void frame_rate_text(int32_t figure, char* buffer, int size) { std::snprintf(buffer, size, "%d", figure); }

float frame_time_step(FrameTiming& timing, float dt) {
  float* s = timing.frameTimeSamples;
  if (dt > 0) {
    for (int i = 0; i < 7; ++i) s[i] = s[i + 1];
    s[7] = dt;
    if (timing.frameTimeCount < 8) ++timing.frameTimeCount;
  }
  if (timing.frameTimeCount == 0) return 0;
  float sum = 0;
  for (int i = 8 - timing.frameTimeCount; i < 8; ++i) sum += s[i];
  return sum / float(timing.frameTimeCount) * 0.01f;  // 100 units to the millisecond
}

void frame_time_text(int32_t figure, float milliseconds, char* buffer, int size) {
  std::snprintf(buffer, size, "%d  %.1f ms", figure, double(milliseconds));
}
