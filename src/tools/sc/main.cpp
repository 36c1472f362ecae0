// The console compiler: the command line goes to the compiler as it stands, and its status is the exit
// status. A signal that ends it removes the temporary files of its outputs first.
#include "compiler.h"
#include "host.h"
#include "os_services.h"
#include "temporary_files.h"

int main(int argc, char** argv) {
  tessera::FileHost host;
  host.watch_temporaries(&tessera::SignalSafeTemporaries::install());
  tessera::SystemOsServices os;
  return tessera::compiler_run(argc, argv, host, os);
}
