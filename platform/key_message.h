// The rule by which Windows turns a key going down or up into a window message and the flags of
// its key data, for the backends whose window system does not give those (SDL, headless). The
// Win32 backend passes Windows' own through. Only platform/ sees this header.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// One key going down or up, as a backend saw it.
struct KeyEvent {
  uint32_t vk;
  bool down;
  bool repeat;    // a down of a key that is already down: an auto-repeat
  bool altHeld;   // Alt is down while this happens (Alt's own press counts as held)
  bool extended;  // an extended key of the keyboard (key_is_extended gives those a code alone names)
};

// The message (WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN or WM_SYSKEYUP) and the high half of its key
// data (KF_EXTENDED, KF_ALTDOWN, KF_REPEAT, KF_UP).
struct KeyMessage {
  uint32_t message;
  uint32_t flags;
};

// Windows' rule, with the one thing it remembers between keys: whether Alt has been alone since
// it went down.
//   - A key goes down as a system key (WM_SYSKEYDOWN) while Alt is held, and so does F10; the
//     context bit KF_ALTDOWN says that Alt is held. An auto-repeat sets KF_REPEAT.
//   - A key comes up as WM_SYSKEYUP with KF_ALTDOWN while Alt is held (whether or not it went
//     down under Alt), F10 as WM_SYSKEYUP without it, every other key as WM_KEYUP. A release
//     always has KF_REPEAT (the key was down) and KF_UP.
//   - Alt's own release has no KF_ALTDOWN (Alt is no longer down): it is WM_SYSKEYUP when no
//     other key went down or up since Alt went down (the press that would open a window's
//     menu), WM_KEYUP after Alt served as a modifier.
class KeyMessageRule {
 public:
  KeyMessage translate(const KeyEvent& key);

 private:
  bool altAlone_ = false;
};

// Whether a virtual-key code comes only from an extended key: the arrows, Insert, Delete, Home,
// End, Page Up, Page Down and the keypad's divide. (The right-hand Control and Alt and the
// keypad's Enter are extended too, but share their codes with keys that are not.)
bool key_is_extended(uint32_t vk);
