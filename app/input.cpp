// MainFrame's keyboard and mouse handlers and the per-frame camera movement.
#include "app/main_frame.h"

void MainFrame::OnKeyDown(uint32_t vk, uint32_t, uint32_t) {
  keyDown[vk % 256] = true;
  if (vk == VK_ESCAPE) PostMessage(WM_CLOSE);
}

void MainFrame::OnKeyUp(uint32_t vk, uint32_t, uint32_t) { keyDown[vk % 256] = false; }

// Every system key is consumed: Alt+F4 and F10 do nothing.
void MainFrame::OnSysKeyDown(uint32_t, uint32_t, uint32_t) {}

void MainFrame::OnLButtonDown(uint32_t, Point) {}

void MainFrame::OnLButtonUp(uint32_t, Point) {}

void MainFrame::OnMouseMove(uint32_t, Point) {}

void MainFrame::OnKillFocus(WindowHandle) {}

void MainFrame::moveCamera(float, const Vec3&, const Vec3&, const Vec3&) {}
