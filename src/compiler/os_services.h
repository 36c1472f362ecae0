// Operating-system services: the few things beyond files and the console that the compiler asks of the
// system. Behind an interface so that tests can observe them without a display or a terminal.
#pragma once

#include <string>

namespace tessera {

class OsServices {
 public:
  virtual ~OsServices();
  // The full path of the running program's executable file; empty when it cannot be found.
  virtual std::string executable_path() = 0;
  // True while a window with this handle exists.
  virtual bool window_exists(long handle) = 0;
  // Posts the "SCNotify" message with the status to the window; failures are ignored.
  virtual void post_notification(long handle, int status) = 0;
  // Reads one key without echo; 0 when there is no terminal to read from.
  virtual int read_key() = 0;
};

// The services of this machine: /proc/self/exe, X11 on $DISPLAY and the terminal through termios.
class SystemOsServices : public OsServices {
 public:
  std::string executable_path() override;
  bool window_exists(long handle) override;
  void post_notification(long handle, int status) override;
  int read_key() override;
};

// The drive prefix "X:" has no meaning here; what is left is the directory.
std::string strip_drive_prefix(const std::string& path);

}  // namespace tessera
