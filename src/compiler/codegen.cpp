#include "codegen.h"

#include "context.h"

namespace tessera {

void Codegen::emit_exit_point() {}
void Codegen::emit_file_info(const std::string&, int) {}
void Codegen::emit_trailer() {}

}  // namespace tessera
