// What the SDL backend and the SDL offscreen surfaces share.
#pragma once

// Asks SDL for the surface every GL context here gets: a compatibility profile on kSurfaceFormat
// (backend.h). Call after SDL's video subsystem has started.
void request_demo_gl_surface();
