// A current OpenGL context with no display (SDL's offscreen video driver on Mesa), for tests,
// benchmarks and tools that need real GL state but no window. One at a time per process.
#pragma once

class OffscreenGL {
 public:
  OffscreenGL() = default;
  OffscreenGL(const OffscreenGL&) = delete;
  OffscreenGL& operator=(const OffscreenGL&) = delete;
  ~OffscreenGL() { destroy(); }

  // Creates a double-buffered RGBA context with 24 depth and 8 stencil bits on a surface of
  // the given size and makes it current. False (and a message on stderr) when that fails.
  bool create(int width = 64, int height = 64);
  void destroy();
  bool valid() const { return context_ != nullptr; }

 private:
  void* window_ = nullptr;
  void* context_ = nullptr;
};

// Asks SDL for the surface every GL context here gets: compatibility profile, double-buffered
// 8-bit red, green and blue with no alpha (as the pixel-format record asks), 24 depth and 8
// stencil bits. Call after SDL's video subsystem has started.
void request_demo_gl_surface();

// The address of a GL entry point of the current context, or null.
void* platform_gl_proc_address(const char* name);
