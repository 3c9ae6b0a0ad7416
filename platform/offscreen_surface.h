// GL surfaces that no display shows, and GL contexts on them: what the headless backend's
// windows and OffscreenGL draw into. Each surface is double-buffered 8-bit RGB with no alpha,
// 24 depth and 8 stencil bits; a swap ends the frame without presenting it, so the drawn frame stays readable
// in the back buffer. Only platform/ sees this header. sdl/sdl_offscreen.cpp implements it with
// SDL's offscreen driver, win32/wgl_offscreen.cpp with WGL pbuffers.
#pragma once

struct OffscreenSurface;
struct OffscreenContext;

// A surface of the given size (at least 1 x 1), or null with a message on stderr.
OffscreenSurface* offscreen_surface_create(int width, int height);
void offscreen_surface_destroy(OffscreenSurface* surface);
void offscreen_surface_size(OffscreenSurface* surface, int* width, int* height);

// A context that draws into surfaces like this one; no context is current afterwards. Null,
// with a message on stderr, when the driver has none to give.
OffscreenContext* offscreen_context_create(OffscreenSurface* surface);
void offscreen_context_delete(OffscreenContext* context);
// With a null context: no context is current afterwards (surface may then be null too).
bool offscreen_make_current(OffscreenSurface* surface, OffscreenContext* context);
bool offscreen_surface_swap(OffscreenSurface* surface);
