// Fullscreen display modes: choose the mode of the primary display closest to a request and
// switch to it temporarily, or go back to the mode stored in the system's settings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "core/pointer_list.h"

// Enumerates every mode, keeps those that come closest to the request in depth (an exact
// depth, else the smallest above, else the largest below), then width, then height, then
// refresh rate, and switches to the first survivor. False when no mode survives or the switch
// is refused; the display is then unchanged.
bool switch_display_mode(int32_t width, int32_t height, int32_t bits, int32_t frequency);

// Back to the stored mode; harmless when nothing was switched. Always true.
bool restore_display_mode();

// The selection of switch_display_mode on a candidate list it owns: removes (and frees)
// every mode that does not survive. Survivors are in the order the removals left them:
// a removal moves the last element into the gap.
void select_display_modes(PointerList<DisplayMode>& modes, int32_t width, int32_t height, int32_t bits,
                          int32_t frequency);

// A fullscreen picture is only as large as its window: a display with no mode of width x height
// at the depth switch_display_mode keeps would show the desktop beside it. Then the answer is
// the text that refuses the size and lists the sizes of that depth, largest first; otherwise
// (or when the display lists no modes) it is empty.
std::string display_mode_refusal(int32_t width, int32_t height, int32_t bits, int32_t frequency);
// The same over the modes given (the rate plays no part).
std::string display_mode_refusal(const std::vector<DisplayMode>& modes, int32_t width, int32_t height, int32_t bits,
                                 int32_t frequency);
