// DemoApp: InitInstance creates the MainFrame; OnIdle renders one frame per idle turn.
#include "app/demo_app.h"

#include "app/main_frame.h"

bool DemoApp::InitInstance() {
  m_pMainWnd = new MainFrame;
  return true;
}

bool DemoApp::OnIdle(long) {
  static_cast<MainFrame*>(m_pMainWnd)->renderFrame();
  return true;
}
