// Display-mode choice. Each record is allocated on its own and freed as it leaves the candidate
// list; removal moves the last record into the gap, so the order of the survivors, and with it
// the tie-breaks, follows the removals.
#include "app/display_mode.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace {

// Frees modes[i]; the last record takes its place.
void remove_mode(PointerList<DisplayMode>& modes, int32_t i) {
  delete modes[i];
  modes.removeAt(i);
}

// Keeps only the modes whose field equals the value closest to request, where a value counts
// only when strictly closer than the best so far, starting from 0: a value at least twice the
// request (or a rate of 0) never counts, and of two equally close values the first in list
// order wins. When nothing counts, nothing is kept.
void keep_closest(PointerList<DisplayMode>& modes, uint32_t DisplayMode::*field, int32_t request) {
  int32_t best = 0;
  bool counted = false;
  for (int32_t i = 0; i < modes.count(); ++i) {
    const int32_t value = static_cast<int32_t>(modes[i]->*field);
    if (std::llabs(int64_t{value} - request) < std::llabs(int64_t{best} - request)) {
      best = value;
      counted = true;
    }
  }
  for (int32_t i = 0; i < modes.count();) {
    if (!counted || static_cast<int32_t>(modes[i]->*field) != best)
      remove_mode(modes, i);  // position i now holds the moved element: look at it again
    else
      ++i;
  }
}

}  // namespace

void select_display_modes(PointerList<DisplayMode>& modes, int32_t width, int32_t height, int32_t bits,
                          int32_t frequency) {
  // Colour depth: an exact match wins, else the smallest depth above, else the largest below.
  const uint32_t want = static_cast<uint32_t>(bits);
  bool found = false;
  uint32_t above = UINT32_MAX;
  uint32_t below = 0;
  for (int32_t i = 0; i < modes.count();) {
    const uint32_t depth = modes[i]->bitsPerPixel;
    if (!found) {
      if (depth == want) {
        found = true;
        i = 0;
        continue;
      }
      if (depth > want && depth < above) above = depth;
      if (depth < want && depth > below) below = depth;
      ++i;
    } else if (depth != want) {
      remove_mode(modes, i);
    } else {
      ++i;
    }
  }
  if (!found) {
    const uint32_t target = above != UINT32_MAX ? above : below;
    for (int32_t i = 0; i < modes.count();) {
      if (modes[i]->bitsPerPixel != target)
        remove_mode(modes, i);
      else
        ++i;
    }
  }

  keep_closest(modes, &DisplayMode::width, width);
  keep_closest(modes, &DisplayMode::height, height);
  keep_closest(modes, &DisplayMode::frequency, frequency);
}

bool switch_display_mode(int32_t width, int32_t height, int32_t bits, int32_t frequency) {
  PointerList<DisplayMode> modes;
  for (uint32_t n = 0;; ++n) {
    DisplayMode* mode = new DisplayMode{};
    if (!platform_enum_display_mode(n, mode)) {
      delete mode;
      break;
    }
    modes.append(mode);
  }

  select_display_modes(modes, width, height, bits, frequency);

  bool switched = false;
  if (modes.count() > 0) switched = platform_change_display_mode(modes[0]);
  for (DisplayMode* mode : modes) delete mode;
  return switched;
}

bool restore_display_mode() {
  platform_change_display_mode(nullptr);
  return true;
}

std::string display_mode_refusal(const std::vector<DisplayMode>& modes, int32_t width, int32_t height, int32_t bits,
                                 int32_t) {
  if (modes.empty()) return std::string();
  // The depth the selection keeps: the one asked for, else the smallest above, else the largest below.
  const uint32_t want = static_cast<uint32_t>(bits);
  uint32_t above = UINT32_MAX, below = 0, depth = 0;
  for (const DisplayMode& mode : modes) {
    if (mode.bitsPerPixel == want) depth = want;
    if (mode.bitsPerPixel > want && mode.bitsPerPixel < above) above = mode.bitsPerPixel;
    if (mode.bitsPerPixel < want && mode.bitsPerPixel > below) below = mode.bitsPerPixel;
  }
  if (depth != want) depth = above != UINT32_MAX ? above : below;
  // A mode of exactly the size is the closest in width and height, so the selection takes it.
  std::vector<std::pair<uint32_t, uint32_t>> sizes;
  for (const DisplayMode& mode : modes) {
    if (mode.bitsPerPixel != depth) continue;
    if (int64_t{mode.width} == width && int64_t{mode.height} == height) return std::string();
    sizes.emplace_back(mode.width, mode.height);
  }
  std::sort(sizes.begin(), sizes.end(), [](const auto& a, const auto& b) { return a > b; });
  sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
  std::string text = "demo: the display has no mode of " + std::to_string(width) + " x " + std::to_string(height) +
                     ", so fullscreen would leave the desktop showing beside the picture; its modes are ";
  for (size_t i = 0; i < sizes.size(); ++i)
    text += (i ? ", " : "") + std::to_string(sizes[i].first) + "x" + std::to_string(sizes[i].second);
  return text + "\n(--size with one of them, or --windowed for a window of any size)\n";
}

std::string display_mode_refusal(int32_t width, int32_t height, int32_t bits, int32_t frequency) {
  std::vector<DisplayMode> modes;
  DisplayMode mode{};
  for (uint32_t n = 0; platform_enum_display_mode(n, &mode); ++n) modes.push_back(mode);
  return display_mode_refusal(modes, width, height, bits, frequency);
}
