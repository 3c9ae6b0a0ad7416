// A plain message box drawn with Xlib, for X servers on which SDL's own box cannot start: SDL's
// X11 box needs a 12-point proportional core font, and servers without the core font packages
// (Xvfb, and Xwayland on most desktops) have only the cursor and "fixed" fonts built in. This
// box uses "fixed", which every X server has, and one OK button; an interrupt from outside
// dismisses it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sdl/sdl_gl.h"

namespace {

constexpr int kMargin = 16;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 26;

std::vector<std::string> lines_of(const char* text) {
  std::vector<std::string> lines;
  std::string line;
  for (const char* p = text; *p; ++p) {
    if (*p == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += *p;
    }
  }
  lines.push_back(line);
  return lines;
}

}  // namespace

bool x11_message_box(const char* text, const char* caption, unsigned long owner) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XFontStruct* font = XLoadQueryFont(display, "fixed");
  if (!font) {
    XCloseDisplay(display);
    return false;
  }
  const std::vector<std::string> lines = lines_of(text);
  const int lineHeight = font->ascent + font->descent + 2;
  int textWidth = 0;
  for (const std::string& l : lines) textWidth = std::max(textWidth, XTextWidth(font, l.c_str(), int(l.size())));
  const int width = std::max(textWidth, kButtonWidth) + 2 * kMargin;
  const int height = int(lines.size()) * lineHeight + 3 * kMargin + kButtonHeight;

  const int screen = DefaultScreen(display);
  const unsigned long black = BlackPixel(display, screen), white = WhitePixel(display, screen);
  const int x = std::max(0, (DisplayWidth(display, screen) - width) / 2);
  const int y = std::max(0, (DisplayHeight(display, screen) - height) / 2);
  const Window box = XCreateSimpleWindow(display, RootWindow(display, screen), x, y, unsigned(width),
                                         unsigned(height), 1, black, white);
  XStoreName(display, box, caption);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  XChangeProperty(display, box, XInternAtom(display, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(caption), int(std::strlen(caption)));
  if (owner) XSetTransientForHint(display, box, owner);
  XSizeHints* hints = XAllocSizeHints();
  hints->flags = PPosition | PMinSize | PMaxSize;
  hints->x = x;
  hints->y = y;
  hints->min_width = hints->max_width = width;
  hints->min_height = hints->max_height = height;
  XSetWMNormalHints(display, box, hints);
  XFree(hints);
  Atom closeRequest = XInternAtom(display, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(display, box, &closeRequest, 1);
  XSelectInput(display, box, ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);
  XMapRaised(display, box);

  GC gc = XCreateGC(display, box, 0, nullptr);
  XSetFont(display, gc, font->fid);
  XSetForeground(display, gc, black);
  const int buttonX = (width - kButtonWidth) / 2, buttonY = height - kMargin - kButtonHeight;
  auto onButton = [&](int px, int py) {
    return px >= buttonX && px < buttonX + kButtonWidth && py >= buttonY && py < buttonY + kButtonHeight;
  };

  bool done = false, pressed = false;
  const int connection = ConnectionNumber(display);
  while (!done) {
    // An interrupt from outside dismisses the box, so the program can close as it asks.
    if (!XPending(display)) {
      pollfd ready{connection, POLLIN, 0};
      poll(&ready, 1, 100);
      if (platform_interrupt_status()) break;
      continue;
    }
    XEvent e;
    XNextEvent(display, &e);
    switch (e.type) {
      case Expose:
        if (e.xexpose.count) break;
        for (size_t i = 0; i < lines.size(); ++i)
          XDrawString(display, box, gc, kMargin, kMargin + int(i) * lineHeight + font->ascent, lines[i].c_str(),
                      int(lines[i].size()));
        XDrawRectangle(display, box, gc, buttonX, buttonY, kButtonWidth - 1, kButtonHeight - 1);
        XDrawString(display, box, gc, buttonX + (kButtonWidth - XTextWidth(font, "OK", 2)) / 2,
                    buttonY + (kButtonHeight + font->ascent - font->descent) / 2, "OK", 2);
        break;
      case MapNotify:
        // Keys go to the box while it is up, as to a modal box.
        XSetInputFocus(display, box, RevertToParent, CurrentTime);
        break;
      case KeyPress: {
        const KeySym key = XLookupKeysym(&e.xkey, 0);
        done = key == XK_Return || key == XK_KP_Enter || key == XK_Escape || key == XK_space;
        break;
      }
      case ButtonPress:
        pressed = e.xbutton.button == Button1 && onButton(e.xbutton.x, e.xbutton.y);
        break;
      case ButtonRelease:
        done = pressed && e.xbutton.button == Button1 && onButton(e.xbutton.x, e.xbutton.y);
        pressed = false;
        break;
      case ClientMessage:
        done = static_cast<Atom>(e.xclient.data.l[0]) == closeRequest;
        break;
      default:
        break;
    }
  }
  XFreeGC(display, gc);
  XDestroyWindow(display, box);
  XFreeFont(display, font);
  XCloseDisplay(display);
  return true;
}
