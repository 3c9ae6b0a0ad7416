// Offscreen GL surfaces on SDL2: hidden windows of SDL's offscreen driver, which gives Mesa a
// pbuffer for each; the surface attributes every SDL window asks for; the GL entry-point lookup.
#include <SDL2/SDL.h>

#include <cstdio>

#include "platform/backend.h"
#include "platform/sdl/sdl_gl.h"

// Wraps SDL windows and GL contexts in small heap handles. A surface comes first, since a context
// is created from a surface's window, and offscreen_make_current must then bind the pair before
// any GL call. Creating a surface takes one reference on SDL's video subsystem and destroying it
// gives that reference back, so creates and destroys must balance.
struct OffscreenSurface {
  SDL_Window* window;
};
struct OffscreenContext {
  SDL_GLContext context;
};

// SDL keeps these attributes as global state and reads them when a window or context is created,
// so they must be set before SDL_CreateWindow.
void request_demo_gl_surface() {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  const SurfaceFormat& f = kSurfaceFormat;
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, f.doubleBuffered ? 1 : 0);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, f.red);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, f.green);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, f.blue);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, f.alpha);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, f.depth);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, f.stencil);
}

int start_sdl_video() {
  // SDL reads this hint while initialising, so it has to come before SDL_InitSubSystem.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  return SDL_InitSubSystem(SDL_INIT_VIDEO);
}

// Each surface holds a reference to SDL's video subsystem, started on the offscreen driver.
OffscreenSurface* offscreen_surface_create(int width, int height) {
  // The driver is picked when video first starts; if it is already running, the start below only
  // adds a reference.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  if (start_sdl_video() != 0) {
    std::fprintf(stderr, "offscreen GL: cannot start SDL's offscreen video: %s\n", SDL_GetError());
    return nullptr;
  }
  request_demo_gl_surface();
  // Sizes below 1 are raised to 1, so 0 by -5 gives a 1 by 1 window.
  SDL_Window* window = SDL_CreateWindow("OpenGL", 0, 0, width > 0 ? width : 1, height > 0 ? height : 1,
                                        SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!window) {
    std::fprintf(stderr, "offscreen GL: no surface: %s\n", SDL_GetError());
    // Gives back the reference taken above, as no surface will exist to release it.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  return new OffscreenSurface{window};
}

void offscreen_surface_destroy(OffscreenSurface* surface) {
  if (!surface) return;
  SDL_DestroyWindow(surface->window);
  delete surface;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void offscreen_surface_size(OffscreenSurface* surface, int* width, int* height) {
  *width = *height = 0;
  if (surface) SDL_GL_GetDrawableSize(surface->window, width, height);
}

// On success no context is current on this thread afterwards, even if one was before.
OffscreenContext* offscreen_context_create(OffscreenSurface* surface) {
  if (!surface) return nullptr;
  SDL_GLContext context = SDL_GL_CreateContext(surface->window);
  if (!context) {
    std::fprintf(stderr, "offscreen GL: no context: %s\n", SDL_GetError());
    return nullptr;
  }
  // SDL makes a new context current; the caller decides that.
  SDL_GL_MakeCurrent(surface->window, nullptr);
  return new OffscreenContext{context};
}

void offscreen_context_delete(OffscreenContext* context) {
  if (!context) return;
  SDL_GL_DeleteContext(context->context);
  delete context;
}

bool offscreen_make_current(OffscreenSurface* surface, OffscreenContext* context) {
  if (!context) {
    // The surface may be null here, so the release goes through the window SDL has as current.
    if (SDL_GL_GetCurrentContext()) SDL_GL_MakeCurrent(SDL_GL_GetCurrentWindow(), nullptr);
    return true;
  }
  return surface && SDL_GL_MakeCurrent(surface->window, context->context) == 0;
}

// SDL's swap returns nothing, so true means only that there was a surface.
bool offscreen_surface_swap(OffscreenSurface* surface) {
  if (!surface) return false;
  SDL_GL_SwapWindow(surface->window);
  return true;
}

void* platform_gl_proc_address(const char* name) { return SDL_GL_GetProcAddress(name); }
