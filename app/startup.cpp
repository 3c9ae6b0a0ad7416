// The start-up and shut-down sequences of MainFrame. Start-up runs inside WM_CREATE with the GL
// context current; shut-down is the first step of WM_CLOSE, before the context goes.
#include "app/frame_timing.h"
#include "app/main_frame.h"

int MainFrame::startUp() {
  clockRate = calibrate_clock();
  return 0;
}

void MainFrame::shutDown() {}
