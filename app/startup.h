// The start-up and shut-down sequences' own record: how long each step of the last start-up
// took, for the tools that report it. Diagnostic only; nothing in the system reads it.
#pragma once

struct StartupTimes {
  double calibration = 0;  // seconds of wall time per step
  double extensions = 0;
  double lightVolume = 0;
  double textureLoading = 0;
  double normalMaps = 0;
  double uploads = 0;
  double scene = 0;
};
extern StartupTimes startup_times;

// The text of the missing-extension message box for what the registry found: empty when
// every required extension is there, otherwise the fixed sentences around one line per
// missing extension. An extension listed without an entry point that the demo calls counts as
// missing.
const char* missing_extensions_text();
