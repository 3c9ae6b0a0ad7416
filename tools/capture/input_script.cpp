// Reading capture's input scripts and playing them into the headless backend.
#include "tools/capture/input_script.h"

#include <cctype>
#include <filesystem>
#include <cstdio>
#include <sstream>
#include <vector>

#include "core/utf8_paths.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"

const char* const kKeyNameList =
    "left right up down space enter escape shift ctrl alt backspace tab a-z 0-9 f1-f12";

bool parse_whole(const std::string& text, long lo, long hi, long* value) {
  // Up to 18 digits are read in 64 bits, so no text overflows, whatever the width of long.
  size_t i = !text.empty() && text[0] == '-' && lo < 0 ? 1 : 0;
  if (i >= text.size() || text.size() - i > 18) return false;
  for (size_t k = i; k < text.size(); ++k)
    if (text[k] < '0' || text[k] > '9') return false;
  const long long v = std::stoll(text);
  if (v < lo || v > hi) return false;
  *value = long(v);
  return true;
}

long parse_key(const std::string& text) {
  std::string name;
  for (char c : text) name += char(std::tolower(static_cast<unsigned char>(c)));
  struct Named {
    const char* name;
    uint32_t code;
  };
  static const Named kNamed[] = {
      {"left", VK_LEFT},   {"right", VK_RIGHT}, {"up", VK_UP},           {"down", VK_DOWN},
      {"space", VK_SPACE}, {"enter", VK_RETURN}, {"escape", VK_ESCAPE},  {"shift", VK_SHIFT},
      {"ctrl", VK_CONTROL}, {"alt", VK_MENU},   {"backspace", VK_BACK}, {"tab", VK_TAB},
  };
  for (const Named& n : kNamed)
    if (name == n.name) return long(n.code);
  if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') return 'A' + (name[0] - 'a');
  if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') return name[0];
  long f = 0;
  if (name.size() >= 2 && name[0] == 'f' && parse_whole(name.substr(1), 1, 12, &f) && name[1] != '0')
    return long(VK_F1) + f - 1;
  long code = 0;
  if (text.size() >= 2 && parse_whole(text, 0, kMaxKeyCode, &code)) return code;
  return -1;
}

bool read_input_script(const std::string& path, InputScript* script, std::string* error) {
  std::error_code ec;
  FILE* file = std::filesystem::is_regular_file(std::filesystem::u8path(path), ec) ? utf8_fopen(path.c_str(), "r") : nullptr;
  if (!file) {
    *error = "--input: \"" + path + "\" is not a readable file";
    return false;
  }
  std::string text;
  char block[4096];
  for (size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) text.append(block, n);
  std::fclose(file);
  std::istringstream in(text);
  std::string line;
  long lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    auto fail = [&](const std::string& why) {
      *error = "--input " + path + ":" + std::to_string(lineNo) + ": " + why;
      return false;
    };
    std::istringstream s(line);
    std::string frameText, kind;
    s >> frameText;
    if (frameText.empty() || frameText.find_first_of("-0123456789") != 0) continue;  // blank lines and comments
    long frame = 0;
    if (!parse_whole(frameText, 1, kMaxFrames, &frame))
      return fail("the frame \"" + frameText + "\" is not a whole number from 1 to " + std::to_string(kMaxFrames));
    s >> kind;
    InputEvent e{};
    int args = 0;
    if (kind == "keydown") e.kind = InputEvent::KeyDown, args = 1;
    else if (kind == "keyup") e.kind = InputEvent::KeyUp, args = 1;
    else if (kind == "syskeydown") e.kind = InputEvent::SysKeyDown, args = 1;
    else if (kind == "mousemove") e.kind = InputEvent::MouseMove, args = 2;
    else if (kind == "lbuttondown") e.kind = InputEvent::ButtonDown, args = 2;
    else if (kind == "lbuttonup") e.kind = InputEvent::ButtonUp, args = 2;
    else if (kind == "killfocus") e.kind = InputEvent::KillFocus;
    else return fail("unknown event \"" + kind + "\"");
    std::string a, b, rest;
    if (args >= 1 && !(s >> a)) return fail("missing arguments");
    if (args == 2 && !(s >> b)) return fail("missing arguments");
    if (s >> rest) return fail("unexpected \"" + rest + "\" after the event");
    if (args == 1) {
      const long code = parse_key(a);
      if (code < 0)
        return fail("the key \"" + a + "\" is neither a key name (" + kKeyNameList +
                    ") nor a virtual-key code from 0 to " + std::to_string(kMaxKeyCode));
      e.a = int32_t(code);
    } else if (args == 2) {
      long x = 0, y = 0;
      for (const std::string* t : {&a, &b})
        if (!parse_whole(*t, kMinCoordinate, kMaxCoordinate, &x))
          return fail("the coordinate \"" + *t + "\" is not a whole number from " + std::to_string(kMinCoordinate) +
                      " to " + std::to_string(kMaxCoordinate));
      parse_whole(a, kMinCoordinate, kMaxCoordinate, &x);
      parse_whole(b, kMinCoordinate, kMaxCoordinate, &y);
      e.a = int32_t(x);
      e.b = int32_t(y);
    }
    script->emplace(frame, e);
  }
  return true;
}

void InputPlayer::play(long frame) {
  auto range = script_.equal_range(frame);
  for (auto it = range.first; it != range.second; ++it) {
    const InputEvent& e = it->second;
    switch (e.kind) {
      case InputEvent::KeyDown:
      case InputEvent::SysKeyDown:
        headless_key_down(uint32_t(e.a), e.kind == InputEvent::SysKeyDown, keysDown_[e.a]);
        keysDown_[e.a] = true;
        break;
      case InputEvent::KeyUp:
        headless_key_up(uint32_t(e.a));
        keysDown_[e.a] = false;
        break;
      case InputEvent::MouseMove: headless_mouse_move(e.a, e.b); break;
      case InputEvent::ButtonDown: headless_left_button(true, e.a, e.b); break;
      case InputEvent::ButtonUp: headless_left_button(false, e.a, e.b); break;
      case InputEvent::KillFocus: headless_focus_lost(); break;
    }
  }
}
