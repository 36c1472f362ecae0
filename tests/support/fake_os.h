// Operating-system services for tests: a fixed executable path, a set of windows that exist, and a record of
// what the compiler asked for.
#pragma once

#include <deque>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "os_services.h"

namespace tessera::test {

class FakeOs : public OsServices {
 public:
  std::string executable_path() override { return exe; }
  bool window_exists(long handle) override { return windows.count(handle) != 0; }
  void post_notification(long handle, int status) override { notifications.emplace_back(handle, status); }
  int read_key() override {
    if (keys.empty()) return 0;
    int key = keys.front();
    keys.pop_front();
    return key;
  }

  std::string exe = "/opt/tessera/bin/sc";
  std::set<long> windows;
  std::deque<int> keys;
  std::vector<std::pair<long, int>> notifications;
};

}  // namespace tessera::test
