// Windows' key-message rule for the backends that build key messages themselves.
#include "platform/key_message.h"

KeyMessage KeyMessageRule::translate(const KeyEvent& key) {
  uint32_t flags = key.extended ? KF_EXTENDED : 0;
  if (key.vk != VK_MENU) altAlone_ = false;
  if (key.down) {
    const bool alt = key.altHeld || key.vk == VK_MENU;
    if (key.vk == VK_MENU && !key.repeat) altAlone_ = true;
    if (alt) flags |= KF_ALTDOWN;
    if (key.repeat) flags |= KF_REPEAT;
    return KeyMessage{alt || key.vk == VK_F10 ? WM_SYSKEYDOWN : WM_KEYDOWN, flags};
  }
  flags |= KF_REPEAT | KF_UP;
  if (key.vk == VK_MENU) {
    const bool alone = altAlone_;
    altAlone_ = false;
    return KeyMessage{alone ? WM_SYSKEYUP : WM_KEYUP, flags};
  }
  if (key.altHeld) return KeyMessage{WM_SYSKEYUP, flags | KF_ALTDOWN};
  return KeyMessage{key.vk == VK_F10 ? WM_SYSKEYUP : WM_KEYUP, flags};
}

bool key_is_extended(uint32_t vk) {
  switch (vk) {
    case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN: case VK_INSERT: case VK_DELETE: case VK_HOME:
    case VK_END: case VK_PRIOR: case VK_NEXT: case VK_DIVIDE:
      return true;
    default:
      return false;
  }
}
