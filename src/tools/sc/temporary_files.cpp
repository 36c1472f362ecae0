#include "temporary_files.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace tessera {

namespace {

// A compilation has at most four outputs open at once (AMX file, assembler text, error file, report); a few
// more slots cost nothing. The handler reads only these fixed arrays: no allocation, no locks.
constexpr int kSlots = 8;
char slot_path[kSlots][PATH_MAX];
volatile sig_atomic_t slot_used[kSlots];

void remove_temporaries(int signal_number) {
  for (int i = 0; i < kSlots; ++i) {
    if (slot_used[i] != 0) unlink(slot_path[i]);
  }
  // Ends the program by the same signal, so that the caller sees how it ended.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  raise(signal_number);
}

}  // namespace

SignalSafeTemporaries& SignalSafeTemporaries::install() {
  static SignalSafeTemporaries watcher;
  struct sigaction action {};
  action.sa_handler = remove_temporaries;
  sigfillset(&action.sa_mask);  // no second signal runs the handler while it removes the files
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction previous {};
    sigaction(signal_number, nullptr, &previous);
    if (previous.sa_handler == SIG_IGN) continue;  // started with the signal ignored (nohup): keep it so
    sigaction(signal_number, &action, nullptr);
  }
  return watcher;
}

void SignalSafeTemporaries::temporary_created(const std::string& path) {
  if (path.size() >= PATH_MAX) return;
  for (int i = 0; i < kSlots; ++i) {
    if (slot_used[i] != 0) continue;
    std::memcpy(slot_path[i], path.c_str(), path.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);  // the path is whole before the slot counts
    slot_used[i] = 1;
    return;
  }
}

void SignalSafeTemporaries::temporary_gone(const std::string& path) {
  for (int i = 0; i < kSlots; ++i) {
    if (slot_used[i] != 0 && path == slot_path[i]) {
      slot_used[i] = 0;
      return;
    }
  }
}

}  // namespace tessera
