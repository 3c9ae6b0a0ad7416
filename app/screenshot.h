// Screenshots of the demo: the frame just drawn, read back before the swap, written as a PNG
// named screenshot_NNNN.png with the first number not yet taken in the working folder.
#pragma once

#include <string>

// The first of screenshot_0001.png to screenshot_9999.png that does not exist in the working
// folder; empty when every one does.
std::string next_screenshot_name();

// Reads the viewport of the frame being drawn (the back buffer, before the swap) and writes it
// to the next free name, which it prints on standard output; a failure is said on stderr.
// Answers the name written, or empty.
std::string save_screenshot();
