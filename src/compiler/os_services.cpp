#include "os_services.h"

#include <X11/Xlib.h>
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

void SystemOsServices::change_directory(const std::string& path) {
  std::string dir = strip_drive_prefix(path);
  if (!dir.empty()) (void)chdir(dir.c_str());
}

namespace {

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// A failed request (a number that is no window) must not end the program, which Xlib's default handler does.
int ignore_x_error(Display*, XErrorEvent*) {
  return 0;
}

DisplayPtr open_display() {
  if (!std::getenv("DISPLAY")) return nullptr;
  return DisplayPtr(XOpenDisplay(nullptr));
}

bool is_window(Display* display, long handle) {
  if (handle <= 0) return false;
  auto previous = XSetErrorHandler(ignore_x_error);
  XWindowAttributes attributes;
  bool exists = XGetWindowAttributes(display, static_cast<Window>(handle), &attributes) != 0;
  XSetErrorHandler(previous);
  return exists;
}

}  // namespace

bool SystemOsServices::window_exists(long handle) {
  DisplayPtr display = open_display();
  return display && is_window(display.get(), handle);
}

void SystemOsServices::post_notification(long handle, int status) {
  DisplayPtr display = open_display();
  if (!display || !is_window(display.get(), handle)) return;
  auto previous = XSetErrorHandler(ignore_x_error);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = static_cast<Window>(handle);
  event.xclient.message_type = XInternAtom(display.get(), "SCNotify", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = status;
  event.xclient.data.l[1] = 0;
  XSendEvent(display.get(), static_cast<Window>(handle), False, NoEventMask, &event);
  XSync(display.get(), False);
  XSetErrorHandler(previous);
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
