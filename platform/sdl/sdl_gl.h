// What the SDL backend and the SDL offscreen surfaces share.
#pragma once

// Asks SDL for the surface every GL context here gets: compatibility profile, double-buffered
// 8-bit red, green and blue with no alpha (as the pixel-format record asks), 24 depth and 8
// stencil bits. Call after SDL's video subsystem has started.
void request_demo_gl_surface();
