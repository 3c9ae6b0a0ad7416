// Frame timing: the processor's time-stamp counter, calibrated once against the performance
// counter, turned each frame into a frame time dt in units of 10 microseconds (100000 per
// second), summed into the animation time, and averaged over eight frames for the counter.
#pragma once

#include <cstdint>

struct FrameTiming {
  uint64_t previousTick = 0;
  uint64_t lastTick = 0;
  bool firstFrame = true;
  float elapsedTime = 0;             // sum of every dt: the light animation's time
  float frameRateSamples[8] = {};    // frames per second of the last eight counted frames, oldest first
  // For the frame time shown beside the counter (--frame-time): the last eight frame times
  // with a time, in 10-microsecond units, and how many of the eight are filled.
  float frameTimeSamples[8] = {};
  int frameTimeCount = 0;
};

// The process-wide timing state that renderFrame uses.
extern FrameTiming frame_timing;

// Time-stamp ticks per second, measured by busy-waiting 2,500,000 loop turns against the
// performance counter. Never 0 or negative: should the performance counter not advance at
// all, the time-stamp counter is taken to tick at the performance counter's rate.
int64_t calibrate_clock();

// The timing step with the time-stamp value now: returns dt (0 on the first frame) and adds it
// to elapsedTime. A clock rate of 0 or less gives dt 0 rather than a division by zero.
float frame_timing_step(FrameTiming& timing, uint64_t now, int64_t clockRate);

// The frame-rate step for a frame of time dt: pushes 100000 / dt as the newest sample and
// returns the average of the eight samples rounded half up. A dt of 0 or less (the first frame)
// has no finite rate and adds no sample; the average of the samples as they stand is returned.
int32_t frame_rate_step(FrameTiming& timing, float dt);

// The counter's text for a figure: a plain decimal number. buffer must hold 12 characters.
void frame_rate_text(int32_t figure, char* buffer, int size);

// The frame-time step for a frame of time dt: the mean of the last eight frame times, in
// milliseconds. A dt of 0 or less (the first frame) adds no sample; until eight frames have had
// a time the mean is over those there are, and 0 before the first.
float frame_time_step(FrameTiming& timing, float dt);
// The counter with the frame time beside it: "100  10.0 ms". buffer must hold 32 characters.
void frame_time_text(int32_t figure, float milliseconds, char* buffer, int size);
