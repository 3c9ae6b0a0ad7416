// Offscreen GL surfaces on Windows: WGL_ARB_pbuffer surfaces (a hidden window's pixels are not
// kept, a pbuffer's are); and the GL entry-point lookup. The pbuffer entry points come from a
// context on a hidden 1 x 1 window made once per process. A pbuffer is never swapped (drivers
// need not support it, and Wine's cannot): a frame ends with a flush and stays in the back buffer.
// The framework's names come first: windows.h makes macros of the same names and values.
#include "platform/backend.h"

// windows.h defines these two again; the build gives them to <GL/gl.h> in every other file.
#undef APIENTRY
#undef WINGDIAPI
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <GL/gl.h>
#include <GL/wglext.h>

#include <cstdio>

#include "platform/win32/win32_pixel_format.h"

struct OffscreenSurface {
  HPBUFFERARB pbuffer;
  HDC hdc;
  int width, height;
};
struct OffscreenContext {
  HGLRC context;
};

namespace {

struct PbufferApi {
  bool tried = false;
  bool ready = false;
  HWND window = nullptr;
  HDC hdc = nullptr;
  HGLRC context = nullptr;
  int format = 0;
  PFNWGLCHOOSEPIXELFORMATARBPROC choosePixelFormat = nullptr;
  PFNWGLGETPIXELFORMATATTRIBIVARBPROC getPixelFormatAttrib = nullptr;
  PFNWGLCREATEPBUFFERARBPROC createPbuffer = nullptr;
  PFNWGLGETPBUFFERDCARBPROC getPbufferDC = nullptr;
  PFNWGLRELEASEPBUFFERDCARBPROC releasePbufferDC = nullptr;
  PFNWGLDESTROYPBUFFERARBPROC destroyPbuffer = nullptr;
};

template <typename F>
F wgl_entry(const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(wglGetProcAddress(name)));
}

// The first pbuffer format that is exactly kSurfaceFormat, as the other surfaces of the system are.
int choose_pbuffer_format(const PbufferApi& api) {
  const SurfaceFormat& f = kSurfaceFormat;
  const int wanted[] = {WGL_DRAW_TO_PBUFFER_ARB, TRUE, WGL_SUPPORT_OPENGL_ARB, TRUE,
                        WGL_PIXEL_TYPE_ARB, WGL_TYPE_RGBA_ARB, WGL_STENCIL_BITS_ARB, f.stencil, 0};
  int formats[512];
  UINT count = 0;
  if (!api.choosePixelFormat(api.hdc, wanted, nullptr, 512, formats, &count)) return 0;
  const int names[] = {WGL_DOUBLE_BUFFER_ARB, WGL_RED_BITS_ARB, WGL_GREEN_BITS_ARB, WGL_BLUE_BITS_ARB,
                       WGL_ALPHA_BITS_ARB, WGL_DEPTH_BITS_ARB, WGL_STENCIL_BITS_ARB};
  const int expected[] = {f.doubleBuffered ? TRUE : FALSE, f.red, f.green, f.blue, f.alpha, f.depth, f.stencil};
  for (UINT i = 0; i < count && i < 512; ++i) {
    int values[7];
    if (!api.getPixelFormatAttrib(api.hdc, formats[i], 0, 7, names, values)) continue;
    bool exact = true;
    for (int k = 0; k < 7; ++k) exact = exact && values[k] == expected[k];
    if (exact) return formats[i];
  }
  return 0;
}

PbufferApi& pbuffer_api() {
  static PbufferApi api;
  if (api.tried) return api;
  api.tried = true;
  WNDCLASSA wc{};
  wc.style = CS_OWNDC;
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "OffscreenGL";
  RegisterClassA(&wc);
  api.window = CreateWindowExA(0, wc.lpszClassName, "OffscreenGL", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                               wc.hInstance, nullptr);
  api.hdc = api.window ? GetDC(api.window) : nullptr;
  const PIXELFORMATDESCRIPTOR pfd = to_windows(pixel_format_request(32));
  const int windowFormat = api.hdc ? ChoosePixelFormat(api.hdc, &pfd) : 0;
  if (!windowFormat || !SetPixelFormat(api.hdc, windowFormat, &pfd) || !(api.context = wglCreateContext(api.hdc))) {
    std::fprintf(stderr, "offscreen GL: no GL context on a hidden window (error %lu)\n", GetLastError());
    return api;
  }
  HDC previousDC = wglGetCurrentDC();
  HGLRC previous = wglGetCurrentContext();
  wglMakeCurrent(api.hdc, api.context);
  api.choosePixelFormat = wgl_entry<PFNWGLCHOOSEPIXELFORMATARBPROC>("wglChoosePixelFormatARB");
  api.getPixelFormatAttrib = wgl_entry<PFNWGLGETPIXELFORMATATTRIBIVARBPROC>("wglGetPixelFormatAttribivARB");
  api.createPbuffer = wgl_entry<PFNWGLCREATEPBUFFERARBPROC>("wglCreatePbufferARB");
  api.getPbufferDC = wgl_entry<PFNWGLGETPBUFFERDCARBPROC>("wglGetPbufferDCARB");
  api.releasePbufferDC = wgl_entry<PFNWGLRELEASEPBUFFERDCARBPROC>("wglReleasePbufferDCARB");
  api.destroyPbuffer = wgl_entry<PFNWGLDESTROYPBUFFERARBPROC>("wglDestroyPbufferARB");
  if (api.choosePixelFormat && api.getPixelFormatAttrib && api.createPbuffer && api.getPbufferDC &&
      api.releasePbufferDC && api.destroyPbuffer)
    api.format = choose_pbuffer_format(api);
  wglMakeCurrent(previousDC, previous);
  if (!api.format) {
    std::fprintf(stderr, "offscreen GL: the driver offers no double-buffered RGB8 pbuffer with depth 24 and "
                         "stencil 8\n");
    return api;
  }
  api.ready = true;
  return api;
}

}  // namespace

OffscreenSurface* offscreen_surface_create(int width, int height) {
  PbufferApi& api = pbuffer_api();
  if (!api.ready) return nullptr;
  width = width > 0 ? width : 1;
  height = height > 0 ? height : 1;
  const int attributes[] = {0};
  HPBUFFERARB pbuffer = api.createPbuffer(api.hdc, api.format, width, height, attributes);
  HDC hdc = pbuffer ? api.getPbufferDC(pbuffer) : nullptr;
  if (!hdc) {
    std::fprintf(stderr, "offscreen GL: no pbuffer of %d x %d (error %lu)\n", width, height, GetLastError());
    if (pbuffer) api.destroyPbuffer(pbuffer);
    return nullptr;
  }
  return new OffscreenSurface{pbuffer, hdc, width, height};
}

void offscreen_surface_destroy(OffscreenSurface* surface) {
  if (!surface) return;
  if (wglGetCurrentDC() == surface->hdc) wglMakeCurrent(nullptr, nullptr);
  PbufferApi& api = pbuffer_api();
  api.releasePbufferDC(surface->pbuffer, surface->hdc);
  api.destroyPbuffer(surface->pbuffer);
  delete surface;
}

void offscreen_surface_size(OffscreenSurface* surface, int* width, int* height) {
  *width = surface ? surface->width : 0;
  *height = surface ? surface->height : 0;
}

OffscreenContext* offscreen_context_create(OffscreenSurface* surface) {
  if (!surface) return nullptr;
  HGLRC context = wglCreateContext(surface->hdc);
  if (!context) {
    std::fprintf(stderr, "offscreen GL: no context (error %lu)\n", GetLastError());
    return nullptr;
  }
  wglMakeCurrent(nullptr, nullptr);
  return new OffscreenContext{context};
}

void offscreen_context_delete(OffscreenContext* context) {
  if (!context) return;
  if (wglGetCurrentContext() == context->context) wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(context->context);
  delete context;
}

bool offscreen_make_current(OffscreenSurface* surface, OffscreenContext* context) {
  if (!context) return wglMakeCurrent(nullptr, nullptr) || !wglGetCurrentContext();
  return surface && wglMakeCurrent(surface->hdc, context->context);
}

bool offscreen_surface_swap(OffscreenSurface* surface) {
  if (!surface) return false;
  glFlush();
  return true;
}

// wglGetProcAddress knows the current context's extension and later-version entry points; the
// OpenGL 1.1 ones are exports of opengl32.dll itself. Some drivers answer 1, 2, 3 or -1 for
// "none".
void* platform_gl_proc_address(const char* name) {
  if (!name) return nullptr;
  PROC p = wglGetProcAddress(name);
  const intptr_t v = reinterpret_cast<intptr_t>(p);
  if (p && v != 1 && v != 2 && v != 3 && v != -1) return reinterpret_cast<void*>(p);
  HMODULE opengl = GetModuleHandleA("opengl32.dll");
  return opengl ? reinterpret_cast<void*>(GetProcAddress(opengl, name)) : nullptr;
}
