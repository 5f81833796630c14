// A notification area for window tests on a bare X server, plus the one window-manager message tests need.
//
//   test_tray_host [screen]      owns the tray selection of the screen (default: the display's) until killed,
//                                docks every icon that asks and prints one line per event, flushed at once:
//                                  ready <manager window>
//                                  docked <icon window> <pid or 0> <x> <y> <width> <height>
//                                  undocked <icon window>
//                                (x and y in root coordinates)
//   test_tray_host close <win>   sends <win> a close request (WM_DELETE_WINDOW) as a window manager's close
//                                button does; exits 1 when the window does not take that message.
//
// Only what a test needs: icons sit in a row of fixed slots at the top right of the screen; no balloon
// messages, no focus handling, no visual negotiation. Its windows are override-redirect, so it needs no
// window manager either.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

constexpr long kDockRequest = 0;     // SYSTEM_TRAY_REQUEST_DOCK
constexpr long kEmbeddedNotify = 0;  // XEMBED_EMBEDDED_NOTIFY
constexpr long kXEmbedMapped = 1;    // XEMBED_MAPPED in _XEMBED_INFO's flags
constexpr int kSlot = 32;            // slot edge in pixels; icons are scaled to it by their toolkit

bool xErrorSeen = false;

// Icons can vanish at any moment (their program quits): an error about a gone window is not fatal here.
int ignoreXError(Display*, XErrorEvent*) {
  xErrorSeen = true;
  return 0;
}

// Tests read these lines while the host runs: each goes out at once.
void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::string hex(unsigned long window) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", window);
  return text;
}

// The value of a 32-bit CARDINAL-like property, or `fallback` when the window has none.
long cardinalProperty(Display* display, Window window, Atom property, Atom type, int index, long fallback) {
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  long value = fallback;
  if (XGetWindowProperty(display, window, property, 0, 8, False, type, &actualType, &format, &count, &after,
                         &data) == Success &&
      data) {
    if (actualType == type && format == 32 && count > static_cast<unsigned long>(index))
      value = reinterpret_cast<long*>(data)[index];
    XFree(data);
  }
  return value;
}

int sendClose(Display* display, Window window) {
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  Atom* list = nullptr;
  int count = 0;
  bool takesDelete = false;
  if (XGetWMProtocols(display, window, &list, &count)) {
    for (int i = 0; i < count; ++i)
      takesDelete = takesDelete || list[i] == deleteWindow;
    XFree(list);
  }
  if (!takesDelete) {
    std::fprintf(stderr, "window 0x%lx does not take WM_DELETE_WINDOW\n", window);
    return 1;
  }
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(deleteWindow);
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  return xErrorSeen ? 1 : 0;
}

struct Icon {
  Window container = None;
  int slot = 0;
};

class TrayHost {
 public:
  TrayHost(Display* display, int screen)
      : display_(display), screen_(screen), root_(RootWindow(display, screen)) {
    opcode_ = XInternAtom(display_, "_NET_SYSTEM_TRAY_OPCODE", False);
    xembed_ = XInternAtom(display_, "_XEMBED", False);
    xembedInfo_ = XInternAtom(display_, "_XEMBED_INFO", False);
    pid_ = XInternAtom(display_, "_NET_WM_PID", False);
  }

  // Takes the selection and tells waiting icons about it; false when another tray has it.
  bool start() {
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screen_);
    const Atom selection = XInternAtom(display_, name.c_str(), False);
    if (XGetSelectionOwner(display_, selection) != None) {
      std::fprintf(stderr, "%s is owned already\n", name.c_str());
      return false;
    }
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    manager_ = XCreateWindow(display_, root_, -1, -1, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                             CWOverrideRedirect, &attributes);
    const long horizontal = 0;  // _NET_SYSTEM_TRAY_ORIENTATION_HORZ
    XChangeProperty(display_, manager_, XInternAtom(display_, "_NET_SYSTEM_TRAY_ORIENTATION", False),
                    XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&horizontal), 1);
    // The selection's timestamp must be a server time, not CurrentTime: take it from a property change.
    XSelectInput(display_, manager_, PropertyChangeMask);
    XChangeProperty(display_, manager_, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>("test tray"), 9);
    XEvent event;
    XWindowEvent(display_, manager_, PropertyChangeMask, &event);
    const Time now = event.xproperty.time;
    XSetSelectionOwner(display_, selection, manager_, now);
    if (XGetSelectionOwner(display_, selection) != manager_) {
      std::fprintf(stderr, "could not take %s\n", name.c_str());
      return false;
    }

    XEvent announce{};
    announce.xclient.type = ClientMessage;
    announce.xclient.window = root_;
    announce.xclient.message_type = XInternAtom(display_, "MANAGER", False);
    announce.xclient.format = 32;
    announce.xclient.data.l[0] = static_cast<long>(now);
    announce.xclient.data.l[1] = static_cast<long>(selection);
    announce.xclient.data.l[2] = static_cast<long>(manager_);
    XSendEvent(display_, root_, False, StructureNotifyMask, &announce);
    XFlush(display_);
    say("ready " + hex(manager_));
    return true;
  }

  [[noreturn]] void run() {
    for (;;) {
      XEvent event;
      XNextEvent(display_, &event);
      switch (event.type) {
        case ClientMessage:
          if (event.xclient.window == manager_ && event.xclient.message_type == opcode_ &&
              event.xclient.data.l[1] == kDockRequest)
            dock(static_cast<Window>(event.xclient.data.l[2]));
          break;
        case PropertyNotify:
          if (event.xproperty.atom == xembedInfo_)
            followMappedFlag(event.xproperty.window);
          break;
        case DestroyNotify:
          forget(event.xdestroywindow.window);
          break;
        case ReparentNotify:
          // An icon that takes itself out of its slot (hiding it does so) is no longer docked.
          if (icons_.count(event.xreparent.window) &&
              event.xreparent.parent != icons_[event.xreparent.window].container)
            forget(event.xreparent.window);
          break;
        case SelectionClear:
          std::fprintf(stderr, "lost the tray selection\n");
          std::exit(1);
        default:
          break;
      }
    }
  }

 private:
  void dock(Window icon) {
    if (icons_.count(icon))
      return;
    xErrorSeen = false;
    XWindowAttributes iconAttributes;
    if (!XGetWindowAttributes(display_, icon, &iconAttributes))
      return;  // gone before we got to it
    int slot = 0;
    while (slotTaken(slot))
      ++slot;
    const int x = DisplayWidth(display_, screen_) - (slot + 1) * kSlot;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(display_, screen_);
    const Window container =
        XCreateWindow(display_, root_, x, 0, kSlot, kSlot, 0, CopyFromParent, InputOutput, CopyFromParent,
                      CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display_, container);

    // Watch the icon for its end, its leaving and its mapped flag before anything can change them.
    XSelectInput(display_, icon, StructureNotifyMask | PropertyChangeMask);
    XReparentWindow(display_, icon, container, 0, 0);
    XResizeWindow(display_, icon, kSlot, kSlot);
    XSync(display_, False);
    if (xErrorSeen) {
      XDestroyWindow(display_, container);
      return;
    }
    icons_[icon] = Icon{container, slot};

    XEvent notify{};
    notify.xclient.type = ClientMessage;
    notify.xclient.window = icon;
    notify.xclient.message_type = xembed_;
    notify.xclient.format = 32;
    notify.xclient.data.l[0] = CurrentTime;
    notify.xclient.data.l[1] = kEmbeddedNotify;
    notify.xclient.data.l[3] = static_cast<long>(container);
    notify.xclient.data.l[4] = 0;  // the protocol version both sides speak: 0 is the only one there is
    XSendEvent(display_, icon, False, NoEventMask, &notify);

    // An icon without _XEMBED_INFO is mapped anyway: toolkits that skip the property still expect to show.
    if (cardinalProperty(display_, icon, xembedInfo_, xembedInfo_, 1, kXEmbedMapped) & kXEmbedMapped)
      XMapWindow(display_, icon);
    XSync(display_, False);

    const long pid = cardinalProperty(display_, icon, pid_, XA_CARDINAL, 0, 0);
    say("docked " + hex(icon) + " " + std::to_string(pid) + " " + std::to_string(x) + " 0 " +
        std::to_string(kSlot) + " " + std::to_string(kSlot));
  }

  void followMappedFlag(Window icon) {
    if (!icons_.count(icon))
      return;
    if (cardinalProperty(display_, icon, xembedInfo_, xembedInfo_, 1, kXEmbedMapped) & kXEmbedMapped)
      XMapWindow(display_, icon);
    else
      XUnmapWindow(display_, icon);
    XFlush(display_);
  }

  void forget(Window icon) {
    auto it = icons_.find(icon);
    if (it == icons_.end())
      return;
    XDestroyWindow(display_, it->second.container);
    icons_.erase(it);
    XFlush(display_);
    say("undocked " + hex(icon));
  }

  bool slotTaken(int slot) const {
    for (const auto& [window, icon] : icons_) {
      if (icon.slot == slot)
        return true;
    }
    return false;
  }

  Display* display_;
  int screen_;
  Window root_;
  Window manager_ = None;
  Atom opcode_;
  Atom xembed_;
  Atom xembedInfo_;
  Atom pid_;
  std::map<Window, Icon> icons_;
};

}  // namespace

int main(int argc, char** argv) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cannot open the display\n");
    return 2;
  }
  XSetErrorHandler(ignoreXError);

  if (argc == 3 && std::strcmp(argv[1], "close") == 0) {
    char* end = nullptr;
    const unsigned long window = std::strtoul(argv[2], &end, 0);
    if (!end || *end || window == 0) {
      std::fprintf(stderr, "not a window id: %s\n", argv[2]);
      return 2;
    }
    return sendClose(display, static_cast<Window>(window));
  }
  if (argc > 2) {
    std::fprintf(stderr, "usage: %s [screen] | close <window>\n", argv[0]);
    return 2;
  }

  const int screen = argc == 2 ? std::atoi(argv[1]) : DefaultScreen(display);
  if (screen < 0 || screen >= ScreenCount(display)) {
    std::fprintf(stderr, "no screen %s\n", argv[1]);
    return 2;
  }
  TrayHost host(display, screen);
  if (!host.start())
    return 1;
  host.run();
}
