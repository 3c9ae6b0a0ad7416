// A current OpenGL context with no display (an offscreen surface of the platform: SDL's offscreen
// driver on Mesa, a WGL pbuffer on Windows), for tests, benchmarks and tools that need real GL
// state but no window. One at a time per process.
#pragma once

struct OffscreenSurface;
struct OffscreenContext;

class OffscreenGL {
 public:
  OffscreenGL() = default;
  OffscreenGL(const OffscreenGL&) = delete;
  OffscreenGL& operator=(const OffscreenGL&) = delete;
  ~OffscreenGL() { destroy(); }

  // Creates a context on a surface of the given size, of the format every window of the system
  // has, and makes it current. False (and a message on stderr) when that fails.
  bool create(int width = 64, int height = 64);
  void destroy();
  bool valid() const { return context_ != nullptr; }

 private:
  OffscreenSurface* surface_ = nullptr;
  OffscreenContext* context_ = nullptr;
};
