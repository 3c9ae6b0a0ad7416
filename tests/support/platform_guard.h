// PlatformGuard: everything global that a test of the application touches, made fresh: the
// headless backend (no windows, the display modes given, clocks at 0, empty call log), frame
// timing at its start, mouse look's re-centring off, and the extension registry empty with every
// name shown (RegistryGuard). Hold one for the test's lifetime, or call PlatformGuard::reset() to
// start over (in a fixture's SetUp, or in the middle of a test). Only while no window of the headless backend is alive.
#pragma once
#include <vector>

#include "app/frame_timing.h"
#include "app/input.h"
#include "platform/headless/headless.h"
#include "support/registry_guard.h"

class PlatformGuard {
 public:
  explicit PlatformGuard(const std::vector<DisplayMode>& modes = {}) { reset(modes); }
  ~PlatformGuard() { reset(); }
  PlatformGuard(const PlatformGuard&) = delete;
  PlatformGuard& operator=(const PlatformGuard&) = delete;

  // The modes replace the backend's one default mode when given.
  static void reset(const std::vector<DisplayMode>& modes = {}) {
    headless_reset();
    if (!modes.empty()) headless_set_display_modes(modes);
    frame_timing = FrameTiming{};
    mouse_recentre_toggle = false;
    RegistryGuard::reset();
  }
};
