// What the SDL backend and the SDL offscreen surfaces share.
#pragma once

// Asks SDL for the surface every GL context here gets: a compatibility profile on kSurfaceFormat
// (backend.h). Call after SDL's video subsystem has started.
void request_demo_gl_surface();

// Starts (one reference more of) SDL's video subsystem, without SDL's own signal handlers:
// interrupts are the framework's (platform_watch_interrupts). 0 on success, as SDL answers.
int start_sdl_video();

// A message box with an OK button drawn with Xlib on the display in DISPLAY, transient for the
// X window owner (0 for none); returns once it is dismissed, false when it could not be shown.
bool x11_message_box(const char* text, const char* caption, unsigned long owner);
