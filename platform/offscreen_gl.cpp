// OffscreenGL on one offscreen surface of the platform (backend.h).
#include "platform/offscreen_gl.h"

#include "platform/backend.h"

bool OffscreenGL::create(int width, int height) {
  destroy();
  OffscreenSurface* surface = offscreen_surface_create(width, height);
  if (!surface) return false;
  OffscreenContext* context = offscreen_context_create(surface);
  if (!context || !offscreen_make_current(surface, context)) {
    offscreen_context_delete(context);
    offscreen_surface_destroy(surface);
    return false;
  }
  surface_ = surface;
  context_ = context;
  return true;
}

void OffscreenGL::destroy() {
  if (!context_) return;
  offscreen_make_current(nullptr, nullptr);
  offscreen_context_delete(context_);
  offscreen_surface_destroy(surface_);
  surface_ = nullptr;
  context_ = nullptr;
}
