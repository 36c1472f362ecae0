// The temporary output files of the running compilation, kept where a signal handler can reach them: when
// Ctrl+C or a kill ends the compiler, the handler removes them and the target files stay as they were.
#pragma once

#include <string>

#include "host.h"

namespace tessera {

class SignalSafeTemporaries : public TemporaryFileWatcher {
 public:
  // Installs the handlers of SIGINT, SIGTERM, SIGHUP and SIGQUIT: each removes the temporary files that are
  // open and then ends the program by the same signal, as it would have ended without the handler.
  static SignalSafeTemporaries& install();

  void temporary_created(const std::string& path) override;
  void temporary_gone(const std::string& path) override;
};

}  // namespace tessera
