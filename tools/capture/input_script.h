// capture's input script: events read from a file, each queued on the headless backend just
// before the frame it names. Keys are virtual-key codes, written as numbers or by name.
#pragma once
#include <cstdint>
#include <map>
#include <string>

struct InputEvent {
  enum Kind { KeyDown, KeyUp, SysKeyDown, MouseMove, ButtonDown, ButtonUp, KillFocus } kind;
  int32_t a = 0, b = 0;  // the key code, or the client coordinates
};

// Events by the frame (from 1) before which they are queued, in the file's order.
using InputScript = std::multimap<long, InputEvent>;

// The accepted ranges. A run of the most frames keeps 8 bytes per frame time.
constexpr long kMaxFrames = 1000000000;
constexpr long kMaxKeyCode = 255;
constexpr long kMinCoordinate = -32768, kMaxCoordinate = 32767;  // what a mouse message carries

// The key names a script may use, for the help text.
extern const char* const kKeyNameList;

// A whole decimal number from lo to hi, digits only (a leading minus sign where lo < 0).
bool parse_whole(const std::string& text, long lo, long hi, long* value);

// The virtual-key code of a key as a script writes it: a name (case ignored; one digit is the
// digit's key) or a code of two or more digits ("37", "08"). -1 for anything else.
long parse_key(const std::string& text);

// Reads every event of the file at path. False, with *error naming the file, the line and what
// is wrong, when the file cannot be read or a line that starts with a number is not an event.
bool read_input_script(const std::string& path, InputScript* script, std::string* error);

// Queues the events of one frame. A key pressed again while down arrives as an auto-repeat.
class InputPlayer {
 public:
  explicit InputPlayer(const InputScript& script) : script_(script) {}
  void play(long frame);

 private:
  const InputScript& script_;
  std::map<int32_t, bool> keysDown_;
};
