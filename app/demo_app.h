// DemoApp: the application object. InitInstance builds the main window (and with it the whole
// system); every idle turn of the message loop renders one frame.
#pragma once

#include "platform/platform.h"

class DemoApp : public CWinApp {
 public:
  DemoApp() : CWinApp(nullptr) {}

  // Constructs the MainFrame and makes it the main window. Always true: when the window could
  // not be created the framework finds no live main window and ends before the loop.
  bool InitInstance() override;
  // One frame per idle turn; always asks for another turn.
  bool OnIdle(long count) override;
};
