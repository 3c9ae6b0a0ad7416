// RegistryGuard: a test's view of the extension registry starts and ends empty, with every
// extension name shown, so one test's driver never leaks into the next. Hold one for the test's
// lifetime (a fixture member or a local); reset() starts over in the middle of a test.
#pragma once
#include "gl/extensions.h"
#include "gl/gl_api.h"

class RegistryGuard {
 public:
  RegistryGuard() { reset(); }
  ~RegistryGuard() { reset(); }
  RegistryGuard(const RegistryGuard&) = delete;
  RegistryGuard& operator=(const RegistryGuard&) = delete;

  static void reset() {
    gl_show_all_extensions();
    gl_extensions = GLExtensions{};
  }
};
