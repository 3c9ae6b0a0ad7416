// Frame timing and the frame-rate counter against hand-worked figures, and the clock
// calibration against the headless backend's clocks, whose rates the test knows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "app/frame_timing.h"
#include "platform/headless/headless.h"

namespace {

constexpr int64_t kRate = 2000000000;  // ticks per second
constexpr uint64_t kTicksPer100Hz = kRate / 100;

TEST(FrameTiming, FirstFrameHasNoTimeThenTicksBecomeTenMicrosecondUnits) {
  FrameTiming t;
  const uint64_t start = 123456789;
  EXPECT_EQ(frame_timing_step(t, start, kRate), 0.0f);
  EXPECT_FALSE(t.firstFrame);
  EXPECT_EQ(t.elapsedTime, 0.0f);

  // One frame at 100 frames per second is 1000 units.
  const float dt = frame_timing_step(t, start + kTicksPer100Hz, kRate);
  EXPECT_FLOAT_EQ(dt, 1000.0f);
  EXPECT_EQ(t.previousTick, start);
  EXPECT_EQ(t.lastTick, start + kTicksPer100Hz);

  frame_timing_step(t, start + kTicksPer100Hz + kRate / 4, kRate);  // a quarter second
  EXPECT_FLOAT_EQ(t.elapsedTime, 1000.0f + 25000.0f);
}

TEST(FrameTiming, ElapsedTimeIsFloat32AndStallsOnLongRuns) {
  struct Case {
    double elapsed;  // a power of two, in units
    float dt;
    double want;
  };
  const double two33 = std::ldexp(1.0, 33), two34 = std::ldexp(1.0, 34);
  const Case cases[] = {
      {two34, 1000.0f, two34},         // below 1024 units: no change at all, the lights stop
      {two34, 1023.0f, two34},
      {two34, 1100.0f, two34 + 2048},  // a slower frame still moves, by a whole 2048
      {two33, 1000.0f, two33 + 1024},  // rounded to the 1024 units the float can hold
      {two33, 600.0f, two33 + 1024},
      {two33, 400.0f, two33},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elapsed);
    FrameTiming t;
    t.firstFrame = false;
    t.elapsedTime = static_cast<float>(c.elapsed);
    const int64_t rate = 100000;  // one tick per unit
    t.lastTick = 1000;
    frame_timing_step(t, 1000 + static_cast<uint64_t>(c.dt), rate);
    EXPECT_EQ(static_cast<double>(t.elapsedTime), c.want);
  }
}

TEST(FrameTiming, NoClockRateGivesNoTimeInsteadOfDividingByZero) {
  FrameTiming t;
  frame_timing_step(t, 100, 0);
  EXPECT_EQ(frame_timing_step(t, 5000, 0), 0.0f);
  EXPECT_EQ(t.elapsedTime, 0.0f);
}

TEST(FrameRateCounter, ClimbsOverEightFramesFromAnEmptyRing) {
  FrameTiming t;
  const int32_t want[] = {13, 25, 38, 50, 63, 75, 88, 100, 100, 100};
  for (int32_t figure : want) EXPECT_EQ(frame_rate_step(t, 1000.0f), figure);
  char text[16];
  frame_rate_text(100, text, sizeof text);
  EXPECT_STREQ(text, "100");
}

TEST(FrameRateCounter, KeepsTheEightNewestSamplesOldestFirst) {
  FrameTiming t;
  for (int i = 0; i < 8; ++i) frame_rate_step(t, 1000.0f);  // 100 fps
  EXPECT_EQ(frame_rate_step(t, 2000.0f), 94);               // (7 x 100 + 50) / 8 = 93.75
  EXPECT_FLOAT_EQ(t.frameRateSamples[7], 50.0f);
  EXPECT_FLOAT_EQ(t.frameRateSamples[0], 100.0f);
  for (int i = 0; i < 7; ++i) frame_rate_step(t, 2000.0f);
  EXPECT_EQ(frame_rate_step(t, 2000.0f), 50);
}

TEST(FrameRateCounter, AZeroFrameTimeAddsNoSample) {
  FrameTiming t;
  EXPECT_EQ(frame_rate_step(t, 0.0f), 0);  // the first frame: no rate to record
  for (float s : t.frameRateSamples) EXPECT_EQ(s, 0.0f);
  EXPECT_EQ(frame_rate_step(t, 1000.0f), 13);
  EXPECT_EQ(frame_rate_step(t, 0.0f), 13);
  for (float s : t.frameRateSamples) EXPECT_TRUE(std::isfinite(s));
}

// The frame time beside the counter is the mean of the frames seen so far, up to eight, so it
// is right from the second frame on rather than climbing as the rate does.
TEST(FrameTimeBesideTheCounter, MeansTheLastEightFrameTimesWithATime) {
  FrameTiming t;
  EXPECT_EQ(frame_time_step(t, 0.0f), 0.0f);          // the first frame has no time
  EXPECT_FLOAT_EQ(frame_time_step(t, 1000.0f), 10.0f);  // 1000 units are 10 ms
  EXPECT_FLOAT_EQ(frame_time_step(t, 2000.0f), 15.0f);
  EXPECT_FLOAT_EQ(frame_time_step(t, 0.0f), 15.0f);
  for (int i = 0; i < 8; ++i) frame_time_step(t, 4000.0f);
  EXPECT_FLOAT_EQ(frame_time_step(t, 4000.0f), 40.0f);  // the older frames have gone
  EXPECT_FLOAT_EQ(frame_time_step(t, 12000.0f), 50.0f);  // (7 x 40 + 120) / 8
  char text[32];
  frame_time_text(100, 10.04f, text, sizeof text);
  EXPECT_STREQ(text, "100  10.0 ms");
  frame_time_text(2147483647, 99999.9f, text, sizeof text);
  EXPECT_STREQ(text, "2147483647  99999.9 ms");
}

TEST(CalibrateClock, MeasuresTheTimeStampRateAgainstThePerformanceCounter) {
  headless_reset();
  // Each performance counter read moves time on 1 ms: the window is 1 ms of a 10 MHz counter.
  headless_set_clocks(10000000, 2400000000ull, 1000000);
  EXPECT_EQ(calibrate_clock(), 2400000000);
  // A coarse counter that moves one count during the window: multiplying before dividing
  // keeps the answer exact.
  headless_set_clocks(1000, 3700000000ull, 1000000);
  EXPECT_EQ(calibrate_clock(), 3700000000);
}

TEST(CalibrateClock, ACounterThatDoesNotAdvanceGivesAUsableRate) {
  headless_reset();
  headless_set_clocks(10000000, 3000000000ull, 0);
  const int64_t rate = calibrate_clock();
  EXPECT_GT(rate, 0);
}

}  // namespace
