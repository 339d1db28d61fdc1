/* Small X11 operations for the end-to-end tests, on the display named by $DISPLAY:
 *   velarind_e2e_x11 close WINDOW-ID      asks the window to close the way a window manager's
 *                                          close button does (WM_PROTOCOLS / WM_DELETE_WINDOW)
 *   velarind_e2e_x11 icon WINDOW-ID FILE  writes the window's _NET_WM_ICON property to FILE as
 *                                          little-endian 32-bit values (width, height, then
 *                                          width * height ARGB pixels, for each image) */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int close_window(Display* display, Window window) {
  XEvent event;
  memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
  event.xclient.data.l[1] = CurrentTime;
  const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  return sent ? 0 : 1;
}

static int write_icon(Display* display, Window window, const char* path) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = NULL;
  const Atom property = XInternAtom(display, "_NET_WM_ICON", False);
  if (XGetWindowProperty(display, window, property, 0, 0x7fffffff, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) != Success || type != XA_CARDINAL || format != 32) {
    fprintf(stderr, "window has no _NET_WM_ICON\n");
    if (data) XFree(data);
    return 1;
  }
  FILE* out = fopen(path, "wb");
  if (!out) {
    XFree(data);
    return 1;
  }
  /* Xlib returns format-32 properties as an array of long. */
  const long* values = (const long*)data;
  for (unsigned long i = 0; i < count; ++i) {
    const uint32_t v = (uint32_t)values[i];
    const unsigned char bytes[4] = {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16),
                                    (unsigned char)(v >> 24)};
    fwrite(bytes, 1, 4, out);
  }
  XFree(data);
  return fclose(out) == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  const int is_close = argc == 3 && strcmp(argv[1], "close") == 0;
  const int is_icon = argc == 4 && strcmp(argv[1], "icon") == 0;
  if (!is_close && !is_icon) {
    fprintf(stderr, "usage: %s close WINDOW-ID | icon WINDOW-ID FILE\n", argv[0]);
    return 2;
  }
  char* end = NULL;
  const unsigned long window = strtoul(argv[2], &end, 0);
  if (end == argv[2] || *end != '\0' || window == 0) {
    fprintf(stderr, "%s: bad window id %s\n", argv[0], argv[2]);
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "%s: cannot open display\n", argv[0]);
    return 1;
  }
  const int code = is_close ? close_window(display, (Window)window) : write_icon(display, (Window)window, argv[3]);
  XCloseDisplay(display);
  return code;
}
