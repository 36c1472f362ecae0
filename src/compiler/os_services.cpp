#include "os_services.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <memory>

namespace tessera {

OsServices::~OsServices() = default;

std::string strip_drive_prefix(const std::string& path) {
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
    return path.substr(2);
  }
  return path;
}

std::string SystemOsServices::executable_path() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return std::string();
  return std::string(buffer, static_cast<std::size_t>(n));
}

namespace {

// Xlib is loaded when a window is asked about, not when the program starts: most compilations name no window,
// and loading the X libraries with the program was a visible part of the time of a small compilation. When
// the library cannot be loaded there is no display to reach, as when $DISPLAY is not set.
class Xlib {
 public:
  Xlib() {
    if (!std::getenv("DISPLAY")) return;
    library_ = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (library_ == nullptr) return;
    const bool found =
        take(open_display_, "XOpenDisplay") && take(close_display_, "XCloseDisplay") &&
        take(set_error_handler, "XSetErrorHandler") && take(get_window_attributes, "XGetWindowAttributes") &&
        take(intern_atom, "XInternAtom") && take(send_event, "XSendEvent") && take(sync, "XSync");
    if (found) display_ = open_display_(nullptr);
  }
  ~Xlib() {
    if (display_ != nullptr) close_display_(display_);
    if (library_ != nullptr) dlclose(library_);
  }
  Xlib(const Xlib&) = delete;
  Xlib& operator=(const Xlib&) = delete;

  Display* display() const { return display_; }

  decltype(&XSetErrorHandler) set_error_handler = nullptr;
  decltype(&XGetWindowAttributes) get_window_attributes = nullptr;
  decltype(&XInternAtom) intern_atom = nullptr;
  decltype(&XSendEvent) send_event = nullptr;
  decltype(&XSync) sync = nullptr;

 private:
  template <typename F>
  bool take(F& function, const char* name) {
    function = reinterpret_cast<F>(dlsym(library_, name));
    return function != nullptr;
  }

  void* library_ = nullptr;
  Display* display_ = nullptr;
  decltype(&XOpenDisplay) open_display_ = nullptr;
  decltype(&XCloseDisplay) close_display_ = nullptr;
};

// A failed request (a number that is no window) must not end the program, which Xlib's default handler does.
int ignore_x_error(Display*, XErrorEvent*) {
  return 0;
}

bool is_window(const Xlib& x, long handle) {
  if (handle <= 0) return false;
  auto previous = x.set_error_handler(ignore_x_error);
  XWindowAttributes attributes;
  bool exists = x.get_window_attributes(x.display(), static_cast<Window>(handle), &attributes) != 0;
  x.set_error_handler(previous);
  return exists;
}

}  // namespace

bool SystemOsServices::window_exists(long handle) {
  const Xlib x;
  return x.display() != nullptr && is_window(x, handle);
}

void SystemOsServices::post_notification(long handle, int status) {
  const Xlib x;
  if (x.display() == nullptr || !is_window(x, handle)) return;
  auto previous = x.set_error_handler(ignore_x_error);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = static_cast<Window>(handle);
  event.xclient.message_type = x.intern_atom(x.display(), "SCNotify", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = status;
  event.xclient.data.l[1] = 0;
  x.send_event(x.display(), static_cast<Window>(handle), False, NoEventMask, &event);
  x.sync(x.display(), False);
  x.set_error_handler(previous);
}

int SystemOsServices::read_key() {
  if (!isatty(STDIN_FILENO)) return 0;
  termios saved{};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return 0;
  termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  unsigned char key = 0;
  ssize_t n = read(STDIN_FILENO, &key, 1);
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return n == 1 ? key : 0;
}

}  // namespace tessera
