// Key presses and releases with the messages and key flags Windows gives them, one table that the
// test of every backend types in its own way (SDL events, the headless controls, SendInput on
// Windows) and checks against.
#pragma once
#include <cstdint>
#include <ostream>
#include <set>
#include <vector>

#include "platform/platform.h"

struct KeyStroke {
  uint32_t vk;
  bool down;  // a down of a key already held is an auto-repeat
};

struct KeyMessageSeen {
  uint32_t message;
  uint32_t flags;  // the flags of key_flags_compared
};

// The flags compared; Windows sets others too (the scan code, menu and dialogue modes).
constexpr uint32_t key_flags_compared = KF_EXTENDED | KF_ALTDOWN | KF_REPEAT | KF_UP;

inline bool operator==(const KeyMessageSeen& a, const KeyMessageSeen& b) {
  return a.message == b.message && a.flags == b.flags;
}
inline std::ostream& operator<<(std::ostream& out, const KeyMessageSeen& m) {
  return out << "{message 0x" << std::hex << m.message << ", flags 0x" << m.flags << std::dec << "}";
}

// The key messages among messages, with their compared flags.
inline std::vector<KeyMessageSeen> key_messages_of(const std::vector<Message>& messages) {
  std::vector<KeyMessageSeen> keys;
  for (const Message& m : messages)
    if (m.message == WM_KEYDOWN || m.message == WM_KEYUP || m.message == WM_SYSKEYDOWN || m.message == WM_SYSKEYUP)
      keys.push_back(KeyMessageSeen{m.message, static_cast<uint32_t>(m.lParam >> 16) & key_flags_compared});
  return keys;
}

struct KeySequence {
  const char* name;
  std::vector<KeyStroke> strokes;
  std::vector<KeyMessageSeen> messages;  // one per stroke
};

inline const std::vector<KeySequence>& windows_key_sequences() {
  constexpr uint32_t R = KF_REPEAT, U = KF_UP, A = KF_ALTDOWN, E = KF_EXTENDED;
  static const std::vector<KeySequence> sequences = {
      {"a key held and released",
       {{VK_ESCAPE, true}, {VK_ESCAPE, true}, {VK_ESCAPE, false}},
       {{WM_KEYDOWN, 0}, {WM_KEYDOWN, R}, {WM_KEYUP, R | U}}},
      {"an arrow is an extended key",
       {{VK_UP, true}, {VK_UP, false}},
       {{WM_KEYDOWN, E}, {WM_KEYUP, E | R | U}}},
      {"F10 is a system key without Alt",
       {{VK_F10, true}, {VK_F10, false}},
       {{WM_SYSKEYDOWN, 0}, {WM_SYSKEYUP, R | U}}},
      // Alt's own release has no Alt flag; alone, it is the system key that opens a menu.
      {"Alt alone, held",
       {{VK_MENU, true}, {VK_MENU, true}, {VK_MENU, false}},
       {{WM_SYSKEYDOWN, A}, {WM_SYSKEYDOWN, A | R}, {WM_SYSKEYUP, R | U}}},
      // After another key went down under it, Alt comes up as a plain key.
      {"Alt+Enter",
       {{VK_MENU, true}, {VK_RETURN, true}, {VK_RETURN, false}, {VK_MENU, false}},
       {{WM_SYSKEYDOWN, A}, {WM_SYSKEYDOWN, A}, {WM_SYSKEYUP, A | R | U}, {WM_KEYUP, R | U}}},
      // A key pressed before Alt and released under it comes up as a system key; Alt was then
      // not alone.
      {"Shift released under Alt",
       {{VK_SHIFT, true}, {VK_MENU, true}, {VK_SHIFT, false}, {VK_MENU, false}},
       {{WM_KEYDOWN, 0}, {WM_SYSKEYDOWN, A}, {WM_SYSKEYUP, A | R | U}, {WM_KEYUP, R | U}}},
  };
  return sequences;
}

// Types a sequence through send(vk, down, repeat, altHeld), keeping track of the held keys as a
// keyboard does.
template <typename Send>
void type_key_sequence(const KeySequence& sequence, Send send) {
  std::set<uint32_t> held;
  for (const KeyStroke& s : sequence.strokes) {
    const bool repeat = s.down && held.count(s.vk);
    if (s.down)
      held.insert(s.vk);
    else
      held.erase(s.vk);
    send(s.vk, s.down, repeat, held.count(VK_MENU) != 0);
  }
}
