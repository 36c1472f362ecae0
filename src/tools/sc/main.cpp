// The console compiler: the command line goes to the compiler as it stands, and its status is the exit status.
#include "compiler.h"

int main(int argc, char** argv) { return tessera::compiler_run(argc, argv); }
