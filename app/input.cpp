// MainFrame's keyboard and mouse handlers and the per-frame camera movement.
//
// Modes (fullscreen, mouseLook): fullscreen with mouse look is the start; Alt+Enter toggles
// fullscreen and windowed; losing the focus in fullscreen gives windowed with a free cursor;
// Escape leaves mouse look in windowed mode and closes otherwise; a click without a drag in
// windowed free-cursor mode returns to mouse look. The cursor is hidden exactly in mouse look.
#include "app/input.h"

#include "app/display_mode.h"
#include "app/main_frame.h"

bool mouse_recentre_toggle = false;

namespace {

// Key-data flags of a first Alt+key press: Alt held, the key not already down.
constexpr uint32_t kAltFirstPressMask = KF_ALTDOWN | KF_REPEAT;
constexpr uint32_t kAltFirstPress = KF_ALTDOWN;

void centre_of(const Rect& r, int32_t* x, int32_t* y) {
  *x = (r.left + r.right) / 2;
  *y = (r.top + r.bottom) / 2;
}

}  // namespace

// Acts on auto-repeats too: holding Space blinks the counter. F12 takes one screenshot per
// press, however long it is held.
void MainFrame::OnKeyDown(uint32_t vk, uint32_t, uint32_t flags) {
  keyDown[vk % 256] = true;
  switch (vk) {
    case VK_ESCAPE:
      if (fullscreen || !mouseLook) {
        PostMessage(WM_CLOSE);
      } else {
        platform_show_cursor(true);
        mouseLook = false;
      }
      break;
    case VK_SPACE:
      showFrameRate = !showFrameRate;
      break;
    case 'M':
      invertMouseY = !invertMouseY;
      break;
    case VK_F12:
      if (!(flags & KF_REPEAT)) screenshotRequested = true;
      break;
    default:
      break;
  }
}

void MainFrame::OnKeyUp(uint32_t vk, uint32_t, uint32_t) { keyDown[vk % 256] = false; }

// Only a first Alt+Enter press acts here; every other system key is ignored (Alt+F4 closes the
// window through the system's own close request, which arrives as WM_CLOSE). A window whose size
// is no mode of the display stays a window.
void MainFrame::OnSysKeyDown(uint32_t vk, uint32_t, uint32_t flags) {
  if (vk != VK_RETURN || (flags & kAltFirstPressMask) != kAltFirstPress) return;
  if (!fullscreen && !display_mode_refusal(modeWidth, modeHeight, modeBits, modeFrequency).empty()) return;
  if (fullscreen) {
    restore_display_mode();
    centre_of(windowRect, &cursorCentreX, &cursorCentreY);
    MoveWindow(windowRect, true);
    fullscreen = false;
  } else {
    cursorCentreX = modeWidth / 2;
    cursorCentreY = modeHeight / 2;
    MoveWindow(Rect{0, 0, modeWidth, modeHeight}, true);
    switch_display_mode(modeWidth, modeHeight, modeBits, modeFrequency);
    mouseLook = true;
    platform_show_cursor(false);
    fullscreen = true;
  }
}

void MainFrame::OnLButtonDown(uint32_t, Point client) {
  dragMoved = false;
  dragStartX = client.x;
  dragStartY = client.y;
  dragging = true;
}

void MainFrame::OnLButtonUp(uint32_t, Point) {
  if (!mouseLook && !dragMoved) {
    mouseLook = true;
    platform_show_cursor(false);
  }
  dragging = false;
}

// A move without the left button ends a drag: its button-up went elsewhere (released outside a
// window that held no capture), and the window must not follow a pointer no button holds.
void MainFrame::OnMouseMove(uint32_t buttons, Point client) {
  if (mouseLook) {
    Point p = client;
    ClientToScreen(&p);
    const float sign = invertMouseY ? -1.0f : 1.0f;
    pitch += sign * float(p.y - cursorCentreY) * mouseSensitivity;
    yaw += float(p.x - cursorCentreX) * mouseSensitivity;
    mouse_recentre_toggle = !mouse_recentre_toggle;
    if (mouse_recentre_toggle) platform_set_cursor_pos(cursorCentreX, cursorCentreY);
  } else if (dragging && !(buttons & MK_LBUTTON)) {
    dragging = false;
  } else if (dragging) {
    windowRect.offset(client.x - dragStartX, client.y - dragStartY);
    centre_of(windowRect, &cursorCentreX, &cursorCentreY);
    MoveWindow(windowRect, true);
    dragMoved = true;
  }
}

void MainFrame::OnKillFocus(WindowHandle) {
  if (!fullscreen) return;
  restore_display_mode();
  centre_of(windowRect, &cursorCentreX, &cursorCentreY);
  MoveWindow(windowRect, true);
  fullscreen = false;
  mouseLook = false;
  platform_show_cursor(true);
}

// Held keys move the camera along its own axes at `step` world units per frame whatever the
// combination; roll moves a degree per frame; Enter puts the camera back at the start.
void MainFrame::moveCamera(float step, const Vec3& right, const Vec3& up, const Vec3& back) {
  Vec3 m{0, 0, 0};
  if (keyDown[VK_LEFT]) m.subtract(right);
  if (keyDown[VK_RIGHT]) m.add(right);
  if (keyDown[VK_UP]) m.subtract(back);
  if (keyDown[VK_DOWN]) m.add(back);
  if (keyDown[VK_SHIFT]) m.subtract(up);
  if (keyDown[VK_CONTROL]) m.add(up);
  if (keyDown[uint8_t('1')]) roll += 1;
  if (keyDown[uint8_t('2')]) roll -= 1;
  if (keyDown[VK_RETURN]) {
    pitch = 45;
    cameraPosition = Vec3{256, 256, 256};
    roll = 0;
    yaw = 225;
  }
  if (vec3_length_squared(m) != 0) m.normalise();
  m.scale(step);
  cameraPosition.add(m);
}
